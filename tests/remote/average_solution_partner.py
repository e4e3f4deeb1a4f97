#!/usr/bin/python3
"""A partner that averages sweeps of different sample intervals and records with a solution the
Solution Base lacks, on the real program and the real clock.

Quellmar is started headless twice, each time in a folder of its own on the simulated ITC-18
with the model cell, with a Solution Base file this script writes (solutions 1 and 2):

1. Three one-sweep series of one 70-ms sequence at 50, 100 and 50 us. The group is marked in the
   Replay window and "Average Sweep" and "Average Series" are played: each is refused naming the
   two intervals, and GetChildren and the data file (read back by tests/tools/set_read.py) hold
   the three series only. "SetMarkerSolutionIndex" naming solution 9 is refused with the cause,
   naming solution 1 is done.
2. The external solution configured as 7: four "ExecuteSequence" are refused for it and leave
   nothing (GetChildren 0). With solution 2 chosen, three series at 50 us are recorded and
   averaged; the stored result, read back from the file, holds at each point the mean of the
   three stored sweeps at that time (numpy), within a few steps of the single precision the
   running mean is kept in.

Usage: average_solution_partner.py <path of the quellmar program>
Exits 0 when every check passed (77 when numpy is missing).
"""

import os
import re
import shutil
import struct
import sys
import tempfile

from batch_client import Failure, Program, check
import recording_partner as rp

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools"))
import set_read  # noqa: E402

try:
    import numpy
except ImportError as missing:
    print("skipped: the check of the average needs python3 with numpy (%s)" % missing)
    sys.exit(77)

# The reply's text is UTF-8 (read here byte by byte): "\xc2\xb5" is the micro sign.
REFUSED_INTERVALS = ("Reply_Set failed: Sweeps at different sample intervals are not averaged: "
                     "trace 1 of sweep 1 of series 2 of group 1 is sampled at 100.00\xc2\xb5s, "
                     "the average holds sweeps at 50.000\xc2\xb5s. Averaging not completed: its "
                     "result was removed.")


# ---- the Solution Base file, written from its layout ------------------------------------------

def text(s, n):
    return s.encode("mac_roman")[:n].ljust(n, b"\0")


def write_base(path, solutions):
    """A solution tree file: root 88 bytes, solutions 160, chemicals 40, each record followed
    by its child count."""
    def solution(index, name, value):
        record = (struct.pack("<i", index) + text(name, 80) + struct.pack("<f", value) +
                  text("Free Ca", 30) + struct.pack("<f", 7.2) + text("NaOH", 30) +
                  struct.pack("<f", 0.29) + b"\0" * 4)
        chemical = struct.pack("<f", 0.14) + text("NaCl", 30) + b"\0" * 6
        return record + struct.pack("<i", 1) + chemical + struct.pack("<i", 0)
    body = struct.pack("<i", 1000) + text("", 80) + b"\0" * 4 + struct.pack("<i", len(solutions))
    body += b"".join(solution(*s) for s in solutions)
    with open(path, "wb") as f:
        f.write(struct.pack("<iiiii", 0x54726565, 3, 88, 160, 40) + body)


# ---- the data file, read back by set_read.py ---------------------------------------------------

def stored_series(base):
    """[(label, [[(values in the trace's unit, x interval, external solution) per trace] per
    sweep])], every sample as stored times its factor less its zero offset."""
    result = set_read.read_set(base)
    check(not result["problems"], "%s: %r" % (base, result["problems"]))
    dat = open(base + ".dat", "rb").read()
    if dat[:4] == b"DAT2":
        start, length = struct.unpack("<ii", dat[64 + 16:72 + 16])
        tree = set_read.Tree(dat[start:start + length])
    else:
        tree = set_read.Tree(open(base + ".pul", "rb").read())
    out = []
    for g in tree.root["children"]:
        for s in g["children"]:
            sweeps = []
            for w in s["children"]:
                traces = []
                for t in w["children"]:
                    offset, points = tree.record(t, 40, "i"), tree.record(t, 44, "i")
                    kind, fmt = tree.record(t, 64, "H"), tree.record(t, 70, "B")
                    code = {0: "i2", 1: "i4", 2: "f4", 3: "f8"}[fmt]
                    v = numpy.frombuffer(dat, dtype=("<" if kind & 1 else ">") + code,
                                         count=points, offset=offset)
                    traces.append((v.astype(float) * tree.record(t, 72, "d") -
                                   tree.record(t, 88, "d"), tree.record(t, 104, "d"),
                                   tree.record(t, 244, "i")))
                sweeps.append(traces)
            out.append((tree.text(s, 4, 32), sweeps))
    return out


