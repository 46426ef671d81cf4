#ifndef TESTING_PLANTED_FILE_POSIX_H_
#define TESTING_PLANTED_FILE_POSIX_H_

#include <string>

namespace quarn::test {

// Things that another user (or a process of this one) could leave where the updater expects
// its own regular file, for the tests that show it neither follows nor trusts them.
enum class Planted {
  kSymbolicLink,       // to `target`
  kHardLink,           // to `target`: this user's own regular file under a second name
  kFifo,               // opening it for reading would wait for a writer, for writing a reader
  kFileOfAnotherUser,  // a copy of `target` owned by nobody (65534); only root can make one
};

// "symbolic link", "hard link", "FIFO", "file of another user", for traces and messages.
const char* Describe(Planted kind);

// False where this process cannot plant `kind` (a file of another user needs root).
bool CanPlant(Planted kind);

// Plants `kind` at `at`, which must not exist, after `target`, which must. False on failure.
bool Plant(Planted kind, const std::string& at, const std::string& target);

}  // namespace quarn::test

#endif  // TESTING_PLANTED_FILE_POSIX_H_
