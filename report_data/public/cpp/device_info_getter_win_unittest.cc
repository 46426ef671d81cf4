/*
 * Checks how GetAdaptersAddresses records become adapters, using lists made by hand so that
 * status, type and stated length can be combined freely. Each Entry describes one record;
 * AdapterList turns the entries into linked system structs, and the tests pass its head to
 * AdaptersFromAddresses. Results are compared through Describe or by the address SelectDeviceMac
 * picks, and the last test queries the real system.
 */
#include "report_data/public/cpp/device_info_getter_win.h"

#include <gtest/gtest.h>

#include <deque>
#include <regex>
#include <string>
#include <vector>

namespace {

struct Entry {
  IF_OPER_STATUS status;
  IFTYPE type;
  std::vector<uint8_t> address;
  // Kept apart from address.size() so that a case can state a length that does not match the
  // bytes, such as 200 with eight bytes given.
  ULONG length;  // PhysicalAddressLength as the system reports it
};

// A GetAdaptersAddresses list made by hand, linked in the given order.
class AdapterList {
 public:
  // All nodes exist, zeroed, before the loop starts, so a node can point at its successor before
  // that one is filled. The last node gets a null Next, which ends the walk.
  explicit AdapterList(const std::vector<Entry>& entries) : nodes_(entries.size()) {
    for (size_t i = 0; i < entries.size(); ++i) {
      IP_ADAPTER_ADDRESSES& node = nodes_[i];
      node.Length = sizeof(node);
      node.OperStatus = entries[i].status;
      node.IfType = entries[i].type;
      // The copy stops at the record's 8 bytes, but the stated length is stored below unchanged,
      // so that cutting it is left to AdaptersFromAddresses: min(200, 8) gives 8.
      for (size_t b = 0; b < entries[i].address.size() && b < sizeof(node.PhysicalAddress); ++b)
        node.PhysicalAddress[b] = entries[i].address[b];
      node.PhysicalAddressLength = entries[i].length;
      node.Next = i + 1 < entries.size() ? &nodes_[i + 1] : nullptr;
    }
  }
  const IP_ADAPTER_ADDRESSES* head() const { return nodes_.empty() ? nullptr : &nodes_[0]; }

 private:
  std::deque<IP_ADAPTER_ADDRESSES> nodes_;  // stable addresses for the Next links
};

// "up loopback 3C:52:..." for readable comparisons.
std::vector<std::string> Describe(const std::vector<NetworkAdapter>& adapters) {
  std::vector<std::string> texts;
  for (const NetworkAdapter& adapter : adapters) {
    // An adapter without a hardware address leaves the text ending in a space, as in "up ".
    // Expected and actual lists both pass through here, so the two still match.
    texts.push_back(std::string(adapter.operational_up ? "up" : "down") +
                    (adapter.loopback ? " loopback " : " ") +
                    FormatHardwareAddress(adapter.hardware_address));
  }
  return texts;
}

TEST(DeviceInfoGetterWinTest, AdapterListBecomesNetworkAdapters) {
  const std::vector<uint8_t> mac = {0x3C, 0x52, 0x82, 0x10, 0x20, 0x30};
  const std::vector<uint8_t> eight = {1, 2, 3, 4, 5, 6, 7, 8};
  const struct {
    std::vector<Entry> entries;
    std::vector<NetworkAdapter> adapters;
    const char* why;
  } cases[] = {
      {{}, {}, "no adapter"},
      {{{IfOperStatusUp, IF_TYPE_ETHERNET_CSMACD, mac, 6}}, {{true, false, mac}}, "Ethernet, up"},
      {{{IfOperStatusDown, IF_TYPE_IEEE80211, mac, 6},
        {IfOperStatusUp, IF_TYPE_SOFTWARE_LOOPBACK, {}, 0},
        {IfOperStatusDormant, IF_TYPE_ETHERNET_CSMACD, mac, 6}},
       {{false, false, mac}, {true, true, {}}, {false, false, mac}},
       "list order kept; only IfOperStatusUp is up; loopback by type 24"},
      {{{IfOperStatusUp, IF_TYPE_TUNNEL, {}, 0}}, {{true, false, {}}}, "no hardware address"},
      {{{IfOperStatusUp, IF_TYPE_ETHERNET_CSMACD, eight, 8}},
       {{true, false, eight}},
       "eight bytes, the most the record holds"},
      {{{IfOperStatusUp, IF_TYPE_ETHERNET_CSMACD, eight, 200}},
       {{true, false, eight}},
       "a length beyond the record is cut to it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.why);
    const AdapterList list(c.entries);
    EXPECT_EQ(Describe(AdaptersFromAddresses(list.head())), Describe(c.adapters));
  }
}

TEST(DeviceInfoGetterWinTest, ChoiceOverAHandMadeList) {
  const AdapterList list({
      {IfOperStatusUp, IF_TYPE_SOFTWARE_LOOPBACK, {0, 0, 0, 0, 0, 0}, 6},
      {IfOperStatusUp, IF_TYPE_ETHERNET_CSMACD, {0x3C, 0x52, 0x82, 0x10, 0x20, 0x30}, 6},
      {IfOperStatusDown, IF_TYPE_ETHERNET_CSMACD, {0x00, 0x00, 0x00, 0x00, 0x00, 0x01}, 6},
      {IfOperStatusUp, IF_TYPE_IEEE80211, {0x00, 0xE0, 0x4C, 0x68, 0x01, 0x02}, 6},
  });
  // The loopback adapter and the one that is down drop out, although their addresses would sort
  // first. Of the remaining two, "00:E0:..." is smaller than "3C:52:...".
  EXPECT_EQ(SelectDeviceMac(AdaptersFromAddresses(list.head())), "00:E0:4C:68:01:02");
}

TEST(DeviceInfoGetterWinTest, ThisMachineListsItsAdapters) {
  std::vector<NetworkAdapter> adapters;
  long error_code = 0;
  ASSERT_TRUE(EnumerateNetworkAdapters(&adapters, &error_code)) << error_code;
  const std::string mac = GetDeviceMac();
  // The outer group is optional because an adapter that is up without a hardware address gives the
  // empty text. kUnknownMac is compared separately since its doubled colon cannot match the
  // pattern.
  EXPECT_TRUE(mac == kUnknownMac ||
              std::regex_match(mac, std::regex("([0-9A-F]{2}(:[0-9A-F]{2})*)?")))
      << mac;
}

}  // namespace
