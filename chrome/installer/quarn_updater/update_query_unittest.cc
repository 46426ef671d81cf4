#include "chrome/installer/quarn_updater/update_query.h"

#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "HttpClient/HttpInit.h"
#include "base/log_escape.h"
#include "chrome/installer/quarn_updater/update_utils.h"
#include "gtest/gtest.h"
#include "report_data/public/cpp/device_info_getter.h"
#include "testing/fake_update_service.h"
#include "testing/scoped_log_capture.h"
#include "testing/scoped_temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct EscapeCase {
  const char* name;
  std::string input;
  std::string expected;
};

class UrlEscapeTest : public testing::TestWithParam<EscapeCase> {};

TEST_P(UrlEscapeTest, EscapesByByteClass) {
  EXPECT_EQ(UpdateQuery::UrlEscape(GetParam().input), GetParam().expected);
}

const EscapeCase kEscapeCases[] = {
    {"LettersAndDigits", "AZaz09", "AZaz09"},
    {"UnreservedMarks", "!()*,-./:_~", "!()*,-./:_~"},
    {"ControlBytes", std::string("\0\t\n\x1F", 4), "%00%09%0A%1F"},
    {"SpaceIsNeverPlus", "a b", "a%20b"},
    {"QuoteToApostrophe", "\"#$%&'", "%22%23%24%25%26%27"},
    {"Plus", "1+1", "1%2B1"},
    {"SemicolonToAt", ";<=>?@", "%3B%3C%3D%3E%3F%40"},
    {"Brackets", "[\\]^", "%5B%5C%5D%5E"},
    {"GraveAccent", "`", "%60"},
    {"Braces", "{|}", "%7B%7C%7D"},
    {"Delete", "\x7F", "%7F"},
    {"HighBytesUpperCaseHex", "\x80\xAB\xFF", "%80%AB%FF"},
    {"Utf8", "caf\xC3\xA9", "caf%C3%A9"},
    {"AlreadyEscapedIsEscapedAgain", "%41%2B", "%2541%252B"},
    {"MacColonsKept", "0A:1B:2C:3D:4E:5F", "0A:1B:2C:3D:4E:5F"},
    {"UnknownMac", kUnknownMac, "00:00:00:00:00::00"},
    {"QueryLikeValue", "a=1&b=2", "a%3D1%26b%3D2"},
    {"Empty", "", ""},
};

INSTANTIATE_TEST_SUITE_P(Cases,
                         UrlEscapeTest,
                         testing::ValuesIn(kEscapeCases),
                         [](const testing::TestParamInfo<EscapeCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

// Every one of the 256 byte values: exactly the unreserved set passes, everything else
// becomes %XY of its own value.
TEST(UrlEscapeExhaustiveTest, EveryByteValue) {
  const std::string unreserved =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!()*,-./:_~";
  int passed = 0;
  for (int value = 0; value < 256; ++value) {
    const std::string input(1, static_cast<char>(value));
    const std::string escaped = UpdateQuery::UrlEscape(input);
    if (unreserved.find(static_cast<char>(value)) != std::string::npos) {
      EXPECT_EQ(escaped, input) << value;
      ++passed;
    } else {
      char expected[4];
      std::snprintf(expected, sizeof(expected), "%%%02X", value);
      EXPECT_EQ(escaped, expected) << value;
    }
  }
  EXPECT_EQ(passed, 73);
}

using quarn::test::FakeUpdateService;
using quarn::test::LogLine;
using quarn::test::ScopedLogCapture;

LogLine Info(const std::string& message) {
  return {"INFO", "update_query.cc", message};
}
LogLine Error(const std::string& message) {
  return {"ERROR", "update_query.cc", message};
}
const LogLine kNoPolicyIdWarning = {
    "WARNING", "update_utils.cc",
    "It may be an error, or there is no file save policyId for first update query."};

// Queries the fake service with the HTTP library initialised as the updater does it.
class UpdateQueryTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(temp_dir_.path().empty());
    ASSERT_TRUE(chdir_.ok());
    ASSERT_TRUE(service_.ok());
    HttpInit::InitHttp(HttpCallback(), static_cast<HttpLogFunc>(nullptr), InitAll);
  }
  void TearDown() override { HttpInit::UnInit(); }

  std::unique_ptr<UpdateQuery> MakeQuery(const std::string& app_key,
                                         const std::string& version_code) {
    return std::make_unique<UpdateQuery>(app_key, version_code, dir_, service_.endpoint());
  }

  std::string StoredPolicyId(const std::string& app_key) const {
    return quarn::test::ReadFileToString(PolicyIdFilePath(dir_, app_key));
  }
  bool PolicyFileExists(const std::string& app_key) const {
    return fs::exists(PolicyIdFilePath(dir_, app_key));
  }

  // "/api/v1/update?..." as the service must see it for a query of this object.
  std::string ExpectedTarget(const std::string& escaped_query) const {
    return std::string(FakeUpdateService::kPath) + "?" + escaped_query;
  }

  quarn::test::ScopedTempDir temp_dir_;
  const std::string dir_ = temp_dir_.path();
  // The library keeps its cookie file in the current directory.
  quarn::test::ScopedChdir chdir_{dir_};
  FakeUpdateService service_;
  const std::string mac_ = UpdateQuery::UrlEscape(GetDeviceMac());
};

