#!/usr/bin/env bash
# Builds the two Debian packages (build-package/vobisk-flash_<version>_amd64.deb, the command line
# without Qt; build-package/vobisk-update_<version>_amd64.deb, the window) with Debian's hardening
# flags and checks them: lintian -I --pedantic, desktop-file-validate and appstreamcli on their
# files, piuparts (install, upgrade-less purge, nothing left behind) in a clean Debian 12 made by
# mmdebstrap; then installs them on this machine, runs the installed programs against the
# installed simulated device, opens the manual pages, and purges them again.
# Needs root (apt-get install, piuparts). scripts/package.sh --build-only stops after building.
#
# scripts/package.sh --windows builds the Windows installer and a portable archive instead:
# build-package/vobisk-update-<version>-setup.exe (NSIS: the window, vobisk-flash.exe, a Start-menu
# entry, an uninstaller registered with Windows) and build-package/vobisk-update-<version>-
# windows-x64.zip (the same programs, to run from a folder). scripts/windows-check.sh tests them.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
if [ "${1:-}" = --windows ]; then
  scripts/deps.sh build g++-mingw-w64-x86-64-posix nsis librsvg2-bin
  cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
    -DVOBISK_WINDOW=ON >/dev/null
  cmake --build build-windows -j"$(nproc)" --target vobisk-update vobisk-flash >/dev/null
  version=$(sed -n 's/.*kProjectVersion = "\(.*\)";/\1/p' build-windows/generated/version/project_version.h)
  bin=build-package/windows
  rm -rf "$bin"
  mkdir -p "$bin"
  cp build-windows/ui/win32/vobisk-update.exe build-windows/ui/win32/vobisk-update.ico build-windows/cli/vobisk-flash.exe \
    "$bin/"
  setup=build-package/vobisk-update-$version-setup.exe
  makensis -V2 -INPUTCHARSET UTF8 -DVERSION="$version" -DBIN="$top/$bin" -DOUT="$top/$setup" -DTOP="$top" \
    packaging/windows/vobisk-update.nsi
  archive=build-package/vobisk-update-$version-windows-x64.zip
  rm -f "$archive"
  (cd "$bin" && cp "$top/LICENSE" LICENSE.txt && /usr/bin/python3 -m zipfile -c "$top/$archive" \
    vobisk-update.exe vobisk-flash.exe LICENSE.txt)
  echo "Windows: $setup and $archive"
  exit 0
fi
scripts/deps.sh package

# CMake reads CFLAGS, CXXFLAGS and LDFLAGS but not CPPFLAGS: _FORTIFY_SOURCE is among those.
eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
export CXXFLAGS="$CPPFLAGS $CXXFLAGS"
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=None -DVOBISK_TESTS=OFF -DVOBISK_BENCHMARKS=OFF >/dev/null
cmake --build build-package -j"$(nproc)" --target vobisk-update vobisk-flash vobisk-sim vobisk-mkimage \
  manual_pages icons package_changelog
