#!/usr/bin/env python3
"""Measures the viewer against its floor and its peers, side by side, and prints the tables.

Run through bench/run.sh, which builds what this needs. Every program starts under one private Xvfb with openbox,
one after another, alternating. The same moments are taken from outside for each of them: the window on screen
(its top-level window mapped and viewable), the start page painted (the window's pixels still for half a second
with a page of the atlas in them), a click to its page painted (the same, from the click's release), and the
proportional set size of the whole process tree from /proc. The viewer and the floor also report their own moments on the
logging category tevrolan.timing (monotonic milliseconds), which the first table holds against each other.
"""

import argparse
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

import peers
from xdisplay import Display

POLL_S = 0.010
STILL_MS = 500
ASSISTANT = "/usr/lib/qt6/bin/assistant"
ZEAL = "/usr/bin/zeal"
NAVIGATIONS = 200


def now_ms():
    return time.monotonic() * 1e3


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


def engine_seen(pid):
    """"web" when the browser engine's helper processes run under `pid`, else "light"."""
    for p in process_tree(pid)[1:]:
        try:
            with open(f"/proc/{p}/cmdline", "rb") as f:
                if b"QtWebEngineProcess" in f.read().split(b"\0")[0]:
                    return "web"
        except OSError:
            pass
    return "light"


class Run:
    """One program started under the display; its diagnostic lines are queued as they come."""

    def __init__(self, argv, env):
        self.lines = queue.Queue()
        self.started = now_ms()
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
            if line.startswith("Application Error"):
                raise RuntimeError(f"the program refused to start: {self.log[-5:]}")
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


# ------------------------------------------------------------ pixels from outside


class Window:
    """The program's top-level window as the display shows it, grabbed every POLL_S.

    `mask` holds the squares that change by themselves while the program idles (a text caret, a clock): a change
    only there is no change of the page."""

    def __init__(self, display, run, mask):
        self.display, self.run, self.mask = display, run, mask
        self.id = None

    def wait_mapped(self, timeout=60.0):
        """Milliseconds from the start until the window is mapped and viewable."""
        deadline = time.monotonic() + timeout
        while True:
            now = now_ms()
            self.id = self.display.viewable_window_of({self.run.process.pid})
            if self.id is not None:
                return now - self.run.started
            if self.run.process.poll() is not None:
                raise RuntimeError(f"the program ended before its window showed; last lines: {self._tail()}")
            if time.monotonic() > deadline:
                raise RuntimeError(f"no window within {timeout} s; last lines: {self._tail()}")
            time.sleep(POLL_S)

    def _tail(self):
        lines = []
        while not self.run.lines.empty():
            line = self.run.lines.get()
            if line is not None:
                lines.append(line)
                self.run.log.append(line)
        return (self.run.log + lines)[-5:]

    def grab(self):
        frame = self.display.grab(self.id)
        if frame is None:
            raise RuntimeError("the window went away")
        return frame

    def _changes(self, frame, previous):
        if previous is None:
            return frame.changed_tiles(None)
        if frame.data == previous.data:
            return set()
        return frame.changed_tiles(previous) - self.mask

    def wait_painted(self, since_ms, settled, still_ms=STILL_MS, timeout=60.0, page_only=True):
        """(the moment of the last change, in ms from `since_ms`, the frame then) once `settled(frame)` holds and
        the window has stayed still for `still_ms`. With `page_only`, only the document page counts, the squares
        around its text: a status bar filled in a second after the start is no part of the page painted."""
        deadline = time.monotonic() + timeout
        previous, changes, area = None, [], None
        while True:
            tick = now_ms()
            frame = self.grab()
            tiles = self._changes(frame, previous)
            if tiles:
                changes.append((tick, tiles))
            previous = frame
            if settled(frame):
                if page_only and (tiles or area is None):
                    area = frame.tiles_of(frame.text_box())
                last = max((t for t, ts in changes if not page_only or ts & area), default=changes[0][0])
                if tick - last >= still_ms:
                    return last - since_ms, frame
            if time.monotonic() > deadline:
                raise RuntimeError(f"the window did not settle within {timeout} s")
            time.sleep(max(0.0, POLL_S - (now_ms() - tick) / 1e3))

    def wait_still(self, still_ms, timeout=10.0):
        """The frame once nothing but the idle squares has changed for `still_ms`."""
        try:
            return self.wait_painted(now_ms(), lambda frame: True, still_ms, timeout, page_only=False)[1]
        except RuntimeError:
            return self.grab()

    def learn_idle_changes(self, seconds):
        """The squares that change while nobody touches the program, each widened by three squares to either side:
        a clock's hours and minutes turn over less often than its seconds."""
        tiles, previous = set(), self.grab()
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            time.sleep(POLL_S)
            frame = self.grab()
            if frame.data != previous.data:
                tiles |= frame.changed_tiles(previous)
            previous = frame
        return {(x + dx, y) for x, y in tiles for dx in range(-3, 4)}

    def click_to_page(self, x, y):
        """Milliseconds from a click at (x, y) on the screen until the window holds a new page and is still: at
        least a tenth of it differs from before the click. The click counts from its release, when every one of
        these programs acts on it: the hand's time between press and release belongs to none of them."""
        self.display.move(x, y)
        before = self.wait_still(300)
        clicked = self.display.click()
        self.display.park_pointer()

        def new_page(frame):
            return len(frame.changed_tiles(before) - self.mask) >= 0.1 * frame.tile_count()

        return self.wait_painted(clicked, new_page, timeout=30)[0], clicked


