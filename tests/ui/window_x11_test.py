#!/usr/bin/python3
"""The window on a real X server (run under xvfb-run) while it uploads to a throttled simulated
device: it answers the window system's pings, repaints what was covered, keeps a click on Start
and the close box for after the transfer, and draws the progress bar as soon as it is shown.

  window_x11_test.py UPDATE SIM MKIMAGE             the test (exit 0 when every check holds)
  window_x11_test.py UPDATE SIM MKIMAGE --measure   a 262144-byte upload (about 47 s) with a
                                                    ping every 20 ms; prints the answer times
"""
import os
import subprocess
import sys
import tempfile
import threading
import time

from Xlib import X, display
from Xlib.ext import xtest
from Xlib.protocol import event

from x11_checks import Failed, check, find_window

CAPTION = "Обновление ПО - device.fmw"
# Where the controls are in the window (the layout's own figures).
START_BUTTON = (185 + 24 + 40, 45 + 12)
DIRECT_UPLOAD_BOX = (8 + 161 - 8, 80 + 8)
PROGRESS_BAR = (8, 106 + 4, 303, 16)


class Program:
    """A program with its standard output read line by line, with the time each line came."""

    def __init__(self, args, cwd=None, env=None):
        self.process = subprocess.Popen(args, cwd=cwd, env=env, stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        self.lines = []
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        for line in iter(self.process.stdout.readline, b""):
            self.lines.append((time.monotonic(), line))

    def wait_for(self, text, count=1, timeout=30):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            seen = [t for t, line in self.lines if text in line]
            if len(seen) >= count:
                return seen[count - 1]
            time.sleep(0.01)
        raise Failed("no %r (%d) on the program's output in %d s" % (text, count, timeout))

    def stop(self):
        if self.process.poll() is None:
            self.process.kill()
        self.process.wait()


class Screen:
    """Our own connection to the X server: finds the window, pings it, clicks, covers it."""

    def __init__(self, answers_to_pings=False):
        self.display = display.Display()
        self.root = self.display.screen().root
        if answers_to_pings:
            # Answers to pings go to the root window for the window manager: only a client that
            # selects SubstructureRedirect there sees them. There is no window manager here; this
            # connection maps and places the windows that ask for it, as one would.
            self.root.change_attributes(event_mask=X.SubstructureNotifyMask | X.SubstructureRedirectMask)
        self.protocols = self.display.intern_atom("WM_PROTOCOLS")
        self.ping_atom = self.display.intern_atom("_NET_WM_PING")
        self.delete_atom = self.display.intern_atom("WM_DELETE_WINDOW")

    def find_window(self, caption, timeout=10):
        return find_window(self.display, caption, timeout)

    def send_protocol(self, window, atom, data):
        message = event.ClientMessage(window=window, client_type=self.protocols,
                                      data=(32, [atom] + data + [0] * (4 - len(data))))
        window.send_event(message, event_mask=X.NoEventMask)
        self.display.flush()

    def click(self, window, at):
        origin = window.translate_coords(self.root, 0, 0)
        x, y = -origin.x + at[0], -origin.y + at[1]
        xtest.fake_input(self.display, X.MotionNotify, x=x, y=y)
        xtest.fake_input(self.display, X.ButtonPress, 1)
        xtest.fake_input(self.display, X.ButtonRelease, 1)
        self.display.sync()

    def close(self, window):
        self.send_protocol(window, self.delete_atom, [X.CurrentTime])

    def pixels(self, window, area):
        x, y, w, h = area
        return window.get_image(x, y, w, h, X.ZPixmap, 0xFFFFFFFF).data

    def cover(self, window, seconds):
        """Maps a red window over the upper part of ours for a moment, then takes it away."""
        geometry = window.get_geometry()
        origin = window.translate_coords(self.root, 0, 0)
        screen = self.display.screen()
        red = screen.default_colormap.alloc_color(0xFFFF, 0, 0).pixel
        cover = self.root.create_window(-origin.x, -origin.y, geometry.width, 100, 0, screen.root_depth,
                                        X.InputOutput, X.CopyFromParent, background_pixel=red,
                                        override_redirect=True)
        cover.map()
        self.display.sync()
        time.sleep(seconds)
        cover.destroy()
        self.display.sync()

    def covered_part(self, window):
        return self.pixels(window, (0, 0, window.get_geometry().width, 100))


def count_red(data):
    return sum(1 for i in range(0, len(data), 4) if data[i + 2] == 0xFF and data[i + 1] == 0 and data[i] == 0)


class Pinger(threading.Thread):
    """Sends _NET_WM_PING every `every` seconds and notes how long each answer took."""

    def __init__(self, window, every):
        super().__init__(daemon=True)
        self.screen = Screen(answers_to_pings=True)  # a connection of its own: the main thread clicks
        self.window = self.screen.display.create_resource_object("window", window.id)
        self.every = every
        self.sent = {}
        self.answers = []
        self.running = True

    def run(self):
        serial = 1
        next_ping = time.monotonic()
        while self.running:
            now = time.monotonic()
            if now >= next_ping:
                self.sent[serial] = now
                self.screen.send_protocol(self.window, self.screen.ping_atom, [serial, self.window.id])
                serial += 1
                next_ping = now + self.every
            while self.screen.display.pending_events():
                e = self.screen.display.next_event()
                if e.type == X.MapRequest:
                    e.window.map()
                elif e.type == X.ConfigureRequest:
                    e.window.configure(x=e.x, y=e.y, width=e.width, height=e.height)
                elif e.type == X.ClientMessage and e.data[1][0] == self.screen.ping_atom:
                    stamp = e.data[1][1]
                    if stamp in self.sent:
                        self.answers.append((self.sent[stamp], time.monotonic() - self.sent.pop(stamp)))
            time.sleep(0.002)

    def finish(self):
        self.running = False
        self.join()
        self.screen.display.close()  # no longer in the way of windows that want to be mapped
        # Pings still unanswered count from when they were sent until now.
        now = time.monotonic()
        return [latency for _, latency in self.answers] + [now - sent for sent in self.sent.values()]


def start(update, sim, mkimage, work, packets, sim_options, args):
    ports, folder = os.path.join(work, "ports"), os.path.join(work, "folder")
    os.makedirs(ports, exist_ok=True)
    os.makedirs(folder, exist_ok=True)
    size = ["--packets", str(packets)] if packets else ["--limit", "262144"]
    subprocess.run([mkimage, "--payload", "1024"] + size + ["--hex", os.path.join(folder, "device.fmw")], check=True)
    device = Program([sim, "--link", os.path.join(ports, "COM1"), "--throttle"] + sim_options)
    device.wait_for(b"/dev/pts/", timeout=5)
    env = dict(os.environ, VOBISK_COM_DIR=ports)
    env.pop("QT_QPA_PLATFORM", None)
    try:
        return device, Program([update] + args, cwd=folder, env=env)
    except OSError:
        device.stop()
        raise


def upload_with_input(update, sim, mkimage, work):
    """A /run upload of about 7 s: pings, a cover, a click on Start and a close request."""
    device, program = start(update, sim, mkimage, work, 40, [], ["/run"])
    try:
        screen = Screen()
        window = screen.find_window(CAPTION)
        opened = program.wait_for(b"opened.")
        pinger = Pinger(window, 0.1)
        pinger.start()
        time.sleep(1.0)
        screen.click(window, START_BUTTON)
        screen.cover(window, 0.3)
        time.sleep(0.5)
        uncovered = screen.covered_part(window)
        finished = program.wait_for(b"Target updated successfully.")
        latencies = pinger.finish()
        red = count_red(uncovered)  # counted after the pings: the counting holds up the pinging thread
        check(finished - opened >= 6, "the upload took %.1f s (at least 6)" % (finished - opened))
        check(len(latencies) >= 50 and max(latencies) < 0.5,
              "%d pings during the upload, each answered within %.0f ms (under 500)"
              % (len(latencies), 1000 * max(latencies)))
        check(red == 0, "the covered part was repainted during the upload (%d red pixels left)" % red)
        second = program.wait_for(b"opened.", count=2, timeout=10)
        check(second > finished + 0.9, "the click on Start ran its update only after the transfer (%.1f s later)"
              % (second - finished))
        time.sleep(1.0)
        screen.close(window)  # during the second transfer
        program.process.wait(timeout=30)
        lines = [line for _, line in program.lines]
        check(lines.count(b"Target updated successfully.\n") == 2 and program.process.returncode == 0,
              "the close box closed the window after the second transfer, exit code 0")
    finally:
        program.stop()
        device.stop()


def progress_bar_on_a_silent_device(update, sim, mkimage, work):
    """With the manual-bootloader box set, the bar is drawn as soon as the upload shows it."""
    device, program = start(update, sim, mkimage, work, 4, ["--bootloader", "--silent-after", "0"], [])
    try:
        screen = Screen()
        window = screen.find_window(CAPTION)
        time.sleep(0.3)
        hidden = screen.pixels(window, PROGRESS_BAR)
        screen.click(window, DIRECT_UPLOAD_BOX)
        screen.click(window, START_BUTTON)
        program.wait_for(b"opened.")
        time.sleep(1.0)  # the device keeps silent for 8 s
        shown = screen.pixels(window, PROGRESS_BAR)
        check(shown != hidden, "the progress bar is drawn while the upload waits for the device")
        program.wait_for(b"Failed: Target is not responding.", timeout=15)
        screen.close(window)
        check(program.process.wait(timeout=10) == 0, "closed, exit code 0")
    finally:
        program.stop()
        device.stop()


def summary(what, seconds, latencies):
    latencies = sorted(latencies)
    print("%s, %.1f s: %d pings every 20 ms answered in median %.1f ms, 99th percentile %.1f ms, longest %.1f ms"
          % (what, seconds, len(latencies), 1000 * latencies[len(latencies) // 2],
             1000 * latencies[len(latencies) * 99 // 100], 1000 * latencies[-1]), flush=True)


def measure(update, sim, mkimage, work):
    # The same pinging of the idle window first: what the machine, the X server and this client
    # add on their own.
    device, program = start(update, sim, mkimage, os.path.join(work, "idle"), 4, [], [])
    try:
        pinger = Pinger(Screen().find_window(CAPTION), 0.02)
        pinger.start()
        time.sleep(46)
        summary("idle window", 46, pinger.finish())
    finally:
        program.stop()
        device.stop()
    device, program = start(update, sim, mkimage, os.path.join(work, "upload"), None, [], ["/run", "/close"])
    try:
        window = Screen().find_window(CAPTION)
        opened = program.wait_for(b"opened.")
        pinger = Pinger(window, 0.02)
        pinger.start()
        finished = program.wait_for(b"Target updated successfully.", timeout=120)
        summary("upload of 262144 bytes", finished - opened, pinger.finish())
    finally:
        program.stop()
        device.stop()


def main():
    update, sim, mkimage = (os.path.abspath(path) for path in sys.argv[1:4])
    with tempfile.TemporaryDirectory() as work:
        try:
            if "--measure" in sys.argv:
                measure(update, sim, mkimage, work)
                return 0
            upload_with_input(update, sim, mkimage, os.path.join(work, "a"))
            progress_bar_on_a_silent_device(update, sim, mkimage, os.path.join(work, "b"))
        except Failed as failure:
            print("FAILED:", failure, flush=True)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
