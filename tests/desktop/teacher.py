# SPDX-License-Identifier: GPL-3.0-or-later
"""Drives the teacher's window for the import under Xvfb and openbox, as a
teacher would: the folder typed into the folder dialog or dropped on the
window, the progress, cancel, the contact sheet, and "use it", after which
the quiz started from the user's own menu entry plays the teacher's
photographs.

usage: teacher.py CASE PHOTOS_WINDOW YELLOW_PROGRAM FIXTURE IMPORT CHECK
CASE: keys | drop | cancel | forme (zrnomat-import --for-me, no window)
"""

import os
import shlex
import subprocess
import sys
import traceback

sys.dont_write_bytecode = True

import play  # noqa: E402
import quiz  # noqa: E402
from quiz import FOLDERS, ITEM_NAMES, Quiz, near, photo_colour  # noqa: E402
from Xlib import X, Xatom  # noqa: E402
from xsession import Failure, Session, char_keysym, wait_for  # noqa: E402

TITLE = "Zrnomat – vlastní fotografie"


def write_teacher_folder(fixture, folder, size, skip=()):
    """The test photographs under the names a teacher gives them: one per
    place, numbered in the order of the places, so that the quiz shows
    photo_colour(place, species) where it did before; (folder, item) in
    `skip` left out."""
    lines = []
    for item, folders in enumerate(FOLDERS):
        for number, place in enumerate(folders, 1):
            if (place, item) in skip:
                continue
            name = "%s_%d.jpg" % (ITEM_NAMES[item].replace(" ", "_"), number)
            lines.append("%s %02x%02x%02x %d %d" % ((os.path.join(folder, name),) + photo_colour(place, item) + size))
    subprocess.run([fixture, "photos"], input="\n".join(lines).encode(), check=True)


def snapshot(root):
    files = {}
    for base, _, names in os.walk(root):
        for name in names:
            path = os.path.join(base, name)
            with open(path, "rb") as f:
                files[os.path.relpath(path, root)] = f.read()
    return files


class Teacher:
    def __init__(self, session, program):
        self.s = session
        self.process = session.start(program, session.tmp, "photos.log")

    def log(self):
        with open(self.process.log_path, errors="replace") as log:
            return log.read()[-4000:]

    def windows(self):
        if self.process.poll() is not None:
            raise Failure("the window's program ended with status %s\n%s" % (self.process.returncode, self.log()))
        return self.s.clients(self.process.pid)

    def main(self):
        for w in self.windows():
            if not w.is_dialog and (w.title or "").startswith(TITLE):
                return w
        return None

    def title(self):
        w = self.main()
        return w.title if w is not None else None

    def dialog(self):
        dialogs = [w for w in self.windows() if w.is_dialog]
        return dialogs[0] if dialogs else None

    def wait_title(self, wanted, seen=None):
        """Waits for the title to end in `wanted`, noting every title on the way into `seen`."""
        def done():
            title = self.title()
            if seen is not None and title is not None:
                seen.add(title)
            return title is not None and title.endswith(wanted)
        wait_for(done, "the window's title to end in %r" % wanted,
                 describe=lambda: "the title is %r\n%s" % (self.title(), self.s.describe()))

    def wait_active(self):
        def found():
            w = self.main()
            return w if w is not None and self.s.active() == w and self.s.focused(w) else None
        return wait_for(found, "the teacher's window, active", describe=self.s.describe)

    def wait_dialog(self, what):
        def found():
            d = self.dialog()
            return d if d is not None and self.s.active() == d and self.s.focused(d) else None
        return wait_for(found, what, describe=self.s.describe)


def type_path(session, path):
    """Types a path; a printable ASCII character's keysym is its code point
    (the keysym names of digits are not looked up)."""
    for char in path:
        session.key(ord(char) if " " <= char <= "~" else char_keysym(char))


def shows_colour(session, window, colour):
    x, y, w, h = window.client_rect()
    rows = session.region(x, y, w, h)
    return any(near(pixel, colour, 12) for row in rows[::2] for pixel in row[::2])


def check_progress(seen):
    counted = [t for t in seen if " – převádím " in t and " z " in t]
    if not counted:
        raise Failure("no progress was shown; the titles were %s" % sorted(seen))


# A folder with gaps: oats and sorghum short of photographs, millet without
# any. Folders 0 and 1 stay, by which the tests tell a question's species.
INCOMPLETE = {(2, 3), (3, 3), (4, 3), (2, 0)} | {(place, 4) for place in FOLDERS[4]}


