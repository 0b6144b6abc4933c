"""A private Xvfb with a window manager, and what the driver sees of it from outside: which window a process has
mapped, its pixels, and the pointer and keys it sends through XTEST.

Only libX11 and libXtst through ctypes: nothing to install beyond the X server itself.
"""

import ctypes
import os
import subprocess
import sys
import time

FIRST_DISPLAY = 150
IS_VIEWABLE = 2
Z_PIXMAP = 2
TILE = 32

# Colours of the atlas's stylesheet, in the byte order of a 32-bit TrueColor pixel (blue, green, red).
INK = bytes((0x36, 0x2a, 0x1f))
ACCENT = bytes((0x9e, 0x5f, 0x1f))


class XWindowAttributes(ctypes.Structure):
    _fields_ = [("x", ctypes.c_int), ("y", ctypes.c_int), ("width", ctypes.c_int), ("height", ctypes.c_int),
                ("border_width", ctypes.c_int), ("depth", ctypes.c_int), ("visual", ctypes.c_void_p),
                ("root", ctypes.c_ulong), ("c_class", ctypes.c_int), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("map_installed", ctypes.c_int), ("map_state", ctypes.c_int), ("all_event_masks", ctypes.c_long),
                ("your_event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("screen", ctypes.c_void_p)]


class XImage(ctypes.Structure):
    pass


XImage._fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                   ("format", ctypes.c_int), ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int),
                   ("bitmap_unit", ctypes.c_int), ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                   ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
                   ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
                   ("obdata", ctypes.c_void_p), ("create_image", ctypes.c_void_p),
                   ("destroy_image", ctypes.CFUNCTYPE(ctypes.c_int, ctypes.POINTER(XImage))),
                   ("get_pixel", ctypes.c_void_p), ("put_pixel", ctypes.c_void_p), ("sub_image", ctypes.c_void_p),
                   ("add_pixel", ctypes.c_void_p)]

# A window that goes away between two requests is no reason to end the driver, which is what Xlib's own error
# handler would do.
ERROR_HANDLER_TYPE = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)
_ignore_errors = ERROR_HANDLER_TYPE(lambda display, event: 0)


