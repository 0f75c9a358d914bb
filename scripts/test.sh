#!/bin/sh
# Builds everything and runs the whole test suite under Wine.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
cd "$root/build"
ctest -j 2 --output-on-failure --timeout 600 "$@"
