#!/usr/bin/env bash
# Runs the 32-bit TABULON.DLL under Wine: cross-builds the DLL and the small
# Windows program wine_client.exe with MinGW-w64, runs the program, and
# compares the sheet it wrote byte for byte with the one the Linux twin
# (linux_client) writes through the same calls.
# Usage: run_under_wine.sh SOURCE_ROOT WORK_DIR LINUX_CLIENT
# Exits 77 (skipped) only when Wine is not installed.
set -euo pipefail
root=$1
work=$2
linux_client=$3
here=$(cd "$(dirname "$0")" && pwd)

if ! command -v wine >/dev/null 2>&1; then
  echo "SKIP: Wine is not installed (scripts/install-deps installs wine and wine32:i386 where it can)"
  exit 77
fi

mkdir -p "$work"
work=$(cd "$work" && pwd)
bash "$root/scripts/build-win32" "$work/dll" >/dev/null
i686-w64-mingw32-g++ -std=c++20 -O2 -Wall -Wextra -Werror -static -static-libgcc -static-libstdc++ \
  "$here/wine_client.cpp" -o "$work/wine_client.exe"

run="$work/run"
rm -rf "$run"
mkdir -p "$run"
cp "$work/dll/TABULON.DLL" "$work/wine_client.exe" "$run/"

# A prefix of the test's own, without a display: the client is a console
# program.
export WINEPREFIX="$work/prefix" WINEDEBUG=-all WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  wineboot -i >"$work/wineboot.log" 2>&1 || { cat "$work/wineboot.log"; echo "FAIL: wineboot -i"; exit 1; }
fi
trap 'wineserver -k >/dev/null 2>&1 || true' EXIT

cd "$run"
status=0
wine wine_client.exe wine.xls | tr -d '\r' >wine.out 2>&1 || status=$?
cat wine.out
if [ "$status" -ne 0 ] || [ "$(tail -n1 wine.out)" != ok ]; then
  echo "FAIL: wine_client.exe (status $status)"
  exit 1
fi
"$linux_client" linux.xls
if ! cmp wine.xls linux.xls; then
  echo "FAIL: the DLL's sheet differs from the Linux library's"
  exit 1
fi
echo "ok: TABULON.DLL under Wine wrote the same $(stat -c %s wine.xls) bytes as the Linux library"
