#include "testing/process_runner.h"

#include <windows.h>

#include <algorithm>
#include <mutex>

#include "common/scoped_handle_win.h"
#include "testing/utf8_to_wide_win.h"

namespace quarn::test {

namespace {

using Clock = std::chrono::steady_clock;

bool SameName(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(),
                              static_cast<int>(b.size()), TRUE) == CSTR_EQUAL;
}

// The name of an environment entry; entries such as "=C:=C:\dir" have a name that starts
// with "=".
std::wstring EntryName(const std::wstring& entry) {
  return entry.substr(0, entry.find(L'=', 1));
}

// The parent's environment with `changes` applied, as the double-zero-terminated block of
// CreateProcessW, sorted by name without regard to case as Windows keeps it.
std::wstring BuildEnvironmentBlock(
    const std::map<std::string, std::optional<std::string>>& changes) {
  std::vector<std::pair<std::wstring, std::optional<std::wstring>>> wide_changes;
  for (const auto& [name, value] : changes)
    wide_changes.emplace_back(Utf8ToWide(name),
                              value ? std::optional(Utf8ToWide(*value)) : std::nullopt);

  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* entry = block; *entry; entry += wcslen(entry) + 1) {
      const std::wstring text(entry);
      const std::wstring name = EntryName(text);
      if (std::none_of(wide_changes.begin(), wide_changes.end(),
                       [&](const auto& change) { return SameName(change.first, name); })) {
        entries.push_back(text);
      }
    }
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : wide_changes) {
    if (value)
      entries.push_back(name + L"=" + *value);
  }
  std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    const std::wstring name_a = EntryName(a);
    const std::wstring name_b = EntryName(b);
    return CompareStringOrdinal(name_a.c_str(), static_cast<int>(name_a.size()), name_b.c_str(),
                                static_cast<int>(name_b.size()), TRUE) == CSTR_LESS_THAN;
  });
  std::wstring block;
  for (const std::wstring& entry : entries)
    block += entry + L'\0';
  if (entries.empty())
    block += L'\0';
  block += L'\0';
  return block;
}

// A pipe whose ends go to `read` and `write`.
bool CreatePipeInto(base::ScopedHandle& read,
                    base::ScopedHandle& write,
                    SECURITY_ATTRIBUTES* attributes) {
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, attributes, 65536))
    return false;
  read.reset(read_end);
  write.reset(write_end);
  return true;
}

// Reads whatever `pipe` holds without blocking. False once the pipe is closed and empty.
bool Drain(HANDLE pipe, std::string& out) {
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(pipe, nullptr, 0, nullptr, &available, nullptr))
      return false;
    if (available == 0)
      return true;
    char buffer[65536];
    DWORD got = 0;
    if (!ReadFile(pipe, buffer, std::min<DWORD>(available, sizeof(buffer)), &got, nullptr))
      return false;
    out.append(buffer, got);
  }
}

// Handles marked inheritable while a child is being made would leak into it: one child at a
// time is made by this process's runner.
std::mutex& CreationMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

ProcessResult RunProcess(const ProcessOptions& options) {
  ProcessResult result;
  if (options.argv.empty())
    return result;

  const std::wstring application = Utf8ToWide(options.argv[0]);
  std::wstring command_line = Utf8ToWide(QuoteCommandLine(options.argv));
  std::wstring environment = BuildEnvironmentBlock(options.environment);
  const std::wstring directory = Utf8ToWide(options.working_directory);

  base::ScopedHandle out_read;
  base::ScopedHandle err_read;
  base::ScopedHandle process;
  {
    std::lock_guard<std::mutex> lock(CreationMutex());
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    base::ScopedHandle out_write;
    base::ScopedHandle err_write;
    if (!CreatePipeInto(out_read, out_write, &inherit) ||
        !CreatePipeInto(err_read, err_write, &inherit)) {
      return result;
    }
    SetHandleInformation(out_read.get(), HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation(err_read.get(), HANDLE_FLAG_INHERIT, 0);
    base::ScopedHandle null_input(CreateFileW(L"NUL", GENERIC_READ,
                                              FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                                              OPEN_EXISTING, 0, nullptr));
    if (!null_input.valid())
      return result;

    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = null_input.get();
    startup.hStdOutput = out_write.get();
    startup.hStdError = err_write.get();
    PROCESS_INFORMATION info{};
    if (!CreateProcessW(application.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW, environment.data(),
                        directory.empty() ? nullptr : directory.c_str(), &startup, &info)) {
      return result;
    }
    CloseHandle(info.hThread);
    process.reset(info.hProcess);
    result.started = true;
    result.pid = static_cast<int>(info.dwProcessId);
    // The write ends close here, so that only the child holds them.
  }

  const auto deadline = Clock::now() + options.timeout;
  bool out_open = true;
  bool err_open = true;
  for (;;) {
    // Output first, so that a child blocked on a full pipe can go on.
    out_open = out_open && Drain(out_read.get(), result.standard_output);
    err_open = err_open && Drain(err_read.get(), result.standard_error);
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      TerminateProcess(process.get(), 1);
      WaitForSingleObject(process.get(), 10000);
      return result;
    }
    const DWORD slice = static_cast<DWORD>(std::min<long long>(left.count(), 10));
    if (WaitForSingleObject(process.get(), slice) == WAIT_OBJECT_0)
      break;
  }
  // Everything the child wrote is in the pipes now; a grandchild that inherited them is not
  // waited for.
  if (out_open)
    Drain(out_read.get(), result.standard_output);
  if (err_open)
    Drain(err_read.get(), result.standard_error);
  DWORD code = 0;
  if (GetExitCodeProcess(process.get(), &code))
    result.exit_code = static_cast<int>(code);
  return result;
}

}  // namespace quarn::test