def use_and_play(s, t, window, home, yellow, fixture):
    """"Use it in the quiz for me" from the keyboard, then a whole game from
    the menu entry it wrote."""
    s.key("p", ("Alt_L",))
    t.wait_dialog("the box saying the set is in use")
    s.key("Return")
    play_from_entry(s, home, yellow, fixture)


def play_from_entry(s, home, yellow, fixture):
    """A whole game started from the user's menu entry, its Exec= in its
    Path=, with no error box."""
    entry = os.path.join(home, "applications", "cz.zrnomat.Yellow.desktop")
    wait_for(lambda: os.path.exists(entry), "the user's menu entry %s" % entry)
    fields = {}
    with open(entry, encoding="utf-8") as f:
        for line in f:
            key, _, value = line.rstrip("\n").partition("=")
            fields.setdefault(key, value)
    path = fields.get("Path")
    if path != os.path.join(home, "zrnomat"):
        raise Failure("the entry's Path= is %r" % path)
    program = shlex.split(fields["Exec"])[0]
    q = Quiz(s, "yellow", program, fixture, path)
    start = play.wait_start_window(q, "started from the user's menu entry")
    if q.dialogs():
        raise Failure("an error box at start-up of the teacher's set")
    s.key("Return")
    game = play.wait_quiz(q, advanced=False)
    play.play_game(q, game, play.BEGINNER, set())
    if q.dialogs():
        raise Failure("an error box during a game of the teacher's set")
    play.check_result(q, play.BEGINNER, 0)


def case_keys(s, t, teacher, home, yellow, fixture):
    window = t.wait_active()
    s.key("Return")  # "Vybrat složku…", the default button
    t.wait_dialog("the folder dialog")
    type_path(s, teacher)
    s.key("Return")
    seen = set()
    t.wait_title("připraveno", seen)
    check_progress(seen)
    window = t.wait_active()
    # The contact sheet shows the teacher's photographs, and zooms.
    wait_for(lambda: shows_colour(s, window, photo_colour(2, 3)), "the sheet showing oats' third photograph")
    s.key("plus", ("Control_L",))
    s.key(0x30, ("Control_L",))  # "0"
    use_and_play(s, t, window, home, yellow, fixture)


