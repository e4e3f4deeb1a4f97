#!/usr/bin/python3
"""A controlling program that ends Quellmar with Shutdown while a series records.

Starts the program headless in a folder of its own on the simulated Tarvix unit looped straight
back, on the real clock, as a receiver on the batch channel; makes a data file and a series of
400 sweeps of 30 ms, and once a given sweep has begun sends "Shutdown" and "Query" in one block:

- works: the answer is "Reply_Shutdown Done", the program ends with status 0, and the data
  folder holds the set as one bundled file with every sweep finished before the stop, each of
  its full length, as tests/tools/set_read.py (a reader written apart from the program) reads it;
- removed: the data folder is removed at sweep 12; the answer is "Reply_Shutdown Done, error:
  the data file was closed but could not be stored: ..." and the status 1;
- full: the data folder is a small tmpfs filled up at sweep 8 (root only; skipped where it
  cannot be mounted); the same answer and status.

In every case the "Query" after Shutdown is answered as not done, after the Shutdown's answer.

Then a Stop asked for in the Shutdown's block, 2 s into a sweep of 34 s: "Set N Stop TRUE",
"GetChildren" of the group and of the series, "GetTarget" and "Shutdown". The counts wait for
the Stop to be served and name the sweep; the program's end keeps it whole, however long it
still runs (every word of it the stimulus word put out), and exits with status 0. The same block
while the sweep waits for a trigger that never comes: the counts and the target leave the sweep
out, and the Shutdown's answer tells that it is not kept.

Usage: shutdown_partner.py <path of the quellmar program>
Exits 0 when every check passed.
"""

import json
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

from batch_client import Failure, Program, check
from recording_partner import Channel, Run

SET_READ = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tools", "set_read.py")
NOT_DONE = 'error_shutting_down: not done: the Shutdown before it ends the program: "Query"'


def sweep_now(run):
    return run.target()[2]


