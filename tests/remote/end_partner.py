#!/usr/bin/python3
"""A controlling program that ends Quellmar while it records: with its own Shutdown and a played
File > Quit, and as the system does: with kill -9 (a crash), SIGTERM and SIGHUP (a logout, a
shutdown) and SIGINT (Ctrl-C in the terminal).

Starts the program headless in folders of its own on the simulated Tarvix unit looped straight
back (DA k to AD k), on the real clock, as a receiver on the batch channel. The partner writes
a pool file of two sequences of two channels (DA-0/DA-1 to AD-0/AD-1 at 50 us), loads it with
"OpenPgfFile" and records into a new data file:

- Shutdown, and "Set @ File Quit", 5 s into "C60" after a finished series of "Short2": the
  sweep ends as a Break ends it ("BreakStore" on), the answer says how much of it was kept
  ("Reply_Shutdown Done, notice: sweep 1_2_1 ended as a Break ends it: <s> s of it kept"), the
  program ends with status 0, and the set holds the finished series whole and both traces of
  the cut sweep as far as the answer said, every word the stimulus word put out;
- crash: a finished series of "Short2" (three segments of 20 ms), then "C60" (twelve segments,
  the last of class continuous: the two traces are stored interleaved in blocks), killed with
  SIGKILL some seconds into it. A second program's "OpenFile MODIFY rec.dat" answers that the
  sweep is kept cut ("Reply_OpenFile  Done, Sweep_1_2_1 of "rec.dat" was recording when the
  program stopped: it is kept as far as its samples had reached the data file, <s> s."); after
  its Shutdown the set, read with the reader below (bundle or separate files, interleaved
  blocks), holds the finished series whole and both traces of the cut sweep as far as the time
  said, every word the stimulus word put out;
- SIGTERM after a note: a series, a note sent with "WriteToNotebook" after its last sweep, then
  SIGTERM: the program ends with status 0, the data set closed (its bundle holds the series)
  and the note in a file of the data folder (the set's notebook stored with it,
  "NotebookAutoStore" on; with it off, the notebook file the program's end writes there); the
  same with SIGINT, "NotebookAutoStore" off;
- SIGHUP while "C60" records: the sweep ends as a Break ends it (what was read kept, every
  word the stimulus), the set closed, status 0.

Usage: end_partner.py <path of the quellmar program> [seconds before the kill, default 8]
Exits 0 when every check passed.
"""

import os
import re
import signal
import struct
import sys
import tempfile
import time

from batch_client import Failure, Program, check

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
from tree_file import read_tree, write_tree  # noqa: E402

WORDS_PER_VOLT = 3200  # the DA and AD words of the Tarvix unit
INTERVAL = 50e-6
SHORT = [0.02, 0.02, 0.02]
LONG = [2.5] * 12  # 60 s would be the tester's "C60"; 30 s keeps the run short


def level(channel, segment):
    """The voltage of a segment of a channel: every segment and channel its own."""
    return round(0.01 * (segment + 1) - 0.05, 4) if channel == 0 else round(0.1 - 0.015 * segment, 4)


# ---- the pool file ------------------------------------------------------------------------------

def sequence(order, template, name, durations, continuous_last):
    """A sequence of two channels made from the pool's first one (its records' file form)."""
    stim = bytearray(template[0])
    stim[4:36] = name.encode().ljust(32, b"\0")
    struct.pack_into(order + "d", stim, 112, INTERVAL)
    struct.pack_into(order + "d", stim, 120, 0.0)          # sweep interval
    struct.pack_into(order + "iiiii", stim, 144, 1, 0, 1, 2, 2)  # sweeps, leaks, averages, AD, DA
    stim[240] = 0                                          # not gap-free
    channels = []
    for c in range(2):
        record = bytearray(template[1][0][0])
        struct.pack_into(order + "i", record, 4, c + 1)    # link
        struct.pack_into(order + "h", record, 20, c)       # AD channel
        record[22], record[23], record[24] = 1, 1, 0       # AD mode, write, leak store mode
        struct.pack_into(order + "h", record, 28, c)       # DA channel
        record[30] = 1                                     # DA mode
        record[75] = 0                                     # no leaks
        segments = []
        for k, duration in enumerate(durations):
            g = bytearray(template[1][0][1][0][0])
            g[4] = 2 if continuous_last and k == len(durations) - 1 else 0
            g[5] = 1                                       # stored
            g[6] = g[7] = 0
            struct.pack_into(order + "d", g, 8, level(c, k))
            struct.pack_into(order + "i", g, 16, 0)
            struct.pack_into(order + "dd", g, 20, 1.0, 0.0)
            struct.pack_into(order + "d", g, 36, duration)
            struct.pack_into(order + "i", g, 44, 0)
            struct.pack_into(order + "dd", g, 48, 1.0, 0.0)
            segments.append([g, []])
        channels.append([record, segments])
    return [stim, channels]


