#!/bin/sh
# Builds everything, checks the sources' format and runs the whole test suite under Wine.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/build.sh"
sh "$root/scripts/check-format.sh"
cd "$root/build"
ctest -j 2 --output-on-failure --timeout 600 "$@"
