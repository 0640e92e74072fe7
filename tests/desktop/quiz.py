# SPDX-License-Identifier: GPL-3.0-or-later
"""What the tests know of the two programs: the catalogue, the layouts'
geometry, the colour code of the test photographs, and how to read the quiz's
state from the screen."""

import os
import subprocess

from xsession import Failure, wait_for

ITEM_NAMES = ["Čirok", "Ječmen dvouřadý", "Ječmen víceřadý", "Oves", "Proso", "Pšenice ozimá osinatá",
              "Tritikale", "Žito seté", "Pšenice bezosinatá", "Kukuřice koňský zub", "Kukuřice cukrová",
              "Kukuřice obecná", "Kukuřice pukancová"]
CHOICE_LIST = ["Čirok", "Ječmen dvouřadý", "Ječmen víceřadý", "Kukuřice cukrová", "Kukuřice koňský zub",
               "Kukuřice obecná", "Kukuřice pukancová", "Oves", "Proso", "Pšenice bezosinatá",
               "Pšenice ozimá osinatá", "Tritikale", "Žito seté"]
# Folders with a photograph, per item.
FOLDERS = [(0, 1, 2), (0, 1, 2, 3, 4, 5), (0, 1, 2, 3), (0, 1, 2, 3, 4), (0, 1, 2), (0, 1, 3, 4), (0, 1, 2),
           (0, 1, 2, 3, 4, 5), (0, 1, 2, 3, 4), (6,), (6,), (6,), (6,)]
QUESTIONS = 13

PHOTO_SIZE = (480, 360)
PLACEHOLDER = "placeholder"
# The named colours of the layouts; no photograph takes one of them.
_RESERVED = {(0, 0, 0), (255, 255, 255), (255, 255, 0), (0, 0, 128), (255, 0, 0), (0, 0, 255)}
_LEVELS = (0, 64, 128, 192, 255)
_GRID = [(r, g, b) for r in _LEVELS for g in _LEVELS for b in _LEVELS if (r, g, b) not in _RESERVED]
# A plain colour survives JPEG within a few units; the grid is 64 apart.
TOLERANCE = 24


def photo_colour(folder, item):
    """The plain colour of photograph obr/folder/item.jpg; folder PLACEHOLDER is obr/neni.jpg."""
    if folder == PLACEHOLDER:
        return _GRID[7 * 13]
    return _GRID[folder * 13 + item]


def near(a, b, tolerance=TOLERANCE):
    if a is None or b is None:
        return False
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


def photo_of(colour):
    """(folder, item) or PLACEHOLDER whose colour `colour` is, or None."""
    for folder in range(7):
        for item in range(13):
            if near(colour, photo_colour(folder, item)):
                return (folder, item)
    if near(colour, photo_colour(PLACEHOLDER, 0)):
        return PLACEHOLDER
    return None


def write_photographs(fixture, root, with_placeholder=True):
    """Every photograph the catalogue asks for, under root/obr."""
    lines = []
    for item, folders in enumerate(FOLDERS):
        for folder in folders:
            lines.append("%s %02x%02x%02x %d %d" % ((photo_path(root, folder, item),) + photo_colour(folder, item)
                                                   + PHOTO_SIZE))
    if with_placeholder:
        lines.append("%s %02x%02x%02x %d %d" % ((os.path.join(root, "obr", "neni.jpg"),)
                                               + photo_colour(PLACEHOLDER, 0) + PHOTO_SIZE))
    subprocess.run([fixture, "photos"], input="\n".join(lines).encode(), check=True)


def photo_path(root, folder, item):
    return os.path.join(root, "obr", str(folder), "%d.jpg" % item)


class Edition:
    """Geometry of one edition's windows, in client coordinates."""

    def __init__(self, name, quiz_size, start_size, slots, field, answer_button, konec, radio2, checked,
                 panel_probes, panel_colour, ink_is, score_background):
        self.name = name
        self.quiz_size = quiz_size
        self.start_size = start_size
        self.slots = slots                  # by folder: (x, y, w, h)
        self.field = field                  # a point inside the empty answer field
        self.answer_button = answer_button  # (x, y, w, h)
        self.konec = konec                  # centre of "Konec"
        self.radio2 = radio2                # a point on "Pokročilý"'s indicator
        self.checked = checked              # whether that point's pixel shows the choice checked
        self.panel_probes = panel_probes    # points the wrong-answer panel covers with plain colour
        self.panel_colour = panel_colour
        self.ink_is = ink_is                # which pixels of the score are ink
        self.score_background = score_background


def _yellow_ink(pixel):
    return pixel is not None and pixel[1] < 128


def _black_ink(pixel):
    return pixel is not None and pixel[0] >= 128


