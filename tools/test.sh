#!/usr/bin/env bash
# Installs what is missing, builds the tree and runs every test with ctest.
#   tools/test.sh            the ordinary build (build/default)
#   tools/test.sh asan       AddressSanitizer with UndefinedBehaviorSanitizer (build/asan)
#   tools/test.sh tsan       ThreadSanitizer (build/tsan)
#   tools/test.sh release    the Release build without tests (build/release), then the
#                            examples built and run against its installed library
#                            (tools/examples.sh)
#   tools/test.sh fuzz       each libFuzzer target for a bounded time, Clang with ASan+UBSan (build/fuzz)
# Tests must leave the checkout as they found it: files that appear in it fail the run.
set -euo pipefail
cd "$(dirname "$0")/.."
preset="${1:-default}"

bash tools/install_deps.sh "$preset"
cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" -j "$(nproc)"
if [ "$preset" = release ]; then
  bash tools/examples.sh build/release
  exit 0
fi

in_git=false
git rev-parse --is-inside-work-tree >/dev/null 2>&1 && in_git=true
if $in_git; then
  before="$(git status --porcelain --untracked-files=all)"
fi
ctest --preset "$preset" -j "$(nproc)"
if $in_git; then
  after="$(git status --porcelain --untracked-files=all)"
  if [ "$before" != "$after" ]; then
    echo "tests changed the checkout:" >&2
    diff <(echo "$before") <(echo "$after") >&2 || true
    exit 1
  fi
fi
