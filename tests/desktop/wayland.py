# SPDX-License-Identifier: GPL-3.0-or-later
"""Runs one edition as a native Wayland client under weston's headless
backend. weston injects no input, so the program is driven through its test
hook (ZRNOMAT_TEST_HOOK: commands on stdin, answers on stdout, input sent
where the windowing system would send it), and judged by weston's
screenshots: the start window with its texts, "OK" to the quiz window with
its photographs, the enlarged view over the whole screen, a click back, and
the program ending cleanly when its window is closed.

The headless backend has no seat, so no window is ever active there. With
BACKEND "seat", weston runs on its X11 backend inside an Xvfb of its own,
which gives it a keyboard: then every window must also be the active one
with the focus where the keyboard needs it.

usage: wayland.py headless|seat EDITION PROGRAM FIXTURE PNGTOPPM
"""

import glob
import json
import os
import select
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True

import quiz  # noqa: E402
from quiz import DETAIL_TITLE, QUIZ_TITLE, START_TITLE, near, photo_colour  # noqa: E402

SCREEN = (1280, 1024)
BACKGROUND = (0x33, 0x66, 0x99)  # weston.ini below; no photograph has it
WAIT = float(os.environ.get("ZRNOMAT_DESKTOP_WAIT", "90"))
START_TEXTS = {"   Obtížnost   ", "Začátečník", "Pokročilý", "OK"}
OK_CENTRE = (24 + 248 + 37, 24 + 72 + 12)  # Button1 in GroupBox1, both editions


class Failure(Exception):
    pass


class Image:
    """A binary PPM's pixels, rows of r, g, b bytes."""

    def __init__(self, path):
        with open(path, "rb") as ppm:
            data = ppm.read()
        fields, position = [], 0
        while len(fields) < 4:
            while data[position:position + 1].isspace():
                position += 1
            end = position
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[position:end])
            position = end
        self.width, self.height = int(fields[1]), int(fields[2])
        self.data = data[position + 1:position + 1 + 3 * self.width * self.height]

    def pixel(self, x, y):
        if not (0 <= x < self.width and 0 <= y < self.height):
            return None
        at = 3 * (y * self.width + x)
        return tuple(self.data[at:at + 3])

    def piece(self, x, y, length):
        at = 3 * (y * self.width + x)
        return self.data[at:at + 3 * length]


def wait_for(condition, what, describe=lambda: ""):
    deadline = time.monotonic() + WAIT
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Failure("timed out waiting for %s\n%s" % (what, describe()))
        time.sleep(0.2)


