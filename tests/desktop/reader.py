# SPDX-License-Identifier: GPL-3.0-or-later
"""The quiz for a pupil without a mouse: the focus measured on the screen,
and what a screen reader is told, read through AT-SPI.

usage: reader.py focus EDITION PROGRAM FIXTURE
       reader.py reader EDITION PROGRAM FIXTURE BUS_LAUNCHER   (inside dbus-run-session)
"""

import os
import sys
import traceback

sys.dont_write_bytecode = True

import play  # noqa: E402
import quiz  # noqa: E402
from play import BEGINNER, check, check_result, deliberate, wait_quiz, wait_start_window  # noqa: E402
from quiz import DETAIL_TITLE, PHOTO_SIZE, Quiz  # noqa: E402
from xsession import Failure, Session, wait_for  # noqa: E402

# Client-area rectangles (x, y, w, h) of the controls that take the focus.
START = {
    "yellow": {"radio1": (40, 56, 113, 17), "radio2": (40, 96, 113, 17), "ok": (272, 96, 75, 25),
               "znovu": (184, 96, 75, 25), "konec": (272, 96, 75, 25)},
    "black": {"radio1": (40, 56, 113, 17), "radio2": (40, 96, 113, 17), "ok": (272, 96, 75, 25),
              "znovu": (184, 96, 75, 25), "konec": (265, 96, 75, 25)},
}
FIELDS = {
    "yellow": {"list": (787, 33, 169, 27), "field": (787, 32, 169, 25), "row": 19},
    "black": {"list": (736, 72, 169, 24), "field": (736, 72, 169, 24), "row": 16},
}
# The first photograph of question 1 in reading order, by folder.
FIRST_PHOTO = {"yellow": 2, "black": 0}


