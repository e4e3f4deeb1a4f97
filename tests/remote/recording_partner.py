#!/usr/bin/python3
"""A controlling program that selects, shows and exports while the program records.

Starts Quellmar headless in a folder of its own on the simulated Tarvix unit looped straight
back ("tarvix straight": every recorded word is the stimulus word put out), on the real clock,
as a receiver on the batch channel, and drives it as a hostile partner would:

1. A short plan (100 sweeps of 2 + 6 + 2 ms, the pool's four leak pulses 10 ms after each, the
   step rising 10 mV a sweep) records while the partner loops: "GetTarget" (the last sweep
   kept, never the one being recorded), "SetTarget" of that sweep and of its series with show
   on, and "Export" of the selection.
   Every refusal names its cause and leaves no file; nothing answers "Done" for the sweep being
   recorded.
2. The plan again, broken off with "Set N Break TRUE" in its middle: "GetTarget" and
   "GetParameters SweepName" name a sweep that "GetChildren" counts.
3. A continuous series (two sweeps of 1.5 s) and a gap-free one (eight sweeps of 0.2 s): while
   they record, the last sweep kept (as "GetTarget" names it) is asked for and exported;
   afterwards every sweep is exported.

The data file is then read by the reader below (standard library only, written from the file
layout, not from the program's code): every stored sweep holds exactly its stimulus words, and
every export that answered "Done" holds exactly its sweep's samples.

Usage: recording_partner.py <path of the quellmar program> [itc18]
("itc18": the simulated ITC-18 looped straight back instead of the Tarvix unit.)
Exits 0 when every check passed.
"""

import os
import re
import struct
import sys
import tempfile
import time

from batch_client import Failure, Program, check

WORDS_PER_VOLT = 3200  # the DA and AD words of the Tarvix unit and the ITC-18


class Channel:
    """One command a block through the program's batch files, with a minute for its reply."""

    def __init__(self, peer):
        self.peer = peer

    def ask(self, line, limit=60.0):
        return self.peer.ask([line], limit)

    def one(self, line):
        lines = self.ask(line)
        return lines[0] if lines else ""


# ---- the data file, read from its layout -------------------------------------------------------

def read_tree(buf, start):
    """The tree at the offset: (record bytes, children) of the root, and the byte order."""
    magic = buf[start:start + 4]
    order = {b"eerT": "<", b"Tree": ">"}.get(magic)
    check(order is not None, "no tree at %d" % start)
    levels, = struct.unpack_from(order + "i", buf, start + 4)
    sizes = struct.unpack_from(order + "%di" % levels, buf, start + 8)
    position = start + 8 + 4 * levels

    def node(level):
        nonlocal position
        record = buf[position:position + sizes[level]]
        position += sizes[level]
        count, = struct.unpack_from(order + "i", buf, position)
        position += 4
        return record, [node(level + 1) for _ in range(count)] if level + 1 < levels else []
    return node(0), order


