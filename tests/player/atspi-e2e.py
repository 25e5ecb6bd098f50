"""The player through a screen reader's eyes: packs tests/player/e2e-atspi.yaml, starts the player on
a virtual X server of its own with the accessibility bridge on, and walks its windows over AT-SPI
(the test-taking window for each question type, the question browser, each page of the results
window), checking names, roles and states, and that one object at a time is focused. Keys are real
key events (xdotool). Every wait is for what is needed (a window, a name), never a fixed sleep.

Run by atspi-e2e.sh under dbus-run-session: python3 atspi-e2e.py BUILD_DIR
"""

import os
import subprocess
import sys
import tempfile
import time
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.abspath(sys.argv[1])
TITLE = "Velk a11y"
failures = []
warnings.simplefilter("ignore", DeprecationWarning)  # the action interface's older calls


def check(condition, what):
    if not condition:
        failures.append(what)
        print("atspi-e2e: FAILED: " + what, file=sys.stderr)
    return condition


def wait_for(find, what, seconds=15):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        found = find()
        if found:
            return found
        time.sleep(0.05)
    raise SystemExit("atspi-e2e: gave up waiting for " + what)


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


def walk(node, depth=0):
    yield node
    if depth > 40:
        return
    for child in children(node):
        yield from walk(child, depth + 1)


def states(node):
    try:
        return node.get_state_set()
    except Exception:
        return Atspi.StateSet.new([])


def has(node, state):
    return states(node).contains(state)


def name(node):
    try:
        return node.get_name() or ""
    except Exception:
        return ""


def description(node):
    try:
        return node.get_description() or ""
    except Exception:
        return ""


def role(node):
    try:
        return node.get_role()
    except Exception:
        return None


def actions(node):
    try:
        action = node.get_action_iface()
    except Exception:
        action = None
    if action is None:
        return []
    return [action.get_action_name(i) for i in range(action.get_n_actions())]


def showing(node):
    return has(node, Atspi.StateType.SHOWING) and has(node, Atspi.StateType.VISIBLE)


APP = []


def app():
    # The player's application, known by its first window (which closes before the last one).
    if APP:
        return APP[0]
    desktop = Atspi.get_desktop(0)
    for a in children(desktop):
        for w in children(a):
            if name(w) == TITLE:
                APP.append(a)
                return a
    return None


def window(title):
    a = app()
    if a is None:
        return None
    for w in children(a):
        if name(w) == title and showing(w):
            return w
    return None


def find(root, predicate):
    for node in walk(root):
        if predicate(node):
            return node
    return None


def find_all(root, predicate):
    return [node for node in walk(root) if predicate(node)]


def focused(root):
    return [n for n in walk(root) if has(n, Atspi.StateType.FOCUSED) and showing(n)]


def key(*keys):
    subprocess.run(["xdotool", "key", "--delay", "40", *keys], check=True)


def one_focused(root, what):
    f = focused(root)
    check(len(f) == 1, "%s: one focused object, not %s" % (what, [(name(n), role(n)) for n in f]))
    return f[0] if f else None


def list_named(root, start):
    return find(root, lambda n: role(n) == Atspi.Role.LIST and name(n).startswith(start) and showing(n))


