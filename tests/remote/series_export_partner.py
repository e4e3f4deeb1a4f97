#!/usr/bin/python3
"""A partner that exports a finished series again and again while another series records.

For each of three export formats (ASCII, MATLAB, Igor text) Quellmar is started headless in a
folder of its own on the simulated Tarvix unit looped straight back ("tarvix straight": every
recorded word is the stimulus word put out), on the real clock, as a receiver on the batch
channel. The partner records series A (60 sweeps of 50 ms: an export of it takes long enough
for the main loop, which the export polls at most every 0.1 s, to serve the recording from
within it), exports A once with nothing recording (the reference), then runs the 100-sweep
short plan as a new series again and again; while it records, the partner loops "SetTarget
1,1,1,1,2 TRUE FALSE" and "Export OVERWRITE eN.<ext>" (one block each time, so that no sweep
the recording starts is selected in between) until the wanted number of exports answered
"Done" (200 by default) have started while a series recorded. Each export is read back at once
by a reader of its own (numpy for the text formats, scipy.io.loadmat for MATLAB; none of them
the program's code) and compared with the reference: every one of A's 60 sweeps, each exactly.
A refused export must say why and leave no file. After "Shutdown" the data file is read from
its layout (recording_partner.py) and the reference compared with A's stored samples.

Usage: series_export_partner.py <path of the quellmar program> [exports per format]
Prints the figures of each format (exports tried, answered Done, whole, refused and why) and
exits 0 when every export answered "Done" held all 60 sweeps (77 when numpy or scipy is
missing).
"""

import collections
import os
import re
import sys
import tempfile
import time

from batch_client import Failure, Program, check
import recording_partner as rp

try:
    import numpy
    import scipy.io
except ImportError as missing:
    print("skipped: reading the exports back needs python3 with numpy and scipy (%s)" % missing)
    sys.exit(77)

SWEEPS = 60          # of series A
FORMATS = (          # what, ExportTarget, IgorMode, extension
    ("ASCII", 0, 0, "asc"),
    ("MATLAB", 2, 0, "mat"),
    ("Igor text", 1, 2, "itx"),
)
MOST_PLANS = 200     # the short plan runs at most this often for one format


# ---- readers --------------------------------------------------------------------------------

def read_ascii(path):
    """{sweep: values}: each "Sweep_1_1_w," line and the numeric rows below it (index, time,
    value), read with numpy."""
    blocks, current = {}, None
    with open(path, "rb") as f:
        for line in f.read().splitlines():
            named = re.match(rb"Sweep_1_1_(\d+),", line)
            if named:
                current = int(named.group(1))
                check(current not in blocks, "%s names sweep %d twice" % (path, current))
                blocks[current] = []
            elif current is not None and re.match(rb"\s*\d+,", line):
                blocks[current].append(line)
    return {w: numpy.loadtxt(rows, delimiter=",", ndmin=2)[:, 2] for w, rows in blocks.items()}


def read_matlab(path):
    """{sweep: values}: the matrices Trace_1_1_w_1 (time, value), read with scipy."""
    out = {}
    for name, value in scipy.io.loadmat(path).items():
        named = re.fullmatch(r"Trace_1_1_(\d+)_1", name)
        if named:
            out[int(named.group(1))] = numpy.atleast_2d(value)[:, -1]
    return out


def read_igor_text(path):
    """{sweep: values}: the waves "..._1_1_w_1" between BEGIN and END, read with numpy."""
    out, name, values = {}, None, None
    with open(path, encoding="latin-1") as f:
        for line in f.read().splitlines():
            line = line.strip()
            named = re.fullmatch(r"WAVES\S*\s+'?\S*_1_1_(\d+)_1'?", line)
            if named:
                name = int(named.group(1))
            elif line == "BEGIN" and name is not None:
                values = []
            elif line == "END" and values is not None:
                check(name not in out, "%s holds sweep %d twice" % (path, name))
                out[name] = numpy.array(values, dtype=float)
                name = values = None
            elif values is not None:
                values.append(float(line.split()[0]))
    return out


READERS = {"asc": read_ascii, "mat": read_matlab, "itx": read_igor_text}


def differences(got, reference):
    """What an export lacks or holds wrongly against the reference, in words."""
    missing = sorted(set(reference) - set(got))
    wrong = sorted(w for w in reference if w in got and not numpy.array_equal(got[w], reference[w]))
    extra = sorted(set(got) - set(reference))
    said = []
    if missing:
        said.append("lacks sweep(s) %s" % ", ".join(map(str, missing)))
    if wrong:
        said.append("sweep(s) %s differ" % ", ".join(map(str, wrong)))
    if extra:
        said.append("holds sweep(s) %s of no such number" % ", ".join(map(str, extra)))
    return "; ".join(said)


# ---- one program, one format ----------------------------------------------------------------