def make_pool(saved, path):
    order, sizes, root = read_tree(saved)
    template = root[1][0]
    root[1] = [sequence(order, template, "Short2", SHORT, False),
               sequence(order, template, "C60", LONG, True)]
    with open(path, "wb") as f:
        f.write(write_tree(order, sizes, root))


# ---- the data set, read from its layout ---------------------------------------------------------

def read_set(base):
    """{(group, series, sweep): [(words, data factor) of each trace]} of the set at `base`,
    bundled or of separate files; interleaved traces read block by block."""
    with open(base + ".dat", "rb") as f:
        dat = f.read()
    if dat[:4] == b"DAT2":
        order = "<" if dat[52] else ">"
        start, length = struct.unpack_from(order + "ii", dat, 64 + 16)
        pul = dat[start:start + length]
    else:
        with open(base + ".pul", "rb") as f:
            pul = f.read()
    order, _, root = read_tree(pul)
    out = {}
    for g, group in enumerate(root[1], 1):
        for s, series in enumerate(group[1], 1):
            for w, sweep in enumerate(series[1], 1):
                traces = []
                for record, _ in sweep[1]:
                    data, points = struct.unpack_from(order + "ii", record, 40)
                    kind, = struct.unpack_from(order + "H", record, 64)
                    factor, = struct.unpack_from(order + "d", record, 72)
                    size, skip = struct.unpack_from(order + "ii", record, 292)
                    check(record[70] == 0, "trace %d_%d_%d is not of 16-bit words" % (g, s, w))
                    sample = "<" if kind & 1 else ">"
                    words, at = [], data
                    per_block = size // 2 if size > 0 else points
                    while len(words) < points:
                        n = min(per_block, points - len(words))
                        check(at + 2 * n <= len(dat), "trace %d_%d_%d lies beyond the file's end"
                              % (g, s, w))
                        words += struct.unpack_from(sample + "%dh" % n, dat, at)
                        at += skip
                    traces.append((words, factor))
                out[(g, s, w)] = traces
    return out


def stimulus_words(channel, durations, points):
    """The words DA-`channel` puts out for the first `points` samples of the sequence."""
    words = []
    for k, duration in enumerate(durations):
        n = int(round(duration / INTERVAL))
        words += [round(level(channel, k) * WORDS_PER_VOLT)] * n
    return words[:points]


def differing(words, expected):
    return sum(1 for a, b in zip(words, expected) if a != b) + abs(len(words) - len(expected))


# ---- the runs ---------------------------------------------------------------------------------------

class Partner:
    def __init__(self, executable, root, name, data=None, keys=None):
        settings = {"BreakStore": "TRUE", "NextMaxSamplePoints": "1300000",
                    "PgfFile": '"%s"' % os.path.join(root, name + ".pgf")}
        settings.update(keys or {})
        self.program = Program(executable, root, name, board="Tarvix",
                               simulation="tarvix straight", keys=settings, real_clock=True,
                               data=data)
        self.data = self.program.data
        self.process = self.program.process
        self.root = root
        self.name = name

    def ask(self, line, limit=60.0):
        return self.program.peer.ask([line], limit)

    def start(self):
        self.program.wait_started(90.0)
        self.ask("SetSleep 1m")

    def load_pool(self):
        check(self.ask("SavePgfPool") == ["Reply_SavePgfPool  Done"], "SavePgfPool")
        saved = os.path.join(self.root, self.name + ".pgf")
        with open(saved, "rb") as f:
            pool = f.read()
        made = os.path.join(self.root, "two.pgf")
        make_pool(pool, made)
        reply = self.ask("OpenPgfFile two.pgf")
        check(reply == [], "OpenPgfFile: %r" % reply)
        listed = self.ask("ListSequences")
        check(listed == ['Reply_ListSequences  "Short2","C60"'], "ListSequences: %r" % listed)

    def acquiring(self):
        state = self.ask("Query")
        check(state in (["Query_Idle"], ["Query_Acquiring"]), "Query: %r" % state)
        return state == ["Query_Acquiring"]

    def record(self, name, wait=True):
        check(self.ask("ExecuteSequence " + name) == ["Reply_ExecuteSequence  Done"],
              "ExecuteSequence " + name)
        deadline = time.monotonic() + 120
        while wait and self.acquiring():
            check(time.monotonic() < deadline, "%s still records after 2 minutes" % name)
            time.sleep(0.05)

    def wait_for_sweep(self, seconds):
        """Waits until the sweep being recorded has run `seconds`."""
        deadline = time.monotonic() + 30
        while not self.acquiring():
            check(time.monotonic() < deadline, "the sweep did not begin")
            time.sleep(0.02)
        time.sleep(seconds)

    def ended(self, limit=30.0):
        try:
            return self.process.wait(limit)
        except Exception:
            raise Failure("the program did not end within %.0f s" % limit)


