"""Drags files onto a point of the screen as a file manager would, over X11 (XDND).

Run on the same X display as the target window:

    drag_files.py --path /a.pdf --path /b.epub --over 400,300 --over 420,310 --drop
    drag_files.py --path /a.pdf --over 400,300 --back        (enter, then leave again)

A small source window opens at the bottom right of the screen. The pointer is pressed there
through the XTest extension (real input events, as from a mouse), the drag starts, the
pointer moves through the --over points and is released on the last one (--drop) or back on
the source window (--back). Exits 0 when the drag ended as asked, 1 otherwise, 2 on a
time-out.
"""

import argparse
import ctypes
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402

STEP_MS = 120
TIMEOUT_MS = 15000


class XTest:
    """Real pointer input through libXtst."""

    def __init__(self) -> None:
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeMotionEvent.argtypes = [
            ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [
            ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            raise SystemExit("drag_files: cannot open the X display")

    def move(self, x: int, y: int) -> None:
        self.xtst.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        self.x11.XFlush(self.display)

    def button(self, pressed: bool) -> None:
        self.xtst.XTestFakeButtonEvent(self.display, 1, 1 if pressed else 0, 0)
        self.x11.XFlush(self.display)


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("--path", action="append", required=True)
    parser.add_argument("--over", action="append", required=True)
    end = parser.add_mutually_exclusive_group(required=True)
    end.add_argument("--drop", action="store_true")
    end.add_argument("--back", action="store_true")
    args = parser.parse_args()
    points = [tuple(int(v) for v in p.split(",")) for p in args.over]
    uris = [GLib.filename_to_uri(p, None) for p in args.path]

    xtest = XTest()
    result = {"status": 2}
    geometry = Gdk.Display.get_default().get_monitor(0).get_geometry()
    home = (geometry.x + geometry.width - 120, geometry.y + geometry.height - 70)

    window = Gtk.Window(type=Gtk.WindowType.POPUP)
    window.move(home[0] - 100, home[1] - 50)
    window.set_default_size(200, 100)
    box = Gtk.EventBox()
    box.add(Gtk.Label(label="drag source"))
    window.add(box)
    targets = Gtk.TargetList.new([Gtk.TargetEntry.new("text/uri-list", 0, 0)])

    def later(fn, *a):
        GLib.timeout_add(STEP_MS, lambda: fn(*a) and False)

    def on_data_get(_widget, _context, data, _info, _time):
        data.set_uris(uris)

    def move(i):
        if i < len(points):
            xtest.move(*points[i])
            later(move, i + 1)
        elif args.drop:
            xtest.button(False)
        else:
            xtest.move(*home)
            later(xtest.button, False)

    def on_press(widget, event):
        widget.drag_begin_with_coordinates(targets, Gdk.DragAction.COPY, 1, event,
                                           int(event.x), int(event.y))
        later(move, 0)
        return True

    def on_drag_failed(_widget, _context, _why):
        result["status"] = 0 if args.back else 1
        return False

    def on_drag_end(_widget, _context):
        # drag-failed comes first when nothing took the drop.
        if result["status"] == 2:
            result["status"] = 0 if args.drop else 1
        later(Gtk.main_quit)

    def on_mapped(_widget, _event):
        xtest.move(*home)
        later(xtest.button, True)
        return False

    def on_timeout():
        print("drag_files: timed out", file=sys.stderr)
        Gtk.main_quit()
        return False

    box.add_events(Gdk.EventMask.BUTTON_PRESS_MASK)
    box.connect("button-press-event", on_press)
    box.connect("drag-data-get", on_data_get)
    box.connect("drag-failed", on_drag_failed)
    box.connect("drag-end", on_drag_end)
    window.connect("map-event", on_mapped)
    window.show_all()
    GLib.timeout_add(TIMEOUT_MS, on_timeout)
    Gtk.main()
    return result["status"]


if __name__ == "__main__":
    sys.exit(main())
