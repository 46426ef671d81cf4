/*
 * Runs UpdateQuery against a fake HTTP service on this machine and checks four things: the request
 * sent, the log lines written, the details kept and the policy id stored. The first part covers
 * the percent-escaping and unsigned answers; the second adds answer signatures, release
 * signatures, nonces and the rollback rule. Most answer rules are rows of two tables, which a
 * parameterised test feeds through the fake service one at a time. Expected log lines are compared
 * whole and in order, so a changed message, severity or source file name in the updater fails
 * here. A query reads the policy id and logs when it is made, so it matters whether a test makes
 * it before or after it starts capturing the log.
 */
#include "chrome/installer/quarn_updater/update_query.h"

#include <filesystem>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "HttpClient/HttpInit.h"
#include "base/logging/log_escape.h"
#include "chrome/installer/quarn_updater/release_statement.h"
#include "chrome/installer/quarn_updater/update_utils.h"
#include "gtest/gtest.h"
#include "report_data/public/cpp/device_info_getter.h"
#include "testing/fake_update_service.h"
#include "testing/logged_text.h"
#include "testing/scoped_log_capture.h"
#include "testing/scoped_temp_dir.h"
#include "testing/test_signing.h"

namespace {

namespace fs = std::filesystem;

// One input and its escaped form. Both are std::string rather than char pointers, so that an input
// may hold a zero byte.
struct EscapeCase {
  // Becomes the last part of the test's name, so it must be unique in the table and hold only
  // letters, digits and underscores, as googletest demands.
  const char* name;
  std::string input;
  std::string expected;
};

class UrlEscapeTest : public testing::TestWithParam<EscapeCase> {};

TEST_P(UrlEscapeTest, EscapesByByteClass) {
  EXPECT_EQ(UpdateQuery::UrlEscape(GetParam().input), GetParam().expected);
}

// The rows follow the byte classes in ASCII order, then take whole values. In "%41%2B" each "%"
// becomes "%25", which gives "%2541%252B": input is not checked for being escaped already. The
// UnknownMac row also pins the spelling of kUnknownMac, double colon included, since colons pass
// unchanged.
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
                           // Names the test after its row instead of its index, so adding a row in
                           // the middle does not rename the others.
                           return std::string(param_info.param.name);
                         });

// Every one of the 256 byte values: exactly the unreserved set passes, everything else
// becomes %XY of its own value.
TEST(UrlEscapeExhaustiveTest, EveryByteValue) {
  // Written out here rather than taken from the code under test, so that a change to the accepted
  // set has to be made twice to go unnoticed.
  const std::string unreserved =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789!()*,-./:_~";
  int passed = 0;
  for (int value = 0; value < 256; ++value) {
    // The count-and-character constructor gives a string of one byte even for value 0, where a C
    // string would be empty.
    const std::string input(1, static_cast<char>(value));
    const std::string escaped = UpdateQuery::UrlEscape(input);
    // A std::string search does not see the terminating zero, so value 0 is not found and has to
    // come out as "%00".
    if (unreserved.find(static_cast<char>(value)) != std::string::npos) {
      EXPECT_EQ(escaped, input) << value;
      ++passed;
    } else {
      // Room for "%", two hex digits and the terminating zero; value 10, for example, prints as
      // "%0A".
      char expected[4];
      std::snprintf(expected, sizeof(expected), "%%%02X", value);
      EXPECT_EQ(escaped, expected) << value;
    }
  }
  // 26 + 26 letters, 10 digits and 11 marks make 73. The count catches a character dropped from or
  // doubled in the list above, which the loop alone would not show.
  EXPECT_EQ(passed, 73);
}

using quarn::test::FakeUpdateService;
using quarn::test::LogLine;
using quarn::test::ScopedLogCapture;

// The line that update_query.cc is expected to log at this severity. The source file is part of
// the comparison, so moving a message to another file changes the expectation too.
LogLine Info(const std::string& message) {
  return {"INFO", "update_query.cc", message};
}
LogLine Error(const std::string& message) {
  return {"ERROR", "update_query.cc", message};
}
// Logged while a query is being made, when the app key has no stored policy id. It shows up only
// in tests that start capturing before they make the query.
const LogLine kNoPolicyIdWarning = {
    "WARNING", "update_utils.cc",
    "It may be an error, or there is no file save policyId for first update query."};

// Queries the fake service with the HTTP library initialised as the updater does it.
class UpdateQueryTest : public testing::Test {
 protected:
  // The assertions come first because a fatal failure in SetUp keeps the test body from running
  // against a missing directory or service. The HTTP library has to be initialised before the
  // first CheckForUpdate.
  void SetUp() override {
    ASSERT_FALSE(temp_dir_.path().empty());
    ASSERT_TRUE(chdir_.ok());
    ASSERT_TRUE(service_.ok());
    HttpInit::InitHttp(HttpCallback(), static_cast<HttpLogFunc>(nullptr), InitAll);
  }
  // Runs before the fixture's members are destroyed, so the library is shut down while the current
  // directory with its cookie file still exists.
  void TearDown() override { HttpInit::UnInit(); }

  // A query of an unsigned build: the empty service key list is passed on purpose, and the release
  // key list defaults to empty. Making the query already reads the policy id file, so a test that
  // needs a stored id has to write it first.
  std::unique_ptr<UpdateQuery> MakeQuery(const std::string& app_key,
                                         const std::string& version_code) {
    return std::make_unique<UpdateQuery>(app_key, version_code, dir_, service_.endpoint(), "");
  }

  std::string StoredPolicyId(const std::string& app_key) const {
    return quarn::test::ReadFileToString(PolicyIdFilePath(dir_, app_key));
  }
  // Kept apart from StoredPolicyId because an empty stored id and no file at all are different
  // results: the first comes from an answer with "policyId":"", the second from an answer that
  // stored nothing.
  bool PolicyFileExists(const std::string& app_key) const {
    return fs::exists(PolicyIdFilePath(dir_, app_key));
  }

  // "/api/v1/update?..." as the service must see it for a query of this object.
  std::string ExpectedTarget(const std::string& escaped_query) const {
    // Adds no escaping and no sorting: the caller passes the query exactly as it should travel.
    return std::string(FakeUpdateService::kPath) + "?" + escaped_query;
  }

  // The order of these members matters. The directory must exist before dir_ copies its path and
  // before chdir_ enters it, and destruction in reverse order ends chdir_ before the directory
  // object goes. googletest makes a new fixture for each test, so no test sees another's policy
  // file.
  quarn::test::ScopedTempDir temp_dir_;
  const std::string dir_ = temp_dir_.path();
  // The library keeps its cookie file in the current directory.
  quarn::test::ScopedChdir chdir_{dir_};
  // Until a test calls SetAnswer it answers 200 with {"hasUpdate":false}, which the first test
  // below relies on.
  FakeUpdateService service_;
  // Asked from the same function as the updater uses, so the expected URLs hold on whatever
  // machine runs the tests.
  const std::string mac_ = UpdateQuery::UrlEscape(GetDeviceMac());
};