class Desktop:
    def __init__(self, tmp, pngtoppm, seat):
        self.tmp = tmp
        self.pngtoppm = pngtoppm
        self.runtime = os.path.join(tmp, "runtime")
        os.mkdir(self.runtime, 0o700)
        self.socket = "zrnomat-%d" % os.getpid()
        ini = os.path.join(tmp, "weston.ini")
        with open(ini, "w") as config:
            config.write("[core]\nidle-time=0\n[shell]\nbackground-color=0xff%02x%02x%02x\n"
                         "panel-position=none\nlocking=false\n" % BACKGROUND)
        self.log = open(os.path.join(tmp, "weston.log"), "w")
        self.xvfb = None
        self.seat = seat
        backend, env = "headless-backend.so", self.env()
        if seat:
            backend, env["DISPLAY"] = "x11-backend.so", self.start_xvfb()
        self.weston = subprocess.Popen(
            ["weston", "--backend=" + backend, "--use-pixman", "--socket=" + self.socket,
             "--width=%d" % SCREEN[0], "--height=%d" % SCREEN[1], "--config=" + ini, "--idle-time=0", "--debug"],
            env=env, stdout=self.log, stderr=subprocess.STDOUT, start_new_session=True)
        self.shots = 0
        wait_for(lambda: self.weston.poll() is not None or self.screenshot(quiet=True) is not None,
                 "weston to start", self.weston_log)
        if self.weston.poll() is not None:
            raise Failure("weston ended at start-up\n" + self.weston_log())
        # The shell draws its background a moment after the compositor starts
        # (looked for away from the corner where a seat's pointer starts).
        wait_for(lambda: self.screenshot().pixel(SCREEN[0] - 5, SCREEN[1] - 5) == BACKGROUND, "weston's background",
                 self.weston_log)

    def start_xvfb(self):
        """The display of an Xvfb that weston's window fits in; it writes its number once it accepts clients."""
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(["Xvfb", "-screen", "0", "%dx%dx24" % (SCREEN[0] + 64, SCREEN[1] + 64),
                                      "-nolisten", "tcp", "-noreset", "-displayfd", str(write_end)],
                                     pass_fds=[write_end], stdout=self.log, stderr=subprocess.STDOUT,
                                     start_new_session=True)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number.isdigit():
            raise Failure("Xvfb did not start\n" + self.weston_log())
        return ":" + number

    def env(self):
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(("QT_", "WAYLAND", "XDG_", "DISPLAY"))}
        env.update({"XDG_RUNTIME_DIR": self.runtime, "WAYLAND_DISPLAY": self.socket, "HOME": self.tmp,
                    "XDG_CONFIG_HOME": os.path.join(self.tmp, "config"), "LANG": "C.UTF-8"})
        return env

    def weston_log(self):
        self.log.flush()
        with open(self.log.name, errors="replace") as log:
            return "--- weston ---\n" + log.read()[-3000:]

    def screenshot(self, quiet=False):
        """The screen as an Image, or None when weston cannot take one yet."""
        folder = os.path.join(self.tmp, "shot")
        shutil.rmtree(folder, ignore_errors=True)
        os.mkdir(folder)
        env = self.env()
        env["HOME"] = folder
        done = subprocess.run(["weston-screenshooter"], cwd=folder, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=30)
        pngs = glob.glob(os.path.join(folder, "**", "*.png"), recursive=True)
        if done.returncode != 0 or not pngs:
            if quiet:
                return None
            raise Failure("weston-screenshooter failed: %s" % done.stdout.decode(errors="replace"))
        self.shots += 1
        self.last_shot = os.path.join(self.tmp, "screen.png")
        shutil.copy(pngs[0], self.last_shot)
        return self.read_image(pngs[0])

    def read_image(self, png):
        ppm = png + ".ppm"
        subprocess.run([self.pngtoppm, png, ppm], check=True)
        return Image(ppm)

    def keep(self, stage, backend, edition):
        """The last screenshot kept in the working directory, to look at."""
        shutil.copy(self.last_shot, os.path.abspath("desktop-wayland-%s-%s-%s.png" % (backend, edition, stage)))

    def close(self):
        if self.weston.poll() is None:
            self.weston.terminate()
            try:
                self.weston.wait(10)
            except subprocess.TimeoutExpired:
                self.weston.kill()
                self.weston.wait()
        if self.xvfb is not None:
            self.xvfb.kill()
            self.xvfb.wait()


