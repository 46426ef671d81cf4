#!/usr/bin/env bash
# Compares a synchronous download (StartTask_sync) with the curl command-line tool, both
# writing the same 1 GiB file served by nginx on 127.0.0.1 to disk, and reports:
#   throughput, CPU seconds per GiB and peak memory, with ratios to curl's;
#   the MD5 pass over the finished file against md5sum;
#   a verified download (MD5 given, computed while the bytes arrive) against curl followed
#   by md5sum;
#   the CPU time a process with one paused download spends over 5 seconds.
# Each figure is the median of DOWNLOAD_BENCHMARK_ROUNDS rounds (default 5).
# Goals: throughput >= 1.2 x curl's, CPU/GiB <= 1.1 x curl's, peak memory within 8 MiB of
# curl's, the MD5 pass at least as fast as md5sum, paused CPU near zero, the verified
# download >= 1.4 x as fast as curl then md5sum.
# The rate of a download under a receive-rate limit: download_rate_benchmark.sh.
#
# Usage: benchmarks/download_benchmark.sh [BUILD_DIR]   (default: build/default)
# Installs nginx from Debian with apt-get when it is missing. Not run by ctest.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=nginx_server.sh
. "$ROOT/benchmarks/nginx_server.sh"
bench_driver "${1:-$ROOT/build/default}" download_benchmark
TIME=/usr/bin/time
if [[ ! -x "$TIME" ]]; then
  echo "missing $TIME (Debian package: time)" >&2
  exit 1
fi

bench_work_dir download_benchmark
mkdir -p "$WORK/www/slow" "$WORK/out"
# DOWNLOAD_BENCHMARK_MIB shrinks the file for a quick check of the script itself.
SIZE_MIB="${DOWNLOAD_BENCHMARK_MIB:-1024}"
echo "making a $SIZE_MIB MiB file"
head -c "$((SIZE_MIB * 1024 * 1024))" /dev/urandom >"$WORK/www/file.bin"
ln "$WORK/www/file.bin" "$WORK/www/slow/file.bin"
chmod -R a+rX "$WORK/www"

PORT="$(bench_free_port)"
nginx_start "events { worker_connections 64; }" "  sendfile on;
  server {
    listen 127.0.0.1:$PORT;
    root $WORK/www;
    location /slow/ { limit_rate 1m; }
  }" "http://127.0.0.1:$PORT/slow/file.bin"
URL="http://127.0.0.1:$PORT/file.bin"
# The library keeps its cookie file in the current directory.
cd "$WORK"

# Warm the page cache so neither side pays for reading the source from disk.
cat "$WORK/www/file.bin" >/dev/null

# Runs a command under GNU time; appends "wall user sys maxrss_kib" to the file named first.
measure() {
  local into="$1"
  shift
  "$TIME" -f "%e %U %S %M" -o "$WORK/time.txt" "$@" >/dev/null
  cat "$WORK/time.txt" >>"$into"
}

# Disk write-back and the other users of a shared machine make single runs swing by half:
# every figure is the median of several rounds, each round running both sides back to back.
ROUNDS="${DOWNLOAD_BENCHMARK_ROUNDS:-5}"
EXPECTED_MD5="$(md5sum "$WORK/www/file.bin" | cut -d' ' -f1)"
for round in $(seq "$ROUNDS"); do
  echo "round $round of $ROUNDS"
  measure "$WORK/curl.txt" curl -sf -o "$WORK/out/curl.bin" "$URL"
  rm -f "$WORK/out/curl.bin"
  sync
  measure "$WORK/task.txt" "$DRIVER" download "$URL" "$WORK/out" file.bin

  # The MD5 pass over the finished file, md5sum against the task's own.
  measure "$WORK/md5sum.txt" md5sum "$WORK/out/file.bin"
  measure "$WORK/md5task.txt" "$DRIVER" md5 "$WORK/out" file.bin "$EXPECTED_MD5"
  rm -f "$WORK/out/file.bin"*
  sync

  # curl then md5sum, against a verified download that hashes while the bytes arrive.
  measure "$WORK/curlmd5.txt" sh -c "curl -sf -o '$WORK/out/curl.bin' '$URL' && md5sum '$WORK/out/curl.bin'"
  rm -f "$WORK/out/curl.bin"
  sync
  measure "$WORK/verified.txt" "$DRIVER" verified "$URL" "$WORK/out" file.bin "$EXPECTED_MD5"
  [[ -f "$WORK/out/file.bin" ]] || { echo "the verified download failed" >&2; exit 1; }
  rm -f "$WORK/out/file.bin"*
  sync