// Covers the whole exchange of a first run, from making the query to its last log line. The
// capture starts before MakeQuery so that the two lines logged while the query is made are
// compared as well.
TEST_F(UpdateQueryTest, FirstRunSendsParametersInKeyOrderWithEmptyPolicyId) {
  ScopedLogCapture log;
  // Both values hold characters with a meaning in a query string. Unescaped, the "&" and "=" of
  // the app key would pass for a parameter of their own.
  auto query = MakeQuery("stable&beta=1", "1.0 +%");
  query->CheckForUpdate();
  // "policyId=" is expected with an empty value: a missing id is sent as empty, not left out. The
  // version "1.0 +%" turns into "1.0%20%2B%25".
  const std::string escaped_query = "appKey=stable%26beta%3D1&deviceMac=" + mac_ +
                                    "&platform=android_rom&policyId=&versionCode=1.0%20%2B%25";
  EXPECT_EQ(service_.targets(), std::vector<std::string>{ExpectedTarget(escaped_query)});
  const auto pairs = FakeUpdateService::QueryPairs(service_.targets().at(0));
  // Must stop the test on failure, since the lines below index the pairs.
  ASSERT_EQ(pairs.size(), 5u);
  EXPECT_EQ(pairs[0].first, "appKey");
  EXPECT_EQ(pairs[1].first, "deviceMac");
  EXPECT_EQ(pairs[2].first, "platform");
  EXPECT_EQ(pairs[3].first, "policyId");
  EXPECT_EQ(pairs[4].first, "versionCode");

  const std::string body = R"({"hasUpdate":false})";
  // The first two lines come from the constructor, the other four from CheckForUpdate. The request
  // line shows the URL in its escaped form.
  EXPECT_EQ(log.Lines(), (std::vector<LogLine>{
                             kNoPolicyIdWarning, Info("Device Mac:" + GetDeviceMac()),
                             Info("Request string:" + service_.endpoint() + "?" + escaped_query),
                             Info("Response code:200"), Info("Response string:" + body),
                             Info("There is no new version.")}));
  EXPECT_FALSE(query->GetUpdateInfo().offered);
}

TEST_F(UpdateQueryTest, StoredPolicyIdIsSentEscaped) {
  // Has to come before MakeQuery: the constructor reads the id, and a later write would reach only
  // the next query object.
  WritePolicyId(dir_, "app", "p+1 %");
  auto query = MakeQuery("app", "7");
  query->CheckForUpdate();
  EXPECT_EQ(service_.targets(), std::vector<std::string>{ExpectedTarget(
                                    "appKey=app&deviceMac=" + mac_ +
                                    "&platform=android_rom&policyId=p%2B1%20%25&versionCode=7")});
}

// Uses one object twice, because leftovers of the first answer could show only there: an offer
// followed by "no update" must not leave the old offer standing.
TEST_F(UpdateQueryTest, EachQueryStartsFromEmptyDetails) {
  service_.SetAnswer(200, FakeUpdateService::OfferBody("p", "2", "http://h/u", "m"));
  auto query = MakeQuery("app", "1");
  query->CheckForUpdate();
  // Members not named here keep their defaults, so the comparison also proves that no digest,
  // size, mirror or other detail was filled in.
  EXPECT_EQ(query->GetUpdateInfo(), (UpdateInfo{.offered = true,
                                                .target_version_code = "2",
                                                .download_url = "http://h/u",
                                                .file_md5 = "m"}));
  service_.SetAnswer(200, R"({"hasUpdate":false})");
  query->CheckForUpdate();
  EXPECT_FALSE(query->GetUpdateInfo().offered);
  // Shows that the second call really asked the service again instead of reusing the first answer.
  EXPECT_EQ(service_.targets().size(), 2u);
}

// The body of an answer other than 200 is not read, not even logged.
TEST_F(UpdateQueryTest, NotFoundLogsItsCodeAndAnErrorLine) {
  // The body would be a complete offer under status 200, so that reading it by mistake would show
  // up in the details.
  service_.SetAnswer(404, R"({"hasUpdate":true,"downloadUrl":"u","fileMd5":"m"})");
  auto query = MakeQuery("app", "1");
  ScopedLogCapture log;
  query->CheckForUpdate();
  const std::vector<LogLine> lines = log.Lines();
  ASSERT_EQ(lines.size(), 3u);
  // rfind with position 0 can match only at the start, so this means "begins with" and leaves the
  // URL unchecked.
  EXPECT_EQ(lines[0].message.rfind("Request string:", 0), 0u);
  EXPECT_EQ(lines[1], Info("Response code:404"));
  EXPECT_EQ(lines[2], Error("The update service answered with the status 404, not 200; the "
                            "answer is ignored."));
  EXPECT_FALSE(query->GetUpdateInfo().offered);
}

TEST_F(UpdateQueryTest, UnreachableServiceLogsCodeZeroAndAnErrorLine) {
  // Taken from a service that existed a moment ago, which gives a well-formed endpoint whose port
  // has just been closed.
  std::string endpoint;
  {
    FakeUpdateService gone;  // its port is closed once it is destroyed
    endpoint = gone.endpoint();
  }
  // Built directly because MakeQuery would use the endpoint of the fixture's running service.
  UpdateQuery query("app", "1", dir_, endpoint, "");
  ScopedLogCapture log;
  query.CheckForUpdate();
  const std::vector<LogLine> lines = log.Lines();
  ASSERT_EQ(lines.size(), 3u);
  // 0 stands for "no answer arrived"; it is logged in the same form as a real status.
  EXPECT_EQ(lines[1], Info("Response code:0"));
  // The library's reason follows when a sink is set (library_log_unittest.cc); a run sets
  // one for good, so whether this process has one depends on the tests before.
  EXPECT_EQ(lines[2].severity, "ERROR");
  // Compares only the start of the message, because the library's reason may or may not follow it.
  EXPECT_EQ(lines[2].message.rfind("The update service gave no answer, no update is looked for", 0),
            0u)
      << lines[2].message;
  EXPECT_FALSE(query.GetUpdateInfo().offered);
}

TEST_F(UpdateQueryTest, ProductionEndpointIsTheBuiltInOne) {
  // The three-argument constructor takes the compiled-in endpoint. The test only builds the URL
  // and must not call CheckForUpdate, which would contact the real service.
  UpdateQuery query("app", "1", dir_);
  const std::string url = query.BuildRequestUrl();
  // Cuts at the first "?", since the endpoint itself has no query part.
  EXPECT_EQ(url.substr(0, url.find('?')), UPDATE_ENDPOINT_URL_FOR_TEST);
}

// One 200 answer of the service, and what the query makes of it.
struct AnswerCase {
  const char* name;
  std::string body;
  // Lines after "Response string:" + body.
  std::vector<LogLine> log;
  // Left as {} when the answer is refused, offers nothing or has nothing usable in it; that equals
  // a fresh UpdateInfo with offered false.
  UpdateInfo details;
  // Content of the policy file afterwards; none: the file was never written.
  std::optional<std::string> stored_policy_id;
};

