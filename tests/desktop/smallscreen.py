# SPDX-License-Identifier: GPL-3.0-or-later
"""Plays a quiz program on a classroom screen under openbox: every window
lies wholly in the work area, a quiz window that does not fit is shown
scaled down to the largest scale that fits, and one that fits is as its
layout gives it.

usage: smallscreen.py WIDTHxHEIGHT[+PANEL[late]][@FACTOR] EDITION PROGRAM FIXTURE
       PANEL: a dock of that height along the bottom, reserving it by a strut
       (with "late", started while the quiz window is on show);
       FACTOR: the programs' device pixel ratio (QT_SCALE_FACTOR)
"""

import copy
import math
import os
import re
import sys
import traceback

# Nothing is written into the source tree.
sys.dont_write_bytecode = True

import play  # noqa: E402
import quiz  # noqa: E402
from play import BEGINNER, check, note, noted, play_game  # noqa: E402
from quiz import Quiz, near, photo_colour, photo_path  # noqa: E402
from xsession import WAIT_SECONDS, Failure, Session, wait_for  # noqa: E402

# The least scale a window is shown at (the windows' own rule).
SMALLEST_SCALE = 0.8
HINT = "Kliknutim zvětšíte"
HINT_RECT = (792, 750, 121, 19)  # the black quiz window's Label2
DAMAGED = (2, 0)  # folder, item: reported in an error box at start-up


def scaled_length(length, factor):
    return int(math.floor(length * factor + 0.5))


def scaled_rect(rect, factor):
    """As the layouts scale a control: by its edges."""
    x, y, w, h = rect
    left, top = scaled_length(x, factor), scaled_length(y, factor)
    return (left, top, scaled_length(x + w, factor) - left, scaled_length(y + h, factor) - top)


def scaled_edition(edition, quiz_factor, start_factor):
    """The edition's geometry in device pixels of windows at these factors."""
    e = copy.copy(edition)
    point = lambda p, f: (scaled_length(p[0], f), scaled_length(p[1], f))
    e.quiz_size = point(edition.quiz_size, quiz_factor)
    e.slots = [scaled_rect(slot, quiz_factor) for slot in edition.slots]
    e.field = point(edition.field, quiz_factor)
    e.answer_button = scaled_rect(edition.answer_button, quiz_factor)
    e.panel_probes = [point(p, quiz_factor) for p in edition.panel_probes]
    e.start_size = point(edition.start_size, start_factor)
    e.konec = point(edition.konec, start_factor)
    e.radio2 = point(edition.radio2, start_factor)
    return e


def inside(rect, area):
    x, y, w, h = rect
    ax, ay, aw, ah = area
    return x >= ax and y >= ay and x + w <= ax + aw and y + h <= ay + ah


def check_inside(s, window, what):
    """The frame, title bar included, comes to rest inside the work area."""
    area = s.work_area()
    try:
        wait_for(lambda: window.frame_rect() is not None and inside(window.frame_rect(), area),
                 "%s inside the work area" % what, seconds=WAIT_SECONDS / 6)
    except Failure:
        note(False, "%s: its frame %s is not inside the work area %s" % (what, window.frame_rect(), area))


def check_centred(s, window, what, ratio=1):
    """Centred in the work area, to a pixel of the programs' own."""
    ax, ay, aw, ah = s.work_area()

    def offset():
        x, y, w, h = window.frame_rect() or (0, 0, 0, 0)
        return (x + w / 2 - (ax + aw / 2), y + h / 2 - (ay + ah / 2))
    try:
        wait_for(lambda: all(abs(d) <= ratio for d in offset()), "%s to be centred in the work area" % what,
                 seconds=WAIT_SECONDS / 6)
    except Failure:
        note(False, "%s is off the work area's centre by %+.1f, %+.1f px" % ((what,) + offset()))


def expected_scale(s, window, layout_size, ratio):
    """The largest scale at which the layout fits the work area in its frame,
    never above 1 nor below the least."""
    left, right, top, bottom = window.frame_extents()
    _, _, aw, ah = s.work_area()
    room = ((aw - left - right) / ratio, (ah - top - bottom) / ratio)
    return max(SMALLEST_SCALE, min(1.0, room[0] / layout_size[0], room[1] / layout_size[1]))


