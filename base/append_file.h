#ifndef BASE_APPEND_FILE_H_
#define BASE_APPEND_FILE_H_

#include <cstdint>
#include <string>
#include <string_view>

namespace base {

// A file opened for appending only. Every Write() is one system call that the system places
// at the end of the file, so writes of several threads or processes to the same file never
// interleave within one call. Others may read and write the file meanwhile.
//
// Windows: CreateFileW with FILE_APPEND_DATA access only, sharing FILE_SHARE_READ and
// FILE_SHARE_WRITE (so nobody can delete or rename the file while it is open), OPEN_ALWAYS and
// FILE_ATTRIBUTE_NORMAL; each Write() is one WriteFile call.
class AppendOnlyFile {
 public:
  AppendOnlyFile();
  ~AppendOnlyFile();
  AppendOnlyFile(const AppendOnlyFile&) = delete;
  AppendOnlyFile& operator=(const AppendOnlyFile&) = delete;

  // Opens `path`, creating it when missing (POSIX mode 0644 before the umask). Closes an
  // earlier file first. False when it cannot be opened.
  bool Open(const std::u16string& path);
  bool IsOpen() const { return handle_ != -1; }
  void Close();

  // One write of `data`; true when all of it was written. Nothing happens when not open.
  bool Write(std::string_view data);

 private:
  intptr_t handle_;  // platform file handle, -1 when none
};

}  // namespace base

#endif  // BASE_APPEND_FILE_H_
