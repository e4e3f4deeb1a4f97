#!/usr/bin/python3
"""The program's CPU time at rest, as a user's desktop sees it.

Starts Quellmar on an X display of its own (Xvfb, the X11 platform plugin) in a fresh program
folder on the default rig (the simulated Tarvix unit with the model cell), answers the start-up
file dialog with its default button ("Create", a new data file), lets the windows settle, and
then reads the program's CPU time (user + system, every thread) from /proc over a period, 60 s
unless told otherwise. It prints the share of one core the program took, each busy thread's
share, the X server's share, and the load average of the machine before and after, since other
work on the machine stretches what is measured.

Usage: rest_cpu.py [path of quellmar] [seconds]
Needs Xvfb and xdotool. Exits 0 when the program took at most 0.3 % of a core.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time

GOAL_PERCENT = 0.3
TICKS = os.sysconf("SC_CLK_TCK")

SETTINGS = """CONFIGURATION "Quellmar"
FileVersion 949
NextMBBufferSize 16
IsLittleEndian TRUE
NeverStored FALSE
FileOS 2
ADBoard "Tarvix"
AskForData TRUE
DataFile "{data}/NoName.dat"
CRC 0
"""


def cpu_ticks(stat_path):
    """User + system ticks of a /proc stat file (the fields after the command's parenthesis)."""
    with open(stat_path) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def switches(pid):
    """Context switches of every thread of the process: how often it woke."""
    total = 0
    folder = "/proc/%d/task" % pid
    for tid in os.listdir(folder):
        try:
            with open(os.path.join(folder, tid, "status")) as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


def threads(pid):
    """Ticks and name of every thread of the process."""
    result = {}
    folder = "/proc/%d/task" % pid
    for tid in os.listdir(folder):
        try:
            with open(os.path.join(folder, tid, "comm")) as f:
                name = f.read().strip()
            result[tid] = (cpu_ticks(os.path.join(folder, tid, "stat")), name)
        except OSError:
            pass
    return result


def start_display():
    """A new Xvfb on a free display number: (process, DISPLAY)."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0",
                               "1600x1000x24", "-nolisten", "tcp"],
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip():
        server.kill()
        raise SystemExit("Xvfb did not start")
    return server, ":" + number.decode().strip()


def wait_for(what, test, limit):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if test():
            return
        time.sleep(0.2)
    raise SystemExit("no %s within %.0f s" % (what, limit))


def window_shown(env, name):
    found = subprocess.run(["xdotool", "search", "--name", name], env=env,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return found.returncode == 0


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    program = os.path.abspath(sys.argv[1] if len(sys.argv) > 1
                              else os.path.join(here, "..", "build", "quellmar"))
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
    for tool in ("Xvfb", "xdotool"):
        if shutil.which(tool) is None:
            raise SystemExit("%s is not installed" % tool)
    root = tempfile.mkdtemp(prefix="quellmar-rest-")
    os.chmod(root, 0o700)
    home, data = os.path.join(root, "Program"), os.path.join(root, "Data")
    os.makedirs(home, mode=0o700)
    os.makedirs(data, mode=0o700)
    with open(os.path.join(home, "Quellmar.set"), "w", encoding="latin-1") as f:
        f.write(SETTINGS.format(data=data))
    server, display = start_display()
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", QUELLMAR_HOME=home,
               QUELLMAR_SIM="tarvix cell")
    env.pop("QUELLMAR_SIM_CLOCK", None)
    log = open(os.path.join(root, "quellmar.log"), "wb")
    quellmar = subprocess.Popen([program], env=env, cwd=home, stdout=log,
                                stderr=subprocess.STDOUT)
    try:
        wait_for("start-up file dialog", lambda: window_shown(env, "Get File"), 120)
        subprocess.run(["xdotool", "key", "Return"], env=env, check=True)
        wait_for("new data file",
                 lambda: any(n.endswith(".dat") for n in os.listdir(data)), 30)
        time.sleep(5)  # the windows settle
        load_before = os.getloadavg()
        own_before = cpu_ticks("/proc/%d/stat" % quellmar.pid)
        x_before = cpu_ticks("/proc/%d/stat" % server.pid)
        threads_before = threads(quellmar.pid)
        switches_before = switches(quellmar.pid)
        began = time.monotonic()
        time.sleep(seconds)
        took = time.monotonic() - began
        own = cpu_ticks("/proc/%d/stat" % quellmar.pid) - own_before
        x = cpu_ticks("/proc/%d/stat" % server.pid) - x_before
        threads_after = threads(quellmar.pid)
        woke = switches(quellmar.pid) - switches_before
        load_after = os.getloadavg()
        if quellmar.poll() is not None:
            raise SystemExit("the program ended while resting")
    finally:
        quellmar.terminate()
        try:
            quellmar.wait(10)
        except subprocess.TimeoutExpired:
            quellmar.kill()
            quellmar.wait()
        server.terminate()
        server.wait()
        log.close()
        shutil.rmtree(root, ignore_errors=True)

    def percent(ticks):
        return 100.0 * ticks / TICKS / took

    print("rest of %.1f s with the windows and a new data file open on %s" % (took, display))
    print("load average before %.2f, after %.2f" % (load_before[0], load_after[0]))
    print("program: %.3f %% of a core, %.1f context switches a second" % (percent(own), woke / took))
    for tid, (ticks, name) in sorted(threads_after.items()):
        spent = ticks - threads_before.get(tid, (0, name))[0]
        if spent > 0:
            print("  thread %s %-16s %.3f %%" % (tid, name, percent(spent)))
    print("X server: %.3f %% of a core" % percent(x))
    print("goal: at most %.1f %%: %s" % (GOAL_PERCENT,
                                          "met" if percent(own) <= GOAL_PERCENT else "missed"))
    return 0 if percent(own) <= GOAL_PERCENT else 1


if __name__ == "__main__":
    sys.exit(main())
