#!/usr/bin/env bash
# Builds the Debian package (build-package/vobisk-update_<version>_amd64.deb) with Debian's
# hardening flags and checks it: lintian, desktop-file-validate and appstreamcli on its files;
# then installs it on this machine, runs the installed programs against the installed simulated
# device, opens the manual pages, and purges it again, checking that nothing is left behind.
# Needs root (apt-get install). scripts/package.sh --build-only stops after building.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
scripts/deps.sh scdoc librsvg2-bin dpkg-dev lintian desktop-file-utils appstream man-db

eval "$(DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --export=sh)"
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=None -DVOBISK_TESTS=OFF -DVOBISK_BENCHMARKS=OFF >/dev/null
cmake --build build-package -j"$(nproc)" --target vobisk-update vobisk-flash vobisk-sim vobisk-mkimage \
  manual_pages icons package_changelog
(cd build-package && cpack -G DEB >/dev/null)
version=$(sed -n 's/.*kProjectVersion = "\(.*\)";/\1/p' build-package/generated/version/project_version.h)
deb=build-package/vobisk-update_${version}_amd64.deb
echo "Package: $deb"
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
[ "${1:-}" = --build-only ] && exit 0

echo "== lintian (no error and no warning allowed)"
lintian --fail-on error,warning --info "$deb"
echo "== desktop-file-validate, appstreamcli validate"
desktop-file-validate packaging/vobisk-update.desktop
# The component id is the desktop file's name: the project has no domain of its own to build a
# reverse-DNS id from, and an invented one would be an id that has to change later.
appstreamcli validate --no-net --override=cid-desktopapp-is-not-rdns=info build-package/packaging/vobisk-update.metainfo.xml

echo "== install"
as_root=()
[ "$(id -u)" -ne 0 ] && as_root=(sudo)
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get install -y -qq "./$deb" >/dev/null
dpkg -L vobisk-update >build-package/installed-files.txt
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
mkdir "$work/rack" "$work/out" "$work/folder"
/usr/bin/vobisk-mkimage --payload 512 --packets 12 --hex "$work/folder/demo.fmw" --bin "$work/sent.bin"
/usr/bin/vobisk-sim --com-dir "$work/rack" --count 8 --out-dir "$work/out" >/dev/null &
sim_pid=$!
for _ in $(seq 50); do [ -e "$work/rack/COM8" ] && break; sleep 0.1; done
VOBISK_COM_DIR="$work/rack" /usr/bin/vobisk-flash --all "$work/folder/demo.fmw"
for k in $(seq 8); do cmp "$work/sent.bin" "$work/out/COM$k.bin"; done
kill "$sim_pid"; wait "$sim_pid" || true; sim_pid=

echo "== the installed vobisk-update /run /close, offscreen"
mkdir "$work/one"
/usr/bin/vobisk-sim --com-dir "$work/one" --bootloader --out "$work/one.bin" >/dev/null &
sim_pid=$!
for _ in $(seq 50); do [ -e "$work/one/COM1" ] && break; sleep 0.1; done
(cd "$work/folder" && VOBISK_COM_DIR="$work/one" QT_QPA_PLATFORM=offscreen timeout 60 /usr/bin/vobisk-update /run /close)
cmp "$work/sent.bin" "$work/one.bin"
kill "$sim_pid"; wait "$sim_pid" || true; sim_pid=

echo "== manual pages and completion"
for page in vobisk-update vobisk-flash vobisk-sim vobisk-mkimage; do
  MANWIDTH=80 man -l "/usr/share/man/man1/$page.1.gz" | grep -q "^NAME" || { echo "man $page" >&2; exit 1; }
done
completion=$(bash -c 'source /usr/share/bash-completion/completions/vobisk-flash
  COMP_WORDS=(vobisk-flash --ma); COMP_CWORD=1; _vobisk_flash; echo "${COMPREPLY[*]}"')
[ "$completion" = "--manual-bootloader" ] || { echo "completion gave: $completion" >&2; exit 1; }

echo "== purge"
DEBIAN_FRONTEND=noninteractive "${as_root[@]}" apt-get purge -y -qq vobisk-update >/dev/null
left=0
while read -r path; do
  if [ -e "$path" ] && { [ ! -d "$path" ] || [[ "$path" == *vobisk* ]]; }; then
    echo "left behind: $path" >&2
    left=1
  fi
done <build-package/installed-files.txt
[ "$left" -eq 0 ]
echo "Package: $deb built, checked, installed, run and removed without a trace."
