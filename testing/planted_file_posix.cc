/*
 * Creates one file system entry of a chosen kind for a test; callers ask CanPlant first, because
 * giving a file to another user needs root and Plant would just return false.
 */
#include "testing/planted_file_posix.h"

#include <sys/stat.h>
#include <unistd.h>

#include "testing/scoped_temp_dir.h"

namespace quarn::test {

namespace {

constexpr uid_t kNobody = 65534;

}  // namespace

const char* Describe(Planted kind) {
  switch (kind) {
    case Planted::kSymbolicLink:
      return "symbolic link";
    case Planted::kHardLink:
      return "hard link";
    case Planted::kFifo:
      return "FIFO";
    case Planted::kFileOfAnotherUser:
      return "file of another user";
  }
  // Reached only by a value outside the enumerators. Without a default case, compilers can warn
  // when a new kind is not handled.
  return "?";
}

bool CanPlant(Planted kind) {
  return kind != Planted::kFileOfAnotherUser || geteuid() == 0;
}

bool Plant(Planted kind, const std::string& at, const std::string& target) {
  switch (kind) {
    case Planted::kSymbolicLink:
      return symlink(target.c_str(), at.c_str()) == 0;
    case Planted::kHardLink:
      // A hard link cannot cross file systems, so `at` and `target` must be on the same one.
      return link(target.c_str(), at.c_str()) == 0;
    case Planted::kFifo:
      return mkfifo(at.c_str(), 0600) == 0;
    case Planted::kFileOfAnotherUser:
      return WriteStringToFile(at, ReadFileToString(target)) &&
             chown(at.c_str(), kNobody, kNobody) == 0;
  }
  return false;
}

}  // namespace quarn::test
