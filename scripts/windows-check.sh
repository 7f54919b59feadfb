#!/usr/bin/env bash
# The Windows half, run for real under Wine: cross-builds (mingw-w64) the serial and transfer code,
# vobisk-flash.exe, the window vobisk-update.exe (its Win32 view) and the tests that need no
# pseudo-terminal of their own, runs those tests, then runs vobisk-flash.exe against the simulated
# device on a pseudo-terminal mapped as the Wine port COM5: an upload, a silent device (timed
# against Linux), a busy port, a rejecting device, the port list; then the window on an X server
# (Xvfb), read and driven from another process (tests/windows/window_under_wine.py). When Wine
# cannot be set up it says so and fails. WINDOW_SCREENSHOT=FILE saves a picture of the window.
set -euo pipefail
cd "$(dirname "$0")/.."
fail() {
  echo "windows-check: $*" >&2
  exit 1
}

if [ "${VOBISK_WINE_NAMESPACE:-}" != 1 ]; then
  scripts/deps.sh test g++-mingw-w64-x86-64-posix googletest wine wine64 inotify-tools ser2net fonts-wine xdotool \
    imagemagick
  jobs=$(nproc)
  cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
    -DVOBISK_WINDOW=ON >/dev/null
  cmake --build build-windows -j"$jobs" >/dev/null
  scripts/package.sh --windows >/dev/null  # the installer and the archive, tested below
  # Every program needs no DLL but those every Windows has: the MinGW runtime is linked in.
  for exe in build-windows/ui/win32/vobisk-update.exe build-windows/cli/vobisk-flash.exe \
    build-windows/tools/port_check/vobisk-port-check.exe; do
    imports=$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\s*DLL Name: //p' | tr 'a-z' 'A-Z' | sort | tr '\n' ' ')
    for dll in $imports; do
      case $dll in
        KERNEL32.DLL | USER32.DLL | GDI32.DLL | COMCTL32.DLL | COMDLG32.DLL | MSVCRT.DLL | WS2_32.DLL | BCRYPT.DLL) ;;
        *) fail "$exe imports $dll, which not every Windows has" ;;
      esac
    done
    echo "   $(basename "$exe") imports $imports"
  done
  cmake -S . -B build >/dev/null  # the simulated device, and vobisk-flash on Linux to compare with
  cmake --build build -j"$jobs" --target vobisk-sim vobisk-mkimage vobisk-flash vobisk-port-check vobisk-update >/dev/null
  # Wine gives every serial port of the machine a COM name, and here /dev/ttyS0 is the system
  # console, which nothing may open. Wine runs in a mount namespace whose /dev holds only what
  # it needs: no port of the machine is there to be named.
  unshare --mount --propagation private true 2>/dev/null ||
    fail "Wine cannot be set up here: no mount namespace (unshare needs root)"
  work=$(mktemp -d /tmp/vobisk-wine-XXXXXX)
  status=0
  VOBISK_WINE_NAMESPACE=1 unshare --mount --propagation private "$0" "$work" || status=$?
  rm -rf "$work"  # the namespace and its mounts are gone with its last process
  exit "$status"
fi

work=$1
mkdir "$work/host-dev"
mount --rbind /dev "$work/host-dev"
mount -t tmpfs -o mode=755 vobisk-dev /dev
for node in null zero full random urandom tty; do
  touch "/dev/$node"
  mount --bind "$work/host-dev/$node" "/dev/$node"
done
mkdir /dev/pts /dev/shm
mount --bind "$work/host-dev/pts" /dev/pts
mount -t tmpfs -o mode=1777 vobisk-shm /dev/shm
ln -s pts/ptmx /dev/ptmx
ln -s /proc/self/fd /dev/fd
ln -s /proc/self/fd/0 /dev/stdin
ln -s /proc/self/fd/1 /dev/stdout
ln -s /proc/self/fd/2 /dev/stderr
flash_exe=build-windows/cli/vobisk-flash.exe

export WINEPREFIX=$work/prefix WINEARCH=win64 WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# Wine runs without CAP_SYS_ADMIN, as an ordinary user would: root gets past a terminal's
# exclusive flag, and the busy-port check needs the flag to count.
win() { setpriv --bounding-set=-sys_admin wine "$@"; }
sim_pid=
watch_pid=
ser2net_pid=
xvfb_pid=
cleanup() {
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null
  [ -n "$watch_pid" ] && kill "$watch_pid" 2>/dev/null
  [ -n "$ser2net_pid" ] && kill "$ser2net_pid" 2>/dev/null
  wineserver -k >/dev/null 2>&1 || true
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
}
trap cleanup EXIT