def xdnd_drop(s, target, path):
    """Drops `path` on `target` as a file manager does: XDND version 5 with
    text/uri-list, the data given when the target asks for it."""
    d = s.d
    atom = s.atom
    source = s.root.create_window(0, 0, 1, 1, 0, X.CopyFromParent, X.InputOnly, X.CopyFromParent)
    source.set_selection_owner(atom("XdndSelection"), X.CurrentTime)
    uri_list = atom("text/uri-list")
    x, y, w, h = target.client_rect()
    xid = target.xid

    def send(kind, data):
        from Xlib.protocol import event
        message = event.ClientMessage(window=d.create_resource_object("window", xid), client_type=atom(kind),
                                      data=(32, (data + [0] * 5)[:5]))
        d.create_resource_object("window", xid).send_event(message)
        d.flush()

    def answer(kind):
        """Serves the selection until a client message `kind` comes back."""
        while True:
            if d.pending_events() == 0:
                return None
            e = d.next_event()
            if e.type == X.SelectionRequest and e.selection == atom("XdndSelection"):
                from Xlib.protocol import event
                data = ("file://%s\r\n" % path).encode()
                e.requestor.change_property(e.property, e.target, 8, data)
                notify = event.SelectionNotify(time=e.time, requestor=e.requestor, selection=e.selection,
                                               target=e.target, property=e.property)
                e.requestor.send_event(notify)
                d.flush()
            elif e.type == X.ClientMessage and e.client_type == atom(kind):
                return e

    time = s.server_time()
    send("XdndEnter", [source.id, 5 << 24, uri_list, 0, 0])
    send("XdndPosition", [source.id, 0, ((x + w // 2) << 16) | (y + h // 2), time, atom("XdndActionCopy")])
    status = wait_for(lambda: answer("XdndStatus"), "the window's answer to the drag")
    if not status.data[1][1] & 1:
        raise Failure("the window refused the dropped folder")
    send("XdndDrop", [source.id, 0, time])
    wait_for(lambda: answer("XdndFinished"), "the window to take the drop")


def case_drop(s, t, teacher, home, yellow, fixture):
    window = t.wait_active()
    xdnd_drop(s, window, teacher)
    seen = set()
    t.wait_title("připraveno", seen)
    check_progress(seen)
    window = t.wait_active()
    wait_for(lambda: shows_colour(s, window, photo_colour(0, 4)), "the sheet showing millet's first photograph")
    use_and_play(s, t, window, home, yellow, fixture)


def case_cancel(s, t, teacher, home, yellow, fixture):
    """Cancelled half-way, the window leaves the set in use as it was."""
    old = os.path.join(home, "zrnomat")
    quiz.write_photographs(fixture, old)
    before = snapshot(old)
    window = t.wait_active()
    s.key("Return")
    t.wait_dialog("the folder dialog")
    type_path(s, teacher)
    s.key("Return")
    wait_for(lambda: " – převádím" in (t.title() or ""), "the import at work")
    s.key("Escape")
    t.wait_title("vlastní fotografie")
    t.wait_active()
    if snapshot(old) != before:
        raise Failure("cancelling changed the set in use")
    if os.path.exists(os.path.join(home, "applications")):
        raise Failure("cancelling wrote menu entries")
    left = os.listdir(os.path.join(s.tmp, "tmp"))
    if left:
        raise Failure("cancelling left %s in the temporary folder" % left)


def case_forme(s, t, teacher, home, yellow, fixture, tools):
    """zrnomat-import --for-me with a folder with gaps: status 0, the checker
    passes the set, and a whole game from the menu plays without an error box."""
    importer, checker = tools
    env = s.env()
    run = subprocess.run([importer, "--for-me", teacher], env=env, capture_output=True, text=True)
    if run.returncode != 0 or "Proso: žádná fotografie, místo ní ukázkový obrázek" not in run.stdout:
        raise Failure("zrnomat-import --for-me ended with %d:\n%s%s" % (run.returncode, run.stdout, run.stderr))
    check = subprocess.run([checker, os.path.join(home, "zrnomat")], env=env, capture_output=True, text=True)
    if check.returncode != 0:
        raise Failure("the checker fails the set:\n%s" % check.stdout)
    play_from_entry(s, home, yellow, fixture)


CASES = {"keys": case_keys, "drop": case_drop, "cancel": case_cancel, "forme": case_forme}


def main(argv):
    if len(argv) != 7 or argv[1] not in CASES:
        print(__doc__)
        return 2
    case, program, yellow, fixture = argv[1:5]
    tools = argv[5:7]
    session = None
    try:
        session = Session(environment={})
        home = os.path.join(session.tmp, "home-data")
        system = os.path.join(session.tmp, "system-data")
        os.makedirs(os.path.join(system, "applications"))
        os.makedirs(os.path.join(session.tmp, "tmp"))
        with open(os.path.join(system, "applications", "cz.zrnomat.Yellow.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Zrnomat (yellow)\nExec=%s\nPath=%s\n"
                    % (yellow, system))
        session.environment.update({"XDG_DATA_HOME": home, "XDG_DATA_DIRS": system,
                                    "TMPDIR": os.path.join(session.tmp, "tmp")})
        teacher = os.path.join(session.tmp, "fotky_2027")
        os.makedirs(teacher)
        # Large enough that cancelling catches the import at work.
        write_teacher_folder(fixture, teacher, (6000, 4500) if case == "cancel" else (800, 600),
                             INCOMPLETE if case in ("drop", "forme") else ())
        # The demonstration set the stand-ins come from, in the tests' colours.
        quiz.write_photographs(fixture, os.path.join(system, "zrnomat"))
        t = Teacher(session, program) if case != "forme" else None
        try:
            if t is None:
                case_forme(session, t, teacher, home, yellow, fixture, tools)
            else:
                CASES[case](session, t, teacher, home, yellow, fixture)
        except Failure as failure:
            shot = os.path.abspath("desktop-teacher-%s.ppm" % case)
            session.screenshot(shot)
            print("FAIL: %s\n(the screen: %s)\n--- program output ---\n%s"
                  % (failure, shot, t.log() if t is not None else ""))
            return 1
        if play.noted:
            print("FAIL:\n" + "\n".join(play.noted))
            return 1
        print("PASS: teacher %s" % case)
        return 0
    except Failure as failure:
        print("FAIL: %s" % failure)
        return 1
    except Exception:
        traceback.print_exc()
        return 1
    finally:
        if session is not None:
            session.close()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
