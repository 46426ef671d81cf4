/*
 * Checks how getifaddrs entries become adapters, mostly on lists built by hand, so that flags,
 * hardware types and missing addresses can be chosen freely. IfaddrsList stores the address
 * records and links the entries; the tests pass its head to AdaptersFromIfaddrs and examine the
 * adapters or what SelectDeviceMac picks from them. The last test asks the real system instead.
 */
#include "report_data/public/cpp/device_info_getter_posix.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "gtest/gtest.h"

namespace {

// Builds a getifaddrs-shaped list whose entries live as long as the builder.
class IfaddrsList {
 public:
  // `address` may hold at most 8 bytes, the size of sll_addr, because the copy below does not
  // check bounds.
  void AddLink(const char* name,
               unsigned flags,
               unsigned short hatype,
               std::vector<uint8_t> address) {
    sockaddr_ll& link = links_.emplace_back();
    link.sll_family = AF_PACKET;
    link.sll_hatype = hatype;
    link.sll_halen = static_cast<unsigned char>(address.size());
    std::copy(address.begin(), address.end(), link.sll_addr);
    Append(name, flags, reinterpret_cast<sockaddr*>(&link));
  }
  void AddInet(const char* name, unsigned flags) {
    sockaddr_in& inet = inets_.emplace_back();
    inet.sin_family = AF_INET;
    Append(name, flags, reinterpret_cast<sockaddr*>(&inet));
  }
  void AddNoAddress(const char* name, unsigned flags) { Append(name, flags, nullptr); }

  const ifaddrs* head() const { return entries_.empty() ? nullptr : &entries_.front(); }

 private:
  void Append(const char* name, unsigned flags, sockaddr* address) {
    ifaddrs& entry = entries_.emplace_back();
    // ifa_name is a non-const pointer in the system's struct, hence the cast. Only the pointer is
    // kept, so the name must outlive the list; the tests pass string literals.
    entry.ifa_name = const_cast<char*>(name);
    entry.ifa_flags = flags;
    entry.ifa_addr = address;
    // The new entry starts zeroed, so its null ifa_next ends the list until another Append links
    // it onwards. The first entry has no predecessor; with the second, size is 2 and index 0 gets
    // the link.
    if (entries_.size() > 1) {
      entries_[entries_.size() - 2].ifa_next = &entry;
    }
  }

  // Deques keep element addresses stable as the list grows.
  std::deque<ifaddrs> entries_;
  std::deque<sockaddr_ll> links_;
  std::deque<sockaddr_in> inets_;
};

constexpr unsigned kUpRunning = IFF_UP | IFF_RUNNING;

TEST(DeviceInfoGetterPosixTest, LinkLayerEntriesBecomeAdapters) {
  IfaddrsList list;
  list.AddLink("lo", kUpRunning | IFF_LOOPBACK, ARPHRD_LOOPBACK, {0, 0, 0, 0, 0, 0});
  list.AddLink("eth0", kUpRunning, ARPHRD_ETHER, {0x3C, 0x52, 0x82, 0x10, 0x20, 0x30});
  list.AddInet("eth0", kUpRunning);  // the same interface again, without a hardware address
  list.AddNoAddress("wg0", kUpRunning);
  list.AddLink("eth1", IFF_UP, ARPHRD_ETHER, {0x00, 0x11, 0x22, 0x33, 0x44, 0x55});  // no carrier
  list.AddLink("eth2", IFF_RUNNING, ARPHRD_ETHER, {0x00, 0x11, 0x22, 0x33, 0x44, 0x66});  // down
  list.AddLink("tun0", kUpRunning | IFF_POINTOPOINT, ARPHRD_NONE, {});

  const std::vector<NetworkAdapter> adapters = AdaptersFromIfaddrs(list.head());
  // Seven entries go in and five come out: the AF_INET entry of eth0 and the null address of wg0
  // are skipped. That puts eth1, eth2 and tun0 at indexes 2, 3 and 4.
  ASSERT_EQ(adapters.size(), 5u);
  EXPECT_TRUE(adapters[0].loopback);
  EXPECT_FALSE(adapters[1].loopback);
  EXPECT_TRUE(adapters[1].operational_up);
  EXPECT_EQ(adapters[1].hardware_address,
            (std::vector<uint8_t>{0x3C, 0x52, 0x82, 0x10, 0x20, 0x30}));
  EXPECT_FALSE(adapters[2].operational_up);
  EXPECT_FALSE(adapters[3].operational_up);
  EXPECT_TRUE(adapters[4].operational_up);
  EXPECT_TRUE(adapters[4].hardware_address.empty());

  // The tunnel without a hardware address is up, so its empty text wins.
  EXPECT_EQ(SelectDeviceMac(adapters), "");
}

TEST(DeviceInfoGetterPosixTest, LoopbackRecognisedByHardwareTypeAlone) {
  IfaddrsList list;
  // IFF_LOOPBACK is left out, so only the hardware type can disqualify this adapter. Were it
  // accepted, the result would be 00:00:00:00:00:00, which differs from kUnknownMac.
  list.AddLink("lo", kUpRunning, ARPHRD_LOOPBACK, {0, 0, 0, 0, 0, 0});
  EXPECT_EQ(SelectDeviceMac(AdaptersFromIfaddrs(list.head())), kUnknownMac);
}

TEST(DeviceInfoGetterPosixTest, EmptyListGivesNoAdapters) {
  EXPECT_TRUE(AdaptersFromIfaddrs(nullptr).empty());
}

TEST(DeviceInfoGetterPosixTest, EnumerationOfThisMachineSucceeds) {
  std::vector<NetworkAdapter> adapters;
  long code = -1;
  ASSERT_TRUE(EnumerateNetworkAdapters(&adapters, &code));
  EXPECT_EQ(code, -1);  // untouched on success
}

}  // namespace