EDITIONS = {
    "yellow": Edition(
        "yellow", quiz_size=(966, 579), start_size=(411, 178),
        slots=[(192, 338, 233, 233), (392, 338, 233, 233), (8, 338, 178, 233), (535, 338, 210, 233),
               (711, 338, 186, 233), (805, 105, 153, 233), (610, 123, 209, 209)],
        field=(935, 45), answer_button=(881, 66, 75, 25), konec=(248 + 24 + 37, 72 + 24 + 12),
        radio2=(24 + 16 + 6, 24 + 72 + 8),  # the dot of a checked indicator
        checked=lambda pixel: dark(pixel), panel_probes=[(x, 80) for x in range(200, 560, 40)], panel_colour=(255, 255, 0),
        ink_is=_yellow_ink, score_background="ffff00"),
    "black": Edition(
        "black", quiz_size=(935, 793), start_size=(386, 157),
        slots=[(42, 48, 233, 233), (281, 48, 219, 233), (42, 265, 460, 260), (506, 72, 161, 211),
               (42, 531, 209, 206), (290, 531, 194, 206), (490, 531, 177, 206)],
        field=(728 + 8 + 150, 32 + 40 + 12), answer_button=(728 + 96, 32 + 128, 75, 25),
        konec=(241 + 24 + 37, 72 + 24 + 12), radio2=(24 + 16 + 6, 24 + 72 + 8),
        checked=lambda pixel: pixel is not None and min(pixel) > 200,  # a white dot on black
        panel_probes=[(272, 400), (400, 400), (150, 405)], panel_colour=(0, 0, 0),
        ink_is=_black_ink, score_background="000000"),
}

START_TITLE = "Start page"
DETAIL_TITLE = "Detajl"
QUIZ_TITLE = "Zrnomat"
RESULT_OUTER = (392, 183)
# Label1 of the result view, and room around it for any score text.
SCORE_REGION = (40, 50, 330, 44)


