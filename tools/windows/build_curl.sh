#!/usr/bin/env bash
# Builds libcurl for Windows from Debian's own curl source package, as a static library with the
# Schannel TLS back end, and installs it into build/windows-deps/<arch>/prefix, where the mingw-w64
# toolchain files look for it. Nothing prebuilt is downloaded: the source comes through apt from
# the Debian suites this machine already uses, and mingw-w64 compiles it.
#   tools/windows/build_curl.sh [x86_64|i686]     (default x86_64)
# A finished build is kept: a second run does nothing. Remove the prefix's curl stamp file to
# force a rebuild.
set -euo pipefail
# shellcheck source=deps_common.sh
. "$(dirname "$0")/deps_common.sh"
windows_deps_setup build_curl.sh "${1:-}"
stamp="$prefix/share/quarn/curl.stamp"
windows_deps_done libcurl "$stamp" lib/cmake/CURL/CURLConfig.cmake

# --- The source: apt-get source, through apt settings private to this cache. ----------------
# The system's apt configuration is left alone: the deb-src entries live in the cache, next to
# their own index lists, so neither root nor a change to /etc/apt is needed.
src="$deps/src"
aptdir="$src/apt"

# Prints one deb-src entry (deb822) for every enabled binary entry of the machine's Debian
# sources, with the same URIs, suites, components and keyring.
derive_deb_src() {
  local f
  for f in /etc/apt/sources.list.d/debian.sources; do
    [ -f "$f" ] || continue
    awk '
      function flush() {
        if (types ~ /(^|[ \t])deb([ \t]|$)/ && enabled !~ /^[ \t]*no/ && uris != "")
          printf "Types: deb-src\nURIs:%s\nSuites:%s\nComponents:%s\n%s\n", uris, suites, comps,
                 (signed != "" ? "Signed-By:" signed "\n" : "")
        types = uris = suites = comps = signed = enabled = ""
      }
      /^[ \t]*#/ { next }
      /^[ \t]*$/ { flush(); next }
      { key = $0; sub(/:.*/, "", key); val = $0; sub(/^[^:]*:/, "", val) }
      key == "Types" { types = val } key == "URIs" { uris = val } key == "Suites" { suites = val }
      key == "Components" { comps = val } key == "Signed-By" { signed = val }
      key == "Enabled" { enabled = val }
      END { flush() }' "$f"
  done
  # The one-line format: each "deb" line becomes the same "deb-src" line.
  if [ -f /etc/apt/sources.list ]; then
    sed -n -E 's/^[[:space:]]*deb([[:space:]]+)/deb-src\1/p' /etc/apt/sources.list
  fi
}

fetch_source() {
  rm -rf "$src"
  mkdir -p "$aptdir/sources.list.d" "$aptdir/lists/partial" "$aptdir/cache/archives/partial"
  local entries
  entries="$(derive_deb_src)"
  if [ -z "$entries" ]; then
    echo "build_curl.sh: no Debian package source found in /etc/apt/sources.list.d/debian.sources" \
      "or /etc/apt/sources.list to derive a deb-src entry from" >&2
    exit 1
  fi
  if grep -q '^deb-src ' <<<"$entries"; then
    grep '^deb-src ' <<<"$entries" >"$aptdir/sources.list"
    grep -v '^deb-src ' <<<"$entries" >"$aptdir/sources.list.d/deb-src.sources" || true
  else
    : >"$aptdir/sources.list"
    printf '%s\n' "$entries" >"$aptdir/sources.list.d/deb-src.sources"
  fi
  apt_opts=(
    -o "Dir::Etc::SourceList=$aptdir/sources.list"
    -o "Dir::Etc::SourceParts=$aptdir/sources.list.d"
    -o "Dir::State::Lists=$aptdir/lists"
    -o "Dir::Cache=$aptdir/cache"
    -o "APT::Sandbox::User=$(id -un)"
    -o "Debug::NoLocking=1"
  )
  echo "build_curl.sh: fetching the source index of the machine's Debian suites"
  apt-get "${apt_opts[@]}" -qq update
  echo "build_curl.sh: apt-get source curl"
  (cd "$src" && apt-get "${apt_opts[@]}" -q source curl)
}

find_source_dir() {
  local d
  for d in "$src"/curl-[0-9]*/; do
    [ -f "$d/CMakeLists.txt" ] && [ -d "$d/debian" ] && { echo "${d%/}"; return 0; }
  done
  return 1
}

if ! curl_src="$(find_source_dir)"; then
  command -v dpkg-source >/dev/null || {
    echo "build_curl.sh: dpkg-source is missing (apt-get install dpkg-dev)" >&2
    exit 1
  }
  fetch_source
  curl_src="$(find_source_dir)" || {
    echo "build_curl.sh: apt-get source curl left no curl source tree in $src" >&2
    exit 1
  }
fi
version="$(cd "$curl_src" && dpkg-parsechangelog -S Version)"
echo "build_curl.sh: building Debian curl $version for $arch-w64-mingw32"

# --- The build: curl's own CMake build, with our toolchain file. -----------------------------
# Only what the HTTP client needs: HTTP and HTTPS (Schannel, with the Windows certificate store),
# file:// and proxies. No zlib (Debian ships no static zlib for mingw-w64), no SSH, no LDAP, no
# HTTP/2, no IDN, no other protocols, no curl program.
windows_deps_build "$curl_src" curl "$stamp" "curl $version" \
  -DBUILD_CURL_EXE=OFF \
  -DBUILD_TESTING=OFF \
  -DENABLE_MANUAL=OFF \
  -DCURL_USE_SCHANNEL=ON \
  -DCURL_USE_OPENSSL=OFF \
  -DCURL_WINDOWS_SSPI=ON \
  -DCURL_ZLIB=OFF \
  -DCURL_BROTLI=OFF \
  -DCURL_ZSTD=OFF \
  -DCURL_USE_LIBSSH2=OFF \
  -DCURL_USE_LIBSSH=OFF \
  -DCURL_USE_GSSAPI=OFF \
  -DUSE_NGHTTP2=OFF \
  -DUSE_NGTCP2=OFF \
  -DUSE_QUICHE=OFF \
  -DUSE_LIBIDN2=OFF \
  -DUSE_WIN32_IDN=OFF \
  -DENABLE_UNIX_SOCKETS=OFF \
  -DCURL_CA_BUNDLE=none \
  -DCURL_CA_PATH=none \
  -DCURL_DISABLE_LDAP=ON \
  -DCURL_DISABLE_LDAPS=ON \
  -DCURL_DISABLE_DICT=ON \
  -DCURL_DISABLE_FTP=ON \
  -DCURL_DISABLE_GOPHER=ON \
  -DCURL_DISABLE_IMAP=ON \
  -DCURL_DISABLE_MQTT=ON \
  -DCURL_DISABLE_POP3=ON \
  -DCURL_DISABLE_RTSP=ON \
  -DCURL_DISABLE_SMB=ON \
  -DCURL_DISABLE_SMTP=ON \
  -DCURL_DISABLE_TELNET=ON \
  -DCURL_DISABLE_TFTP=ON
echo "build_curl.sh: installed libcurl ($version, static, Schannel) into $prefix"
