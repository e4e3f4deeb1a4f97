#!/usr/bin/python3
"""A controlling program that exports while the program records (standard library only).

The program runs as a polling receiver whose batch folder is the first argument; this client is
the sender. It waits for the program's "Started" block and an open data file, selects the day's
first series (an I-V family recorded earlier) and starts the sequence named by the third
argument as a new series; while that series records, it exports the earlier series again and
again, and it records the sequence again until three exports have run while a series recorded.
Once the program is idle it reads the last analysis results, exports a sweep of the earlier
series and reads them again, exports the second series (another sequence) and reads them a
third time. Every value goes to the result file (second argument), one "name=value"
line each, for the caller to compare with what the program shows.

Usage: export_while_recording_client.py <batch folder> <result file> <sequence name>
Exits 0 when every reply had the expected form.
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "remote"))
from batch_client import check, expect  # noqa: E402
from lab_day_client import (ask_one, drive_and_report, online_results, state,  # noqa: E402
                            wait_data_file, wait_started)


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
        # While a series records the reply adds that the recording moves the target on.
        check(replies[0] == "Reply_SetTarget  Done" or
              replies[0].startswith("Reply_SetTarget  Done, notice: "),
              "SetTarget %s: %r" % (target, replies[0]))
    reply = replies[-1]
    if busy_allowed and reply.startswith(BUSY):
        return False
    check(reply == "Reply_Export Done", "Export %s: %r" % (name, reply))
    return True


def select(peer, target):
    expect([ask_one(peer, "SetTarget %s FALSE FALSE" % target)], ["Reply_SetTarget  Done"],
           "SetTarget %s" % target)


# The exports that must run while a series records. How many fit into one series depends on
# the pace of the machine (a sanitizer on a loaded one takes longer for each): the series is
# recorded again until that many have run, however many series it takes.
EXPORTS_NEEDED = 3
MOST_SERIES = 20


def record_while_exporting(peer, sequence):
    """One series recorded while the earlier family is exported over and over: the exports
    answered Done and those refused while it ran."""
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
    return exports, refused


def drive(peer, sequence, out):
    wait_started(peer, 30.0)
    expect(peer.ask(["SetSleep 0"]), [], "SetSleep 0")
    wait_data_file(peer)
    # The earlier family (group 1, series 1) is what the exports write.
    select(peer, "1,1,1,1,2")
    exports = refused = series = 0
    while exports < EXPORTS_NEEDED:
        check(series < MOST_SERIES, "%d series recorded, and only %d exports ran while they did"
              % (series, exports))
        done, busy = record_while_exporting(peer, sequence)
        series += 1
        exports += done
        refused += busy
    out["exports"] = str(exports)
    out["refused"] = str(refused)
    out["series"] = str(series)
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
    return drive_and_report(folder, result, lambda peer, out: drive(peer, sequence, out))


if __name__ == "__main__":
    sys.exit(main())
