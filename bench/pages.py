#!/usr/bin/env python3
"""Pages an atlas can hold, of every size and shape, as the start page of a copy of the sample atlas: for each page
and engine, the time from the start until the page is loaded and the window still, the peak resident size of the
whole process tree (the web engine's helpers too), as each process's resident size summed and as its proportional
share (PSS, which counts once what the processes share), the program's own process's peak resident size (the
kernel's high-water mark, which no sampling misses), and whether the window still answers a keystroke within a
second once the page is shown. Run after bench/run.sh (or any build) has built tevrolan and the sample atlas:

    python3 -B bench/pages.py --build build-bench [--only NAME] [--screenshots FOLDER]

Targets: the window answers on every page; the light engine has the page on screen within a second on every page
within its limits; the process tree stays under 500 MiB (PSS) on every page.
"""

import argparse
import os
import struct
import zlib
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from driver import Run, Window, now_ms, private_home, process_tree, pss_kib, write_openbox_config
from xdisplay import Display

PARAGRAPH = ("<p>Феррит представляет собой твёрдый раствор углерода в альфа-железе; зёрна светлые, "
             "границы тонкие.</p>\n")
ROW = "<tr><td>{0}</td><td>Феррит, зерно</td><td>х500</td></tr>\n"


def page(title, body):
    return f'<html><head><meta charset="utf-8"><title>{title}</title></head><body>\n{body}\n</body></html>\n'


