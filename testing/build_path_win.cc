/*
 * Converts a path that starts with "/" through Wine's own mapping, looked up in kernel32 at run
 * time. Other paths, and those Wine gives no result for, only have their separators swapped.
 */
#include "testing/build_path.h"

#include <windows.h>

#include <algorithm>

namespace quarn::test {

namespace {

std::string Utf8(const wchar_t* text) {
  const int size = static_cast<int>(wcslen(text));
  // The explicit size leaves out the terminating NUL, so the result has none at its end.
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, size, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, size, out.data(), length, nullptr, nullptr);
  return out;
}

}  // namespace

std::string NativeBuildPath(const std::string& path) {
  if (!path.empty() && path.front() == '/') {
    // Wine's own mapping of host paths (its z: drive by default); the result is allocated on
    // the process heap.
    using DosFileName = wchar_t*(__cdecl*)(const char*);
    const HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
    const auto convert = reinterpret_cast<DosFileName>(
        reinterpret_cast<void*>(GetProcAddress(kernel, "wine_get_dos_file_name")));
    // Windows itself has no such export, so there the separator swap below applies.
    if (convert) {
      if (wchar_t* dos = convert(path.c_str())) {
        std::string result = Utf8(dos);
        HeapFree(GetProcessHeap(), 0, dos);
        return result;
      }
    }
  }
  std::string result = path;
  std::replace(result.begin(), result.end(), '/', '\\');
  return result;
}

}  // namespace quarn::test