# ---- one program ----------------------------------------------------------------------------

class Partner:
    def __init__(self, executable, root, name, external):
        base = os.path.join(root, name + "-base.sol")
        write_base(base, [(1, "Ringer", 0.0018), (2, "Low Ca Ringer", 0.0005)])
        keys = {"BreakStore": "FALSE", "ShowSol": "1", "SolBaseOn": "TRUE",
                "SolBaseFile": '"%s"' % base, "IntSols0": "1", "ExtSols0": str(external)}
        self.run = rp.Run.__new__(rp.Run)
        self.run.program = Program(executable, root, name, keys=keys, real_clock=True)
        self.run.data, self.run.process = self.run.program.data, self.run.program.process
        self.run.channel, self.run.exports, self.run.numbered = rp.Channel(self.run.program.peer), [], 0
        self.channel = self.run.channel
        self.base = base

    def start(self, data_file):
        self.run.program.wait_started(90.0)
        self.channel.ask("SetSleep 1m")
        check(self.channel.ask("OpenFile NEW %s.dat" % data_file) == [], "OpenFile NEW")
        for name, interval in (("S50", 50e-6), ("S100", 100e-6)):
            self.run.make_sequence(name, "0 0 1 3 0.01,-0.07, 0.05,-0.01, 0.01,-0.07")
            self.interval(name, interval)

    def interval(self, name, seconds):
        """The sequence's sample interval, set in its record (offset 112)."""
        index = re.findall(r'"([^"]*)"', self.channel.one("ListSequences")).index(name) + 1
        reply = self.channel.one("GetSeqBlock %d,1,1,1" % index)
        match = re.fullmatch(r"Reply_GetSeqBlock   ([01]), (\d+),(.*)", reply, re.DOTALL)
        check(match is not None, "GetSeqBlock: %r" % reply[:80])
        t = match.group(3)
        record = bytearray((ord(t[i]) - 0x20) + 16 * (ord(t[i + 1]) - 0x20)
                           for i in range(0, len(t), 2))
        record[112:120] = struct.pack("<d", seconds)
        block = "".join(chr((b & 15) + 0x20) + chr((b >> 4) + 0x20) for b in record)
        reply = self.channel.ask("SetSeqBlock %d,1,1,1 %s %d,%s" % (index, match.group(1),
                                                                   len(record) * 2, block))
        check(reply == ["Reply_SetSeqBlock  1, Done"], "SetSeqBlock: %r" % reply)
        check(self.channel.ask("CheckSequence " + name) == ["Reply_CheckSequence  Passed"],
              "CheckSequence " + name)

    def series(self, name):
        reply = self.channel.ask("ExecuteSequence " + name)
        self.run.wait_idle()
        return reply

    def children(self):
        return self.channel.ask("GetChildren 1,1,1,1,1")

    def average(self, what):
        check(self.channel.ask("SetTarget 1,1,1,1,1 FALSE FALSE") == ["Reply_SetTarget  Done"],
              "SetTarget of group 1")
        check(self.channel.ask("Set R MarkIt") == [], "the group marked")
        return self.channel.ask('Set @ Replay "%s"' % what)

    def shutdown(self):
        check(self.channel.ask("Shutdown", limit=60) == ["Reply_Shutdown Done"], "Shutdown")
        self.run.process.wait(60)
        self.run.program.stop()


