#!/usr/bin/python3
"""A controlling program on Quellmar's batch channel during a lab day (standard library only).

The program runs as a polling receiver whose batch folder is the first argument; this client
is the sender. It waits for the program's "Started" block and for an open data file, starts a
sequence of the pool as a series (the one named when the pool holds it, else a copy of the
pool's first one made longer with "NewSequence"), reads the last analysis results while the series runs, sets
a general marker, stops the series with the control window's Stop switch (the macro text of
"Set"), waits until the program is idle and reads the results of the last analysed sweep and
the marker back. Every reply line is written to the result file (second argument), one
"name=value" line each, for the caller to compare with what the program shows.

Usage: lab_day_client.py <batch folder> <result file> [sequence name]
Exits 0 when every reply had the expected form.
"""

import os
import re
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "remote"))
from batch_client import Failure, Peer, check, expect  # noqa: E402

# The results asked for: the first four functions of the analysis method.
RESULTS = 4
REAL = r"(.{12})"
MARKER_TEXT = "Client marker"
MARKER_NUMBER = 7


def wait_started(peer, limit):
    deadline = time.monotonic() + limit
    while time.monotonic() < deadline:
        if peer.read_file().startswith(b"+00000000\nStarted\n"):
            return
        time.sleep(0.02)
    raise Failure("no block \"Started\" within %.0f s: %r" % (limit, peer.read_file()[:200]))


def ask_one(peer, line, limit=20.0):
    """The single reply of one command; notices the program sends on its own are passed over."""
    lines = [l for l in peer.ask([line], limit) if not l.startswith(("FileUpdated",
                                                                      "TargetSelected"))]
    check(len(lines) == 1, "%s: one reply expected, got %r" % (line, lines))
    return lines[0]


def parameters(peer, names):
    """The values of GetParameters, split at the commas between them."""
    reply = ask_one(peer, "GetParameters " + " ".join(names))
    head = "Reply_GetParameters "
    check(reply.startswith(head), "GetParameters %s: %r" % (names, reply))
    values = reply[len(head):].split(",")
    check(len(values) == len(names), "GetParameters %s: %r" % (names, reply))
    return values


def online_results(peer):
    values = parameters(peer, ["Online-%d" % i for i in range(RESULTS)])
    for value in values:
        check(re.fullmatch(REAL, value) is not None, "a result in 12 characters: %r" % value)
        float(value)
    return values


def wait_data_file(peer, limit=30.0):
    """Waits until the program has a data file open (the user opens it at the start)."""
    deadline = time.monotonic() + limit
    while parameters(peer, ["DataFile"])[0] == '""':
        check(time.monotonic() < deadline, "no data file open after %.0f s" % limit)
        time.sleep(0.05)


def drive_and_report(folder, result, drive):
    """Drives the program through its batch folder with drive(peer, out); every value drive
    leaves in `out` (and a failure, as "failure") goes to the result file, one "name=value" line
    each. 0 when every reply had the expected form."""
    peer = Peer(folder)
    out = {}
    status = 0
    try:
        drive(peer, out)
    except Failure as failure:
        out["failure"] = str(failure).replace("\n", " ")
        status = 1
    with open(result + ".part", "w", encoding="latin-1") as f:
        for key, value in out.items():
            f.write("%s=%s\n" % (key, value))
    os.replace(result + ".part", result)
    return status


def state(peer):
    reply = ask_one(peer, "Query")
    check(reply.startswith("Query_"), "Query: %r" % reply)
    return reply


def drive(peer, sequence, out):
    wait_started(peer, 30.0)
    out["started"] = "yes"
    # The program looks at the channel on every pass, so that the series is stopped early.
    expect(peer.ask(["SetSleep 0"]), [], "SetSleep 0")
    # The data file is opened from the start-up file dialog by the user.
    wait_data_file(peer)
    names = re.findall(r'"([^"]*)"', ask_one(peer, "ListSequences"))
    check(names, "ListSequences names no sequence")
    if sequence not in names:
        # A series long enough to be stopped: the first sequence of the pool copied with
        # twenty sweeps of a step from -70 to -20 mV.
        sequence = "Remote"
        if sequence not in names:
            expect([ask_one(peer, 'NewSequence "%s" %s 0.05 0 20 3 0.005,-0.07, 0.02,-0.02, '
                                  '0.005,-0.07' % (names[0], sequence))],
                   ["Reply_NewSequence  Done"], "NewSequence")
    out["sequence"] = sequence
    expect([ask_one(peer, 'ExecuteSequence "%s"' % sequence)],
           ["Reply_ExecuteSequence  Done"], "ExecuteSequence")
    # While the series runs: at least two sweeps analysed before the results are read.
    deadline = time.monotonic() + 30.0
    acquiring = False
    while True:
        current = int(parameters(peer, ["CurrentSweep"])[0])
        running = state(peer)
        if current >= 3 and running == "Query_Acquiring":
            break
        acquiring = acquiring or running == "Query_Acquiring"
        check(running == "Query_Acquiring" or not acquiring,
              "the series ended before its third sweep: %s, sweep %d" % (running, current))
        check(time.monotonic() < deadline, "no third sweep after 30 s")
        time.sleep(0.01)
    out["running"] = ",".join(online_results(peer))
    expect([ask_one(peer, 'SetMarkerGeneral 0 %d "%s"' % (MARKER_NUMBER, MARKER_TEXT))],
           ["Reply_SetMarkerGeneral  Done"], "SetMarkerGeneral")
    # The control window's Stop switch: the series ends after the sweep it records.
    expect(peer.ask(["Set N Stop TRUE"]), [], "Set N Stop TRUE")
    deadline = time.monotonic() + 30.0
    while state(peer) != "Query_Idle":
        check(time.monotonic() < deadline, "the series still runs 30 s after Stop")
        time.sleep(0.02)
    out["last"] = ",".join(online_results(peer))
    out["sweeps"] = parameters(peer, ["SweepName"])[0]
    out["markers"] = ask_one(peer, "GetMarker 0")
    count = out["markers"][len("Reply_GetMarker  "):]
    check(count.isdigit(), "GetMarker 0: %r" % out["markers"])
    out["marker"] = ask_one(peer, "GetMarker %s" % count)


def main():
    if len(sys.argv) not in (3, 4):
        print(__doc__)
        return 2
    folder, result = sys.argv[1], sys.argv[2]
    sequence = sys.argv[3] if len(sys.argv) == 4 else ""
    return drive_and_report(folder, result, lambda peer, out: drive(peer, sequence, out))


if __name__ == "__main__":
    sys.exit(main())
