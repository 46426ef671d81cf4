#ifndef REPORT_DATA_PUBLIC_CPP_DEVICE_INFO_GETTER_POSIX_H_
#define REPORT_DATA_PUBLIC_CPP_DEVICE_INFO_GETTER_POSIX_H_

#include <vector>

#include "report_data/public/cpp/device_info_getter.h"

struct ifaddrs;

// The adapters of a getifaddrs list, in list order: one per link-layer (AF_PACKET) entry.
// "Up" means IFF_UP together with IFF_RUNNING (administratively up with a carrier).
std::vector<NetworkAdapter> AdaptersFromIfaddrs(const ifaddrs* list);

#endif  // REPORT_DATA_PUBLIC_CPP_DEVICE_INFO_GETTER_POSIX_H_
