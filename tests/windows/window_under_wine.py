#!/usr/bin/python3
"""The Win32 window (vobisk-update.exe) under Wine on an X server, against the simulated device on
the pseudo-terminal that Wine's COM5 leads to. Run by scripts/windows-check.sh inside its mount
namespace, with WINEPREFIX and DISPLAY set and a wineserver kept up.

window_under_wine.py WORK BUILD BUILD_WINDOWS [--screenshot PNG]

What is checked: the window as a person sees it (classes, texts, places, sizes, focus, the hint)
against the window's layout at 96 dpi and at 192; Tab, Enter and Escape; /run /close against the
device byte for byte, the trace lines the same as the Linux window's; a silent device, no port, an
empty image, the manual-bootloader path; the window's answers to WM_NULL during a transfer; the
close box during a transfer. Exits 1 with a line saying what differed.
"""
import os
import shutil
import subprocess
import sys
import time

WORK, BUILD, BUILD_WINDOWS = (os.path.abspath(path) for path in sys.argv[1:4])
SCREENSHOT = sys.argv[5] if len(sys.argv) > 5 and sys.argv[4] == "--screenshot" else None
WINDOW = os.path.join(BUILD_WINDOWS, "ui/win32/vobisk-update.exe")
INSPECTOR = os.path.join(BUILD_WINDOWS, "tests/windows/window_inspector.exe")
SIM = os.path.join(BUILD, "tools/sim/vobisk-sim")
MKIMAGE = os.path.join(BUILD, "tools/mkimage/vobisk-mkimage")
LINUX_WINDOW = os.path.join(BUILD, "ui/qt/vobisk-update")
COM5 = os.path.join(WORK, "com5")
FOLDER = os.path.join(WORK, "window")
CAPTION = "vobisk-update"
LONG_IMAGE = b""  # 24 packets of 1024 bytes: about 4 s at the line's pace

# The layout at 96 dpi: where each control stands in the client area (a panel's control at the
# panel's place plus its own), its size (None: it sizes itself to its text), its text.
LAYOUT = {
    "Panel1": (0, 0, 185, 106, ""),
    "Panel2": (185, 0, 132, 106, ""),
    "Panel_Info": (0, 106, 317, 25, ""),
    "Label2": (7, 20, None, None, "Файл"),
    "E_Firmeware_filename": (40, 17, 129, 21, "demo.fmw"),
    "Label1": (9, 52, None, None, "Порт"),
    "CB_ComPotr": (41, 49, 128, 21, "COM5"),
    "CB_DirectUpload": (8, 80, 161, 17, "Ручной запуск загрузчика"),
    "Label4": (193, 10, None, None, "   Vobisk   "),
    "BT_StartUpdate": (209, 45, 81, 25, "Пуск"),
    "BT_Exit": (209, 74, 81, 25, "Выход"),
    "PB_UploadStatus": (8, 110, 303, 16, ""),
}
CLASSES = {
    "Panel1": "TPanel", "Panel2": "TPanel", "Panel_Info": "TPanel", "Label1": "Static", "Label2": "Static",
    "Label4": "Static", "E_Firmeware_filename": "Edit", "CB_ComPotr": "ComboBox", "CB_DirectUpload": "Button",
    "BT_StartUpdate": "Button", "BT_Exit": "Button", "PB_UploadStatus": "msctls_progress32",
}
TAB_ORDER = ["CB_ComPotr", "E_Firmeware_filename", "CB_DirectUpload", "BT_Exit", "BT_StartUpdate"]


def fail(what):
    print("window under Wine: " + what, file=sys.stderr)
    sys.exit(1)


def wine(*args, timeout=60, **kwargs):
    return subprocess.run(["setpriv", "--bounding-set=-sys_admin", "wine", *args], timeout=timeout, **kwargs)


def inspect(*args, ok=True):
    run = wine(INSPECTOR, *args, capture_output=True, text=True)
    if ok and run.returncode != 0:
        fail("inspector %s: exit %d %s" % (" ".join(args), run.returncode, run.stderr))
    return run.stdout.replace("\r", "")