def one_format(program, root, what, target, igor_mode, extension, wanted):
    run = rp.Run.__new__(rp.Run)
    run.program = Program(program, root, "f%d%d" % (target, igor_mode), board="Tarvix",
                          simulation="tarvix straight", real_clock=True,
                          keys={"BreakStore": "FALSE", "ExportTarget": str(target),
                                "IgorMode": str(igor_mode)})
    run.data, run.process = run.program.data, run.program.process
    run.channel, run.exports, run.numbered = rp.Channel(run.program.peer), [], 0
    channel = run.channel
    figures = {"tried": 0, "done": 0, "whole": 0, "plans": 0, "refused": collections.Counter()}
    bad = []
    try:
        run.program.wait_started(90.0)
        channel.ask("SetSleep 1m")
        check(channel.ask("OpenFile NEW rec.dat") == [], "OpenFile NEW")
        run.make_sequence("Sixty", "0 0 %d 3 0.01,-0.07, 0.03,-0.3,Vincr:0.005, 0.01,-0.07"
                          % SWEEPS)
        run.make_sequence("Short", "0 0 100 3 0.002,-0.07, 0.006,0.01,Vincr:0.01, 0.002,-0.07")
        check(channel.ask("ExecuteSequence Sixty") == ["Reply_ExecuteSequence  Done"],
              "ExecuteSequence Sixty")
        run.wait_idle()
        check(channel.one("GetChildren 1,1,1,1,2") == "Reply_GetChildren  %d" % SWEEPS,
              "%d sweeps in series A" % SWEEPS)
        select = "SetTarget 1,1,1,1,2 TRUE FALSE"
        check(channel.one(select) == "Reply_SetTarget  Done", "SetTarget of series A")
        reference_path = os.path.join(run.data, "reference." + extension)
        check(channel.one("Export OVERWRITE reference." + extension) == "Reply_Export Done",
              "the export of A with nothing recording")
        reference = READERS[extension](reference_path)
        check(sorted(reference) == list(range(1, SWEEPS + 1)),
              "the reference export holds sweeps %r" % sorted(reference))

        while figures["done"] < wanted:
            check(figures["plans"] < MOST_PLANS, "%d plans recorded, %d exports answered Done"
                  % (figures["plans"], figures["done"]))
            check(channel.ask("ExecuteSequence Short") == ["Reply_ExecuteSequence  Done"],
                  "ExecuteSequence Short")
            figures["plans"] += 1
            while run.acquiring() and figures["done"] < wanted:
                figures["tried"] += 1
                name = "e%d.%s" % (figures["tried"], extension)
                path = os.path.join(run.data, name)
                # The selection and the export in one block: a sweep the recording starts
                # between two blocks is selected, and an export of it is refused.
                replies = [r for r in run.program.peer.ask([select, "Export OVERWRITE " + name],
                                                           60.0)
                           if not r.startswith(("FileUpdated", "TargetSelected"))]
                check(len(replies) == 2, "%s: %r" % (name, replies))
                reply = replies[1]
                if reply != "Reply_Export Done":
                    check(reply.startswith("Reply_Export error: ") and len(reply) > 20,
                          "%s: %r" % (name, reply))
                    check(not os.path.exists(path), "the refused %s left a file" % name)
                    why = re.sub(r"\d+_\d+_\d+", "<sweep>", reply[len("Reply_Export error: "):])
                    figures["refused"][why] += 1
                    continue
                figures["done"] += 1
                said = differences(READERS[extension](path), reference)
                if said:
                    bad.append("%s %s" % (name, said))
                    continue  # kept for a look
                figures["whole"] += 1
                os.remove(path)
            run.wait_idle()
        check(channel.ask("Shutdown", limit=30) == ["Reply_Shutdown Done"], "Shutdown")
        run.process.wait(30)
        # The reference against A's samples as stored.
        stored = rp.stored_sweeps(os.path.join(run.data, "rec.dat"))
        for w in range(1, SWEEPS + 1):
            words, factor = stored[(1, 1, w)]
            samples = numpy.array(words, dtype=float) * factor
            check(len(reference[w]) == len(samples) and
                  numpy.allclose(reference[w], samples, rtol=1e-6, atol=1e-9),
                  "%s: sweep %d of the reference is not the stored sweep" % (what, w))
    finally:
        run.program.stop()
    return figures, bad


def main():
    if len(sys.argv) not in (2, 3):
        print(__doc__)
        return 2
    program = os.path.abspath(sys.argv[1])
    wanted = int(sys.argv[2]) if len(sys.argv) == 3 else 200
    failed = False
    with tempfile.TemporaryDirectory(prefix="series_export_partner_") as root:
        os.chmod(root, 0o700)
        for what, target, igor_mode, extension in FORMATS:
            started = time.monotonic()
            try:
                figures, bad = one_format(program, root, what, target, igor_mode, extension,
                                          wanted)
            except Failure as failure:
                print("%s: FAILED: %s" % (what, failure))
                failed = True
                continue
            refused = ", ".join("%d %r" % (n, why) for why, n in figures["refused"].items())
            print("%s: %d exports tried during %d recorded plans, %d answered Done, %d of them "
                  "whole (all %d sweeps of A, each as stored), %d refused%s; %.0f s"
                  % (what, figures["tried"], figures["plans"], figures["done"], figures["whole"],
                     SWEEPS, sum(figures["refused"].values()),
                     " (" + refused + ")" if refused else "", time.monotonic() - started))
            if bad:
                failed = True
                print("  not whole: " + "; ".join(bad[:10]))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
