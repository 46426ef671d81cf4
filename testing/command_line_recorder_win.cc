// quarn_command_line_recorder: a console program for tests that start programs on Windows. It
// records its command line and exits with a chosen code; see testing/command_line_recorder.h.

#include <windows.h>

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

bool WriteRecord(const std::wstring& path) {
  const wchar_t* command_line = GetCommandLineW();
  std::string record = Utf8(command_line) + "\n";
  int count = 0;
  wchar_t** args = CommandLineToArgvW(command_line, &count);
  if (!args)
    return false;
  for (int i = 0; i < count; ++i)
    record += Utf8(args[i]) + "\n";
  LocalFree(args);

  FILE* file = _wfopen(path.c_str(), L"wb");
  if (!file)
    return false;
  const bool written = fwrite(record.data(), 1, record.size(), file) == record.size();
  return fclose(file) == 0 && written;
}

}  // namespace

int wmain() {
  int exit_code = 0;
  std::wstring code_text;
  if (Variable(quarn::test::kExitCodeVariable, code_text)) {
    wchar_t* end = nullptr;
    const long code = wcstol(code_text.c_str(), &end, 10);
    if (code_text.empty() || *end != L'\0') {
      fprintf(stderr, "%s is no number\n", quarn::test::kExitCodeVariable);
      return quarn::test::kRecorderFailedExitCode;
    }
    exit_code = static_cast<int>(code);
  }
  std::wstring path;
  if (Variable(quarn::test::kRecordFileVariable, path) && !WriteRecord(path)) {
    fprintf(stderr, "cannot write the record file\n");
    return quarn::test::kRecorderFailedExitCode;
  }
  return exit_code;
}
