#!/usr/bin/env bash
# Runs engine_benchmark against nginx on 127.0.0.1 (HTTP and HTTPS, keep-alive, a 1 KiB
# file) and prints its ratios to plain libcurl measured in the same run on the same server.
#
# Usage: benchmarks/engine_benchmark.sh [BUILD_DIR]   (default: build/default)
# Installs nginx from Debian with apt-get when it is missing. Not run by ctest.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=nginx_server.sh
. "$ROOT/benchmarks/nginx_server.sh"
bench_driver "${1:-$ROOT/build/default}" engine_benchmark

bench_work_dir engine_benchmark
mkdir -p "$WORK/tls"
head -c 1024 /dev/urandom >"$WORK/www/1k.bin"
chmod -R a+rX "$WORK/www"
# A throw-away CA and a server certificate for 127.0.0.1.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=bench CA" \
  -keyout "$WORK/tls/ca.key" -out "$WORK/tls/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
  -keyout "$WORK/tls/server.key" -out "$WORK/tls/server.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\n' >"$WORK/tls/ext.cnf"
openssl x509 -req -in "$WORK/tls/server.csr" -CA "$WORK/tls/ca.pem" -CAkey "$WORK/tls/ca.key" \
  -CAcreateserial -days 2 -extfile "$WORK/tls/ext.cnf" -out "$WORK/tls/server.pem" 2>/dev/null

PORT="$(bench_free_port)"
TLS_PORT="$(bench_free_port)"
nginx_start "worker_rlimit_nofile 8192;
events { worker_connections 4096; }" "  keepalive_requests 100000;
  server {
    listen 127.0.0.1:$PORT;
    listen 127.0.0.1:$TLS_PORT ssl;
    ssl_certificate $WORK/tls/server.pem;
    ssl_certificate_key $WORK/tls/server.key;
    root $WORK/www;
  }" "http://127.0.0.1:$PORT/1k.bin"
# The library keeps its cookie file in the current directory.
cd "$WORK"
"$DRIVER" "http://127.0.0.1:$PORT/1k.bin" "https://127.0.0.1:$TLS_PORT/1k.bin" "$WORK/tls/ca.pem"
