#!/usr/bin/env python3
"""A small terminal client for trying the door as a remote caller.

Connects to host:port, puts the terminal in raw mode, shows what the door
sends as CP437 (box lines, blocks) in a UTF-8 terminal, and sends every key
as typed. Ctrl-] ends the call.

    tools/caller.py [host] [port]        (defaults: 127.0.0.1 2323)
"""
import os
import select
import socket
import sys
import termios
import tty

QUIT = b"\x1d"  # Ctrl-]

# CP437 0x00-0x1F are control codes for the terminal; the rest are glyphs.
GLYPHS = {i: bytes([i]).decode("cp437") for i in range(0x80, 0x100)}


def show(data):
    text = "".join(GLYPHS.get(b, chr(b)) for b in data)
    os.write(sys.stdout.fileno(), text.encode("utf-8"))


def main():
    host = sys.argv[1] if len(sys.argv) > 1 else "127.0.0.1"
    port = int(sys.argv[2]) if len(sys.argv) > 2 else 2323
    sock = socket.create_connection((host, port))
    stdin = sys.stdin.fileno()
    saved = termios.tcgetattr(stdin)
    tty.setraw(stdin)
    try:
        while True:
            ready, _, _ = select.select([sock, stdin], [], [])
            if sock in ready:
                data = sock.recv(65536)
                if not data:
                    break
                show(data)
            if stdin in ready:
                keys = os.read(stdin, 1024)
                if QUIT in keys:
                    break
                sock.sendall(keys)
    finally:
        termios.tcsetattr(stdin, termios.TCSADRAIN, saved)
        sock.close()
        print("\r\n[call ended]")


main()
