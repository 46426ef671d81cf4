// quarn_command_line_recorder: a console program for tests that start programs on Windows. It
// records its command line and exits with a chosen code; see testing/command_line_recorder.h.

#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <string>

#include "testing/command_line_recorder.h"

namespace {

std::string Utf8(const wchar_t* text) {
  const int size = static_cast<int>(wcslen(text));
  if (size == 0)
    return {};
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, size, out.data(), length, nullptr, nullptr);
  return out;
}

// The variable's value; false when it is not set.
bool Variable(const char* name, std::wstring& value) {
  const std::wstring wide_name(name, name + strlen(name));
  const DWORD size = GetEnvironmentVariableW(wide_name.c_str(), nullptr, 0);
  if (size == 0)
    return false;
  value.assign(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(wide_name.c_str(), value.data(), size);
  value.resize(length);
  return true;
}

// The record of how this process was started; false when the command line cannot be split.
bool MakeRecord(std::string& record) {
  const wchar_t* command_line = GetCommandLineW();
  record = Utf8(command_line) + "\n";
  int count = 0;
  wchar_t** args = CommandLineToArgvW(command_line, &count);
  if (!args)
    return false;
  for (int i = 0; i < count; ++i)
    record += Utf8(args[i]) + "\n";
  LocalFree(args);
  return true;
}

bool WriteRecord(const std::wstring& path, const std::string& record) {
  FILE* file = _wfopen(path.c_str(), L"wb");
  if (!file)
    return false;
  const bool written = fwrite(record.data(), 1, record.size(), file) == record.size();
  return fclose(file) == 0 && written;
}

// The variable's decimal value, `fallback` when it is unset; false when it is no number.
bool NumberVariable(const char* name, long fallback, long& value) {
  std::wstring text;
  value = fallback;
  if (!Variable(name, text))
    return true;
  wchar_t* end = nullptr;
  value = wcstol(text.c_str(), &end, 10);
  if (text.empty() || *end != L'\0') {
    fprintf(stderr, "%s is no number\n", name);
    return false;
  }
  return true;
}

}  // namespace

int wmain() {
  // Byte for byte, without the text mode's CR before each LF.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  long exit_code = 0;
  long sleep_ms = 0;
  if (!NumberVariable(quarn::test::kExitCodeVariable, 0, exit_code) ||
      !NumberVariable(quarn::test::kSleepVariable, 0, sleep_ms)) {
    return quarn::test::kRecorderFailedExitCode;
  }
  std::string record;
  if (!MakeRecord(record)) {
    fprintf(stderr, "CommandLineToArgvW failed\n");
    return quarn::test::kRecorderFailedExitCode;
  }
  fwrite(record.data(), 1, record.size(), stdout);
  fflush(stdout);
  std::wstring path;
  if (Variable(quarn::test::kRecordFileVariable, path) && !WriteRecord(path, record)) {
    fprintf(stderr, "cannot write the record file\n");
    return quarn::test::kRecorderFailedExitCode;
  }
  if (sleep_ms > 0)
    Sleep(static_cast<DWORD>(sleep_ms));
  return static_cast<int>(exit_code);
}
