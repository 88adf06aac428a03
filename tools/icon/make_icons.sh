#!/bin/sh
# Renders the application icon files of icons/ from the page logo. Run after the logo changes:
#   tools/icon/make_icons.sh <build dir with tessan-icon-tool>
# Needs icnsutils (png2icns) for icon.icns.
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
tool=${1:-$root/build/release}/tools/icon/tessan-icon-tool
logo=$root/page/tessan.svg
out=$root/icons
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for size in 16 24 32 48 64 128 256 512; do
  "$tool" png "$logo" "$size" "$work/$size.png"
done
cp "$work/32.png" "$out/32x32.png"
cp "$work/128.png" "$out/128x128.png"
cp "$work/512.png" "$out/icon.png"
"$tool" ico "$out/icon.ico" "$work/16.png" "$work/24.png" "$work/32.png" "$work/48.png" \
  "$work/64.png" "$work/256.png"
png2icns "$out/icon.icns" "$work/16.png" "$work/32.png" "$work/48.png" "$work/128.png" \
  "$work/256.png" "$work/512.png" >/dev/null
