// The Windows entry point: the browser starts the updater as a GUI-subsystem program (no
// console window) with UTF-16 switches, which reach the run unchanged.

#include "chrome/installer/quarn_updater/main.h"

static_assert(sizeof(wchar_t) == sizeof(char16_t), "wmain's arguments are UTF-16");

int wmain(int argc, wchar_t** argv) {
  return UpdaterMain(argc, reinterpret_cast<const char16_t* const*>(argv));
}

// Belongs to the browser's platform library, which looks this entry point up by name in the
// process's executable at run time so that all modules of a process share one handle verifier.
// The updater keeps none: null tells the caller to go without one.
extern "C" __declspec(dllexport) void* GetHandleVerifier() {
  return nullptr;
}