// googletest finds this through the argument's type and prints the row's name when a test fails;
// without it the message would show the raw bytes of the struct.
void PrintTo(const AnswerCase& answer, std::ostream* out) {
  *out << answer.name;
}

// Adds the parameter to the existing fixture. WithParamInterface is needed because UpdateQueryTest
// derives from the plain testing::Test.
class AnswerTest : public UpdateQueryTest, public testing::WithParamInterface<AnswerCase> {};

// Each row runs as an unsigned build at version "1", so the versions in the table are to be read
// against 1: "2" and "1.0.1" are newer, "0.9" is older.
TEST_P(AnswerTest, LogsDetailsAndPolicyId) {
  const AnswerCase& answer = GetParam();
  service_.SetAnswer(200, answer.body);
  auto query = MakeQuery("app", "1");
  {
    ScopedLogCapture log;
    query->CheckForUpdate();
    std::vector<LogLine> lines = log.Lines();
    // Guards the accesses below and the begin() + 3 iterator, which would be out of range with
    // fewer lines.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[1], Info("Response code:200"));
    // The expectation goes through the same escaping as the updater, because some bodies hold zero
    // or invalid bytes.
    EXPECT_EQ(lines[2], Info("Response string:" + base::EscapeForLog(answer.body)));
    EXPECT_EQ(std::vector<LogLine>(lines.begin() + 3, lines.end()), answer.log);
  }
  EXPECT_EQ(query->GetUpdateInfo(), answer.details);
  if (answer.stored_policy_id) {
    // Compared even when the expected id is empty, so that an empty id written to the file is told
    // apart from one that was not written.
    EXPECT_EQ(StoredPolicyId("app"), *answer.stored_policy_id);
  } else {
    EXPECT_FALSE(PolicyFileExists("app"));
  }
}

// An array nested to the given depth: Nested(2) is "[[]]". The two runs must be of equal length,
// or the text would fail as broken JSON rather than by its depth.
std::string Nested(int levels) {
  return std::string(levels, '[') + std::string(levels, ']');
}
// A body that does not parse is repeated whole in the error, after escaping, and nothing else
// follows it.
std::vector<LogLine> NotJson(const std::string& body) {
  return {Error(base::EscapeForLog(body) + " is not valid json string.")};
}
const std::vector<LogLine> kNotDictionary = {Error("It is not a valid dictionary value.")};
const std::vector<LogLine> kNotBool = {Error("It is not a valid bool value.")};
const std::vector<LogLine> kNoNewVersion = {Info("There is no new version.")};
LogLine Warning(const std::string& message) {
  return {"WARNING", "update_query.cc", message};
}
// An unsigned build takes an offer whose version it cannot compare, and says so.
const LogLine kNoTargetVersion = Warning(
    "The update answer names no targetVersionCode to compare with the current version 1; taken "
    "unchecked.");

// Trailing commas and comments are extensions some JSON readers accept. These bodies hold an
// otherwise good offer, so a reader set to be lenient would take it and fail the test.
const std::string kTrailingComma = R"({"hasUpdate":true,"downloadUrl":"u",})";
const std::string kComment = R"({"hasUpdate":true /* c */,"downloadUrl":"u"})";
// An ordinary literal, not a raw one, because the \xFF must become a byte; in a raw string it
// would stay four characters.
const std::string kInvalidUtf8 = "{\"hasUpdate\":true,\"downloadUrl\":\"\xFF\"}";
// The enclosing object counts as one level, so 1 + 199 is exactly the 200 levels the reader
// accepts. The next constant, with 1 + 200, is the first depth it refuses.
const std::string kDeep200 = R"({"hasUpdate":true,"fileMd5":"m","deep":)" + Nested(199) + "}";
const std::string kDeep201 = R"({"hasUpdate":true,"fileMd5":"m","deep":)" + Nested(200) + "}";
// The JSON reader stops at a zero byte by itself; what follows must not be ignored.
const std::string kZeroThenGarbage = R"({"hasUpdate":false})" + std::string(1, '\0') + "garbage";
// The body before the zero byte is a valid offer, so even a single zero byte at the very end makes
// the whole answer unusable.
const std::string kZeroAtEnd = R"({"hasUpdate":true,"fileMd5":"m"})" + std::string(1, '\0');

