#ifndef BASE_PROGRAM_FILE_H_
#define BASE_PROGRAM_FILE_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/process_launch.h"

namespace base {

// A program file that is held open from its check to its start, so that what was read and
// checked is what runs: replacing, renaming or deleting the file at its path in between
// changes nothing.
//
// POSIX: opened once, read-only, without following a symbolic link and without waiting on a
// FIFO; it must be a regular file owned by this user that other users cannot write. Open()
// then takes every permission away from group and others and lets the owner execute it
// (fchmod), so nobody else can open it for writing from then on. It is read through that
// descriptor and started as that very file (/proc/self/fd/N); while it runs, the system
// refuses to open it for writing.
//
// Windows: opened with sharing FILE_SHARE_READ only, so nobody can write, rename or delete
// it while it is held, and without following a reparse point; it must be a plain file. It is
// started by its path while the handle is held.
class ProgramFile {
 public:
  enum class OpenResult {
    kOpened,
    kMissing,  // nothing at the path
    kRefused,  // something is there, but not a file this user may run; `error` says why
    kFailed,   // it could not be opened or examined; `error` says why
  };

  ProgramFile();
  ~ProgramFile();
  ProgramFile(const ProgramFile&) = delete;
  ProgramFile& operator=(const ProgramFile&) = delete;

  // Opens and checks the file at `path` (UTF-8). Closes an earlier file first.
  OpenResult Open(const std::string& path, std::string* error);
  bool IsOpen() const { return handle_ != nullptr; }

  // Reads the whole file from its start, handing every piece to `consume`. False, with
  // `error` set, when a read failed.
  bool ReadAll(const std::function<void(const uint8_t* bytes, size_t count)>& consume,
               std::string* error);

  // Starts the held file with the arguments `argv` (argv[0]: the program's path as it should
  // see it) and waits for its end, as LaunchProcessAndWait does, time limit included.
  LaunchResult RunAndWait(const std::vector<std::string>& argv,
                          std::optional<std::chrono::milliseconds> time_limit);

  // Releases the file; does nothing when none is open.
  void Close();

  // The open file in the platform's own terms (a descriptor on POSIX, a HANDLE on Windows).
  // program_file_posix.cc and program_file_win.cc define it and how it is released, so that
  // this header needs no system header. Public only for the platform functions' sake.
  struct Handle;
  struct HandleDeleter {
    void operator()(Handle* handle) const;
  };
  using HandlePtr = std::unique_ptr<Handle, HandleDeleter>;

 private:
  HandlePtr handle_;  // null when none is open
  std::string path_;
};

}  // namespace base

#endif  // BASE_PROGRAM_FILE_H_