class Program:
    def __init__(self, desktop, program, cwd):
        self.desktop = desktop
        env = desktop.env()
        env.update({"QT_QPA_PLATFORM": "wayland", "ZRNOMAT_TEST_HOOK": "1", "QT_ACCESSIBILITY": "0"})
        self.stderr = open(os.path.join(desktop.tmp, "program.log"), "w")
        self.process = subprocess.Popen([program], cwd=cwd, env=env, stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=self.stderr)

    def log(self):
        self.stderr.flush()
        with open(self.stderr.name, errors="replace") as log:
            return "--- program ---\n" + log.read()[-3000:]

    def hook(self, *fields):
        if self.process.poll() is not None:
            raise Failure("the program ended (status %d)\n%s" % (self.process.returncode, self.log()))
        self.process.stdin.write(("|".join(str(field) for field in fields) + "\n").encode())
        self.process.stdin.flush()
        ready, _, _ = select.select([self.process.stdout], [], [], WAIT)
        if not ready:
            raise Failure("no answer from the test hook to %s\n%s" % (fields, self.log()))
        line = self.process.stdout.readline()
        if not line:
            self.process.wait(WAIT)
            raise Failure("the program ended while answering %s (status %s)\n%s"
                          % (fields, self.process.returncode, self.log()))
        answer = json.loads(line)
        if "error" in answer:
            raise Failure("the test hook: %s\n%s" % (answer["error"], self.describe()))
        return answer

    def windows(self):
        return {window["title"]: window for window in self.hook("windows")["windows"]}

    def describe(self):
        windows = "(the program has ended)"
        if self.process.poll() is None:
            try:
                windows = self.hook("windows")["windows"]
            except (Failure, OSError, ValueError):
                windows = "(no answer)"
        return "windows: %s\nlast screenshot: %s\n%s" % (windows, getattr(self.desktop, "last_shot", None), self.log())

    def wait_window(self, title, what, focus="", before_activation=False, alone=True):
        """The window titled `title` once it is the only one shown (unless not `alone`) and, with a
        seat, the active one with the focus on the control `focus` ("": any). Without a seat the focus
        is checked only where the program sets it `before_activation`."""
        def ready():
            windows = self.windows()
            window = windows.get(title)
            if not window or (alone and len(windows) > 1):
                return None
            if self.desktop.seat and not window["active"]:
                return None
            if focus and (self.desktop.seat or before_activation) and window["focus"] != focus:
                return None
            return window
        return wait_for(ready, what, self.describe)

    def locate(self, title):
        """Where the window's client area stands in a screenshot: (x, y, screenshot), or None."""
        grab = os.path.join(self.desktop.tmp, "grab.png")
        if not self.hook("grab", title, grab)["ok"]:
            raise Failure("the test hook could not grab %s" % title)
        window = self.desktop.read_image(grab)
        screen = self.desktop.screenshot()
        return find(window, screen), screen


