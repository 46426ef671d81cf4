#!/usr/bin/env bash
# Smoke test of the Windows cross build's foundations: builds a small program against the static
# libcurl of build/windows-deps with the x86_64 mingw-w64 toolchain file and lets ctest run it
# under Wine (the toolchain's emulator). The program fetches a file from a Python HTTP server on
# 127.0.0.1 (an ephemeral port) on a second thread and checks the body and the Schannel back end.
# The same program is built for i686 too, to prove that the 32-bit libcurl links; it is not run.
#   tools/windows/smoke_test.sh        (runs tools/windows/build_curl.sh first; cached after once)
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
# shellcheck source=wine_env.sh
. "$root/tools/windows/wine_env.sh"

for arch in x86_64 i686; do
  bash "$root/tools/windows/build_curl.sh" "$arch"
  cmake -S "$root/tools/windows/smoke" -B "$root/build/windows-smoke/$arch" \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/toolchains/mingw-w64-$arch.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
  cmake --build "$root/build/windows-smoke/$arch" -j 2
done
build="$root/build/windows-smoke/x86_64"

quarn_wine_init

work="$(mktemp -d)"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  quarn_wine_stop
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/www"
expect="quarn windows smoke $$ $RANDOM"
printf '%s' "$expect" >"$work/www/smoke.txt"
python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$work/www" >"$work/server.log" 2>&1 &
server_pid=$!

port=""
for _ in $(seq 1 100); do
  port="$(sed -n -E 's/^Serving HTTP on 127\.0\.0\.1 port ([0-9]+).*/\1/p' "$work/server.log")"
  [ -n "$port" ] && break
  kill -0 "$server_pid" 2>/dev/null || break
  sleep 0.1
done
if [ -z "$port" ]; then
  echo "smoke_test.sh: the Python HTTP server did not start:" >&2
  cat "$work/server.log" >&2
  exit 1
fi

export QUARN_SMOKE_URL="http://127.0.0.1:$port/smoke.txt"
export QUARN_SMOKE_EXPECT="$expect"
ctest --test-dir "$build" --output-on-failure --verbose
