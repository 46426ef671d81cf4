#!/usr/bin/env bash
# Installs what is missing, builds the tree and runs every test with ctest.
#   tools/test.sh            the ordinary build (build/default)
#   tools/test.sh asan       AddressSanitizer with UndefinedBehaviorSanitizer (build/asan)
#   tools/test.sh tsan       ThreadSanitizer (build/tsan)
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"

bash tools/install_deps.sh
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
ctest --preset "$preset" -j "$(nproc)"
