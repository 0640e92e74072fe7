# SPDX-License-Identifier: GPL-3.0-or-later
"""Plays the real quiz programs under Xvfb and openbox, with keyboard and
mouse input through XTEST, and judges them by what the screen shows.

usage: play.py CASE EDITION PROGRAM FIXTURE
       play.py single EDITION PROGRAM FIXTURE OTHER_EDITION_PROGRAM
       play.py soak GAMES YELLOW_PROGRAM BLACK_PROGRAM FIXTURE   (a program "-": that edition left out)
"""

import os
import random
import shutil
import signal
import sys
import tempfile
import time
import traceback

# Nothing is written into the source tree.
sys.dont_write_bytecode = True

import quiz  # noqa: E402
from quiz import (CHOICE_LIST, DETAIL_TITLE, ITEM_NAMES, QUESTIONS, RESULT_OUTER, START_TITLE, Quiz, near,
                  photo_colour, photo_path)
from Xlib.error import XError  # noqa: E402
from xsession import SCREEN, WAIT_SECONDS, Failure, Session, wait_for

BEGINNER, ADVANCED = "Začátečník", "Pokročilý"

# ZRNOMAT_DESKTOP_WINE=1: the Windows programs under Wine (scripts/windows.sh).
# Wine frames and sizes windows its own way, so the notes on frames, sizes and
# centring are shown, not failed; and its widgets' text comes out a little
# apart from the fixture's, so the score is the best match by a wider margin.
WINE = os.environ.get("ZRNOMAT_DESKTOP_WINE") == "1"
SCORE_DISTANCE = 0.5 if WINE else 0.2
# There the keyboard is a Czech one from the start, typed on as a pupil does
# (Caps Lock for a capital Č, the caron's dead key for ň): Wine takes no
# letter from a key that its layout does not have.
LAYOUT = "cz" if WINE else None


def check(condition, message):
    if not condition:
        raise Failure(message)


# Faults that leave the game playable are gathered and reported together at
# the end, so one run shows every one of them.
noted = []


def note(condition, message):
    if not condition:
        if WINE:
            print("not checked under Wine: " + message)
        else:
            noted.append(message)


def check_centred(window, what):
    """The window's frame comes to rest in the middle of the screen (the
    available area is the whole screen under openbox without panels). The
    client area centred instead sits half a title bar too low; a window that
    is placed so only when the frame happens to be unknown lands in two
    places by turns."""
    def offset():
        frame = window.frame_rect()
        if frame is None:
            return None
        x, y, w, h = frame
        return (frame, x + w / 2 - SCREEN[0] / 2, y + h / 2 - SCREEN[1] / 2)
    try:
        wait_for(lambda: (lambda o: o is not None and abs(o[1]) <= 1 and abs(o[2]) <= 1)(offset()),
                 "%s to be centred" % what, seconds=WAIT_SECONDS / 6)
    except Failure:
        frame, dx, dy = offset()
        note(False, "%s is not centred: its frame %s is off by %+.1f, %+.1f px" % (what, frame, dx, dy))


def wait_start_window(q, what):
    start = q.wait_window(START_TITLE, what="the start window (%s), active" % what)
    check(not start.maximised, "the start window (%s) is maximised" % what)
    return start


def wait_quiz(q, advanced):
    """The quiz window active, its cover gone, question 1 on show, and the
    field of the difficulty; returns the window."""
    window = q.wait_window(quiz.QUIZ_TITLE, what="the quiz window, active")
    note(window.client_rect()[2:] == q.e.quiz_size,
          "the quiz window's client area is %s, the layout gives %s" % (window.client_rect()[2:], q.e.quiz_size))
    def inside():
        frame = window.frame_rect()
        return frame is not None and frame[0] >= 0 and frame[1] >= 0 and frame[0] + frame[2] <= SCREEN[0] \
            and frame[1] + frame[3] <= SCREEN[1]
    try:
        wait_for(inside, "the quiz window inside the screen", seconds=WAIT_SECONDS / 6)
    except Failure:
        note(False, "the quiz window's frame %s reaches past the screen" % (window.frame_rect(),))
    wait_for(lambda: q.state(window) == (0, False), "question 1 (Čirok) without the wrong-answer panel",
             describe=lambda: "slots show %s\n%s" % (q.state(window), q.describe()))
    wait_for(lambda: q.advanced_field_shown(window) == advanced,
             "the %s field" % ("typed-answer" if advanced else "list"),
             describe=lambda: "field pixel %s" % (q.pixel(window, *q.e.field),))
    return window


