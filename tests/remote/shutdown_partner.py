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

Usage: shutdown_partner.py <path of the quellmar program>
Exits 0 when every check passed.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

from batch_client import Failure, check
from recording_partner import Run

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
    if fault != "works":
        check(lines[0].startswith("Reply_Shutdown Done, error: the data file was closed but "
                                  "could not be stored: "),
              "%s: the answer to Shutdown: %r" % (fault, lines[0]))
        check(status == 1, "%s: the program ended with status %s" % (fault, status))
        return "%s at sweep %d: %r, status %d" % (fault, begun, lines[0], status)
    check(lines[0] == "Reply_Shutdown Done", "the answer to Shutdown: %r" % lines[0])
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
    print("passed: " + "; ".join(results))
    return 0


if __name__ == "__main__":
    sys.exit(main())