def find(window, screen):
    """(x, y) where the Image `window` appears in the Image `screen` (nine in
    ten sampled pixels equal), or None."""
    votes = {}
    # Pieces of rows with an edge in them, found by substring search; a
    # cursor or a cover can hide some of them.
    for y in range(0, window.height, max(1, window.height // 32)):
        for x in range(0, max(1, window.width - 32), 8):
            needle = window.piece(x, y, 32)
            if len(set(needle[i:i + 3] for i in range(0, len(needle), 3))) < 2:
                continue
            at = screen.data.find(needle)
            while at >= 0:
                if at % 3 == 0:
                    key = ((at // 3) % screen.width - x, (at // 3) // screen.width - y)
                    votes[key] = votes.get(key, 0) + 1
                at = screen.data.find(needle, at + 1)
            break
    samples = [(x, y) for y in range(0, window.height, max(1, window.height // 20))
               for x in range(0, window.width, max(1, window.width // 20))]
    for (ox, oy), _ in sorted(votes.items(), key=lambda item: -item[1])[:5]:
        equal = sum(1 for x, y in samples if screen.pixel(ox + x, oy + y) == window.pixel(x, y))
        if equal * 10 >= len(samples) * 9:
            return (ox, oy)
    return None


def check(condition, message):
    if not condition:
        raise Failure(message)


def on_screen(place, size):
    x, y = place
    return x >= 0 and y >= 0 and x + size[0] <= SCREEN[0] and y + size[1] <= SCREEN[1]


def run(backend, edition, program_path, fixture, pngtoppm):
    e = quiz.EDITIONS[edition]
    tmp = tempfile.mkdtemp(prefix="zrnomat-wayland-")
    desktop = program = None
    try:
        desktop = Desktop(tmp, pngtoppm, seat=backend == "seat")
        cwd = os.path.join(tmp, "run")
        quiz.write_photographs(fixture, cwd)
        program = Program(desktop, program_path, cwd)

        start = program.wait_window(START_TITLE, "the start window, \"Začátečník\" focused", "RadioButton1",
                                    before_activation=True)
        missing = START_TEXTS - set(start["texts"])
        check(not missing, "the start window lacks %s: %s" % (sorted(missing), start["texts"]))
        check(tuple(start["size"]) == e.start_size,
              "the start window's client area is %s, the layout gives %s" % (start["size"], e.start_size))
        check(not start["maximised"], "the start window is maximised")
        place = wait_for(lambda: program.locate(START_TITLE)[0], "the start window on the screen", program.describe)
        check(on_screen(place, e.start_size), "the start window stands at %s, partly off the screen" % (place,))
        desktop.keep("start", backend, edition)

        program.hook("click", START_TITLE, *OK_CENTRE)
        # The quiz window shows and focuses its answer field when it is activated.
        window = program.wait_window(QUIZ_TITLE, "the quiz window after \"OK\", alone", "ComboBox1")
        check(tuple(window["size"]) == e.quiz_size,
              "the quiz window's client area is %s, the layout gives %s" % (window["size"], e.quiz_size))

        # The first question is sorghum, in folders 0, 1 and 2; the yellow
        # edition's cover panel lies over it for its first seconds.
        def photographs():
            place, screen = program.locate(QUIZ_TITLE)
            if place is None:
                return None
            for folder in (0, 1, 2):
                x, y = quiz.centre(e.slots[folder])
                if not near(screen.pixel(place[0] + x, place[1] + y), photo_colour(folder, 0)):
                    return None
            return place
        place = wait_for(photographs, "the quiz window on the screen with the photographs of Čirok",
                         program.describe)
        check(on_screen(place, e.quiz_size), "the quiz window stands at %s, partly off the screen" % (place,))
        desktop.keep("quiz", backend, edition)

        program.hook("click", QUIZ_TITLE, *quiz.centre(e.slots[1]))
        detail = program.wait_window(DETAIL_TITLE, "the enlarged view", alone=False)

        def fills():
            windows = program.windows()
            screen = desktop.screenshot()
            uncovered = [(x, y) for y in range(0, SCREEN[1], 32) for x in range(0, SCREEN[0], 32)
                         if screen.pixel(x, y) == BACKGROUND]
            centre = screen.pixel(SCREEN[0] // 2, SCREEN[1] // 2)
            return (DETAIL_TITLE in windows and windows[DETAIL_TITLE]["maximised"] and not uncovered
                    and near(centre, photo_colour(1, 0)))
        wait_for(fills, "the enlarged view over the whole screen, photograph 1 of Čirok in its middle",
                 program.describe)
        desktop.keep("detail", backend, edition)
        check(tuple(detail["screen"]) == SCREEN, "the program sees a screen of %s" % (detail["screen"],))

        program.hook("click", DETAIL_TITLE, SCREEN[0] // 2, SCREEN[1] // 2)
        program.wait_window(QUIZ_TITLE, "the quiz window alone again after a click on the enlarged view",
                            "ComboBox1")

        program.hook("close", QUIZ_TITLE)
        try:
            status = program.process.wait(WAIT)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end when its window was closed\n" + program.log())
        check(status == 0, "the program ended with status %d\n%s" % (status, program.log()))
        log = program.log()
        check("runtime error:" not in log and "Sanitizer" not in log, "the sanitizers reported:\n" + log)
        print("PASS: %s under Wayland, %s (%d screenshots)" % (edition, backend, desktop.shots))
        return 0
    except Failure as failure:
        kept = os.path.abspath("desktop-wayland-%s-%s.png" % (backend, edition))
        if desktop is not None and getattr(desktop, "last_shot", None):
            shutil.copy(desktop.last_shot, kept)
        print("FAIL: %s\n(the last screenshot: %s)\n%s" % (failure, kept, desktop.weston_log() if desktop else ""))
        return 1
    finally:
        if program is not None and program.process.poll() is None:
            program.process.kill()
            program.process.wait()
        if desktop is not None:
            desktop.close()
        shutil.rmtree(tmp, ignore_errors=True)


if __name__ == "__main__":
    if len(sys.argv) != 6 or sys.argv[1] not in ("headless", "seat"):
        sys.exit(__doc__)
    sys.exit(run(*sys.argv[1:]))
