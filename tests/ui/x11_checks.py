"""What the window's tests on an X server share: checks that say what held, and the window found
by its caption."""
import time

from Xlib import X


class Failed(Exception):
    pass


def check(condition, what):
    if not condition:
        raise Failed(what)
    print("ok:", what, flush=True)


def find_window(x_display, caption, timeout=10):
    """The top-level window with this caption (_NET_WM_NAME) once it is mapped."""
    root = x_display.screen().root
    net_wm_name = x_display.intern_atom("_NET_WM_NAME")
    utf8 = x_display.intern_atom("UTF8_STRING")
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        for window in root.query_tree().children:
            name = window.get_full_property(net_wm_name, utf8)
            if name and name.value.decode("utf-8", "replace") == caption and \
                    window.get_attributes().map_state == X.IsViewable:
                return window
        time.sleep(0.05)
    raise Failed("no window %r" % caption)