class Frame:
    """One grab of a window: its pixels, 4 bytes each, blue first."""

    def __init__(self, width, height, stride, data):
        self.width, self.height, self.stride, self.data = width, height, stride, data

    def row(self, y, x0=0, x1=None):
        x1 = self.width if x1 is None else x1
        return self.data[y * self.stride + 4 * x0:y * self.stride + 4 * x1]

    def changed_tiles(self, other):
        """The TILE x TILE squares in which the two frames differ; every square when their sizes differ."""
        columns, rows = (self.width + TILE - 1) // TILE, (self.height + TILE - 1) // TILE
        if other is None or (other.width, other.height) != (self.width, self.height):
            return {(tx, ty) for tx in range(columns) for ty in range(rows)}
        tiles = set()
        span = 4 * TILE
        for y in range(self.height):
            mine, theirs = self.row(y), other.row(y)
            if mine == theirs:
                continue
            for x in range(0, len(mine), span):
                if mine[x:x + span] != theirs[x:x + span]:
                    tiles.add((x // span, y // TILE))
        return tiles

    def tile_count(self):
        return ((self.width + TILE - 1) // TILE) * ((self.height + TILE - 1) // TILE)

    def tiles_of(self, box):
        """The squares that `box` (left, top, right, bottom) touches; none for no box."""
        if box is None:
            return set()
        left, top, right, bottom = box
        return {(tx, ty) for tx in range(left // TILE, right // TILE + 1) for ty in range(top // TILE, bottom // TILE + 1)}

    def count(self, colour):
        return self.data.count(colour)

    def shows_atlas_page(self):
        """Whether an atlas page is on screen: its text in the pages' ink and its headings or links in their
        accent colour. Not every engine paints the pages' background colour."""
        return self.count(INK) >= 2000 and self.count(ACCENT) >= 300

    def text_box(self):
        """(left, top, right, bottom) of the pixels in the pages' ink and accent colours: the part of the document
        pane that holds the page's text."""
        left, top, right, bottom = self.width, None, -1, None
        for y in range(self.height):
            row = self.row(y)
            firsts = [x for x in (_aligned_find(row, INK), _aligned_find(row, ACCENT)) if x >= 0]
            if not firsts:
                continue
            left = min(left, *firsts)
            right = max(right, _aligned_rfind(row, INK), _aligned_rfind(row, ACCENT))
            top = y if top is None else top
            bottom = y
        return None if top is None else (left, top, right, bottom)

    def accent_bands(self, box):
        """Lines of accent-coloured pixels inside `box`: (top, bottom, leftmost x, the x of every such pixel)."""
        left, top, right, bottom = box
        bands, current = [], None
        for y in range(top, bottom + 1):
            row = self.row(y, left, right + 1)
            xs = []
            at = _aligned_find(row, ACCENT)
            while at >= 0:
                xs.append(left + at)
                at = _aligned_find(row, ACCENT, at + 1)
            if xs:
                if current and y - current[1] <= 3:
                    current[1] = y
                    current[3].extend(xs)
                    current[2] = min(current[2], xs[0])
                else:
                    current = [y, y, xs[0], xs]
                    bands.append(current)
        return [tuple(b) for b in bands]


def _aligned_find(data, pattern, start_pixel=0):
    at = data.find(pattern, 4 * start_pixel)
    while at >= 0 and at % 4:
        at = data.find(pattern, at + 1)
    return -1 if at < 0 else at // 4


def _aligned_rfind(data, pattern):
    at = data.rfind(pattern)
    while at >= 0 and at % 4:
        at = data.rfind(pattern, 0, at + len(pattern) - 1)
    return -1 if at < 0 else at // 4


class Display:
    """A private Xvfb with openbox on it, and an Xlib connection with XTEST to it."""

    def __init__(self, openbox_config, width=1280, height=1024):
        number = FIRST_DISPLAY
        while os.path.exists(f"/tmp/.X11-unix/X{number}") or os.path.exists(f"/tmp/.X{number}-lock"):
            number += 1
        self.name = f":{number}"
        self.width, self.height = width, height
        self.openbox_config = openbox_config
        self.window_manager = None
        self.server = subprocess.Popen(
            ["Xvfb", self.name, "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self._load_libraries()
        deadline = time.monotonic() + 10
        self.dpy = None
        while self.dpy is None:
            if time.monotonic() > deadline:
                self.close()
                sys.exit("Xvfb did not start")
            if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                self.dpy = self.x11.XOpenDisplay(self.name.encode()) or None
            if self.dpy is None:
                time.sleep(0.05)
        self.root = self.x11.XDefaultRootWindow(self.dpy)
        self.pid_atom = self.x11.XInternAtom(self.dpy, b"_NET_WM_PID", 0)
        self.wm_check_atom = self.x11.XInternAtom(self.dpy, b"_NET_SUPPORTING_WM_CHECK", 0)
        self._start_window_manager()

    def _load_libraries(self):
        x11 = self.x11 = ctypes.CDLL("libX11.so.6")
        xtst = self.xtst = ctypes.CDLL("libXtst.so.6")
        x11.XSetErrorHandler(_ignore_errors)
        c_ulong_p = ctypes.POINTER(ctypes.c_ulong)
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XQueryTree.argtypes = [ctypes.c_void_p, ctypes.c_ulong, c_ulong_p, c_ulong_p,
                                   ctypes.POINTER(c_ulong_p), ctypes.POINTER(ctypes.c_uint)]
        x11.XFree.argtypes = [ctypes.c_void_p]
        x11.XDeleteProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
        x11.XGetWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(XWindowAttributes)]
        x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long,
                                           ctypes.c_long, ctypes.c_int, ctypes.c_ulong, c_ulong_p,
                                           ctypes.POINTER(ctypes.c_int), c_ulong_p, c_ulong_p,
                                           ctypes.POINTER(ctypes.c_void_p)]
        x11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                              ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                              ctypes.POINTER(ctypes.c_int), c_ulong_p]
        x11.XGetImage.restype = ctypes.POINTER(XImage)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XStringToKeysym.restype = ctypes.c_ulong
        x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                              ctypes.c_ulong]
        xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

    # ------------------------------------------------------------ the window manager

    def _start_window_manager(self):
        self.window_manager = subprocess.Popen(
            ["openbox", "--config-file", self.openbox_config], env={**os.environ, "DISPLAY": self.name},
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        while self._property(self.root, self.wm_check_atom) is None:
            if time.monotonic() > deadline or self.window_manager.poll() is not None:
                self.close()
                sys.exit("openbox did not start")
            time.sleep(0.05)

    def restart_window_manager(self):
        """A fresh openbox over the configuration file as it is now. Asked to read it again while running,
        openbox did not always apply its window rules to the windows that came after."""
        self.window_manager.terminate()
        self.window_manager.wait()
        # The old manager's mark stays on the root window; the new one's is waited for.
        self.x11.XDeleteProperty(self.dpy, self.root, self.wm_check_atom)
        self.x11.XSync(self.dpy, 0)
        self._start_window_manager()

    # ------------------------------------------------------------- windows

    def _property(self, window, atom):
        kind, fmt, count, after = ctypes.c_ulong(), ctypes.c_int(), ctypes.c_ulong(), ctypes.c_ulong()
        value = ctypes.c_void_p()
        if self.x11.XGetWindowProperty(self.dpy, window, atom, 0, 1, 0, 0, ctypes.byref(kind), ctypes.byref(fmt),
                                       ctypes.byref(count), ctypes.byref(after), ctypes.byref(value)) != 0:
            return None
        try:
            if not value.value or count.value < 1 or fmt.value != 32:
                return None
            return ctypes.cast(value, ctypes.POINTER(ctypes.c_ulong))[0]
        finally:
            if value.value:
                self.x11.XFree(value)

    def _children(self, window):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children, count = ctypes.POINTER(ctypes.c_ulong)(), ctypes.c_uint()
        if not self.x11.XQueryTree(self.dpy, window, ctypes.byref(root), ctypes.byref(parent),
                                   ctypes.byref(children), ctypes.byref(count)):
            return []
        try:
            return [children[i] for i in range(count.value)]
        finally:
            if children:
                self.x11.XFree(children)

    def attributes(self, window):
        attributes = XWindowAttributes()
        if not self.x11.XGetWindowAttributes(self.dpy, window, ctypes.byref(attributes)):
            return None
        return attributes

    def viewable_window_of(self, pids):
        """A top-level window that one of `pids` owns (by _NET_WM_PID) and that is mapped and viewable, or None.
        The window manager puts each client inside a frame of its own, so two levels below the root are searched."""
        todo = [(w, 0) for w in self._children(self.root)]
        while todo:
            window, depth = todo.pop()
            pid = self._property(window, self.pid_atom)
            if pid is not None and pid in pids:
                attributes = self.attributes(window)
                if attributes and attributes.map_state == IS_VIEWABLE and attributes.width > 1:
                    return window
            elif depth < 2:
                todo.extend((w, depth + 1) for w in self._children(window))
        return None

    def origin(self, window):
        """The window's top-left corner on the screen."""
        x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        self.x11.XTranslateCoordinates(self.dpy, window, self.root, 0, 0, ctypes.byref(x), ctypes.byref(y),
                                       ctypes.byref(child))
        return x.value, y.value

    def grab(self, window):
        """The window's pixels as they are on the screen now, or None when it cannot be read."""
        attributes = self.attributes(window)
        if not attributes or attributes.map_state != IS_VIEWABLE:
            return None
        image = self.x11.XGetImage(self.dpy, window, 0, 0, attributes.width, attributes.height, ~0 & (2**64 - 1),
                                   Z_PIXMAP)
        if not image:
            return None
        try:
            contents = image.contents
            if contents.bits_per_pixel != 32:
                sys.exit("the benchmark needs a 24-bit display")
            data = ctypes.string_at(contents.data, contents.bytes_per_line * contents.height)
            return Frame(contents.width, contents.height, contents.bytes_per_line, data)
        finally:
            image.contents.destroy_image(image)

    # -------------------------------------------------------------- input

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.dpy, -1, x, y, 0)
        self.x11.XSync(self.dpy, 0)

    def click(self, button=1):
        """A press and, a moment later as from a hand, its release; the monotonic milliseconds at which the release
        was sent (taken before it goes, so that a wait of ours for the server is never a program's time saved)."""
        self.xtst.XTestFakeButtonEvent(self.dpy, button, 1, 0)
        self.x11.XSync(self.dpy, 0)
        time.sleep(0.03)
        released = time.monotonic() * 1e3
        self.xtst.XTestFakeButtonEvent(self.dpy, button, 0, 0)
        self.x11.XSync(self.dpy, 0)
        return released

    def key(self, name):
        code = self.x11.XKeysymToKeycode(self.dpy, self.x11.XStringToKeysym(name.encode()))
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 0, 0)
        self.x11.XFlush(self.dpy)

    def park_pointer(self):
        """The pointer to the screen's far corner, away from every window, so that no hover or tooltip is
        drawn while a page is timed."""
        self.move(self.width - 1, self.height - 1)

    def close(self):
        if getattr(self, "dpy", None):
            self.x11.XCloseDisplay(self.dpy)
            self.dpy = None
        for process in (self.window_manager, self.server):
            if process is not None and process.poll() is None:
                process.terminate()
                process.wait()