class Device:
    """vobisk-sim on the pseudo-terminal that COM5 leads to; one at a time."""

    current = None

    def __init__(self, *options):
        if Device.current is not None:
            Device.current.stop()
        Device.current = self
        for leftover in (COM5, os.path.join(WORK, "received.bin")):
            if os.path.lexists(leftover):
                os.remove(leftover)
        self.process = subprocess.Popen([SIM, "--link", COM5, "--out", os.path.join(WORK, "received.bin"), *options],
                                        stdout=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists(COM5):
                return
            time.sleep(0.05)
        fail("the simulated device did not start")

    def received(self):
        with open(os.path.join(WORK, "received.bin"), "rb") as f:
            return f.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait()


class Window:
    """vobisk-update.exe started in the image's folder, its trace lines kept."""

    def __init__(self, *arguments):
        self.trace = open(os.path.join(WORK, "trace.txt"), "wb+")
        self.errors = open(os.path.join(WORK, "window.err"), "wb+")
        self.process = subprocess.Popen(["setpriv", "--bounding-set=-sys_admin", "wine", WINDOW, *arguments],
                                        cwd=FOLDER, stdout=self.trace, stderr=self.errors)
        if wine(INSPECTOR, "wait-window", "15000", capture_output=True).returncode != 0:
            self.errors.seek(0)
            fail("the window did not come up (%s): exit %s, %s" %
                 (" ".join(arguments), self.process.poll(), self.errors.read().decode(errors="replace")))

    def wait(self, timeout=30):
        try:
            code = self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            fail("the window did not end")
        self.trace.seek(0)
        return code, self.trace.read().decode().replace("\r\n", "\n")

    def x_window(self):
        found = subprocess.run(["xdotool", "search", "--sync", "--name", "Обновление ПО"], capture_output=True,
                               text=True, timeout=20)
        return found.stdout.split()[0]


def controls():
    table = {}
    for line in inspect("controls").splitlines():
        fields = line.split("\t")
        if fields[0] == "control":
            table[fields[1]] = fields[2:]
        else:
            table[fields[0]] = fields[1:]
    return table


def wait_until(what, predicate, timeout):
    until = time.monotonic() + timeout
    while time.monotonic() < until:
        if predicate():
            return
        time.sleep(0.05)
    fail("waited in vain for " + what)


def status():
    return inspect("status").strip()


def check_layout(scale):
    seen = controls()
    if seen["dpi"] != [str(96 * scale)]:
        fail("DPI %s, not %d" % (seen["dpi"], 96 * scale))
    if seen["client"] != [str(317 * scale), str(131 * scale)]:
        fail("client area %s at %d dpi" % (seen["client"], 96 * scale))
    for role, (x, y, width, height, text) in LAYOUT.items():
        if role not in seen:
            fail("no " + role)
        window_class, shown, left, top, w, h, visible, enabled = seen[role]
        if window_class != CLASSES[role]:
            fail("%s is a %s" % (role, window_class))
        if shown != text and role not in ("Panel_Info",):
            fail("%s shows %r, not %r" % (role, shown, text))
        if (int(left), int(top)) != (x * scale, y * scale):
            fail("%s at %s,%s, not %d,%d" % (role, left, top, x * scale, y * scale))
        if width is not None and int(w) != width * scale:
            fail("%s %s wide, not %d" % (role, w, width * scale))
        # A combo box is as high as its font asks: within a few pixels of the layout's.
        if height is not None and abs(int(h) - height * scale) > (3 * scale if role == "CB_ComPotr" else 0):
            fail("%s %s high, not %d" % (role, h, height * scale))
        if enabled != "1":
            fail(role + " is disabled")
        if visible != ("0" if role == "PB_UploadStatus" else "1"):
            fail(role + (" is shown" if visible == "1" else " is hidden"))
    return seen


def layout_and_keys():
    Device("--bootloader")
    window = Window()
    seen = check_layout(1)
    if seen["title"] != ["Обновление ПО - demo.fmw"]:
        fail("title %s" % seen["title"])
    if seen["focus"] != ["CB_ComPotr"] or seen["checked"] != ["0"] or seen["progress"] != ["0"]:
        fail("at the start: focus %s, checked %s, bar %s" % (seen["focus"], seen["checked"], seen["progress"]))
    print("   layout: %d controls where the layout puts them, focus on the port box" % len(LAYOUT))
    if SCREENSHOT:
        subprocess.run(["import", "-window", window.x_window(), SCREENSHOT], check=True)
        print("   screenshot: " + SCREENSHOT)
    x_window = window.x_window()
    for expected in TAB_ORDER[1:] + TAB_ORDER[:1]:
        subprocess.run(["xdotool", "key", "--window", x_window, "Tab"], stderr=subprocess.DEVNULL)
        wait_until("the focus on " + expected, lambda: controls()["focus"] == [expected], 5)
    # Enter in the port box and Escape press no button: nothing is sent, no box comes.
    for key in ("Return", "Escape"):
        subprocess.run(["xdotool", "key", "--window", x_window, key], stderr=subprocess.DEVNULL)
    if inspect("wait-box", "1000", ok=False).strip():
        fail("Enter or Escape opened a box")
    if os.path.exists(os.path.join(WORK, "received.bin")) and os.path.getsize(os.path.join(WORK, "received.bin")):
        fail("Enter or Escape started a run")
    print("   keys: Tab goes " + " > ".join(TAB_ORDER) + " > back; Enter and Escape press nothing")
    # Enter on the focused Exit button presses it.
    for _ in range(3):
        subprocess.run(["xdotool", "key", "--window", x_window, "Tab"], stderr=subprocess.DEVNULL)
    wait_until("the focus on BT_Exit", lambda: controls()["focus"] == ["BT_Exit"], 5)
    subprocess.run(["xdotool", "key", "--window", x_window, "Return"], stderr=subprocess.DEVNULL)
    code, _ = window.wait()
    if code != 0:
        fail("Exit ended with %d" % code)
    print("   Enter on the focused Exit button ends the program with 0")


def linux_window_trace():
    """The Linux window's trace lines for the same update of the same device on the same port name."""
    ports = os.path.join(WORK, "linux-ports")
    os.makedirs(ports, exist_ok=True)
    if os.path.lexists(os.path.join(ports, "COM5")):
        os.remove(os.path.join(ports, "COM5"))
    os.symlink(os.readlink(COM5), os.path.join(ports, "COM5"))
    env = dict(os.environ, VOBISK_COM_DIR=ports, QT_QPA_PLATFORM="offscreen")
    start = time.monotonic()
    run = subprocess.run([LINUX_WINDOW, "/run", "/close"], cwd=FOLDER, env=env, capture_output=True, timeout=60)
    return run.stdout.decode(), time.monotonic() - start


def run_and_close(sent):
    device = Device()  # running its normal firmware: the entry, the delay, the upload
    start = time.monotonic()
    window = Window("/run", "/close")
    code, trace = window.wait(60)
    wine_seconds = time.monotonic() - start
    if code != 0:
        fail("/run /close ended with %d" % code)
    if device.received() != sent:
        fail("the device did not receive the image byte for byte")
    device.stop()
    Device()
    linux_trace, linux_seconds = linux_window_trace()
    if trace != linux_trace:
        fail("the trace lines differ:\n%r\n%r" % (trace, linux_trace))
    print("   /run /close: updated byte for byte, exit 0, trace lines as the Linux window's: %r" % trace)
    print("   the whole run: %.2f s under Wine, %.2f s the Linux window" % (wine_seconds, linux_seconds))


def failures(sent):
    # A silent device: the status line says so, the window stays.
    Device("--bootloader", "--silent-after", "0")
    window = Window("/run")
    wait_until("the status of a silent device", lambda: status() == "Устройство не отвечает", 20)
    inspect("close")
    code, trace = window.wait()
    if code != 0 or not trace.endswith("\nFailed: Target is not responding.\n"):
        fail("silent device: exit %d, %r" % (code, trace))
    print("   a silent device: \"Устройство не отвечает\", trace %r" % trace.splitlines()[-1])

    # No port: the entry's box, read and closed as a person would; no second run follows.
    Device("--bootloader").stop()
    window = Window("/run")
    box = dict(line.split("\t", 1) for line in inspect("wait-box", "10000").splitlines())
    if box.get("caption") != CAPTION or box.get("text") != "И где же наш COM портик?" or box.get("owner_enabled") != "0":
        fail("no port: box %s" % box)
    inspect("box-ok")
    if inspect("wait-box", "1500", ok=False).strip():
        fail("a second box: the run was repeated")
    inspect("close")
    code, _ = window.wait()
    print("   no port: a box %r, %r (the window disabled meanwhile), once; exit %d" %
          (box["caption"], box["text"], code))

    # An empty image, on the manual-bootloader path (the check box, then Start).
    Device("--bootloader")
    shutil.copy(os.path.join(FOLDER, "demo.fmw"), os.path.join(WORK, "demo.keep"))
    open(os.path.join(FOLDER, "demo.fmw"), "w").close()
    window = Window()
    inspect("click", "check")
    wait_until("the check box set", lambda: controls()["checked"] == ["1"], 5)
    inspect("click", "start")
    box = dict(line.split("\t", 1) for line in inspect("wait-box", "10000").splitlines())
    if box.get("text") != "Файл прошивки повреждён":
        fail("empty image: box %s" % box)
    inspect("box-ok")
    inspect("close")
    code, trace = window.wait()
    if trace != "\\\\.\\COM5 opened.\nError: File 'demo.fmw' is not a valid firmware image.\n":
        fail("empty image: %r" % trace)
    shutil.copy(os.path.join(WORK, "demo.keep"), os.path.join(FOLDER, "demo.fmw"))
    print("   an empty image: a box %r, nothing sent" % box["text"])

    # The manual-bootloader path: the upload at once, no entry, no delay.
    device = Device("--bootloader")
    window = Window()
    inspect("click", "check")
    wait_until("the check box set", lambda: controls()["checked"] == ["1"], 5)
    inspect("click", "start")
    wait_until("the update finished", lambda: status() == "Обновление завершено", 20)
    inspect("close")
    code, trace = window.wait()
    if device.received() != sent or not trace.endswith("Target updated successfully.\n"):
        fail("manual bootloader: %r" % trace)
    print("   the manual-bootloader path: updated at once, byte for byte")


def during_a_transfer():
    # A long upload (1024-byte packets at the line's pace): the window answers, and its close box
    # closes it only once the transfer is over.
    sent = LONG_IMAGE
    shutil.copy(os.path.join(WORK, "long.hex"), os.path.join(FOLDER, "long.fmw"))
    device = Device("--bootloader", "--throttle")
    os.rename(os.path.join(FOLDER, "demo.fmw"), os.path.join(WORK, "demo.aside"))
    window = Window()
    inspect("click", "check")
    wait_until("the check box set", lambda: controls()["checked"] == ["1"], 5)
    inspect("click", "start")
    wait_until("the transfer under way", lambda: controls()["PB_UploadStatus"][6] == "1", 10)
    answers = dict(line.split("\t", 1) for line in inspect("ping", "60", "20").splitlines())
    inspect("close")
    if controls().get("title") is None:
        fail("the window closed during the transfer")
    code, trace = window.wait(30)
    os.rename(os.path.join(WORK, "demo.aside"), os.path.join(FOLDER, "demo.fmw"))
    os.remove(os.path.join(FOLDER, "long.fmw"))
    if code != 0 or device.received() != sent:
        fail("closed during a transfer: exit %d, the image %s" % (code, "whole" if device.received() == sent else "cut"))
    print("   during a 4 s transfer: WM_NULL answered %s times, the slowest in %s ms; the close box "
          "closed the window after the transfer, the image whole" % (answers["answered"].replace("\t", " of "),
                                                                    answers["slowest_ms"]))


def logoff_during_a_transfer():
    # The session ends as at a log off: the transfer stops and closes its port before the window
    # answers WM_ENDSESSION (after which Windows ends the process), so the port is free at once.
    device = Device("--bootloader", "--throttle")
    os.rename(os.path.join(FOLDER, "demo.fmw"), os.path.join(WORK, "demo.aside"))
    shutil.copy(os.path.join(WORK, "long.hex"), os.path.join(FOLDER, "long.fmw"))
    window = Window()
    inspect("click", "check")
    wait_until("the check box set", lambda: controls()["checked"] == ["1"], 5)
    inspect("click", "start")
    wait_until("the transfer under way", lambda: controls()["PB_UploadStatus"][6] == "1", 10)
    ended = dict(line.split("\t", 1) for line in inspect("end-session", "COM5").splitlines())
    code, trace = window.wait(10)
    os.rename(os.path.join(WORK, "demo.aside"), os.path.join(FOLDER, "demo.fmw"))
    os.remove(os.path.join(FOLDER, "long.fmw"))
    received = len(device.received())
    if received == len(LONG_IMAGE) or "Target updated" in trace:
        fail("the session ended, but the transfer ran on")
    if ended.get("port_free") != "1" or ended.get("query_answer") != "1":
        fail("the session ended: %s" % ended)
    print("   the session ended during a transfer: WM_ENDSESSION answered after %s ms with the transfer stopped "
          "(%d of %d bytes) and the port closed" % (ended["end_session_ms"], received, len(LONG_IMAGE)))


def set_dpi(dpi):
    # Wine's desktop reads its dpi when its server starts: the server is ended, and waited for, so
    # that the next program starts one that reads the new value.
    wine("reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels", "/t", "REG_DWORD", "/d", str(dpi), "/f",
         capture_output=True, check=True)
    subprocess.run(["wineserver", "-k"], capture_output=True)
    subprocess.run(["wineserver", "-w"], capture_output=True, timeout=60)
    # A server kept up again, as for the whole run, and Wine's own processes started by a program
    # whose output goes nowhere: started by the inspector, they would hold its output open, and
    # waiting for that output to end would wait for them.
    subprocess.run(["setpriv", "--bounding-set=-sys_admin", "wineserver", "-p"], stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, check=True)
    wine("cmd", "/c", "exit", "0", stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)


def scaled_twice():
    set_dpi(192)
    try:
        Device("--bootloader")
        window = Window()
        check_layout(2)
        inspect("close")
        window.wait()
    finally:
        set_dpi(96)
    print("   at 192 dpi: every control at twice its place and size")


def main():
    os.makedirs(FOLDER, exist_ok=True)
    sent_bin = os.path.join(WORK, "window-sent.bin")
    subprocess.run([MKIMAGE, "--payload", "256", "--packets", "8", "--hex", os.path.join(FOLDER, "demo.fmw"),
                    "--bin", sent_bin], check=True, stdout=subprocess.DEVNULL)
    with open(sent_bin, "rb") as f:
        sent = f.read()
    global LONG_IMAGE
    subprocess.run([MKIMAGE, "--payload", "1024", "--packets", "24", "--hex", os.path.join(WORK, "long.hex"),
                    "--bin", os.path.join(WORK, "long.bin")], check=True, stdout=subprocess.DEVNULL)
    with open(os.path.join(WORK, "long.bin"), "rb") as f:
        LONG_IMAGE = f.read()
    # VOBISK_WINDOW_CASES names a few to run, for a developer at work on one.
    cases = [layout_and_keys, lambda: run_and_close(sent), lambda: failures(sent), during_a_transfer, scaled_twice,
             logoff_during_a_transfer]
    wanted = os.environ.get("VOBISK_WINDOW_CASES")
    try:
        for number, case in enumerate(cases, 1):
            if wanted is None or str(number) in wanted.split(","):
                case()
    finally:
        if Device.current is not None:
            Device.current.stop()


if __name__ == "__main__":
    main()
