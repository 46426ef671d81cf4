#ifndef BASE_FILES_APPEND_FILE_H_
#define BASE_FILES_APPEND_FILE_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace base {

// A file opened for appending only. Every Write() is one system call that the system places
// at the end of the file, so writes of several threads or processes to the same file never
// interleave within one call. Others may read and write the file meanwhile.
//
// Windows: CreateFileW with FILE_APPEND_DATA access only, sharing FILE_SHARE_READ and
// FILE_SHARE_WRITE (so nobody can delete or rename the file while it is open), OPEN_ALWAYS,
// FILE_ATTRIBUTE_NORMAL and FILE_FLAG_OPEN_REPARSE_POINT; each Write() is one WriteFile call.
class AppendOnlyFile {
 public:
  AppendOnlyFile();
  ~AppendOnlyFile();
  AppendOnlyFile(const AppendOnlyFile&) = delete;
  AppendOnlyFile& operator=(const AppendOnlyFile&) = delete;

  // Opens `path`, creating it when missing (POSIX mode 0644 before the umask). Closes an
  // earlier file first. False, with the reason in `error` when one is given, when it cannot
  // be opened, and when what is there is not one of this user's own regular files: a link is
  // not followed, a FIFO does not hold the call, and on POSIX a file of another user or one
  // with more than one name (a hard link) is not written (see own_file_posix.h,
  // own_file_win.h).
  bool Open(const std::u16string& path, std::string* error = nullptr);
  bool IsOpen() const { return handle_ != nullptr; }
  // Releases the file; does nothing when none is open.
  void Close();

  // The size of the open file; nothing when none is open or it cannot be had.
  std::optional<uint64_t> Size() const;

  // One write of `data`; true when all of it was written. Nothing happens when not open.
  bool Write(std::string_view data);

  // The open file in the platform's own terms (a descriptor on POSIX, a HANDLE on Windows).
  // append_file_posix.cc and append_file_win.cc define it and how it is released, so that
  // this header needs no system header. Public only for the platform functions' sake.
  struct Handle;
  struct HandleDeleter {
    void operator()(Handle* handle) const;
  };
  using HandlePtr = std::unique_ptr<Handle, HandleDeleter>;

 private:
  HandlePtr handle_;  // null when none is open
};

}  // namespace base

#endif  // BASE_FILES_APPEND_FILE_H_
