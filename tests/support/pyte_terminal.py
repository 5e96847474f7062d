"""A caller's terminal for the end-to-end tests: pyte takes what the door
sends, and the cursor position questions (ESC[6n) are answered from the
screen it has drawn, as a real terminal answers them.

Usage: pyte_terminal.py utf8|cp437
The door's bytes come on stdin; the answers go to stdout as they are made.
"""
import os
import sys

import pyte


class Screen(pyte.Screen):
    def write_process_input(self, data):
        os.write(1, data.encode("ascii"))


def main():
    utf8 = sys.argv[1] == "utf8"
    screen = Screen(80, 25)
    stream = pyte.ByteStream(screen) if utf8 else pyte.Stream(screen)
    while True:
        data = os.read(0, 65536)
        if not data:
            break
        stream.feed(data if utf8 else data.decode("cp437"))


main()
