#!/usr/bin/env bash
# Copies the header-only libraries that the tree finds with find_package (nlohmann_json, from
# Debian's nlohmann-json3-dev) into build/windows-deps/<arch>/prefix: the cross build looks for
# packages only there and in the mingw-w64 sysroot, never in the Linux host's /usr.
#   tools/windows/stage_headers.sh [x86_64|i686]     (default x86_64)
set -euo pipefail
# shellcheck source=deps_common.sh
. "$(dirname "$0")/deps_common.sh"
windows_deps_setup stage_headers.sh "${1:-}"

if [ ! -f /usr/include/nlohmann/json.hpp ] || [ ! -d /usr/share/cmake/nlohmann_json ]; then
  echo "stage_headers.sh: nlohmann_json is missing (apt-get install nlohmann-json3-dev)" >&2
  exit 1
fi
# The package's CMake files locate the headers relative to themselves, so a copy keeps working.
mkdir -p "$prefix/include" "$prefix/share/cmake"
rm -rf "$prefix/include/nlohmann" "$prefix/share/cmake/nlohmann_json"
cp -r /usr/include/nlohmann "$prefix/include/"
cp -r /usr/share/cmake/nlohmann_json "$prefix/share/cmake/"
echo "stage_headers.sh: nlohmann_json $(dpkg-query -W -f='${Version}' nlohmann-json3-dev) staged" \
  "into $prefix"