def first_link_of_start_page(window):
    """The screen point of the first line of the start page's first link, scrolled into view with the wheel.

    The start page's links are its only indented lines in the accent colour: the headings above them start at the
    text's left edge, which the page's first heading shows before any scrolling. A line is taken once it stays
    where it is while the window is still, so that a scroll still under way is not clicked into."""
    frame = window.wait_still(300)
    box = frame.text_box()
    if box is None or not frame.shows_atlas_page():
        raise RuntimeError("no atlas page in the window")
    heading_left = frame.accent_bands(box)[0][2]
    left, top = window.display.origin(window.id)
    window.display.move(left + (box[0] + box[2]) // 2, top + (box[1] + box[3]) // 2)
    candidate = None
    for _ in range(80):
        found = None
        for band_top, band_bottom, band_left, xs in frame.accent_bands(frame.text_box()):
            if band_left >= heading_left + 12 and band_bottom - band_top >= 8:
                found = (band_top, band_bottom, sorted(xs)[len(xs) // 2])
                break
        if found and candidate and abs(found[0] - candidate[0]) <= 2:
            return left + found[2], top + (found[0] + found[1]) // 2
        candidate = found
        if not found:
            window.display.click(5)
        frame = window.wait_still(150 if not found else 400, timeout=3)
    raise RuntimeError("the start page's first link was not found")


# ------------------------------------------------------------ one start of one program


class Program:
    def __init__(self, name, label, argv, kind, navigate=True, navigations=False):
        self.name, self.label, self.argv, self.kind = name, label, argv, kind
        self.navigate, self.navigations = navigate, navigations
        self.mask = set()
        self.window_size = None


def open_first_entry(display, run, window, contents):
    """The viewer's first contents group opened and its first entry clicked: (ms to 'loaded', ms to painted, url)."""
    x, y, row = contents
    display.move(x, y)
    display.click()
    time.sleep(0.2)
    display.key("Right")
    time.sleep(0.3)
    painted, clicked = window.click_to_page(x, y + row)
    loaded = run.expect("loaded", timeout=30)
    return float(loaded[0]) - clicked, painted, loaded[2]


def navigate_many(display, run, window, contents, count):
    """`count` pages opened one after another from the contents tree, every group expanded; each is waited for
    until loaded and still. Rows that open nothing (group headings) are left out after their first click."""
    x, y, row = contents
    group_rows = [0]
    # The first group is open already; the second heading follows its entries.
    display.move(x, y + 4 * row)
    display.click()
    time.sleep(0.2)
    display.key("KP_Multiply")
    window.wait_still(200)
    rows = [r for r in range(1, 31) if r not in group_rows]
    done, at = 0, 0
    while done < count:
        if not rows:
            raise RuntimeError("no contents row opens a page")
        r = rows[at % len(rows)]
        display.move(x, y + r * row)
        display.click()
        try:
            run.expect("loaded", timeout=5)
        except RuntimeError:
            rows.remove(r)
            continue
        window.wait_still(100, timeout=3)
        done += 1
        at += 1


def screenshot(display, folder, name):
    if folder:
        subprocess.run(["import", "-display", display.name, "-window", "root", os.path.join(folder, f"{name}.png")],
                       check=False)


def measure(program, display, env, settle, warm_up=False, shots=None):
    """The figures of one start of `program`; with `warm_up`, it learns what changes while the program idles and
    the viewer tells the floor its pane and pages, and `shots` is a folder for a screenshot of the start page and
    one of the page its click opened."""
    run = Run(program.argv, env)
    figures, facts = {}, {}
    try:
        window = Window(display, run, program.mask)
        figures["window_x"] = window.wait_mapped()
        attributes = display.attributes(window.id)
        program.window_size = (attributes.width, attributes.height)
        contents = None
        if warm_up:
            # Long enough for a peer's first start to build its search index.
            time.sleep(3.0 if program.kind != "peer" else 8.0)
            program.mask = window.mask = window.learn_idle_changes(2.5)
            screenshot(display, shots, f"{program.name}-start")
        else:
            figures["painted_x"] = window.wait_painted(run.started, lambda frame: frame.shows_atlas_page())[0]
        if program.kind in ("ours", "floor"):
            figures["window"] = float(run.expect("painted")[0]) - run.started
            if program.kind == "ours":
                contents = tuple(int(v) for v in run.expect("contents"))
                facts["pane"] = tuple(int(v) for v in run.expect("pane"))
            else:
                facts["target"] = tuple(int(v) for v in run.expect("target"))
            loaded = run.expect("loaded")
            figures["startup"] = float(loaded[0]) - run.started
            facts["start_url"] = loaded[2]
        time.sleep(settle)
        figures["memory"] = pss_kib(process_tree(run.process.pid)) / 1024.0
        if program.kind == "ours":
            facts["engine"] = engine_seen(run.process.pid)
        if not program.navigate:
            return figures, facts
        if program.kind == "ours":
            figures["navigation"], figures["click_x"], facts["next_url"] = open_first_entry(display, run, window,
                                                                                             contents)
        elif program.kind == "floor":
            figures["click_x"], clicked = window.click_to_page(*facts["target"])
            figures["navigation"] = float(run.expect("loaded", timeout=30)[0]) - clicked
        else:
            figures["click_x"], _ = window.click_to_page(*first_link_of_start_page(window))
        if warm_up:
            screenshot(display, shots, f"{program.name}-click")
        if program.navigations and not warm_up:
            navigate_many(display, run, window, contents, NAVIGATIONS)
            time.sleep(settle)
            figures["memory_after"] = pss_kib(process_tree(run.process.pid)) / 1024.0
        return figures, facts
    finally:
        run.stop()


def measure_again_on_failure(program, display, env, settle, failures, attempts=3, **options):
    """measure(), started afresh when a start fails (a click that opened nothing, a window that never settled);
    every failure is kept for the report."""
    for attempt in range(attempts):
        try:
            return measure(program, display, env, settle, **options)
        except RuntimeError as error:
            failures.append(f"{program.name}: {error}")
            print(f"{program.name}: {error}; starting it again", file=sys.stderr, flush=True)
    raise RuntimeError(f"{program.name} failed {attempts} starts in a row")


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


# ------------------------------------------------------------- the window manager


def write_openbox_config(path, size=None):
    """The system's openbox configuration, with the peers' windows opened at `size` (the viewer's window, so that
    every program paints a window of the same size)."""
    with open("/etc/xdg/openbox/rc.xml", encoding="utf-8") as f:
        config = f.read()
    if size:
        rules = "".join(f'<application name="{name}"><size><width>{size[0]}</width><height>{size[1]}</height>'
                        f'</size></application>' for name in ("assistant", "zeal"))
        config = config.replace("<applications>", "<applications>" + rules, 1)
    with open(path, "w", encoding="utf-8") as f:
        f.write(config)


def private_home(folder):
    """A home of the benchmark's own for every program, so that none reads or writes the user's settings."""
    runtime = os.path.join(folder, "runtime")
    os.makedirs(runtime, exist_ok=True)
    os.chmod(runtime, 0o700)
    return {"HOME": folder, "XDG_CONFIG_HOME": os.path.join(folder, ".config"),
            "XDG_DATA_HOME": os.path.join(folder, ".local", "share"),
            "XDG_CACHE_HOME": os.path.join(folder, ".cache"), "XDG_RUNTIME_DIR": runtime}


# -------------------------------------------------------------------- report


def summary(values):
    return statistics.median(values), max(values), min(values)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", required=True, help="the release build folder")
    parser.add_argument("--runs", type=int, default=7, help="measured starts of each program")
    parser.add_argument("--records", type=int, default=100000)
    parser.add_argument("--settle", type=float, default=2.0, help="seconds between the page painted and reading "
                        "memory")
    parser.add_argument("--screenshots", metavar="FOLDER", help="keep a screenshot of each program's start page "
                        "and of the page its click opened, from its first start")
    args = parser.parse_args()
    # Ended from outside, the driver still ends what it started: its display and the program running on it.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(1))
    if args.screenshots:
        os.makedirs(args.screenshots, exist_ok=True)

    # Absolute, for the programs that change their working folder (openbox reads its configuration later).
    args.build = os.path.abspath(args.build)
    program_folder = os.path.join(args.build, "bin")
    viewer = os.path.join(program_folder, "tevrolan")
    floor = os.path.join(args.build, "bench-bin", "tevrolan-floor")
    searchbench = os.path.join(args.build, "bench-bin", "tevrolan-searchbench")
    large = os.path.join(args.build, f"bench-atlas-{args.records}")
    make_large_atlas(program_folder, large, args.records)
    texts = os.path.join(program_folder, "texts")
    collection = peers.make_help_collection(texts, os.path.join(args.build, "bench-peers", "assistant"))
    docset = peers.make_docset(texts, os.path.join(args.build, "bench-peers", "zeal"))
    home = os.path.join(args.build, "bench-home")
    peers.zeal_settings(home, os.path.dirname(docset))
    openbox_config = os.path.join(args.build, "bench-openbox.xml")
    write_openbox_config(openbox_config)

    display = Display(openbox_config)
    env = dict(os.environ)
    for name in ("QT_QPA_PLATFORM", "QT_LOGGING_RULES", "QT_MESSAGE_PATTERN", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    env.update(private_home(home))
    env.update({"DISPLAY": display.name, "QT_QPA_PLATFORM": "xcb", "QT_LOGGING_RULES": "tevrolan.timing=true",
                "QT_FORCE_STDERR_LOGGING": "1"})
    if os.geteuid() == 0:
        env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"

    ours = Program("ours", "Тевролан, light engine", [viewer, program_folder, "--engine=light"], "ours",
                   navigations=True)
    web = Program("web", "Тевролан, web engine", [viewer, program_folder, "--engine=web"], "ours")
    big = Program("large", f"Тевролан at {args.records} records", [viewer, large, "--engine=light"], "ours",
                  navigate=False)
    assistant = Program("assistant", "Qt Assistant", [ASSISTANT, "-collectionFile", collection], "peer")
    zeal = Program("zeal", "Zeal", [ZEAL, peers.atlas_pages(texts)[0][1]], "peer")
    engines, failures = {}, []
    try:
        # A first start of each fills the disk caches, learns what changes on its own in its window, and tells
        # the floor the pane's size and pages and the peers the window's size.
        _, facts = measure_again_on_failure(ours, display, env, args.settle, failures, warm_up=True,
                                            shots=args.screenshots)
        pane, start_url, next_url = facts["pane"], facts["start_url"], facts["next_url"]
        write_openbox_config(openbox_config, ours.window_size)
        display.restart_window_manager()
        floor_program = Program("floor", "floor", [floor, start_url, str(pane[0]), str(pane[1]), next_url],
                                "floor")
        programs = [ours, web, floor_program, big, assistant, zeal]
        for program in programs[1:]:
            measure_again_on_failure(program, display, env, args.settle, failures, warm_up=True,
                                     shots=args.screenshots)
            print(f"warm-up {program.name:9} window {program.window_size[0]}x{program.window_size[1]}, "
                  f"{len(program.mask)} squares change while idle", file=sys.stderr, flush=True)

        results = {p.name: [] for p in programs}
        for i in range(args.runs):
            shift = i % len(programs)
            for program in programs[shift:] + programs[:shift]:
                figures, facts = measure_again_on_failure(program, display, env, args.settle, failures)
                results[program.name].append(figures)
                if "engine" in facts:
                    engines.setdefault(program.name, set()).add(facts["engine"])
                print(f"run {i + 1}/{args.runs} {program.name:9} " +
                      " ".join(f"{k}={v:.1f}" for k, v in figures.items()), file=sys.stderr, flush=True)
    finally:
        display.close()

    search = subprocess.run([searchbench, program_folder, large, "--benchmark_format=json",
                             "--benchmark_filter=keystroke"], capture_output=True, text=True, check=True,
                            env={**os.environ, "QT_QPA_PLATFORM": "offscreen"})
    keystrokes = [b for b in json.loads(search.stdout)["benchmarks"]
                  if b.get("run_type") == "iteration" and b["name"].startswith("keystroke/")]
    print_tables(args, programs, results, keystrokes, pane, engines)
    for failure in failures:
        print(f"A start that failed and was made again: {failure}")


def print_table(header, rows):
    widths = [max(len(str(r[i])) for r in rows + [header]) for i in range(len(header))]
    for r in [header, tuple("-" * w for w in widths)] + rows:
        print("| " + " | ".join(str(c).ljust(widths[i]) for i, c in enumerate(r)) + " |")


def print_tables(args, programs, results, keystrokes, pane, engines):
    def column(name, key):
        return [r[key] for r in results[name] if key in r]

    def pair(values):
        m, w, _ = summary(values)
        return f"{m:.0f} / {w:.0f}"

    # Every program, the same moments from outside.
    print(f"Tevrolan benchmark: {args.runs} alternating starts of each program under one Xvfb with openbox.")
    print()
    outside = [("window on screen, ms", "window_x"), ("start page painted, ms", "painted_x"),
               ("click to page painted, ms", "click_x"), ("memory at the start page (PSS), MiB", "memory")]
    header = ("program",) + tuple(f"{label} median / worst" for label, _ in outside) + (
        "own moments: first paint / page loaded / click to loaded, ms",)
    rows = []
    for program in programs:
        cells = tuple(pair(column(program.name, key)) if column(program.name, key) else "-" for _, key in outside)
        own = " / ".join(f"{summary(column(program.name, key))[0]:.0f}" if column(program.name, key) else "-"
                         for key in ("window", "startup", "navigation"))
        label = program.label
        if program.name in engines:
            label += f" (engine seen: {', '.join(sorted(engines[program.name]))})"
        rows.append((label,) + cells + (own,))
    print_table(header, rows)
    print()

    rows = []

    def compare(label, key, name, against, against_key, target, against_label):
        m, w, lo = summary(column(name, key))
        fm, fw, flo = summary(column(against, against_key))
        ok = "yes" if m / fm <= target else "NO"
        rows.append((label, f"{m:.0f} / {w:.0f}", f"{fm:.0f} / {fw:.0f}", f"{m / fm:.2f} / {w / fw:.2f}",
                     f"<= {target:.2f}x {against_label}", ok, f"{lo:.0f}-{w:.0f} vs {flo:.0f}-{fw:.0f}"))

    def growth(label, key, against, target=None):
        m, w, lo = summary(column("large", key))
        fm, fw, flo = summary(column(against, key))
        ok = "-" if target is None else ("yes" if m / fm <= target else "NO")
        rows.append((label, f"{m:.0f} / {w:.0f}", f"{fm:.0f} / {fw:.0f}", f"{m / fm:.2f} / {w / fw:.2f}",
                     "-" if target is None else f"<= {target:.2f}x sample atlas", ok,
                     f"{lo:.0f}-{w:.0f} vs {flo:.0f}-{fw:.0f}"))

    compare("window on screen, ms", "window_x", "ours", "assistant", "window_x", 1.0, "Qt Assistant")
    compare("memory at the start page (PSS), MiB", "memory", "ours", "assistant", "memory", 1.0, "Qt Assistant")
    compare("click to page painted, ms", "click_x", "ours", "web", "click_x", 0.3, "web engine")
    compare(f"memory after {NAVIGATIONS} pages (PSS), MiB", "memory_after", "ours", "ours", "memory", 1.1,
            "at the start page")
    compare("first paint (own moment), ms", "window", "ours", "floor", "window", 0.40, "floor")
    compare("start-up (own moment), ms", "startup", "ours", "floor", "startup", 1.15, "floor")
    compare("navigation (own moment), ms", "navigation", "ours", "floor", "navigation", 1.10, "floor")
    compare("memory (PSS), MiB", "memory", "ours", "floor", "memory", 1.10, "floor")
    growth(f"start-up at {args.records} records, ms", "startup", "ours", 1.50)
    growth(f"memory at {args.records} records, MiB", "memory", "ours")
    growth(f"window at {args.records} records, ms", "window", "ours")
    for bench in keystrokes:
        count = int(bench["records"])
        target = 2.0 if count < 1000 else 8.0
        ok = "yes" if bench["worst_ms"] <= target else "NO"
        rows.append((f"search keystroke at {count} records, ms", f"{bench['median_ms']:.3f} / {bench['worst_ms']:.3f}",
                     "-", "-", f"<= {target:g} worst", ok,
                     f"{int(bench['iterations'])} keystrokes in {int(bench['passes'])} passes; slowest: "
                     f"{bench.get('label', '?')}, 90% of its passes within {bench['worst_p90_ms']:.3f} ms; "
                     f"99% within {bench['p99_ms']:.3f} ms, 99.9% within {bench['p999_ms']:.3f} ms; "
                     f"slowest single keystroke {bench['max_ms']:.3f} ms"))
    print("Targets: Тевролан with the light engine (--engine=light) against the program named in each target; the "
          f"floor is Qt with one browser view of the pane's size ({pane[0]}x{pane[1]}) on the same start page.")
    print_table(("figure", "ours median / worst", "against median / worst", "ratio median / worst", "target",
                 "met", "noise: ours min-max vs against min-max"), rows)
    if engines.get("ours") != {"light"} or engines.get("web") != {"web"}:
        print(f"Note: the engines seen were {engines.get('ours')} for --engine=light and {engines.get('web')} for "
              "--engine=web (a web engine shows its helper processes); a program that does not know the option "
              "shows its one engine in both.")


if __name__ == "__main__":
    main()