# The windows ignore a press that comes within 0.4 s after a new question,
# the correction or the result view came up (a pupil's double press); a
# user's press comes later. Waited from when the change was seen, which is
# after it happened.
PACE_SECONDS = 0.5


def deliberate(since):
    if since is not None:
        time.sleep(max(0.0, since + PACE_SECONDS - time.monotonic()))


def give_answer(q, difficulty, item, right, seen=None):
    """From the keyboard only: pick or type the answer, then Enter, no
    sooner than a user would after the question was `seen`."""
    name = ITEM_NAMES[item]
    if WINE:
        # Wine shows a window before the program has it ready for keys.
        deliberate(seen)
    if difficulty == BEGINNER:
        index = CHOICE_LIST.index(name)
        if not right:
            index = (index + 1) % len(CHOICE_LIST)
        q.s.key("Home")
        for _ in range(index):
            q.s.key("Down")
    else:
        # The name without its first letter's diacritics, or another name.
        wrong = {"Č": "C", "Ž": "Z"}.get(name[0], None)
        q.s.type(name if right else (wrong + name[1:] if wrong else ITEM_NAMES[(item + 1) % 13]))
    deliberate(seen)
    q.s.key("Return")


def play_game(q, window, difficulty, wrong_questions, detail=None, double=False):
    """Plays one game; returns the number of wrong answers given. `detail`
    is called on each question before it is answered; `double` presses
    "NEXT" and "Start page" twice in quick succession, as a hurrying pupil
    does."""
    asked = []
    errors = 0

    def new_question():
        item, panel = q.state(window)
        return (item,) if item is not None and item not in asked and not panel else None
    for number in range(1, QUESTIONS + 1):
        (item,) = wait_for(new_question, "question %d: a species not asked yet" % number,
                           describe=lambda: "slots show %s, asked %s\n%s" % (q.state(window), asked, q.describe()))
        seen = time.monotonic()
        if number == 1:
            check(item == 0, "question 1 is not Čirok but item %s" % item)
        asked.append(item)
        if detail is not None:
            detail(window, item)
        right = number not in wrong_questions
        give_answer(q, difficulty, item, right, seen)
        last = number == QUESTIONS
        if right and last:
            break
        if right:
            # The next species, or the panel if the answer was lost on the way.
            outcome = wait_for(lambda: (lambda s: s if s[1] or (s[0] is not None and s[0] != item) else None)(
                q.state(window)), "the answer to question %d to be taken" % number, describe=q.describe)
            check(not outcome[1], "question %d: the right answer %r was counted wrong (a keystroke lost?)"
                  % (number, ITEM_NAMES[item]))
            continue
        errors += 1
        wait_for(lambda: q.panel_shown(window), "question %d: the wrong-answer panel" % number,
                 describe=lambda: "slots show %s\n%s" % (q.state(window), q.describe()))
        check(q.current_item(window) == item, "question %d: the photographs changed with the correction" % number)
        deliberate(time.monotonic())
        q.s.key("Return")  # "NEXT", or "Start page" after the last question
        if double:
            q.s.key("Return")
        if last:
            break
        wait_for(lambda: (lambda s: s[0] is not None and s[0] != item and not s[1])(q.state(window)),
                 "question %d to follow the correction" % (number + 1), describe=q.describe)
    check(sorted(asked) == list(range(13)), "a game asked %s, not every species once" % asked)
    return errors


def check_result(q, difficulty, errors):
    q.wait_gone(quiz.QUIZ_TITLE, "the quiz window to hide at the end of the game")
    start = wait_start_window(q, "result view")
    start.seen = time.monotonic()
    # The frame is known only once the window is framed; the size may be
    # set right after that.
    try:
        wait_for(lambda: (start.frame_rect() or (0, 0, 0, 0))[2:] == RESULT_OUTER, "the result view's outer size",
                 seconds=WAIT_SECONDS / 3)
    except Failure:
        note(False, "the result view's outer size is %s, not %s" % (start.frame_rect()[2:], RESULT_OUTER))
    check_centred(start, "the result view")
    expected = "%s: Skore: %d / 13" % (difficulty, errors)
    wait_for(lambda: q.read_score(start)[0] == expected and q.read_score(start)[1] < SCORE_DISTANCE,
             "the score %r" % expected, describe=lambda: "the screen reads %r (distance %.3f)" % q.read_score(start))
    return start


