#!/usr/bin/env bash
# Builds the library's examples (examples/) the way a user of the installed library does, and
# runs them against a local server; nothing is sent anywhere else:
#   1. installs the library of a finished build (default build/release, made with the
#      "release" preset when missing) into a temporary prefix;
#   2. copies examples/ out of the tree and builds it twice against that prefix: once with
#      CMake's find_package(HttpClient), once with plain compiler lines from pkg-config; and
#      builds one with the README's pkg-config line exactly as the README writes it;
#   3. starts the example server (tools/examples/, built from the test servers into
#      build/default) on 127.0.0.1 and runs both builds of each example against it, checking
#      their exit codes and that the download was resumed with a range request.
#   tools/examples.sh [BUILD_DIR]
# Everything it makes lives in a temporary directory, removed at the end.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
cd "$root"
build="${1:-build/release}"
server_build=build/default
jobs="$(nproc)"

bash tools/install_deps.sh
if [ ! -f "$build/CMakeCache.txt" ]; then
  [ "$build" = build/release ] || { echo "examples: $build is not a build directory" >&2; exit 1; }
  cmake --preset release >/dev/null
fi
cmake --build "$build" -j "$jobs" --target HttpClient >/dev/null
[ -f "$server_build/CMakeCache.txt" ] || cmake --preset default >/dev/null
cmake --build "$server_build" -j "$jobs" --target quarn_example_server >/dev/null

work="$(mktemp -d /tmp/quarn_examples.XXXXXX)"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

echo "== installing $build into $work/prefix"
for component in HttpClient_Runtime HttpClient_Development; do
  cmake --install "$build" --prefix "$work/prefix" --component "$component" >/dev/null
done
cp -r examples "$work/src"
examples=(get_with_headers async_post resumable_download)

echo "== building the examples with find_package(HttpClient)"
cmake -S "$work/src" -B "$work/with-cmake" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_CXX_FLAGS="-Wall -Wextra -Werror" >/dev/null
cmake --build "$work/with-cmake" -j "$jobs" >/dev/null

echo "== building the examples with pkg-config"
pc_dir="$(find "$work/prefix" -name HttpClient.pc -printf '%h\n')"
export PKG_CONFIG_PATH="$pc_dir"
mkdir "$work/with-pkg-config"
libdir="$(pkg-config --variable=libdir HttpClient)"
for example in "${examples[@]}"; do
  # shellcheck disable=SC2046  # pkg-config's answer is a list of words
  c++ -std=c++17 -O2 -Wall -Wextra -Werror -pthread $(pkg-config --cflags HttpClient) \
    "$work/src/$example.cc" -o "$work/with-pkg-config/$example" \
    $(pkg-config --libs HttpClient) -Wl,-rpath,"$libdir"
done

echo "== building with the README's pkg-config line, as it is written there"
# The indented "c++ app.cc ..." line of "Building against it" and its continuation lines.
readme_line="$(awk '/^    c\+\+ app\.cc /{take = 1} take {sub(/^    /, ""); print; if ($0 !~ /\\$/) exit}' README.md)"
if [ -z "$readme_line" ]; then
  echo "examples: the README's pkg-config line was not found" >&2
  exit 1
fi
echo "$readme_line"
mkdir "$work/readme"
cp "$work/src/get_with_headers.cc" "$work/readme/app.cc"
(cd "$work/readme" && bash -euo pipefail -c "$readme_line")

# Waits up to 30 seconds for a file to appear.
wait_for_file() {
  for _ in $(seq 300); do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  echo "examples: $1 did not appear" >&2
  return 1
}

echo "== starting the example server"
mkdir "$work/data"
head -c $((2 * 1024 * 1024)) /dev/urandom >"$work/data/file.bin"
md5="$(md5sum "$work/data/file.bin" | cut -d' ' -f1)"
"$server_build/tools/examples/quarn_example_server" "$work/port" "$work/data/file.bin" \
  >"$work/server.log" &
server_pid=$!
wait_for_file "$work/port"
base="http://127.0.0.1:$(cat "$work/port")"

failed=0
# Runs one example with its own working directory (the library keeps "./cookie" there).
run() {
  local name="$1"
  shift
  mkdir -p "$work/run/$name"
  echo "-- $name $*"
  if (cd "$work/run/$name" && "$@"); then
    echo "-- $name: ok"
  else
    echo "-- $name: FAILED (exit code $?)" >&2
    failed=$((failed + 1))
  fi
}
for flavour in with-cmake with-pkg-config; do
  echo
  echo "== running the examples built $flavour"
  bin="$work/$flavour"
  run "$flavour-get" "$bin/get_with_headers" "$base/hello"
  run "$flavour-post" "$bin/async_post" "$base/echo"
  run "$flavour-download" "$bin/resumable_download" "$base/file" "$md5" "$work/downloads/$flavour" file.bin
  if ! cmp -s "$work/data/file.bin" "$work/downloads/$flavour/file.bin"; then
    echo "-- $flavour-download: the downloaded file differs from the served one" >&2
    failed=$((failed + 1))
  fi
done

echo
echo "== running the program built with the README's line (it finds the library by itself)"
run readme-line env -u LD_LIBRARY_PATH "$work/readme/app" "$base/hello"

echo
echo "== what the server saw"
cat "$work/server.log"
resumed="$(grep -c 'GET /file Range=bytes=[1-9]' "$work/server.log" || true)"
if [ "$resumed" -lt 2 ]; then
  echo "examples: expected each download to resume with a range request, saw $resumed" >&2
  failed=$((failed + 1))
fi
if [ "$failed" -ne 0 ]; then
  echo "examples: $failed check(s) failed" >&2
  exit 1
fi
echo "examples: all checks passed"
