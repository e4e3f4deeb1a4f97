#!/usr/bin/python3
"""The program's CPU time at rest, as a user's desktop sees it, and how often it wakes.

Starts Quellmar on an X display of its own (Xvfb, the X11 platform plugin) in a fresh program
folder on the default rig (the simulated Tarvix unit with the model cell, the input monitor
on), answers the start-up file dialog with its default button ("Create", a new data file),
lets the windows settle, and then measures for a period (60 s unless told otherwise):

- CPU: the program's time on a core (every thread, the nanoseconds the scheduler counted in
  /proc/<pid>/task/<tid>/schedstat), as a share of one core, with each busy thread's share,
  the X server's share, and the load average of the machine before and after, since other
  work on the machine stretches what is measured.
- Wakes: the voluntary context switches of every thread (/proc/<pid>/task/*/status) per
  second. A thread blocked in a wait counts one each time it wakes, so this is how often the
  program leaves its rest; it is read from /proc, with nothing attached to the program, and
  does not depend on how busy the machine is. At rest the main thread's wakes are its due
  wakes: the input monitor's readings, every 0.3 s, where a reading may wait up to 0.1 s for
  the control window's clock, whose second then comes in the same pass (three readings a
  second, one of them with the clock), and the wait for the unit's short run that reads the
  inputs in each reading (the simulated unit takes the run's time, as a real one does).
- X round trips: after the CPU period, for a shorter period (20 s unless told otherwise), the
  replies the X server sends the program. strace follows the program's reads from its socket
  to the X server (the socket whose peer is one of the Xvfb's, by `ss -x`) and dumps what they
  read; the server's stream is cut into its messages (32 bytes each, a reply or generic event
  4 x its length field more), and every reply is one request the program waited for. strace
  slows the calls it follows, so this runs apart from the CPU period. Without strace or ss
  (or where the system refuses the trace) the round trips are left uncounted.

At rest nothing needs a reply from the X server: the floor of round trips is 0 a second. The
floor of wakes is the due wakes above: 3 main-loop wakes and 3 waits for the unit, 6 a second.

Usage: rest_cpu.py [path of quellmar] [seconds] [seconds of the round-trip count]
Needs Xvfb and xdotool; strace and ss for the round trips. Exits 0 when the program took at
most 0.25 % of a core.
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

GOAL_PERCENT = 0.25
# Due wakes a second at rest: the input monitor's readings (every 0.3 s, the one that would
# come 0.1 s before the clock's second waits for it: three a second), each a main-loop wake and
# a wait for the unit's run.
READINGS_PER_SECOND = 3
WAKE_FLOOR = 2.0 * READINGS_PER_SECOND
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


def cpu_seconds(task):
    """CPU time of one thread (a /proc/<pid>/task/<tid> folder) in seconds: the nanoseconds
    the scheduler counted it on a core (schedstat), or, where the kernel keeps no schedstat,
    its user + system ticks (stat), which are sampled at the clock tick and so coarse for a
    program that wakes for a fraction of a millisecond."""
    try:
        with open(os.path.join(task, "schedstat")) as f:
            return int(f.read().split()[0]) / 1e9
    except (OSError, ValueError, IndexError):
        with open(os.path.join(task, "stat")) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / TICKS


def wakes(pid):
    """Voluntary context switches of every thread of the process, by thread id: how often
    each thread woke from a wait. (An involuntary switch is the machine's doing, not the
    program's: another process took the core.)"""
    result = {}
    folder = "/proc/%d/task" % pid
    for tid in os.listdir(folder):
        try:
            with open(os.path.join(folder, tid, "status")) as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches"):
                        result[tid] = int(line.split()[1])
        except OSError:
            pass
    return result


def socket_inodes(pid):
    """fd -> inode of every socket the process holds."""
    result = {}
    folder = "/proc/%d/fd" % pid
    for fd in os.listdir(folder):
        try:
            target = os.readlink(os.path.join(folder, fd))
        except OSError:
            continue
        if target.startswith("socket:["):
            result[int(fd)] = int(target[8:-1])
    return result


def x_socket(pid, server_pid):
    """The program's fd of its connection to the X server: the socket whose peer is one of
    the server's sockets (ss tells each Unix socket's peer); None when it cannot be told."""
    server = set(socket_inodes(server_pid).values())
    own = socket_inodes(pid)
    listing = subprocess.run(["ss", "-x", "-a"], stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, text=True).stdout
    peers = {}
    for line in listing.splitlines():
        fields = line.split()
        # Netid State Recv-Q Send-Q Local-Address Port Peer-Address Port
        if len(fields) >= 8 and fields[0] == "u_str":
            try:
                peers[int(fields[5])] = int(fields[7])
            except ValueError:
                pass
    for fd, inode in sorted(own.items()):
        if peers.get(inode) in server:
            return fd
    return None


# A line of strace's hex dump: the offset, then up to 16 bytes in hex.
DUMP_LINE = re.compile(r"^\s*\|\s*[0-9a-f]{5}\s+((?:[0-9a-f]{2}\s{1,2}){1,16})")


def count_replies(dump):
    """Replies in the X server's stream as strace's dumps of the reads show it. Every message
    is 32 bytes, a reply (type 1) or a generic event (type 35) 4 x its length field more."""
    stream = bytearray()
    for line in dump.splitlines():
        match = DUMP_LINE.match(line)
        if match:
            stream.extend(bytes.fromhex(match.group(1)))
    replies, at = 0, 0
    while at + 32 <= len(stream):
        kind = stream[at] & 0x7F
        size = 32
        if kind in (1, 35):
            size += 4 * int.from_bytes(stream[at + 4:at + 8], "little")
        if kind == 1:
            replies += 1
        at += size
    return replies


def round_trips(pid, server_pid, seconds):
    """X round trips a second over `seconds`, or a text that tells why they went uncounted."""
    if shutil.which("strace") is None or shutil.which("ss") is None:
        return "not counted: strace or ss is not installed"
    fd = x_socket(pid, server_pid)
    if fd is None:
        return "not counted: the connection to the X server was not found"
    with tempfile.NamedTemporaryFile("r", prefix="rest-strace-", suffix=".txt") as out:
        tracer = subprocess.Popen(["strace", "-f", "-p", str(pid), "-o", out.name,
                                   "-e", "trace=read,readv,recvmsg,recvfrom",
                                   "-e", "read=%d" % fd],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        time.sleep(seconds)
        tracer.send_signal(signal.SIGINT)
        _, errors = tracer.communicate()
        text = out.read()
    if "Operation not permitted" in errors:
        return "not counted: the system does not let strace attach"
    return count_replies(text) / seconds


def threads(pid):
    """CPU seconds and name of every thread of the process."""
    result = {}
    folder = "/proc/%d/task" % pid
    for tid in os.listdir(folder):
        try:
            with open(os.path.join(folder, tid, "comm")) as f:
                name = f.read().strip()
            result[tid] = (cpu_seconds(os.path.join(folder, tid)), name)
        except OSError:
            pass
    return result


def process_cpu(pid):
    """CPU seconds of every thread the process has."""
    return sum(seconds for seconds, _ in threads(pid).values())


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
    trace_seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 20.0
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
        threads_before = threads(quellmar.pid)
        own_before = sum(seconds for seconds, _ in threads_before.values())
        x_before = process_cpu(server.pid)
        wakes_before = wakes(quellmar.pid)
        began = time.monotonic()
        time.sleep(seconds)
        took = time.monotonic() - began
        threads_after = threads(quellmar.pid)
        own = sum(seconds for seconds, _ in threads_after.values()) - own_before
        x = process_cpu(server.pid) - x_before
        wakes_after = wakes(quellmar.pid)
        load_after = os.getloadavg()
        if quellmar.poll() is not None:
            raise SystemExit("the program ended while resting")
        trips = round_trips(quellmar.pid, server.pid, trace_seconds)
        load_trace = os.getloadavg()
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

    def percent(seconds):
        return 100.0 * seconds / took

    woke = {tid: n - wakes_before.get(tid, 0) for tid, n in wakes_after.items()}
    print("rest of %.1f s with the windows and a new data file open on %s" % (took, display))
    print("load average before %.2f, after %.2f" % (load_before[0], load_after[0]))
    print("program: %.3f %% of a core, %.1f wakes a second (floor %.0f: %d readings of the"
          " monitor a second, each a wake of the main loop and a wait for the unit's run; the"
          " clock's second comes with one of them)"
          % (percent(own), sum(woke.values()) / took, WAKE_FLOOR, READINGS_PER_SECOND))
    for tid, (seconds, name) in sorted(threads_after.items()):
        spent = seconds - threads_before.get(tid, (0, name))[0]
        if spent > 0.0005 * took or woke.get(tid, 0) > 0:
            print("  thread %s %-16s %.3f %%, %.1f wakes a second"
                  % (tid, name, percent(spent), woke.get(tid, 0) / took))
    print("X server: %.3f %% of a core" % percent(x))
    if isinstance(trips, str):
        print("X round trips: %s" % trips)
    else:
        print("X round trips: %.2f a second over %.0f s (floor 0; load average %.2f after)"
              % (trips, trace_seconds, load_trace[0]))
    print("goal: at most %.2f %%: %s" % (GOAL_PERCENT,
                                          "met" if percent(own) <= GOAL_PERCENT else "missed"))
    return 0 if percent(own) <= GOAL_PERCENT else 1


if __name__ == "__main__":
    sys.exit(main())
