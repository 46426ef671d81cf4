#!/usr/bin/env bash
# Installs, with apt-get, every package the build, the tests and the demo need; with the
# argument "fuzz" also what the fuzz preset needs, with "windows" what the Windows cross build
# and its tests under Wine need (tools/windows/test.sh).
# Packages already present are left alone, so a second run costs nothing.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libcurl4-openssl-dev        # the HTTP transport
  nlohmann-json3-dev          # the update answer's JSON reader
  libgtest-dev libgmock-dev   # tests
  libcpp-httplib-dev libssl-dev zlib1g-dev openssl tinyproxy curl  # local test servers and peers
  libbenchmark-dev            # benchmarks
)
# The fuzz preset builds with Clang and links libFuzzer (tools/test.sh fuzz).
if [ "${1:-}" = fuzz ]; then
  packages+=(clang libclang-rt-14-dev)
fi
if [ "${1:-}" = windows ]; then
  packages+=(
    g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix  # the cross compilers (winpthreads)
    wine wine64                                          # runs the x86_64 tests
    dpkg-dev                                             # apt-get source unpacks with dpkg-source
    python3                          # the smoke test's HTTP server and the network peers
  )
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  sudo_cmd=()
  [ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