def main():
    work = tempfile.mkdtemp(prefix="velk-atspi-")
    player = os.path.join(work, "player")
    subprocess.run([os.path.join(BUILD, "velk"), "pack", os.path.join(HERE, "e2e-atspi.yaml"), "-o", player,
                    "--player", os.path.join(BUILD, "velkPlayerFull")], check=True, capture_output=True)
    read, write = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24", "-dpi", "96",
                             "-nolisten", "tcp", "-noreset"], pass_fds=[write], stderr=subprocess.DEVNULL)
    os.close(write)
    display = b""
    while not display.endswith(b"\n"):
        chunk = os.read(read, 16)
        if not chunk:
            raise SystemExit("atspi-e2e: Xvfb did not start")
        display += chunk
    os.environ["DISPLAY"] = ":" + display.decode().strip()
    env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_ACCESSIBILITY="1")
    proc = subprocess.Popen([player], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        run(proc)
    finally:
        if proc.poll() is None:
            proc.kill()
        xvfb.kill()
    if failures:
        print("atspi-e2e: %d checks failed" % len(failures), file=sys.stderr)
        sys.exit(1)
    print("atspi-e2e: the windows read as they should")


def focus_window(title):
    wid = wait_for(lambda: subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                                          capture_output=True, text=True).stdout.split(), "window " + title)
    subprocess.run(["xdotool", "windowfocus", "--sync", wid[-1]], check=True)


