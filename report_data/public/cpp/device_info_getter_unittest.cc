/*
 * Checks the platform-independent part of the choice: which adapters qualify, how their addresses
 * compare as text, and when the fallback is returned. A table of cases drives SelectDeviceMac
 * directly, while lambdas standing in for the system's enumerator drive GetDeviceMacFrom with the
 * log captured. One final test runs GetDeviceMac on the real machine and can check only the form
 * of its answer.
 */
#include "report_data/public/cpp/device_info_getter.h"

#include <regex>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "testing/scoped_log_capture.h"

namespace {

// The values follow the field order of NetworkAdapter: up, loopback, address. Swapping the two
// bool fields there would still compile and change what these helpers mean.
NetworkAdapter Up(std::vector<uint8_t> address) {
  return {true, false, std::move(address)};
}
NetworkAdapter Down(std::vector<uint8_t> address) {
  return {false, false, std::move(address)};
}
NetworkAdapter Loopback() {
  return {true, true, {0, 0, 0, 0, 0, 0}};
}

struct SelectCase {
  const char* name;
  std::vector<NetworkAdapter> adapters;
  const char* expected;
};

class SelectDeviceMacTest : public testing::TestWithParam<SelectCase> {};

TEST_P(SelectDeviceMacTest, PicksSmallestQualifyingAddress) {
  EXPECT_EQ(SelectDeviceMac(GetParam().adapters), GetParam().expected);
}

// In the first two cases "00:E0:..." beats "3C:52:..." at the first character, '0' against '3',
// whichever is listed first. EightByteAddress shows that the length is not tied to six groups.
const SelectCase kSelectCases[] = {
    {"SmallestWins",
     {Up({0x3C, 0x52, 0x82, 0x10, 0x20, 0x30}), Up({0x00, 0xE0, 0x4C, 0x68, 0x01, 0x02})},
     "00:E0:4C:68:01:02"},
    {"ListOrderDoesNotMatter",
     {Up({0x00, 0xE0, 0x4C, 0x68, 0x01, 0x02}), Up({0x3C, 0x52, 0x82, 0x10, 0x20, 0x30})},
     "00:E0:4C:68:01:02"},
    // Smaller than every real candidate, but skipped.
    {"LoopbackAndDownSkipped",
     {Loopback(), Down({0x00, 0x00, 0x00, 0x00, 0x00, 0x01}),
      Up({0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF})},
     "AA:BB:CC:DD:EE:FF"},
    {"OnlyLoopbackAndDown", {Loopback(), Down({0x02, 0x00, 0x00, 0x00, 0x00, 0x01})}, kUnknownMac},
    {"NoAdapters", {}, kUnknownMac},
    // A tunnel-like adapter that is up without a hardware address formats as "" and wins.
    {"ZeroLengthAddressWins", {Up({0x00, 0x01, 0x02, 0x03, 0x04, 0x05}), Up({})}, ""},
    {"LeadingZerosKept", {Up({0x0A, 0x01, 0x00, 0x0F, 0x09, 0x05})}, "0A:01:00:0F:09:05"},
    {"EightByteAddress",
     {Up({0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF})},
     "01:23:45:67:89:AB:CD:EF"},
    // Comparison is on the text: "0A" sorts before "10" but after "09".
    {"TextOrderNotNumeric",
     {Up({0x10, 0, 0, 0, 0, 0}), Up({0x0A, 0, 0, 0, 0, 0}), Up({0x09, 0xFF, 0, 0, 0, 0})},
     "09:FF:00:00:00:00"},
};

INSTANTIATE_TEST_SUITE_P(Cases,
                         SelectDeviceMacTest,
                         testing::ValuesIn(kSelectCases),
                         [](const testing::TestParamInfo<SelectCase>& param_info) {
                           // gtest builds the test's name from this text, so a new case needs a
                           // unique name without spaces or punctuation.
                           return std::string(param_info.param.name);
                         });

// Six two-digit groups with five single colons would make 17 characters; the doubled colon is the
// eighteenth.
TEST(DeviceInfoGetterTest, UnknownMacIsTheEighteenCharacterFallback) {
  EXPECT_EQ(std::string(kUnknownMac), "00:00:00:00:00::00");
  EXPECT_EQ(std::string(kUnknownMac).size(), 18u);
}

TEST(DeviceInfoGetterTest, FailingEnumerationGivesUnknownMacWithWarning) {
  quarn::test::ScopedLogCapture log;
  EXPECT_EQ(GetDeviceMacFrom([](std::vector<NetworkAdapter>* adapters, long* code) {
              adapters->push_back(Up({1, 2, 3, 4, 5, 6}));  // ignored on failure
              *code = 12;
              return false;
            }),
            kUnknownMac);
  const std::vector<quarn::test::LogLine> expected = {
      {"WARNING", "device_info_getter.cc", "GetAdaptersAddresses() failed, error code is:12"}};
  EXPECT_EQ(log.Lines(), expected);
}

// A successful listing without a usable adapter is an ordinary result: it gives the same fallback
// as a failure, but no warning.
TEST(DeviceInfoGetterTest, NoQualifyingAdapterIsSilent) {
  quarn::test::ScopedLogCapture log;
  EXPECT_EQ(GetDeviceMacFrom([](std::vector<NetworkAdapter>* adapters, long*) {
              *adapters = {Loopback(), Down({2, 0, 0, 0, 0, 1})};
              return true;
            }),
            kUnknownMac);
  EXPECT_EQ(log.Text(), "");
}

TEST(DeviceInfoGetterTest, ThisMachineGivesWellFormedAddress) {
  const std::string mac = GetDeviceMac();
  // Both answers are legitimate and depend on the machine: the fallback, or the empty text of an
  // adapter that is up without a hardware address. The pattern below requires at least one group
  // and single colons, so it would reject either.
  if (mac == kUnknownMac || mac.empty()) {
    return;
  }
  EXPECT_TRUE(std::regex_match(mac, std::regex("[0-9A-F]{2}(:[0-9A-F]{2})*"))) << mac;
}

}  // namespace