def shutdown_during_series(program, root, fault):
    root = os.path.join(root, fault)
    os.makedirs(root, mode=0o700)
    run = Run(program, root)
    data = run.program.data
    mounted = False
    try:
        if fault == "full":
            if os.geteuid() != 0 or subprocess.run(
                    ["mount", "-t", "tmpfs", "-o", "size=4m,mode=0700", "tmpfs", data],
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
                return "full skipped (no tmpfs could be mounted)"
            mounted = True
        return record_and_shut_down(run, data, fault)
    finally:
        run.program.stop()
        if mounted:
            subprocess.run(["umount", "-l", data])


def record_and_shut_down(run, data, fault):
    run.program.wait_started(90.0)
    channel = run.channel
    channel.ask("SetSleep 1m")
    check(channel.ask("OpenFile NEW rec.dat") == [], "OpenFile NEW")
    run.make_sequence("Long", "0 0 400 3 0.01,-0.07, 0.01,0.01, 0.01,-0.07")
    check(channel.ask("ExecuteSequence Long") == ["Reply_ExecuteSequence  Done"],
          "ExecuteSequence Long")
    at = {"works": 12, "removed": 12, "full": 8}[fault]
    deadline = time.monotonic() + 60
    while sweep_now(run) < at:
        check(time.monotonic() < deadline, "sweep %d did not begin within a minute" % at)
        time.sleep(0.005)
    begun = sweep_now(run)
    if fault == "removed":
        shutil.rmtree(data)
    elif fault == "full":
        with open(os.path.join(data, "filler"), "wb") as f:
            try:
                while True:
                    f.write(b"\0" * 65536)
                    f.flush()
            except OSError:
                pass
    peer = run.program.peer
    signature = peer.next_signature()
    peer.write_block(signature, ["Shutdown", "Query"])
    try:
        status = run.program.process.wait(60)
    except subprocess.TimeoutExpired:
        raise Failure("%s: the program still runs 60 s after Shutdown" % fault)
    lines = [line for line in peer.wait_block(signature, 5.0) if line != "FileClosed"]
    check(len(lines) == 2 and lines[1] == NOT_DONE,
          "%s: the answers to Shutdown and Query: %r" % (fault, lines))
    # The sweep the Shutdown cut off ends as a Break ends it, "BreakStore" off: the answer says
    # it is not kept (unless the Shutdown came between two sweeps, or once the sweep had been
    # read whole, on a slow machine).
    done = re.match(r'Reply_Shutdown Done(, notice: sweep 1_1_\d+ ended as a Break ends it: (it '
                    r'is not kept \(a Break keeps no sweep without "BreakStore"\)|0\.030 s of it '
                    r'kept))?', lines[0])
    check(done is not None, "%s: the answer to Shutdown: %r" % (fault, lines[0]))
    if fault != "works":
        check(lines[0][done.end():].startswith(", error: the data file was closed but could "
                                               "not be stored: "),
              "%s: the answer to Shutdown: %r" % (fault, lines[0]))
        check(status == 1, "%s: the program ended with status %s" % (fault, status))
        return "%s at sweep %d: %r, status %d" % (fault, begun, lines[0], status)
    check(done.end() == len(lines[0]), "the answer to Shutdown: %r" % lines[0])
    check(status == 0, "the program ended with status %s" % status)
    files = sorted(f for f in os.listdir(data) if f.startswith("rec"))
    check(files == ["rec.dat"], "the set's files are %r" % files)
    out = subprocess.run([sys.executable, SET_READ, os.path.join(data, "rec")],
                         capture_output=True, text=True)
    read = json.loads(out.stdout)
    check("error" not in read, "set_read: %r" % read)
    check(read["bundle"], "the set is not one bundled file")
    check(not read["problems"], "set_read finds problems: %r" % read["problems"])
    check(len(read["series"]) == 1, "%d series" % len(read["series"]))
    sweeps = read["series"][0]["sweeps"]
    check(begun - 1 <= len(sweeps) <= begun,
          "%d sweeps stored; sweep %d had begun at the Shutdown" % (len(sweeps), begun))
    # Each sweep whole: of one length (the sweep cut off by the stop is not there).
    points = sorted({t["points"] for w in sweeps for t in w["traces"]})
    check(len(points) == 1 and points[0] > 0, "sweeps of %r points" % points)
    return "works at sweep %d: %d whole sweeps of %d points in the bundle, status 0" % (
        begun, len(sweeps), points[0])


def stop_then_shutdown(program, root, trigger):
    """The Stop and the Shutdown in one block, 2 s into a sweep of 34 s (or one that waits for
    its trigger)."""
    name = "trigger" if trigger else "stop"
    root = os.path.join(root, name)
    os.makedirs(root, mode=0o700)
    run = Run.__new__(Run)
    run.exports, run.numbered = [], 0
    # A sweep of 34 s at the pool's 50 us is 680,000 points: more than the default buffers take.
    run.program = Program(program, root, "partner", board="Tarvix", simulation="tarvix straight",
                          keys={"BreakStore": "FALSE", "NextMaxSamplePoints": "1000000"},
                          real_clock=True)
    run.data, run.process = run.program.data, run.program.process
    run.channel = Channel(run.program.peer)
    try:
        run.program.wait_started(90.0)
        channel = run.channel
        channel.ask("SetSleep 1m")
        check(channel.ask("OpenFile NEW rec.dat") == [], "OpenFile NEW")
        run.make_sequence("Short", "0 0 2 3 0.05,-0.07, 0.2,0.01, 0.05,-0.07")
        check(channel.ask("ExecuteSequence Short") == ["Reply_ExecuteSequence  Done"], "Short")
        run.wait_idle()
        run.make_sequence("Long", "0 %d 1 3 1.0,-0.07, 32.0,0.01, 1.0,-0.07" % (2 if trigger else 0))
        check(channel.ask("ExecuteSequence Long") == ["Reply_ExecuteSequence  Done"], "Long")
        time.sleep(2.0)
        peer = run.program.peer
        signature = peer.next_signature()
        peer.write_block(signature, ["Set N Stop TRUE", "GetChildren 1,1,1,1,1",
                                     "GetChildren 1,2,1,1,2", "GetTarget", "Shutdown"])
        try:
            status = run.program.process.wait(90)
        except subprocess.TimeoutExpired:
            raise Failure("%s: the program still runs 90 s after Shutdown" % name)
        lines = [line for line in peer.wait_block(signature, 5.0)
                 if line != "FileClosed" and not line.startswith("Reply_Set ")]
        check(status == 0, "%s: the program ended with status %s" % (name, status))
        read = json.loads(subprocess.run([sys.executable, SET_READ, os.path.join(run.data, "rec")],
                                         capture_output=True, text=True).stdout)
        check("error" not in read and not read["problems"], "%s: set_read: %r" % (name, read))
        series = read["series"]
        if trigger:
            check(lines == ["Reply_GetChildren  1",
                            "Reply_GetChildren  failed: Cannot count while acquiring: series 1_2 "
                            "is being recorded", "Reply_GetTarget  1,1,2,1,3",
                            "Reply_Shutdown Done, notice: sweep 1_2_1 is not kept: it was "
                            "waiting for its trigger"],
                  "%s: the answers: %r" % (name, lines))
            check(len(series) == 1, "%s: %d series kept" % (name, len(series)))
            return "a sweep waiting for its trigger: not counted, not kept, told"
        check(lines == ["Reply_GetChildren  2", "Reply_GetChildren  1", "Reply_GetTarget  1,2,1,1,3",
                        "Reply_Shutdown Done"], "%s: the answers: %r" % (name, lines))
        check(len(series) == 2 and len(series[1]["sweeps"]) == 1,
              "%s: the set holds %r" % (name, series))
        trace = series[1]["sweeps"][0]["traces"][0]
        check(trace["points"] == 680000, "%s: the sweep kept holds %d points" % (name, trace["points"]))
        with open(os.path.join(run.data, "rec.dat"), "rb") as f:
            f.seek(trace["data"])
            words = struct.unpack("<%dh" % trace["points"], f.read(2 * trace["points"]))
        # The stimulus put out, word for word (3200 words a volt): 1 s at -70 mV, 32 s at 10 mV,
        # 1 s at -70 mV.
        edge = 20000
        wrong = sum(1 for i, w in enumerate(words)
                    if w != (32 if edge <= i < len(words) - edge else -224))
        check(wrong == 0, "%s: %d words of the sweep kept are not those put out" % (name, wrong))
        return "Stop and Shutdown 2 s into a sweep of 34 s: kept whole (680,000 words)"
    finally:
        run.program.stop()


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    program = os.path.abspath(sys.argv[1])
    results = []
    with tempfile.TemporaryDirectory(prefix="shutdown_partner_") as root:
        os.chmod(root, 0o700)
        for fault in ("works", "removed", "full"):
            try:
                results.append(shutdown_during_series(program, root, fault))
            except Failure as failure:
                print("FAILED after %s: %s" % ("; ".join(results) or "nothing", failure))
                return 1
        for trigger in (False, True):
            try:
                results.append(stop_then_shutdown(program, root, trigger))
            except Failure as failure:
                print("FAILED after %s: %s" % ("; ".join(results) or "nothing", failure))
                return 1
    print("passed: " + "; ".join(results))
    return 0


if __name__ == "__main__":
    sys.exit(main())