def stored_sweeps(path):
    """{(group, series, sweep): (words of trace 1, data factor)} of the closed (bundled) set."""
    with open(path, "rb") as f:
        buf = f.read()
    check(buf[:4] == b"DAT2", "%s is no bundle: %r" % (path, buf[:4]))
    order = "<" if buf[52] else ">"
    pul_start, = struct.unpack_from(order + "i", buf, 64 + 16)
    root, order = read_tree(buf, pul_start)
    out = {}
    for g, (_, series) in enumerate(root[1], 1):
        for s, (_, sweeps) in enumerate(series, 1):
            for w, (_, traces) in enumerate(sweeps, 1):
                record = traces[0][0]
                data, points = struct.unpack_from(order + "ii", record, 40)
                kind, = struct.unpack_from(order + "H", record, 64)
                factor, = struct.unpack_from(order + "d", record, 72)
                size, skip = struct.unpack_from(order + "ii", record, 292)
                check(record[70] == 0, "trace %d_%d_%d is not of 16-bit words" % (g, s, w))
                sample = "<h" if kind & 1 else ">h"
                if size == 0:
                    words = list(struct.unpack_from(sample[0] + "%dh" % points, buf, data))
                else:
                    words, at = [], data
                    while len(words) < points:
                        n = min(size // 2, points - len(words))
                        words += struct.unpack_from(sample[0] + "%dh" % n, buf, at)
                        at += skip
                out[(g, s, w)] = (words, factor)
    return out


def exported_sweeps(path):
    """{(group, series, sweep): values} of an ASCII export: each "Sweep_g_s_w" line and the
    lines "index, time, value" below it."""
    sweeps, current = {}, None
    with open(path, "rb") as f:
        for line in f.read().splitlines():
            named = re.match(rb"Sweep_(\d+)_(\d+)_(\d+),", line)
            if named:
                current = tuple(int(v) for v in named.groups())
                check(current not in sweeps, "%s names sweep %r twice" % (path, current))
                sweeps[current] = []
                continue
            fields = line.split(b",")
            if len(fields) == 3 and re.fullmatch(rb"\s*\d+", fields[0]):
                check(current is not None, "%s holds samples before a sweep's name" % path)
                sweeps[current].append(float(fields[2]))
    return sweeps


# ---- the partner ----------------------------------------------------------------------------------

class Run:
    def __init__(self, program, root, board="Tarvix", simulation="tarvix straight"):
        # A broken-off sweep is dropped, not stored in part; the simulation runs on the real
        # clock.
        self.program = Program(program, root, "partner", board=board, simulation=simulation,
                               keys={"BreakStore": "FALSE"}, real_clock=True)
        self.data = self.program.data
        self.process = self.program.process
        self.channel = Channel(self.program.peer)
        self.exports = []  # every file of an export answered "Done"
        self.numbered = 0

    def acquiring(self):
        state = self.channel.ask("Query")
        check(state in (["Query_Idle"], ["Query_Acquiring"]), "Query: %r" % state)
        return state == ["Query_Acquiring"]

    def wait_idle(self, limit=120.0):
        deadline = time.monotonic() + limit
        while self.acquiring():
            check(time.monotonic() < deadline, "the series still runs after %.0f s" % limit)
            time.sleep(0.05)

    def target(self):
        reply = self.channel.one("GetTarget")
        match = re.fullmatch(r"Reply_GetTarget  (\d+),(\d+),(\d+),(\d+),(\d+)", reply)
        check(match is not None, "GetTarget: %r" % reply)
        return tuple(int(v) for v in match.groups())

    def export(self):
        """Exports the selection into a new file: a refusal leaves none."""
        self.numbered += 1
        name = "x%03d.asc" % self.numbered
        path = os.path.join(self.data, name)
        reply = self.channel.one("Export OVERWRITE " + name)
        if reply == "Reply_Export Done":
            check(os.path.exists(path), "Export answered Done and wrote no %s" % name)
            self.exports.append(path)
        else:
            check(reply.startswith("Reply_Export error: ") and refused_with_cause(reply),
                  "Export: %r" % reply)
            check(not os.path.exists(path), "the refused export left %s (%r)" % (name, reply))
        return reply

    def make_sequence(self, name, line, leaks=None, gap_free=False):
        source = self.channel.one("ListSequences").split('"')[1]
        made = self.channel.ask('NewSequence "%s" %s %s' % (source, name, line))
        check(made == ["Reply_NewSequence  Done"], "NewSequence %s: %r" % (name, made))
        if leaks is None and not gap_free:
            return
        index = self.channel.one("ListSequences").count('"') // 2
        reply = self.channel.one("GetSeqBlock %d,1,1,1" % index)
        match = re.fullmatch(r"Reply_GetSeqBlock   ([01]), (\d+),(.*)", reply, re.DOTALL)
        check(match is not None, "GetSeqBlock: %r" % reply[:80])
        text = match.group(3)
        record = bytearray((ord(text[i]) - 0x20) + 16 * (ord(text[i + 1]) - 0x20)
                           for i in range(0, len(text), 2))
        if leaks is not None:
            record[148:152] = struct.pack("<i", leaks)
        if gap_free:
            record[240] = 1
        block = "".join(chr((b & 15) + 0x20) + chr((b >> 4) + 0x20) for b in record)
        reply = self.channel.ask("SetSeqBlock %d,1,1,1 %s %d,%s" % (index, match.group(1),
                                                                   len(record) * 2, block))
        check(reply == ["Reply_SetSeqBlock  1, Done"], "SetSeqBlock: %r" % reply)
        checked = self.channel.ask("CheckSequence " + name)
        check(checked == ["Reply_CheckSequence  Passed"], "CheckSequence %s: %r" % (name, checked))


def target_set(reply):
    """SetTarget done; while a series records with the notice that the recording moves the
    target on to each new sweep."""
    return reply == "Reply_SetTarget  Done" or reply.startswith("Reply_SetTarget  Done, notice: ")


def refused_with_cause(reply):
    """A refusal that names its cause: what it asks for is being recorded, or the command came
    while the program showed a sweep (the partner asks again)."""
    return "is being recorded" in reply or "while replaying" in reply


def path_of(node, level):
    group, series, sweep = (list(node) + [1, 1, 1])[:3]
    return "%d,%d,%d,1,%d" % (group, series, sweep, level)


def short_plan(run):
    """Series 1: the partner asks for the running sweep and its series throughout."""
    channel = run.channel
    run.make_sequence("Short", "0 0 100 3 0.002,-0.07, 0.006,0.01,Vincr:0.01, 0.002,-0.07")
    check(channel.ask("ExecuteSequence Short") == ["Reply_ExecuteSequence  Done"],
          "ExecuteSequence Short")
    refusals = asked = 0
    while run.acquiring():
        group, series, sweep, _, _ = run.target()
        if sweep == 0:  # the first sweep records: nothing of the series is kept yet
            continue
        for node, level in (((group, series, sweep), 3), ((group, series), 2)):
            reply = channel.one("SetTarget %s TRUE FALSE" % path_of(node, level))
            if not target_set(reply):
                check(refused_with_cause(reply), "SetTarget refused without its cause: %r" % reply)
                # The target names a sweep the file keeps, never the one being recorded.
                check(level == 2 or "is being recorded" not in reply,
                      "GetTarget named the sweep being recorded: %r" % reply)
            if level == 2:
                asked += 1
                refusals += not target_set(reply)
            run.export()
    # The recording series is refused each time but perhaps the last (the series may end
    # between the question and the SetTarget).
    check(asked >= 10 and refusals >= asked - 1,
          "the recording series was asked for %d times and refused %d times" % (asked, refusals))
    check(channel.one("GetChildren 1,1,1,1,2") == "Reply_GetChildren  100", "100 sweeps stored")
    return asked, refusals


def broken_plan(run):
    """Series 2: a break in the middle; the target names a stored sweep."""
    channel = run.channel
    check(channel.ask("ExecuteSequence Short") == ["Reply_ExecuteSequence  Done"],
          "ExecuteSequence Short again")
    time.sleep(2.0)
    channel.ask("Set N Break TRUE")
    run.wait_idle()
    group, series, sweep, _, level = run.target()
    check((group, series, level) == (1, 2, 3), "GetTarget after the break: %r" %
          ((group, series, sweep, level),))
    children = channel.one("GetChildren 1,2,1,1,2")
    count = int(children.split()[-1])
    check(1 <= sweep <= count < 100, "GetTarget names sweep %d of %d (%r)" %
          (sweep, count, children))
    check(sweep == count, "GetTarget names sweep %d, not the last stored one, %d" % (sweep, count))
    name = channel.one("GetParameters SweepName")
    check(name == "Reply_GetParameters 1_2_%d" % sweep, "GetParameters SweepName: %r" % name)
    return count


def streamed(run, name, line, sweeps, leaks, gap_free, series_number):
    """A continuous or gap-free series: during it the last sweep kept (the target never names
    the one being recorded) is asked for; afterwards every sweep is exported."""
    channel = run.channel
    run.make_sequence(name, line, leaks=leaks, gap_free=gap_free)
    check(channel.ask("ExecuteSequence " + name) == ["Reply_ExecuteSequence  Done"],
          "ExecuteSequence " + name)
    during = 0
    while run.acquiring():
        _, series, sweep, _, _ = run.target()
        node = (1, series_number, sweep if series == series_number and sweep > 0 else 1)
        reply = channel.one("SetTarget %s TRUE FALSE" % path_of(node, 3))
        if not target_set(reply):
            check(refused_with_cause(reply), "%s: SetTarget refused without its cause: %r" %
                  (name, reply))
        run.export()
        during += 1
    stored = int(channel.one("GetChildren 1,%d,1,1,2" % series_number).split()[-1])
    check(stored == sweeps, "%s: %d sweeps stored" % (name, stored))
    for sweep in range(1, sweeps + 1):
        node = (1, series_number, sweep)
        reply = channel.one("SetTarget %s TRUE FALSE" % path_of(node, 3))
        check(reply == "Reply_SetTarget  Done", "%s: SetTarget of stored sweep %d: %r" %
              (name, sweep, reply))
        check(run.export() == "Reply_Export Done", "%s: export of sweep %d" % (name, sweep))
    return during


def expected_words(series, sweep, points):
    """The stimulus words of a sweep of the plans above, for 2 + 6 + 2 parts of its points or,
    streamed, a first part and the rest."""
    if series <= 2:
        step = round((0.01 + 0.01 * (sweep - 1)) * WORDS_PER_VOLT)
        first, second = points // 5, points * 4 // 5
        return [step if first <= i < second else round(-0.07 * WORDS_PER_VOLT)
                for i in range(points)]
    return None


def check_file(run, series_levels):
    stored = stored_sweeps(os.path.join(run.data, "rec.dat"))
    wrong = []
    for (group, series, sweep), (words, factor) in sorted(stored.items()):
        if series <= 2:
            expected = expected_words(series, sweep, len(words))
        else:
            first, level, step = series_levels[series]
            level = round((level + step * (sweep - 1)) * WORDS_PER_VOLT)
            n = int(round(first * len(words)))
            expected = [round(-0.07 * WORDS_PER_VOLT)] * n + [level] * (len(words) - n)
        if words != expected:
            differing = sum(1 for a, b in zip(words, expected) if a != b)
            wrong.append("%d_%d_%d: %d of %d words differ" % (group, series, sweep, differing,
                                                              len(words)))
    check(not wrong, "stored sweeps that are not their stimulus: %s" % "; ".join(wrong[:10]))
    bad = []
    for path in run.exports:
        exported = exported_sweeps(path)
        check(exported, "%s names no sweep" % path)
        for node, values in exported.items():
            check(node in stored, "%s holds sweep %r, which the file does not" % (path, node))
            words, factor = stored[node]
            if len(values) != len(words) or any(abs(v - w * factor) > 1e-6 * max(1, abs(w * factor))
                                                for v, w in zip(values, words)):
                bad.append("%s (sweep %d_%d_%d: %d values for %d samples)" %
                           (os.path.basename(path), *node, len(values), len(words)))
    check(not bad, "exports that do not hold their sweep's samples: %s" % "; ".join(bad[:10]))
    return len(stored)


def main():
    if len(sys.argv) not in (2, 3) or sys.argv[2:] not in ([], ["itc18"]):
        print(__doc__)
        return 2
    program = os.path.abspath(sys.argv[1])
    rig = ("ITC-18", "straight") if sys.argv[2:] == ["itc18"] else ("Tarvix", "tarvix straight")
    with tempfile.TemporaryDirectory(prefix="recording_partner_") as root:
        os.chmod(root, 0o700)
        run = Run(program, root, *rig)
        steps = []
        try:
            run.program.wait_started(90.0)
            # The channel looks for commands on every pass of the main loop.
            run.channel.ask("SetSleep 1m")
            check(run.channel.ask("OpenFile NEW rec.dat") == [], "OpenFile NEW")
            asked, refusals = short_plan(run)
            steps.append("short plan (%d asks for the recording series, %d refused)" %
                         (asked, refusals))
            count = broken_plan(run)
            steps.append("break after %d sweeps" % count)
            during = streamed(run, "Cont", "0 0 2 2 0.3,-0.07, 1.2,0.02,Vincr:0.02", 2, 0,
                              False, 3)
            steps.append("continuous (%d asks while it ran)" % during)
            during = streamed(run, "GapFree", "0 0 8 2 0.05,-0.07, 0.15,0.03,Vincr:0.01", 8, 0,
                              True, 4)
            steps.append("gap-free (%d asks while it ran)" % during)
            check(run.channel.ask("Shutdown", limit=30) == ["Reply_Shutdown Done"], "Shutdown")
            run.process.wait(30)
            stored = check_file(run, {3: (0.2, 0.02, 0.02), 4: (0.25, 0.03, 0.01)})
            steps.append("%d stored sweeps and %d exports read back" % (stored, len(run.exports)))
        except Failure as failure:
            run.program.stop()
            print("FAILED after %s: %s" % (", ".join(steps) or "nothing", failure))
            keep(root)
            with open(run.program.log_path, "rb") as f:
                sys.stdout.write(f.read()[-3000:].decode("latin-1"))
            return 1
        run.program.stop()
        keep(root)
        print("passed: " + "; ".join(steps))
        return 0


def keep(root):
    """Copies the run's folder where RECORDING_PARTNER_KEEP names, for a look afterwards."""
    target = os.environ.get("RECORDING_PARTNER_KEEP")
    if target:
        import shutil
        shutil.copytree(root, target, dirs_exist_ok=True)


if __name__ == "__main__":
    sys.exit(main())