rm -f build-package/*.deb
(cd build-package && cpack -G DEB >/dev/null)
version=$(sed -n 's/.*kProjectVersion = "\(.*\)";/\1/p' build-package/generated/version/project_version.h)
flash_deb=build-package/vobisk-flash_${version}_amd64.deb
window_deb=build-package/vobisk-update_${version}_amd64.deb
for deb in "$flash_deb" "$window_deb"; do
  echo "== $deb"
  dpkg-deb --field "$deb"
done
[ "${1:-}" = --build-only ] && exit 0

echo "== lintian -I --pedantic (no error, warning, info or pedantic tag allowed)"
lintian -I --pedantic --fail-on error,warning,info,pedantic "$flash_deb" "$window_deb"
if dpkg-deb --fsys-tarfile "$flash_deb" | tar -t | grep -qi qt; then
  echo "vobisk-flash holds something of Qt" >&2
  exit 1
fi
if dpkg-deb -f "$flash_deb" Depends | grep -qi qt; then
  echo "vobisk-flash depends on Qt" >&2
  exit 1
fi

echo "== desktop-file-validate, appstreamcli validate --pedantic"
desktop-file-validate packaging/vobisk-update.desktop
# The one override: the component id is the program's and the desktop file's name, vobisk-update.
# A reverse-DNS id needs a domain, and the project has none of its own; an invented one would be
# an id that has to change later, and with it the desktop file's name. (The pedantic note on its
# hyphen is the same decision.)
appstreamcli validate --pedantic --no-net --override=cid-desktopapp-is-not-rdns=info \
  build-package/packaging/vobisk-update.metainfo.xml

echo "== piuparts in a clean Debian 12: each package installed, purged, nothing left behind"
# The mirror apt already uses; none is named here.
mirror=$(scripts/apt-mirror.sh bookworm)
base=build-package/piuparts-base.tar.gz
[ -s "$base" ] || mmdebstrap --quiet --variant=minbase --mode=root bookworm "$base" "$mirror"
piuparts_run() {
  local log=$1
  shift
  if ! piuparts --basetgz="$base" --distribution=bookworm --mirror="$mirror" --no-upgrade-test "$@" >"$log" 2>&1; then
    tail -40 "$log" >&2
    echo "piuparts failed: $log" >&2
    exit 1
  fi
  grep -h "INFO: PASS" "$log" || true
}
piuparts_run build-package/piuparts-flash.log "$flash_deb"
piuparts_run build-package/piuparts-window.log "$flash_deb" "$window_deb"

echo "== install"
as_root=()
[ "$(id -u)" -ne 0 ] && as_root=(sudo)
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq "./$flash_deb" "./$window_deb" >/dev/null
dpkg -L vobisk-flash vobisk-update >build-package/installed-files.txt
work=$(mktemp -d /tmp/vobisk-package-XXXXXX)
sim_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

for program in vobisk-update vobisk-flash vobisk-sim vobisk-mkimage; do
  [ "$(/usr/bin/$program --version)" = "$program $version" ] || { echo "$program --version is wrong" >&2; exit 1; }
done

echo "== the installed vobisk-flash --all against eight installed simulated devices"
mkdir "$work/out" "$work/folder"
/usr/bin/vobisk-mkimage --payload 512 --packets 12 --hex "$work/folder/demo.fmw" --bin "$work/sent.bin"
/usr/bin/vobisk-sim --com-dir "$work/rack" --count 8 --out-dir "$work/out" --ready-file "$work/rack.ready" >/dev/null &
sim_pid=$!
while [ ! -e "$work/rack.ready" ]; do sleep 0.1; done
VOBISK_COM_DIR="$work/rack" /usr/bin/vobisk-flash --all --expect 8 "$work/folder/demo.fmw"
for k in $(seq 8); do cmp "$work/sent.bin" "$work/out/COM$k.bin"; done
kill "$sim_pid"; wait "$sim_pid" || true; sim_pid=

echo "== the installed vobisk-update /run /close, offscreen"
/usr/bin/vobisk-sim --com-dir "$work/one" --bootloader --out "$work/one.bin" --ready-file "$work/one.ready" >/dev/null &
sim_pid=$!
while [ ! -e "$work/one.ready" ]; do sleep 0.1; done
(cd "$work/folder" && VOBISK_COM_DIR="$work/one" QT_QPA_PLATFORM=offscreen timeout 60 /usr/bin/vobisk-update /run /close)
cmp "$work/sent.bin" "$work/one.bin"
kill "$sim_pid"; wait "$sim_pid" || true; sim_pid=

echo "== the station's service: verified, not enabled, its command run with the installed settings"
unit=$(pkg-config --variable=systemdsystemunitdir systemd)/vobisk-station.service
systemd-analyze verify --man=no "$unit"
systemd-analyze security --offline=yes --no-pager "$unit" | tail -1
if systemctl is-enabled vobisk-station.service >/dev/null 2>&1; then
  echo "vobisk-station.service is enabled by the package" >&2
  exit 1
fi
# ExecStart with /etc/default/vobisk-station, expanded as systemd does (${X} one word, $X split),
# against a folder of simulated boards; here with the page on a free port, the records in the
# test's folder and an end after one board.
command=$(sed -n 's/^ExecStart=//p' "$unit")
station=$(
  set -a
  . /etc/default/vobisk-station
  VOBISK_LOG=$work/station.jsonl VOBISK_HTTP=127.0.0.1:0 VOBISK_OPTIONS="--settle 0 --count 1"
  VOBISK_IMAGE=$work/folder/demo.fmw
  eval "args=($(printf '%s' "$command" | sed 's/\${\([A-Z_]*\)}/"${\1}"/g'))"
  printf '%q ' "${args[@]}"
)
mkdir "$work/station"
(export VOBISK_COM_DIR=$work/station; eval "exec timeout 60 $station") >"$work/station.out" 2>&1 &
station_pid=$!
until grep -q Watching "$work/station.out"; do kill -0 "$station_pid" 2>/dev/null || break; sleep 0.1; done
grep -q "The station's page: http://127.0.0.1:" "$work/station.out"
/usr/bin/vobisk-sim --com-dir "$work/station" --count 1 --out-dir "$work/out" >/dev/null &
sim_pid=$!
station_status=0
wait "$station_pid" || station_status=$?
kill "$sim_pid"; wait "$sim_pid" || true; sim_pid=
if [ "$station_status" -ne 0 ] || ! jq -e '.result == "updated"' "$work/station.jsonl" >/dev/null; then
  cat "$work/station.out" >&2
  echo "the station's command failed ($station_status)" >&2
  exit 1
fi
grep "Watch ended" "$work/station.out"

echo "== manual pages and completion"
for page in vobisk-update vobisk-flash vobisk-sim vobisk-mkimage; do
  MANWIDTH=80 man -l "/usr/share/man/man1/$page.1.gz" | grep -q "^NAME" || { echo "man $page" >&2; exit 1; }
done
completion=$(bash -c 'source /usr/share/bash-completion/completions/vobisk-flash
  COMP_WORDS=(vobisk-flash --man); COMP_CWORD=1; _vobisk_flash; echo "${COMPREPLY[*]}"')
[ "$completion" = "--manual-bootloader" ] || { echo "completion gave: $completion" >&2; exit 1; }

echo "== purge"
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get purge -y -qq vobisk-update vobisk-flash >/dev/null
left=0
while read -r path; do
  if [ -e "$path" ] && { [ ! -d "$path" ] || [[ "$path" == *vobisk* ]]; }; then
    echo "left behind: $path" >&2
    left=1
  fi
done <build-package/installed-files.txt
[ "$left" -eq 0 ]
echo "Packages: $flash_deb and $window_deb built, checked, installed, run and removed without a trace."
