#!/usr/bin/env bash
# Runs engine_benchmark against nginx on 127.0.0.1 (HTTP and HTTPS, keep-alive, a 1 KiB
# file) and prints its ratios to plain libcurl measured in the same run on the same server.
#
# Usage: benchmarks/engine_benchmark.sh [BUILD_DIR]   (default: build/default)
# Installs nginx from Debian with apt-get when it is missing. Not run by ctest.
set -euo pipefail

ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
BUILD_DIR="${1:-$ROOT/build/default}"
DRIVER="$BUILD_DIR/benchmarks/engine_benchmark"
if [[ ! -x "$DRIVER" ]]; then
  echo "missing $DRIVER: build the target engine_benchmark first" >&2
  exit 1
fi

NGINX="$(command -v nginx || true)"
[[ -z "$NGINX" && -x /usr/sbin/nginx ]] && NGINX=/usr/sbin/nginx
if [[ -z "$NGINX" ]]; then
  echo "installing nginx from Debian"
  SUDO=""
  [[ "$(id -u)" != 0 ]] && SUDO=sudo
  $SUDO apt-get install -y --no-install-recommends nginx >/dev/null ||
    { $SUDO apt-get update >/dev/null && $SUDO apt-get install -y --no-install-recommends nginx >/dev/null; }
  NGINX=/usr/sbin/nginx
fi

WORK="$(mktemp -d "${TMPDIR:-/tmp}/engine_benchmark.XXXXXX")"
NGINX_PID=""
cleanup() {
  if [[ -n "$NGINX_PID" ]]; then
    kill "$NGINX_PID" 2>/dev/null || true
    wait "$NGINX_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

chmod 755 "$WORK"
mkdir -p "$WORK/www" "$WORK/nginx" "$WORK/tls"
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

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}
PORT="$(free_port)"
TLS_PORT="$(free_port)"
cat >"$WORK/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
worker_rlimit_nofile 8192;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log;
events { worker_connections 4096; }
http {
  access_log off;
  keepalive_requests 100000;
  client_body_temp_path $WORK/nginx/body;
  proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi;
  uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
  types { application/octet-stream bin; }
  server {
    listen 127.0.0.1:$PORT;
    listen 127.0.0.1:$TLS_PORT ssl;
    ssl_certificate $WORK/tls/server.pem;
    ssl_certificate_key $WORK/tls/server.key;
    root $WORK/www;
  }
}
CONF
"$NGINX" -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" &
NGINX_PID=$!
for _ in $(seq 100); do
  curl -sf -o /dev/null "http://127.0.0.1:$PORT/1k.bin" && break
  sleep 0.1
done
# The library keeps its cookie file in the current directory.
cd "$WORK"
"$DRIVER" "http://127.0.0.1:$PORT/1k.bin" "https://127.0.0.1:$TLS_PORT/1k.bin" "$WORK/tls/ca.pem"
