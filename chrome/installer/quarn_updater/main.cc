#include "chrome/installer/quarn_updater/main.h"

// Placeholder: the run sequence lands with the foundation work.
int UpdaterMain(int, const char16_t* const*) {
  return kExitNoUpdate;
}