def check_hint(s, q, window, scale, ratio):
    """The black quiz window's hint, whole, at the scaled font size."""
    px = int(math.floor(16 * scale + 1e-6) * ratio)
    templates = quiz.render_texts(s, q.fixture, ["Times New Roman", str(px), "bolditalic+quarters", "000000",
                                                 "ffffff"], [HINT])
    x, y, w, h = scaled_rect(HINT_RECT, scale * ratio)
    cx, cy, _, _ = window.client_rect()
    # The label and a margin of the black around it: a text cut by the
    # label's edge or by the screen's matches no template.
    margin = int(4 * ratio)
    area = (cx + x - margin, cy + y - margin, w + 2 * margin, h + 2 * margin)
    check(inside(area, s.work_area()), "the hint %s lies outside the work area %s" % (area, s.work_area()))

    def matches():
        rows = s.region(*area)
        score = min(quiz.text_match(rows, template, quiz.dark) for template in templates)
        return score < 0.08
    try:
        wait_for(matches, "the hint %r, whole" % HINT, seconds=WAIT_SECONDS / 6)
    except Failure:
        rows = s.region(*area)
        note(False, "the hint %r is not shown whole at %d px (best match %.3f)"
             % (HINT, px, min(quiz.text_match(rows, t, quiz.dark) for t in templates)))


def check_slots(s, q, window, edition):
    """Each slot wholly in the work area, showing question 1's photograph, or
    for the damaged one and empty folders what the edition shows there."""
    cx, cy, _, _ = window.client_rect()
    for folder, (x, y, w, h) in enumerate(q.e.slots):
        note(inside((cx + x, cy + y, w, h), s.work_area()),
             "slot %d at %s is not wholly inside the work area %s" % (folder, (cx + x, cy + y, w, h), s.work_area()))
        if folder in quiz.FOLDERS[0] and (folder, 0) != DAMAGED:
            wanted = photo_colour(folder, 0)
        elif edition == "black":
            wanted = photo_colour(quiz.PLACEHOLDER, 0)
        else:
            continue  # hidden or cleared: the background shows
        shown = q.slot_colour(window, folder)
        note(near(shown, wanted), "slot %d shows %s, not %s" % (folder, shown, wanted))


def shoot(s, what):
    """ZRNOMAT_SMALLSCREEN_SHOTS=PREFIX keeps the screen at each stage, to look at."""
    prefix = os.environ.get("ZRNOMAT_SMALLSCREEN_SHOTS")
    if prefix:
        s.screenshot("%s-%s.ppm" % (prefix, what))


def close_error_box(s, q, centred, ratio):
    """One error box, active, wholly in the work area; closed by Enter."""
    box = wait_for(lambda: (lambda boxes: boxes[0] if len(boxes) == 1 and s.active() == boxes[0]
                            and s.focused(boxes[0]) else None)(q.dialogs()),
                   "one error box, active", describe=q.describe)
    check_inside(s, box, "the error box")
    shoot(s, "box-%s" % ("start" if centred else "end"))
    if centred:
        check_centred(s, box, "the error box", ratio)
    s.key("Return")
    wait_for(lambda: not q.dialogs(), "the error box to close on Enter", describe=q.describe)


def check_quiz(s, q, window, edition, setup, ratio):
    """The quiz window wholly in the work area at the largest scale that
    fits, centred, question 1 in every slot, the black hint whole."""
    layout = quiz.EDITIONS[edition]
    check_inside(s, window, "the quiz window")
    scale = expected_scale(s, window, layout.quiz_size, ratio)
    q.e = scaled_edition(layout, scale * ratio, ratio)
    wanted = q.e.quiz_size
    if scale == 1.0:
        fits = lambda client: client == wanted
    else:
        fits = lambda client: all(abs(a - b) <= 1 for a, b in zip(client, wanted))
    try:
        wait_for(lambda: fits(window.client_rect()[2:]), "the quiz window at scale %.3f" % scale,
                 seconds=WAIT_SECONDS / 6)
    except Failure:
        note(False, "the quiz window's client area is %s; at scale %.3f it is %s"
             % (window.client_rect()[2:], scale, wanted))
    check_centred(s, window, "the quiz window", ratio)
    print("%s %s: quiz window at scale %.3f, client %s, frame %s, work area %s"
          % (edition, setup, scale, window.client_rect()[2:], window.frame_rect(), s.work_area()), flush=True)
    wait_for(lambda: q.current_item(window) == 0 and not q.panel_shown(window), "question 1 (Čirok)",
             describe=lambda: "slots show %s\n%s" % (q.state(window), q.describe()))
    check_slots(s, q, window, edition)
    if edition == "black":
        check_hint(s, q, window, scale, ratio)
    shoot(s, "quiz")