def intervals(executable, root):
    p = Partner(executable, root, "intervals", 2)
    try:
        p.start("avg")
        for name in ("S50", "S100", "S50"):
            check(p.series(name) == ["Reply_ExecuteSequence  Done"], "ExecuteSequence " + name)
        check(p.children() == ["Reply_GetChildren  3"], "three series")
        for what in ("Average Sweep", "Average Series"):
            reply = p.average(what)
            check(reply == [REFUSED_INTERVALS], "%s: %r" % (what, reply))
            check(p.children() == ["Reply_GetChildren  3"], "three series after " + what)
        reply = p.channel.ask('SetMarkerSolutionIndex 0 1 9 EXTERNAL "bath 9"')
        check(reply == ['Reply_SetMarkerSolutionIndex  failed: Solution 9 (external) is not in '
                        'the Solution Base "%s": a series is refused until a solution of the '
                        'base is chosen.' % p.base], "SetMarkerSolutionIndex 9: %r" % reply)
        reply = p.channel.ask('SetMarkerSolutionIndex 0 1 1 EXTERNAL "bath 1"')
        check(reply == ["Reply_SetMarkerSolutionIndex  Done"], "SetMarkerSolutionIndex 1")
        p.shutdown()
        stored = stored_series(os.path.join(p.run.data, "avg"))
        got = [(label, len(sweeps), round(sweeps[0][0][1] * 1e6, 6)) for label, sweeps in stored]
        check(got == [("S50", 1, 50.0), ("S100", 1, 100.0), ("S50", 1, 50.0)],
              "avg.dat holds %r" % got)
        return "50/100/50 us refused by both averages, the file holds its 3 series"
    finally:
        p.run.program.stop()


def refused_solution(executable, root):
    p = Partner(executable, root, "solution", 7)
    try:
        p.start("sol")
        for _ in range(4):
            reply = p.series("S50")
            check(reply == ["Reply_ExecuteSequence  failed: # Failed to locate the solution with "
                            "index: 7 #"], "ExecuteSequence with solution 7: %r" % reply)
            check(p.children() == ["Reply_GetChildren  0"], "nothing left by a refused series")
        check(p.channel.ask("Set I ExtSol 2") == [], "solution 2 chosen")
        for _ in range(3):
            check(p.series("S50") == ["Reply_ExecuteSequence  Done"], "ExecuteSequence S50")
        check(p.children() == ["Reply_GetChildren  3"], "three series")
        check(p.average("Average Sweep") == [], "Average Sweep of three at 50 us")
        p.shutdown()
        stored = stored_series(os.path.join(p.run.data, "sol"))
        labels = [label for label, _ in stored]
        check(labels == ["S50", "S50", "S50", "*S50"], "sol.dat holds %r" % labels)
        check(all(t[2] == 2 for _, sweeps in stored for w in sweeps for t in w),
              "every trace names solution 2")
        result = stored[3][1][0]
        said = []
        for k, (values, dx, _) in enumerate(result):
            sources = [s[1][0][k] for s in stored[:3]]
            check(all(abs(s[1] - dx) <= 1e-12 for s in sources), "trace %d: intervals" % (k + 1))
            values_at = numpy.vstack([s[0] for s in sources])
            mean = values_at.mean(axis=0)
            # The result is a running mean kept in single precision, each sweep's step rounded
            # twice: a few steps of that precision from the exact mean, no more. The steps are
            # those of the sweeps' own values there, not of the mean (which may lie near 0
            # where the sweeps do not).
            magnitude = numpy.abs(values_at).max(axis=0).astype(numpy.float32)
            step = numpy.spacing(magnitude).astype(float)
            off = numpy.abs(values - mean)
            steps = (off / step).max()
            check(steps <= 4, "trace %d: %d points off the mean by more than 4 single-precision "
                  "steps (worst %g, %.1f steps)" % (k + 1, int(numpy.sum(off > 4 * step)),
                                                    off.max(), steps))
            said.append("trace %d: %d points at %g us, worst %.3g (%.1f single-precision steps) "
                        "from the mean, values up to %.3g" % (k + 1, len(values), dx * 1e6,
                                                              off.max(), steps, abs(mean).max()))
        return "4 series refused for solution 7 left nothing; average of 3 at 50 us: " + \
            "; ".join(said)
    finally:
        p.run.program.stop()


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    root = tempfile.mkdtemp(prefix="qm-avgsol-")
    try:
        said = [intervals(sys.argv[1], root), refused_solution(sys.argv[1], root)]
    except Failure as failure:
        print("FAILED: %s (files kept in %s)" % (failure, root))
        return 1
    shutil.rmtree(root, ignore_errors=True)
    print("passed: " + "; ".join(said))
    return 0


if __name__ == "__main__":
    sys.exit(main())