def paragraphs(size):
    return page("paragraphs", PARAGRAPH * max(1, size // len(PARAGRAPH.encode())))


def rows(size):
    count = max(1, size // len(ROW.format(10000).encode()))
    return page("rows", "<table border=1>" + "".join(ROW.format(i) for i in range(count)) + "</table>")


def png(width, height):
    """A white RGB PNG of the given size, made without any library."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
    raw = (b"\0" + b"\xff" * (3 * width)) * height
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def utf16(text):
    return b"\xff\xfe" + text.encode("utf-16-le")


def nested_div_rule(depth, combinators):
    rule = "p" + " div" * combinators
    return page("selector", f"<style>{rule} {{ color: red }}</style>" + "<div>" * depth + "Феррит" + "</div>" * depth)


def sparse(size):
    """A file of `size` bytes that takes no room on disk."""
    return ("sparse", size)


# The pages of the second round of hostile input: each costs an engine in its own way. A maker gives the page's
# text or bytes, or both and the other files of the texts/ folder the page names.
COSTLY = {
    "utf16-b-30000": lambda: utf16(page("b", "<b>" * 30000 + "Феррит")),
    "utf16-div-20000": lambda: utf16(page("div", "<div>" * 20000 + "Феррит" + "</div>" * 20000)),
    "utf7-b-30000": lambda: ('<html><head><meta charset="utf-7"><title>utf7</title></head><body>' +
                             "+ADw-b+AD4-" * 30000 + " Ferrit").encode(),
    "nul-byte": lambda: page("nul", "<p>Феррит</p>\0<p>Перлит</p>"),
    "import-cycle": lambda: (page("import", "<link rel=stylesheet href=a.css><p>Феррит</p>"),
                             {"a.css": b"@import 'b.css'; p { color: red }", "b.css": b"@import 'a.css';"}),
    "colspan-2e9": lambda: page("colspan", '<table><tr><td colspan="2000000000">Феррит</td></tr></table>'),
    "selector-5div-90": lambda: nested_div_rule(90, 5),
    "selector-12div-90": lambda: nested_div_rule(90, 12),
    "css-table-30": lambda: page("css table", '<div style="display:table">' * 30 + "Феррит" + "</div>" * 30),
    "floats-2000": lambda: page("floats", '<div style="float:left">Феррит</div>' * 2000),
    "floats-5500": lambda: page("floats", '<div style="float:left">Феррит</div>' * 5500),
    "tile-1x1-20000px": lambda: (page("tile", '<div style="background:url(dot.png);height:20000px">Феррит</div>'),
                                 {"dot.png": png(1, 1)}),
    "word-250000": lambda: page("word", "<p>" + "ф" * 250000 + "</p>"),
    "png-5600-x40": lambda: (page("big", "".join(f'<img src="big.png?{i}" width=50 height=50>' for i in range(40))),
                             {"big.png": png(5600, 5600)}),
    "img-3G-css-70M": lambda: (page("huge", "<link rel=stylesheet href=big.css><img src=huge.jpg><p>Феррит</p>"),
                               {"huge.jpg": sparse(3 << 30), "big.css": sparse(70_000_000)}),
}

# The pages that once stopped or ended the program, and the ordinary ones of growing size. div-20000 (and its UTF-16
# twin) take the web engine 2.4 s to load: its renderer spends 2.2 s of processor on them, our process 0.04 s more
# than on a 10 KiB page, and the engine's own view with nothing of ours around it takes 2.4 s over file: as well.
PATHOLOGICAL = {
    "div-20000": lambda: page("div", "<div>" * 20000 + "Феррит" + "</div>" * 20000),
    "table-3000": lambda: page("table", "<table><tr><td>" * 3000 + "Феррит" + "</td></tr></table>" * 3000),
    "b-30000": lambda: page("b", "<b>" * 30000 + "Феррит"),
    "rows-100000": lambda: page("rows", "<table border=1>" + "".join(ROW.format(i) for i in range(100000)) +
                                "</table>"),
    "paragraphs-33M": lambda: paragraphs(33 * 1024 * 1024),
}
SIZES = [10 * 1024, 100 * 1024, 400 * 1024, 1024 * 1024, 4 * 1024 * 1024, 10 * 1024 * 1024]


def pages():
    for name, make in PATHOLOGICAL.items():
        yield name, make
    for name, make in COSTLY.items():
        yield name, make
    for size in SIZES:
        label = f"{size // 1024}K" if size < 1024 * 1024 else f"{size // (1024 * 1024)}M"
        yield f"paragraphs-{label}", lambda size=size: paragraphs(size)
        yield f"rows-{label}", lambda size=size: rows(size)


def rss_kib(pids):
    total = 0
    for pid in pids:
        try:
            with open(f"/proc/{pid}/status") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def high_water_kib(pid):
    """The largest resident size process `pid` has had, as the kernel keeps it; 0 once it is gone."""
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


class PeakRss:
    """The largest resident size the process tree of `pid` reaches, read every 20 ms: the sum of each process's
    resident size, and of its proportional share (PSS), which counts what the web engine's processes share once."""

    def __init__(self, pid):
        self.pid, self.peak, self.peak_pss, self.own_peak, self.running = pid, 0, 0, 0, True
        self.thread = threading.Thread(target=self._watch, daemon=True)
        self.thread.start()

    def _watch(self):
        while self.running:
            tree = process_tree(self.pid)
            self.peak = max(self.peak, rss_kib(tree))
            self.peak_pss = max(self.peak_pss, pss_kib(tree))
            self.own_peak = max(self.own_peak, high_water_kib(self.pid))
            time.sleep(0.02)

    def stop(self):
        self.running = False
        self.thread.join()
        self.own_peak = max(self.own_peak, high_water_kib(self.pid))
        return self.peak / 1024.0, self.peak_pss / 1024.0, self.own_peak / 1024.0


def answers_keystroke(display, window):
    """Milliseconds until a letter typed into the search box shows in the window, or None after 1 s."""
    before = window.wait_still(300, timeout=3)
    display.key("a")
    typed = now_ms()
    try:
        while now_ms() - typed < 1000:
            if window.grab().data != before.data:
                return now_ms() - typed
            time.sleep(0.01)
        return None
    finally:
        display.key("BackSpace")


def measure(display, env, viewer, atlas, engine, shots, name):
    run = Run([viewer, atlas, f"--engine={engine}"], env)
    peak = PeakRss(run.process.pid)
    result = {"shown": "?", "loaded": None, "answer": None, "crashed": False}
    try:
        window = Window(display, run, set())
        window.wait_mapped(timeout=60)
        try:
            loaded = run.expect("loaded", timeout=150)
            result["loaded"] = float(loaded[0]) - run.started
            result["ok"] = loaded[1] == "ok"
        except RuntimeError as error:
            result["crashed"] = run.process.poll() is not None
            result["shown"] = "crashed" if result["crashed"] else "no page in 150 s"
            print(f"  {error}", file=sys.stderr)
            return result, peak.stop()
        window.wait_still(500, timeout=20)
        time.sleep(1.0)
        result["answer"] = answers_keystroke(display, window)
        result["shown"] = shown_by(run.process.pid)
        if result["shown"] == "light" and not result["ok"]:
            result["shown"] = "our page: too complex"
        if shots:
            subprocess.run(["import", "-display", display.name, "-window", "root",
                            os.path.join(shots, f"{name}-{engine}.png")], check=False)
        return result, peak.stop()
    finally:
        if peak.running:
            peak.stop()
        result["crashed"] = result["crashed"] or (run.process.poll() not in (None, 0))
        run.stop()


def shown_by(pid):
    """"web" when the web engine's helpers run, else "light"."""
    for child in process_tree(pid)[1:]:
        try:
            with open(f"/proc/{child}/comm") as f:
                if "QtWebEngine" in f.read():
                    return "web"
        except OSError:
            pass
    return "light"


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--only", action="append", help="a page's name (repeatable)")
    parser.add_argument("--engines", default="auto,light,web")
    parser.add_argument("--screenshots", metavar="FOLDER")
    args = parser.parse_args()
    viewer = os.path.join(args.build, "bin", "tevrolan")
    sample = os.path.join(args.build, "bin")
    scratch = tempfile.mkdtemp(prefix="tevrolan-pages-")
    if args.screenshots:
        os.makedirs(args.screenshots, exist_ok=True)
    openbox_config = os.path.join(scratch, "openbox.xml")
    write_openbox_config(openbox_config)
    display = Display(openbox_config)
    env = dict(os.environ)
    for name in ("QT_QPA_PLATFORM", "QT_LOGGING_RULES", "QT_MESSAGE_PATTERN", "WAYLAND_DISPLAY"):
        env.pop(name, None)
    env.update(private_home(os.path.join(scratch, "home")))
    env.update({"DISPLAY": display.name, "QT_QPA_PLATFORM": "xcb", "QT_LOGGING_RULES": "tevrolan.timing=true",
                "QT_FORCE_STDERR_LOGGING": "1"})
    if os.geteuid() == 0:
        env["QTWEBENGINE_DISABLE_SANDBOX"] = "1"
    rows_out = []
    try:
        for name, make in pages():
            if args.only and name not in args.only:
                continue
            atlas = os.path.join(scratch, name)
            shutil.copytree(sample, atlas, ignore=shutil.ignore_patterns("tevrolan*"))
            made = make()
            html, files = made if isinstance(made, tuple) else (made, {})
            if isinstance(html, str):
                html = html.encode("utf-8")
            with open(os.path.join(atlas, "texts", "default.htm"), "wb") as f:
                f.write(html)
            for relative, content in files.items():
                with open(os.path.join(atlas, "texts", relative), "wb") as f:
                    if isinstance(content, tuple):
                        f.truncate(content[1])
                    else:
                        f.write(content)
            for engine in args.engines.split(","):
                result, peak = measure(display, env, viewer, atlas + "/", engine, args.screenshots, name)
                answer = "no" if result["answer"] is None else f"{result['answer']:.0f} ms"
                loaded = "-" if result["loaded"] is None else f"{result['loaded'] / 1000:.1f} s"
                row = (name, f"{len(html) / 1024:.0f} KiB", engine, result["shown"], loaded, answer, f"{peak[0]:.0f}",
                       f"{peak[1]:.0f}", f"{peak[2]:.0f}")
                rows_out.append(row)
                print(" | ".join(row), flush=True)
            shutil.rmtree(atlas, ignore_errors=True)
    finally:
        display.close()
        shutil.rmtree(scratch, ignore_errors=True)
    print()
    print("| page | size | --engine | shown by | loaded after start | keystroke answered | peak RSS, MiB |"
          " peak PSS, MiB | our process's peak RSS, MiB |")
    print("|---|---|---|---|---|---|---|---|---|")
    for row in rows_out:
        print("| " + " | ".join(row) + " |")


if __name__ == "__main__":
    main()
