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
# Wine has no "Segoe UI"; the library asks for it as on Windows, so the prefix maps it to an installed
# sans-serif (GDI+ sees the fontconfig families) for the pictures drawn with text.
/usr/lib/wine/wine64 reg add "HKLM\\Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes" \
  /v "Segoe UI" /d "DejaVu Sans" /f </dev/null >/dev/null 2>&1
"$build/wine-run" "$build/mapisim/mapisim-admin.exe" register >/dev/null
"$build/wine-run" "$build/mapisim/mapisim-admin.exe" seed-demo --if-no-profiles </dev/null >/dev/null