def luminance(pixel):
    def channel(value):
        value /= 255.0
        return value / 12.92 if value <= 0.04045 else ((value + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(v) for v in pixel)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast(a, b):
    la, lb = luminance(a), luminance(b)
    return (max(la, lb) + 0.05) / (min(la, lb) + 0.05)


def ring(rect, offset):
    """The pixels of the rectangle's edge moved `offset` outwards (inwards
    when negative)."""
    x, y, w, h = rect
    left, top, right, bottom = x - offset, y - offset, x + w - 1 + offset, y + h - 1 + offset
    points = [(px, top) for px in range(left, right + 1)] + [(px, bottom) for px in range(left, right + 1)]
    points += [(left, py) for py in range(top + 1, bottom)] + [(right, py) for py in range(top + 1, bottom)]
    return points


MARGIN = 8


def grab(q, window, rect):
    x, y, w, h = rect
    cx, cy = q.point(window, x - MARGIN, y - MARGIN)
    return q.s.region(cx, cy, w + 2 * MARGIN, h + 2 * MARGIN)


def band_offsets(focused, unfocused, rect):
    """The offsets from the control's edge (outwards positive) at which every
    pixel of the edge's ring changed by 3:1 or more."""
    x, y, w, h = rect
    local = (MARGIN, MARGIN, w, h)
    good = []
    for offset in range(-MARGIN + 1, MARGIN):
        ratios = [contrast(focused[py][px], unfocused[py][px]) for px, py in ring(local, offset)]
        if min(ratios) >= 3.0:
            good.append(offset)
    return good


def expect_band(q, window, what, rect, unfocused):
    """Waits for a band two pixels deep along the whole edge of `rect` that
    differs from the `unfocused` picture of it by 3:1 or more."""
    def shown():
        return (lambda good: good if any(offset + 1 in good for offset in good) else None)(
            band_offsets(grab(q, window, rect), unfocused, rect))
    try:
        wait_for(shown, "the focus on %s" % what, seconds=play.WAIT_SECONDS / 6)
    except Failure:
        raise Failure("%s: no 2-px band along its edge differs by 3:1 from its look without the focus "
                      "(offsets at 3:1: %s; the window's client area %s)"
                      % (what, band_offsets(grab(q, window, rect), unfocused, rect), window.client_rect()))


def fitted(slot):
    """Where a test photograph stands in its slot."""
    x, y, w, h = slot
    scale = min(w / PHOTO_SIZE[0], h / PHOTO_SIZE[1], 1.0)
    pw, ph = round(PHOTO_SIZE[0] * scale), round(PHOTO_SIZE[1] * scale)
    return (x + (w - pw) // 2, y + (h - ph) // 2, pw, ph)


def steady(q, window, rect):
    """The picture of `rect` once two looks in a row agree."""
    def same():
        q.s.ping(window)
        first = grab(q, window, rect)
        q.s.ping(window)
        return first if grab(q, window, rect) == first else None
    return wait_for(same, "the screen to settle")


def case_focus(s, q, edition):
    """Each control with the focus against itself without it: the radio
    buttons, the start window's buttons, the list and its open drop-down,
    the answer button, a photograph and the text field."""
    r = START[edition]
    start = wait_start_window(q, "difficulty view")
    ok = steady(q, start, r["ok"])
    q.s.key("Tab")
    expect_band(q, start, "\"OK\"", r["ok"], ok)
    radio1 = steady(q, start, r["radio1"])
    q.s.key("Tab", ("Shift_L",))
    expect_band(q, start, "\"Začátečník\"", r["radio1"], radio1)
    q.s.key("Return")

    window = wait_quiz(q, advanced=False)
    fields = FIELDS[edition]
    photo = fitted(q.e.slots[FIRST_PHOTO[edition]])
    button = steady(q, window, q.e.answer_button)
    picture = steady(q, window, photo)
    q.s.key("Tab")
    expect_band(q, window, "the answer button", q.e.answer_button, button)
    listed = steady(q, window, fields["list"])
    q.s.key("Tab")
    expect_band(q, window, "the first photograph", photo, picture)
    q.s.key("Tab", ("Shift_L",))
    q.s.key("Tab", ("Shift_L",))
    expect_band(q, window, "the list", fields["list"], listed)

    # The open drop-down: its highlighted entry against the same entry
    # without the highlight.
    x, y, w, h = fields["list"]
    popup = (x, y + h, w, 4 * fields["row"])
    closed = steady(q, window, popup)
    q.s.key("space")
    first = wait_for(lambda: (lambda shot: shot if shot != closed else None)(steady(q, window, popup)),
                     "the list to drop down")

    def highlight_moved():
        second = grab(q, window, popup)
        changed = [sum(1 for px in range(MARGIN + 4, MARGIN + w - 4) if contrast(first[py][px], second[py][px]) >= 3)
                   >= 0.9 * (w - 8) for py in range(MARGIN, MARGIN + 4 * fields["row"])]
        return any(changed[i] and changed[i + 1] for i in range(len(changed) - 1))
    q.s.key("Down")
    try:
        wait_for(highlight_moved, "the highlight to move", seconds=play.WAIT_SECONDS / 6)
    except Failure:
        raise Failure("the open list's highlighted entry does not stand out by 3:1 from the others")
    q.s.key("Escape")
    wait_for(lambda: steady(q, window, popup) == closed, "the list to close on Escape")

    # A whole game to the result view, where "Znovu" and "Konec" take the focus.
    play.play_game(q, window, BEGINNER, set())
    start = check_result(q, BEGINNER, 0)
    konec = steady(q, start, r["konec"])
    q.s.key("Tab")
    expect_band(q, start, "\"Konec\"", r["konec"], konec)
    znovu = steady(q, start, r["znovu"])
    q.s.key("Tab", ("Shift_L",))
    expect_band(q, start, "\"Znovu\"", r["znovu"], znovu)
    deliberate(start.seen)
    radio2 = steady(q, start, r["radio2"])
    q.s.key("Return")
    wait_for(lambda: q.red_ink(start) == 0, "the difficulty view after \"Znovu\"")
    expect_band(q, start, "\"Začátečník\" after \"Znovu\"", r["radio1"], radio1)
    q.s.key("Down")
    expect_band(q, start, "\"Pokročilý\"", r["radio2"], radio2)
    q.s.key("Return")
    window = wait_quiz(q, advanced=True)
    button = steady(q, window, q.e.answer_button)
    q.s.key("Tab")
    expect_band(q, window, "the answer button", q.e.answer_button, button)
    field = steady(q, window, fields["field"])
    q.s.key("Tab", ("Shift_L",))
    expect_band(q, window, "the text field", fields["field"], field)


# -- what a screen reader is told ------------------------------------------


class Reader:
    """The program's accessibility tree and events, through AT-SPI."""

    def __init__(self, edition):
        import pyatspi
        from gi.repository import GLib
        self.pyatspi = pyatspi
        self.context = GLib.MainContext.default()
        self.edition = edition
        self.said = []
        pyatspi.Registry.registerEventListener(self._heard, "object:state-changed:showing", "object:announcement")
        self.app = wait_for(self._find_app, "the program on the accessibility bus")

    def _find_app(self):
        self.pump()
        for app in self.pyatspi.Registry.getDesktop(0):
            if app is not None and self.edition in (app.name or "").lower():
                return app
        return None

    def _heard(self, event):
        try:
            if event.type.startswith("object:announcement"):
                self.said.append(str(event.any_data))
            elif event.detail1 == 1 and event.source.getRole() == self.pyatspi.ROLE_ALERT:
                self.said.append(event.source.name)
        except Exception:
            pass

    def pump(self):
        while self.context.pending():
            self.context.iteration(False)

    def wait_said(self, pattern, what):
        def heard():
            self.pump()
            return [text for text in self.said if pattern in text]
        return wait_for(heard, what, describe=lambda: "said: %r" % self.said)

    def objects(self, node=None):
        node = node if node is not None else self.app
        for child in node:
            if child is None:
                continue
            yield child
            if child.getRole() != self.pyatspi.ROLE_LIST:
                yield from self.objects(child)

    def shown_images(self):
        states = self.pyatspi.STATE_SHOWING
        return [o for o in self.objects() if o.getRole() == self.pyatspi.ROLE_IMAGE
                and o.name.startswith("Fotografie") and o.getState().contains(states)]

    def focused(self):
        self.pump()
        for o in self.objects():
            if o.getState().contains(self.pyatspi.STATE_FOCUSED):
                return o
        return None

    @staticmethod
    def actions(o):
        action = o.queryAction()
        return [action.getName(i) for i in range(action.nActions)]


def tab_to_photo(q, reader):
    """Tab until a photograph has the focus; returns its accessible name."""
    for _ in range(12):
        q.s.key("Tab")
        q.s.ping(q.quiz())
        focus = wait_for(reader.focused, "something to have the focus")
        if focus.getRole() == reader.pyatspi.ROLE_IMAGE:
            return focus.name
    raise Failure("Tab never reached a photograph")


def tab_to_field(q, reader):
    for _ in range(12):
        q.s.key("Tab")
        q.s.ping(q.quiz())
        focus = wait_for(reader.focused, "something to have the focus")
        if focus.getRole() in (reader.pyatspi.ROLE_COMBO_BOX, reader.pyatspi.ROLE_TEXT):
            return
    raise Failure("Tab never came back to the answer field")


def enlarge_by_keyboard(q, reader, window, close_key):
    name = tab_to_photo(q, reader)
    q.s.key("Return")
    detail = q.wait_window(DETAIL_TITLE, what="the enlarged view of %s, active" % name)
    wait_for(lambda: detail.maximised, "the enlarged view to be maximised")
    q.s.key(close_key)
    q.wait_gone(DETAIL_TITLE, "the enlarged view to end on %s" % close_key)
    wait_for(lambda: q.s.active() == window and q.s.focused(window), "the quiz window to be active again")
    back = wait_for(lambda: (lambda f: f if f is not None and f.getRole() == reader.pyatspi.ROLE_IMAGE else None)(
        reader.focused()), "the focus back on %s" % name,
        describe=lambda: "the focus is on %r" % (reader.focused(),))
    check(back.name == name, "the focus came back on %r, not on %r" % (back.name, name))
    return name


def case_reader(s, q, edition):
    reader = Reader(edition)
    wait_start_window(q, "difficulty view")
    q.s.key("Return")
    window = wait_quiz(q, advanced=False)
    images = wait_for(lambda: (lambda found: found if len(found) == (3 if edition == "yellow" else 7) else None)(
        reader.shown_images()), "the photographs of question 1 as images",
        describe=lambda: "images: %s" % [(o.name, o.getState().getStates()) for o in reader.shown_images()])
    for image in images:
        check("Press" in reader.actions(image), "%r has no press action: %s" % (image.name, reader.actions(image)))
        check(image.description, "%r has no description" % image.name)
    names = sorted(o.name for o in images if o.name != "Fotografie není k dispozici")
    check(names == ["Fotografie 1 ze 3", "Fotografie 2 ze 3", "Fotografie 3 ze 3"], "the photographs are named %s"
          % names)
    # Through the action, as a screen reader's user presses it.
    images[0].queryAction().doAction(reader.actions(images[0]).index("Press"))
    q.wait_window(DETAIL_TITLE, what="the enlarged view by the press action")
    q.s.key("Escape")
    q.wait_gone(DETAIL_TITLE)
    wait_for(lambda: q.s.active() == window and q.s.focused(window), "the quiz window to be active again")

    # A whole game from the keyboard alone, a photograph enlarged on every
    # question; the second and the last answers wrong.
    asked = {"count": 0}

    def detail(window, item):
        asked["count"] += 1
        enlarge_by_keyboard(q, reader, window, "Escape" if asked["count"] % 2 else "Return")
        tab_to_field(q, reader)
    errors = {"count": 0}
    original = play.give_answer

    def answer(q_, difficulty, item, right, seen=None):
        original(q_, difficulty, item, right, seen)
        if not right:
            errors["count"] += 1
            reader.wait_said("Správná odpověď: %s." % quiz.ITEM_NAMES[item],
                             "the correction with %r to be said" % quiz.ITEM_NAMES[item])
    play.give_answer = answer
    try:
        wrong = play.play_game(q, window, BEGINNER, {2, 13}, detail)
    finally:
        play.give_answer = original
    check(wrong == 2 and errors["count"] == 2, "the game counted %d wrong answers" % wrong)
    check_result(q, BEGINNER, 2)
    reader.wait_said("Začátečník: Skore: 2 / 13", "the score to be said")
    focus = wait_for(reader.focused, "the focus in the result view")
    check(focus.name == "Znovu" and "Skore: 2 / 13" in focus.description,
          "the result view's focus says %r, %r" % (focus.name, focus.description))


def accessibility_bus_up():
    from gi.repository import Gio, GLib
    try:
        session_bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        reply = session_bus.call_sync("org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None,
                                      GLib.VariantType.new("(s)"), Gio.DBusCallFlags.NO_AUTO_START, 2000, None)
        address = reply.unpack()[0]
        connection = Gio.DBusConnection.new_for_address_sync(
            address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
            None, None)
        try:
            # The registry is started on the first call to it; a program that
            # starts before it answers gives up on the bus for good (Qt:
            # "Error in contacting registry"), as a loaded machine showed.
            connection.call_sync("org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                                 "org.freedesktop.DBus.Properties", "Get",
                                 GLib.Variant("(ss)", ("org.a11y.atspi.Accessible", "ChildCount")),
                                 None, Gio.DBusCallFlags.NONE, 10000, None)
        finally:
            connection.close_sync(None)
        return True
    except GLib.Error:
        return False


CASES = {"focus": case_focus, "reader": case_reader}


def main(argv):
    if len(argv) < 5 or argv[1] not in CASES or argv[2] not in quiz.EDITIONS:
        print(__doc__)
        return 2
    case, edition, program, fixture = argv[1:5]
    environment = {}
    if case == "reader":
        environment = {"QT_ACCESSIBILITY": "1", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"}
    session = Session(environment=environment)
    try:
        if case == "reader":
            import subprocess
            # Its socket goes under the runtime directory, else under HOME,
            # which tests running side by side would share.
            launcher = subprocess.Popen([argv[5], "--launch-immediately"], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True,
                                        env=dict(os.environ, XDG_RUNTIME_DIR=session.tmp, HOME=session.tmp))
            session.processes.append(launcher)
            # The program and the reader each give up on a bus that is not
            # there yet.
            wait_for(accessibility_bus_up, "the accessibility bus to come up")
        cwd = os.path.join(session.tmp, "run")
        quiz.write_photographs(fixture, cwd)
        q = Quiz(session, edition, program, fixture, cwd)
        try:
            CASES[case](session, q, edition)
        except Failure as failure:
            shot = os.path.abspath("desktop-%s-%s.ppm" % (case, edition))
            session.screenshot(shot)
            print("FAIL: %s\n(the screen: %s)\n--- program output ---\n%s" % (failure, shot, q.log()))
            return 1
        if play.noted:
            print("FAIL:\n" + "\n".join(play.noted))
            return 1
        print("PASS: %s %s" % (edition, case))
        return 0
    except Exception:
        traceback.print_exc()
        return 1
    finally:
        session.close()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
