"""Answers questions about the windows of a program over AT-SPI, one line at a time, so that a
driver of real input events can wait for what it needs and aim at controls where they are (started
by tools/xdrive.sh as a co-process; needs the accessibility bus, so it runs under dbus-run-session).

A question is one line of tab-separated fields: a command, then KEY=VALUE conditions an object must
meet (all of them):
  pid=N          the object belongs to the process N
  window=TEXT    in the top-level window of that name
  name=TEXT      its name is TEXT (name^=TEXT: begins with it, name~=TEXT: contains it)
  desc=TEXT      the same for its description (desc^=, desc~=)
  role=TEXT      its role, as AT-SPI names it ("push button", "list item", "page tab", ...)
  state=A,B      it has these states besides showing and visible ("selected", "checked", "focused")
  nostate=A,B    it has none of these
  text=TEXT      its text is TEXT (edits and text views)
  timeout=S      how long to wait (20 seconds by default)
Commands:
  find           waits for a showing object that meets the conditions; answers "ok X Y W H", its
                 place on the screen
  absent         waits until no showing object meets them; answers "ok"
  dump           writes the tree of every window of the process to the standard error; answers "ok"
Anything else, or a wait given up, is answered "fail REASON" (the tree that was seen last goes to the
standard error).
"""

import sys
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, GLib  # noqa: E402

warnings.simplefilter("ignore", DeprecationWarning)  # the text interface's older calls
POLL = 0.05
REFRESH = 2.0


def children(node):
    try:
        n = node.get_child_count()
    except Exception:
        return []
    result = []
    for i in range(n):
        try:
            child = node.get_child_at_index(i)
        except Exception:
            child = None
        if child is not None:
            result.append(child)
    return result


def states(node):
    try:
        return {s.value_nick for s in node.get_state_set().get_states()}
    except Exception:
        return set()


def call(node, method, default=""):
    try:
        return getattr(node, method)() or default
    except Exception:
        return default


def text(node):
    try:
        iface = node.get_text_iface()
        return iface.get_text(0, -1) if iface is not None else None
    except Exception:
        return None


def showing(node):
    s = states(node)
    return "showing" in s and "visible" in s


def pump():
    # The events that keep the library's picture of the tree current (applications that came or
    # went, changed names and states) are delivered through the main loop, which nothing else runs.
    context = GLib.MainContext.default()
    while context.pending():
        context.iteration(False)


def applications(pid):
    pump()
    desktop = Atspi.get_desktop(0)
    apps = children(desktop)
    if pid is not None and not any(call(a, "get_process_id", -1) == pid for a in apps):
        # A program that has just started may not be in the kept list yet: ask the registry.
        desktop.clear_cache()
        apps = children(desktop)
    for app in apps:
        if pid is None or call(app, "get_process_id", -1) == pid:
            yield app


def windows(cond):
    for app in applications(cond.get("pid")):
        for w in children(app):
            if "window" not in cond or call(w, "get_name") == cond["window"]:
                yield w


def walk(node, depth=0):
    # Hidden parts are not walked: nothing hidden is found, and hidden subtrees cost nothing.
    if not showing(node):
        return
    yield node
    if depth < 40:
        for child in children(node):
            yield from walk(child, depth + 1)


def matches_text(value, cond, key):
    if key in cond and value != cond[key]:
        return False
    if key + "^" in cond and not value.startswith(cond[key + "^"]):
        return False
    if key + "~" in cond and cond[key + "~"] not in value:
        return False
    return True


def meets(node, cond):
    if not matches_text(call(node, "get_name"), cond, "name"):
        return False
    if not matches_text(call(node, "get_description"), cond, "desc"):
        return False
    if "role" in cond and call(node, "get_role_name") != cond["role"]:
        return False
    if "state" in cond or "nostate" in cond:
        s = states(node)
        if any(x not in s for x in cond.get("state", [])) or any(x in s for x in cond.get("nostate", [])):
            return False
    if "text" in cond and text(node) != cond["text"]:
        return False
    return True


def search(cond):
    for w in windows(cond):
        for node in walk(w):
            if meets(node, cond):
                return node
    return None


def dump(cond, out=sys.stderr):
    def one(node, depth):
        try:
            e = node.get_extents(Atspi.CoordType.SCREEN)
            place = "%d,%d %dx%d" % (e.x, e.y, e.width, e.height)
        except Exception:
            place = "?"
        s = sorted(states(node) & {"focused", "selected", "checked", "pressed", "enabled"})
        t = text(node)
        print("%s%s %r desc=%r at %s %s%s" % ("  " * depth, call(node, "get_role_name"), call(node, "get_name"),
                                             call(node, "get_description"), place, ",".join(s),
                                             "" if t is None else " text=%r" % t), file=out)
        if depth < 40:
            for child in children(node):
                if showing(child):
                    one(child, depth + 1)
    plain = {k: v for k, v in cond.items() if k in ("pid", "window")}
    for w in windows(plain):
        one(w, 0)
    out.flush()


def parse(fields):
    cond = {}
    for field in fields:
        key, sep, value = field.partition("=")
        if not sep:
            raise ValueError("no value in " + field)
        if key == "pid":
            cond[key] = int(value)
        elif key in ("state", "nostate"):
            cond[key] = [x for x in value.split(",") if x]
        elif key == "timeout":
            cond[key] = float(value)
        else:
            cond[key] = value
    return cond


def answer(line):
    fields = line.rstrip("\n").split("\t")
    command, cond = fields[0], parse(fields[1:])
    deadline = time.monotonic() + cond.pop("timeout", 20.0)
    if command == "dump":
        dump(cond)
        return "ok"
    if command not in ("find", "absent"):
        return "fail unknown command " + command
    refresh = time.monotonic() + REFRESH
    while True:
        if time.monotonic() > refresh:
            # What the library keeps of the tree may have missed a change: everything is asked anew.
            Atspi.get_desktop(0).clear_cache()
            refresh = time.monotonic() + REFRESH
        node = search(cond)
        if command == "find" and node is not None:
            try:
                e = node.get_extents(Atspi.CoordType.SCREEN)
            except Exception:
                e = None
            if e is not None:
                return "ok %d %d %d %d" % (e.x, e.y, e.width, e.height)
        if command == "absent" and node is None:
            return "ok"
        if time.monotonic() > deadline:
            print("atspi-probe: gave up on: " + line.strip(), file=sys.stderr)
            print("atspi-probe: the applications: %s" % [(call(a, "get_name"), call(a, "get_process_id", -1),
                                                          [call(w, "get_name") for w in children(a)])
                                                         for a in children(Atspi.get_desktop(0))], file=sys.stderr)
            dump(cond)
            return "fail gave up waiting"
        time.sleep(POLL)


def main():
    for line in sys.stdin:
        if not line.strip():
            continue
        try:
            reply = answer(line)
        except Exception as error:  # a question that cannot be read
            reply = "fail " + str(error).replace("\n", " ")
        print(reply, flush=True)


if __name__ == "__main__":
    main()
