"""Renders a terminal's output stream as a screen, for the console tests.

Usage: render_terminal.py COLUMNS ROWS < output-bytes

Prints the cursor, then every cell, 1-based:
  cursor ROW COL HIDDEN
  cell ROW COL CODEPOINT-HEX FG BG BOLD BLINK REVERSE
FG and BG are colour numbers (0-7, 8-15 bright, up to 255) or "default".

pyte is the terminal emulator. Two things it lacks are added here: REP
(CSI b, repeat the last character, which ncurses uses for runs) and colour
numbers instead of names, so that bright colours are not reported as bold.
pyte's cell has no blink field; italics, which the console never asks for,
carries it.
"""
import sys

import pyte


class Screen(pyte.Screen):
    last_char = " "

    def draw(self, data):
        if data:
            self.last_char = data[-1]
        super().draw(data)

    def repeat_last_character(self, count=1, *args, **kwargs):
        self.draw(self.last_char * max(count, 1))

    def select_graphic_rendition(self, *params, **kwargs):
        attrs = self.cursor.attrs._asdict()
        params = list(params) or [0]
        i = 0
        while i < len(params):
            p = params[i]
            if p == 0:
                attrs.update(fg="default", bg="default", bold=False,
                             italics=False, underscore=False, reverse=False)
            elif p == 1:
                attrs["bold"] = True
            elif p == 22:
                attrs["bold"] = False
            elif p == 4:
                attrs["underscore"] = True
            elif p == 24:
                attrs["underscore"] = False
            elif p == 5:
                attrs["italics"] = True
            elif p == 25:
                attrs["italics"] = False
            elif p == 7:
                attrs["reverse"] = True
            elif p == 27:
                attrs["reverse"] = False
            elif 30 <= p <= 37:
                attrs["fg"] = str(p - 30)
            elif p == 39:
                attrs["fg"] = "default"
            elif 40 <= p <= 47:
                attrs["bg"] = str(p - 40)
            elif p == 49:
                attrs["bg"] = "default"
            elif 90 <= p <= 97:
                attrs["fg"] = str(p - 90 + 8)
            elif 100 <= p <= 107:
                attrs["bg"] = str(p - 100 + 8)
            elif p in (38, 48) and i + 2 < len(params) and params[i + 1] == 5:
                attrs["fg" if p == 38 else "bg"] = str(params[i + 2])
                i += 2
            i += 1
        self.cursor.attrs = self.cursor.attrs._replace(**attrs)


class Stream(pyte.ByteStream):
    csi = dict(pyte.ByteStream.csi, b="repeat_last_character")


def main():
    columns, rows = int(sys.argv[1]), int(sys.argv[2])
    screen = Screen(columns, rows)
    stream = Stream(screen)
    stream.feed(sys.stdin.buffer.read())
    out = ["cursor %d %d %d" % (screen.cursor.y + 1, screen.cursor.x + 1,
                                1 if screen.cursor.hidden else 0)]
    for y in range(rows):
        line = screen.buffer[y]
        for x in range(columns):
            c = line[x]
            ch = ord(c.data) if c.data else 0
            out.append("cell %d %d %x %s %s %d %d %d" % (
                y + 1, x + 1, ch, c.fg, c.bg, c.bold, c.italics, c.reverse))
    sys.stdout.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
