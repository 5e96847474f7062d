#!/usr/bin/env python3
"""Measures the CPU the door uses while it waits at its menu for a key.

Starts build/quillm on a copy of the example board with a remote caller on a
socketpair, brings it to the main menu, then reads its CPU time from /proc
over a quiet span (10 s by default) and prints the share of one core.

    tools/idle_cpu.py [build dir] [seconds]
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def wait_for(sock, text, seen, limit=15.0):
    deadline = time.time() + limit
    sock.settimeout(0.2)
    while text not in seen:
        if time.time() > deadline:
            raise SystemExit("the door did not show %r" % text)
        try:
            data = sock.recv(65536)
        except socket.timeout:
            continue
        if not data:
            raise SystemExit("the door hung up")
        seen += data
    return seen


def cpu_ticks(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime + stime


def main():
    build = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build")
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    board = tempfile.mkdtemp(prefix="quillm-idle-")
    shutil.copytree(os.path.join(ROOT, "examples"), board, dirs_exist_ok=True)
    caller, door_end = socket.socketpair()
    env = {"PATH": "/usr/bin:/bin", "VESTIBAR_LINK": "fd:%d" % door_end.fileno()}
    door = subprocess.Popen([os.path.join(build, "quillm"), "QUILLM.CFG"], cwd=board, env=env,
                            pass_fds=[door_end.fileno()], stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    door_end.close()
    try:
        seen = wait_for(caller, b"\x1b[6n", b"")
        caller.sendall(b"\x1b[1;1R")
        seen = wait_for(caller, b"to Continue", seen)
        caller.sendall(b"\r")
        wait_for(caller, b"Your Choice", seen)
        time.sleep(0.5)
        hz = os.sysconf("SC_CLK_TCK")
        before, start = cpu_ticks(door.pid), time.time()
        time.sleep(seconds)
        after, elapsed = cpu_ticks(door.pid), time.time() - start
        share = 100.0 * (after - before) / hz / elapsed
        print("idle at the menu: %.2f%% of one core over %.1f s (%d ticks of 1/%d s)"
              % (share, elapsed, after - before, hz))
    finally:
        door.kill()
        door.wait()
        shutil.rmtree(board, ignore_errors=True)


if __name__ == "__main__":
    main()
