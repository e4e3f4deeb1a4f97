#!/usr/bin/python3
"""A partner that records, through the batch channel and on the real clock, sequences that the
program computes piece by piece while they run (sweeps of a second or more, gap-free streams, a
last segment of class continuous) beside the same sequences short, and checks every stored
value read back from the data file by a reader of its own (tests/tools/set_read.py for the
trees, numpy for the samples).

Four channels with levels of their own, the second to fourth compressed with the digital filter,
are each checked against the filter and compression of their own stimulus; "Break if >" with
"Subtract Zero" is run by a second program started with that setting; a sequence whose computed
traces read each other in a ring is refused by its check and its start, and records nothing.

The sequences are made in a pool file written here from the program's default pool (the tree
file's layout: records in pre-order, each followed by its child count; checksums 0) and opened
with "OpenPgfFile". The board is the simulated Tarvix unit looped straight back ("tarvix
straight"): every recorded word is the stimulus word put out.

Usage: pieces_partner.py <path of the quellmar program> [--all] [NAME ...]
With names, only those sequences run ("ring", "zero" and "photo" name the refused ring, the
breaks less the zero offset and the photometry run). --all goes on after a failed check and lists every one.
Exits 0 when every check passed; prints the figures of each check.
"""

import os
import shutil
import struct
import sys
import tempfile
import time

import numpy

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "remote"))
sys.path.insert(0, os.path.join(HERE, "..", "tools"))

from batch_client import Failure, Program, check  # noqa: E402
import set_read  # noqa: E402
from tree_file import read_tree, write_tree  # noqa: E402

SI = 50e-6
UNITS = 3200.0  # words per volt of the simulated unit
FIGURES = []


def note(text):
    FIGURES.append(text)
    print(text, flush=True)


def q(volts):
    return numpy.round(numpy.asarray(volts) * UNITS) / UNITS


# ---- the pool file ------------------------------------------------------------------------------

class Pool:
    def __init__(self, path):
        with open(path, "rb") as f:
            self.order, self.sizes, self.root = read_tree(f.read())
        stim = self.root[1][0]
        self.stim, self.chan, self.seg = bytes(stim[0]), bytes(stim[1][0][0]), bytes(stim[1][0][1][0][0])
        self.root[1] = []

    def put(self, record, offset, fmt, value):
        struct.pack_into(self.order + fmt, record, offset, value)

    def text(self, record, offset, length, value):
        data = value.encode("latin-1")[:length - 1]
        record[offset:offset + length] = data + b"\0" * (length - len(data))

    def sequence(self, name, segments, channels, sweeps=1, gap_free=False, whole=False):
        """segments: [(duration, class)], channels: dicts (see below), each channel's levels."""
        s = bytearray(self.stim)
        self.text(s, 4, 32, name)
        self.put(s, 112, "d", SI)
        self.put(s, 120, "d", 0.0)
        self.put(s, 144, "i", sweeps)
        self.put(s, 148, "i", 0)
        s[167] = 1 if whole else 0
        s[240] = 1 if gap_free else 0
        s[244:248] = b"\0\0\0\0"
        node = [s, []]
        for k, c in enumerate(channels, 1):
            r = bytearray(self.chan)
            virtual = c.get("build") is not None
            self.put(r, 4, "i", k)                       # link: its own DA output
            self.put(r, 8, "i", c.get("cf", 1))
            self.put(r, 20, "h", c.get("adc", k - 1))
            r[22] = 4 if virtual else 1
            r[23] = 1
            r[24] = 0
            self.put(r, 28, "h", c.get("dac", k - 1))
            r[30] = 0 if virtual else 1
            r[75] = 0
            self.put(r, 78, "H", c.get("cmode", 1 if virtual else 0))
            self.put(r, 80, "i", 0)
            r[87] = c.get("break", 0)
            self.put(r, 88, "i", c.get("zero", 0))
            self.put(r, 248, "i", 0)
            self.put(r, 252, "i", 0)
            self.put(r, 256, "d", c.get("level", 0.0))
            self.text(r, 264, 128, c.get("build") or "")
            r[396:400] = b"\0\0\0\0"
            if "stimid" in c:
                self.put(r, 76, "H", c["stimid"])
            if "adcmode" in c:
                r[22] = c["adcmode"]
            if "dacmode" in c:
                r[30] = c["dacmode"]
            if "link" in c:
                self.put(r, 4, "i", c["link"])
            if "own" in c:
                r[26] = 1 if c["own"] else 0
            if "cycles" in c:
                self.put(r, 164, "i", c["cycles"])
                self.put(r, 168, "i", c["per_cycle"])
            if "photo" in c:
                self.put(r, 252, "i", c["photo"])
                self.put(r, 78, "H", 1)
            chan = [r, []]
            for i, (duration, cls) in enumerate(c.get("segs", segments)):
                g = bytearray(self.seg)
                g[4] = cls
                g[5] = c.get("storage", {}).get(i, 1)
                g[6] = 0
                g[7] = 0
                self.put(g, 8, "d", c.get("levels", [0.0] * len(segments))[i])
                self.put(g, 16, "i", 0)
                self.put(g, 20, "d", 1.0)
                self.put(g, 28, "d", 0.0)
                self.put(g, 36, "d", duration)
                self.put(g, 44, "i", 0)
                self.put(g, 48, "d", 1.0)
                self.put(g, 56, "d", 0.0)
                g[68:72] = b"\0\0\0\0"
                chan[1].append([g, []])
            node[1].append(chan)
        self.root[1].append(node)

    def write(self, path):
        with open(path, "wb") as f:
            f.write(write_tree(self.order, self.sizes, self.root))


