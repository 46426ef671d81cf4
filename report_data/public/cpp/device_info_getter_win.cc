#include "report_data/public/cpp/device_info_getter_win.h"

#include <algorithm>
#include <cstdint>

std::vector<NetworkAdapter> AdaptersFromAddresses(const IP_ADAPTER_ADDRESSES* list) {
  std::vector<NetworkAdapter> adapters;
  for (const IP_ADAPTER_ADDRESSES* entry = list; entry != nullptr; entry = entry->Next) {
    NetworkAdapter adapter;
    adapter.operational_up = entry->OperStatus == IfOperStatusUp;
    adapter.loopback = entry->IfType == IF_TYPE_SOFTWARE_LOOPBACK;
    const size_t length =
        std::min<size_t>(entry->PhysicalAddressLength, sizeof(entry->PhysicalAddress));
    adapter.hardware_address.assign(entry->PhysicalAddress, entry->PhysicalAddress + length);
    adapters.push_back(std::move(adapter));
  }
  return adapters;
}

bool EnumerateNetworkAdapters(std::vector<NetworkAdapter>* adapters, long* error_code) {
  constexpr ULONG kFamily = AF_UNSPEC;
  constexpr ULONG kFlags = GAA_FLAG_INCLUDE_PREFIX;
  // The first call only asks for the size; anything but "buffer too small" is a failure,
  // ERROR_NO_DATA (no adapter at all) included.
  ULONG size = 0;
  ULONG rc = GetAdaptersAddresses(kFamily, kFlags, nullptr, nullptr, &size);
  if (rc != ERROR_BUFFER_OVERFLOW) {
    *error_code = static_cast<long>(rc);
    return false;
  }
  // 8-byte units keep the list aligned for its 64-bit members.
  std::vector<uint64_t> buffer(std::max<size_t>(size, sizeof(IP_ADAPTER_ADDRESSES)) / 8 + 1);
  auto* list = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data());
  // A list that grew since the first call fails here with ERROR_BUFFER_OVERFLOW again.
  rc = GetAdaptersAddresses(kFamily, kFlags, nullptr, list, &size);
  if (rc != NO_ERROR) {
    *error_code = static_cast<long>(rc);
    return false;
  }
  *adapters = AdaptersFromAddresses(list);
  return true;
}
