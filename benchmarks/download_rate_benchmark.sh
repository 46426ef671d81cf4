#!/usr/bin/env bash
# A download under a receive-rate limit (SyncLimits::maxBytesPerSecond), measured for
# DOWNLOAD_RATE_SECONDS (default 30) against the same limit given to the curl command-line
# tool (--limit-rate), both from nginx on 127.0.0.1 that could send far faster. Prints each
# side's rate against the limit. Goal: the task's rate within 10% of the limit.
# Each figure is the median of DOWNLOAD_RATE_ROUNDS rounds (default 3), each round running
# both sides back to back.
#
# Usage: benchmarks/download_rate_benchmark.sh [BUILD_DIR]   (default: build/default)
# Installs nginx from Debian with apt-get when it is missing. Not run by ctest.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=nginx_server.sh
. "$ROOT/benchmarks/nginx_server.sh"
bench_driver "${1:-$ROOT/build/default}" download_benchmark

bench_work_dir download_rate_benchmark
mkdir -p "$WORK/out"
SECONDS_EACH="${DOWNLOAD_RATE_SECONDS:-30}"
ROUNDS="${DOWNLOAD_RATE_ROUNDS:-3}"
LIMIT="${DOWNLOAD_RATE_LIMIT:-4194304}"
# Larger than the limit lets through in the time given, so that both sides run to the end
# of the time.
SIZE_MIB=$(((LIMIT * SECONDS_EACH * 3 / 2) / 1048576 + 1))
echo "making a $SIZE_MIB MiB file; limit $LIMIT bytes/s, $SECONDS_EACH s a side, $ROUNDS rounds"
head -c "$((SIZE_MIB * 1024 * 1024))" /dev/urandom >"$WORK/www/file.bin"
chmod -R a+rX "$WORK/www"

PORT="$(bench_free_port)"
nginx_start "events { worker_connections 64; }" "  sendfile on;
  server {
    listen 127.0.0.1:$PORT;
    root $WORK/www;
  }" "http://127.0.0.1:$PORT/file.bin"
URL="http://127.0.0.1:$PORT/file.bin"
cd "$WORK"

for round in $(seq "$ROUNDS"); do
  echo "round $round of $ROUNDS"
  # curl's rate: bytes over the seconds it ran (it ends at --max-time with code 28).
  curl -s -o "$WORK/out/curl.bin" --limit-rate "$LIMIT" --max-time "$SECONDS_EACH" \
    -w '%{size_download} %{time_total}\n' "$URL" >>"$WORK/curl.txt" || true
  rm -f "$WORK/out/curl.bin"
  "$DRIVER" limited "$URL" "$WORK/out" file.bin "$LIMIT" "$SECONDS_EACH" |
    sed -E 's/bytes=([0-9]+) seconds=([0-9.]+).*/\1 \2/' >>"$WORK/task.txt"
  rm -f "$WORK/out/file.bin"*
done

python3 - "$LIMIT" "$WORK/curl.txt" "$WORK/task.txt" <<'PY'
import statistics, sys
limit = float(sys.argv[1])
def rates(path):
    rows = [line.split() for line in open(path) if line.strip()]
    return [float(b) / float(s) for b, s in rows if float(s) > 0]
curl, task = rates(sys.argv[2]), rates(sys.argv[3])
c, t = statistics.median(curl), statistics.median(task)
print()
print(f"medians of {len(task)} rounds")
print(f"{'':24}{'limit':>12}{'curl':>12}{'StartTask_sync':>16}")
print(f"{'rate KiB/s':24}{limit / 1024:12.1f}{c / 1024:12.1f}{t / 1024:16.1f}")
print(f"{'rate / limit':24}{1:12.3f}{c / limit:12.3f}{t / limit:16.3f}   goal: task within 0.9-1.1")
print(f"task / curl: {t / c:.3f}")
PY