def run(setup, edition, program, fixture):
    match = re.fullmatch(r"(\d+)x(\d+)(?:\+(\d+)(late)?)?(?:@(\d+(?:\.\d+)?))?", setup)
    if match is None:
        print(__doc__)
        return 2
    screen = (int(match.group(1)), int(match.group(2)))
    panel = int(match.group(3) or 0)
    late = match.group(4) is not None
    ratio = float(match.group(5) or 1)
    environment = {"QT_SCALE_FACTOR": match.group(5)} if match.group(5) else {}
    session = Session(screen, environment)
    q = None
    try:
        if panel and not late:
            session.add_panel(panel)
        cwd = os.path.join(session.tmp, "run")
        quiz.write_photographs(fixture, cwd)
        path = photo_path(cwd, *DAMAGED)
        with open(path, "rb") as photo:
            data = photo.read()
        with open(path, "wb") as photo:
            photo.write(data[:len(data) // 2])
        q = Quiz(session, edition, program, fixture, cwd)
        layout = quiz.EDITIONS[edition]
        q.e = scaled_edition(layout, ratio, ratio)

        # The error box at start-up.
        close_error_box(session, q, centred=True, ratio=ratio)

        # The start window fits every screen: as its layout gives it.
        start = play.wait_start_window(q, "difficulty view")
        note(start.client_rect()[2:] == q.e.start_size,
             "the start window's client area is %s, not %s" % (start.client_rect()[2:], q.e.start_size))
        check_inside(session, start, "the start window")
        check_centred(session, start, "the start window", ratio)
        shoot(session, "start")
        session.key("Return")

        window = q.wait_window(quiz.QUIZ_TITLE, what="the quiz window, active")
        check_quiz(session, q, window, edition, setup, ratio)
        if late:
            # A panel that comes while the quiz is on show takes its room
            # from the quiz window at once.
            session.add_panel(panel)
            check_quiz(session, q, window, edition, setup + " (panel added)", ratio)

        # The detail view is the window manager's: maximised in the work area.
        detail = play.open_detail(q, window, 0, photo_colour(0, 0), "photograph 0 of Čirok")
        check_inside(session, detail, "the detail view")
        shoot(session, "detail")
        play.close_detail(q, detail, True, window)

        # The game to its end by keyboard, one answer wrong.
        errors = play_game(q, window, BEGINNER, {2})
        q.wait_gone(quiz.QUIZ_TITLE, "the quiz window to hide at the end of the game")
        # The first question is prepared again, and its damaged photograph
        # reported over the result view.
        close_error_box(session, q, centred=False, ratio=ratio)
        result = play.wait_start_window(q, "result view")
        check_inside(session, result, "the result view")
        check_centred(session, result, "the result view", ratio)
        shoot(session, "result")
        if ratio == 1:
            expected = "%s: Skore: %d / 13" % (BEGINNER, errors)
            wait_for(lambda: q.read_score(result)[0] == expected and q.read_score(result)[1] < 0.2,
                     "the score %r" % expected,
                     describe=lambda: "the screen reads %r (distance %.3f)" % q.read_score(result))
        q.click(result, *q.e.konec)
        wait_for(lambda: q.process.poll() is not None, "the program to end on \"Konec\"")
        check(q.process.returncode == 0, "the program ended with status %d" % q.process.returncode)
        log = q.log()
    except Failure as failure:
        shot = os.path.abspath("desktop-smallscreen-%s-%s.ppm" % (setup, edition))
        session.screenshot(shot)
        print("FAIL: %s\n(the screen: %s)\n--- program output ---\n%s" % (failure, shot, q.log() if q else ""))
        return 1
    finally:
        session.close()
    if noted:
        print("FAIL:\n" + "\n".join(noted))
        return 1
    if "runtime error:" in log or "Sanitizer" in log:
        print("FAIL: the sanitizers reported:\n%s" % log)
        return 1
    print("PASS: %s %s" % (edition, setup))
    return 0


def main(argv):
    if len(argv) != 5 or argv[2] not in quiz.EDITIONS:
        print(__doc__)
        return 2
    try:
        return run(*argv[1:])
    except Failure as failure:
        print("FAIL: %s" % failure)
        return 1
    except Exception:
        traceback.print_exc()
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
