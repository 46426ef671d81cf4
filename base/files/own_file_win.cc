#include "base/files/own_file_win.h"

#include "base/last_error_win.h"

namespace base {

std::string OwnFileRefusal(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(file, &info))
    return LastErrorText("GetFileInformationByHandle");
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)
    return "it is a link";
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
    return "it is not a regular file";
  // FILE_FLAG_OPEN_REPARSE_POINT cannot see a second name, and through one the writes would
  // reach the file outside that shares it.
  if (info.nNumberOfLinks > 1)
    return "it has more than one name (a hard link)";
  return std::string();
}

}  // namespace base
