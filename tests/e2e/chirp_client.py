#!/usr/bin/python3
"""A controlling program on Quellmar's batch channel that measures the model cell's spectrum
(numpy; written apart from the program's code).

The program runs as a polling receiver whose batch folder is the first argument; this client is
the sender. It runs the pool's chirp sequences "Test" (10 us) and "C20" (20 us) one after the
other, each as a series of its own in the open data file, selects each series' sweep and exports
it as ASCII into the folder given as the third argument. From each export it takes the traces
"Admit(Y)" and "Phase" (bins 1 .. N/4 - 1, N = 1024) at the frequencies the export gives them
and compares them with the closed form of the simulated rigs' model cell, a series resistance
of 10 MOhm into 500 MOhm parallel to 30 pF, driven by a tenth of the DA volts:

    Y(f) = 0.1 / (Rs + Rm / (1 + j 2 pi f Rm Cm))

The result file (second argument) gets one line per sequence and bin: the sequence, the bin,
its frequency, the exported admittance's deviation from the closed form's magnitude in % and the
exported phase's from the closed form's in degrees. A failure ends the client with status 1
and its cause on the standard error stream.

Usage: chirp_client.py <batch folder> <result file> <export folder>
"""

import os
import re
import sys
import time

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "remote"))
from batch_client import Failure, Peer, check  # noqa: E402

POINTS = 1024
RS, RM, CM, SHARE = 10e6, 500e6, 30e-12, 0.1
SEQUENCES = ("Test", "C20")


def closed_form(f):
    return SHARE / (RS + RM / (1 + 2j * numpy.pi * f * RM * CM))


def wait_started(peer, limit=60.0):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if peer.read_file().startswith(b"+00000000\nStarted\n"):
            return
        time.sleep(0.02)
    raise Failure("no block \"Started\" within %.0f s: %r" % (limit, peer.read_file()[:200]))


def ask_one(peer, line, limit=60.0):
    """The single reply of one command; notices the program sends on its own are passed over."""
    lines = [l for l in peer.ask([line], limit)
             if not l.startswith(("FileUpdated", "TargetSelected"))]
    check(len(lines) == 1, "%s: one reply expected, got %r" % (line, lines))
    return lines[0]


def record(peer, sequence):
    reply = ask_one(peer, "ExecuteSequence %s" % sequence)
    check(reply == "Reply_ExecuteSequence  Done", "ExecuteSequence %s: %r" % (sequence, reply))
    deadline = time.monotonic() + 120.0
    while True:
        state = ask_one(peer, "Query")
        check(state in ("Query_Idle", "Query_Acquiring"), "Query: %r" % state)
        if state == "Query_Idle":
            return
        check(time.monotonic() < deadline, "%s still runs after 120 s" % sequence)
        time.sleep(0.05)


def export(peer, series, name):
    reply = ask_one(peer, "SetTarget 1,%d,1,1,3 TRUE FALSE" % series)
    check(reply == "Reply_SetTarget  Done", "SetTarget of series %d: %r" % (series, reply))
    reply = ask_one(peer, "Export OVERWRITE %s" % name)
    check(reply == "Reply_Export Done", "Export %s: %r" % (name, reply))


def read_traces(path):
    """The columns of a sweep's ASCII export by their names: a line of quoted column names
    ("Index", then a name and unit per column), then numbered rows of comma-separated values,
    in which a column whose trace has ended is left empty."""
    names, columns = None, None
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = [v.strip() for v in line.rstrip("\n").split(",")]
            if fields[0] == '"Index"':
                names = [v.strip('"') for v in fields[1:]]
                columns = [[] for _ in names]
            elif names is not None and re.fullmatch(r"\d+", fields[0]):
                for column, value in zip(columns, fields[1:]):
                    if value:
                        column.append(float(value))
    check(names is not None, "%s holds no column names" % path)
    return {name: numpy.array(values) for name, values in zip(names, columns)}


def main(argv):
    if len(argv) != 4:
        sys.stderr.write(__doc__)
        return 2
    peer = Peer(argv[1])
    lines = []
    try:
        wait_started(peer)
        for series, sequence in enumerate(SEQUENCES, 1):
            record(peer, sequence)
            name = "chirp_%s.asc" % sequence
            export(peer, series, name)
            traces = read_traces(os.path.join(argv[3], name))
            # Admit and Phase each follow a column of their frequencies, the same for both.
            admit, phase = traces.get("Admit(Y)[S]"), traces.get("Phase[\u00b0]")
            hertz = traces.get("Frequency[Hz]")
            check(admit is not None and phase is not None and hertz is not None,
                  "%s holds no Admit, Phase and frequencies: %r" % (name, sorted(traces)))
            bins = POINTS // 4 - 1
            check(len(admit) == bins and len(phase) == bins and len(hertz) == bins,
                  "%s: %d, %d and %d values" % (name, len(admit), len(phase), len(hertz)))
            y = closed_form(hertz)
            percent = (admit / numpy.abs(y) - 1) * 100
            degrees = (phase - numpy.degrees(numpy.angle(y)) + 180) % 360 - 180
            for b in range(1, bins + 1):
                lines.append("%s %d %.10g %.6f %.6f" % (sequence, b, hertz[b - 1],
                                                        percent[b - 1], degrees[b - 1]))
    except Failure as failure:
        sys.stderr.write("%s\n" % failure)
        return 1
    with open(argv[2] + ".part", "w") as f:
        f.write("".join(l + "\n" for l in lines))
    os.replace(argv[2] + ".part", argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
