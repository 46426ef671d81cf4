# shellcheck shell=bash
# Sourced by the benchmark scripts that measure against nginx on 127.0.0.1: finds the driver
# program, installs nginx from Debian when it is missing, makes the temporary directory (gone
# on exit, with the server) and starts the server there.
#   . "$ROOT/benchmarks/nginx_server.sh"
#   bench_driver "$BUILD_DIR" engine_benchmark     sets DRIVER
#   bench_work_dir engine_benchmark                sets WORK, with WORK/www to serve
#   bench_free_port                                prints a free port on 127.0.0.1
#   nginx_start MAIN_LINES HTTP_LINES PROBE_URL    sets NGINX_PID once PROBE_URL answers

# Sets DRIVER to the program NAME of the build directory, which may be given relative to the
# current directory (the runs happen in WORK). Exits when it is not built.
bench_driver() {
  local build_dir="$1" name="$2"
  [[ -d "$build_dir" ]] && build_dir="$(cd "$build_dir" && pwd)"
  DRIVER="$build_dir/benchmarks/$name"
  if [[ ! -x "$DRIVER" ]]; then
    echo "missing $DRIVER: build the target $name first" >&2
    exit 1
  fi
}

# Sets NGINX, installing Debian's package first when there is none.
bench_find_nginx() {
  NGINX="$(command -v nginx || true)"
  [[ -z "$NGINX" && -x /usr/sbin/nginx ]] && NGINX=/usr/sbin/nginx
  if [[ -z "$NGINX" ]]; then
    echo "installing nginx from Debian"
    local sudo=""
    [[ "$(id -u)" != 0 ]] && sudo=sudo
    $sudo apt-get install -y --no-install-recommends nginx >/dev/null ||
      { $sudo apt-get update >/dev/null && $sudo apt-get install -y --no-install-recommends nginx >/dev/null; }
    NGINX=/usr/sbin/nginx
  fi
}

# Sets WORK to a fresh temporary directory; on exit the server is stopped and WORK removed.
bench_work_dir() {
  WORK="$(mktemp -d "${TMPDIR:-/tmp}/$1.XXXXXX")"
  NGINX_PID=""
  trap bench_cleanup EXIT
  # nginx's workers may run as another user: the served tree must be readable by all.
  chmod 755 "$WORK"
  mkdir -p "$WORK/www" "$WORK/nginx"
}

bench_cleanup() {
  if [[ -n "$NGINX_PID" ]]; then
    kill "$NGINX_PID" 2>/dev/null || true
    wait "$NGINX_PID" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}

bench_free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1]); s.close()'
}

# Starts nginx in the foreground of a background job, one process, with its files in
# WORK/nginx; MAIN_LINES go to the main context (at least an events block), HTTP_LINES into
# the http block (the server blocks). Waits (at most 10 s) until a one-byte range of
# PROBE_URL answers.
nginx_start() {
  local main_lines="$1" http_lines="$2" probe="$3"
  bench_find_nginx
  cat >"$WORK/nginx/nginx.conf" <<CONF
daemon off;
master_process off;
worker_processes 1;
pid $WORK/nginx/nginx.pid;
error_log $WORK/nginx/error.log;
$main_lines
http {
  access_log off;
  client_body_temp_path $WORK/nginx/body;
  proxy_temp_path $WORK/nginx/proxy;
  fastcgi_temp_path $WORK/nginx/fastcgi;
  uwsgi_temp_path $WORK/nginx/uwsgi;
  scgi_temp_path $WORK/nginx/scgi;
  types { application/octet-stream bin; }
$http_lines
}
CONF
  "$NGINX" -p "$WORK/nginx" -c "$WORK/nginx/nginx.conf" &
  NGINX_PID=$!
  for _ in $(seq 100); do
    curl -sf -o /dev/null -r 0-0 "$probe" && return 0
    sleep 0.1
  done
  echo "nginx did not answer at $probe (see $WORK/nginx/error.log)" >&2
  return 1
}