// The checks run from the outside in: valid JSON, then an object, then a boolean hasUpdate, then
// the members. A refused answer also stores no policy id; see "OlderVersionRefusedUnsigned". But
// an accepted answer with neither URL nor digest still stores its id while the details stay empty,
// as in "EmptyPolicyIdStored". The table uses the constants above while it is being initialised,
// so it must stay below them.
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
     {.offered = true,
      .target_version_code = "2.0",
      .download_url = "http://h/p.exe",
      .file_md5 = "0123abcd"},
     "p9"},
    // Numbers are not strings: ignored without a message.
    {"NumericMembersIgnored",
     R"({"hasUpdate":true,"policyId":7,"targetVersionCode":3,"downloadUrl":"u","fileMd5":12})",
     {Warning("The offered version 3 is not a dotted version to compare with the current "
              "version 1; taken unchecked."),
      Info("The download url is: u")},
     {.offered = true, .download_url = "u"},
     std::nullopt},
    {"OnlyMd5",
     R"({"hasUpdate":true,"fileMd5":"m"})",
     {kNoTargetVersion},
     {.offered = true, .file_md5 = "m"},
     std::nullopt},
    {"Sha256KeptInLowerCase",
     R"({"hasUpdate":true,"fileSha256":"E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855"})",
     {kNoTargetVersion},
     {.offered = true,
      .file_sha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
     std::nullopt},
    {"Sha256NotHexRefusesTheOffer",
     R"({"hasUpdate":true,"policyId":"p","fileMd5":"m","fileSha256":"e3b0\n"})",
     {Error("The fileSha256 of the update answer is not 64 hex digits: e3b0\\n; ignored.")},
     {},
     std::nullopt},
    // A build without keys trusts its service, which must be able to take a bad release back.
    {"OlderVersionRefusedUnsigned",
     R"({"hasUpdate":true,"policyId":"p","targetVersionCode":"0.9","fileMd5":"m"})",
     {Error("The offered version 0.9 is not newer than the current version 1; refused.")},
     {},
     std::nullopt},
    {"IntendedRollbackTakenUnsigned",
     R"({"hasUpdate":true,"policyId":"p","targetVersionCode":"0.9","fileMd5":"m","intendedRollback":true})",
     {Warning("The unsigned update answer rolls back from 1 to 0.9 on purpose."),
      Info("The new version is: 0.9")},
     {.offered = true, .target_version_code = "0.9", .file_md5 = "m"},
     "p"},
    {"OfferNotDottedTakenUnsigned",
     R"({"hasUpdate":true,"targetVersionCode":"0.9-rc","fileMd5":"m"})",
     {Warning("The offered version 0.9-rc is not a dotted version to compare with the current "
              "version 1; taken unchecked."),
      Info("The new version is: 0.9-rc")},
     {.offered = true, .target_version_code = "0.9-rc", .file_md5 = "m"},
     std::nullopt},
    {"FileSizeAsText",
     R"({"hasUpdate":true,"targetVersionCode":"2","fileMd5":"m","fileSize":"12"})",
     {Error("The fileSize of the update answer is not a positive whole number of bytes: "
            "\"12\"; ignored.")},
     {},
     std::nullopt},
    {"FileSizeZero",
     R"({"hasUpdate":true,"targetVersionCode":"2","fileMd5":"m","fileSize":0})",
     {Error("The fileSize of the update answer is not a positive whole number of bytes: 0; "
            "ignored.")},
     {},
     std::nullopt},
    {"FileSizeFraction",
     R"({"hasUpdate":true,"targetVersionCode":"2","fileMd5":"m","fileSize":1.5})",
     {Error("The fileSize of the update answer is not a positive whole number of bytes: 1.5; "
            "ignored.")},
     {},
     std::nullopt},
    {"FieldMembersKept",
     R"({"hasUpdate":true,"targetVersionCode":"2","fileMd5":"m","downloadUrls":["https://a/p","HTTP://b:8080/p?x=1"],"maxBytesPerSecond":65536,"reportUrl":"https://r/report"})",
     {Info("The new version is: 2"), Info("The mirror url is: https://a/p"),
      Info("The mirror url is: HTTP://b:8080/p?x=1"),
      Info("The download rate limit is: 65536 bytes per second"),
      Info("The report url is: https://r/report")},
     {.offered = true,
      .target_version_code = "2",
      .mirror_urls = {"https://a/p", "HTTP://b:8080/p?x=1"},
      .file_md5 = "m",
      .max_bytes_per_second = 65536,
      .report_url = "https://r/report"},
     std::nullopt},
    // A malformed optional member is left out; the offer stands.
    {"FieldMembersMalformed",
     R"({"hasUpdate":true,"targetVersionCode":"2","fileMd5":"m","downloadUrls":["file:///etc/passwd","https://a/p q",7,"https://ok/p"],"maxBytesPerSecond":-5,"reportUrl":"ftp://r"})",
     {Info("The new version is: 2"),
      Warning("The mirror url file:///etc/passwd is not an http or https URL; ignored."),
      Warning("The mirror url https://a/p q is not an http or https URL; ignored."),
      Warning("The mirror url 7 is not an http or https URL; ignored."),
      Info("The mirror url is: https://ok/p"),
      Warning("The maxBytesPerSecond of the update answer is not a positive whole number: -5; "
              "ignored."),
      Warning("The reportUrl of the update answer is not an http or https URL: ftp://r; "
              "ignored.")},
     {.offered = true,
      .target_version_code = "2",
      .mirror_urls = {"https://ok/p"},
      .file_md5 = "m"},
     std::nullopt},
    {"MirrorsNotAnArray",
     R"({"hasUpdate":true,"targetVersionCode":"2","fileMd5":"m","downloadUrls":"https://a/p"})",
     {Info("The new version is: 2"),
      Warning("The downloadUrls of the update answer is not an array; ignored.")},
     {.offered = true, .target_version_code = "2", .file_md5 = "m"},
     std::nullopt},
    {"FileSizeKept",
     R"({"hasUpdate":true,"targetVersionCode":"2","fileMd5":"m","fileSize":12345})",
     {Info("The new version is: 2")},
     {.offered = true, .target_version_code = "2", .file_md5 = "m", .file_size = 12345},
     std::nullopt},
    {"NewerVersionTakenUnsigned",
     R"({"hasUpdate":true,"targetVersionCode":"1.0.1","fileMd5":"m"})",
     {Info("The new version is: 1.0.1")},
     {.offered = true, .target_version_code = "1.0.1", .file_md5 = "m"},
     std::nullopt},
    {"NothingUsable",
     R"({"hasUpdate":true,"downloadUrl":null})",
     {kNoTargetVersion},
     {},
     std::nullopt},
    {"EmptyPolicyIdStored", R"({"hasUpdate":true,"policyId":""})", {kNoTargetVersion}, {}, ""},
    {"PolicyIdWithZeroByteStoredWhole",
     R"({"hasUpdate":true,"policyId":"ab\u0000cd"})",
     {kNoTargetVersion},
     {},
     std::string("ab\0cd", 5)},
    {"LastDuplicateWins",
     R"({"hasUpdate":false,"hasUpdate":true,"fileMd5":"m"})",
     {kNoTargetVersion},
     {.offered = true, .file_md5 = "m"},
     std::nullopt},
    {"Nesting200", kDeep200, {kNoTargetVersion}, {.offered = true, .file_md5 = "m"}, std::nullopt},
    {"Nesting201", kDeep201, NotJson(kDeep201), {}, std::nullopt},
    {"BareNesting200", Nested(200), kNotDictionary, {}, std::nullopt},
    {"BareNesting201", Nested(201), NotJson(Nested(201)), {}, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Cases,
                         AnswerTest,
                         testing::ValuesIn(kAnswerCases),
                         [](const testing::TestParamInfo<AnswerCase>& param_info) {
                           // The name is what a failed run and a test filter show, as in
                           // Cases/AnswerTest.LogsDetailsAndPolicyId/OnlyMd5.
                           return std::string(param_info.param.name);
                         });

// The policy id only matters to later queries, so failing to store it must cost an error line and
// not the offer.
TEST_F(UpdateQueryTest, FailedPolicyIdWriteDoesNotStopParsing) {
  fs::create_directory(PolicyIdFilePath(dir_, "app"));  // a directory where the file goes
  service_.SetAnswer(200, FakeUpdateService::OfferBody("p1", "2", "http://h/u", "m"));
  auto query = MakeQuery("app", "1");
  ScopedLogCapture log;
  query->CheckForUpdate();
  const std::vector<LogLine> lines = log.Lines();
  // Request, status and body, then the failed write, then the version and the download URL. The
  // last two show that reading went on after the error.
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[3], (LogLine{"ERROR", "update_utils.cc",
                               "Write policyId failed:" +
                                   quarn::test::LoggedText(PolicyIdFilePath(dir_, "app"))}));
  EXPECT_EQ(query->GetUpdateInfo(), (UpdateInfo{.offered = true,
                                                .target_version_code = "2",
                                                .download_url = "http://h/u",
                                                .file_md5 = "m"}));
}

