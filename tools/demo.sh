#!/usr/bin/env bash
# One full update cycle on this machine, nothing sent anywhere else:
#   1. builds the tree (build/demo): the release team's quarn_release_tool and the demo's
#      stand-ins for the update service and the browser (tools/demo/);
#   2. makes the two key pairs with quarn_release_tool keygen: the release key, which signs
#      the release once (the release team keeps it offline), and the answer key, which the
#      update service signs every answer with; signs the demo package with sign-release;
#   3. starts the demo update service with its package server on 127.0.0.1 (a port the
#      system picks; it offers the package with the release signature and signs each answer
#      with quarn_release_tool sign-answer) and builds quarn_updater with that service as its
#      endpoint and both public keys;
#   4. starts the demo browser pipe listener and runs quarn_updater once, as the browser
#      would, with a fresh user-data directory;
#   5. shows the updater's log, what the listener received, the install report the service
#      received (its answer names a reportUrl) and the exit code (101: the update was
#      installed and the browser told), and stops everything it started.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/demo
jobs="$(nproc)"

# Runs a build step with its output in the demo's build log, showing its progress every tenth
# of the way so that a long first build is not taken for a hang; on failure shows the log's
# end.
build_step() {
  local log="$build/demo-build.log" last=-10 percent
  mkdir -p "$build"
  echo "   (compiler output in ${log})"
  set +e
  "$@" 2>&1 | tee "$log" | while IFS= read -r line; do
    if [[ "$line" =~ ^\[\ *([0-9]+)%\] ]]; then
      percent="${BASH_REMATCH[1]}"
      if ((percent >= last + 10)); then
        echo "   ${percent}%"
        last=$percent
      fi
    fi
  done
  local status=${PIPESTATUS[0]}
  set -e
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$log" >&2
    echo "demo: the build failed (${log})" >&2
    exit 1
  fi
}

echo "== installing what is missing (Debian packages; may ask for sudo)"
bash tools/install_deps.sh

echo "== building the release tool and the demo's stand-ins (${build}; the first build takes" \
  "minutes)"
build_step cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARN_BUILD_BENCHMARKS=OFF
build_step cmake --build "$build" -j "$jobs" --target quarn_release_tool \
  quarn_demo_update_service quarn_demo_pipe_listener
tool="$PWD/$build/chrome/installer/quarn_release_tool/quarn_release_tool"

work="$(mktemp -d /tmp/quarn_demo.XXXXXX)"
service_pid=""
listener_pid=""
cleanup() {
  for pid in "$listener_pid" "$service_pid"; do
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      wait "$pid" 2>/dev/null || true
    fi
  done
  rm -rf "$work"
}
trap cleanup EXIT

# Waits up to 30 seconds for a file to appear.
wait_for_file() {
  for _ in $(seq 300); do
    [ -s "$1" ] && return 0
    sleep 0.1
  done
  echo "demo: $1 did not appear" >&2
  return 1
}

# The build after the demo browser's (100).
version=101.0.0
release_key_id=demo-release-1
answer_key_id=demo-answer-1

echo "== making the release key (${release_key_id}) and the update service's answer key" \
  "(${answer_key_id}) with quarn_release_tool keygen (ECDSA P-256)"
echo "   (a real release key lives offline with the release team; the service never holds it)"
release_public_key="$("$tool" keygen "$work/release_key.pem")"
answer_public_key="$("$tool" keygen "$work/answer_key.pem")"

# The demo's installer package: prints the arguments it was started with and exits with 0.
package="$work/quarn_demo_installer.exe"
printf '#!/bin/sh\necho "[demo installer] started with: $*"\nexit 0\n' > "$package"

echo "== signing the release with quarn_release_tool sign-release (app key quarn_demo," \
  "version ${version})"
"$tool" sign-release --key "$work/release_key.pem" --key-id "$release_key_id" \
  --app-key quarn_demo --version "$version" "$package" > "$work/release.json"
cat "$work/release.json"

echo "== starting the demo update service and package server"
"$build/tools/demo/quarn_demo_update_service" "$work/port" "$package" "$version" \
  "$work/release.json" "$tool" "$answer_key_id" "$work/answer_key.pem" &
service_pid=$!
wait_for_file "$work/port"
port="$(cat "$work/port")"
endpoint="http://127.0.0.1:${port}/api/v1/update"

echo "== building quarn_updater with the update endpoint ${endpoint}, the answer key" \
  "${answer_key_id} and the release key ${release_key_id}"
cmake -S . -B "$build" -DUPDATE_ENDPOINT_URL="$endpoint" \
  -DUPDATE_SERVICE_PUBLIC_KEYS="${answer_key_id}=${answer_public_key}" \
  -DRELEASE_PUBLIC_KEYS="${release_key_id}=${release_public_key}" >/dev/null
build_step cmake --build "$build" -j "$jobs" --target quarn_updater

# The browser's runtime directory: where the updater looks for the pipe.
mkdir -m 700 "$work/run" "$work/user"
export XDG_RUNTIME_DIR="$work/run"

echo "== starting the demo browser pipe listener"
"$build/tools/demo/quarn_demo_pipe_listener" "$work/listening" 60 > "$work/listener.out" &
listener_pid=$!
wait_for_file "$work/listening"

echo "== running quarn_updater once"
updater="$PWD/$build/chrome/installer/quarn_updater/quarn_updater"
set +e
# From the demo's own directory: the library keeps its cookie file in the working directory.
(cd "$work" && "$updater" --appKey=quarn_demo --versionCode=100 --userDir="$work/user")
exit_code=$?
set -e

wait "$listener_pid" || true
listener_pid=""

echo
echo "== the updater's log ($work/user/quarn_browser_updater.log)"
cat "$work/user/quarn_browser_updater.log"
echo
echo "== what the browser pipe listener printed"
cat "$work/listener.out"
echo
echo "== quarn_updater exit code: ${exit_code}"
if [ "$exit_code" -ne 101 ]; then
  echo "demo: expected 101 (update installed, browser told)" >&2
  exit 1
fi
