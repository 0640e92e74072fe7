# SPDX-License-Identifier: GPL-3.0-or-later
"""A private X session for driving the quiz programs: Xvfb with openbox,
input through XTEST, the window tree through EWMH, pixels through GetImage.

Every wait is a bounded poll for a condition; a timeout fails with what was
awaited and what the screen held at that moment.
"""

import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unicodedata

from Xlib import X, XK, Xatom, display as xdisplay, error as xerror
from Xlib.ext import xtest

# Generous enough for the sanitizer build on a loaded machine; a condition
# that holds returns at once, so only a failure pays for it.
WAIT_SECONDS = float(os.environ.get("ZRNOMAT_DESKTOP_WAIT", "90"))
POLL_SECONDS = 0.02
SCREEN = (1280, 1024)


# The panel's client: a dock window with its strut, kept until it is ended.
_PANEL = """
import sys
from Xlib import X, Xatom, Xutil, display
d = display.Display(sys.argv[1])
width, height = int(sys.argv[2]), int(sys.argv[3])
root = d.screen().root
bottom = root.get_geometry().height
panel = root.create_window(0, bottom - height, width, height, 0, X.CopyFromParent, X.InputOutput,
                           X.CopyFromParent, background_pixel=0x641EA0)
# Where it stands is its own choice, as a panel's is.
panel.set_wm_normal_hints(flags=Xutil.USPosition | Xutil.USSize, x=0, y=bottom - height, width=width,
                          height=height)
panel.change_property(d.intern_atom("_NET_WM_WINDOW_TYPE"), Xatom.ATOM, 32,
                      [d.intern_atom("_NET_WM_WINDOW_TYPE_DOCK")])
# left, right, top, bottom, then where along each edge its strut starts and ends
panel.change_property(d.intern_atom("_NET_WM_STRUT_PARTIAL"), Xatom.CARDINAL, 32,
                      [0, 0, 0, height, 0, 0, 0, 0, 0, 0, 0, width - 1])
panel.map()
while True:
    d.next_event()
"""


class Failure(Exception):
    pass