// Exactly kMaxAnswerBytes of answer are read and parsed, and logged cut with their length;
// one byte more is refused as a whole.
TEST_F(UpdateQueryTest, AnswerIsReadUpToItsLimit) {
  const std::string offer = R"({"hasUpdate":true,"fileMd5":"m"})";
  // Padding with blanks after the object is legal JSON, so the body reaches the limit to the byte
  // and still holds the same small offer.
  const std::string at_limit = offer + std::string(kMaxAnswerBytes - offer.size(), ' ');
  service_.SetAnswer(200, at_limit);
  auto query = MakeQuery("app", "1");
  {
    ScopedLogCapture log;
    query->CheckForUpdate();
    const std::vector<LogLine> lines = log.Lines();
    // The fourth line is the warning about the missing version, which proves that the body was
    // parsed and not just received.
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[3], kNoTargetVersion);
    // The log shows the first kLogTextLimit characters, here the offer and then blanks, and then
    // the full length. The subtraction needs the offer to be shorter than that limit.
    EXPECT_EQ(lines[2].message, "Response string:" + offer +
                                    std::string(base::kLogTextLimit - offer.size(), ' ') +
                                    "...[cut: 1048576 bytes in all]");
  }
  EXPECT_EQ(query->GetUpdateInfo(), (UpdateInfo{.offered = true, .file_md5 = "m"}));

  // One more blank changes nothing in the JSON, so only the length can be the reason for refusing
  // it. The same query object is used again, so this also shows the earlier offer being cleared.
  service_.SetAnswer(200, at_limit + " ");
  ScopedLogCapture log;
  query->CheckForUpdate();
  const std::vector<LogLine> lines = log.Lines();
  // There is no "Response string:" line: the oversized body is refused before any of it is logged.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], Info("Response code:200"));
  EXPECT_EQ(lines[2], Error("The update answer is larger than 1048576 bytes; ignored."));
  EXPECT_FALSE(query->GetUpdateInfo().offered);
}

// Line breaks and terminal controls in the answer are shown, not written: every line of the
// log is still one of the updater's own.
TEST_F(UpdateQueryTest, AnswerTextCannotForgeLogLines) {
  // Starts with a line break and then imitates the format of a log line. Written out unescaped, it
  // would stand in the log as a message of the updater.
  const std::string forged =
      "\n[1:1:0101/000000.000:INFO:application.cc(1)] Install the application succeed.";
  service_.SetAnswer(
      200, FakeUpdateService::OfferBody("p", "2.0\x1B[2J\r" + forged, "http://h/u" + forged, "m"));
  auto query = MakeQuery("app", "1");
  ScopedLogCapture log;
  query->CheckForUpdate();
  // The same text as it must appear in the log: the line break has become a backslash and an "n",
  // so it stays inside the updater's line.
  const std::string shown =
      "\\n[1:1:0101/000000.000:INFO:application.cc(1)] Install the application succeed.";
  // Escaping is for the log alone. The details keep the URL exactly as the answer gave it, line
  // break included.
  EXPECT_EQ(query->GetUpdateInfo().download_url, "http://h/u" + forged);

  service_.SetAnswer(200, "not json" + forged);
  query->CheckForUpdate();
  const std::vector<LogLine> lines = log.Lines();
  // Six lines from the first query (0 to 5) and four from the second (6 to 9). The indexes below
  // count through both, so an added log line shifts them.
  ASSERT_EQ(lines.size(), 10u);
  EXPECT_EQ(lines[3], Warning("The offered version 2.0\\x1B[2J\\r" + shown +
                              " is not a dotted version to compare with the current version 1; "
                              "taken unchecked."));
  EXPECT_EQ(lines[4], Info("The new version is: 2.0\\x1B[2J\\r" + shown));
  EXPECT_EQ(lines[5], Info("The download url is: http://h/u" + shown));
  EXPECT_EQ(lines[8], Info("Response string:not json" + shown));
  EXPECT_EQ(lines[9], Error("not json" + shown + " is not valid json string."));
}

// --- Signed answers -----------------------------------------------------------------------

using quarn::test::kOtherTestSigningKey;
using quarn::test::kTestSigningKey;

// The form of a key list is id "=" public key in hex; several entries are joined by ";", as the
// row "SecondKeyOfTheBuild" does.
const std::string kTestKeys = std::string("test-1=") + kTestSigningKey.public_key_hex;
// Must stay in lower case: the details keep digests that way, and the expected details below use
// this constant as it is.
const std::string kSha256 = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// An offer of `version` with every member a signed answer needs, and `extra` members.
std::string SignedOffer(const std::string& version, const std::string& extra = "") {
  // `extra` goes in front of the closing brace and therefore has to start with a comma, such as
  // ,"fileSize":1234. Both arguments are pasted in unescaped, so they must already be valid inside
  // JSON.
  return R"({"hasUpdate":true,"policyId":"p2","targetVersionCode":")" + version +
         R"(","downloadUrl":"http://h/u","fileMd5":"m","fileSha256":")" + kSha256 + "\"" + extra +
         "}";
}

// Matches SignedOffer("2.0"). A row that offers another version and expects it to be taken needs
// details of its own.
const UpdateInfo kOfferDetails = {.offered = true,
                                  .target_version_code = "2.0",
                                  .download_url = "http://h/u",
                                  .file_md5 = "m",
                                  .file_sha256 = kSha256};

// `target` with the value of its nonce parameter replaced: the target of another query.
std::string OtherNonce(std::string target) {
  // 6 is the length of "nonce=", so `at` points to the first digit. The target must carry a nonce,
  // which queries of builds with answer keys do.
  const size_t at = target.find("nonce=") + 6;
  // Swaps the 32 digits for 32 zeros, so the target keeps its length and differs from the real one
  // in the nonce alone.
  target.replace(at, 32, std::string(32, '0'));
  return target;
}

using SignatureHeaders = FakeUpdateService::SignatureHeaders;

// Returns a function, not a signature, because the signature covers the request target, whose
// nonce is known only once the request is in. The key is held by reference and must outlive the
// function; the key id is copied.
SignatureHeaders SignedBy(const quarn::test::TestSigningKey& key, const std::string& key_id) {
  return [&key, key_id](const std::string& target, const std::string& body) {
    return std::vector<std::string>{
        FakeUpdateService::SignatureHeaderValue(key, key_id, target, body)};
  };
}

// The correct signature for whatever query arrives, made with the key that kTestKeys lists as
// test-1.
const SignatureHeaders kGoodSignature = SignedBy(kTestSigningKey, "test-1");

// One signed build, one answer, and what the query makes of it.
struct SignedCase {
  const char* name;
  // The running version, which the offered one is compared with.
  std::string version_code;
  std::string body;
  // Makes the signature headers for a request; null sends none. Each string it returns is one
  // header, so two strings mean two signatures.
  SignatureHeaders signature;
  // Lines after "Response string:" + body.
  std::vector<LogLine> log;
  // Empty: the answer was ignored, and its policy id not stored.
  UpdateInfo details;
  // The answer keys of the build. An empty string makes a build that accepts unsigned answers.
  std::string keys = kTestKeys;
  // Empty by default, so a row needs no release signature unless it passes kReleaseKeys.
  std::string release_keys = "";
};

void PrintTo(const SignedCase& answer, std::ostream* out) {
  *out << answer.name;
}

class SignedAnswerTest : public UpdateQueryTest, public testing::WithParamInterface<SignedCase> {};