def run(proc):
    main_window = wait_for(lambda: window(TITLE), "the test-taking window over AT-SPI", 30)
    focus_window(TITLE)

    # The diagram: a list of the questions with their states, the current one selected.
    diagram = wait_for(lambda: list_named(main_window, "Вопросы"), "the question diagram")
    cells = [c for c in children(diagram)]
    check([name(c) for c in cells] == ["Вопрос %d" % i for i in range(1, 6)], "diagram cells named by number")
    check(all(role(c) == Atspi.Role.LIST_ITEM for c in cells), "diagram cells are list items")
    check(description(cells[0]) == "Не отвечен", "an unanswered cell says so")
    check(has(cells[0], Atspi.StateType.SELECTED) and not has(cells[1], Atspi.StateType.SELECTED),
          "the current question's cell is selected")

    # Choice: the answer list names its keys; each option once, as a radio button with its state;
    # the option's text is no second, focusable object.
    answers = wait_for(lambda: list_named(main_window, "Варианты ответа"), "the answer list")
    check("стрелки" in name(answers) and "пробел" in name(answers), "the answer list names its keys")
    check(description(answers) == "Сколько будет 2 + 2?", "the answer list carries the question")
    radios = find_all(answers, lambda n: role(n) == Atspi.Role.RADIO_BUTTON and showing(n))
    check([name(r) for r in radios] == ["Вариант 1: 3", "Вариант 2: 4", "Вариант 3: 5"], "options named once each")
    check(not find(answers, lambda n: showing(n) and role(n) in (Atspi.Role.LABEL, Atspi.Role.STATIC)
                   and name(n) in ("3", "4", "5")), "no option text beside its button")
    one_focused(main_window, "choice")
    key("Down", "Down")  # the first arrow shows the ring, the second moves it to option 2
    wait_for(lambda: has(radios[1], Atspi.StateType.FOCUSED), "option 2 focused")
    key("space")
    wait_for(lambda: has(radios[1], Atspi.StateType.CHECKED), "option 2 checked")
    check(not has(radios[0], Atspi.StateType.CHECKED), "option 1 stays unchecked")
    one_focused(main_window, "choice after Space")
    key("Return")

    # Typed answer: the edit, focused.
    edit = wait_for(lambda: find(main_window, lambda n: role(n) == Atspi.Role.TEXT and has(n, Atspi.StateType.FOCUSED)
                                 and showing(n)), "the answer's edit")
    check(name(edit) == "Ответ", "the edit is named")
    key("P", "a", "r", "i", "s", "Return")

    # Ordering, matching, classification: the item area names its keys, items tell where they
    # stand, the targets what they hold.
    for kind, target, keys in (("Упорядочение", "Место 1", ["space", "Left", "space"]),
                               ("Сопоставление", "Пара к «France»", ["space", "Left", "space"]),
                               ("Классификация", "Категория «Чётные»", ["space", "Left", "space"])):
        area = wait_for(lambda: list_named(main_window, kind), "the item area of " + kind)
        check("пробел" in name(area), kind + ": the area names its keys")
        items = find_all(area, lambda n: role(n) == Atspi.Role.LIST_ITEM and showing(n))
        check(items and all(description(i) == "Не размещён" for i in items), kind + ": items not placed yet")
        place = find(area, lambda n: name(n) == target and showing(n))
        check(place is not None and description(place) == "Пусто", kind + ": the target is empty")
        current = one_focused(main_window, kind)
        check(current is not None and role(current) == Atspi.Role.LIST_ITEM, kind + ": the focused item")
        key(keys[0])
        wait_for(lambda: any(description(i).startswith("Взят") for i in items), kind + ": the item held")
        key(*keys[1:])
        wait_for(lambda: description(place).startswith("Содержит"), kind + ": the target holds the item")
        if kind == "Классификация":
            key("Right", "space", "Left", "space")
            wait_for(lambda: all(description(i) == target for i in items), "both numbers in the category")
        key("Return")

    # The browser: F5, rows with their states, the current one focused, no toggling.
    key("F5")
    browser = wait_for(lambda: window("Обзор вопросов"), "the question browser")
    rows = wait_for(lambda: children(list_named(browser, "Обзор вопросов") or browser)
                    if list_named(browser, "Обзор вопросов") else None, "the browser's rows")
    check(len(rows) == 5, "five rows in the browser")
    check(name(rows[0]).startswith("1. Сколько"), "rows carry number and text")
    check(all(description(r).startswith("Отвечен") for r in rows), "answered rows say so")
    check(any("текущий" in description(r) for r in rows), "the question on show is told")
    check(all(actions(r) == ["Press"] or actions(r) == ["press"] for r in rows), "rows are pressed, not toggled")
    one_focused(browser, "browser")
    key("Escape")
    wait_for(lambda: window("Обзор вопросов") is None, "the browser closed")
    focus_window(TITLE)  # no window manager: the window gets the keys back by hand

    # Finish; the results window.
    key("F4")
    wait_for(lambda: window("Подтверждение"), "the confirmation box")
    focus_window("Подтверждение")
    key("Return")
    results = wait_for(lambda: window("Результаты тестирования"), "the results window", 30)
    focus_window("Результаты тестирования")
    for caption in ("Тест:", "Итог:", "Предложено вопросов:"):
        field = find(results, lambda n: role(n) == Atspi.Role.TEXT and name(n) == caption and showing(n))
        check(field is not None, "the value of %s is named by it" % caption)
    one_focused(results, "summary")
    key("ctrl+Tab")
    review = wait_for(lambda: list_named(results, "Варианты ответа"), "the review of question 1")
    check("только просмотр" in name(review) and "пробел" not in name(review), "the review names only its keys")
    rdiagram = wait_for(lambda: list_named(results, "Вопросы"), "the results diagram")
    rcells = children(rdiagram)
    check([name(c) for c in rcells] == ["Вопрос %d" % i for i in range(1, 6)], "results diagram cells")
    check(description(rcells[0]).startswith("Отвечен, результат: 100"), "a right answer's cell")
    check(any(name(n) == "Показать раздел:" for n in walk(results) if role(n) == Atspi.Role.LABEL),
          "the section filter's caption")
    one_focused(results, "questions page")
    key("ctrl+Tab")
    table = wait_for(lambda: list_named(results, "Разделы"), "the sections table")
    trows = children(table)
    check([name(r) for r in trows] == ["Первый", "Второй"], "the sections' rows")
    check(all("Итог, %:" in description(r) for r in trows), "rows read with their figures")
    check(all("toggle" not in [a.lower() for a in actions(r)] for r in trows), "no toggling of rows")
    key("ctrl+Tab", "Return")  # round to the summary, the focus on "Закрыть"
    deadline = time.monotonic() + 20
    while proc.poll() is None and time.monotonic() < deadline:
        time.sleep(0.05)
    check(proc.poll() is not None, "the player ended after \"Закрыть\"")


if __name__ == "__main__":
    main()
