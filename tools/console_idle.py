#!/usr/bin/env python3
"""Measures what the sysop's console costs a door that waits at its menu.

Starts build/quillm on a copy of the example board with a remote caller on a
socketpair and brings it to the main menu, three times over:

  no socket     the door cannot listen (its runtime folder is refused)
  listening     the door listens, nobody attached
  attached      vestibar-console attached in an 80x25 tmux pane

and for each reads from /proc, over a quiet span (10 s by default), the
door's CPU time and how often it woke up (voluntary context switches), and
in the last case the console's as well.

    tools/console_idle.py [build dir] [seconds]
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from idle_cpu import ROOT, wait_for  # noqa: E402  (the same door start-up)


def usage(pid):
    """CPU ticks and voluntary context switches of a process so far."""
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    ticks = int(fields[11]) + int(fields[12])  # utime + stime
    switches = 0
    for line in open("/proc/%d/status" % pid):
        if line.startswith("voluntary_ctxt_switches:"):
            switches = int(line.split()[1])
    return ticks, switches


def measure(pids, seconds):
    before = {pid: usage(pid) for pid in pids}
    start = time.time()
    time.sleep(seconds)
    elapsed = time.time() - start
    after = {pid: usage(pid) for pid in pids}
    hz = os.sysconf("SC_CLK_TCK")
    return {pid: (100.0 * (after[pid][0] - before[pid][0]) / hz / elapsed,
                  (after[pid][1] - before[pid][1]) / elapsed) for pid in pids}


def door_at_menu(build, board, runtime_dir):
    caller, door_end = socket.socketpair()
    env = {"PATH": "/usr/bin:/bin", "VESTIBAR_LINK": "fd:%d" % door_end.fileno(),
           "VESTIBAR_CHARSET": "cp437", "VESTIBAR_RUNTIME_DIR": runtime_dir}
    door = subprocess.Popen([os.path.join(build, "quillm"), "QUILLM.CFG"], cwd=board, env=env,
                            pass_fds=[door_end.fileno()], stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    door_end.close()
    seen = wait_for(caller, b"\x1b[6n", b"")
    caller.sendall(b"\x1b[1;1R")
    seen = wait_for(caller, b"to Continue", seen)
    caller.sendall(b"\r")
    wait_for(caller, b"Your Choice", seen)
    return door, caller


def pane_pid(server, name):
    out = subprocess.run(["tmux", "-L", server, "display", "-p", "-t", name, "#{pane_pid}"],
                         capture_output=True, text=True).stdout.strip()
    return int(out) if out else 0


def pane_shows(server, name, text, limit=15.0):
    deadline = time.time() + limit
    while time.time() < deadline:
        out = subprocess.run(["tmux", "-L", server, "capture-pane", "-p", "-t", name],
                             capture_output=True, text=True).stdout
        if text in out:
            return True
        time.sleep(0.1)
    return False


def report(label, pid, result):
    share, wakeups = result[pid]
    print("%-28s %6.2f%% of one core  %6.1f wake-ups/s" % (label, share, wakeups))


def main():
    build = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build"))
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0
    work = tempfile.mkdtemp(prefix="quillm-console-idle-")
    board = os.path.join(work, "board")
    shutil.copytree(os.path.join(ROOT, "examples"), board)
    refused = os.path.join(work, "open-to-all")
    os.mkdir(refused)
    os.chmod(refused, 0o777)
    runtime = os.path.join(work, "run")
    server = "console-idle-%d" % os.getpid()
    print("idle at the main menu, %.0f s each" % seconds)
    try:
        door, caller = door_at_menu(build, board, refused)
        time.sleep(0.5)
        report("door, no socket", door.pid, measure([door.pid], seconds))
        door.kill()
        door.wait()

        door, caller = door_at_menu(build, board, runtime)
        time.sleep(0.5)
        report("door, listening", door.pid, measure([door.pid], seconds))

        if shutil.which("tmux") is None:
            print("(no tmux: the attached case is left out)")
        else:
            command = ("exec env -i PATH=/usr/bin:/bin LANG=C.UTF-8 TERM=screen-256color "
                       "VESTIBAR_RUNTIME_DIR=%s %s 1" % (runtime, os.path.join(build, "vestibar-console")))
            subprocess.run(["tmux", "-L", server, "-f", "/dev/null", "new-session", "-d", "-s", "console",
                            "-x", "80", "-y", "25", command], check=True)
            subprocess.run(["tmux", "-L", server, "set", "-g", "status", "off"], check=True)
            if not pane_shows(server, "console", "Your Choice"):
                raise SystemExit("the console did not show the door's menu")
            console = pane_pid(server, "console")
            time.sleep(0.5)
            result = measure([door.pid, console], seconds)
            report("door, one console attached", door.pid, result)
            report("vestibar-console", console, result)
        door.kill()
        door.wait()
    finally:
        subprocess.run(["tmux", "-L", server, "kill-server"], capture_output=True)
        shutil.rmtree(work, ignore_errors=True)


main()