done

# Prints the median of each column of a file of measure() lines.
medians() {
  python3 -c 'import statistics, sys
rows = [list(map(float, line.split())) for line in open(sys.argv[1]) if line.strip()]
print(" ".join(str(statistics.median(column)) for column in zip(*rows)))' "$1"
}
read -r c_wall c_user c_sys c_rss < <(medians "$WORK/curl.txt")
read -r q_wall q_user q_sys q_rss < <(medians "$WORK/task.txt")
read -r m_wall m_user m_sys m_rss < <(medians "$WORK/md5sum.txt")
read -r t_wall t_user t_sys t_rss < <(medians "$WORK/md5task.txt")
read -r cm_wall cm_user cm_sys cm_rss < <(medians "$WORK/curlmd5.txt")
read -r v_wall v_user v_sys v_rss < <(medians "$WORK/verified.txt")

echo "one paused download over 5 s"
PAUSED="$("$DRIVER" paused "http://127.0.0.1:$PORT/slow/file.bin" "$WORK/out" paused.bin 5)"

echo
echo "medians of $ROUNDS rounds"
python3 - "$SIZE_MIB" "$c_wall" "$c_user" "$c_sys" "$c_rss" "$q_wall" "$q_user" "$q_sys" "$q_rss" \
  "$m_wall" "$m_user" "$m_sys" "$t_wall" "$t_user" "$t_sys" "$PAUSED" \
  "$cm_wall" "$cm_user" "$cm_sys" "$v_wall" "$v_user" "$v_sys" <<'EOF'
import sys
gib = float(sys.argv[1]) / 1024
a = sys.argv[2:]
c_wall, c_user, c_sys, c_rss, q_wall, q_user, q_sys, q_rss = map(float, a[0:8])
m_wall, m_user, m_sys, t_wall, t_user, t_sys = map(float, a[8:14])
paused = a[14]
cm_wall, cm_user, cm_sys, v_wall, v_user, v_sys = map(float, a[15:21])
c_tp, q_tp = gib / max(c_wall, 1e-9), gib / max(q_wall, 1e-9)
c_cpu, q_cpu = (c_user + c_sys) / gib, (q_user + q_sys) / gib
print()
print(f"{'':24}{'curl':>12}{'StartTask_sync':>16}{'ratio':>10}")
print(f"{'throughput GiB/s':24}{c_tp:12.3f}{q_tp:16.3f}{q_tp / c_tp:10.3f}   goal >= 1.2")
print(f"{'CPU s/GiB':24}{c_cpu:12.3f}{q_cpu:16.3f}{q_cpu / max(c_cpu, 1e-9):10.3f}   goal <= 1.1")
print(f"{'peak RSS MiB':24}{c_rss / 1024:12.1f}{q_rss / 1024:16.1f}"
      f"{(q_rss - c_rss) / 1024:+10.1f}   goal <= +8 MiB")
print()
print(f"{'MD5 pass':24}{'md5sum':>12}{'task':>16}{'ratio':>10}")
print(f"{'wall s':24}{m_wall:12.3f}{t_wall:16.3f}{t_wall / max(m_wall, 1e-9):10.3f}"
      "   goal <= 1 (time)")
print(f"{'CPU s':24}{m_user + m_sys:12.3f}{t_user + t_sys:16.3f}"
      f"{(t_user + t_sys) / max(m_user + m_sys, 1e-9):10.3f}")
print()
print(f"{'verified download':24}{'curl+md5sum':>12}{'task':>16}{'ratio':>10}")
print(f"{'wall s':24}{cm_wall:12.3f}{v_wall:16.3f}{cm_wall / max(v_wall, 1e-9):10.3f}"
      "   goal >= 1.4 (speed)")
print(f"{'CPU s':24}{cm_user + cm_sys:12.3f}{v_user + v_sys:16.3f}"
      f"{(v_user + v_sys) / max(cm_user + cm_sys, 1e-9):10.3f}")
print()
print(f"one paused task over 5 s: {paused}   goal: near zero")
EOF
