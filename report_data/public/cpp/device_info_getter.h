#ifndef REPORT_DATA_PUBLIC_CPP_DEVICE_INFO_GETTER_H_
#define REPORT_DATA_PUBLIC_CPP_DEVICE_INFO_GETTER_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// What GetDeviceMac reports when it cannot pick an address. The doubled colon before the
// last group is intended: the service tells this text apart from a real all-zero address.
inline constexpr char kUnknownMac[] = "00:00:00:00:00::00";

// The MAC address that identifies this machine to the update service: among the network
// adapters that are up and are not loopback, the one whose formatted address is the
// smallest (byte-wise) wins, so the choice does not depend on the system's listing order.
// Never fails: on any problem it returns kUnknownMac. An adapter without a hardware
// address formats as the empty text, and as the smallest text it wins.
std::string GetDeviceMac();

// One network adapter as the platform lists it.
struct NetworkAdapter {
  bool operational_up = false;
  bool loopback = false;
  std::vector<uint8_t> hardware_address;
};

// Formats `address` as upper-case two-digit hex groups joined by ":" (0A:1B:2C:3D:4E:5F);
// an empty address gives the empty text.
std::string FormatHardwareAddress(const std::vector<uint8_t>& address);

// The choice of GetDeviceMac over an adapter list: kUnknownMac when no adapter qualifies.
std::string SelectDeviceMac(const std::vector<NetworkAdapter>& adapters);

// Lists the adapters in the system's order. On failure returns false and sets
// `error_code` to the system's code (errno on POSIX, the result of GetAdaptersAddresses on
// Windows).
using AdapterEnumerator =
    std::function<bool(std::vector<NetworkAdapter>* adapters, long* error_code)>;

// GetDeviceMac over the given enumerator; a failing enumerator is logged as a WARNING.
std::string GetDeviceMacFrom(const AdapterEnumerator& enumerate);

// The platform's enumerator: getifaddrs on POSIX; on Windows GetAdaptersAddresses with
// AF_UNSPEC and GAA_FLAG_INCLUDE_PREFIX, first for the size, then into a buffer of that size.
bool EnumerateNetworkAdapters(std::vector<NetworkAdapter>* adapters, long* error_code);

#endif  // REPORT_DATA_PUBLIC_CPP_DEVICE_INFO_GETTER_H_
