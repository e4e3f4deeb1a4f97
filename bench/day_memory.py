#!/usr/bin/python3
"""The program's resident memory over a day of recordings.

Starts Quellmar headless in a fresh program folder on the default rig (the simulated Tarvix
unit with the model cell, in real time) as a receiver on the batch channel, and drives it as
a controlling program would: a sequence of 100 sweeps is made from the pool's first one, a
first recording into a new data file warms the program up (its buffers are made then), and
its file is closed by opening the next one. The resident memory (VmRSS of /proc) is read
after a rest, then 10 more recordings are made, each into a new file that the next opening
closes, and it is read again after the same rest. Growth beyond 1 MB is a leak.

Usage: day_memory.py [path of quellmar] [recordings]
Standard library only; the batch block format is the one tests/remote/batch_client.py shows.
Exits 0 when the memory grew by at most 1 MB.
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

GOAL_KB = 1024
REST_S = 5.0

SETTINGS = """CONFIGURATION "Quellmar"
FileVersion 949
NextMBBufferSize 16
IsLittleEndian TRUE
NeverStored FALSE
FileOS 2
ADBoard "Tarvix"
AskForData FALSE
BatchCommKind 1
BatchCommPolling TRUE
BatchCommAddresses 0
BatchCommTarget 1
BatchCommPath "{batch}/"
DataFile "{data}/NoName.dat"
CRC 0
"""


class Channel:
    """The controlling side of the batch files: commands into ZorvBatch.In, replies out."""

    def __init__(self, folder):
        self.commands = os.path.join(folder, "ZorvBatch.In")
        self.replies = os.path.join(folder, "ZorvBatch.Out")
        self.signature = 0
        os.close(os.open(self.commands, os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW, 0o600))

    def read(self):
        try:
            with open(self.replies, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    def ask(self, line, limit=60.0):
        """Sends one command; the lines of its complete reply block."""
        self.signature += 2
        body = line.encode("latin-1") + b"\n"
        fd = os.open(self.commands, os.O_RDWR | os.O_NOFOLLOW)
        try:
            os.pwrite(fd, b"-%08d\n" % self.signature, 0)
            os.pwrite(fd, body, 10)
            os.ftruncate(fd, 10 + len(body))
            os.pwrite(fd, b"+", 0)
        finally:
            os.close(fd)
        head = b"+%08d\n" % self.signature
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            data = self.read()
            if data.startswith(head) and data == self.read():
                return [l.decode("latin-1") for l in data[10:].split(b"\n") if l]
            time.sleep(0.01)
        raise SystemExit("no reply to %r within %.0f s" % (line, limit))


def resident_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise SystemExit("no VmRSS")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    program = os.path.abspath(sys.argv[1] if len(sys.argv) > 1
                              else os.path.join(here, "..", "build", "quellmar"))
    recordings = int(sys.argv[2]) if len(sys.argv) > 2 else 10
    root = tempfile.mkdtemp(prefix="quellmar-day-")
    os.chmod(root, 0o700)
    home, data, batch = (os.path.join(root, n) for n in ("Program", "Data", "Batch"))
    for folder in (home, data, batch):
        os.makedirs(folder, mode=0o700)
    with open(os.path.join(home, "Quellmar.set"), "w", encoding="latin-1") as f:
        f.write(SETTINGS.format(batch=batch, data=data))
    channel = Channel(batch)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", QUELLMAR_HOME=home,
               QUELLMAR_SIM="tarvix cell")
    env.pop("QUELLMAR_SIM_CLOCK", None)
    log = open(os.path.join(root, "quellmar.log"), "wb")
    quellmar = subprocess.Popen([program], env=env, cwd=home, stdout=log,
                                stderr=subprocess.STDOUT)
    files = iter("day%02d.dat" % n for n in range(1000))

    def record():
        channel.ask("OpenFile NEW " + next(files))
        if channel.ask("ExecuteSequence Day") != ["Reply_ExecuteSequence  Done"]:
            raise SystemExit("the sequence did not start")
        while channel.ask("Query") != ["Query_Idle"]:
            time.sleep(0.2)

    def rested():
        channel.ask("OpenFile NEW " + next(files))  # closes the file recorded last
        time.sleep(REST_S)
        return resident_kb(quellmar.pid)

    try:
        deadline = time.monotonic() + 120
        while channel.read() != b"+00000000\nStarted\n":
            if quellmar.poll() is not None or time.monotonic() > deadline:
                raise SystemExit("the program did not start its batch channel")
            time.sleep(0.05)
        first = channel.ask("ListSequences")[0].split('"')[1]
        made = channel.ask('NewSequence "%s" Day 0 0 100 3 0.002,-0.07, 0.006,0.01, 0.002,-0.07'
                           % first)
        if made != ["Reply_NewSequence  Done"]:
            raise SystemExit("NewSequence: %r" % made)
        started = resident_kb(quellmar.pid)
        record()
        before = rested()
        began = time.monotonic()
        for _ in range(recordings):
            record()
        took = time.monotonic() - began
        after = rested()
        channel.ask("Shutdown", limit=10)
        quellmar.wait(30)
    finally:
        if quellmar.poll() is None:
            quellmar.send_signal(signal.SIGTERM)
            try:
                quellmar.wait(10)
            except subprocess.TimeoutExpired:
                quellmar.kill()
                quellmar.wait()
        log.close()
        shutil.rmtree(root, ignore_errors=True)

    grew = after - before
    print("resident memory: %d kB after the start, %d kB after a first recording and close"
          % (started, before))
    print("%d kB after %d more recordings of 100 sweeps with close (%.0f s): %+d kB"
          % (after, recordings, took, grew))
    print("goal: at most %d kB: %s" % (GOAL_KB, "met" if grew <= GOAL_KB else "missed"))
    return 0 if grew <= GOAL_KB else 1


if __name__ == "__main__":
    sys.exit(main())
