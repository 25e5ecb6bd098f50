#!/usr/bin/env python3
"""The monkey: a bored student at the end of an exam, for minutes, under the sanitizers.

    monkey.py BUILD_DIR SECONDS [--seed N] [--attempt K] [--out DIR]

Plays attempt after attempt of the player in BUILD_DIR (the ASan + UBSan build) until SECONDS are
used up (an attempt that has begun is played to its end). Each attempt packs tests/monkey/monkey.yaml
or monkey-one.yaml with a profile drawn from the seed (time limit, editing, browser, weights,
instant results, every kind of results policy), starts the player on an X server of its own with
a small window manager (velk_xprobe wm), and sends real X events with xdotool: keys (letters,
digits, Cyrillic, F1-F12, Enter, Escape, Tab, arrows, Alt and Ctrl combinations), clicks, double
clicks, drags with pauses, wheel turns, resizes down to the minimum, moves, minimise and restore,
closing attempts, always aimed at the player's windows as they are on screen (message boxes,
browser and results window included). At the attempt's end it finishes the way a student does
(submits what is changed, "Завершить работу", Yes, closes the results).

Checked at every step: the event loop answers a ping (_NET_WM_PING) within 2 s. Checked at the end
of each attempt: no crash, no sanitizer report, no error box and no "Assertion failure" (the
player's VELK_LOG_MESSAGES=1), the process ends once finished, and its exit code is the one
`velk session --seed` computes from the answers it logged (VELK_LOG_ANSWERS=1).

The seed is printed first; --seed N (or VELK_MONKEY_SEED) replays the same tests and the same
event sequence (--attempt K: only attempt K). The player plans each attempt from a fresh seed of
its own, so a replay meets the same windows with other question orders.

Output in DIR (BUILD_DIR/monkey): a screenshot of every finding with the player's log and test, a
few screenshots of normal play, summary.txt. Exit 0: no finding; 1: findings; 3: the driver
failed for reasons of its own (no finding of the player's is claimed then); 77: tools missing.
"""

import argparse
import json
import os
import random
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
PING_MS = 2000
LATE_MS = 15000
SCREEN_SIZES = ["1024x768", "1280x1024", "800x600", "1366x768"]
MAX_NORMAL_SHOTS = 6

# ---------------------------------------------------------------------------------------------
# Keys

LETTERS = [chr(c) for c in range(ord("a"), ord("z") + 1)]
DIGITS = [str(d) for d in range(10)]
CYRILLIC = ["Cyrillic_" + n for n in (
    "a be ve ghe de ie io zhe ze i shorti ka el em en o pe er es te u ef ha tse che sha shcha "
    "hardsign yeru softsign e yu ya").split()]
FKEYS = ["F%d" % i for i in range(1, 13)]
NAV = ["Return", "KP_Enter", "Escape", "Tab", "ISO_Left_Tab", "Up", "Down", "Left", "Right", "Home", "End",
       "Prior", "Next", "space", "BackSpace", "Delete", "Insert", "Menu", "Alt_L", "Control_L", "Shift_L"]
COMBOS = ["ctrl+a", "ctrl+c", "ctrl+v", "ctrl+x", "ctrl+z", "ctrl+y", "ctrl+s", "ctrl+F6", "ctrl+Tab",
          "ctrl+shift+Tab", "alt+F4", "alt+Tab", "alt+Down", "alt+F10", "ctrl+Home", "ctrl+End",
          "shift+Left", "shift+Right", "shift+Home", "shift+End", "ctrl+Return", "shift+Return",
          "ctrl+Up", "ctrl+Down", "shift+Prior", "shift+Next", "alt+space", "ctrl+w", "ctrl+q"]


def random_clipboard(rng):
    """What another program may have left on the clipboard."""
    return rng.choice([
        "", "Москва", "10.000", "  г. Москва  ", "Paris\nLondon\tRome", "смайлик 😀 и ♥", "Мос\x00ква",
        "\x01\x02\x7f", "x" * 3000, "Длинный текст. " * 700, "2" * 199, "е\u0301ж",
        "".join(rng.choice("абвгдеёжзийклмнопрстуфхцчшщъыьэюя0123456789 ,.") for _ in range(rng.randint(1, 400)))])


def random_key(rng):
    r = rng.random()
    if r < 0.22:
        return rng.choice(LETTERS)
    if r < 0.40:
        return rng.choice(DIGITS)
    if r < 0.52:
        k = rng.choice(CYRILLIC)
        return "shift+" + k if rng.random() < 0.2 else k
    if r < 0.62:
        # F4 asks to finish: a little rarer than the others.
        return rng.choice(FKEYS if rng.random() < 0.7 else ["F2", "F3"])
    if r < 0.93:
        return rng.choice(NAV)
    return rng.choice(["Return", "space", "Escape"])


class DriverError(Exception):
    """A failure of the driver itself, not of the player."""


# ---------------------------------------------------------------------------------------------
# The X server, the window manager and the tools


