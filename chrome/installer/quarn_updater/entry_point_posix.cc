#include "chrome/installer/quarn_updater/main.h"

int main(int, char**) {
  return UpdaterMain(0, nullptr);
}
