#!/usr/bin/env bash
# Builds the updater and runs it once with a temporary user-data directory, then shows the
# log it wrote and its exit code. The directory is removed afterwards.
set -euo pipefail
cd "$(dirname "$0")/.."

bash tools/install_deps.sh
cmake --preset default >/dev/null
cmake --build --preset default -j "$(nproc)" --target quarn_updater

updater=build/default/chrome/installer/quarn_updater/quarn_updater
user_dir="$(mktemp -d -t quarn_demo_user.XXXXXX)"
runtime_dir="$(mktemp -d -t quarn_demo_run.XXXXXX)"
trap 'rm -rf "$user_dir" "$runtime_dir"' EXIT

echo "== $updater --appKey=demo --versionCode=1.0.0 --userDir=$user_dir"
set +e
XDG_RUNTIME_DIR="$runtime_dir" "$updater" --appKey=demo --versionCode=1.0.0 --userDir="$user_dir"
code=$?
set -e

echo "== $user_dir/quarn_browser_updater.log"
cat "$user_dir/quarn_browser_updater.log" 2>/dev/null || echo "(no log written)"
case "$code" in
  101) meaning="updated" ;;
  102) meaning="no update" ;;
  103) meaning="update failed" ;;
  104) meaning="another updater runs" ;;
  105) meaning="a switch is missing" ;;
  *) meaning="unexpected" ;;
esac
echo "== exit code: $code ($meaning)"