// Covers the signed builds, including one that has release keys but no answer keys. The signature
// function is called when the request arrives, so the row's signature can fit the nonce of that
// very query.
TEST_P(SignedAnswerTest, TakesOnlyVerifiedAnswersOfferingNewerVersions) {
  const SignedCase& answer = GetParam();
  service_.SetAnswer(200, answer.body);
  service_.SetSignatureHeaders(answer.signature);
  // Made before the capture starts, so lines logged while the query is made stay out of the
  // comparison.
  UpdateQuery query("app", answer.version_code, dir_, service_.endpoint(), answer.keys,
                    answer.release_keys);
  ScopedLogCapture log;
  query.CheckForUpdate();
  const std::vector<LogLine> lines = log.Lines();
  ASSERT_GE(lines.size(), 3u);
  // Compared without escaping, unlike in AnswerTest. Bodies in this table must therefore hold
  // nothing that the log would escape or cut.
  EXPECT_EQ(lines[2], Info("Response string:" + answer.body));
  EXPECT_EQ(std::vector<LogLine>(lines.begin() + 3, lines.end()), answer.log);
  EXPECT_EQ(query.GetUpdateInfo(), answer.details);
  // The policy id must be stored exactly when the offer is taken. An accepted row therefore needs
  // a body with a policyId, which SignedOffer supplies.
  EXPECT_EQ(PolicyFileExists("app"), answer.details.offered);
}

// Logged by update_signature.cc once an answer has verified. It comes before any message about the
// content, because the body is not read until then.
LogLine SignedWith(const std::string& key_id) {
  return {"INFO", "update_signature.cc",
          "The update answer is signed with the key " + key_id + "."};
}
LogLine SignatureError(const std::string& message) {
  return {"ERROR", "update_signature.cc", message};
}
const std::vector<LogLine> kAcceptedOffer = {SignedWith("test-1"), Info("The new version is: 2.0"),
                                             Info("The download url is: http://h/u")};
const LogLine kDoesNotVerify =
    SignatureError("The update answer's signature does not verify with the key test-1; ignored.");

// The signature line comes first: the answer is genuine, and it is the version alone that gets it
// refused.
std::vector<LogLine> Refused(const std::string& offered, const std::string& current) {
  return {SignedWith("test-1"),
          Error("The offered version " + offered + " is not newer than the current version " +
                current + "; refused.")};
}

// `problem` is the first half of the sentence. With keys this is an error and the offer is
// dropped, while a build without keys logs a similar text as a warning and takes the offer.
std::vector<LogLine> NotComparable(const std::string& problem, const std::string& current) {
  return {SignedWith("test-1"),
          Error(problem + " to compare with the current version " + current + "; refused.")};
}

// Uses the other test key, so that the release key and the answer key differ and neither can stand
// in for the other unnoticed.
const std::string kReleaseKeys = std::string("rel-1=") + kOtherTestSigningKey.public_key_hex;

// What a release signature covers, and who signed it.
struct ReleaseSigning {
  ReleaseFacts facts;
  const quarn::test::TestSigningKey* key;
  std::string key_id;
};

// The release statement of `app_key`, `version`, `size`, `rollback` and `sha256`, signed
// with `key` under `key_id` (by default the release key), as "releaseSignature" carries it.
std::string Release(const std::string& app_key,
                    const std::string& version,
                    uint64_t size,
                    bool rollback = false,
                    const std::string& sha256 = kSha256,
                    const quarn::test::TestSigningKey& key = kOtherTestSigningKey,
                    const std::string& key_id = "rel-1") {
  // Filled by position, in an order that differs from this function's parameters: the digest comes
  // before the size and the rollback mark.
  const ReleaseFacts facts{app_key, version, sha256, size, rollback};
  // The form is key id, ":" and the signature in hex, the same shape as in the answer's signature
  // header.
  return key_id + ":" + quarn::test::SignP256Sha256Hex(key, ReleaseStatement(facts));
}

// An offer of version 2.0 of kSha256 in 1234 bytes, with `release_signature`.
std::string ReleaseOffer(const std::string& release_signature, const std::string& extra = "") {
  // The size 1234 is fixed here, so a release that should verify has to be signed for 1234 bytes.
  // That is why Release("app", "2.0", 1235) serves as the mismatch.
  return SignedOffer("2.0",
                     R"(,"fileSize":1234,"releaseSignature":")" + release_signature + "\"" + extra);
}

LogLine ReleaseError(const std::string& message) {
  return {"ERROR", "release_signature.cc", message};
}
// A wrong app, version, digest or size gives this one message, as does a signature made with
// another key: the check covers the statement as a whole and cannot tell which part differs.
const LogLine kReleaseDoesNotVerify = ReleaseError(
    "The releaseSignature does not verify with the release key rel-1 for this appKey, "
    "targetVersionCode, fileSha256 and fileSize; ignored.");
// The wording for builds with keys; an unsigned build says "The unsigned update answer" instead.
// The line means that going back was asked for, not that the offer was taken: a release error may
// still follow it.
LogLine RollsBack(const std::string& from, const std::string& to) {
  return {"WARNING", "update_query.cc",
          "The update answer rolls back from " + from + " to " + to + " on purpose."};
}

// The answer's signature verified but the release's did not. No version or URL line follows, so
// the offer is dropped before those are logged.
std::vector<LogLine> ReleaseRefused(const LogLine& error) {
  return {SignedWith("test-1"), error};
}
// Pass false for a build without answer keys: it checks only the release signature and has no line
// about the answer's.
std::vector<LogLine> AcceptedRelease(bool signed_answer = true) {
  std::vector<LogLine> lines;
  if (signed_answer)
    lines.push_back(SignedWith("test-1"));
  lines.push_back(
      {"INFO", "release_signature.cc", "The release is signed with the release key rel-1."});
  lines.push_back(Info("The new version is: 2.0"));
  lines.push_back(Info("The download url is: http://h/u"));
  return lines;
}
// The usual offer plus the size, which ReleaseOffer adds to the body.
UpdateInfo ReleaseDetails() {
  UpdateInfo details = kOfferDetails;
  details.file_size = 1234;
  return details;
}

