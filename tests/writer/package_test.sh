#!/usr/bin/env bash
# Installs the Tabulon components (the library, and its development files)
# into a folder of its own and builds a
# program against it twice: with find_package(Tabulon) and with pkg-config.
# Usage: package_test.sh BUILD_DIR CONSUMER_SOURCE_DIR
set -euo pipefail
build=$1
consumer=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/tabulon-package-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

cmake --install "$build" --component tabulon --prefix "$prefix" >/dev/null
cmake --install "$build" --component tabulon_dev --prefix "$prefix" >/dev/null
libdir=$(find "$prefix" -name 'libtabulon.so.1.0.0' -printf '%h\n' | head -n1)
[ -n "$libdir" ] || { echo "libtabulon.so.1.0.0 was not installed"; exit 1; }
soname=$(objdump -p "$libdir/libtabulon.so.1.0.0" | awk '/SONAME/ {print $2}')
[ "$soname" = "libtabulon.so.1" ] || { echo "SONAME is '$soname', not libtabulon.so.1"; exit 1; }
for f in "$prefix/include/tabulon/excel_write.h" "$prefix/include/tabulon/save_dialog.h" \
         "$libdir/libtabulon.so" "$libdir/pkgconfig/tabulon.pc" "$libdir/cmake/Tabulon/TabulonConfig.cmake"; do
  [ -e "$f" ] || { echo "missing after install: $f"; exit 1; }
done

check_sheet() {
  local size
  size=$(stat -c %s "$1")
  [ "$size" -gt 18 ] || { echo "$1 holds $size bytes"; exit 1; }
  head -c 14 "$1" | od -An -tx1 | tr -s ' \n' ' ' | grep -q '^ 09 00 04 00 07 00 10 00 42 00 02 00 01 80 $' ||
    { echo "$1 does not start with BOF and CODEPAGE"; exit 1; }
}

cmake -S "$consumer" -B "$work/cmake-build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake-build" >/dev/null
"$work/cmake-build/consumer" "$work/by-cmake.xls"
check_sheet "$work/by-cmake.xls"

export PKG_CONFIG_PATH=$libdir/pkgconfig
# shellcheck disable=SC2046
c++ "$consumer/main.cpp" -o "$work/by-pkgconfig" $(pkg-config --cflags --libs tabulon)
LD_LIBRARY_PATH=$libdir "$work/by-pkgconfig" "$work/by-pkgconfig.xls"
check_sheet "$work/by-pkgconfig.xls"
cmp "$work/by-cmake.xls" "$work/by-pkgconfig.xls"
echo "installed package works with find_package and pkg-config"