TEST_F(UpdateQueryTest, FirstRunSendsParametersInKeyOrderWithEmptyPolicyId) {
  ScopedLogCapture log;
  auto query = MakeQuery("stable&beta=1", "1.0 +%");
  query->CheckForUpdate();
  const std::string escaped_query = "appKey=stable%26beta%3D1&deviceMac=" + mac_ +
                                    "&platform=android_rom&policyId=&versionCode=1.0%20%2B%25";
  EXPECT_EQ(service_.targets(), std::vector<std::string>{ExpectedTarget(escaped_query)});
  const auto pairs = FakeUpdateService::QueryPairs(service_.targets().at(0));
  ASSERT_EQ(pairs.size(), 5u);
  EXPECT_EQ(pairs[0].first, "appKey");
  EXPECT_EQ(pairs[1].first, "deviceMac");
  EXPECT_EQ(pairs[2].first, "platform");
  EXPECT_EQ(pairs[3].first, "policyId");
  EXPECT_EQ(pairs[4].first, "versionCode");

  const std::string body = R"({"hasUpdate":false})";
  EXPECT_EQ(log.Lines(), (std::vector<LogLine>{
                             kNoPolicyIdWarning, Info("Device Mac:" + GetDeviceMac()),
                             Info("Request string:" + service_.endpoint() + "?" + escaped_query),
                             Info("Response code:200"), Info("Response string:" + body),
                             Info("There is no new version.")}));
  EXPECT_TRUE(query->GetUpdateInfo().empty());
}

TEST_F(UpdateQueryTest, StoredPolicyIdIsSentEscaped) {
  WritePolicyId(dir_, "app", "p+1 %");
  auto query = MakeQuery("app", "7");
  query->CheckForUpdate();
  EXPECT_EQ(service_.targets(), std::vector<std::string>{ExpectedTarget(
                                    "appKey=app&deviceMac=" + mac_ +
                                    "&platform=android_rom&policyId=p%2B1%20%25&versionCode=7")});
}

TEST_F(UpdateQueryTest, EachQueryStartsFromEmptyDetails) {
  service_.SetAnswer(200, FakeUpdateService::OfferBody("p", "2", "http://h/u", "m"));
  auto query = MakeQuery("app", "1");
  query->CheckForUpdate();
  EXPECT_EQ(query->GetUpdateInfo(), (UpdateInfo{{"downloadUrl", "http://h/u"}, {"fileMd5", "m"}}));
  service_.SetAnswer(200, R"({"hasUpdate":false})");
  query->CheckForUpdate();
  EXPECT_TRUE(query->GetUpdateInfo().empty());
  EXPECT_EQ(service_.targets().size(), 2u);
}