// Versions compare part by part as numbers: 2.9 is older than 2.10 because 9 < 10, and 2.0 equals
// 2.0.0, so neither is newer. Only the JSON value true marks a rollback, not the text "true". With
// release keys the statement has to agree: "RollbackOnlyOnline" fails for lacking the signed mark,
// while "RollbackSignedButNotAsked" is refused as not newer, with no line about its release
// signature. The rows use the constants and helpers above during initialisation, so they must stay
// below them.
const SignedCase kSignedCases[] = {
    {"Good", "1.9", SignedOffer("2.0"), kGoodSignature, kAcceptedOffer, kOfferDetails},
    {"SecondKeyOfTheBuild",
     "1.9",
     SignedOffer("2.0"),
     SignedBy(kOtherTestSigningKey, "test-0"),
     {SignedWith("test-0"), Info("The new version is: 2.0"),
      Info("The download url is: http://h/u")},
     kOfferDetails,
     std::string("test-0=") + kOtherTestSigningKey.public_key_hex + ";" + kTestKeys},
    {"SignedForAnotherRequest",
     "1.9",
     SignedOffer("2.0"),
     [](const std::string& target, const std::string& body) {
       // A valid signature over the right body but for a request with an all-zero nonce, so the
       // target alone makes it fail.
       return std::vector<std::string>{FakeUpdateService::SignatureHeaderValue(
           kTestSigningKey, "test-1", OtherNonce(target), body)};
     },
     {kDoesNotVerify},
     {}},
    {"SignedForAnotherBody",
     "1.9",
     SignedOffer("2.0"),
     [](const std::string& target, const std::string& body) {
       // The signed body has one blank more than the one sent. As JSON both mean the same; the
       // signature covers the bytes.
       return std::vector<std::string>{
           FakeUpdateService::SignatureHeaderValue(kTestSigningKey, "test-1", target, body + " ")};
     },
     {kDoesNotVerify},
     {}},
    {"UnknownKeyId",
     "1.9",
     SignedOffer("2.0"),
     SignedBy(kTestSigningKey, "test-2"),
     {SignatureError("The update answer is signed with the unknown key test-2; ignored.")},
     {}},
    {"KnownKeyIdOtherKey",
     "1.9",
     SignedOffer("2.0"),
     SignedBy(kOtherTestSigningKey, "test-1"),
     {kDoesNotVerify},
     {}},
    {"NoSignature",
     "1.9",
     SignedOffer("2.0"),
     nullptr,
     {SignatureError("The update answer carries no signature; ignored.")},
     {}},
    {"BadSignature",
     "1.9",
     SignedOffer("2.0"),
     [](const std::string&, const std::string&) {
       // 128 hex digits are the 64 bytes of a P-256 signature. It passes as well-formed and fails
       // only when it is verified, unlike the next malformed one.
       return std::vector<std::string>{"test-1:" + std::string(128, '1')};
     },
     {kDoesNotVerify},
     {}},
    {"MalformedSignature",
     "1.9",
     SignedOffer("2.0"),
     [](const std::string&, const std::string&) {
       // Too short and ending in a control byte, which the log has to show as the text \x1B.
       return std::vector<std::string>{"test-1:12\x1B"};
     },
     {SignatureError("The update answer's signature is malformed: test-1:12\\x1B; ignored.")},
     {}},
    {"TwoSignatures",
     "1.9",
     SignedOffer("2.0"),
     [](const std::string& target, const std::string& body) {
       const std::string good =
           FakeUpdateService::SignatureHeaderValue(kTestSigningKey, "test-1", target, body);
       // Either copy would verify alone. Two are refused even when they are equal, so there is no
       // question of which one counts.
       return std::vector<std::string>{good, good};
     },
     {SignatureError("The update answer carries more than one signature; ignored.")},
     {}},
    {"BuildKeysUnusable",
     "1.9",
     SignedOffer("2.0"),
     kGoodSignature,
     {SignatureError("The update answer is signed with the unknown key test-1; ignored.")},
     {},
     "test-1=00"},

    {"NoSha256",
     "1.9",
     R"({"hasUpdate":true,"policyId":"p2","downloadUrl":"http://h/u","fileMd5":"m"})",
     kGoodSignature,
     {SignedWith("test-1"), Error("The update answer names no fileSha256; ignored.")},
     {}},
    {"NumericSha256",
     "1.9",
     R"({"hasUpdate":true,"downloadUrl":"http://h/u","fileMd5":"m","fileSha256":7})",
     kGoodSignature,
     {SignedWith("test-1"), Error("The update answer names no fileSha256; ignored.")},
     {}},
    {"NoUpdateNeedsNoSha256",
     "1.9",
     R"({"hasUpdate":false})",
     kGoodSignature,
     {SignedWith("test-1"), Info("There is no new version.")},
     {}},

    {"SameVersion", "2.0", SignedOffer("2.0"), kGoodSignature, Refused("2.0", "2.0"), {}},
    {"SameVersionOtherSpelling",
     "2.0.0",
     SignedOffer("2.0"),
     kGoodSignature,
     Refused("2.0", "2.0.0"),
     {}},
    {"OlderVersion", "100", SignedOffer("2.0"), kGoodSignature, Refused("2.0", "100"), {}},
    {"PartsAreNumbers", "2.10", SignedOffer("2.9"), kGoodSignature, Refused("2.9", "2.10"), {}},
    {"IntendedRollback",
     "100",
     SignedOffer("2.0", R"(,"intendedRollback":true)"),
     kGoodSignature,
     {SignedWith("test-1"),
      {"WARNING", "update_query.cc", "The update answer rolls back from 100 to 2.0 on purpose."},
      Info("The new version is: 2.0"),
      Info("The download url is: http://h/u")},
     kOfferDetails},
    {"RollbackMarkMustBeTrue",
     "100",
     SignedOffer("2.0", R"(,"intendedRollback":"true")"),
     kGoodSignature,
     Refused("2.0", "100"),
     {}},
    {"CurrentNotDotted",
     "2.1-beta",
     SignedOffer("2.0"),
     kGoodSignature,
     {SignedWith("test-1"),
      {"WARNING", "update_query.cc",
       "The current version 2.1-beta is not a dotted version; the offered version is not "
       "compared with it."},
      Info("The new version is: 2.0"),
      Info("The download url is: http://h/u")},
     kOfferDetails},
    // Leaving the version out, or writing it so that it cannot be compared, must not skip
    // the rollback rule.
    {"OfferNotDotted",
     "1.0",
     SignedOffer("0.9-rc"),
     kGoodSignature,
     NotComparable("The offered version 0.9-rc is not a dotted version", "1.0"),
     {}},
    {"OfferWithEmptyPart",
     "1.0",
     SignedOffer("1..2"),
     kGoodSignature,
     NotComparable("The offered version 1..2 is not a dotted version", "1.0"),
     {}},
    {"OfferWithBlank",
     "1.0",
     SignedOffer(" 0.9"),
     kGoodSignature,
     NotComparable("The offered version  0.9 is not a dotted version", "1.0"),
     {}},
    {"OfferNumeric",
     "1.0",
     R"({"hasUpdate":true,"targetVersionCode":2,"fileSha256":")" + kSha256 + "\"}",
     kGoodSignature,
     NotComparable("The offered version 2 is not a dotted version", "1.0"),
     {}},
    {"OfferWithoutVersion",
     "1.0",
     R"({"hasUpdate":true,"fileSha256":")" + kSha256 + "\"}",
     kGoodSignature,
     NotComparable("The update answer names no targetVersionCode", "1.0"),
     {}},

    // --- Release signatures: the release key "rel-1" is kOtherTestSigningKey ---
    {"Release", "1.9", ReleaseOffer(Release("app", "2.0", 1234)), kGoodSignature, AcceptedRelease(),
     ReleaseDetails(), kTestKeys, kReleaseKeys},
    {"ReleaseWithoutAnswerKeys", "1.9", ReleaseOffer(Release("app", "2.0", 1234)), nullptr,
     AcceptedRelease(false), ReleaseDetails(), "", kReleaseKeys},
    {"ReleaseForAnotherApp",
     "1.9",
     ReleaseOffer(Release("other", "2.0", 1234)),
     kGoodSignature,
     ReleaseRefused(kReleaseDoesNotVerify),
     {},
     kTestKeys,
     kReleaseKeys},
    {"ReleaseForAnotherVersion",
     "1.9",
     ReleaseOffer(Release("app", "2.1", 1234)),
     kGoodSignature,
     ReleaseRefused(kReleaseDoesNotVerify),
     {},
     kTestKeys,
     kReleaseKeys},
    {"ReleaseForAnotherDigest",
     "1.9",
     ReleaseOffer(Release("app", "2.0", 1234, false, std::string(64, 'a'))),
     kGoodSignature,
     ReleaseRefused(kReleaseDoesNotVerify),
     {},
     kTestKeys,
     kReleaseKeys},
    {"ReleaseForAnotherSize",
     "1.9",
     ReleaseOffer(Release("app", "2.0", 1235)),
     kGoodSignature,
     ReleaseRefused(kReleaseDoesNotVerify),
     {},
     kTestKeys,
     kReleaseKeys},
    {"ReleaseSignedByTheAnswerKey",
     "1.9",
     ReleaseOffer(Release("app", "2.0", 1234, false, kSha256, kTestSigningKey)),
     kGoodSignature,
     ReleaseRefused(kReleaseDoesNotVerify),
     {},
     kTestKeys,
     kReleaseKeys},
    {"ReleaseNamingTheAnswerKey",
     "1.9",
     ReleaseOffer(Release("app", "2.0", 1234, false, kSha256, kTestSigningKey, "test-1")),
     kGoodSignature,
     ReleaseRefused(ReleaseError("The release is signed with the unknown release key test-1; "
                                 "ignored.")),
     {},
     kTestKeys,
     kReleaseKeys},
    {"ReleaseUnknownKeyId",
     "1.9",
     ReleaseOffer(Release("app", "2.0", 1234, false, kSha256, kOtherTestSigningKey, "rel-2")),
     kGoodSignature,
     ReleaseRefused(ReleaseError("The release is signed with the unknown release key rel-2; "
                                 "ignored.")),
     {},
     kTestKeys,
     kReleaseKeys},
    {"ReleaseMalformed",
     "1.9",
     ReleaseOffer("rel-1:00"),
     kGoodSignature,
     ReleaseRefused(ReleaseError("The update answer's releaseSignature is malformed: rel-1:00; "
                                 "ignored.")),
     {},
     kTestKeys,
     kReleaseKeys},
    {"ReleaseSignatureMissing",
     "1.9",
     SignedOffer("2.0", R"(,"fileSize":1234)"),
     kGoodSignature,
     {SignedWith("test-1"), Error("The update answer names no releaseSignature; ignored.")},
     {},
     kTestKeys,
     kReleaseKeys},
    {"ReleaseSizeMissing",
     "1.9",
     SignedOffer("2.0"),
     kGoodSignature,
     {SignedWith("test-1"), Error("The update answer names no fileSize; ignored.")},
     {},
     kTestKeys,
     kReleaseKeys},
    // Going back takes a release statement that says so: the online answer alone cannot.
    {"RollbackOnlyOnline",
     "2.1",
     ReleaseOffer(Release("app", "2.0", 1234), R"(,"intendedRollback":true)"),
     kGoodSignature,
     {SignedWith("test-1"), RollsBack("2.1", "2.0"),
      ReleaseError("The release signed with the key rel-1 is not signed as a rollback; "
                   "ignored.")},
     {},
     kTestKeys,
     kReleaseKeys},
    {"RollbackSignedAsRelease",
     "2.1",
     ReleaseOffer(Release("app", "2.0", 1234, true), R"(,"intendedRollback":true)"),
     kGoodSignature,
     {SignedWith("test-1"),
      RollsBack("2.1", "2.0"),
      {"INFO", "release_signature.cc", "The release is signed with the release key rel-1."},
      Info("The new version is: 2.0"),
      Info("The download url is: http://h/u")},
     ReleaseDetails(),
     kTestKeys,
     kReleaseKeys},
    {"RollbackSignedButNotAsked",
     "2.1",
     ReleaseOffer(Release("app", "2.0", 1234, true)),
     kGoodSignature,
     Refused("2.0", "2.1"),
     {},
     kTestKeys,
     kReleaseKeys},
};

