#!/bin/sh
# Prepares the build tree's Wine prefix for a test run: creates it on first use, keeps one
# wineserver running for the whole run, registers the MAPI simulator as the default mail client, and
# gives a prefix whose data directory has no profile the demo profile.
# Usage: prepare-prefix.sh BUILD_DIR
set -eu
build=$(cd "$1" && pwd)
export WINEPREFIX="$build/wineprefix"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

# The server and Wine's service processes must not inherit the caller's output pipes: CTest
# waits until they close. So both start here with /dev/null, before any program of ours runs.
# The server refuses to start when one already serves the prefix, which is just as good.
mkdir -p "$WINEPREFIX"
/usr/lib/wine/wineserver -p </dev/null >/dev/null 2>&1 || true
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  /usr/lib/wine/wine64 wineboot -i </dev/null >/dev/null 2>&1
else
  /usr/lib/wine/wine64 wineboot </dev/null >/dev/null 2>&1
fi
"$build/wine-run" "$build/mapisim/mapisim-admin.exe" register >/dev/null
"$build/wine-run" "$build/mapisim/mapisim-admin.exe" seed-demo --if-no-profiles </dev/null >/dev/null
