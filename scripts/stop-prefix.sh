#!/bin/sh
# Stops the wineserver of the build tree's prefix (it saves the registry on the way out).
# Usage: stop-prefix.sh BUILD_DIR
set -eu
WINEPREFIX="$(cd "$1" && pwd)/wineprefix" /usr/lib/wine/wineserver -k 2>/dev/null || true