def centre(rect):
    x, y, w, h = rect
    return (x + w // 2, y + h // 2)


class Quiz:
    """One running program and what its windows show."""

    def __init__(self, session, edition, program, fixture, cwd):
        self.s = session
        self.e = EDITIONS[edition]
        self.fixture = fixture
        self.cwd = cwd
        self.process = session.start(program, cwd, "%s.log" % edition)
        self.pid = self.process.pid
        self._score_masks = {}

    # -- windows -------------------------------------------------------

    def windows(self):
        if self.process.poll() is not None:
            raise Failure("the program ended with status %s\n%s" % (self.process.returncode, self.log()))
        return self.s.clients(self.pid)

    def log(self):
        with open(self.process.log_path, errors="replace") as log:
            return log.read()[-4000:]

    def describe(self):
        return self.s.describe()

    def dialogs(self):
        return [w for w in self.windows() if w.is_dialog]

    def window(self, title):
        for w in self.windows():
            if not w.is_dialog and w.title == title:
                return w
        return None

    def wait_window(self, title, active=True, what=None):
        def found():
            w = self.window(title)
            if w is None or (active and (self.s.active() != w or not self.s.focused(w))):
                return None
            return w
        return wait_for(found, what or "the window %r%s" % (title, " to be active" if active else ""),
                        describe=self.describe)

    def wait_gone(self, title, what=None):
        wait_for(lambda: self.window(title) is None, what or "the window %r to go" % title,
                 describe=self.describe)

    def quiz(self):
        return self.window(QUIZ_TITLE)

    def point(self, window, x, y):
        cx, cy, _, _ = window.client_rect()
        return (cx + x, cy + y)

    def pixel(self, window, x, y):
        return self.s.pixel(*self.point(window, x, y))

    def click(self, window, x, y):
        self.s.click(*self.point(window, x, y))

    # -- the quiz window -----------------------------------------------

    def slot_colour(self, quiz, folder):
        return self.pixel(quiz, *centre(self.e.slots[folder]))

    def current_item(self, quiz):
        """The item the slots show, judged by two slots where it has them."""
        first = photo_of(self.slot_colour(quiz, 0))
        if first != PLACEHOLDER and first is not None and first[0] == 0:
            item = first[1]
            return item if photo_of(self.slot_colour(quiz, 1)) == (1, item) else None
        last = photo_of(self.slot_colour(quiz, 6))
        if last != PLACEHOLDER and last is not None and last[0] == 6:
            return last[1]
        return None

    def panel_shown(self, quiz):
        return all(near(self.pixel(quiz, x, y), self.e.panel_colour, 8) for x, y in self.e.panel_probes)

    def state(self, quiz):
        return (self.current_item(quiz), self.panel_shown(quiz))

    def advanced_field_shown(self, quiz):
        """True for Edit1 (white), False for ComboBox1."""
        return near(self.pixel(quiz, *self.e.field), (255, 255, 255), 8)

    # -- the result view -----------------------------------------------

    def score_mask(self, start):
        x, y, w, h = SCORE_REGION
        cx, cy, _, _ = start.client_rect()
        return ink_mask(self.s.region(cx + x, cy + y, w, h), self.e.ink_is)

    def reference_masks(self, texts):
        missing = [t for t in texts if t not in self._score_masks]
        if missing:
            images = render_texts(self.s, self.fixture, ["Arial", "21", "bolditalic", "ff0000",
                                                         self.e.score_background], missing)
            for text, rows in zip(missing, images):
                self._score_masks[text] = ink_mask(rows, self.e.ink_is)
        return {t: self._score_masks[t] for t in texts}

    def read_score(self, start):
        """The score text the result view shows, as the best of all possible
        score texts by ink shape, with its distance; (None, 1.0) without ink."""
        shown = self.score_mask(start)
        if not shown[0]:
            return (None, 1.0)
        candidates = ["%s: Skore: %d / 13" % (word, errors) for word in ("Začátečník", "Pokročilý")
                      for errors in range(QUESTIONS + 1)]
        ranked = sorted((mask_distance(shown, mask), text) for text, mask in self.reference_masks(candidates).items())
        return (ranked[0][1], ranked[0][0])

    def red_ink(self, start):
        x, y, w, h = SCORE_REGION
        cx, cy, _, _ = start.client_rect()
        return sum(1 for row in self.s.region(cx + x, cy + y, w, h) for p in row
                   if p is not None and p[0] > 200 and p[1] < 90 and p[2] < 90)


def render_texts(session, fixture, style, texts):
    """The texts as the programs' labels draw them, on the same display."""
    output = subprocess.run([fixture, "text"] + style + texts, env=session.env(), capture_output=True,
                            check=True).stdout
    return read_ppms(output)


def dark(pixel):
    return pixel is not None and sum(pixel) < 3 * 128


def row_bits(rows, is_ink):
    """Each row of pixels as an integer, bit x set where pixel x is ink."""
    return [sum(1 << x for x, pixel in enumerate(row) if is_ink(pixel)) for row in rows]


def text_match(rows, template_rows, is_ink):
    """How well the ink of the template (cropped to its ink) matches the best
    place in `rows`: the share of the template's ink pixels that disagree
    there (0 for a perfect match). Glyphs sit at fractional positions, so the
    same text never matches exactly at another place."""
    template = row_bits(template_rows, is_ink)
    while template and not template[0]:
        template.pop(0)
    while template and not template[-1]:
        template.pop()
    if not template:
        return 1.0
    shift = min((r & -r).bit_length() - 1 for r in template if r)
    template = [r >> shift for r in template]
    ink = sum(r.bit_count() for r in template)
    width = max(r.bit_length() for r in template)
    window = (1 << width) - 1
    screen = row_bits(rows, is_ink)
    widest = max((r.bit_length() for r in screen), default=0)
    best = ink
    for top in range(len(screen) - len(template) + 1):
        if not screen[top]:
            continue
        for left in range(max(0, widest - width + 1)):
            wrong = 0
            for i, row in enumerate(template):
                wrong += (((screen[top + i] >> left) & window) ^ row).bit_count()
                if wrong >= best:
                    break
            best = min(best, wrong)
    return best / ink


def ink_mask(rows, is_ink):
    """(set of ink points relative to the ink's bounding box, width, height)."""
    points = [(x, y) for y, row in enumerate(rows) for x, pixel in enumerate(row) if is_ink(pixel)]
    if not points:
        return (frozenset(), 0, 0)
    left = min(x for x, _ in points)
    top = min(y for _, y in points)
    width = max(x for x, _ in points) - left + 1
    height = max(y for _, y in points) - top + 1
    return (frozenset((x - left, y - top) for x, y in points), width, height)


def mask_distance(a, b):
    """Share of ink where two masks disagree: 0 for the same text."""
    ink_a, ink_b = a[0], b[0]
    union = len(ink_a | ink_b)
    return len(ink_a ^ ink_b) / union if union else 0.0


def read_ppms(data):
    images = []
    position = 0
    while position < len(data):
        fields = []
        while len(fields) < 4:
            while data[position:position + 1].isspace():
                position += 1
            end = position
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[position:end])
            position = end
        position += 1
        width, height = int(fields[1]), int(fields[2])
        rows = []
        for _ in range(height):
            row = data[position:position + 3 * width]
            rows.append([(row[i], row[i + 1], row[i + 2]) for i in range(0, 3 * width, 3)])
            position += 3 * width
        images.append(rows)
    return images
