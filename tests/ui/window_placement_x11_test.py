#!/usr/bin/python3
"""Where the window starts on a real X server (run under xvfb-run), at desktop scale factors 1,
1.5 and 2: wholly inside the screen's work area (panels excluded) and, where it fits there, at the
specified position (713, 315). A right-hand panel, announced as a window manager would through
_NET_WORKAREA, narrows the work area for the last run.

  window_placement_x11_test.py UPDATE     exit 0 when every check holds
"""
import math
import os
import subprocess
import sys
import tempfile

from Xlib import Xatom, display

from x11_checks import Failed, check, find_window

CAPTION = "Обновление ПО - device.fmw"
POSITION = (713, 315)
CLIENT_SIZE = (317, 131)
SCALES = ("1", "1.5", "2")
PANEL_WIDTH = 500


def scaled(value, scale):
    """A length in the screen's pixels, rounded half up as Qt rounds."""
    return math.floor(value * float(scale) + 0.5)


class Screen:
    def __init__(self):
        self.display = display.Display()
        self.root = self.display.screen().root
        geometry = self.root.get_geometry()
        self.size = (geometry.width, geometry.height)

    def announce_work_area(self, area):
        """What a window manager with a panel tells its clients: the area left for windows."""
        supported = self.display.intern_atom("_NET_SUPPORTED")
        work_area = self.display.intern_atom("_NET_WORKAREA")
        if area is None:
            self.root.delete_property(supported)
            self.root.delete_property(work_area)
        else:
            self.root.change_property(supported, Xatom.ATOM, 32, [work_area])
            self.root.change_property(work_area, Xatom.CARDINAL, 32, list(area))
        self.display.sync()

    def find_window(self):
        return find_window(self.display, CAPTION, timeout=20)

    def placed(self, window):
        """The window's rectangle on the screen, in the screen's pixels."""
        geometry = window.get_geometry()
        origin = window.translate_coords(self.root, 0, 0)
        return (-origin.x, -origin.y, geometry.width, geometry.height)


def start_window(update, folder, scale):
    env = dict(os.environ, VOBISK_COM_DIR=os.path.join(folder, "ports"), QT_SCALE_FACTOR=scale)
    for name in ("QT_QPA_PLATFORM", "QT_AUTO_SCREEN_SCALE_FACTOR", "QT_SCREEN_SCALE_FACTORS", "QT_ENABLE_HIGHDPI_SCALING"):
        env.pop(name, None)
    return subprocess.Popen([update], cwd=folder, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)


def one_run(screen, update, folder, scale, work_area):
    program = start_window(update, folder, scale)
    try:
        x, y, width, height = screen.placed(screen.find_window())
    finally:
        program.kill()
        program.wait()
    area_x, area_y, area_width, area_height = work_area
    what = "at %s on %dx%d with the work area %s: the window at (%d, %d), %dx%d" % (
        scale, screen.size[0], screen.size[1], work_area, x, y, width, height)
    check((width, height) == (scaled(CLIENT_SIZE[0], scale), scaled(CLIENT_SIZE[1], scale)),
          what + ", scaled with the desktop")
    check(area_x <= x and x + width <= area_x + area_width and area_y <= y and y + height <= area_y + area_height,
          what + ", wholly inside the work area")
    wanted = (scaled(POSITION[0], scale), scaled(POSITION[1], scale))
    fits = wanted[0] + width <= area_x + area_width and wanted[1] + height <= area_y + area_height
    if fits:
        check((x, y) == wanted, what + ", where it was asked to be")
    else:
        # Moved just enough: an edge touches the work area's edge it would have crossed (at a
        # fractional scale within the two pixels that rounding to whole pixels may cost).
        slack = 0 if float(scale).is_integer() else 2
        check(x == wanted[0] or 0 <= area_x + area_width - (x + width) <= slack,
              what + ", moved no further than needed across")
        check(y == wanted[1] or 0 <= area_y + area_height - (y + height) <= slack,
              what + ", moved no further than needed down")
    return fits


def main():
    update = os.path.abspath(sys.argv[1])
    screen = Screen()
    fitted = []
    with tempfile.TemporaryDirectory() as folder:
        os.mkdir(os.path.join(folder, "ports"))
        open(os.path.join(folder, "device.fmw"), "w").close()
        whole = (0, 0) + screen.size
        try:
            for scale in SCALES:
                fitted.append(one_run(screen, update, folder, scale, whole))
            with_panel = (0, 0, screen.size[0] - PANEL_WIDTH, screen.size[1])
            screen.announce_work_area(with_panel)
            one_run(screen, update, folder, SCALES[1], with_panel)
        finally:
            screen.announce_work_area(None)
    if screen.size[0] >= 1920:
        check(fitted[0], "at 1 on a large screen the window is exactly at (713, 315)")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except Failed as failure:
        print("FAILED:", failure, flush=True)
        sys.exit(1)
