"""Renders a caller's byte stream with pyte, a terminal emulator we did not
write, and prints the 80x25 screen as cells for the tests to compare.

Usage: ansi_oracle.py FILE [--xterm] [--utf8]

Input: a file of the bytes the caller got: CP437, or UTF-8 with --utf8.
Output: one line per row, 80 cells of four hex digits each: the CP437 code,
then the PC attribute (foreground with bold as the bright bit, background;
pyte has no blink).

The screen behaves as an ANSI-BBS terminal; with --xterm as one of the
xterm family, where ESC[2J leaves the cursor where it was (as pyte itself
does).
"""
import sys

import pyte

PC_COLOR = {"black": 0, "blue": 1, "green": 2, "cyan": 3, "red": 4,
            "magenta": 5, "brown": 6, "white": 7}


class XtermScreen(pyte.Screen):
    """ESC[2J paints every cell in the current colours, as xterm does
    (back-colour erase); pyte only repaints cells that were written before.
    The cursor stays where it was."""

    def erase_in_display(self, how=0, *args, **kwargs):
        super().erase_in_display(how, *args, **kwargs)
        if how == 2:
            for y in range(self.lines):
                for x in range(self.columns):
                    self.buffer[y][x] = self.cursor.attrs


class BbsScreen(XtermScreen):
    """ANSI-BBS terminals also home the cursor on ESC[2J."""

    def erase_in_display(self, how=0, *args, **kwargs):
        super().erase_in_display(how, *args, **kwargs)
        if how == 2:
            self.cursor_position()


def main():
    flags = sys.argv[2:]
    raw = open(sys.argv[1], "rb").read()
    data = raw.decode("utf-8") if "--utf8" in flags else raw.decode("cp437")
    screen = XtermScreen(80, 25) if "--xterm" in flags else BbsScreen(80, 25)
    stream = pyte.Stream(screen)
    stream.feed(data)
    for row in range(25):
        line = screen.buffer[row]
        cells = []
        for col in range(80):
            char = line[col]
            fg = PC_COLOR.get(char.fg, 7) | (8 if char.bold else 0)
            bg = PC_COLOR.get(char.bg, 0)
            code = char.data.encode("cp437")[0] if char.data else 32
            cells.append("%02X%02X" % (code, bg << 4 | fg))
        print("".join(cells))


main()
