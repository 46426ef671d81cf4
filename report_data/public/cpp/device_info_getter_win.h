#ifndef REPORT_DATA_PUBLIC_CPP_DEVICE_INFO_GETTER_WIN_H_
#define REPORT_DATA_PUBLIC_CPP_DEVICE_INFO_GETTER_WIN_H_

// winsock2.h must come before windows.h, which iphlpapi.h pulls in.
#include <winsock2.h>

#include <iphlpapi.h>

#include <vector>

#include "report_data/public/cpp/device_info_getter.h"

// The adapters of a GetAdaptersAddresses list, in list order. "Up" is OperStatus
// IfOperStatusUp; loopback is IfType IF_TYPE_SOFTWARE_LOOPBACK (24). The hardware address is
// PhysicalAddressLength bytes of PhysicalAddress (at most its 8).
std::vector<NetworkAdapter> AdaptersFromAddresses(const IP_ADAPTER_ADDRESSES* list);

#endif  // REPORT_DATA_PUBLIC_CPP_DEVICE_INFO_GETTER_WIN_H_