def again(q, start, difficulty):
    """"Znovu" by Enter, the difficulty by a click, "OK" by Enter."""
    deliberate(start.seen)
    q.s.key("Return")
    wait_for(lambda: q.red_ink(start) == 0, "the difficulty view after \"Znovu\"", describe=q.describe)
    check_centred(start, "the difficulty view after \"Znovu\"")
    radio = q.e.radio2 if difficulty == ADVANCED else (q.e.radio2[0], q.e.radio2[1] - 40)
    q.click(start, *radio)
    wait_for(lambda: q.e.checked(q.pixel(start, *radio)), "the click to check %r" % difficulty,
             describe=lambda: "the start window: %s" % start.describe())
    q.s.key("Return")
    q.wait_gone(START_TITLE, "the start window to hide after \"OK\"")


# -- the cases ----------------------------------------------------------


def case_game(s, q):
    """Beginner then advanced, keyboard only, wrong answers included."""
    start = wait_start_window(q, "difficulty view")
    note(start.client_rect()[2:] == q.e.start_size,
          "the start window's client area is %s, the layout gives %s" % (start.client_rect()[2:], q.e.start_size))
    check_centred(start, "the start window at start-up")
    check(not q.dialogs(), "an error box at start-up with every photograph present")
    q.s.key("Return")  # "OK" with "Začátečník" preselected
    window = wait_quiz(q, advanced=False)
    errors = play_game(q, window, BEGINNER, {3, 13})
    start = check_result(q, BEGINNER, errors)
    again(q, start, ADVANCED)
    window = wait_quiz(q, advanced=True)
    errors = play_game(q, window, ADVANCED, {1, 5, 8})
    start = check_result(q, ADVANCED, errors)
    q.click(start, *q.e.konec)
    wait_for(lambda: q.process.poll() is not None, "the program to end on \"Konec\"")
    check(q.process.returncode == 0, "the program ended with status %d" % q.process.returncode)


