#ifndef BASE_FILES_PROGRAM_FILE_H_
#define BASE_FILES_PROGRAM_FILE_H_

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/process/process_launch.h"

namespace base {

// A program file that is held open from its check to its start, so that what was read and
// checked is what runs: replacing, renaming or deleting the file at its path in between
// changes nothing.
//
// POSIX: opened once, read-only, without following a symbolic link and without waiting on a
// FIFO; it must be a regular file owned by this user that other users cannot write. Open()
// then takes every permission away from group and others and lets the owner execute it
// (fchmod), so nobody else can open it for writing from then on. A descriptor opened for
// writing before that still works, so on Linux ReadAll() copies the file into a memory file
// (memfd), seals it against writing, growing and shrinking, and hands on what it reads back
// from that sealed copy; RunAndWait() starts that copy (/proc/self/fd/3 in the child), never
// the file on disk. The copy costs the file's size in memory (or swap) while it is held.
// Where the system has no memory files at all (memfd_create: ENOSYS), the held file itself
// is read and started, and ReadAll() says so in `error`. Any other failure to make, fill or
// seal the copy fails ReadAll(): nothing runs then.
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

  // Reads the whole file from its start, handing every piece to `consume`: exactly the bytes
  // that RunAndWait() then starts. False, with `error` set, when a read failed. True leaves
  // `error` alone, except where the system has no memory files (see above): then it says why
  // the file runs from disk.
  bool ReadAll(const std::function<void(const uint8_t* bytes, size_t count)>& consume,
               std::string* error);

  // Starts the held file with the arguments `argv` (argv[0]: the program's path as it should
  // see it) and waits for its end, as LaunchProcessAndWait does, time limit and `on_started`
  // included. Only a file that ReadAll() read to its end since Open() is started: else the
  // outcome is kNotStarted, so that nothing can run unread. A program still running at the
  // limit (kTimedOut) goes on after Close() and after the caller's end: on POSIX it holds its
  // own descriptor of the sealed copy, on Windows the system holds its image.
  LaunchResult RunAndWait(const std::vector<std::string>& argv,
                          std::optional<std::chrono::milliseconds> time_limit,
                          const LaunchStartedCallback& on_started = {});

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
  bool read_ = false;  // ReadAll() succeeded on the file now open
};

}  // namespace base

#endif  // BASE_FILES_PROGRAM_FILE_H_