class Display:
    def __init__(self, work, size, build):
        self.work = work
        self.xprobe = os.path.join(build, "tests", "velk_xprobe")
        read_fd, write_fd = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", size + "x24", "-dpi", "96", "-nolisten", "tcp"],
            pass_fds=(write_fd,), stdout=subprocess.DEVNULL, stderr=open(os.path.join(work, "xvfb.log"), "w"))
        os.close(write_fd)
        number = b""
        deadline = time.time() + 30
        while time.time() < deadline and not number.endswith(b"\n"):
            chunk = os.read(read_fd, 16)
            if not chunk:
                break
            number += chunk
        os.close(read_fd)
        if not number.strip():
            self.close()
            raise DriverError("Xvfb did not start (see %s/xvfb.log)" % work)
        self.name = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.name)
        self.width, self.height = (int(v) for v in size.split("x"))
        self.wm = subprocess.Popen([self.xprobe, "wm"], env=self.env, stdout=subprocess.DEVNULL,
                                   stderr=open(os.path.join(work, "wm.log"), "w"))
        time.sleep(0.1)
        if self.wm.poll() is not None:
            self.close()
            raise DriverError("the window manager did not start (see %s/wm.log)" % work)
        self.server = subprocess.Popen([self.xprobe, "serve"], env=self.env, stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, stderr=open(os.path.join(work, "xprobe.log"), "w"))
        self.pending = b""

    def close(self):
        server = getattr(self, "server", None)
        if server and server.poll() is None:
            server.stdin.close()
        for p in (server, getattr(self, "wm", None), self.xvfb):
            if p and p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()

    def run(self, args, timeout=10, check=False):
        try:
            r = subprocess.run(args, env=self.env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)
        except subprocess.TimeoutExpired:
            if check:
                raise DriverError("%s did not end in %d s" % (args[0], timeout))
            return None
        if check and r.returncode != 0:
            raise DriverError("%s failed (%d): %s" % (" ".join(args), r.returncode, r.stderr.decode(errors="replace")))
        return r

    def xdo(self, *args):
        r = self.run(["xdotool"] + [str(a) for a in args])
        return r is not None and r.returncode == 0

    def probe(self, *args, timeout=10):
        """A command of velk_xprobe through its server: (status, output lines)."""
        try:
            self.server.stdin.write((" ".join(str(a) for a in args) + "\n").encode())
            self.server.stdin.flush()
        except (BrokenPipeError, OSError):
            raise DriverError("velk_xprobe serve ended (see %s/xprobe.log)" % self.work)
        out = []
        deadline = time.time() + timeout
        while True:
            while b"\n" in self.pending:
                line, self.pending = self.pending.split(b"\n", 1)
                text = line.decode(errors="replace")
                if text.startswith("= "):
                    return int(text[2:]), out
                out.append(text)
            left = deadline - time.time()
            if left <= 0 or not select.select([self.server.stdout], [], [], left)[0]:
                raise DriverError("velk_xprobe %s did not answer in %d s" % (args[0], timeout))
            chunk = os.read(self.server.stdout.fileno(), 65536)
            if not chunk:
                raise DriverError("velk_xprobe serve ended (see %s/xprobe.log)" % self.work)
            self.pending += chunk

    def windows(self, pid):
        rc, lines = self.probe("list", pid)
        if rc != 0:
            raise DriverError("velk_xprobe list failed (%d)" % rc)
        wins = []
        for line in lines:
            parts = line.split(" ", 9)
            if len(parts) < 9:
                continue
            wins.append({"id": int(parts[0]), "x": int(parts[1]), "y": int(parts[2]), "w": int(parts[3]),
                         "h": int(parts[4]), "minw": int(parts[5]), "minh": int(parts[6]), "kind": parts[7],
                         "shown": parts[8] == "shown", "name": parts[9] if len(parts) > 9 else ""})
        return wins

    def ping(self, wid, ms=PING_MS):
        """0 answered, 1 no answer in time, 2 the window is gone."""
        rc, _ = self.probe("ping", wid, ms, timeout=ms / 1000 + 10)
        if rc not in (0, 1, 2):
            raise DriverError("velk_xprobe ping failed (%d)" % rc)
        return rc

    def focused(self):
        rc, lines = self.probe("focus")
        try:
            return int(lines[0]) if rc == 0 and lines else 0
        except ValueError:
            return 0

    def shot(self, path):
        r = self.run(["import", "-window", "root", path], timeout=30)
        return r is not None and r.returncode == 0


# ---------------------------------------------------------------------------------------------
# Tests


def make_profile(rng, timed):
    lines = ["profile:", "  title: Monkey"]
    b = lambda p=0.5: "true" if rng.random() < p else "false"
    lines.append("  time_limit_minutes: %d" % (1 if timed else rng.choice([0, 0, 0, 30])))
    lines.append("  editable_answers: " + b())
    lines.append("  browsable_questions: " + b(0.6))
    lines.append("  weights_available: " + b())
    lines.append("  instant_question_results: " + b())
    lines.append("  instant_overall_percent: " + b())
    lines.append("  shuffle_questions: " + b())
    lines.append("  questions_per_section: %d" % rng.choice([0, 0, 0, 1, 2]))
    r = rng.random()
    if r < 0.15:
        lines.append("  results: none")
    elif r < 0.4:
        lines.append("  results: all")
    else:
        switches = ["total_part_right", "total_weight_right", "total_mark", "question_results",
                    "question_part_right", "question_weight", "question_right_answer", "section_results",
                    "section_part_right", "section_weight_right", "section_question_count", "section_questions"]
        lines.append("  results:")
        lines.append("    results_available: " + b(0.9))
        for s in switches:
            lines.append("    %s: %s" % (s, b()))
    if rng.random() < 0.6:
        lines.append("  mark_scale:")
        lines.append('    - {mark: "2", bound: 0}')
        lines.append('    - {mark: "3", bound: 0.5}')
        lines.append('    - {mark: "Отлично, очень длинная оценка", bound: 0.9}')
    return "\n".join(lines) + "\n"