def open_detail(q, window, folder, colour, what):
    q.click(window, *quiz.centre(q.e.slots[folder]))
    detail = q.wait_window(DETAIL_TITLE, what="the detail view of %s, active" % what)
    wait_for(lambda: detail.maximised, "the detail view of %s to be maximised" % what, describe=q.describe)

    def shows():
        x, y, w, h = detail.client_rect()
        return near(s_pixel(q, x + w // 2, y + h // 2), colour)
    wait_for(shows, "the detail view to show %s" % what,
             describe=lambda: "centre pixel %s\n%s" % (s_pixel(q, SCREEN[0] // 2, SCREEN[1] // 2), q.describe()))
    check(not q.dialogs(), "an error box with the detail view of %s" % what)
    return detail


def s_pixel(q, x, y):
    return q.s.pixel(x, y)


def close_detail(q, detail, by_escape, window):
    if by_escape:
        q.s.key("Escape")
    else:
        x, y, w, h = detail.client_rect()
        q.s.click(x + w // 2, y + h // 2)
    q.wait_gone(DETAIL_TITLE, "the detail view to end on %s" % ("Escape" if by_escape else "a click"))
    wait_for(lambda: q.s.active() == window and q.s.focused(window), "the quiz window to be active again",
             describe=q.describe)


def case_detail(s, q):
    """Click, Escape, another photograph; then one removed while on show."""
    wait_start_window(q, "difficulty view")
    q.s.key("Return")
    window = wait_quiz(q, advanced=False)
    seen = time.monotonic()
    for folder, by_escape in ((0, True), (1, False), (2, True)):
        detail = open_detail(q, window, folder, photo_colour(folder, 0), "photograph %d of Čirok" % folder)
        close_detail(q, detail, by_escape, window)
    # The file goes after its slot was filled: the view shows the slot's own
    # picture, with no error box, and later clicks keep working.
    os.remove(photo_path(q.cwd, 2, 0))
    detail = open_detail(q, window, 2, photo_colour(2, 0), "the removed photograph")
    close_detail(q, detail, True, window)
    check(not q.dialogs(), "an error box after the detail view of the removed photograph")
    for folder in (0, 1, 2, 1):
        detail = open_detail(q, window, folder, photo_colour(folder, 0),
                             "photograph %d after the removed one was shown" % folder)
        close_detail(q, detail, folder % 2 == 0, window)
    # The game goes on from the keyboard after the detail views, however
    # quickly they went.
    give_answer(q, BEGINNER, 0, True, seen)
    wait_for(lambda: (lambda st: st[0] not in (None, 0) and not st[1])(q.state(window)),
             "question 2 after the detail views", describe=q.describe)
    check(not q.dialogs(), "an error box during question 2")


def case_damaged(s, q):
    """A damaged photograph (cut short, spoilt inside, or a FIFO in its
    place) at start-up: one box naming it, then the start window."""
    def one_box():
        boxes = q.dialogs()
        return boxes[0] if len(boxes) == 1 and s.active() == boxes[0] and s.focused(boxes[0]) else None
    box = wait_for(one_box, "one error box, active", describe=q.describe)
    check(q.window(START_TITLE) is None, "the start window is shown beside the error box")
    # Nor was it before the box, even for a moment: the program has made no
    # window of that title yet. (A fault only a decode finds is found once
    # the start window is up, which then hides while the box is shown.)
    if q.case != "spoilt":
        check(START_TITLE not in s.titles_of(q.pid), "the start window came up before the error box")
    check_centred(box, "the error box")
    # The file's name, drawn in the box's font, is found in the box's ink,
    # and fits it better than the names of its neighbours.
    names = ["obr/1/0.jpg", "obr/0/0.jpg", "obr/1/1.jpg", "obr/2/0.jpg"]
    templates = quiz.render_texts(s, q.fixture, ["default", "default", "plain+quarters", "000000", "efefef"], names)

    def names_file():
        x, y, w, h = box.client_rect()
        rows = s.region(x, y, w, h)
        scores = [min(quiz.text_match(rows, template, quiz.dark) for template in templates[4 * n:4 * n + 4])
                  for n in range(len(names))]
        return scores if scores[0] < 0.04 and scores[0] < 0.5 * min(scores[1:]) else None
    wait_for(names_file, "the error box to name obr/1/0.jpg")
    q.s.key("Return")
    wait_start_window(q, "after the error box")
    check(not q.dialogs(), "a second error box:\n%s" % q.describe())
    check(q.quiz() is None, "the quiz window is shown before \"OK\"")


def case_cover(s, q):
    """Yellow: Enter does nothing while the cover lies over the quiz."""
    launched = q.process.started
    wait_start_window(q, "difficulty view")
    q.s.key("Return")
    window = q.wait_window(quiz.QUIZ_TITLE, what="the quiz window, active")
    probe = (50, 300)
    covered = lambda: near(q.pixel(window, *probe), (255, 255, 0), 4)
    wait_for(lambda: covered() or q.current_item(window) == 0, "the cover or question 1")
    if not covered() or time.monotonic() - launched > 3.5:
        print("SKIP: the machine took more than 3.5 s to show the quiz; the cover cannot be tried")
        return 77
    # The right answer, picked and confirmed by Enter and a click on the
    # button while covered. The ping's
    # answer shows that the program has read the keys; it delivers them in
    # the same turn of its event loop.
    q.s.key("Home")
    q.s.key("Return")
    q.click(window, *quiz.centre(q.e.answer_button))
    q.s.key("Return")
    s.ping(window)
    if time.monotonic() - launched > 4.5 or not covered():
        print("SKIP: the program took too long to read the keys; the cover cannot be tried")
        return 77
    wait_for(lambda: not covered(), "the cover to lift")
    lifted = time.monotonic() - launched
    # The timer counts from the program's start, after the launch.
    check(lifted >= 5.0, "the cover lifted %.2f s after launch, before its 5 s" % lifted)
    wait_for(lambda: q.state(window) == (0, False), "question 1 without the panel once the cover lifted",
             describe=lambda: "slots show %s" % (q.state(window),))
    # The presses under the cover left nothing behind; the selection made
    # there (Čirok) is taken by the first Enter after the cover.
    q.s.key("Return")
    wait_for(lambda: (lambda st: st[0] not in (None, 0) and not st[1])(q.state(window)),
             "question 2 after Enter with Čirok picked under the cover", describe=q.describe)


def case_keys(s, q):
    """Keyboard only, as hurrying pupils play: every press that brings
    something up comes twice, and the game ends by Tab to "Konec" and Enter."""
    wait_start_window(q, "difficulty view")
    q.s.key("Return")  # "OK", and again at once onto question 1
    q.s.key("Return")
    window = wait_quiz(q, advanced=False)
    s.ping(window)
    check(q.state(window) == (0, False), "a second Enter on \"OK\" answered question 1: %s" % (q.state(window),))
    errors = play_game(q, window, BEGINNER, {2, 13}, double=True)
    check(errors == 2, "the game counted %d wrong answers given" % errors)
    # The second press after "Start page" leaves the score on show.
    start = check_result(q, BEGINNER, errors)
    s.ping(start)
    check(q.red_ink(start) > 0, "the score went on a second Enter after \"Start page\"")
    # The focus starts on "Znovu", the default; Tab takes it to "Konec".
    q.s.key("Tab")
    q.s.key("Return")
    wait_for(lambda: q.process.poll() is not None, "the program to end on Enter on \"Konec\"",
             seconds=WAIT_SECONDS / 3, describe=q.describe)
    check(q.process.returncode == 0, "the program ended with status %d" % q.process.returncode)


def case_quick(s, q):
    """Quick hands: a second Enter 0.15 s after a wrong answer leaves the
    correction on show; Enter held down for 2 s from a new question answers
    it once, and no more."""
    wait_start_window(q, "difficulty view")
    q.s.key("Return")
    window = wait_quiz(q, advanced=False)
    seen = time.monotonic()
    item = 0
    # Each Enter may be read late on a busy machine; a try counts only when
    # the program had read both within the double-press guard's time, as
    # its answer to a ping shows.
    for number in range(1, QUESTIONS):
        index = (CHOICE_LIST.index(ITEM_NAMES[item]) + 1) % len(CHOICE_LIST)
        q.s.key("Home")
        for _ in range(index):
            q.s.key("Down")
        deliberate(seen)
        pressed = time.monotonic()
        q.s.key("Return")
        time.sleep(max(0.0, pressed + 0.15 - time.monotonic()))
        q.s.key("Return")
        s.ping(window)
        read_by = time.monotonic() - pressed
        wait_for(lambda: q.panel_shown(window) or q.state(window)[0] not in (None, item),
                 "question %d: the wrong answer to be taken" % number, describe=q.describe)
        if read_by < 0.38:
            check(q.state(window) == (item, True),
                  "a second Enter 0.15 s after the wrong answer went past the correction: %s"
                  % (q.state(window),))
            break
        # Undecided: on to a new question for another try.
        if q.panel_shown(window):
            deliberate(time.monotonic())
            q.s.key("Return")
        (item,) = wait_for(lambda: (lambda st: (st[0],) if st[0] not in (None, item) and not st[1] else None)(
            q.state(window)), "question %d" % (number + 1), describe=q.describe)
        seen = time.monotonic()
    else:
        print("SKIP: the program never read two keys within 0.38 s; the double press cannot be tried")
        return 77

    # On to a new question, then the right name held with Enter.
    deliberate(time.monotonic())
    q.s.key("Return")
    (item,) = wait_for(lambda: (lambda st: (st[0],) if st[0] not in (None, item) and not st[1] else None)(
        q.state(window)), "the question after the correction", describe=q.describe)
    seen = time.monotonic()
    q.s.key("Home")
    for _ in range(CHOICE_LIST.index(ITEM_NAMES[item])):
        q.s.key("Down")
    deliberate(seen)
    # Every state the quiz shows while the key is down: one answer brings
    # the next question; a second would be an empty answer, wrong, and its
    # correction stays up for the guard's time at least.
    shown = []

    def watch():
        state = q.state(window)
        if state[0] is not None and (not shown or shown[-1] != state):
            shown.append(state)
    q.s.hold("Return", 2.0, watch)
    s.ping(window)
    watch()
    items = [state[0] for state in shown]
    check(not any(panel for _, panel in shown) and len(set(items)) <= 2 and items[-1] != item,
          "Enter held for 2 s from item %d answered more than once: the quiz showed %s" % (item, shown))


def case_single(s, q):
    """A second start of the edition raises the first and ends without a
    window; the other edition starts beside it; after a kill -9 the next
    start runs."""
    first = wait_start_window(q, "difficulty view")
    other = Quiz(s, q.other_edition, q.other_program, q.fixture, q.cwd)
    other_start = other.wait_window(START_TITLE, what="the other edition's start window, active")
    check(first != other_start, "the other edition brought up no window of its own")

    second = s.start(q.program, q.cwd, "second.log")
    wait_for(lambda: second.poll() is not None, "the second start to end", seconds=WAIT_SECONDS / 3,
             describe=q.describe)
    check(second.returncode == 0, "the second start ended with status %d" % second.returncode)
    wait_for(lambda: s.active() == first and s.focused(first), "the first start's window to come to the front",
             describe=q.describe)
    windows = [w for w in s.clients() if w.title == START_TITLE]
    check(len(windows) == 2 and not s.clients(second.pid),
          "start windows on screen: %s" % ", ".join(w.describe() for w in windows))
    check(other.process.poll() is None and other.window(START_TITLE) is not None,
          "the other edition did not stay as it was")

    os.kill(q.pid, signal.SIGKILL)
    q.process.wait()
    again = Quiz(s, q.e.name, q.program, q.fixture, q.cwd)
    again.wait_window(START_TITLE, what="a new start after kill -9, active")
    check(other.process.poll() is None, "the other edition ended")


def case_sessions(s, q):
    """One user in two graphical sessions at once (a class account on a
    terminal server): each session gets its quiz, and a second start in
    the second session raises the quiz there."""
    first = wait_start_window(q, "the first session's start window")
    other = Session(environment={"XDG_RUNTIME_DIR": q.runtime}, layout=LAYOUT)
    try:
        cwd = os.path.join(other.tmp, "run")
        quiz.write_photographs(q.fixture, cwd)
        there = Quiz(other, q.e.name, q.program, q.fixture, cwd)
        there_start = there.wait_window(START_TITLE, what="the second session's start window, active")
        second = other.start(q.program, cwd, "second.log")
        wait_for(lambda: second.poll() is not None, "the second start in the second session to end",
                 seconds=WAIT_SECONDS / 3, describe=other.describe)
        check(second.returncode == 0, "the second start ended with status %d" % second.returncode)
        wait_for(lambda: other.active() == there_start and other.focused(there_start),
                 "the second session's quiz to come to the front", describe=other.describe)
        windows = [w for w in other.clients() if w.title == START_TITLE]
        check(len(windows) == 1 and not other.clients(second.pid),
              "start windows in the second session: %s" % ", ".join(w.describe() for w in windows))
        check(q.process.poll() is None and q.window(START_TITLE) == first,
              "the first session's quiz did not stay as it was")
    finally:
        other.close()


CASES = {"game": case_game, "detail": case_detail, "damaged": case_damaged, "cover": case_cover,
         "keys": case_keys, "quick": case_quick, "fifo": case_damaged, "spoilt": case_damaged,
         "sessions": case_sessions, "single": case_single}


def run_case(case, edition, program, fixture, other_program=None):
    # One runtime directory for both sessions, as one user's login has.
    runtime = tempfile.mkdtemp(prefix="zrnomat-runtime-") if case == "sessions" else None
    session = Session(environment={"XDG_RUNTIME_DIR": runtime} if runtime else None, layout=LAYOUT)
    try:
        cwd = os.path.join(session.tmp, "run")
        quiz.write_photographs(fixture, cwd)
        if case == "damaged":
            path = photo_path(cwd, 1, 0)
            with open(path, "rb") as photo:
                data = photo.read()
            with open(path, "wb") as photo:
                photo.write(data[:len(data) // 2])
        elif case == "spoilt":
            # Whole to a glance at its ends; only a decode finds the fault.
            with open(photo_path(cwd, 1, 0), "wb") as photo:
                photo.write(b"\xff\xd8 no picture in here \xff\xd9")
        elif case == "fifo":
            # Nobody ever writes to it: opened as a file, it holds the start.
            path = photo_path(cwd, 1, 0)
            os.remove(path)
            os.mkfifo(path)
        q = Quiz(session, edition, program, fixture, cwd)
        q.program = program
        q.other_program = other_program
        q.other_edition = "black" if edition == "yellow" else "yellow"
        q.runtime = runtime
        q.case = case
        try:
            status = CASES[case](session, q) or 0
        except Failure as failure:
            shot = os.path.abspath("desktop-%s-%s.ppm" % (case, edition))
            session.screenshot(shot)
            print("FAIL: %s\n(the screen: %s)\n--- program output ---\n%s" % (failure, shot, q.log()))
            return 1
        if noted:
            print("FAIL:\n" + "\n".join(noted))
            return 1
        log = q.log()
        if "runtime error:" in log or "Sanitizer" in log:
            print("FAIL: the sanitizers reported:\n%s" % log)
            return 1
        if status == 0:
            print("PASS: %s %s" % (edition, case))
        return status
    finally:
        session.close()
        if runtime is not None:
            shutil.rmtree(runtime, ignore_errors=True)


# -- the long run ---------------------------------------------------------


def soak(games, programs, fixture):
    """Games with detail views on every question, by turns in both
    editions and difficulties, many in one program as a class plays them.
    A failure is recorded and the program started again; at the end every
    fault is listed."""
    random.seed(games)
    results = {"games": 0, "failures": [], "crashes": [], "places": {}, "detail_views": 0}
    # A program given as "-" is left out; the games are shared by the rest.
    editions = [edition for edition in ("yellow", "black") if programs[edition] != "-"]
    for index, edition in enumerate(editions):
        count = games // len(editions) + (1 if index < games % len(editions) else 0)
        played = 0
        starts = 0
        while played < count and starts < 10:
            starts += 1
            session = Session(layout=LAYOUT)
            try:
                cwd = os.path.join(session.tmp, "run")
                quiz.write_photographs(fixture, cwd)
                q = Quiz(session, edition, programs[edition], fixture, cwd)

                def detail(window, item):
                    for _ in range(1 if random.random() < 0.7 else 2):
                        folder = random.choice(quiz.FOLDERS[item])
                        view = open_detail(q, window, folder, photo_colour(folder, item),
                                           "photograph %d of item %d" % (folder, item))
                        results["detail_views"] += 1
                        close_detail(q, view, random.random() < 0.5, window)
                try:
                    wait_start_window(q, "difficulty view")
                    difficulty = random.choice((BEGINNER, ADVANCED))
                    if difficulty == ADVANCED:
                        start = q.window(START_TITLE)
                        q.click(start, *q.e.radio2)
                        wait_for(lambda: q.e.checked(q.pixel(start, *q.e.radio2)), "the click on Pokročilý")
                    q.s.key("Return")
                    while played < count:
                        window = wait_quiz(q, advanced=difficulty == ADVANCED)
                        wrong = set(random.sample(range(1, 14), random.randint(1, 3)))
                        errors = play_game(q, window, difficulty, wrong, detail)
                        start = check_result(q, difficulty, errors)
                        place = start.frame_rect()[:2]
                        results["places"].setdefault(edition, []).append(place)
                        played += 1
                        results["games"] += 1
                        print("%s game %d: %s, %d wrong, result view at %s" % (
                            edition, played, difficulty, errors, place), flush=True)
                        difficulty = ADVANCED if difficulty == BEGINNER else BEGINNER
                        if played < count:
                            again(q, start, difficulty)
                except (Failure, XError) as failure:
                    shot = os.path.abspath("soak-%s-%d.ppm" % (edition, len(results["failures"]) + 1))
                    session.screenshot(shot)
                    text = "%s after %d games: %s (the screen: %s)" % (edition, played, failure, shot)
                    results["failures"].append(text)
                    print("FAIL " + text, flush=True)
                    if q.process.poll() is not None:
                        results["crashes"].append("%s: status %s\n%s" % (edition, q.process.returncode, q.log()))
                if "runtime error:" in q.log() or "Sanitizer" in q.log():
                    results["crashes"].append("%s: sanitizer report\n%s" % (edition, q.log()))
            finally:
                session.close()
    for edition, places in results["places"].items():
        print("%s: result view at %d places: %s" % (edition, len(set(places)), sorted(set(places))))
    print("games %d of %d, detail views %d, failures %d, crashes %d" % (
        results["games"], games, results["detail_views"], len(results["failures"]), len(results["crashes"])))
    for text in results["failures"] + results["crashes"] + noted:
        print(text)
    drift = any(len(set(places)) > 1 for places in results["places"].values())
    return 0 if results["games"] == games and not (results["failures"] or results["crashes"] or drift) else 1


def main(argv):
    if len(argv) == 6 and argv[1] == "soak":
        return soak(int(argv[2]), {"yellow": argv[3], "black": argv[4]}, argv[5])
    if len(argv) not in (5, 6) or argv[1] not in CASES or argv[2] not in quiz.EDITIONS \
            or (len(argv) == 6) != (argv[1] == "single"):
        print(__doc__)
        return 2
    try:
        return run_case(*argv[1:])
    except Failure as failure:
        print("FAIL: %s" % failure)
        return 1
    except Exception:
        traceback.print_exc()
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