CONSTANT, RAMP, CONTINUOUS = 0, 1, 2
NOT_STORED = 0


def analog(k, levels, **more):
    c = {"dac": k, "adc": k, "levels": levels}
    c.update(more)
    return c


def computed(text, levels, **more):
    c = {"build": text, "dac": 0, "adc": 0, "levels": levels}
    c.update(more)
    return c


# ---- the data file, read back -------------------------------------------------------------------

class Stored:
    """Every series of the closed set: [series][sweep][trace] = dict of the trace's fields and
    its values (numpy, in its unit)."""

    def __init__(self, base):
        result = set_read.read_set(base)
        check(not result["problems"], "set_read: %r" % result["problems"][:5])
        dat = open(base + ".dat", "rb").read()
        # The trace records themselves, for the fields set_read does not print.
        if dat[:4] == b"DAT2":
            order = "<" if dat[52:53] != b"\0" else ">"
            start, length = struct.unpack_from(order + "ii", dat, 64 + 16)
            pul = dat[start:start + length]
        else:
            pul = open(base + ".pul", "rb").read()
        tree = set_read.Tree(pul)
        self.series = []
        self.params = []  # each series' parameters (photometry: backgrounds, Kd, Rmin, Rmax)
        for g in tree.root["children"]:
            for s in g["children"]:
                sweeps = []
                for w in s["children"]:
                    traces = []
                    for t in w["children"]:
                        offset, points = tree.record(t, 40, "i"), tree.record(t, 44, "i")
                        kind, fmt = tree.record(t, 64, "H"), tree.record(t, 70, "B")
                        factor = tree.record(t, 72, "d")
                        size, skip = tree.record(t, 292, "i"), tree.record(t, 296, "i")
                        code = {0: "i2", 1: "i4", 2: "f4", 3: "f8"}[fmt]
                        dtype = numpy.dtype(("<" if kind & 1 else ">") + code)
                        if points <= 0:
                            values = numpy.zeros(0)
                        elif size <= 0:
                            values = numpy.frombuffer(dat, dtype, points, offset).astype(float)
                        else:
                            parts, at, left = [], offset, points
                            while left > 0:
                                n = min(size // dtype.itemsize, left)
                                parts.append(numpy.frombuffer(dat, dtype, n, at))
                                at += skip
                                left -= n
                            values = numpy.concatenate(parts).astype(float)
                        if fmt in (0, 1):
                            values = values * factor
                        traces.append({"points": points, "zero": tree.record(t, 88, "d"),
                                       "dx": tree.record(t, 104, "d"),
                                       "x0": tree.record(t, 112, "d"),
                                       "label": tree.text(t, 4, 32), "v": values})
                    sweeps.append(traces)
                params = [tree.record(s, 344 + 8 * k, "d") for k in range(4)] + \
                         [tree.record(s, 1120 + 8 * k, "d") for k in range(4)]
                self.series.append((tree.text(s, 4, 32), sweeps))
                self.params.append(params)


# ---- the partner ----------------------------------------------------------------------------------

class Run:
    def __init__(self, program, root, board="Tarvix", simulation="tarvix straight",
                 name="pieces", keys=None):
        self.program = Program(program, root, name, board=board, simulation=simulation,
                               keys=keys or {"BreakStore": "TRUE"}, real_clock=True)
        self.peer = self.program.peer
        self.data = self.program.data

    def ask(self, line, limit=60.0):
        return self.peer.ask([line], limit)

    def idle(self):
        return self.ask("Query") == ["Query_Idle"]

    def execute(self, name, limit=120.0):
        """Runs the sequence; the seconds from the reply to the program's idle answer."""
        reply = self.ask("ExecuteSequence " + name)
        check(reply == ["Reply_ExecuteSequence  Done"], "ExecuteSequence %s: %r" % (name, reply))
        began = time.monotonic()
        while not self.idle():
            check(time.monotonic() - began < limit, "%s still records after %.0f s" % (name, limit))
            time.sleep(0.02)
        return time.monotonic() - began


def build_pool(pool):
    third = 0.1015
    levels = [0.0, 0.5, -0.3]
    cont = [(third, CONSTANT), (third, CONSTANT), (third, CONTINUOUS)]
    pool.sequence("Cont1", cont, [analog(0, levels)])
    pool.sequence("Cont4", cont, [analog(k, levels) for k in range(4)])

    eq_levels = [-0.2, 0.6, -0.635]
    eq = [(0.5, CONSTANT), (0.5, RAMP), (0.5, CONSTANT)]
    eq_channels = [analog(0, eq_levels), computed('"x*1000"', eq_levels),
                   computed('"TR[1]*2"', eq_levels), computed('"TR[1]+x"', eq_levels)]
    pool.sequence("Equ", eq, eq_channels)
    pool.sequence("EquGF", eq, eq_channels, sweeps=2, gap_free=True)

    c_levels = [0.1, -0.3, 0.2]
    for name, third in (("Comp", 0.01), ("CompL", 0.5)):
        segs = [(third, CONSTANT), (third, RAMP), (third, CONSTANT)]
        pool.sequence(name, segs, [analog(0, c_levels), computed("T1*2", c_levels, cf=2)])
    for name, third in (("Order", 0.01), ("OrderL", 0.5)):
        segs = [(third, CONSTANT), (third, RAMP), (third, CONSTANT)]
        pool.sequence(name, segs, [analog(0, c_levels), computed(" T1*2; TCOUNT=5", c_levels),
                                   computed("T5+1", c_levels)])

    cfs, modes = [1, 7, 7, 3], [0, 2, 0, 2]
    for name, second, third, sweeps, gap in (("Zero22", 0.1, 0.0988, 1, False),
                                             ("Zero152", 0.5, 0.9988, 1, False),
                                             ("Zero152G", 0.5, 0.9988, 2, True)):
        segs = [(0.0212, CONSTANT), (second, CONSTANT), (third, CONSTANT)]
        chans = [analog(k, [-0.07 * (k + 1), 0.1 * (k + 1), -0.05 * (k + 1)], zero=1,
                        cf=cfs[k], cmode=modes[k]) for k in range(4)]
        pool.sequence(name, segs, chans, sweeps=sweeps, gap_free=gap)

    for name, third, sweeps, gap in (("Filt03", 0.1, 1, False), ("Filt15", 0.5, 1, False),
                                     ("Filt15G", 0.5, 2, True)):
        segs = [(0.2, CONSTANT), (third, CONSTANT), (third, CONSTANT)]
        pool.sequence(name, segs, [analog(0, [0.04, 0.2, -0.1], cf=4, cmode=2 | 4)],
                      sweeps=sweeps, gap_free=gap)

    for name, gap_samples, tail, sweeps, gap in (("Part03", 200, 4994, 1, False),
                                                 ("Part15", 2000, 27994, 1, False),
                                                 ("Part15G", 2000, 27994, 2, True)):
        segs = [(424 * SI, CONSTANT), (gap_samples * SI, CONSTANT), (tail * SI, RAMP)]
        pool.sequence(name, segs, [analog(0, [0.05, -0.1, 0.2], cf=7, cmode=2,
                                          storage={1: NOT_STORED})],
                      sweeps=sweeps, gap_free=gap)

    for name, third in (("Brk03", 0.1), ("Brk15", 0.5)):
        segs = [(third, CONSTANT), (third, CONSTANT), (third, CONSTANT)]
        pool.sequence(name, segs, [analog(0, [0.0, 0.3, 0.0], **{"break": 1, "level": 0.2})],
                      sweeps=5)

    # Four channels, DA k looped to AD k, each with its own levels; the second to fourth
    # compressed by 2 (single sample), 3 (mean) and 7 (mean, stored as reals) with the filter.
    for name, durations, last, sweeps, gap in FILTERED:
        segs = [(d, CONSTANT) for d in durations[:-1]] + [(durations[-1], last)]
        pool.sequence(name, segs, [analog(k, FILTER_LEVELS[k], cf=cf, cmode=mode)
                                   for k, (cf, mode) in enumerate(FILTER_CHANNELS)],
                      sweeps=sweeps, gap_free=gap)

    # Computed traces 2 and 3 reading each other in a ring, which only a file can bring.
    pool.sequence("Ring", [(0.1, CONSTANT)], [analog(0, [0.1]), computed("T3+1", [0.0]),
                                               computed("T2+1", [0.0])])


FILTER_LEVELS = [[0.04, 0.2, -0.1, 0.3], [-0.3, 0.15, 0.45, -0.05], [0.25, -0.2, 0.05, 0.35],
                 [-0.1, 0.4, -0.35, 0.1]]
FILTER_CHANNELS = [(1, 0), (2, 4), (3, 2 | 4), (7, 1 | 2 | 4)]  # (factor, mode): 1 reals, 2 mean, 4 filter
SHORT, LONG = [0.1, 0.07, 0.08, 0.05], [0.2, 0.6, 0.4, 0.3]
FILTERED = [("FiltN03", SHORT, CONSTANT, 1, False), ("FiltN03C", SHORT, CONTINUOUS, 1, False),
            ("FiltN15", LONG, CONSTANT, 1, False), ("FiltN15G", LONG, CONSTANT, 2, True)]
RING_CAUSE = ("Computed traces cannot read each other in a ring: trace 2 reads trace 3, which "
              "reads trace 2.")

NAMES = ["Cont1", "Cont4", "Equ", "EquGF", "Comp", "CompL", "Order", "OrderL", "Zero22",
         "Zero152", "Zero152G", "Filt03", "Filt15", "Filt15G", "Part03", "Part15", "Part15G",
         "Brk03", "Brk15"] + [f[0] for f in FILTERED] + ["ring", "zero"]
SOFT = False
FAILED = []


# ---- photometry -----------------------------------------------------------------------------------

PHOTO_KEYS = {"PhotoKind": "1", "Photo_Device": "1", "Photo_DeadTime": "0.002",
              "Photo_DacFilter": "1", "Photo_FOffset": "1.82", "Photo_FSlope": "0.0725",
              "Photo_DegreeOffset": "30", "Photo_MinVolt": "-10", "Photo_MaxVolt": "10",
              "Photo_WaveLength0": "280", "Photo_WaveLength1": "380", "Photo_WaveLength2": "505",
              "Photo_Volt1": "-4.5", "Photo_Volt2": "2.5",
              "Photo_Background1": "0.05", "Photo_Background2": "0.05", "Photo_Kd": "2e-07",
              "Photo_Rmin": "0.1", "Photo_Rmax": "20", "Photo_Resting": "360",
              "Photo_Adc1Signal": "1", "SubtractZero": "FALSE"}


def photo_pool(pool, cycles, name, gap_free=False):
    """AD-1 recorded raw over `cycles` cycles of 100 ms; DA-1 plays 30 ms at 340 nm, 40 ms at
    380 nm and 30 ms at 360 nm a cycle; the W1, W2, ratio and calcium channels after them."""
    segs = [(0.1 * cycles - 0.02, CONSTANT), (0.01, CONSTANT), (0.01, CONSTANT)]
    wave = {"dac": 1, "adc": 0, "adcmode": 0, "own": True, "stimid": 16, "cycles": cycles,
            "per_cycle": 3, "levels": [340, 380, 360],
            "segs": [(0.03, CONSTANT), (0.04, CONSTANT), (0.03, CONSTANT)]}
    chans = [analog(0, [0.0, 0.0, 0.0], adc=1), wave]
    for kind in (1, 2, 4, 5):
        chans.append(computed("", [0.0, 0.0, 0.0], photo=kind, link=2, adcmode=4))
    pool.sequence(name, segs, chans, sweeps=2 if gap_free else 1, gap_free=gap_free)
    # The sample interval of photometry: 1 ms.
    struct.pack_into(pool.order + "d", pool.root[1][-1][0], 112, 1e-3)


def photo_main(program, root):
    run = Run(program, root, board="ITC-18", simulation="light straight", name="photo",
              keys=PHOTO_KEYS)
    try:
        run.program.wait_started(90.0)
        run.ask("SetSleep 1m")
        # The backgrounds as a user sets them in the photometry window.
        for item in ("Background1", "Background2"):
            check(run.ask("Set H %s 0.05" % item) == [], "Set H " + item)
        check(run.ask("OpenFile NEW photo.dat") == [], "OpenFile NEW")
        pool = Pool(os.path.join(run.data, "DefPgfQuellmar.pgf"))
        cases = (("Ph02", 2, False), ("Ph10", 10, False), ("Ph20", 20, False),
                 ("Ph10G", 10, True), ("Ph20G", 20, True))
        for name, cycles, gap in cases:
            photo_pool(pool, cycles, name, gap)
        pool.write(os.path.join(run.data, "phopool.pgf"))
        opened = run.ask("OpenPgfFile phopool.pgf")
        check(opened == [], "OpenPgfFile phopool.pgf: %r" % opened)
        for name, _, _ in cases:
            checked = run.ask("CheckSequence " + name)
            check(checked == ["Reply_CheckSequence  Passed"], "CheckSequence %s: %r" % (name, checked))
            run.execute(name)
        check(run.ask("Shutdown", limit=60) == ["Reply_Shutdown Done"], "Shutdown")
        run.program.process.wait(60)
        stored = Stored(os.path.join(run.data, "photo"))
        check(len(stored.series) == len(cases), "%d photometry series stored" % len(stored.series))
        levels = None
        for (name, cycles, gap), (_, sweeps), params in zip(cases, stored.series, stored.params):
            check(len(sweeps) == (2 if gap else 1), "%s: %d sweeps" % (name, len(sweeps)))
            b1, b2, kd, rmin, rmax = params[0], params[1], params[3], params[4], params[5]
            check(b1 == 0.05 and b2 == 0.05, "%s: the series keeps backgrounds %r" % (name, params))
            for sweep in sweeps:
                raw, w1, w2, ratio, ca = (t["v"] for t in sweep[:5])
                for t, label in ((w1, "W1"), (w2, "W2"), (ratio, "Ratio"), (ca, "Ca")):
                    check(len(t) == cycles, "%s: %s has %d points of %d" % (name, label, len(t),
                                                                            cycles))
                # Each wavelength point: the mean of its segment after the dead time, less the
                # background.
                r = raw.reshape(cycles, 100)
                m1 = r[:, 2:30].mean(axis=1) - b1
                m2 = r[:, 32:70].mean(axis=1) - b2
                err = max(float(numpy.abs(w1 - m1).max()), float(numpy.abs(w2 - m2).max()))
                check(err <= 1e-5, "%s: W %.3g off the samples' means" % (name, err))
                rerr = float(numpy.abs(ratio - w1.astype(numpy.float32) / w2).max())
                rr = ratio.astype(float)
                want = kd * (rr - rmin) / (rmax - rr)
                cerr = float((numpy.abs(ca - want) / numpy.maximum(numpy.abs(want), 1e-30)).max())
                check(rerr <= 1e-6 and cerr <= 1e-5, "%s: ratio %.3g, Ca %.3g (relative) off" %
                      (name, rerr, cerr))
                here = (float(w1[0]), float(w2[0]))
                levels = levels or here
                check(numpy.allclose(here, levels, atol=1e-6), "%s: W levels %r, the 0.2-s "
                      "sweep's %r" % (name, here, levels))
            note("%s: W1 %.6f W2 %.6f Ratio %.6f Ca %.6g, %d points each, W within %.2g of the "
                 "samples" % (name, w1[0], w2[0], ratio[0], ca[0], cycles, err))
    except Failure:
        run.program.stop()
        raise
    run.program.stop()


# ---- a ring of computed traces from the pool file --------------------------------------------

def ring(run):
    """The sequence is refused with the ring named by its check and by its start, and nothing
    is recorded (the stored series are counted against the runs at the end)."""
    checked = run.ask("CheckSequence Ring")
    check(len(checked) == 1 and checked[0].startswith("Reply_CheckSequence  error: ") and
          RING_CAUSE in checked[0], "CheckSequence Ring: %r" % checked)
    executed = run.ask("ExecuteSequence Ring")
    check(len(executed) == 1 and executed[0].startswith("Reply_ExecuteSequence  failed: ") and
          RING_CAUSE in executed[0], "ExecuteSequence Ring: %r" % executed)
    check(run.idle(), "the program is not idle after the refusal")
    note("Ring: %s / %s" % (checked[0], executed[0]))


# ---- the break condition less the zero offset ---------------------------------------------------

ZERO_BREAKS = [  # name, segment length, sweeps asked, gap-free, the level of segment 2
    ("BrkZ03", 0.1, 5, False, 0.4), ("BrkZ15", 0.5, 5, False, 0.4), ("BrkZ15G", 0.5, 5, True, 0.4),
    ("BrkZP03", 0.1, 5, False, 0.5), ("BrkZP15", 0.5, 5, False, 0.5),
    ("BrkZP15G", 0.5, 5, True, 0.5)]


def zero_main(program, root):
    """"Break if >" 0.2 V on AD-0 with "Subtract Zero" and zero segment 1 at 0.25 V: segment 2
    at 0.4 V (0.15 V above the zero offset) never breaks, at 0.5 V (0.25 V above) breaks in the
    first sweep, which is kept up to the break; short, long and gap-free."""
    run = Run(program, root, name="zero", keys={"BreakStore": "TRUE", "SubtractZero": "TRUE"})
    try:
        run.program.wait_started(90.0)
        run.ask("SetSleep 1m")
        check(run.ask("OpenFile NEW zero.dat") == [], "OpenFile NEW")
        pool = Pool(os.path.join(run.data, "DefPgfQuellmar.pgf"))
        for name, third, sweeps, gap, level in ZERO_BREAKS:
            segs = [(third, CONSTANT)] * 3
            pool.sequence(name, segs, [analog(0, [0.25, level, 0.25], zero=1,
                                              **{"break": 1, "level": 0.2})],
                          sweeps=sweeps, gap_free=gap)
        pool.write(os.path.join(run.data, "breaks.pgf"))
        check(run.ask("OpenPgfFile breaks.pgf") == [], "OpenPgfFile breaks.pgf")
        for name, *_ in ZERO_BREAKS:
            checked = run.ask("CheckSequence " + name)
            check(checked == ["Reply_CheckSequence  Passed"], "CheckSequence %s: %r" % (name, checked))
            run.execute(name)
        check(run.ask("Shutdown", limit=60) == ["Reply_Shutdown Done"], "Shutdown")
        run.program.process.wait(60)
        stored = Stored(os.path.join(run.data, "zero"))
        check(len(stored.series) == len(ZERO_BREAKS), "%d series stored" % len(stored.series))
        for (name, third, sweeps, gap, level), (_, got) in zip(ZERO_BREAKS, stored.series):
            segment = int(round(third / SI))
            words = q(numpy.repeat([0.25, level, 0.25], segment))
            breaks = level - 0.25 > 0.2
            check(len(got) == (1 if breaks else sweeps), "%s: %d sweeps of %d stored" %
                  (name, len(got), sweeps))
            for w, sweep in enumerate(got):
                t = sweep[0]
                check(abs(t["zero"] - float(q(0.25))) < 1e-9, "%s sweep %d: zero offset %r" %
                      (name, w + 1, t["zero"]))
                if breaks:
                    # Kept up to the first sample 0.25 V above the zero offset, as recorded.
                    check(len(t["v"]) > segment and
                          numpy.array_equal(t["v"], words[:len(t["v"])]),
                          "%s: %d points kept, the break is at %d" % (name, len(t["v"]), segment))
                else:
                    check(numpy.array_equal(t["v"], words), "%s sweep %d: %d points of %d" %
                          (name, w + 1, len(t["v"]), len(words)))
            note("%s: %d sweep(s) of %d, %d points in the first, zero offset %.6f" %
                 (name, len(got), sweeps, len(got[0][0]["v"]), got[0][0]["zero"]))
    except Failure:
        run.program.stop()
        raise
    run.program.stop()


def main():
    global SOFT
    args = sys.argv[1:]
    if not args:
        print(__doc__)
        return 2
    SOFT = "--all" in args
    chosen = [a for a in args[1:] if a != "--all"] or NAMES + ["photo"]
    program = os.path.abspath(args[0])
    root = tempfile.mkdtemp(prefix="pieces_partner_")
    run = Run(program, root)
    order = []
    try:
        run.program.wait_started(90.0)
        run.ask("SetSleep 1m")
        check(run.ask("OpenFile NEW rec.dat") == [], "OpenFile NEW")
        pool = Pool(os.path.join(run.data, "DefPgfQuellmar.pgf"))
        build_pool(pool)
        pool.write(os.path.join(run.data, "pieces.pgf"))
        check(run.ask("OpenPgfFile pieces.pgf") == [], "OpenPgfFile")
        if "ring" in chosen:
            ring(run)
        for name in (n for n in chosen if n not in ("photo", "ring", "zero")):
            checked = run.ask("CheckSequence " + name)
            check(checked == ["Reply_CheckSequence  Passed"], "CheckSequence %s: %r" % (name, checked))
            seconds = run.execute(name)
            order.append(name)
            if name.startswith("Cont"):
                note("%s: idle %.2f s after ExecuteSequence's reply (a 0.3045-s sweep)" %
                     (name, seconds))
                # It ends (it used to record for ever); how soon is only noted, a busy machine
                # stretches it.
                check(seconds < 15, "%s ended %.2f s after its start" % (name, seconds))
        children = run.ask("GetChildren 1,1,1,1,1")
        note("GetChildren of the group: %r" % children)
        check(run.ask("Shutdown", limit=60) == ["Reply_Shutdown Done"], "Shutdown")
        run.program.process.wait(60)
        if order:
            check_all(Stored(os.path.join(run.data, "rec")), order)
        check(not FAILED, "%d checks failed" % len(FAILED))
        run.program.stop()
        if "zero" in chosen:
            zero_main(program, root)
        if "photo" in chosen:
            photo_main(program, root)
    except Failure as failure:
        run.program.stop()
        print("FAILED: %s (folder %s)" % (failure, root))
        with open(run.program.log_path, "rb") as f:
            sys.stdout.write(f.read()[-3000:].decode("latin-1"))
        return 1
    run.program.stop()
    print("passed")
    shutil.rmtree(root, ignore_errors=True)
    return 0


def section(names, s):
    """Runs a block of checks when its sequences ran; with --all a failed one is listed."""
    def wrap(block):
        if not all(n in s for n in names):
            return
        try:
            block()
        except Failure as failure:
            if not SOFT:
                raise
            FAILED.append(str(failure))
            note("FAILED: %s" % failure)
    return wrap


def check_all(stored, order):
    check(len(stored.series) == len(order), "%d series stored for %d runs" %
          (len(stored.series), len(order)))
    s = dict(zip(order, [sweeps for _, sweeps in stored.series]))
    for names, block in BLOCKS:
        section(names, s)(lambda: block(s))


def cont(s):

    # 1: a short sweep ending in a continuous segment is kept whole, every word the stimulus.
    for name in ("Cont1", "Cont4"):
        check(len(s[name]) == 1, "%s: %d sweeps" % (name, len(s[name])))
        for k, t in enumerate(s[name][0]):
            want = q(numpy.repeat([0.0, 0.5, -0.3], 2030))
            check(t["points"] == 6090 and numpy.array_equal(t["v"], want),
                  "%s trace %d: %d points, %d differ" %
                  (name, k + 1, t["points"], int(numpy.sum(t["v"][:6090] != want[:len(t["v"])]))))
        note("%s: %d traces of 6090 points, each the stimulus" % (name, len(s[name][0])))



def equations(s):
    for name in ("Equ", "EquGF"):
        worst = 0.0
        for sweep in s[name]:
            t1 = sweep[0]["v"]
            x = sweep[1]["x0"] + numpy.arange(len(t1)) * sweep[1]["dx"]
            for k, want in ((1, x * 1000), (2, 2 * t1), (3, t1 + x)):
                got = sweep[k]["v"]
                check(len(got) == len(t1), "%s trace %d: %d points of %d" % (name, k + 1,
                                                                             len(got), len(t1)))
                err = numpy.abs(got - want) / numpy.maximum(1.0, numpy.abs(want))
                worst = max(worst, float(err.max()))
        check(worst <= 1e-6, "%s: an equation point %.3g off numpy" % (name, worst))
        note("%s: %d sweeps of %d points, equations within %.2g of numpy" %
             (name, len(s[name]), len(s[name][0][0]["v"]), worst))



def compressed(s):
    for name in ("Comp", "CompL"):
        t1, c = s[name][0][0]["v"], s[name][0][1]["v"]
        check(len(c) == len(t1) // 2, "%s: %d compressed points of %d" % (name, len(c), len(t1)))
        err = float(numpy.abs(c - 2 * t1[0::2][:len(c)]).max())
        check(err <= 1e-6, "%s: %.3g off 2*T1 at the points' times" % (name, err))
        note("%s: %d points at %.0f us, within %.2g of 2*T1 at their times" %
             (name, len(c), s[name][0][1]["dx"] * 1e6, err))



def ordered(s):
    for name in ("Order", "OrderL"):
        t1, twice, plus = (s[name][0][k]["v"] for k in range(3))
        err = max(float(numpy.abs(twice - 2 * t1).max()), float(numpy.abs(plus - (2 * t1 + 1)).max()))
        check(err <= 1e-6, "%s: %.3g off" % (name, err))
        note("%s: T5+1 = 2*T1+1 at %d points (within %.2g)" % (name, len(plus), err))



def zeros(s):
    for name, second, third in (("Zero22", 0.1, 0.0988), ("Zero152", 0.5, 0.9988),
                                ("Zero152G", 0.5, 0.9988)):
        worst = 0.0
        for w, sweep in enumerate(s[name]):
            zeros = [t["zero"] for t in sweep]
            want = [float(q(-0.07 * (k + 1))) for k in range(4)]
            check(numpy.allclose(zeros, want, atol=1e-12, rtol=0),
                  "%s sweep %d: zero offsets %r, want %r" % (name, w + 1, zeros, want))
            # Every point is its group of stimulus words: the mean or the first one.
            for k, t in enumerate(sweep):
                cf, mean = [1, 7, 7, 3][k], [False, True, False, True][k]
                words = numpy.concatenate([
                    numpy.full(int(round(d / SI)), float(q(v * (k + 1))))
                    for d, v in ((0.0212, -0.07), (second, 0.1), (third, -0.05))])
                groups = len(words) // cf
                g = words[:groups * cf].reshape(groups, cf)
                expected = g.mean(axis=1) if mean else g[:, 0]
                check(len(t["v"]) >= groups, "%s trace %d: %d points, %d groups" %
                      (name, k + 1, len(t["v"]), groups))
                err = float(numpy.abs(t["v"][:groups] - expected).max())
                worst = max(worst, err)
                # (Stored as 2-byte words: a mean within half a word.)
                check(err <= 0.5 / UNITS + 1e-9, "%s sweep %d trace %d: %.3g off its groups' stimulus" %
                      (name, w + 1, k + 1, err))
        note("%s: zero offsets %s, every point within %.2g of its group of stimulus words" %
             (name, ", ".join("%.6f" % t["zero"] for t in s[name][0]), worst))



def filtered(s):
    f03 = s["Filt03"][0][0]["v"]
    for name in ("Filt15", "Filt15G"):
        for sweep in s[name]:
            v = sweep[0]["v"]
            check(numpy.allclose(v[990:1010], f03[990:1010], atol=1e-6, rtol=0),
                  "%s: the step %r, short %r" % (name, v[997:1003], f03[997:1003]))
    note("Filter: points 998..1001 around the step %s in every sweep" %
         ", ".join("%.5f" % v for v in f03[998:1002]))



def part_group(s):
    for name, stored_samples in (("Part03", 424 + 4994), ("Part15", 424 + 27994),
                                 ("Part15G", 424 + 27994)):
        for sweep in s[name]:
            check(sweep[0]["points"] == stored_samples // 7, "%s: %d points, want %d" %
                  (name, sweep[0]["points"], stored_samples // 7))
        note("%s: %d points of %d stored samples at 7" % (name, s[name][0][0]["points"],
                                                           stored_samples))



def breaks(s):
    for name in ("Brk03", "Brk15"):
        note("%s: %d sweeps of 5 stored" % (name, len(s[name])))
    for name in ("Brk03", "Brk15"):
        check(len(s[name]) == 1, "%s: %d sweeps of 5 stored" % (name, len(s[name])))
        note("%s: 1 sweep of 5 stored (%d points)" % (name, s[name][0][0]["points"]))


def filter_weights(f):
    """The Gaussian low-pass filter of a compression by f (its corner at 1 / f of the sample
    rate): the weights from the centre out, summing to 1 over both sides."""
    sigma = 0.132505 * f
    if sigma < 0.62:
        return numpy.array([1 - sigma * sigma, 0.5 * sigma * sigma])
    w = numpy.exp(-0.5 * numpy.arange(int(3.5 * sigma) + 1) ** 2 / (sigma * sigma))
    return w / (2 * (0.5 + w[1:].sum()))


def filtered_points(words, f, mean):
    """A run of samples filtered whole (its first and last samples repeated beyond it), then
    each group of f its first sample or its mean."""
    n = len(words) // f * f
    x = numpy.asarray(words[:n], dtype=float)
    if f == 1:
        return x
    w = filter_weights(f)
    h = len(w) - 1
    padded = numpy.concatenate([numpy.full(h, x[0]), x, numpy.full(h, x[-1])])
    y = w[0] * padded[h:h + n]
    for j in range(1, h + 1):
        y = y + w[j] * (padded[h - j:h - j + n] + padded[h + j:h + j + n])
    groups = y.reshape(-1, f)
    return groups.mean(axis=1) if mean else groups[:, 0]


def filtered_channels(s):
    for name, durations, _, _, _ in FILTERED:
        worst = [0.0] * 4
        for w, sweep in enumerate(s[name]):
            check(len(sweep) == 4, "%s sweep %d: %d traces" % (name, w + 1, len(sweep)))
            for k, (t, (cf, mode)) in enumerate(zip(sweep, FILTER_CHANNELS)):
                words = numpy.concatenate([numpy.full(int(round(d / SI)), float(q(v)))
                                           for d, v in zip(durations, FILTER_LEVELS[k])])
                want = filtered_points(words, cf, mode & 2)
                check(len(t["v"]) == len(want), "%s sweep %d trace %d: %d points, want %d" %
                      (name, w + 1, k + 1, len(t["v"]), len(want)))
                err = float(numpy.abs(t["v"] - want).max())
                worst[k] = max(worst[k], err)
                check(err <= 2e-3, "%s sweep %d trace %d: %.3g V off the filter and compression "
                      "of its own stimulus" % (name, w + 1, k + 1, err))
        note("%s: %d sweep(s), traces 1-4 (factors 1, 2, 3, 7) within %s V of their own "
             "stimulus filtered and compressed" %
             (name, len(s[name]), ", ".join("%.2g" % e for e in worst)))


# 1: a short sweep ending in a continuous segment is kept whole; 3: equations over the whole
# sweep; 4: a compressed computed trace at its own times; 5: a trace read before its trace count;
# 6: zero offsets, compression, the filter, a part group, the break condition; every filtered
# channel from its own samples.
BLOCKS = [(("Cont1", "Cont4"), cont), (("Equ", "EquGF"), equations), (("Comp", "CompL"), compressed),
          (("Order", "OrderL"), ordered), (("Zero22", "Zero152", "Zero152G"), zeros),
          (("Filt03", "Filt15", "Filt15G"), filtered), (("Part03", "Part15", "Part15G"), part_group),
          (("Brk03", "Brk15"), breaks), (tuple(f[0] for f in FILTERED), filtered_channels)]


if __name__ == "__main__":
    sys.exit(main())
