#!/usr/bin/env bash
# Starts the window under Xvfb (1920x1080, 96 dpi), with a simulated device as COM1 and a firmware
# file in its folder, and saves a PNG of it at a desktop scale factor:
#   scripts/screenshot.sh                  docs/window.png (scale 1) and docs/window-scale-2.png
#   scripts/screenshot.sh OUT.png [SCALE]  one picture (scale 1 unless given)
#   scripts/screenshot.sh --windows        docs/window-windows.png: the Win32 window under Wine,
#                                          taken while scripts/windows-check.sh tests it
#   scripts/screenshot.sh --station        docs/station.png: the station's page in headless
#                                          Chromium, taken while its browser test runs
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
if [ $# -eq 0 ]; then
  "$0" docs/window.png 1
  exec "$0" docs/window-scale-2.png 2
fi
if [ "$1" = --windows ]; then
  WINDOW_SCREENSHOT=$top/docs/window-windows.png exec scripts/windows-check.sh
fi
if [ "$1" = --station ]; then
  scripts/deps.sh build test
  cmake -S . -B build >/dev/null
  cmake --build build -j"$(nproc)" --target vobisk-flash vobisk-mkimage station_rig >/dev/null
  exec /usr/bin/python3 tests/cli/station_page_test.py /usr/bin/umockdev-wrapper "$top/build/tests/cli/station_rig" \
    "$top/build/cli/vobisk-flash" "$top/build/tools/mkimage/vobisk-mkimage" --screenshot "$top/docs/station.png"
fi
out=$(realpath -m "$1")
scale=${2:-1}
scripts/deps.sh build xvfb xauth xdotool imagemagick
cmake -S . -B build >/dev/null
cmake --build build -j"$(nproc)" --target vobisk-update vobisk-sim vobisk-mkimage >/dev/null

work=$(mktemp -d /tmp/vobisk-shot-XXXXXX)
trap 'kill $(jobs -p) 2>/dev/null; rm -rf "$work"' EXIT
mkdir "$work/ports" "$work/folder"
build/tools/mkimage/vobisk-mkimage --payload 64 --packets 4 --hex "$work/folder/firmware.fmw"
build/tools/sim/vobisk-sim --link "$work/ports/COM1" >/dev/null &
for _ in $(seq 50); do [ -e "$work/ports/COM1" ] && break; sleep 0.1; done

cat >"$work/shoot.sh" <<SHOT
set -e
cd "$work/folder"
QT_SCALE_FACTOR=$scale VOBISK_COM_DIR="$work/ports" "$top/build/ui/qt/vobisk-update" &
window=\$(xdotool search --sync --name "Обновление ПО")
sleep 1
import -window "\$window" "$out"
kill %1
SHOT
mkdir -p "$(dirname "$out")"
xvfb-run -a -s "-screen 0 1920x1080x24 -dpi 96" bash "$work/shoot.sh"
echo "saved $out (scale $scale)"