# And watched all the same: nothing here opens a port of the machine.
shopt -s nullglob
machine_ports=("$work"/host-dev/ttyS* "$work"/host-dev/ttyUSB* "$work"/host-dev/ttyACM*)
if [ ${#machine_ports[@]} -gt 0 ]; then
  inotifywait -q -m -e open -o "$work/machine-ports-opened.log" "${machine_ports[@]}" &
  watch_pid=$!
fi

echo "== Wine prefix"
setpriv --bounding-set=-sys_admin wineboot -i >/dev/null 2>&1 && wineserver -w >/dev/null 2>&1 ||
  fail "Wine cannot be set up here (wineboot failed)"
# COM5 leads to the simulated device's pseudo-terminal; every other name is unmapped.
printf 'REGEDIT4\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\n"COM5"="%s"\n' "$work/com5" >"$work/ports.reg"
win regedit /S "$(winepath -w "$work/ports.reg" 2>/dev/null)" >/dev/null 2>&1 || fail "Wine cannot be set up here (regedit failed)"
wineserver -k >/dev/null 2>&1 || true
wineserver -w
rm -f "$WINEPREFIX"/dosdevices/com*
# One server for the whole run, kept up between the programs, its own output away.
setpriv --bounding-set=-sys_admin wineserver -p >/dev/null 2>&1
win cmd /c exit 0 >/dev/null 2>&1
[ "$(readlink "$WINEPREFIX/dosdevices/com5")" = "$work/com5" ] || fail "COM5 is not mapped"
[ "$(ls "$WINEPREFIX/dosdevices" | grep -c '^com')" -eq 1 ] || fail "Wine named ports besides COM5: $(ls "$WINEPREFIX/dosdevices")"

echo "== the tests under Wine"
win build-windows/tests/windows/portable_test.exe --gtest_brief=1 || fail "portable_test.exe failed under Wine"

build/tools/mkimage/vobisk-mkimage --payload 256 --packets 8 --hex "$work/demo.fmw" --bin "$work/sent.bin"
image=$(winepath -w "$work/demo.fmw" 2>/dev/null)
# A simulated device on the pseudo-terminal that COM5 leads to.
device() {
  [ -n "$sim_pid" ] && { kill "$sim_pid"; wait "$sim_pid" 2>/dev/null || true; }
  rm -f "$work/received.bin"
  build/tools/sim/vobisk-sim --link "$work/com5" --out "$work/received.bin" "$@" >/dev/null &
  sim_pid=$!
  for _ in $(seq 50); do [ -e "$work/com5" ] && return 0; sleep 0.1; done
  fail "the simulated device did not start"
}
# The number after "key": in a JSON line.
json_number() { sed -n "s/.*\"$1\":\([0-9.]*\).*/\1/p"; }

echo "== an upload, byte for byte"
device --bootloader
win "$flash_exe" -m -p COM5 "$image" || fail "the upload failed"
cmp -s "$work/sent.bin" "$work/received.bin" || fail "the device did not receive the image byte for byte"

echo "== a silent device: no answer after 8 s, as on Linux"
device --bootloader --silent-after 0
status=0
windows_result=$(win "$flash_exe" --json -m -p COM5 "$image" | grep '"event":"result"') || status=$?
[ "$status" -eq 1 ] || fail "a silent device gave exit code $status, not 1"
echo "$windows_result" | grep -q '"result":"no_answer"' || fail "not a no-answer result: $windows_result"
status=0
linux_result=$(build/cli/vobisk-flash --json -m -p "$work/com5" "$work/demo.fmw" | grep '"event":"result"') || status=$?
[ "$status" -eq 1 ] || fail "Linux: a silent device gave exit code $status"
windows_seconds=$(echo "$windows_result" | json_number seconds)
linux_seconds=$(echo "$linux_result" | json_number seconds)
echo "   no answer after: Windows (Wine) $windows_seconds s, Linux $linux_seconds s"
awk -v w="$windows_seconds" -v l="$linux_seconds" 'BEGIN { d = w - l; if (d < 0) d = -d; exit !(d <= 0.05 * l) }' ||
  fail "the Windows time-out differs from Linux's by more than 5 %"

echo "== a busy port: another program holds COM5"
# Held the way this tool holds a port on Linux (flock and the exclusive flag), for 6 s. (Wine
# does not keep two Windows programs from opening one port, whatever the share mode.)
build/tools/port_check/vobisk-port-check "$work/com5" 57600 3000 "" 1 >"$work/holder.out" 2>&1 &
holder_pid=$!
for _ in $(seq 100); do grep -q "opened" "$work/holder.out" 2>/dev/null && break; sleep 0.1; done
grep -q "opened" "$work/holder.out" || fail "the holding program did not open COM5"
status=0
message=$(win "$flash_exe" -m -p COM5 "$image" 2>&1 >/dev/null) || status=$?
[ "$status" -eq 4 ] || fail "a busy port gave exit code $status, not 4"
message=${message%$'\r'}  # a Windows line end
[ "$message" = "vobisk-flash: COM5: cannot open the port: in use by another program" ] || fail "busy port: $message"
wait "$holder_pid" || true

echo "== a rejecting device: four sends, then the end"
device --bootloader --reject-all
status=0
events=$(win "$flash_exe" --json -m -p COM5 "$image") || status=$?
[ "$status" -eq 1 ] || fail "a rejecting device gave exit code $status, not 1"
[ "$(echo "$events" | grep -c '"event":"resend"')" -eq 4 ] || fail "not four rejected sends: $events"
echo "$events" | grep -q '"answers":"13 13 13 13"' || fail "the answers are not told: $events"

echo "== the port list: COM5 found, COM6 (unmapped) not found, nothing else"
device --bootloader
listed=$(win "$flash_exe" --list | tr -d '\r')
[ "$(echo "$listed" | awk '{ print $1 }')" = "COM5" ] || fail "the list is not COM5 alone: $listed"
status=0
message=$(win "$flash_exe" -m -p COM6 "$image" 2>&1 >/dev/null) || status=$?
message=${message%$'\r'}
[ "$status" -eq 4 ] && [ "$message" = "vobisk-flash: COM6: cannot open the port: no such port - see vobisk-flash --list" ] ||
  fail "COM6: exit code $status, $message"

echo "== a port on another machine: the device served by ser2net (RFC 2217) on the loopback"
device  # running its normal firmware: the entry goes over the network at 19200 baud, the upload at 57600
tcp_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/ser2net.yaml" <<EOF
%YAML 1.1
---
connection: &com5
    accepter: telnet(rfc2217),tcp,127.0.0.1,$tcp_port
    enable: on
    connector: serialdev,$(readlink "$work/com5"),57600n81,local,nobreak
EOF
ser2net -n -u -c "$work/ser2net.yaml" >"$work/ser2net.log" 2>&1 &
ser2net_pid=$!
for _ in $(seq 100); do grep -q "$(printf ':%04X 00000000:0000 0A' "$tcp_port")" /proc/net/tcp && break; sleep 0.05; done
win "$flash_exe" -p "rfc2217://127.0.0.1:$tcp_port" "$image" || fail "the upload over RFC 2217 failed"
cmp -s "$work/sent.bin" "$work/received.bin" || fail "the device did not receive the image byte for byte over RFC 2217"
kill "$ser2net_pid"
wait "$ser2net_pid" 2>/dev/null || true
ser2net_pid=

kill "$sim_pid"
wait "$sim_pid" 2>/dev/null || true
sim_pid=
if [ -n "$watch_pid" ]; then
  sleep 0.2
  [ ! -s "$work/machine-ports-opened.log" ] || fail "a port of this machine was opened: $(cat "$work/machine-ports-opened.log")"
fi
echo "== the window on an X server"
# Its fonts (the dialog font, the banner's Tahoma, the caption's glyphs), a window manager's work
# done by Wine itself (no wait at each close), a display of its own.
cp /usr/share/wine/fonts/{ms_sans_serif,tahoma,tahomabd,marlett}.ttf "$WINEPREFIX/drive_c/windows/Fonts/"
win reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >/dev/null 2>&1 || fail "Wine cannot be set up here (reg failed)"
Xvfb -displayfd 3 -screen 0 1280x1024x24 -dpi 96 -nolisten tcp 3>"$work/display" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || fail "Xvfb did not start"
export DISPLAY=":$(head -n1 "$work/display")"
/usr/bin/python3 tests/windows/window_under_wine.py "$work" build build-windows \
  ${WINDOW_SCREENSHOT:+--screenshot "$WINDOW_SCREENSHOT"} || fail "the window under Wine"

echo "== the installer: a silent install, the installed window, a silent uninstall"
version=$(sed -n 's/.*kProjectVersion = "\(.*\)";/\1/p' build-windows/generated/version/project_version.h)
win "build-package/vobisk-update-$version-setup.exe" /S || fail "the silent install failed"
installed="$WINEPREFIX/drive_c/Program Files/vobisk-update"
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/vobisk-update.lnk"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\vobisk-update'
for file in vobisk-update.exe vobisk-flash.exe uninstall.exe LICENSE.txt; do
  [ -f "$installed/$file" ] || fail "the installer left out $file"
done
[ -f "$shortcut" ] || fail "no Start-menu entry"
win reg query "$uninstall_key" /v UninstallString >/dev/null 2>&1 || fail "the uninstaller is not registered"
device  # running its normal firmware
(cd "$work/window" && win "$installed/vobisk-update.exe" /run /close >"$work/installed-trace.txt") ||
  fail "the installed window ended with an error"
cmp -s "$work/window-sent.bin" "$work/received.bin" || fail "the installed window did not update the device byte for byte"
win "$installed/uninstall.exe" /S || fail "the silent uninstall failed"
for _ in $(seq 100); do [ -e "$installed" ] || break; sleep 0.1; done
[ ! -e "$installed" ] || fail "the uninstaller left $(ls "$installed")"
[ ! -e "$shortcut" ] || fail "the uninstaller left the Start-menu entry"
! win reg query "$uninstall_key" >/dev/null 2>&1 || fail "the uninstaller left its registration"
/usr/bin/python3 -m zipfile -l "build-package/vobisk-update-$version-windows-x64.zip" | grep -q vobisk-update.exe ||
  fail "the archive holds no vobisk-update.exe"
echo "   installed, updated the device byte for byte with /run /close, uninstalled without a trace"

echo "Windows under Wine: tests, upload, time-out, busy port, rejection, port list, RFC 2217, the window and the installer as expected."
