#!/usr/bin/env bash
# One full update cycle on this machine, nothing sent anywhere else:
#   1. builds the tree (build/demo) and the demo's stand-ins for the update service and the
#      browser (tools/demo/);
#   2. makes a signing key pair, starts the demo update service with its package server on
#      127.0.0.1 (a port the system picks; it signs its answers with the private key) and
#      builds quarn_updater with that service as its endpoint and the public key;
#   3. starts the demo browser pipe listener and runs quarn_updater once, as the browser
#      would, with a fresh user-data directory;
#   4. shows the updater's log, what the listener received and the exit code (101: the
#      update was installed and the browser told), and stops everything it started.
set -euo pipefail
cd "$(dirname "$0")/.."

build=build/demo
jobs="$(nproc)"

bash tools/install_deps.sh

echo "== building (${build})"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUARN_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target quarn_demo_update_service quarn_demo_pipe_listener \
  >/dev/null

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

echo "== making the update service's signing key (ECDSA P-256)"
openssl ecparam -name prime256v1 -genkey -noout -out "$work/service_key.pem"
public_key="$(openssl pkey -in "$work/service_key.pem" -pubout -outform DER | od -An -v -tx1 |
  tr -d ' \n')"

echo "== starting the demo update service and package server"
"$build/tools/demo/quarn_demo_update_service" "$work/port" demo-1 "$work/service_key.pem" &
service_pid=$!
wait_for_file "$work/port"
port="$(cat "$work/port")"
endpoint="http://127.0.0.1:${port}/api/v1/update"

echo "== building quarn_updater with the update endpoint ${endpoint} and the service's key"
cmake -S . -B "$build" -DUPDATE_ENDPOINT_URL="$endpoint" \
  -DUPDATE_SERVICE_PUBLIC_KEYS="demo-1=${public_key}" >/dev/null
cmake --build "$build" -j "$jobs" --target quarn_updater >/dev/null

# The browser's runtime directory: where the updater looks for the pipe (and keeps its
# single-instance lock).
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
