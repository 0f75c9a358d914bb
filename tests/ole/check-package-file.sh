#!/bin/sh
# Has a test case write a packager object into a compound file under Wine (by default
# PackageStorage.WritePackageFile of ole_tests), then reads the file with python3-olefile (installed
# for Debian's python3). Exit 77 (skipped) when python3-olefile is not installed.
# Usage: check-package-file.sh TESTS_EXE BUILD_DIR [TEST_CASE]
set -eu
exe=$1
build=$2
case=${3:-PackageStorage.WritePackageFile}
/usr/bin/python3 -c "import olefile" 2>/dev/null || { echo "python3-olefile is not installed"; exit 77; }
out="$build/ole-package-file-$case.bin"
rm -f "$out"
CORVANE_OLE_PACKAGE_OUT="Z:$(printf '%s' "$out" | tr / '\\')" \
  "$build/wine-run" "$exe" --gtest_filter="$case"
/usr/bin/python3 "$(dirname "$0")/check-package-file.py" "$out"