TEST_F(UpdateQueryTest, NotFoundLogsOnlyItsCode) {
  service_.SetAnswer(404, R"({"hasUpdate":true,"downloadUrl":"u","fileMd5":"m"})");
  auto query = MakeQuery("app", "1");
  ScopedLogCapture log;
  query->CheckForUpdate();
  const std::vector<LogLine> lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].message.rfind("Request string:", 0), 0u);
  EXPECT_EQ(lines[1], Info("Response code:404"));
  EXPECT_TRUE(query->GetUpdateInfo().empty());
}

TEST_F(UpdateQueryTest, UnreachableServiceLogsCodeZero) {
  std::string endpoint;
  {
    FakeUpdateService gone;  // its port is closed once it is destroyed
    endpoint = gone.endpoint();
  }
  UpdateQuery query("app", "1", dir_, endpoint);
  ScopedLogCapture log;
  query.CheckForUpdate();
  const std::vector<LogLine> lines = log.Lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], Info("Response code:0"));
  EXPECT_TRUE(query.GetUpdateInfo().empty());
}

TEST_F(UpdateQueryTest, ProductionEndpointIsTheBuiltInOne) {
  UpdateQuery query("app", "1", dir_);
  const std::string url = query.BuildRequestUrl();
  EXPECT_EQ(url.substr(0, url.find('?')), UPDATE_ENDPOINT_URL_FOR_TEST);
}

// One 200 answer of the service, and what the query makes of it.
struct AnswerCase {
  const char* name;
  std::string body;
  // Lines after "Response string:" + body.
  std::vector<LogLine> log;
  UpdateInfo details;
  // Content of the policy file afterwards; none: the file was never written.
  std::optional<std::string> stored_policy_id;
};

void PrintTo(const AnswerCase& answer, std::ostream* out) {
  *out << answer.name;
}

class AnswerTest : public UpdateQueryTest, public testing::WithParamInterface<AnswerCase> {};

TEST_P(AnswerTest, LogsDetailsAndPolicyId) {
  const AnswerCase& answer = GetParam();
  service_.SetAnswer(200, answer.body);
  auto query = MakeQuery("app", "1");
  {
    ScopedLogCapture log;
    query->CheckForUpdate();
    std::vector<LogLine> lines = log.Lines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], Info("Response code:200"));
    EXPECT_EQ(lines[2], Info("Response string:" + base::EscapeForLog(answer.body)));
    EXPECT_EQ(std::vector<LogLine>(lines.begin() + 3, lines.end()), answer.log);
  }
  EXPECT_EQ(query->GetUpdateInfo(), answer.details);
  if (answer.stored_policy_id) {
    EXPECT_EQ(StoredPolicyId("app"), *answer.stored_policy_id);
  } else {
    EXPECT_FALSE(PolicyFileExists("app"));
  }
}

std::string Nested(int levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}
std::vector<LogLine> NotJson(const std::string& body) {
  return {Error(base::EscapeForLog(body) + " is not valid json string.")};
}
const std::vector<LogLine> kNotDictionary = {Error("It is not a valid dictionary value.")};
const std::vector<LogLine> kNotBool = {Error("It is not a valid bool value.")};
const std::vector<LogLine> kNoNewVersion = {Info("There is no new version.")};

