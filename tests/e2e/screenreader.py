#!/usr/bin/python3
"""The program as a screen reader sees it over AT-SPI, on the sample atlas.

Run inside a D-Bus session of its own (dbus-run-session), on an X display:
    screenreader.py PROGRAM ATLAS_FOLDER DISPLAY
Starts the program with the light engine, then: finds the start page's links
by name, presses the one to «Как измерять» and reads that page's text; checks
the names of the window's controls, the selected tab and the page's context
menu. Prints one line per check; exits 1 at the first that fails.
"""

import html
import os
import re
import subprocess
import sys
import time

import pyatspi

PROGRAM, ATLAS, DISPLAY = sys.argv[1:4]
GUARD_S = 30


def fail(message):
    print("FAIL " + message, flush=True)
    sys.exit(1)


def wait_for(what, condition):
    deadline = time.monotonic() + GUARD_S
    while time.monotonic() < deadline:
        try:
            found = condition()
        except Exception:  # an object gone while it was being read: ask again
            found = None
        if found:
            return found
        time.sleep(0.2)
    fail("no " + what)


def walk(node, depth=0):
    """Every object under `node`, itself first, in the order of the tree."""
    if node is None or depth > 40:
        return
    yield node
    for child in node:
        yield from walk(child, depth + 1)


def find_all(root, role, name=None):
    return [n for n in walk(root) if n.getRole() == role and (name is None or n.name == name)]


def program_root():
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "tevrolan" and app.childCount > 0:
            return app
    return None


def document(app, title=None):
    """The page on show: a document of the light engine's, or of the browser engine's."""
    documents = [n for n in walk(app) if n.getRole() in (pyatspi.ROLE_DOCUMENT_FRAME, pyatspi.ROLE_DOCUMENT_WEB)]
    if len(documents) == 1 and (title is None or documents[0].name == title):
        return documents[0]
    return None


def source_text(page):
    """The text of `page`'s headings, in the order of its source."""
    with open(os.path.join(ATLAS, "texts", page), encoding="utf-8") as f:
        source = f.read()
    headings = re.findall(r"<h[1-6][^>]*>(.*?)</h[1-6]>", source, re.S)
    return [" ".join(html.unescape(re.sub(r"<[^>]+>", "", h)).split()) for h in headings]


def xdotool(*arguments):
    subprocess.run(["xdotool", *arguments], env=dict(os.environ, DISPLAY=DISPLAY), check=True, timeout=GUARD_S)


def start_program(engine):
    env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb", DISPLAY=DISPLAY)
    return subprocess.Popen([PROGRAM, "--engine=" + engine, ATLAS], env=env, stderr=subprocess.DEVNULL)


def stop(program):
    program.terminate()
    program.wait(timeout=GUARD_S)


def browser_engine():
    """The browser engine's page: its accessible objects are the engine's own; the program lets them out."""
    program = start_program("web")
    try:
        app = wait_for("program on the accessibility bus", program_root)
        start = wait_for("start page in the browser engine",
                         lambda: document(app, "Атлас микроструктур металлов и сплавов"))
        names = wait_for("start page's 12 links in the browser engine",
                         lambda: [n.name for n in find_all(start, pyatspi.ROLE_LINK) if n.name] if len(
                             [n for n in find_all(start, pyatspi.ROLE_LINK) if n.name]) == 12 else None)
        print("browser engine: %d links: %s" % (len(names), " | ".join(names)), flush=True)
    finally:
        stop(program)


def main():
    program = start_program("light")
    try:
        app = wait_for("program on the accessibility bus", program_root)
        start = wait_for("start page", lambda: document(app, "Атлас микроструктур металлов и сплавов"))

        # The controls by the names a reader hears.
        for role, name in ((pyatspi.ROLE_TEXT, "Поиск"), (pyatspi.ROLE_TREE, "Содержание"),
                           (pyatspi.ROLE_TABLE, "Название таблицы")):
            if not find_all(app, role, name):
                fail("%s named «%s»" % (pyatspi.roleToString(role) if hasattr(pyatspi, "roleToString") else role,
                                         name))
        tabs = find_all(app, pyatspi.ROLE_PAGE_TAB)
        selected = [t.name for t in tabs if t.getState().contains(pyatspi.STATE_SELECTED)]
        if selected != ["Содержание"]:
            fail("selected tabs %r of %r" % (selected, [t.name for t in tabs]))
        print("names ok; selected tab " + selected[0], flush=True)

        # The start page's links, by name, each with a press action.
        links = find_all(start, pyatspi.ROLE_LINK)
        names = [link.name for link in links]
        print("links %d: %s" % (len(links), " | ".join(names)), flush=True)
        if len(links) != 12 or len(set(names)) != 12 or not all(names):
            fail("12 named links")
        for link in links:
            action = link.queryAction()
            if action.nActions < 1 or action.getName(0).lower() != "press":
                fail("press action of «%s»" % link.name)
        measuring = [link for link in links if link.name == "Как измерять"]
        if not measuring:
            fail("link «Как измерять»")
        measuring[0].queryAction().doAction(0)
        page = wait_for("page «Как измерять» after the press", lambda: document(app, "Как измерять"))
        print("pressed: on «%s»" % page.name, flush=True)

        # Its text in document order: the crumbs, the title, then each heading as the source has them.
        text = page.queryText()
        read = text.getText(0, text.characterCount)
        print("text begins: " + read[:80].replace("\n", "⏎"), flush=True)
        headings = source_text("measure.htm")
        if not read.startswith("Начало\n" + headings[0] + "\n"):
            fail("text in document order, begins: %r" % read[:120])
        at = 0
        for heading in headings:
            found = read.find(heading, at)
            if found < 0:
                fail("heading «%s» after offset %d" % (heading, at))
            at = found + len(heading)
        if read.find("↑ К началу") < at:
            fail("the pager after the last heading")
        heard = [h.name for h in find_all(page, pyatspi.ROLE_HEADING)]
        if heard != headings:
            fail("headings %r, source %r" % (heard, headings))
        print("document order ok: %d headings" % len(headings), flush=True)

        # The page's context menu is in the tree while it is open.
        page.queryComponent().grabFocus()
        wait_for("focus in the page", lambda: page.getState().contains(pyatspi.STATE_FOCUSED))
        xdotool("key", "Menu")
        menu = wait_for("context menu in the tree",
                        lambda: [m for m in find_all(app, pyatspi.ROLE_POPUP_MENU)
                                 if find_all(m, pyatspi.ROLE_MENU_ITEM, "Предварительный просмотр…")])
        print("context menu: " + " | ".join(i.name for i in find_all(menu[0], pyatspi.ROLE_MENU_ITEM)), flush=True)
        xdotool("key", "Escape")
    finally:
        stop(program)
    browser_engine()
    print("OK", flush=True)


main()
