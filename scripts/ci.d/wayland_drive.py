#!/usr/bin/python3
"""Drives Orlemo on a Wayland compositor through its own accessible tree (AT-SPI), as a screen
reader would, and checks what it did from the files. Run by scripts/ci.d/wayland.sh inside a
private session bus with the AT-SPI bus running.

Usage: wayland_drive.py PROGRAM HELD FOLDER
HELD is tests/app's orlemo-held, whose first job waits after its first piece until 取消 has been
clicked and which tells that in the file named by ORLEMO_HELD_EVENTS. FOLDER holds c/ (drive C:)
with docs/report.txt (small) and big/big.bin (8 MiB: the job, once let go, has pieces left at
which to stop)."""
import os
import subprocess
import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

# Atspi 2.46 calls its per-interface functions deprecated, with no replacement yet.
warnings.filterwarnings("ignore", category=DeprecationWarning)

PROGRAM, HELD, FOLDER = sys.argv[1], sys.argv[2], sys.argv[3]
EVENTS = os.path.join(FOLDER, "held-events")
BOUND = 60  # seconds any one condition may take on a busy machine


def fail(message):
    print("wayland: " + message, file=sys.stderr)
    sys.exit(1)


def wait(what, predicate, bound=BOUND):
    """The first true value of predicate(), polled until bound seconds have passed."""
    end = time.monotonic() + bound
    while time.monotonic() < end:
        try:
            value = predicate()
        except GLib.Error:
            value = None
        if value:
            return value
        time.sleep(0.1)
    fail("timed out: " + what)


def children(acc):
    try:
        return [acc.get_child_at_index(i) for i in range(acc.get_child_count())]
    except GLib.Error:
        return []


def find(acc, match, depth=12):
    """Depth-first, the first object under acc (acc included) for which match holds."""
    if acc is None:
        return None
    try:
        if match(acc):
            return acc
    except GLib.Error:
        return None
    if depth == 0:
        return None
    for child in children(acc):
        found = find(child, match, depth - 1)
        if found is not None:
            return found
    return None


def showing(acc):
    return acc.get_state_set().contains(Atspi.StateType.SHOWING)


def application(pid):
    desktop = Atspi.get_desktop(0)
    for app in children(desktop):
        if app is not None and app.get_process_id() == pid:
            app.set_cache_mask(Atspi.Cache.NONE)
            return app
    return None


def window(app, name):
    """The program's top-level window called name (a str, or a predicate of the name)."""
    for top in children(app):
        title = top.get_name() if top is not None else ""
        if (name(title) if callable(name) else title == name) and showing(top):
            return top
    return None


def button(root, name):
    return find(root, lambda a: a.get_role() == Atspi.Role.PUSH_BUTTON and
                name(a.get_name()) and showing(a))


def press(acc):
    for i in range(Atspi.Action.get_n_actions(acc)):
        if Atspi.Action.get_action_name(acc, i).lower() in ("press", "click", "activate"):
            Atspi.Action.do_action(acc, i)
            return
    Atspi.Action.do_action(acc, 0)


def start(path, program=PROGRAM):
    env = dict(os.environ, ORLEMO_DRIVES="C=" + os.path.join(FOLDER, "c"),
               ORLEMO_HELD_EVENTS=EVENTS)
    log = open(os.path.join(FOLDER, "orlemo.log"), "ab")
    proc = subprocess.Popen([program, path], env=env, stdout=log, stderr=log)
    app = wait("the program on the accessibility bus", lambda: application(proc.pid))
    main = wait("the window Orlemo", lambda: window(app, "Orlemo"))
    if main.get_role() != Atspi.Role.DIALOG:
        fail("the window's role is %s, not dialog" % main.get_role().value_nick)
    return proc, app, main


def told(event):
    """Whether orlemo-held has told event (a line of its events file)."""
    try:
        with open(EVENTS, encoding="utf-8") as f:
            return event in f.read().splitlines()
    except FileNotFoundError:
        return False


def rows(main):
    """The names in the file list's first column, top to bottom. A cell's accessible name is the
    row's name and then, after "，", what its icon shows ("文件夹")."""
    listing = find(main, lambda a: a.get_name() == "文件列表")
    if listing is None:
        return []
    names = []
    for row in range(Atspi.Table.get_n_rows(listing)):
        cell = Atspi.Table.get_accessible_at(listing, row, 0)
        names.append(cell.get_name().rsplit("，", 1)[0] if cell is not None else "")
    return names


def selected(main):
    """The names of the selected rows."""
    listing = find(main, lambda a: a.get_name() == "文件列表")
    if listing is None:
        return []
    names = rows(main)
    return [names[r] for r in range(len(names))
            if Atspi.Table.is_row_selected(listing, r)]


def compress(app, main):
    """压缩 on the selected row, and the save dialog's offered name saved."""
    press(wait("the button 压缩", lambda: button(main, lambda n: n == "压缩")))
    dialog = wait("the save dialog", lambda: window(app, "请输入将生成的压缩文件名"))
    press(wait("the save dialog's 保存", lambda: button(dialog, lambda n: n.startswith("保存"))))
    wait("the save dialog to close",
         lambda: window(app, "请输入将生成的压缩文件名") is None)


def end(proc, main):
    press(wait("the button 关闭窗口", lambda: button(main, lambda n: n == "关闭窗口")))
    try:
        status = proc.wait(BOUND)
    except subprocess.TimeoutExpired:
        proc.kill()
        fail("关闭窗口 did not end the program")
    if status != 0:
        fail("the program ended with status %d" % status)


docs = os.path.join(FOLDER, "c", "docs")
big = os.path.join(FOLDER, "c", "big")

# 1. The window starts on the file's folder, lists it, and a compress runs to its end.
proc, app, main = start(os.path.join(docs, "report.txt"))
listed = wait("the list of docs", lambda: rows(main) if "report.txt" in rows(main) else None)
if listed[0] != "..":
    fail("the list of docs starts with %r, not the parent row" % listed[0])
wait("report.txt selected", lambda: selected(main) == ["report.txt"])
compress(app, main)
archive = os.path.join(docs, "report.zg")
wait("report.zg", lambda: os.path.exists(archive) and window(app, "Orlemo"))
wait("report.zg in the list, selected", lambda: selected(main) == ["report.zg"])
if subprocess.run(["unzip", "-tq", archive], stdout=subprocess.DEVNULL).returncode != 0:
    fail("unzip -t refuses report.zg")
end(proc, main)

# 2. A compress stopped by 取消: while the job is held, its caption shows it and 取消 ends it;
# nothing is left.
proc, app, main = start(os.path.join(big, "big.bin"), HELD)
wait("the list of big", lambda: "big.bin" in rows(main))
compress(app, main)
wait("the job held at its first piece", lambda: told("held"))
running = wait("the caption of the job",
               lambda: window(app, lambda n: n.endswith("压缩 big.bin - Orlemo")))
press(wait("the button 取消", lambda: button(running, lambda n: n == "取消")))
wait("取消 clicked while the job was held", lambda: told("released"))
wait("the caption Orlemo after 取消", lambda: window(app, "Orlemo"))
wait("取消 hidden", lambda: button(main, lambda n: n == "取消") is None)
left = sorted(os.listdir(big))
if left != ["big.bin"]:
    fail("big holds after 取消: %s" % left)
end(proc, main)
print("wayland: the window started and listed docs; report.zg was written and passes unzip -t;"
      " 取消 stopped the compress of big.bin and left nothing behind")
