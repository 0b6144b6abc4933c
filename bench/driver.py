#!/usr/bin/env python3
"""Measures the viewer against its floor, side by side, and prints one table.

Run through bench/run.sh, which builds what this needs. Every process figure is
taken from outside: the driver starts the program under its own Xvfb, reads the
moments the program reports on its diagnostic channel (the logging category
tevrolan.timing, monotonic milliseconds), clicks through XTEST and sums the
proportional set size of the whole process tree from /proc.
"""

import argparse
import ctypes
import json
import os
import queue
import random
import shutil
import signal
import sqlite3
import statistics
import subprocess
import sys
import threading
import time

# ---------------------------------------------------------------- the X server


class Display:
    """A private Xvfb and an XTEST connection to it."""

    def __init__(self, width=1280, height=1024):
        number = 91
        while os.path.exists(f"/tmp/.X11-unix/X{number}") or os.path.exists(f"/tmp/.X{number}-lock"):
            number += 1
        self.name = f":{number}"
        self.server = subprocess.Popen(
            ["Xvfb", self.name, "-screen", "0", f"{width}x{height}x24", "-nolisten", "tcp"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 10
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XFlush.argtypes = [ctypes.c_void_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11.XStringToKeysym.restype = ctypes.c_ulong
        self.x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
        self.x11.XKeysymToKeycode.restype = ctypes.c_ubyte
        self.x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.dpy = None
        while self.dpy is None:
            if time.monotonic() > deadline:
                self.close()
                sys.exit("Xvfb did not start")
            if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                self.dpy = self.x11.XOpenDisplay(self.name.encode()) or None
            if self.dpy is None:
                time.sleep(0.05)

    def move(self, x, y):
        self.xtst.XTestFakeMotionEvent(self.dpy, -1, x, y, 0)
        self.x11.XSync(self.dpy, 0)

    def click(self):
        self.xtst.XTestFakeButtonEvent(self.dpy, 1, 1, 0)
        self.xtst.XTestFakeButtonEvent(self.dpy, 1, 0, 0)
        self.x11.XFlush(self.dpy)

    def key(self, name):
        code = self.x11.XKeysymToKeycode(self.dpy, self.x11.XStringToKeysym(name.encode()))
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 1, 0)
        self.xtst.XTestFakeKeyEvent(self.dpy, code, 0, 0)
        self.x11.XFlush(self.dpy)

    def close(self):
        if getattr(self, "dpy", None):
            self.x11.XCloseDisplay(self.dpy)
            self.dpy = None
        if self.server.poll() is None:
            self.server.terminate()
            self.server.wait()


# ------------------------------------------------------------ process figures


def children_map():
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    return children


def process_tree(pid):
    children = children_map()
    tree, todo = [], [pid]
    while todo:
        p = todo.pop()
        tree.append(p)
        todo.extend(children.get(p, []))
    return tree


def pss_kib(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
                        break
        except OSError:
            pass
    return total


class Run:
    """One program started under the display; its diagnostic lines are queued as they come."""

    def __init__(self, argv, env):
        self.lines = queue.Queue()
        self.started = time.monotonic() * 1e3
        self.process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        text=True, errors="replace")
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()
        self.log = []

    def _read(self):
        for line in self.process.stderr:
            self.lines.put(line.rstrip("\n"))
        self.lines.put(None)

    def expect(self, word, timeout=60.0):
        """The fields after "tevrolan.timing: <word>" of the next such line."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                line = self.lines.get(timeout=max(0.0, deadline - time.monotonic()))
            except queue.Empty:
                raise RuntimeError(f"no '{word}' within {timeout} s; last lines: {self.log[-5:]}")
            if line is None:
                raise RuntimeError(f"the program ended before '{word}'; last lines: {self.log[-5:]}")
            self.log.append(line)
            prefix = f"tevrolan.timing: {word} "
            if line.startswith(prefix):
                return line[len(prefix):].split()

    def stop(self):
        tree = process_tree(self.process.pid)
        self.process.terminate()
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        # The engine's helpers leave with the browser process; any that linger are ours to end.
        deadline = time.monotonic() + 5
        for pid in tree[1:]:
            while os.path.exists(f"/proc/{pid}") and time.monotonic() < deadline:
                time.sleep(0.02)
            if os.path.exists(f"/proc/{pid}"):
                try:
                    os.kill(pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
        self.reader.join(timeout=5)


def measure(kind, argv, env, display, settle, navigate):
    """window, start-up, navigation (ms) and memory (MiB) of one start of one program."""
    run = Run(argv, env)
    try:
        painted = float(run.expect("painted")[0])
        figures = {"window": painted - run.started}
        if kind == "viewer":
            x, y, row = (int(v) for v in run.expect("contents"))
            pane = tuple(int(v) for v in run.expect("pane"))
        else:
            x, y = (int(v) for v in run.expect("target"))
            pane = None
        loaded = run.expect("loaded")
        figures["startup"] = float(loaded[0]) - run.started
        start_url = loaded[2]
        time.sleep(settle)
        figures["memory"] = pss_kib(process_tree(run.process.pid)) / 1024.0
        next_url = None
        if navigate:
            if kind == "viewer":
                # The first group heading: selected, opened with the arrow key, and its first entry clicked.
                display.move(x, y)
                display.click()
                time.sleep(0.2)
                display.key("Right")
                time.sleep(0.3)
                display.move(x, y + row)
            else:
                display.move(x, y)
            time.sleep(0.1)
            clicked = time.monotonic() * 1e3
            display.click()
            loaded = run.expect("loaded", timeout=30)
            figures["navigation"] = float(loaded[0]) - clicked
            next_url = loaded[2]
        return figures, pane, start_url, next_url
    finally:
        run.stop()


# ------------------------------------------------------------- the big atlas


def make_large_atlas(sample, folder, records):
    """An atlas of `records` records: the sample's own rows first, then generated ones of about 300
    characters of description each, built from the sample's words. Rebuilt only when missing."""
    stamp = os.path.join(folder, f".records-{records}")
    if os.path.exists(stamp):
        return
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for part in ("texts", "skins"):
        shutil.copytree(os.path.join(sample, part), os.path.join(folder, part), symlinks=True)
    source = sqlite3.connect(f"file:{os.path.join(sample, 'basa.mdb')}?mode=ro", uri=True)
    rows = source.execute("select Ni, files, names, opis from main").fetchall()
    source.close()
    words = " ".join(r[3] or "" for r in rows).split()
    pages = [r[1] for r in rows if r[1]]
    rng = random.Random(100000)
    db = sqlite3.connect(os.path.join(folder, "basa.mdb"))
    db.execute("PRAGMA journal_mode = OFF")
    db.execute("CREATE TABLE main (Ni INTEGER NOT NULL, files TEXT NOT NULL, names TEXT NOT NULL, "
               "opis TEXT NOT NULL)")
    db.executemany("INSERT INTO main VALUES (?, ?, ?, ?)", rows)
    generated = []
    for n in range(records - len(rows)):
        start = rng.randrange(len(words))
        text = []
        while sum(len(w) + 1 for w in text) < 300:
            text.append(words[(start + len(text)) % len(words)])
        ni = 100000 + n
        generated.append((ni, pages[n % len(pages)], f"Запись {ni}. " + " ".join(text[:4]), " ".join(text)))
    db.executemany("INSERT INTO main VALUES (?, ?, ?, ?)", generated)
    db.commit()
    db.close()
    open(stamp, "w").close()


# -------------------------------------------------------------------- report


def summary(values):
    return statistics.median(values), max(values), min(values)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True, help="the release build folder")
    parser.add_argument("--runs", type=int, default=7, help="measured starts of each program")
    parser.add_argument("--records", type=int, default=100000)
    parser.add_argument("--settle", type=float, default=2.0, help="seconds between 'loaded' and reading memory")
    args = parser.parse_args()

    program_folder = os.path.join(args.build, "bin")
    viewer = os.path.join(program_folder, "tevrolan")
    floor = os.path.join(args.build, "bench-bin", "tevrolan-floor")
    searchbench = os.path.join(args.build, "bench-bin", "tevrolan-searchbench")
    large = os.path.join(args.build, f"bench-atlas-{args.records}")
    make_large_atlas(program_folder, large, args.records)

    display = Display()
    env = dict(os.environ)
    for name in ("QT_QPA_PLATFORM", "QT_LOGGING_RULES", "QT_MESSAGE_PATTERN", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    env.update({"DISPLAY": display.name, "QT_QPA_PLATFORM": "xcb", "QT_LOGGING_RULES": "tevrolan.timing=true",
                "QT_FORCE_STDERR_LOGGING": "1"})
    if os.geteuid() == 0:
        env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"

    try:
        # A first start of each fills the disk cache and tells the floor the pane's size and the pages.
        _, pane, start_url, next_url = measure("viewer", [viewer, program_folder], env, display, args.settle, True)
        floor_argv = [floor, start_url, str(pane[0]), str(pane[1]), next_url]
        measure("floor", floor_argv, env, display, args.settle, True)
        measure("viewer", [viewer, large], env, display, args.settle, False)

        programs = [("viewer", [viewer, program_folder]), ("floor", floor_argv), ("large", [viewer, large])]
        results = {name: [] for name, _ in programs}
        for i in range(args.runs):
            order = programs[i % 3:] + programs[:i % 3]
            for name, argv in order:
                figures, _, _, _ = measure("floor" if name == "floor" else "viewer", argv, env, display,
                                           args.settle, name != "large")
                results[name].append(figures)
                print(f"run {i + 1}/{args.runs} {name:6} " +
                      " ".join(f"{k}={v:.1f}" for k, v in figures.items()), file=sys.stderr, flush=True)
    finally:
        display.close()

    search = subprocess.run([searchbench, program_folder, large, "--benchmark_format=json",
                             "--benchmark_filter=keystroke"], capture_output=True, text=True, check=True,
                            env={**os.environ, "QT_QPA_PLATFORM": "offscreen"})
    keystrokes = [b for b in json.loads(search.stdout)["benchmarks"]
                  if b.get("run_type") == "iteration" and b["name"].startswith("keystroke/")]

    def column(name, key):
        return [r[key] for r in results[name]]

    rows = []

    def compare(label, key, against, unit, target):
        m, w, lo = summary(column("viewer" if against != "viewer" else "large", key))
        fm, fw, flo = summary(column(against, key))
        ratio, worst_ratio = m / fm, w / fw
        ok = "yes" if ratio <= target else "NO"
        rows.append((label, f"{m:.0f} / {w:.0f}", f"{fm:.0f} / {fw:.0f}", f"{ratio:.2f} / {worst_ratio:.2f}",
                     f"<= {target:.2f}", ok, f"{lo:.0f}-{w:.0f} vs {flo:.0f}-{fw:.0f} {unit}"))

    compare("window on screen, ms", "window", "floor", "ms", 0.40)
    compare("start-up, ms", "startup", "floor", "ms", 1.15)
    compare("navigation, ms", "navigation", "floor", "ms", 1.10)
    compare("memory (PSS), MiB", "memory", "floor", "MiB", 1.10)
    compare(f"start-up at {args.records} records, ms", "startup", "viewer", "ms", 1.50)
    m, w, lo = summary(column("large", "memory"))
    fm, fw, flo = summary(column("viewer", "memory"))
    rows.append((f"memory at {args.records} records, MiB", f"{m:.0f} / {w:.0f}", f"{fm:.0f} / {fw:.0f}",
                 f"{m / fm:.2f} / {w / fw:.2f}", "-", "-", f"{lo:.0f}-{w:.0f} vs {flo:.0f}-{fw:.0f} MiB"))
    m, w, lo = summary(column("large", "window"))
    fm, fw, flo = summary(column("viewer", "window"))
    rows.append((f"window at {args.records} records, ms", f"{m:.0f} / {w:.0f}", f"{fm:.0f} / {fw:.0f}",
                 f"{m / fm:.2f} / {w / fw:.2f}", "-", "-", f"{lo:.0f}-{w:.0f} vs {flo:.0f}-{fw:.0f} ms"))
    for bench in keystrokes:
        count = int(bench["records"])
        target = 1.0 if count < 1000 else 16.0
        ok = "yes" if bench["worst_ms"] < target else "NO"
        rows.append((f"search keystroke at {count} records, ms", f"{bench['median_ms']:.3f} / {bench['worst_ms']:.3f}",
                     "-", "-", f"< {target:g} worst", ok,
                     f"{int(bench['iterations'])} keystrokes in {int(bench['passes'])} passes; slowest: "
                     f"{bench.get('label', '?')}, 90% of its passes within {bench['worst_p90_ms']:.3f} ms; "
                     f"99% within {bench['p99_ms']:.3f} ms, 99.9% within {bench['p999_ms']:.3f} ms; "
                     f"slowest single keystroke {bench['max_ms']:.3f} ms"))

    header = ("figure", "ours median / worst", "floor median / worst", "ratio median / worst", "target", "met",
              "noise: ours min-max vs floor min-max")
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
    print(f"Tevrolan benchmark: {args.runs} alternating starts each; the floor is Qt with one browser view of the "
          f"pane's size ({pane[0]}x{pane[1]}) on the same start page; the growth rows hold the viewer on "
          f"{args.records} records against the viewer on the sample atlas.")
    for r in [header, tuple("-" * w for w in widths)] + rows:
        print("| " + " | ".join(str(c).ljust(widths[i]) for i, c in enumerate(r)) + " |")


if __name__ == "__main__":
    main()
