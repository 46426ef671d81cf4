/*
 * Lists the machine's adapters on POSIX by walking the linked list from getifaddrs and copying its
 * link-layer entries into NetworkAdapter values. EnumerateNetworkAdapters owns the system's list
 * and frees it once AdaptersFromIfaddrs has copied the flags and address bytes out.
 */
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include "report_data/public/cpp/device_info_getter.h"
#include "report_data/public/cpp/device_info_getter_posix.h"

std::vector<NetworkAdapter> AdaptersFromIfaddrs(const ifaddrs* list) {
  std::vector<NetworkAdapter> adapters;
  // Every interface has exactly one link-layer (AF_PACKET) entry; the address entries of
  // the other families repeat the interface and carry no hardware address.
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_PACKET) {
      continue;
    }
    const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
    NetworkAdapter adapter;
    adapter.operational_up = (entry->ifa_flags & IFF_UP) && (entry->ifa_flags & IFF_RUNNING);
    adapter.loopback = (entry->ifa_flags & IFF_LOOPBACK) || link->sll_hatype == ARPHRD_LOOPBACK;
    // sll_halen is one byte and can state up to 255, while sll_addr holds 8 bytes. Taking the
    // smaller keeps the copy inside the array; a length of 0 leaves the address empty.
    const size_t length = std::min<size_t>(link->sll_halen, sizeof(link->sll_addr));
    adapter.hardware_address.assign(link->sll_addr, link->sll_addr + length);
    adapters.push_back(std::move(adapter));
  }
  return adapters;
}

bool EnumerateNetworkAdapters(std::vector<NetworkAdapter>* adapters, long* error_code) {
  ifaddrs* list = nullptr;
  if (getifaddrs(&list) != 0) {
    *error_code = errno;
    return false;
  }
  *adapters = AdaptersFromIfaddrs(list);
  freeifaddrs(list);
  return true;
}