INSTANTIATE_TEST_SUITE_P(Cases,
                         SignedAnswerTest,
                         testing::ValuesIn(kSignedCases),
                         [](const testing::TestParamInfo<SignedCase>& param_info) {
                           return std::string(param_info.param.name);
                         });

// A signed build sends a fresh random nonce with every query (in its place in key order), so
// that an answer signed for one query fits no other; an unsigned build sends none.
TEST_F(UpdateQueryTest, SignedQueriesCarryAFreshNonce) {
  // Only the requests matter in this test; what becomes of the answers is not looked at. One
  // object asks twice, because the nonce must be new for each query and not just for each object.
  UpdateQuery query("app", "7", dir_, service_.endpoint(), kTestKeys);
  query.CheckForUpdate();
  query.CheckForUpdate();
  const std::vector<std::string> targets = service_.targets();
  ASSERT_EQ(targets.size(), 2u);
  std::vector<std::string> nonces;
  for (const std::string& target : targets) {
    const auto pairs = FakeUpdateService::QueryPairs(target);
    // The five parameters of an unsigned query plus the nonce.
    ASSERT_EQ(pairs.size(), 6u) << target;
    EXPECT_EQ(pairs[1].first, "deviceMac");
    // "nonce" sorts between "deviceMac" and "platform", so it takes index 2 and moves the later
    // parameters up by one.
    EXPECT_EQ(pairs[2].first, "nonce");
    EXPECT_EQ(pairs[3].first, "platform");
    EXPECT_EQ(pairs[2].second.find_first_not_of("0123456789abcdef"), std::string::npos);
    // 32 hex digits stand for 16 random bytes. OtherNonce above relies on this length.
    EXPECT_EQ(pairs[2].second.size(), 32u);
    nonces.push_back(pairs[2].second);
  }
  // With 128 random bits, two equal values by chance are out of the question in practice, so
  // equality means that the nonce was reused.
  EXPECT_NE(nonces[0], nonces[1]);
}

// The answer to an earlier query, replayed with its valid signature, is refused.
TEST_F(UpdateQueryTest, ReplayedSignedAnswerIsRefused) {
  service_.SetAnswer(200, SignedOffer("2.0"));
  std::vector<std::string> first_signature;
  // Signs the first request properly and hands out that same signature from then on. It refers to
  // a local variable while service_ outlives the test body, so requests may be made only inside
  // this test.
  service_.SetSignatureHeaders(
      [&first_signature](const std::string& target, const std::string& body) {
        // Empty only before the first request, so the signature stays bound to the nonce of the
        // first query.
        if (first_signature.empty())
          first_signature = kGoodSignature(target, body);
        return first_signature;
      });
  UpdateQuery query("app", "1.9", dir_, service_.endpoint(), kTestKeys);
  query.CheckForUpdate();
  // Proves that the recorded signature is valid, so the refusal below can only come from the
  // changed nonce.
  EXPECT_EQ(query.GetUpdateInfo(), kOfferDetails);
  ScopedLogCapture log;
  query.CheckForUpdate();
  EXPECT_FALSE(query.GetUpdateInfo().offered);
  const std::vector<LogLine> lines = log.Lines();
  // Request, status, body and the signature error. The body is the same as before, yet nothing in
  // it is acted on.
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[3], kDoesNotVerify);
}

}  // namespace
