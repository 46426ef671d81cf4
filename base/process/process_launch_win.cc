#include "base/process/process_launch.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "base/command_line.h"
#include "base/last_error_win.h"
#include "base/process/process_launch_win.h"
#include "common/scoped_handle_win.h"
#include "common/utf_string_conversions.h"

namespace base {

std::u16string RenderWindowsCommandLine(const std::vector<std::u16string>& argv) {
  std::u16string text;
  for (size_t i = 0; i < argv.size(); ++i) {
    const std::u16string& arg = argv[i];
    if (i == 0) {
      // The system ends the program at its closing quote and reads no escapes in it.
      if (arg.empty() || arg.find_first_of(u" \t\\\"") != std::u16string::npos)
        text += u'"' + arg + u'"';
      else
        text += arg;
      continue;
    }
    text.push_back(u' ');
    if (arg.empty() || arg.find_first_of(u" \\\"") == std::u16string::npos) {
      // Nothing for the shared rule to escape; an empty or tab-holding text still needs quotes.
      if (arg.empty() || arg.find(u'\t') != std::u16string::npos)
        text += u'"' + arg + u'"';
      else
        text += arg;
    } else {
      text += QuoteCommandLineArgument(arg);
    }
  }
  return text;
}

LaunchResult LaunchProcessAndWait(const std::vector<std::string>& argv,
                                  std::optional<std::chrono::milliseconds> time_limit,
                                  const LaunchStartedCallback& on_started) {
  LaunchResult result;
  if (argv.empty()) {
    result.error = "no program given";
    return result;
  }
  std::vector<std::u16string> wide_argv;
  for (const std::string& arg : argv)
    wide_argv.push_back(UTF8ToUTF16(arg));
  if (wide_argv[0].find(u'"') != std::u16string::npos) {
    result.error = "the program path holds a double quote";
    return result;
  }

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  // The program is named as well as written first on the line, so that it is the given file
  // and never one found on the search path. No handle is inherited: the child gets none of
  // this process's files or sockets. A program that may outlive the wait leaves the caller's
  // job where the job allows it: a job that kills on close would end it with the caller. A
  // job that refuses (ERROR_ACCESS_DENIED) keeps it, and the program starts inside it.
  const auto create = [&](DWORD flags) {
    // CreateProcessW may write into the command line, so each attempt gets its own copy.
    std::u16string command_line = RenderWindowsCommandLine(wide_argv);
    return CreateProcessW(reinterpret_cast<const wchar_t*>(wide_argv[0].c_str()),
                          reinterpret_cast<wchar_t*>(command_line.data()), nullptr, nullptr, FALSE,
                          flags, nullptr, nullptr, &startup, &process) != 0;
  };
  bool created = time_limit && create(CREATE_BREAKAWAY_FROM_JOB);
  if (!created && (!time_limit || GetLastError() == ERROR_ACCESS_DENIED))
    created = create(0);
  if (!created) {
    result.error = LastErrorText("CreateProcessW");
    return result;
  }
  ScopedHandle process_handle(process.hProcess);
  ScopedHandle thread_handle(process.hThread);
  result.process_id = process.dwProcessId;
  if (on_started)
    on_started(result.process_id);

  DWORD wait_ms = INFINITE;
  if (time_limit)
    wait_ms = static_cast<DWORD>(std::clamp<int64_t>(time_limit->count(), 0, INFINITE - 1));

  const DWORD waited = WaitForSingleObject(process_handle.get(), wait_ms);
  if (waited == WAIT_TIMEOUT) {
    // The program goes on; closing its handles does not end it.
    result.outcome = LaunchResult::Outcome::kTimedOut;
    result.error = "still running after " + std::to_string(time_limit->count()) + " ms";
    return result;
  }
  if (waited != WAIT_OBJECT_0) {
    // Not expected: the process is ours. Count it as not run to a known end.
    result.outcome = LaunchResult::Outcome::kKilled;
    result.error = LastErrorText("WaitForSingleObject");
    return result;
  }
  DWORD exit_code = 0;
  if (!GetExitCodeProcess(process_handle.get(), &exit_code)) {
    result.outcome = LaunchResult::Outcome::kKilled;
    result.error = LastErrorText("GetExitCodeProcess");
    return result;
  }
  // Windows has no separate "killed" state: a process ended from outside, or by an
  // exception, exits with the code it was given (an exception code has the top bit set and
  // so shows as a negative number).
  result.outcome = LaunchResult::Outcome::kExited;
  result.exit_code = static_cast<int>(exit_code);
  return result;
}

}  // namespace base
