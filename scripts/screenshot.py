#!/usr/bin/env python3
"""Makes the SVG pictures in doc/ from the real program's 80x25 screen.

Each picture starts the built program in a detached tmux session of exactly 80x25
cells, in a fresh copy of sample/door (so the bundled sample is never changed),
sends a few keys, waits for a text to show and for the screen to settle, and
captures the pane with its colours. The capture becomes an SVG: the 16 PC text
colours on a black 80x25 grid of monospace cells.

    scripts/screenshot.py                     # build/kesmaint, all pictures, into doc/
    scripts/screenshot.py path/to/kesmaint --only menu
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
ROWS = 25
COLUMNS = 80

# The PC's 16 text colours, by PC number.
PC_PALETTE = [
    "#000000",  # 0 black
    "#0000AA",  # 1 blue
    "#00AA00",  # 2 green
    "#00AAAA",  # 3 cyan
    "#AA0000",  # 4 red
    "#AA00AA",  # 5 magenta
    "#AA5500",  # 6 brown
    "#AAAAAA",  # 7 light grey
    "#555555",  # 8 dark grey
    "#5555FF",  # 9 light blue
    "#55FF55",  # 10 light green
    "#55FFFF",  # 11 light cyan
    "#FF5555",  # 12 light red
    "#FF55FF",  # 13 light magenta
    "#FFFF55",  # 14 yellow
    "#FFFFFF",  # 15 bright white
]
# ANSI colour order (black, red, green, yellow, blue, magenta, cyan, white) to PC numbers.
ANSI_TO_PC = [0, 4, 2, 6, 1, 5, 3, 7]
DEFAULT_FOREGROUND = 7
DEFAULT_BACKGROUND = 0

# What a picture is made of: ("wait", text) waits until the text shows,
# ("type", text) types it literally, ("key", name) presses a tmux key by name.
MENU_PROMPT = "Enter Your Choice:"
PAUSE_PROMPT = "Press ENTER to Continue"
PICTURES = {
    "menu": {
        "title": "kesmaint: the main menu",
        "steps": [("wait", MENU_PROMPT)],
    },
    "validate": {
        "title": "kesmaint: validating TRAVEL.QST, whose question 2 has a line too long",
        "steps": [
            ("wait", MENU_PROMPT),
            ("type", "1"),
            ("key", "Enter"),
            ("wait", "Enter Kesmer FileName:"),
            ("type", "TRAVEL.QST"),
            ("key", "Enter"),
            ("wait", PAUSE_PROMPT),
        ],
    },
    "reset-one": {
        "title": "kesmaint: kesmer 1 reset for all users",
        "steps": [
            ("wait", MENU_PROMPT),
            ("type", "2"),
            ("key", "Enter"),
            ("wait", "Clear Kesmer #:"),
            ("type", "1"),
            ("key", "Enter"),
            ("wait", "Comments Cleared!"),
            ("wait", PAUSE_PROMPT),
        ],
    },
}

WAIT_TIMEOUT = 15.0  # seconds for a text to show
POLL_INTERVAL = 0.05
SETTLE_TIME = 0.3  # the screen must stay unchanged this long before it is captured

# SVG cell geometry, in pixels.
CELL_WIDTH = 10
CELL_HEIGHT = 20
FONT_SIZE = 16
BASELINE = 15  # from the top of a cell
FONT_FAMILY = "'DejaVu Sans Mono', 'Liberation Mono', Menlo, Consolas, monospace"


class ScreenshotError(Exception):
    pass


@dataclass(frozen=True)
class Cell:
    char: str = " "
    foreground: int = DEFAULT_FOREGROUND
    background: int = DEFAULT_BACKGROUND


# ---------------------------------------------------------------- colours


@dataclass
class Style:
    foreground: int = DEFAULT_FOREGROUND
    background: int = DEFAULT_BACKGROUND
    bold: bool = False
    reverse: bool = False

    def cell(self, char):
        foreground, background = self.foreground, self.background
        if self.bold and foreground < 8:
            foreground += 8  # bold as the bright half of the palette
        if self.reverse:
            foreground, background = background, foreground
        return Cell(char, foreground, background)


def _nearest_pc(red, green, blue):
    def distance(hex_colour):
        r, g, b = (int(hex_colour[i : i + 2], 16) for i in (1, 3, 5))
        return (r - red) ** 2 + (g - green) ** 2 + (b - blue) ** 2

    return min(range(16), key=lambda pc: distance(PC_PALETTE[pc]))


def _pc_from_256(index):
    if index < 8:
        return ANSI_TO_PC[index]
    if index < 16:
        return 8 + ANSI_TO_PC[index - 8]
    if index < 232:  # the 6x6x6 cube
        index -= 16
        levels = [0, 95, 135, 175, 215, 255]
        return _nearest_pc(levels[index // 36], levels[(index // 6) % 6], levels[index % 6])
    grey = 8 + 10 * (index - 232)
    return _nearest_pc(grey, grey, grey)


def apply_sgr(parameters, style):
    """Applies one SGR parameter list ("97;41") to `style`."""
    codes = [int(part) if part.isdigit() else 0 for part in parameters.split(";")] if parameters else [0]
    i = 0
    while i < len(codes):
        code = codes[i]
        if code == 0:
            style.foreground, style.background = DEFAULT_FOREGROUND, DEFAULT_BACKGROUND
            style.bold = style.reverse = False
        elif code == 1:
            style.bold = True
        elif code == 22:
            style.bold = False
        elif code == 7:
            style.reverse = True
        elif code == 27:
            style.reverse = False
        elif 30 <= code <= 37:
            style.foreground = ANSI_TO_PC[code - 30]
        elif code == 39:
            style.foreground = DEFAULT_FOREGROUND
        elif 40 <= code <= 47:
            style.background = ANSI_TO_PC[code - 40]
        elif code == 49:
            style.background = DEFAULT_BACKGROUND
        elif 90 <= code <= 97:
            style.foreground = 8 + ANSI_TO_PC[code - 90]
        elif 100 <= code <= 107:
            style.background = 8 + ANSI_TO_PC[code - 100]
        elif code in (38, 48) and i + 1 < len(codes):
            colour = None
            if codes[i + 1] == 5 and i + 2 < len(codes):
                colour = _pc_from_256(codes[i + 2])
                i += 2
            elif codes[i + 1] == 2 and i + 4 < len(codes):
                colour = _nearest_pc(*codes[i + 2 : i + 5])
                i += 4
            if colour is not None:
                if code == 38:
                    style.foreground = colour
                else:
                    style.background = colour
        i += 1


def parse_capture(text, rows=ROWS, columns=COLUMNS):
    """Turns `capture-pane -p -e -N` output into rows of cells.

    tmux writes a colour code only where the colour changes, also from the end of
    one line to the start of the next, so the style carries over line ends.
    """
    screen = []
    style = Style()
    for line in text.split("\n")[:rows]:
        cells = []
        i = 0
        while i < len(line):
            if line[i] == "\x1b":
                if i + 1 < len(line) and line[i + 1] == "[":
                    end = i + 2
                    while end < len(line) and not ("\x40" <= line[end] <= "\x7e"):
                        end += 1
                    if end < len(line) and line[end] == "m":
                        apply_sgr(line[i + 2 : end], style)
                    i = end + 1
                else:
                    i += 2  # a two-byte escape: nothing to draw
                continue
            cells.append(style.cell(line[i]))
            i += 1
        cells = cells[:columns] + [Cell()] * (columns - len(cells))
        screen.append(cells)
    while len(screen) < rows:
        screen.append([Cell()] * columns)
    return screen


# ---------------------------------------------------------------- SVG


def _escape(text):
    text = "".join(c if c >= " " else "?" for c in text)
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def _runs(cells, key):
    """Yields (start column, cells) for each run of cells with the same key."""
    start = 0
    for column in range(1, len(cells) + 1):
        if column == len(cells) or key(cells[column]) != key(cells[start]):
            yield start, cells[start:column]
            start = column


def render_svg(screen, title):
    width, height = COLUMNS * CELL_WIDTH, ROWS * CELL_HEIGHT
    out = [
        f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
        f'viewBox="0 0 {width} {height}" font-family="{FONT_FAMILY}" font-size="{FONT_SIZE}">',
        f"<title>{_escape(title)}</title>",
        f'<rect width="{width}" height="{height}" fill="{PC_PALETTE[0]}"/>',
    ]
    for row, cells in enumerate(screen):
        y = row * CELL_HEIGHT
        for start, run in _runs(cells, lambda cell: cell.background):
            if run[0].background != 0:
                out.append(
                    f'<rect x="{start * CELL_WIDTH}" y="{y}" width="{len(run) * CELL_WIDTH}" '
                    f'height="{CELL_HEIGHT}" fill="{PC_PALETTE[run[0].background]}"/>'
                )
    for row, cells in enumerate(screen):
        y = row * CELL_HEIGHT + BASELINE
        for start, run in _runs(cells, lambda cell: cell.foreground):
            text = "".join(cell.char for cell in run)
            stripped = text.strip(" ")
            if not stripped:
                continue
            offset = len(text) - len(text.lstrip(" "))
            x = (start + offset) * CELL_WIDTH
            # textLength pins every glyph to its cell, whatever the font's own width.
            out.append(
                f'<text x="{x}" y="{y}" fill="{PC_PALETTE[run[0].foreground]}" '
                f'textLength="{len(stripped) * CELL_WIDTH}" lengthAdjust="spacingAndGlyphs" '
                f'xml:space="preserve">{_escape(stripped)}</text>'
            )
    out.append("</svg>")
    return "\n".join(out) + "\n"


# ---------------------------------------------------------------- tmux


class TmuxSession:
    """The program in a detached 80x25 tmux session on a private socket."""

    def __init__(self, program, door, control):
        self.socket = str(control / "socket")
        self.exit_file = control / "exit"
        self.environment = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.environment.pop("TMUX", None)
        # The pane stays after the program ends, so that an early end can be told.
        script = (
            f"cd {_quote(str(door))} && {_quote(str(program))} DOOR.CFG; "
            f"echo $? > {_quote(str(self.exit_file))}; sleep 600"
        )
        inner = f"env LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=screen sh -c {_quote(script)}"
        self.tmux("new-session", "-d", "-x", str(COLUMNS), "-y", str(ROWS), "-s", "shot", inner)

    def tmux(self, *arguments):
        result = subprocess.run(
            ["tmux", "-f", "/dev/null", "-S", self.socket, *arguments],
            env=self.environment,
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
            encoding="utf-8",
            errors="replace",
        )
        if result.returncode != 0:
            raise ScreenshotError(f"tmux {' '.join(arguments[:1])} failed: {result.stderr.strip()}")
        return result.stdout

    def type(self, text):
        self.tmux("send-keys", "-t", "shot", "-l", text)

    def key(self, name):
        self.tmux("send-keys", "-t", "shot", name)

    def plain(self):
        return self.tmux("capture-pane", "-p", "-N", "-t", "shot")

    def coloured(self):
        return self.tmux("capture-pane", "-p", "-e", "-N", "-t", "shot")

    def wait_for(self, text):
        deadline = time.monotonic() + WAIT_TIMEOUT
        while time.monotonic() < deadline:
            if text in self.plain():
                return
            if self.exit_file.exists():
                break
            time.sleep(POLL_INTERVAL)
        ended = ""
        if self.exit_file.exists():
            ended = f" (the program ended with exit code {self.exit_file.read_text().strip()})"
        raise ScreenshotError(f"'{text}' did not show{ended}; the screen was:\n{self.plain().rstrip()}")

    def settle(self):
        """Waits until the screen stays the same for SETTLE_TIME."""
        deadline = time.monotonic() + WAIT_TIMEOUT
        last = self.coloured()
        steady_since = time.monotonic()
        while time.monotonic() - steady_since < SETTLE_TIME:
            if time.monotonic() > deadline:
                raise ScreenshotError("the screen did not settle")
            time.sleep(POLL_INTERVAL)
            now = self.coloured()
            if now != last:
                last, steady_since = now, time.monotonic()
        return last

    def close(self):
        try:
            self.tmux("kill-server")
        except ScreenshotError:
            pass


def _quote(text):
    return "'" + text.replace("'", "'\\''") + "'"


def take_picture(program, door_template, steps):
    """Runs the steps on a fresh copy of the door and returns the captured screen."""
    with tempfile.TemporaryDirectory(prefix="kesmaint-shot-") as scratch:
        scratch = Path(scratch)
        door = scratch / "door"
        shutil.copytree(door_template, door)
        control = scratch / "control"
        control.mkdir()
        session = TmuxSession(program, door, control)
        try:
            for action, argument in steps:
                if action == "wait":
                    session.wait_for(argument)
                elif action == "type":
                    session.type(argument)
                elif action == "key":
                    session.key(argument)
                else:
                    raise ScreenshotError(f"unknown step {action}")
            return parse_capture(session.settle())
        finally:
            session.close()


def default_program():
    """build/kesmaint, or build/shell/kesmaint where the build leaves the program."""
    for candidate in (ROOT / "build" / "kesmaint", ROOT / "build" / "shell" / "kesmaint"):
        if candidate.is_file():
            return candidate
    return ROOT / "build" / "kesmaint"


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("program", nargs="?", default=None,
                        help="the built program (default: build/kesmaint, else build/shell/kesmaint)")
    parser.add_argument("--out", default=str(ROOT / "doc"), help="directory for the SVG files (default: doc/)")
    parser.add_argument("--door", default=str(ROOT / "sample" / "door"),
                        help="door directory to copy for each picture (default: sample/door)")
    parser.add_argument("--only", action="append", choices=sorted(PICTURES), help="make only this picture")
    options = parser.parse_args(argv)

    program = Path(options.program or default_program()).resolve()
    if not (program.is_file() and os.access(program, os.X_OK)):
        parser.error(f"{program} is not an executable file: build the program first")
    if shutil.which("tmux") is None:
        parser.error("tmux is not installed")
    door = Path(options.door)
    if not door.is_dir():
        parser.error(f"{door} is not a directory")
    out = Path(options.out)
    out.mkdir(parents=True, exist_ok=True)

    for name in options.only or list(PICTURES):
        picture = PICTURES[name]
        try:
            screen = take_picture(program, door, picture["steps"])
        except ScreenshotError as error:
            print(f"{name}: {error}", file=sys.stderr)
            return 1
        path = out / f"{name}.svg"
        path.write_text(render_svg(screen, picture["title"]), encoding="utf-8")
        print(f"wrote {path}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
