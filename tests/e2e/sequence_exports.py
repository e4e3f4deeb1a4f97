"""What the clients share that record sequences of the pool through Quellmar's batch channel and
read the exported sweeps back with numpy (written apart from the program's code).

The program runs as a polling receiver whose batch folder is the client's first argument. The
client runs each sequence as a series of its own in the open data file, one after the other,
selects that series' sweep and exports it as ASCII into the folder given as its third argument,
and measures the export; the result file (second argument) gets the lines of every measure. A
failure ends the client with status 1 and its cause on the standard error stream.
"""

import os
import re
import sys
import time

import numpy

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "remote"))
from batch_client import Failure, Peer, check  # noqa: E402
from lab_day_client import ask_one, wait_started  # noqa: E402

# A series of a chirp or a lock-in sine takes longer than a single step: each command, and the
# "Started" block, is given a minute.
LIMIT = 60.0


def ask(peer, line):
    return ask_one(peer, line, LIMIT)


def record(peer, sequence):
    """Runs the sequence and waits until the program is idle again."""
    reply = ask(peer, "ExecuteSequence %s" % sequence)
    check(reply == "Reply_ExecuteSequence  Done", "ExecuteSequence %s: %r" % (sequence, reply))
    deadline = time.monotonic() + 120.0
    while True:
        state = ask(peer, "Query")
        check(state in ("Query_Idle", "Query_Acquiring"), "Query: %r" % state)
        if state == "Query_Idle":
            return
        check(time.monotonic() < deadline, "%s still runs after 120 s" % sequence)
        time.sleep(0.05)


def export(peer, series, name):
    """The first sweep of the series (of the first group) exported under the name."""
    reply = ask(peer, "SetTarget 1,%d,1,1,3 TRUE FALSE" % series)
    check(reply == "Reply_SetTarget  Done", "SetTarget of series %d: %r" % (series, reply))
    reply = ask(peer, "Export OVERWRITE %s" % name)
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


def main(argv, usage, sequences, prefix, measure):
    """Records and exports each of the sequences, as "<prefix>_<sequence>.asc", and writes the
    lines measure(sequence, name, traces) gives for each export to the result file."""
    if len(argv) != 4:
        sys.stderr.write(usage)
        return 2
    peer = Peer(argv[1])
    lines = []
    try:
        wait_started(peer, LIMIT)
        for series, sequence in enumerate(sequences, 1):
            record(peer, sequence)
            name = "%s_%s.asc" % (prefix, sequence)
            export(peer, series, name)
            lines += measure(sequence, name, read_traces(os.path.join(argv[3], name)))
    except Failure as failure:
        sys.stderr.write("%s\n" % failure)
        return 1
    with open(argv[2] + ".part", "w") as f:
        f.write("".join(l + "\n" for l in lines))
    os.replace(argv[2] + ".part", argv[2])
    return 0