def check_series(traces, durations, points=None, what=""):
    check(len(traces) == 2, "%s: %d traces" % (what, len(traces)))
    for c, (words, _) in enumerate(traces):
        n = points if points is not None else len(stimulus_words(c, durations, 10 ** 9))
        check(len(words) == n, "%s trace %d: %d points, not %d" % (what, c + 1, len(words), n))
        wrong = differing(words, stimulus_words(c, durations, n))
        check(wrong == 0, "%s trace %d: %d of %d words are not the stimulus" % (what, c + 1,
                                                                               wrong, n))


def crash(executable, root, seconds):
    first = Partner(executable, root, "crash")
    try:
        first.start()
        first.load_pool()
        check(first.ask("OpenFile NEW rec.dat") == [], "OpenFile NEW")
        first.record("Short2")
        first.record("C60", wait=False)
        first.wait_for_sweep(seconds)
        first.process.send_signal(signal.SIGKILL)
        first.process.wait(10)
    finally:
        first.program.stop()
    second = Partner(executable, root, "reopened", data=first.data)
    try:
        second.start()
        reply = second.ask("OpenFile MODIFY rec.dat")
        said = re.fullmatch(r'Reply_OpenFile  Done, Sweep_1_2_1 of "rec.dat" was recording when '
                            r'the program stopped: it is kept as far as its samples had reached '
                            r'the data file, (\d+\.\d+) s\. ?', reply[0] if reply else "")
        check(said is not None, "OpenFile MODIFY of the set a crash cut: %r" % reply)
        kept = float(said.group(1))
        # What reached the disk before the kill: on a busy machine the stores may lag the
        # recording by some seconds, never run ahead of it.
        check(0 < kept <= seconds + 1, "the reply keeps %.3f s of a sweep killed %.0f s in" % (
            kept, seconds))
        check(second.ask("Shutdown", 60) == ["Reply_Shutdown Done"], "Shutdown")
        second.ended()
    finally:
        second.program.stop()
    stored = read_set(os.path.join(first.data, "rec"))
    check(sorted(stored) == [(1, 1, 1), (1, 2, 1)], "the set holds %r" % sorted(stored))
    check_series(stored[(1, 1, 1)], SHORT, what="the finished series")
    points = len(stored[(1, 2, 1)][0][0])
    check(abs(points * INTERVAL - kept) <= 0.0005, "the cut sweep holds %d points, the reply "
          "said %.3f s" % (points, kept))
    check_series(stored[(1, 2, 1)], LONG, points, what="the cut sweep")
    return "crash %d s into C60: %.3f s of both traces kept, told in the reply" % (seconds, kept)


def note_file(data, note):
    for name in sorted(os.listdir(data)):
        with open(os.path.join(data, name), "rb") as f:
            if note.encode() in f.read():
                return name
    return None


def ended_by_signal(executable, root, number, while_recording, auto_store=True):
    name = {signal.SIGTERM: "sigterm", signal.SIGINT: "sigint"}.get(number, "sighup")
    if not auto_store:
        name += "-noautostore"
    # With "NotebookAutoStore" the set's notebook is stored with it and the close at the
    # program's end stores the note there; without it (a new installation's setting) the note
    # goes into the notebook file the program's end writes beside the last data file.
    partner = Partner(executable, root, name,
                      keys={"NotebookAutoStore": "TRUE" if auto_store else "FALSE"})
    note = "a note after the last sweep (%s)" % name
    try:
        partner.start()
        partner.load_pool()
        check(partner.ask("OpenFile NEW rec.dat") == [], "OpenFile NEW")
        partner.record("Short2")
        check(partner.ask('WriteToNotebook "%s"' % note) == [], "WriteToNotebook")
        if while_recording:
            partner.record("C60", wait=False)
            partner.wait_for_sweep(3)
        partner.process.send_signal(number)
        status = partner.ended()
        check(status == 0, "%s: the program ended with status %r" % (name, status))
    finally:
        partner.program.stop()
    found = note_file(partner.data, note)
    check(found is not None, "%s: the note is in no file of the data folder" % name)
    if not while_recording:
        closed_set(partner, name, False)
        return "%s after a note: the set closed, the note in %s" % (name, found)
    points = closed_set(partner, name, True)
    return "%s while C60 recorded: %.3f s kept as a Break keeps it, the set closed" % (
        name, points * INTERVAL)


