#ifndef TESTING_COMMAND_LINE_RECORDER_H_
#define TESTING_COMMAND_LINE_RECORDER_H_

#include <optional>
#include <string>
#include <vector>

namespace quarn::test {

// The Windows test program quarn_command_line_recorder (command_line_recorder_win.cc) stands in
// for a program that a test starts, such as an installer: it records how it was started and
// exits with a chosen code. Other directories' tests find it as
// $<TARGET_FILE:quarn_command_line_recorder> (Windows builds with tests only).
//
// Its record, written to the file named by kRecordFileVariable (replaced on each run, UTF-8):
// GetCommandLineW() on the first line, then every argument that CommandLineToArgvW gives for
// it, the program name first, one per line, each line ended by "\n". Arguments that hold a
// line feed cannot be told apart. Without kRecordFileVariable nothing is written. The same
// record goes to the standard output in every case.
//
// Then it waits kSleepVariable milliseconds when that is set (a program that hangs), and exits
// with the decimal code in kExitCodeVariable (0 when unset), or with kRecorderFailedExitCode
// when a variable is no number or the record could not be written (the reason on the standard
// error).
inline constexpr char kRecordFileVariable[] = "QUARN_TEST_RECORD_FILE";
inline constexpr char kExitCodeVariable[] = "QUARN_TEST_EXIT_CODE";
inline constexpr char kSleepVariable[] = "QUARN_TEST_SLEEP_MS";
inline constexpr int kRecorderFailedExitCode = 125;

struct CommandLineRecord {
  std::string command_line;       // GetCommandLineW(), as the program saw it
  std::vector<std::string> args;  // CommandLineToArgvW's result, program name included
};

// Parses a record written by the program; nullopt when the file is missing or malformed.
std::optional<CommandLineRecord> ReadCommandLineRecord(const std::string& path);

}  // namespace quarn::test

#endif  // TESTING_COMMAND_LINE_RECORDER_H_