def _die_with_parent():
    """Run in each child: it ends when the test driver ends, however that
    ends (a CTest timeout kills the driver alone)."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.prctl(1, signal.SIGTERM)  # PR_SET_PDEATHSIG


def wait_for(condition, what, seconds=None, describe=None):
    """Polls `condition` until it returns something true and returns that."""
    deadline = time.monotonic() + (WAIT_SECONDS if seconds is None else seconds)
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            detail = describe() if describe is not None else ""
            raise Failure("timed out waiting for %s%s" % (what, ("\n" + detail) if detail else ""))
        time.sleep(POLL_SECONDS)


class Window:
    """A client window as the window manager manages it."""

    def __init__(self, session, xid):
        self.session = session
        self.xid = xid
        self.res = session.d.create_resource_object("window", xid)

    def __eq__(self, other):
        return isinstance(other, Window) and other.xid == self.xid

    def __hash__(self):
        return self.xid

    def _atom(self, name):
        return self.session.atom(name)

    def prop(self, name, kind=X.AnyPropertyType):
        # A window may go between listing it and reading it: it has no
        # properties then, as if it had never been there.
        try:
            reply = self.res.get_full_property(self._atom(name), kind)
        except xerror.BadWindow:
            return None
        return None if reply is None else reply.value

    @property
    def title(self):
        value = self.prop("_NET_WM_NAME", self._atom("UTF8_STRING"))
        if value is None:
            value = self.prop("WM_NAME")
        if value is None:
            return ""
        return value.decode("utf-8", "replace") if isinstance(value, bytes) else str(value)

    @property
    def pid(self):
        value = self.prop("_NET_WM_PID", Xatom.CARDINAL)
        return int(value[0]) if value is not None and len(value) else None

    @property
    def types(self):
        value = self.prop("_NET_WM_WINDOW_TYPE", Xatom.ATOM)
        return {self.session.d.get_atom_name(a) for a in (value if value is not None else [])}

    @property
    def is_dialog(self):
        return "_NET_WM_WINDOW_TYPE_DIALOG" in self.types

    @property
    def states(self):
        value = self.prop("_NET_WM_STATE", Xatom.ATOM)
        return {self.session.d.get_atom_name(a) for a in (value if value is not None else [])}

    @property
    def maximised(self):
        return {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"} <= self.states

    @property
    def mapped(self):
        return self.res.get_attributes().map_state == X.IsViewable

    def client_rect(self):
        """(x, y, width, height) of the client area on the screen."""
        geometry = self.res.get_geometry()
        origin = self.res.translate_coords(self.session.root, 0, 0)
        return (-origin.x, -origin.y, geometry.width, geometry.height)

    def frame_extents(self):
        value = self.prop("_NET_FRAME_EXTENTS", Xatom.CARDINAL)
        return tuple(int(v) for v in value) if value is not None and len(value) == 4 else None

    def frame_rect(self):
        """(x, y, width, height) of the window with its frame."""
        x, y, w, h = self.client_rect()
        extents = self.frame_extents()
        if extents is None:
            return None
        left, right, top, bottom = extents
        return (x - left, y - top, w + left + right, h + top + bottom)

    def describe(self):
        try:
            return "0x%x %r%s%s client=%s frame=%s" % (
                self.xid, self.title, " dialog" if self.is_dialog else "",
                " maximised" if self.maximised else "", self.client_rect(), self.frame_rect())
        except xerror.XError:
            return "0x%x (gone)" % self.xid


class Session:
    """Xvfb, openbox and the connection the tests drive them through."""

    def __init__(self, screen=SCREEN, environment=None, layout=None):
        """`layout`: an XKB layout the keyboard has from the start ("cz"),
        typed on as a user types on it; without one, the server's own with
        the Czech letters on keys of their own."""
        self.screen = screen
        self.environment = dict(environment or {})
        self.tmp = tempfile.mkdtemp(prefix="zrnomat-desktop-")
        self.processes = []
        self.server = None
        self.number = None
        self._start_server()
        self.name = ":%d" % self.number
        self.d = xdisplay.Display(self.name)
        self.root = self.d.screen().root
        self._atoms = {}
        if not self.d.has_extension("XTEST"):
            raise Failure("the X server offers no XTEST")
        self._start_window_manager()
        if layout is not None:
            self._set_layout(layout)
        self._keys = {}
        self._map_keys(spare_keys=layout is None)

    # -- processes ---------------------------------------------------------

    def env(self):
        env = {key: value for key, value in os.environ.items()
               if not key.startswith(("QT_", "WAYLAND", "XDG_SESSION")) and key != "DISPLAY"}
        env.update({"DISPLAY": self.name, "QT_QPA_PLATFORM": "xcb", "HOME": self.tmp,
                    "XDG_CONFIG_HOME": os.path.join(self.tmp, "config"),
                    "XDG_RUNTIME_DIR": self.tmp, "LANG": "C.UTF-8", "QT_ACCESSIBILITY": "0"})
        env.update(self.environment)
        return env

    def _start_server(self):
        args = ["Xvfb", "-screen", "0", "%dx%dx24" % self.screen, "-nolisten", "tcp", "-noreset"]
        wanted = os.environ.get("ZRNOMAT_DESKTOP_DISPLAYS", "")
        if wanted:
            # A fixed range of display numbers, for machines shared by several users.
            first, _, last = wanted.partition("-")
            numbers = range(int(first), int(last or first) + 1)
        else:
            numbers = [None]
        for number in numbers:
            log = open(os.path.join(self.tmp, "xvfb.log"), "w")
            # The server writes its display number once it holds it and
            # accepts connections; one that lost the number to another
            # server exits without a word.
            read_end, write_end = os.pipe()
            fixed = [] if number is None else [":%d" % number]
            server = subprocess.Popen(args + fixed + ["-displayfd", str(write_end)], pass_fds=[write_end],
                                      stdout=log, stderr=log, start_new_session=True,
                                      preexec_fn=_die_with_parent)
            os.close(write_end)
            with os.fdopen(read_end) as pipe:
                text = pipe.readline().strip()
            if text.isdigit():
                self.server, self.number = server, int(text)
                return
            if server.poll() is None:
                server.kill()
            server.wait()
        raise Failure("no X display could be started; see %s" % os.path.join(self.tmp, "xvfb.log"))

    def _start_window_manager(self):
        log = open(os.path.join(self.tmp, "openbox.log"), "w")
        self.wm = subprocess.Popen(["openbox", "--sm-disable"], env=self.env(), stdout=log,
                                   stderr=log, start_new_session=True,
                                   preexec_fn=_die_with_parent)
        self.processes.append(self.wm)
        # openbox owns the screen once it holds the WM_S0 selection and has
        # announced itself on the root window.
        selection = self.atom("WM_S0")
        wait_for(lambda: self.d.get_selection_owner(selection) != X.NONE
                 and self.root.get_full_property(self.atom("_NET_SUPPORTING_WM_CHECK"), Xatom.WINDOW)
                 is not None, "openbox to manage the screen")

    def start(self, program, cwd, log_name):
        log = open(os.path.join(self.tmp, log_name), "w")
        # Before the process exists: what a program times from its own start
        # cannot have begun earlier.
        started = time.monotonic()
        process = subprocess.Popen([program], cwd=cwd, env=self.env(), stdout=log,
                                   stderr=subprocess.STDOUT, start_new_session=True,
                                   preexec_fn=_die_with_parent)
        process.log_path = log.name
        process.started = started
        self.processes.append(process)
        return process

    def close(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                try:
                    os.killpg(process.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
                try:
                    process.wait(timeout=20)
                except subprocess.TimeoutExpired:
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait()
        try:
            self.d.close()
        except Exception:
            pass
        if self.server is not None and self.server.poll() is None:
            self.server.terminate()
            try:
                self.server.wait(timeout=20)
            except subprocess.TimeoutExpired:
                self.server.kill()
                self.server.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)

    # -- window tree -------------------------------------------------------

    def atom(self, name):
        if name not in self._atoms:
            self._atoms[name] = self.d.intern_atom(name)
        return self._atoms[name]

    def clients(self, pid=None):
        """The windows the window manager manages now (mapped ones), oldest first."""
        value = self.root.get_full_property(self.atom("_NET_CLIENT_LIST"), Xatom.WINDOW)
        windows = []
        for xid in (value.value if value is not None else []):
            window = Window(self, int(xid))
            try:
                if not window.mapped:
                    continue
                if pid is not None and window.pid != pid:
                    continue
            except xerror.XError:
                continue
            windows.append(window)
        return windows

    def titles_of(self, pid):
        """The titles of every window `pid` has made, shown or not."""
        titles = []
        pending = [self.root]
        while pending:
            try:
                children = pending.pop().query_tree().children
            except xerror.XError:
                continue
            for child in children:
                window = Window(self, child.id)
                try:
                    if window.pid == pid:
                        titles.append(window.title)
                except xerror.XError:
                    continue
                pending.append(child)
        return titles

    def active(self):
        value = self.root.get_full_property(self.atom("_NET_ACTIVE_WINDOW"), Xatom.WINDOW)
        if value is None or not len(value.value) or int(value.value[0]) == 0:
            return None
        return Window(self, int(value.value[0]))

    def focused(self, window):
        """True when the keyboard focus is in `window`: the window manager
        announces the active window before the program takes the focus, and
        a key pressed in between goes elsewhere."""
        focus = self.d.get_input_focus().focus
        while isinstance(focus, type(self.root)) and focus.id not in (0, 1, self.root.id):
            if focus.id == window.xid:
                return True
            focus = focus.query_tree().parent
        return False

    def describe(self):
        lines = ["windows on screen:"]
        for window in self.clients():
            lines.append("  " + window.describe())
        active = self.active()
        lines.append("active: %s" % (active.describe() if active is not None else "none"))
        return "\n".join(lines)

    def work_area(self):
        """(x, y, width, height) the window manager leaves to windows."""
        value = self.root.get_full_property(self.atom("_NET_WORKAREA"), Xatom.CARDINAL)
        if value is None or len(value.value) < 4:
            return None
        return tuple(int(v) for v in value.value[:4])

    def add_panel(self, height):
        """A dock along the bottom edge that reserves `height` pixels by a
        strut, as a taskbar does, from a client of its own; returns once the
        work area leaves it out."""
        width, screen_height = self.screen
        log = open(os.path.join(self.tmp, "panel.log"), "w")
        panel = subprocess.Popen([sys.executable, "-c", _PANEL, self.name, str(width), str(height)],
                                 stdout=log, stderr=log, start_new_session=True, preexec_fn=_die_with_parent)
        self.processes.append(panel)
        wanted = (0, 0, width, screen_height - height)
        wait_for(lambda: self.work_area() == wanted, "the work area %s beside the panel" % (wanted,),
                 describe=lambda: "the work area is %s" % (self.work_area(),))

    # -- pixels ------------------------------------------------------------

    def pixel(self, x, y):
        """(r, g, b) of a screen pixel; None off the screen."""
        if not (0 <= x < self.screen[0] and 0 <= y < self.screen[1]):
            return None
        image = self.root.get_image(x, y, 1, 1, X.ZPixmap, 0xFFFFFFFF)
        data = image.data
        return (data[2], data[1], data[0])

    def region(self, x, y, w, h):
        """Rows of (r, g, b) of a screen rectangle; None off the screen."""
        left, top = max(x, 0), max(y, 0)
        right, bottom = min(x + w, self.screen[0]), min(y + h, self.screen[1])
        rows = [[None] * w for _ in range(h)]
        if right <= left or bottom <= top:
            return rows
        image = self.root.get_image(left, top, right - left, bottom - top, X.ZPixmap, 0xFFFFFFFF)
        data = image.data
        stride = len(data) // (bottom - top)
        for row in range(bottom - top):
            base = row * stride
            line = rows[top - y + row]
            for col in range(right - left):
                offset = base + 4 * col
                line[left - x + col] = (data[offset + 2], data[offset + 1], data[offset])
        return rows

    def screenshot(self, path):
        """The whole screen as a binary PPM, for a failure's post-mortem."""
        rows = self.region(0, 0, self.screen[0], self.screen[1])
        with open(path, "wb") as out:
            out.write(b"P6\n%d %d\n255\n" % self.screen)
            out.write(bytes(value for row in rows for pixel in row for value in pixel))

    # -- input -------------------------------------------------------------

    def _set_layout(self, layout):
        # Before any program starts: Wine reads the keyboard once, and gives
        # keys a layout does not place no Windows key code, so their letters
        # never arrive.
        try:
            subprocess.run(["setxkbmap", "-display", self.name, layout], check=True, timeout=WAIT_SECONDS,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        except (OSError, subprocess.SubprocessError) as error:
            raise Failure("the keyboard layout %r could not be set: %s" % (layout, error))

    def _map_keys(self, spare_keys=True):
        """Gives every character the tests type a key of its own, before any
        program starts, so no keystroke waits for a keymap change; with
        `spare_keys` false, the keys are the layout's alone."""
        first = self.d.display.info.min_keycode
        count = self.d.display.info.max_keycode - first + 1
        mapping = self.d.get_keyboard_mapping(first, count)
        # Keys without symbols, then the multimedia keys no test presses.
        spare = [first + index for index, syms in enumerate(mapping) if not any(syms)]
        spare += [first + index for index, syms in enumerate(mapping)
                  if any(syms) and all(k == 0 or 0x1008FF00 <= k <= 0x1008FFFF for k in syms)]
        present = {keysym for syms in mapping for keysym in syms[:2]}
        for char in "ČčŽžŠšŘřÝýÍíÁáÉéĚěŮůÚúŇň" if spare_keys else "":
            keysym = char_keysym(char)
            if keysym in present or _latin2_keysym(char) in present:
                continue
            if not spare:
                raise Failure("no spare keycode left for %r" % char)
            self.d.change_keyboard_mapping(spare.pop(0), [(keysym,)])
        self.d.sync()
        mapping = self.d.get_keyboard_mapping(first, count)
        for level in (0, 1):
            for index, syms in enumerate(mapping):
                if len(syms) > level and syms[level]:
                    self._keys.setdefault(syms[level], (first + index, level))
                    # A layout names Czech letters by their Latin-2 keysyms.
                    if 0x1a1 <= syms[level] <= 0x1ff:
                        char = bytes([syms[level] - 0x100]).decode("iso8859_2")
                        self._keys.setdefault(char_keysym(char), (first + index, level))

    def _code(self, keysym):
        if keysym not in self._keys:
            raise Failure("no key types keysym 0x%x" % keysym)
        return self._keys[keysym]

    def key(self, key, modifiers=()):
        """Presses and releases a key, given by its keysym or keysym name
        ("Return", "Down"), with the modifiers held ("Control_L")."""
        keysym = XK.string_to_keysym(key) if isinstance(key, str) else key
        if keysym == 0:
            raise Failure("unknown key %r" % key)
        code, level = self._code(keysym)
        held = [self._code(XK.string_to_keysym(m))[0] for m in modifiers]
        if level == 1:
            held.append(self._code(XK.XK_Shift_L)[0])
        for modifier in held:
            xtest.fake_input(self.d, X.KeyPress, modifier)
        xtest.fake_input(self.d, X.KeyPress, code)
        xtest.fake_input(self.d, X.KeyRelease, code)
        for modifier in reversed(held):
            xtest.fake_input(self.d, X.KeyRelease, modifier)
        self.d.sync()

    def hold(self, key, seconds, watch):
        """Holds a key down for `seconds`, as a resting hand does (the server
        repeats it meanwhile), calling `watch` all the while."""
        code, _ = self._code(XK.string_to_keysym(key))
        xtest.fake_input(self.d, X.KeyPress, code)
        self.d.sync()
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            watch()
            time.sleep(POLL_SECONDS)
        xtest.fake_input(self.d, X.KeyRelease, code)
        self.d.sync()

    def type(self, text):
        """Types as on the keyboard's layout: a character by its key, else a
        capital letter by Caps Lock and its small letter's key, else by a dead
        key (the caron, the acute) and the letter."""
        for char in text:
            keysym = char_keysym(char)
            small = char.lower()
            marks = unicodedata.normalize("NFD", char)
            if keysym in self._keys:
                self.key(keysym)
            elif small != char and self._keys.get(char_keysym(small), (0, 1))[1] == 0:
                self.key("Caps_Lock")
                self.key(char_keysym(small))
                self.key("Caps_Lock")
            elif len(marks) == 2 and _DEAD_KEYS.get(marks[1]) in self._keys:
                self.key(_DEAD_KEYS[marks[1]])
                self.type(marks[0])
            else:
                raise Failure("no key types %r" % char)

    def click(self, x, y, button=1):
        xtest.fake_input(self.d, X.MotionNotify, x=x, y=y)
        self.d.sync()
        wait_for(lambda: self._pointer_at(x, y), "the pointer at %d,%d" % (x, y))
        xtest.fake_input(self.d, X.ButtonPress, button)
        xtest.fake_input(self.d, X.ButtonRelease, button)
        self.d.sync()

    def _pointer_at(self, x, y):
        pointer = self.root.query_pointer()
        return (pointer.root_x, pointer.root_y) == (x, y)

    # -- round trips -----------------------------------------------------

    def server_time(self):
        """A fresh server timestamp, from a property change of our own."""
        if not hasattr(self, "_clock"):
            self._clock = self.root.create_window(0, 0, 1, 1, 0, X.CopyFromParent,
                                                  event_mask=X.PropertyChangeMask)
        self._clock.change_property(self.atom("ZRNOMAT_CLOCK"), Xatom.INTEGER, 32, [0])
        self.d.flush()

        def stamped():
            while self.d.pending_events():
                event = self.d.next_event()
                if event.type == X.PropertyNotify and event.window == self._clock:
                    return (event.time,)
            return None
        return wait_for(stamped, "a server timestamp")[0]

    def ping(self, window):
        """Waits until the program owning `window` has read every event sent
        to it so far: it answers _NET_WM_PING from its event loop, in order."""
        from Xlib.protocol import event as xevent
        self.root.change_attributes(event_mask=X.StructureNotifyMask)
        stamp = self.server_time()
        ping = self.atom("_NET_WM_PING")
        message = xevent.ClientMessage(window=window.res, client_type=self.atom("WM_PROTOCOLS"),
                                       data=(32, [ping, stamp, window.xid, 0, 0]))
        window.res.send_event(message, event_mask=0)
        self.d.flush()

        def answered():
            while self.d.pending_events():
                event = self.d.next_event()
                if (event.type == X.ClientMessage and event.client_type == self.atom("WM_PROTOCOLS")
                        and event.data[1][0] == ping and event.data[1][1] == stamp):
                    return True
            return False
        wait_for(answered, "the program to answer a ping")


_NAMED = {" ": "space", "/": "slash", ".": "period", "-": "minus"}
# The dead keys of the combining marks: caron, acute, ring above.
_DEAD_KEYS = {"\u030c": 0xfe5a, "\u0301": 0xfe51, "\u030a": 0xfe58}


def _latin2_keysym(char):
    """The keysym of a Latin-2 letter that layouts use (rcaron), or None."""
    try:
        code = char.encode("iso8859_2")[0]
    except UnicodeEncodeError:
        return None
    return 0x100 + code if code >= 0xa1 and ord(char) >= 0x100 else None


def char_keysym(char):
    """The keysym that types `char`: Latin-1 keysyms equal the code point,
    others are Unicode keysyms."""
    if char in _NAMED:
        return XK.string_to_keysym(_NAMED[char])
    if char.isascii():
        return XK.string_to_keysym(char)
    code = ord(char)
    return code if code < 0x100 else 0x01000000 + code
