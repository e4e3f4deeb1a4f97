#!/usr/bin/python3
"""A controlling program that exports while the program records (standard library only).

The program runs as a polling receiver whose batch folder is the first argument; this client is
the sender. It waits for the program's "Started" block and an open data file, selects the day's
first series (an I-V family recorded earlier) and starts the sequence named by the third
argument as a new series; while that series records, it exports the earlier series again and
again. Once the program is idle it reads the last analysis results, exports a sweep of the
earlier series and reads them again, exports the second series (another sequence) and reads
them a third time. Every value goes to the result file (second argument), one "name=value"
line each, for the caller to compare with what the program shows.

Usage: export_while_recording_client.py <batch folder> <result file> <sequence name>
Exits 0 when every reply had the expected form.
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "remote"))
from batch_client import Failure, Peer, check, expect  # noqa: E402
from lab_day_client import ask_one, online_results, parameters, state, wait_started  # noqa: E402


# An export that arrives while the program shows a sweep it has just recorded is refused (it
# would replay within that replay), and so is one whose target became the sweep being recorded
# (a new sweep is selected as it starts); the partner tries again.
BUSY = ("Reply_Export error: Cannot export while replaying",
        "Reply_Export error: Cannot export while acquiring")


def export(peer, name, busy_allowed=False, target=None):
    lines = ["Export OVERWRITE %s" % name]
    if target is not None:
        # The target and the export in one block: nothing selects in between.
        lines.insert(0, "SetTarget %s FALSE FALSE" % target)
    replies = [l for l in peer.ask(lines, 60.0)
               if not l.startswith(("FileUpdated", "TargetSelected"))]
    check(len(replies) == len(lines), "%s: %d replies expected, got %r" %
          (lines, len(lines), replies))
    if target is not None:
        check(replies[0] == "Reply_SetTarget  Done", "SetTarget %s: %r" % (target, replies[0]))
    reply = replies[-1]
    if busy_allowed and reply.startswith(BUSY):
        return False
    check(reply == "Reply_Export Done", "Export %s: %r" % (name, reply))
    return True


def select(peer, target):
    expect([ask_one(peer, "SetTarget %s FALSE FALSE" % target)], ["Reply_SetTarget  Done"],
           "SetTarget %s" % target)


def drive(peer, sequence, out):
    wait_started(peer, 30.0)
    expect(peer.ask(["SetSleep 0"]), [], "SetSleep 0")
    deadline = time.monotonic() + 30.0
    while parameters(peer, ["DataFile"])[0] == '""':
        check(time.monotonic() < deadline, "no data file open after 30 s")
        time.sleep(0.05)
    # The earlier family (group 1, series 1) is what the exports write.
    select(peer, "1,1,1,1,2")
    expect([ask_one(peer, 'ExecuteSequence "%s"' % sequence)],
           ["Reply_ExecuteSequence  Done"], "ExecuteSequence")
    exports = refused = 0
    acquiring = False
    deadline = time.monotonic() + 120.0
    while True:
        running = state(peer)
        if running == "Query_Acquiring":
            acquiring = True
            if export(peer, "earlier.asc", busy_allowed=True, target="1,1,1,1,2"):
                exports += 1
            else:
                refused += 1
        elif acquiring or time.monotonic() > deadline:
            break
        check(time.monotonic() < deadline, "the series still runs after 120 s")
    check(acquiring, "the series was never seen recording")
    out["exports"] = str(exports)
    out["refused"] = str(refused)
    out["before"] = ",".join(online_results(peer))
    select(peer, "1,1,1,1,3")  # sweep 1 of the earlier family
    export(peer, "sweep.asc")
    out["after_sweep"] = ",".join(online_results(peer))
    select(peer, "1,2,1,1,2")  # the lock-in series
    export(peer, "lockin.asc")
    out["after_series"] = ",".join(online_results(peer))


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    folder, result, sequence = sys.argv[1:4]
    peer = Peer(folder)
    out = {}
    status = 0
    try:
        drive(peer, sequence, out)
    except Failure as failure:
        out["failure"] = str(failure).replace("\n", " ")
        status = 1
    with open(result + ".part", "w", encoding="latin-1") as f:
        for key, value in out.items():
            f.write("%s=%s\n" % (key, value))
    os.replace(result + ".part", result)
    return status


if __name__ == "__main__":
    sys.exit(main())