def prepare_pictures(work):
    for name in ("sun.jpg", "flag.png", "triangle.png"):
        shutil.copy(os.path.join(ROOT, "examples", name), os.path.join(work, name))
    big = os.path.join(work, "big.png")
    if not os.path.exists(big):
        r = subprocess.run(["convert", "-size", "900x700", "gradient:navy-gold", big],
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        if r.returncode != 0:
            raise DriverError("convert could not make the large picture: " + r.stderr.decode(errors="replace"))


# ---------------------------------------------------------------------------------------------
# One attempt


class Attempt:
    def __init__(self, monkey, index):
        self.m = monkey
        self.index = index
        self.rng = random.Random("%d:%d" % (monkey.seed, index))
        self.test_rng = random.Random("%d:%d:test" % (monkey.seed, index))
        self.timed = monkey.timed_attempt(index, self.test_rng)
        self.events = 0
        self.findings = []
        self.proc = None
        self.display = None
        self.known = set()
        self.iconified = set()
        self.step = 0
        self.results_seen = False
        self.results_played = False
        self.finished_at = None
        self.protect_until = 0
        self.ended_by_driver = False
        self.kinds = {}
        self.how = "played to its end"

    # -- bookkeeping --

    def log(self, text):
        self.m.log("attempt %d: %s" % (self.index, text))

    def finding(self, kind, detail):
        n = len(self.m.findings) + 1
        base = os.path.join(self.m.out, "finding-%02d-%s" % (n, kind))
        if self.display:
            self.display.shot(base + ".png")
        shutil.copy(self.source, base + ".yaml")
        entry = {"n": n, "kind": kind, "attempt": self.index, "step": self.step, "detail": detail,
                 "shot": base + ".png", "log": base + ".log", "replay": "--seed %d --attempt %d" % (self.m.seed, self.index)}
        self.m.findings.append(entry)
        self.findings.append(entry)
        self.m.log("FINDING %d (%s) in attempt %d at step %d: %s" % (n, kind, self.index, self.step, detail))

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    # -- set-up --

    def pack(self):
        body = self.test_rng.choice(["monkey.yaml"] * 3 + ["monkey-many.yaml"] * 2 + ["monkey-one.yaml"])
        with open(os.path.join(HERE, body), encoding="utf-8") as f:
            text = f.read()
        text += make_profile(self.test_rng, self.timed)
        self.source = os.path.join(self.m.work, "attempt-%d.yaml" % self.index)
        with open(self.source, "w", encoding="utf-8") as f:
            f.write(text)
        self.file = os.path.join(self.m.work, "attempt-%d.velk" % self.index)
        r = subprocess.run([self.m.velk, "pack", self.source, "-o", self.file, "--payload-only", "--force"],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=self.m.tool_env)
        if r.returncode != 0:
            raise DriverError("velk pack failed: " + r.stdout.decode(errors="replace"))
        self.body = body

    def start(self):
        size = self.rng.choice(SCREEN_SIZES)
        self.display = Display(self.m.work, size, self.m.build)
        env = dict(self.display.env)
        env.update(self.m.player_env)
        env["LC_ALL"] = self.rng.choice(["C.UTF-8", "ru_RU.UTF-8"])
        self.player_log = os.path.join(self.m.work, "attempt-%d.log" % self.index)
        self.proc = subprocess.Popen([self.m.player, self.file], env=env, stdin=subprocess.DEVNULL,
                                     stdout=open(self.player_log, "w"), stderr=subprocess.STDOUT)
        self.log("%s, %s screen, %s%s" % (self.body, size, "timed, " if self.timed else "", env["LC_ALL"]))
        deadline = time.time() + 90
        while time.time() < deadline:
            if not self.alive():
                return False
            if any(w["shown"] for w in self.display.windows(self.proc.pid)):
                return True
            time.sleep(0.1)
        self.finding("no-window", "no window within 90 s of the start")
        return False

    # -- the windows as a window manager and the student see them --

    def windows(self):
        if not self.alive():
            return []
        return self.display.windows(self.proc.pid)

    @staticmethod
    def topmost(wins, kinds=("normal", "dialog")):
        shown = [w for w in wins if w["shown"] and w["kind"] in kinds]
        return shown[-1] if shown else None

    def check_responsive(self, wins):
        target = self.topmost(wins, ("normal", "dialog", "other"))
        if not target:
            return True
        asked = time.time()
        if self.display.ping(target["id"]) != 1 or not self.alive():
            return True
        # Late or never: a late answer on a machine busier than its processors is the machine's.
        late = self.display.ping(target["id"], LATE_MS)
        waited = (time.time() - asked) * 1000
        if late == 1 and self.alive():
            self.finding("stuck", "no answer to a ping within %d ms (window \"%s\")" % (PING_MS + LATE_MS, target["name"]))
            self.backtrace()
            self.ended_by_driver = True
            self.proc.kill()
            return False
        load = os.getloadavg()[0]
        if late == 0 and load > (os.cpu_count() or 1):
            self.m.slow.append("attempt %d step %d: answered after %.0f ms, load %.1f" % (self.index, self.step, waited, load))
            self.log("a ping answered late (%.0f ms) on a machine with load %.1f: not counted" % (waited, load))
        elif late == 0:
            self.finding("slow", "a ping answered after %.0f ms, not within %d ms (window \"%s\", load %.1f)"
                         % (waited, PING_MS, target["name"], load))
        return True

    def backtrace(self):
        if not shutil.which("gdb") or not self.alive():
            return
        r = subprocess.run(["gdb", "-p", str(self.proc.pid), "-batch", "-ex", "thread apply all bt 30"],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        with open(os.path.join(self.m.out, "finding-%02d-backtrace.txt" % len(self.m.findings)), "wb") as f:
            f.write(r.stdout)

    def look_after_focus(self, wins):
        """What a window manager does: a new window gets the focus; focus never stays nowhere."""
        ids = {w["id"] for w in wins if w["shown"]}
        fresh = [w for w in wins if w["shown"] and w["id"] not in self.known and w["kind"] in ("normal", "dialog")]
        for w in fresh:
            name = w["name"] if w["kind"] == "dialog" or w["name"] == "Результаты тестирования" else "test window"
            if self.m.verbose:
                self.log("step %d: a new %s window %d \"%s\" %dx%d" % (self.step, w["kind"], w["id"], w["name"], w["w"], w["h"]))
                self.display.shot(os.path.join(self.m.out, "new-window-%d-%d.png" % (self.index, self.step)))
            self.m.seen[name] = self.m.seen.get(name, 0) + 1
        self.known |= ids
        self.iconified = {w["id"] for w in wins if not w["shown"]}
        if fresh:
            self.display.probe("activate", fresh[-1]["id"])
            if fresh[-1]["name"] == "Результаты тестирования" and not self.results_seen:
                self.results_seen = True
                self.m.normal_shot(self.display, "results-%d" % self.index)
            return
        focus = self.display.focused()
        if focus not in ids:
            top = self.topmost(wins)
            if top:
                self.display.probe("activate", top["id"])

    # -- events --

    def point_in(self, w):
        rng = self.rng
        r = rng.random()
        x0, y0, ww, hh = w["x"], w["y"], max(1, w["w"]), max(1, w["h"])
        if w["kind"] == "normal" and r < 0.25:
            y = y0 + hh - 1 - rng.randrange(min(hh, 59))       # the control strip
        elif w["kind"] == "normal" and r < 0.4:
            y = y0 + rng.randrange(min(hh, 44))                 # the navigation strip and diagram
        elif w["kind"] == "dialog" and r < 0.5:
            y = y0 + hh - 1 - rng.randrange(max(1, hh // 3))    # the buttons of a box
        else:
            y = y0 + rng.randrange(hh)
        x = x0 + rng.randrange(ww)
        return min(max(x, 0), self.display.width - 1), min(max(y, 0), self.display.height - 1)

    def act(self, wins):
        rng = self.rng
        # Menus and drop-down lists are aimed at too: a student picks their entries.
        shown = [w for w in wins if w["shown"] and w["kind"] in ("normal", "dialog", "popup")]
        target = (shown[-1] if rng.random() < 0.8 else rng.choice(shown)) if shown else None
        # The same number of draws whatever is on screen keeps a replay's events in step.
        r = rng.random()
        arg = rng.random()
        patience = rng.random()
        d = self.display
        protected = time.time() < self.protect_until
        # A student who asked to finish often thinks better of it (else attempts would end in
        # seconds); a timed attempt is kept going until its time has run out.
        if shown and shown[-1]["name"] == "Подтверждение" and shown[-1]["kind"] == "dialog" and (protected or patience < 0.7):
            d.probe("activate", shown[-1]["id"])
            d.xdo("key", "Escape")
            return "key Escape"
        if self.iconified and (not shown or r < 0.04):
            d.probe("restore", sorted(self.iconified)[int(arg * len(self.iconified))])
            return "restore"
        if target is None:
            return None
        if r < 0.30:
            key = random_key(rng)
            if protected and key == "F4":
                key = "F3"
            d.xdo("key", "--delay", 20, key)
            return "key " + key
        if r < 0.355:
            key = rng.choice(COMBOS)
            d.xdo("key", "--delay", 20, key)
            return "key " + key
        if r < 0.37:
            # A key held down or hammered: Enter, F2/F3, a digit, Space, an arrow.
            key = rng.choice(["Return", "F2", "F3", "1", "2", "space", "Down", "Tab", "BackSpace", "Escape"])
            d.xdo("key", "--repeat", rng.randint(3, 30), "--delay", rng.choice([0, 5, 30]), key)
            return "burst " + key
        if r < 0.38:
            text = random_clipboard(rng)
            d.probe("clipboard", text.encode("utf-8").hex() or "-")
            x, y = self.point_in(target)
            how = rng.choice(["ctrl+v", "ctrl+v", "shift+Insert", "middle"])
            if how == "middle":
                d.xdo("mousemove", x, y, "click", 2)
            else:
                d.xdo("key", how)
            return "paste"
        if r < 0.43:
            text = "".join(rng.choice(LETTERS + DIGITS + [" "]) for _ in range(rng.randint(1, 12)))
            d.xdo("type", "--delay", 15, text)
            return "type"
        if r < 0.46:
            keys = [rng.choice(CYRILLIC) for _ in range(rng.randint(1, 6))]
            d.xdo("key", "--delay", 20, *keys)
            return "cyrillic"
        if r < 0.64:
            x, y = self.point_in(target)
            button = 1 if arg < 0.9 else (3 if arg < 0.96 else 2)
            d.xdo("mousemove", x, y, "click", button)
            return "click"
        if r < 0.69:
            x, y = self.point_in(target)
            d.xdo("mousemove", x, y, "click", "--repeat", 2, "--delay", 80, 1)
            return "double click"
        if r < 0.77:
            x1, y1 = self.point_in(target)
            x2, y2 = self.point_in(target if arg < 0.85 else rng.choice(shown))
            d.xdo("mousemove", x1, y1, "mousedown", 1)
            steps = rng.randint(2, 10)
            # Now and then something else happens while the button is held: a key (Escape, F3,
            # Tab...), a wheel turn, the window resized or minimised.
            meddle = rng.randrange(steps * 4) if patience < 0.3 else -1
            for i in range(1, steps + 1):
                d.xdo("mousemove", x1 + (x2 - x1) * i // steps, y1 + (y2 - y1) * i // steps)
                time.sleep(rng.choice([0.01, 0.05, 0.1, 0.3]) if rng.random() < 0.3 else 0.02)
                if i == meddle:
                    self.meddle(target)
            if rng.random() < 0.15:
                time.sleep(rng.uniform(0.2, 1.2))           # held still: the drag scroll runs
            d.xdo("mouseup", 1)
            return "drag"
        if r < 0.83:
            x, y = self.point_in(target)
            button = rng.choice([4, 5, 4, 5, 6, 7])
            d.xdo("mousemove", x, y, "click", "--repeat", rng.randint(1, 8), "--delay", 20, button)
            return "wheel"
        if r < 0.86:
            if target["kind"] != "normal":
                return None
            if arg < 0.3:
                w, h = max(1, target["minw"]), max(1, target["minh"])
            else:
                w = rng.randint(max(1, target["minw"]), d.width)
                h = rng.randint(max(1, target["minh"]), d.height)
            d.xdo("windowsize", target["id"], w, h)
            return "resize %dx%d" % (w, h)
        if r < 0.875:
            if target["kind"] == "popup":
                return None
            d.xdo("windowmove", target["id"], rng.randint(-50, d.width // 2), rng.randint(-20, d.height // 2))
            return "move"
        if r < 0.89:
            # Only the working windows: a box or the frameless browser has no minimise button.
            if target["kind"] != "normal":
                return None
            d.probe("iconify", target["id"])
            return "minimise"
        if r < 0.905:
            if protected or target["kind"] == "popup" or (target["name"] == "Результаты тестирования" and patience < 0.8):
                return None
            d.probe("close", target["id"])
            return "close"
        if r < 0.92:
            choice = rng.choice(shown)
            if choice["kind"] == "popup":
                return None
            d.probe("activate", choice["id"])
            return "focus"
        if r < 0.96:
            # The buttons of the test-taking window as a student aims at them ("Ответить",
            # "Назад", "Вперед", "Завершить работу", "Обзор"); in the results window the tabs,
            # "Ваш ответ" and "Верный ответ", "Закрыть".
            if target["kind"] != "normal":
                return None
            x0, y0, w, h = target["x"], target["y"], target["w"], target["h"]
            if target["name"] == "Результаты тестирования":
                spots = [(50, 20), (127, 20), (195, 20), (52, 105), (150, 105), (w - 43, h - 19), (w // 2, 40)]
                if patience < 0.8:
                    spots.pop(5)
            else:
                spots = [(45, h - 21), (45, h - 21), (208, h - 21), (288, h - 21), (w - 41, 28), (w - 41, 28)]
                if not protected:
                    spots.append((w - 80, h - 21))
            x, y = spots[int(arg * len(spots))]
            d.xdo("mousemove", x0 + x, y0 + y, "click", 1)
            return "button"
        # A pause: the clock ticks, the blink runs, tooltips come.
        time.sleep(rng.uniform(0.2, 2.0))
        return "pause"

    def meddle(self, target):
        rng, d = self.rng, self.display
        r = rng.random()
        if r < 0.6:
            key = random_key(rng)
            if time.time() < self.protect_until and key == "F4":
                key = "F3"
            d.xdo("key", key)
        elif r < 0.8:
            d.xdo("click", rng.choice([4, 5]))
        elif r < 0.95 and target["kind"] == "normal":
            d.xdo("windowsize", target["id"], rng.randint(max(1, target["minw"]), d.width),
                  rng.randint(max(1, target["minh"]), d.height))
        elif target["kind"] == "normal":
            d.probe("iconify", target["id"])

    def play(self, seconds):
        end = time.time() + seconds
        while time.time() < end and self.alive():
            self.step += 1
            wins = self.windows()
            if not wins and not self.alive():
                break
            self.look_after_focus(wins)
            what = self.act(wins)
            if self.m.verbose and what:
                self.log("step %d: %s" % (self.step, what))
            if what:
                self.events += 1
                kind = what.split(" ")[0]
                self.kinds[kind] = self.kinds.get(kind, 0) + 1
            time.sleep(self.rng.choice([0, 0.02, 0.05, 0.1, 0.2]))
            if not self.check_responsive(self.windows()):
                return False
            if self.rng.random() < 0.01:
                self.m.normal_shot(self.display, "play-%d-%d" % (self.index, self.step))
            if self.m.inject and self.step == 20:
                # The driver's own check: a fault put in on purpose must be found.
                self.log("injecting %s" % self.m.inject)
                os.kill(self.proc.pid, {"stop": signal.SIGSTOP, "segv": signal.SIGSEGV}[self.m.inject])
        return True

    # -- the end, as a student finishes --

    def finish(self):
        d = self.display
        deadline = time.time() + 120
        asked = 0
        escaped = {}
        while time.time() < deadline and self.alive():
            wins = self.windows()
            if self.m.verbose:
                self.log("finishing: focus %d, windows %s" % (d.focused(), "; ".join(
                    "%d %s %s %dx%d+%d+%d \"%s\"" % (w["id"], w["kind"], "shown" if w["shown"] else "iconic", w["w"],
                                                  w["h"], w["x"], w["y"], w["name"]) for w in wins)))
            if not self.check_responsive(wins):
                return
            # Whatever is minimised comes back first, as from the task bar.
            iconic = [w for w in wins if not w["shown"]]
            for w in iconic:
                d.probe("restore", w["id"])
            if iconic:
                time.sleep(0.3)
                continue
            shown = [w for w in wins if w["shown"] and w["kind"] in ("normal", "dialog")]
            if not shown:
                time.sleep(0.3)
                continue
            d.xdo("mouseup", 1)
            top = shown[-1]
            d.probe("activate", top["id"])
            time.sleep(0.1)
            if top["kind"] == "dialog":
                if top["name"] == "Подтверждение" and asked:
                    d.xdo("key", "Return")               # Yes: the default button of a fresh box
                elif top["name"] == "Обзор вопросов" and escaped.get(top["id"], 0) % 2 == 1:
                    # Escape did not close the browser: its "Закрыть" button.
                    self.m.notes.append("attempt %d: Escape left the question browser open (focus %d)"
                                        % (self.index, d.focused()))
                    d.xdo("mousemove", top["x"] + top["w"] - 43, top["y"] + top["h"] - 19, "click", 1)
                else:
                    d.xdo("key", "Escape")               # any other box, or one the monkey left
                escaped[top["id"]] = escaped.get(top["id"], 0) + 1
                time.sleep(0.5)
                continue
            if top["name"] == "Результаты тестирования":
                if not self.results_played:
                    # The student looks round the results before closing them.
                    self.results_played = True
                    self.protect_until = 0
                    if not self.play(self.rng.uniform(5, 25)):
                        return
                    continue
                d.probe("close", top["id"])
                self.finished_at = self.finished_at or time.time()
                time.sleep(0.5)
                continue
            # The test-taking window, moved back into the screen: whatever is held goes back, what
            # is changed is submitted, then "Завершить работу".
            if top["x"] != 0 or top["y"] != 0 or top["w"] > d.width or top["h"] > d.height:
                d.xdo("windowmove", top["id"], 0, 0)
                d.xdo("windowsize", top["id"], min(top["w"], d.width), min(top["h"], d.height))
                time.sleep(0.3)
                continue
            # (Not Enter: with the focus on "Обзор" it opens the browser, rightly.)
            d.xdo("key", "Escape")
            time.sleep(0.2)
            d.xdo("mousemove", top["x"] + 45, top["y"] + top["h"] - 59 + 38, "click", 1)
            time.sleep(0.3)
            # F4, and every other time the button itself.
            how = "F4" if asked % 2 == 0 else "the button"
            if asked % 2 == 0:
                d.xdo("key", "F4")
            else:
                d.xdo("mousemove", top["x"] + top["w"] - 80, top["y"] + top["h"] - 21, "click", 1)
            asked += 1
            if not self.wait_for(lambda ws: any(w["name"] == "Подтверждение" for w in ws if w["shown"]), 3):
                self.m.notes.append("attempt %d: %s brought no confirmation (focus %d, window %d)"
                                    % (self.index, how, d.focused(), top["id"]))
        if self.alive():
            if not self.findings:
                wins = self.windows()
                self.finding("unfinishable", "the attempt could not be finished in 120 s the way a student finishes "
                             "(focus %d; windows: %s)" % (d.focused(), "; ".join(
                                 "%d %s %s %dx%d+%d+%d \"%s\"" % (w["id"], w["kind"], "shown" if w["shown"] else "iconic",
                                                               w["w"], w["h"], w["x"], w["y"], w["name"]) for w in wins)
                                 or "none"))
            return
        self.finished_at = self.finished_at or time.time()

    def wait_for(self, predicate, seconds):
        end = time.time() + seconds
        while time.time() < end and self.alive():
            if predicate(self.windows()):
                return True
            time.sleep(0.1)
        return False

    def end(self):
        """The process: gone within 30 s of the finish, else it is ended."""
        if self.proc is None:
            return None
        try:
            code = self.proc.wait(30)
        except subprocess.TimeoutExpired:
            if not self.findings:
                self.finding("did-not-end", "the player still runs 30 s after the attempt was finished")
            self.ended_by_driver = True
            self.proc.send_signal(signal.SIGABRT)
            try:
                code = self.proc.wait(30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                code = self.proc.wait()
        return code

    # -- what the player left behind --

    def check_log(self, code):
        with open(self.player_log, encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
        sanitizer = [l for l in lines if "ERROR: AddressSanitizer" in l or "ERROR: LeakSanitizer" in l
                     or "runtime error:" in l or "UndefinedBehaviorSanitizer" in l
                     or "AddressSanitizer:DEADLYSIGNAL" in l]
        if sanitizer:
            self.finding("sanitizer", sanitizer[0].strip())
        elif code is not None and code < 0 and not self.ended_by_driver:
            self.finding("crash", "ended by signal %d" % -code)
        for l in lines:
            if l.startswith("velk-message: "):
                text = l[len("velk-message: "):]
                if "Assertion failure" in text:
                    self.finding("assertion", text)
                elif text.startswith("error ") or text.startswith("viewer "):
                    self.finding("error-shown", text)
        if sanitizer or self.ended_by_driver or (code is not None and code < 0):
            return
        answers = [l[len("velk-answers: "):] for l in lines if l.startswith("velk-answers: ")]
        if not answers or '"op":"finish"' not in answers[-1]:
            self.log("ended without a finish (exit code %s); nothing to compare" % code)
            return
        seed = json.loads(answers[0])["seed"]
        replay = subprocess.run([self.m.velk, "session", self.file, "--seed", seed],
                                input=("\n".join(answers[1:]) + "\n").encode(), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, env=self.m.tool_env, timeout=120)
        replies = [json.loads(l) for l in replay.stdout.decode().splitlines() if l.strip()]
        errors = [r for r in replies if "error" in r]
        if errors:
            self.finding("replay", "velk session refused a logged request: %s" % errors[0]["error"])
            return
        expected = replies[-1].get("exit_code") if replies else None
        submitted = sum(1 for a in answers if '"op":"submit"' in a)
        if expected != code:
            self.finding("exit-code", "exit code %s, velk session computes %s for the %d answers submitted"
                         % (code, expected, submitted))
        else:
            self.log("exit code %d as velk session computes for %d answers" % (code, submitted))

    def run(self, seconds):
        self.pack()
        try:
            if self.start():
                self.m.normal_shot(self.display, "start-%d" % self.index)
                if self.timed:
                    self.protect_until = time.time() + 61
                began = time.time()
                if self.play(seconds):
                    if not self.alive():
                        self.how = "ended by the monkey after %.0f s" % (time.time() - began)
                    self.finish()
            code = self.end()
            self.log("%d events in %d steps, %s, exit code %s" % (self.events, self.step, self.how, code))
            if code is not None:
                self.check_log(code)
                keep = self.findings
                for f in keep:
                    shutil.copy(self.player_log, f["log"])
        finally:
            if self.alive():
                self.proc.kill()
                self.proc.wait()
            if self.display:
                self.display.close()


# ---------------------------------------------------------------------------------------------
# The run


class Monkey:
    def __init__(self, build, seconds, seed, out, only):
        self.build = os.path.abspath(build)
        self.seconds = seconds
        self.seed = seed
        self.only = only
        self.inject = os.environ.get("VELK_MONKEY_INJECT")
        self.verbose = bool(os.environ.get("VELK_MONKEY_VERBOSE"))
        self.out = out
        self.findings = []
        self.slow = []
        self.notes = []
        self.seen = {}
        self.normal_shots = 0
        self.velk = os.path.join(self.build, "velk")
        self.player = os.path.join(self.build, "velkPlayerFull")
        for f in (self.velk, self.player, os.path.join(self.build, "tests", "velk_xprobe")):
            if not os.access(f, os.X_OK):
                raise DriverError("%s is not built" % f)
        self.work = tempfile.mkdtemp(prefix="velk-monkey-")
        bin_dir = os.path.join(self.work, "bin")
        os.makedirs(bin_dir)
        # The results window's link: noted, never opened.
        with open(os.path.join(bin_dir, "xdg-open"), "w") as f:
            f.write('#!/bin/sh\necho "$@" >> "%s/opened-urls.txt"\n' % self.work)
        os.chmod(os.path.join(bin_dir, "xdg-open"), 0o755)
        runtime = os.path.join(self.work, "runtime")
        os.makedirs(runtime, mode=0o700)
        supp = os.path.join(ROOT, "tests", "lsan.supp")
        sanitizers = {
            "ASAN_OPTIONS": "detect_leaks=1:abort_on_error=0:print_summary=1",
            "LSAN_OPTIONS": "suppressions=%s:print_suppressions=0" % supp,
            "UBSAN_OPTIONS": "print_stacktrace=1:halt_on_error=1",
        }
        self.tool_env = dict(os.environ, **sanitizers)
        self.player_env = dict(sanitizers, QT_QPA_PLATFORM="xcb", VELK_LOG_ANSWERS="1", VELK_LOG_MESSAGES="1",
                               XDG_RUNTIME_DIR=runtime, PATH=bin_dir + os.pathsep + os.environ.get("PATH", ""))
        self.player_env.pop("QT_FONT_DPI", None)
        prepare_pictures(self.work)

    def log(self, text):
        print("monkey: " + text, flush=True)

    def normal_shot(self, display, name):
        if self.normal_shots >= MAX_NORMAL_SHOTS:
            return
        self.normal_shots += 1
        display.shot(os.path.join(self.out, "normal-%s.png" % name))

    def timed_attempt(self, index, rng):
        # A short run still meets a time-out: its first attempt is the timed one.
        if index == 0 and self.seconds <= 120:
            return True
        return rng.random() < 0.25

    def run(self):
        started = time.time()
        events = 0
        kinds = {}
        attempts = 0
        index = self.only if self.only is not None else 0
        while True:
            attempt = Attempt(self, index)
            length = attempt.rng.uniform(62, 80) if attempt.timed else attempt.rng.uniform(8, 45)
            attempt.run(length)
            events += attempt.events
            for k, v in attempt.kinds.items():
                kinds[k] = kinds.get(k, 0) + v
            attempts += 1
            if self.only is not None or time.time() - started >= self.seconds:
                break
            index += 1
        minutes = (time.time() - started) / 60
        summary = ["seed %d: %d events in %.1f minutes over %d attempts; %d findings"
                   % (self.seed, events, minutes, attempts, len(self.findings)),
                   "  events: " + ", ".join("%s %d" % kv for kv in sorted(kinds.items(), key=lambda kv: -kv[1])),
                   "  windows opened: " + ", ".join("%s %d" % kv for kv in sorted(self.seen.items(), key=lambda kv: -kv[1]))]
        if self.notes:
            counted = {}
            for note in self.notes:
                counted[note] = counted.get(note, 0) + 1
            summary.append("  notes: " + "; ".join(n + (" (%d times)" % c if c > 1 else "") for n, c in counted.items()))
        if self.slow:
            summary.append("  late pings on an overloaded machine (not findings): " + "; ".join(self.slow))
        for f in self.findings:
            summary.append("  %d. %s, attempt %d step %d: %s (%s; replay: %s)"
                           % (f["n"], f["kind"], f["attempt"], f["step"], f["detail"], f["shot"], f["replay"]))
        with open(os.path.join(self.out, "summary.txt"), "w") as fh:
            fh.write("\n".join(summary) + "\n")
        for line in summary:
            self.log(line)
        return 1 if self.findings else 0


def main():
    parser = argparse.ArgumentParser(description="Random input for the player, under the sanitizers.")
    parser.add_argument("build")
    parser.add_argument("seconds", type=float, nargs="?", default=60)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--attempt", type=int, default=None, help="replay only this attempt of the seed")
    parser.add_argument("--out", default=None)
    parser.add_argument("--keep", action="store_true", help="keep the work folder (tests, logs)")
    a = parser.parse_args()
    for tool in ("Xvfb", "xdotool", "import", "convert"):
        if not shutil.which(tool):
            print("SKIPPED: %s is not installed (./run deps installs it)" % tool)
            return 77
    seed = a.seed
    if seed is None and os.environ.get("VELK_MONKEY_SEED"):
        seed = int(os.environ["VELK_MONKEY_SEED"])
    if seed is None:
        seed = random.SystemRandom().randrange(1, 10 ** 9)
    out = a.out or os.path.join(os.path.abspath(a.build), "monkey")
    os.makedirs(out, exist_ok=True)
    for old in os.listdir(out):
        if old.startswith(("finding-", "normal-", "summary")):
            os.remove(os.path.join(out, old))
    print("monkey: seed %d (replay: --seed %d); %g s; screenshots in %s" % (seed, seed, a.seconds, out), flush=True)
    monkey = None

    def interrupted(signum, frame):
        raise KeyboardInterrupt()

    # Ended from outside, the run still takes down its X server and player.
    signal.signal(signal.SIGTERM, interrupted)
    try:
        monkey = Monkey(a.build, a.seconds, seed, out, a.attempt)
        return monkey.run()
    except KeyboardInterrupt:
        print("monkey: interrupted", flush=True)
        return 130
    except DriverError as e:
        print("monkey: DRIVER FAILURE (the driver's own, not the player's): %s" % e, flush=True)
        return 3
    except Exception:
        print("monkey: DRIVER FAILURE (the driver's own, not the player's):", flush=True)
        traceback.print_exc()
        return 3
    finally:
        if monkey and not a.keep:
            shutil.rmtree(monkey.work, ignore_errors=True)
        elif monkey:
            print("monkey: the work folder is kept: %s" % monkey.work)


if __name__ == "__main__":
    sys.exit(main())
