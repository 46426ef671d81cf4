#ifndef TESTING_RECORDING_INSTALLER_H_
#define TESTING_RECORDING_INSTALLER_H_

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace quarn::test {

// An installer package for the updater's end-to-end tests: started by the updater, it records
// the arguments it was given in `record_path` and exits with the code the test chose. On POSIX
// it is a shell script that holds both; on Windows it is quarn_command_line_recorder, which
// reads them from variables of the environment that the updater passes on.
class RecordingInstaller {
 public:
  explicit RecordingInstaller(std::string record_path);

  // Whether the package can be made (on Windows: the recorder program was read).
  bool ok() const;
  // The bytes of a package that exits with `exit_code`; the latest call decides the code.
  std::string Package(int exit_code);
  // Variables the updater's environment must carry for the package (none on POSIX).
  std::map<std::string, std::string> Environment() const;
  // The arguments it was started with after its own path; nullopt when it did not run.
  std::optional<std::vector<std::string>> Arguments() const;

  const std::string& record_path() const { return record_path_; }

 private:
  std::string record_path_;
  int exit_code_ = 0;
};

}  // namespace quarn::test

#endif  // TESTING_RECORDING_INSTALLER_H_
