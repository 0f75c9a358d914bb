#!/bin/sh
# Builds everything, prepares the Wine prefix with the MAPI simulator as the mail client, and runs
# the example program there. Options are passed through.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
"$root/scripts/prepare-prefix.sh" "$root/build"
status=0
"$root/build/wine-run" "$root/build/examples/corvane-example.exe" "$@" || status=$?
"$root/scripts/stop-prefix.sh" "$root/build"
exit $status
