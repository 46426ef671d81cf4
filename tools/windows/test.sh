#!/usr/bin/env bash
# The Windows build and its tests: installs what is missing (mingw-w64, Wine), builds libcurl and
# GoogleTest for Windows once (cached in build/windows-deps), cross-builds the tree for x86_64 into
# build/win64 and runs its tests with ctest under Wine, then cross-builds it for i686 into
# build/win32 (built only: this machine cannot run 32-bit Windows programs).
#   tools/windows/test.sh
# Set QUARN_WINDOWS_JOBS to change the number of parallel compile jobs (default 2).
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
cd "$root"
jobs="${QUARN_WINDOWS_JOBS:-2}"

# Each step is announced with the minutes and seconds spent since the script began, so a log
# of the whole run shows where the time goes.
step() { printf '\n=== windows [%dm%02ds]: %s\n' $((SECONDS / 60)) $((SECONDS % 60)) "$*"; }
fail() {
  printf '\n=== windows: FAILED: %s\n' "$*" >&2
  exit 1
}

# --- Packages -------------------------------------------------------------------------------
step "packages"
bash tools/install_deps.sh windows

# shellcheck source=wine_env.sh
. tools/windows/wine_env.sh
peers_pid=""
peers_dir=""
stop_all() {
  quarn_wine_stop
  [ -z "$peers_pid" ] || kill "$peers_pid" 2>/dev/null || true
  [ -z "$peers_dir" ] || rm -rf "$peers_dir"
}
trap stop_all EXIT

# The network peers that the Windows test support cannot serve (TLS fronts, a proxy, the
# storage service), on this host's loopback; the tests find them through QUARN_WINDOWS_PEERS.
start_network_peers() {
  peers_dir="$(mktemp -d)"
  python3 tools/windows/network_peers.py "$peers_dir" >"$peers_dir/peers.log" 2>&1 &
  peers_pid=$!
  for _ in $(seq 1 300); do
    if [ -s "$peers_dir/peers.url" ]; then
      QUARN_WINDOWS_PEERS="$(cat "$peers_dir/peers.url")"
      export QUARN_WINDOWS_PEERS
      return 0
    fi
    kill -0 "$peers_pid" 2>/dev/null || break
    sleep 0.1
  done
  cat "$peers_dir/peers.log" >&2
  fail "the network peers did not start (tools/windows/network_peers.py)"
}

# Runs the win64 tests with ctest. Each test program runs all its cases in one Wine process and
# ends within two minutes; ctest ends one at the time-out given here. Shortly before that,
# every Wine thread's backtrace is printed, so that a program that hangs shows where it waits.
# The programs run one after another: every program of a Wine prefix shares its named objects
# and its debugger channel, where GoogleTest reports failures and skips, so two at once can
# disturb each other's tests.
windows_test_limit=600
run_windows_tests() {
  local dump_after=$((windows_test_limit - 60)) waited=0 ctest_pid
  ctest --test-dir build/win64 --output-on-failure -j 1 --timeout "$windows_test_limit" &
  ctest_pid=$!
  while kill -0 "$ctest_pid" 2>/dev/null; do
    sleep 5
    waited=$((waited + 5))
    if [ "$waited" -eq "$dump_after" ]; then
      printf '\n=== windows: tests still running after %ds; the backtrace of every Wine thread:\n' \
        "$waited" >&2
      timeout 120 "$wine64" winedbg --command "bt all" >&2 || true
    fi
  done
  wait "$ctest_pid"
}

# --- Libraries for Windows (cached) ---------------------------------------------------------
for arch in x86_64 i686; do
  step "libcurl and GoogleTest for $arch"
  QUARN_WINDOWS_JOBS="$jobs" bash tools/windows/build_curl.sh "$arch"
  QUARN_WINDOWS_JOBS="$jobs" bash tools/windows/build_gtest.sh "$arch"
  bash tools/windows/stage_headers.sh "$arch"
done

step "smoke test: static libcurl under Wine"
bash tools/windows/smoke_test.sh

# Every platform file of the product needs its Windows twin before the tree can link for
# Windows. Test fixtures under testing/ may be POSIX-only (the TLS server, the storage mock,
# the proxy): the tests that use them are POSIX tests. The release tool is built for the
# release team's Linux machine only.
missing_backends() {
  git ls-files '*_posix.cc' |
    grep -v -e '_unittest\.cc$' -e '^testing/' -e '^chrome/installer/quarn_release_tool/' |
    while read -r f; do
      [ -f "${f%_posix.cc}_win.cc" ] || echo "  ${f%_posix.cc}_win.cc (beside $f)"
    done
}

# Configures and builds the tree for one architecture.
build_tree() {
  local arch="$1" dir="$2" todo
  todo="$(missing_backends)"
  step "configure $dir ($arch)"
  if ! cmake -S . -B "$dir" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DQUARN_WARNINGS_AS_ERRORS=ON \
    -DQUARN_BUILD_BENCHMARKS=OFF; then
    fail "the tree does not configure for Windows ($arch); see the CMake errors above.${todo:+
Win32 backends still missing:
$todo}"
  fi
  [ -z "$todo" ] || fail "the tree cannot build for Windows yet; Win32 backends missing:
$todo"
  step "build $dir ($arch)"
  cmake --build "$dir" -j "$jobs" ||
    fail "the tree does not build for Windows ($arch); see the compiler errors above"
}

quarn_wine_init
build_tree x86_64 build/win64
step "network peers"
start_network_peers
step "tests of build/win64 under Wine"
run_windows_tests || fail "tests of the Windows build failed under Wine"

build_tree i686 build/win32
step "done: build/win64 built and tested under Wine, build/win32 built"