const std::string kTrailingComma = R"({"hasUpdate":true,"downloadUrl":"u",})";
const std::string kComment = R"({"hasUpdate":true /* c */,"downloadUrl":"u"})";
const std::string kInvalidUtf8 = "{\"hasUpdate\":true,\"downloadUrl\":\"\xFF\"}";
const std::string kDeep200 = R"({"hasUpdate":true,"fileMd5":"m","deep":)" + Nested(199) + "}";
const std::string kDeep201 = R"({"hasUpdate":true,"fileMd5":"m","deep":)" + Nested(200) + "}";
// The JSON reader stops at a zero byte by itself; what follows must not be ignored.
const std::string kZeroThenGarbage = R"({"hasUpdate":false})" + std::string(1, '\0') + "garbage";
const std::string kZeroAtEnd = R"({"hasUpdate":true,"fileMd5":"m"})" + std::string(1, '\0');

const AnswerCase kAnswerCases[] = {
    {"NotJson", "hasUpdate=true", NotJson("hasUpdate=true"), {}, std::nullopt},
    {"EmptyBody", "", NotJson(""), {}, std::nullopt},
    {"TrailingComma", kTrailingComma, NotJson(kTrailingComma), {}, std::nullopt},
    {"Comment", kComment, NotJson(kComment), {}, std::nullopt},
    {"InvalidUtf8", kInvalidUtf8, NotJson(kInvalidUtf8), {}, std::nullopt},
    {"ZeroByteThenGarbage", kZeroThenGarbage, NotJson(kZeroThenGarbage), {}, std::nullopt},
    {"ZeroByteAtEnd", kZeroAtEnd, NotJson(kZeroAtEnd), {}, std::nullopt},
    {"TextAfterTheValue",
     R"({"hasUpdate":false} x)",
     NotJson(R"({"hasUpdate":false} x)"),
     {},
     std::nullopt},
    {"EmptyArray", "[]", kNotDictionary, {}, std::nullopt},
    {"Scalar", "true", kNotDictionary, {}, std::nullopt},
    {"HasUpdateMissing", R"({"downloadUrl":"u","fileMd5":"m"})", kNotBool, {}, std::nullopt},
    {"HasUpdateString",
     R"({"hasUpdate":"true","downloadUrl":"u","fileMd5":"m"})",
     kNotBool,
     {},
     std::nullopt},
    {"HasUpdateNumber", R"({"hasUpdate":1,"downloadUrl":"u"})", kNotBool, {}, std::nullopt},
    {"NoNewVersion",
     R"({"hasUpdate":false,"policyId":"p9","downloadUrl":"u"})",
     kNoNewVersion,
     {},
     std::nullopt},
    {"AllMembers",
     R"({"hasUpdate":true,"policyId":"p9","targetVersionCode":"2.0","downloadUrl":"http://h/p.exe","fileMd5":"0123abcd"})",
     {Info("The new version is: 2.0"), Info("The download url is: http://h/p.exe")},
     {{"downloadUrl", "http://h/p.exe"}, {"fileMd5", "0123abcd"}},
     "p9"},
    // Numbers are not strings: ignored without a message.
    {"NumericMembersIgnored",
     R"({"hasUpdate":true,"policyId":7,"targetVersionCode":3,"downloadUrl":"u","fileMd5":12})",
     {Info("The download url is: u")},
     {{"downloadUrl", "u"}},
     std::nullopt},
    {"OnlyMd5", R"({"hasUpdate":true,"fileMd5":"m"})", {}, {{"fileMd5", "m"}}, std::nullopt},
    {"NothingUsable", R"({"hasUpdate":true,"downloadUrl":null})", {}, {}, std::nullopt},
    {"EmptyPolicyIdStored", R"({"hasUpdate":true,"policyId":""})", {}, {}, ""},
    {"PolicyIdWithZeroByteStoredWhole",
     R"({"hasUpdate":true,"policyId":"ab\u0000cd"})",
     {},
     {},
     std::string("ab\0cd", 5)},
    {"LastDuplicateWins",
     R"({"hasUpdate":false,"hasUpdate":true,"fileMd5":"m"})",
     {},
     {{"fileMd5", "m"}},
     std::nullopt},
    {"Nesting200", kDeep200, {}, {{"fileMd5", "m"}}, std::nullopt},
    {"Nesting201", kDeep201, NotJson(kDeep201), {}, std::nullopt},
    {"BareNesting200", Nested(200), kNotDictionary, {}, std::nullopt},
    {"BareNesting201", Nested(201), NotJson(Nested(201)), {}, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Cases,
                         AnswerTest,
                         testing::ValuesIn(kAnswerCases),
                         [](const testing::TestParamInfo<AnswerCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

TEST_F(UpdateQueryTest, FailedPolicyIdWriteDoesNotStopParsing) {
  fs::create_directory(PolicyIdFilePath(dir_, "app"));  // a directory where the file goes
  service_.SetAnswer(200, FakeUpdateService::OfferBody("p1", "2", "http://h/u", "m"));
  auto query = MakeQuery("app", "1");
  ScopedLogCapture log;
  query->CheckForUpdate();
  const std::vector<LogLine> lines = log.Lines();
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[3], (LogLine{"ERROR", "update_utils.cc",
                               "Write policyId failed:" + PolicyIdFilePath(dir_, "app")}));
  EXPECT_EQ(query->GetUpdateInfo(), (UpdateInfo{{"downloadUrl", "http://h/u"}, {"fileMd5", "m"}}));
}

// Exactly kMaxAnswerBytes of answer are read and parsed, and logged cut with their length;
// one byte more is refused as a whole.
TEST_F(UpdateQueryTest, AnswerIsReadUpToItsLimit) {
  const std::string offer = R"({"hasUpdate":true,"fileMd5":"m"})";
  const std::string at_limit = offer + std::string(kMaxAnswerBytes - offer.size(), ' ');
  service_.SetAnswer(200, at_limit);
  auto query = MakeQuery("app", "1");
  {
    ScopedLogCapture log;
    query->CheckForUpdate();
    const std::vector<LogLine> lines = log.Lines();
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].message, "Response string:" + offer +
                                    std::string(base::kLogTextLimit - offer.size(), ' ') +
                                    "...[cut: 1048576 bytes in all]");
  }
  EXPECT_EQ(query->GetUpdateInfo(), (UpdateInfo{{"fileMd5", "m"}}));

  service_.SetAnswer(200, at_limit + " ");
  ScopedLogCapture log;
  query->CheckForUpdate();
  const std::vector<LogLine> lines = log.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], Info("Response code:200"));
  EXPECT_EQ(lines[2], Error("The update answer is larger than 1048576 bytes; ignored."));
  EXPECT_TRUE(query->GetUpdateInfo().empty());
}

