# Sourced by the Windows scripts: the Wine that runs the x86_64 programs, with the same prefix and
# settings that cmake/toolchains/mingw-w64-x86_64.cmake gives ctest's emulator.
# Expects $root (the source tree). Defines $wine64, $wineserver, quarn_wine_init and
# quarn_wine_stop, and exports the WINE* variables, so that "$wine64" prog.exe runs a program.

wine64=""
for _candidate in /usr/lib/wine/wine64 /usr/lib/wine-stable/bin/wine64 /opt/wine-stable/bin/wine64 \
  "$(command -v wine64 || true)"; do
  if [ -n "$_candidate" ] && [ -x "$_candidate" ]; then
    wine64="$_candidate"
    break
  fi
done
unset _candidate
wineserver=""
if [ -n "$wine64" ]; then
  for _candidate in "$(dirname "$wine64")/wineserver64" "$(dirname "$wine64")/wineserver"; do
    [ -x "$_candidate" ] && { wineserver="$_candidate"; break; }
  done
  unset _candidate
fi

export WINEPREFIX="${WINEPREFIX:-$root/build/wine-prefix/x86_64}"
export WINEDEBUG=-all
# Keeps Wine from offering to install Mono and Gecko while it makes the prefix.
export WINEDLLOVERRIDES="mscoree,mshtml="

# Makes the Wine prefix once, before tests start several Wine processes at the same time.
quarn_wine_init() {
  if [ -z "$wine64" ]; then
    echo "wine64 is missing (apt-get install wine wine64)" >&2
    return 1
  fi
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "Making the Wine prefix $WINEPREFIX"
    mkdir -p "$WINEPREFIX"
    # wineboot reports the missing 32-bit half of Wine, which these tests do not use; its output
    # is shown only when it fails.
    if ! timeout 300 "$wine64" wineboot --init >"$WINEPREFIX.log" 2>&1; then
      cat "$WINEPREFIX.log" >&2
      echo "wineboot could not make the Wine prefix $WINEPREFIX" >&2
      return 1
    fi
  fi
  # Waits for the prefix to be written completely.
  [ -z "$wineserver" ] || timeout 120 "$wineserver" -w || true
  # One server and one set of Wine's own processes (services.exe and those it starts) for
  # all the programs that follow, started here with no test's output as theirs. Started by
  # the first test program, they would hold its output pipe, so ctest would see that program
  # end only once the last Wine process had (and one that hangs would make it look hung
  # too). quarn_wine_stop ends them.
  [ -z "$wineserver" ] || "$wineserver" -p </dev/null >/dev/null 2>&1 || true
  timeout 120 "$wine64" wineboot </dev/null >/dev/null 2>&1 || true
}

# Ends this prefix's wineserver and with it every Wine process, so that none outlives the script.
quarn_wine_stop() {
  [ -n "$wineserver" ] || return 0
  "$wineserver" -k 2>/dev/null || true
}
