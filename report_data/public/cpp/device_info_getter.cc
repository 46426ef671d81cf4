#include "report_data/public/cpp/device_info_getter.h"

#include <algorithm>

#include "base/logging/logging.h"

std::string FormatHardwareAddress(const std::vector<uint8_t>& address) {
  static constexpr char kHexDigits[] = "0123456789ABCDEF";
  std::string text;
  for (size_t i = 0; i < address.size(); ++i) {
    if (i != 0) {
      text += ':';
    }
    text += kHexDigits[address[i] >> 4];
    text += kHexDigits[address[i] & 0x0F];
  }
  return text;
}

std::string SelectDeviceMac(const std::vector<NetworkAdapter>& adapters) {
  std::vector<std::string> candidates;
  for (const NetworkAdapter& adapter : adapters) {
    if (!adapter.operational_up || adapter.loopback) {
      continue;
    }
    candidates.push_back(FormatHardwareAddress(adapter.hardware_address));
  }
  // min_element over an empty range returns end(), which must not be dereferenced, so the empty
  // case leaves first.
  if (candidates.empty()) {
    return kUnknownMac;
  }
  return *std::min_element(candidates.begin(), candidates.end());
}

std::string GetDeviceMacFrom(const AdapterEnumerator& enumerate) {
  std::vector<NetworkAdapter> adapters;
  long error_code = 0;
  if (!enumerate(&adapters, &error_code)) {
    LOG(WARNING) << "GetAdaptersAddresses() failed, error code is:" << error_code;
    return kUnknownMac;
  }
  return SelectDeviceMac(adapters);
}

std::string GetDeviceMac() {
  return GetDeviceMacFrom(EnumerateNetworkAdapters);
}