// Line breaks and terminal controls in the answer are shown, not written: every line of the
// log is still one of the updater's own.
TEST_F(UpdateQueryTest, AnswerTextCannotForgeLogLines) {
  const std::string forged =
      "\n[1:1:0101/000000.000:INFO:application.cc(1)] Install the application succeed.";
  service_.SetAnswer(
      200, FakeUpdateService::OfferBody("p", "2.0\x1B[2J\r" + forged, "http://h/u" + forged, "m"));
  auto query = MakeQuery("app", "1");
  ScopedLogCapture log;
  query->CheckForUpdate();
  const std::string shown =
      "\\n[1:1:0101/000000.000:INFO:application.cc(1)] Install the application succeed.";
  EXPECT_EQ(query->GetUpdateInfo().at("downloadUrl"), "http://h/u" + forged);

  service_.SetAnswer(200, "not json" + forged);
  query->CheckForUpdate();
  const std::vector<LogLine> lines = log.Lines();
  ASSERT_EQ(lines.size(), 9u);
  EXPECT_EQ(lines[3], Info("The new version is: 2.0\\x1B[2J\\r" + shown));
  EXPECT_EQ(lines[4], Info("The download url is: http://h/u" + shown));
  EXPECT_EQ(lines[7], Info("Response string:not json" + shown));
  EXPECT_EQ(lines[8], Error("not json" + shown + " is not valid json string."));
}

}  // namespace
