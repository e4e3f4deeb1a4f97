#!/usr/bin/python3
"""A controlling program on Quellmar's batch channel that reads the lock-in's own membrane
capacitance, membrane conductance and series conductance of the model cell (numpy; written
apart from the program's code).

The program runs as a polling receiver whose batch folder is the first argument; this client is
the sender. It runs the pool's lock-in sequences "Test" (10 us) and "L20" (20 us) one after the
other, each as a series of its own in the open data file, selects each series' sweep and exports
it as ASCII into the folder given as the third argument. From each export it takes the lock-in's
traces "CM", "GM" and "GS" (labelled with their amplifier's number; one point per cycle of the sine; the skipped cycles have no value)
and works out the cell's elements from their means. The lock-in relates the current to the
stimulus in volts at the DA output, of which the model cell (a series resistance of 10 MOhm
into 500 MOhm parallel to 30 pF) sees a tenth, so each of the three values is a tenth of the
cell's:

    Cm = CM / 0.1,  Rm = 0.1 / GM,  Rs = 0.1 / GS

The result file (second argument) gets one line per sequence: the sequence, the number of
values of each trace, and Cm in pF, Rm and Rs in MOhm. A failure ends the client with status 1
and its cause on the standard error stream.

Usage: lockin_client.py <batch folder> <result file> <export folder>
"""

import os
import re
import sys
import time

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "remote"))
from batch_client import Failure, Peer, check  # noqa: E402

SHARE = 0.1
SEQUENCES = ("Test", "L20")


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
            name = "lockin_%s.asc" % sequence
            export(peer, series, name)
            traces = read_traces(os.path.join(argv[3], name))
            values = {}
            for label, unit in (("CM", "F"), ("GM", "S"), ("GS", "S")):
                # A result's label carries its amplifier's number ("CM_1").
                named = [c for n, c in traces.items()
                         if re.fullmatch(r"%s(_\d+)?\[%s\]" % (label, unit), n)]
                check(len(named) == 1, "%s holds no %s: %r" % (name, label, sorted(traces)))
                values[label] = named[0][numpy.isfinite(named[0])]
            counts = [len(values[k]) for k in ("CM", "GM", "GS")]
            cm = numpy.mean(values["CM"]) / SHARE if counts[0] else float("nan")
            rm = SHARE / numpy.mean(values["GM"]) if counts[1] else float("nan")
            rs = SHARE / numpy.mean(values["GS"]) if counts[2] else float("nan")
            lines.append("%s %d %d %d %.9g %.9g %.9g" % (sequence, counts[0], counts[1],
                                                         counts[2], cm * 1e12, rm * 1e-6,
                                                         rs * 1e-6))
    except Failure as failure:
        sys.stderr.write("%s\n" % failure)
        return 1
    with open(argv[2] + ".part", "w") as f:
        f.write("".join(l + "\n" for l in lines))
    os.replace(argv[2] + ".part", argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