def closed_set(partner, name, cut):
    """Checks that the program's end closed the set (a bundle) holding the finished series of
    "Short2" whole and, with `cut`, the sweep of "C60" the end broke off, both traces every word
    the stimulus as far as they were read; the points of that sweep (0 without one)."""
    with open(os.path.join(partner.data, "rec.dat"), "rb") as f:
        head = f.read(4)
    check(head == b"DAT2", "%s: the set is not closed (its data file begins %r)" % (name, head))
    stored = read_set(os.path.join(partner.data, "rec"))
    check(sorted(stored) == ([(1, 1, 1), (1, 2, 1)] if cut else [(1, 1, 1)]),
          "%s: the set holds %r" % (name, sorted(stored)))
    check_series(stored[(1, 1, 1)], SHORT, what="%s: the series" % name)
    if not cut:
        return 0
    points = len(stored[(1, 2, 1)][0][0])
    check(0 < points < len(stimulus_words(0, LONG, 10 ** 9)), "%s: the broken sweep holds %d "
          "points" % (name, points))
    check_series(stored[(1, 2, 1)], LONG, points, what="%s: the broken sweep" % name)
    return points


def ended_by_partner(executable, root, line):
    """`line` ("Shutdown", or the File menu's Quit played by "Set @ File Quit") 5 s into C60,
    after a finished series: the answer says what was kept of the sweep, the program ends with
    status 0, and the set holds the finished series whole and both traces of the cut sweep as
    far as the answer says, every word the stimulus."""
    name = "shutdown" if line == "Shutdown" else "quit"
    word = "Shutdown" if line == "Shutdown" else "Set"
    partner = Partner(executable, root, name)
    try:
        partner.start()
        partner.load_pool()
        check(partner.ask("OpenFile NEW rec.dat") == [], "OpenFile NEW")
        partner.record("Short2")
        partner.record("C60", wait=False)
        partner.wait_for_sweep(5)
        reply = partner.ask(line, 60)
        said = re.fullmatch(r"Reply_%s Done, notice: sweep 1_2_1 ended as a Break ends it: "
                            r"(\d+\.\d+) s of it kept" % word, reply[0] if len(reply) == 1 else "")
        check(said is not None, "%s during C60: %r" % (line, reply))
        status = partner.ended()
        check(status == 0, "%s: the program ended with status %r" % (name, status))
    finally:
        partner.program.stop()
    points = closed_set(partner, name, True)
    check(abs(points * INTERVAL - float(said.group(1))) <= 0.0005, "%s: the cut sweep holds %d "
          "points, the answer said %s s" % (name, points, said.group(1)))
    return "%s 5 s into C60: %.3f s of both traces kept, told in the answer" % (
        line, points * INTERVAL)


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__)
        return 2
    executable = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) == 3 else 8.0
    steps = []
    with tempfile.TemporaryDirectory(prefix="end_partner_") as root:
        os.chmod(root, 0o700)
        try:
            steps.append(ended_by_partner(executable, root, "Shutdown"))
            steps.append(ended_by_partner(executable, root, "Set @ File Quit"))
            steps.append(crash(executable, root, seconds))
            steps.append(ended_by_signal(executable, root, signal.SIGTERM, False))
            steps.append(ended_by_signal(executable, root, signal.SIGTERM, False, False))
            steps.append(ended_by_signal(executable, root, signal.SIGINT, False, False))
            steps.append(ended_by_signal(executable, root, signal.SIGHUP, True))
        except Failure as failure:
            print("FAILED after %s: %s" % ("; ".join(steps) or "nothing", failure))
            for log in sorted(f for f in os.listdir(root) if f.endswith(".log")):
                with open(os.path.join(root, log), "rb") as f:
                    sys.stdout.write("---- %s\n%s\n" % (log, f.read()[-2000:].decode("latin-1")))
            keep(root)
            return 1
        keep(root)
    print("passed: " + "; ".join(steps))
    return 0


def keep(root):
    """Copies the run's folders where END_PARTNER_KEEP names, for a look afterwards."""
    target = os.environ.get("END_PARTNER_KEEP")
    if target:
        import shutil
        shutil.copytree(root, target, dirs_exist_ok=True)


if __name__ == "__main__":
    sys.exit(main())
