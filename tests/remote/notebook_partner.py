#!/usr/bin/python3
"""A controlling program that writes notes into Quellmar's notebook and looks for them in files.

Starts the program headless in a folder of its own on the simulated Tarvix unit, on the real
clock, as a receiver on the batch channel, sends notes with "WriteToNotebook" around a data set
(before "OpenFile NEW", after a series, after "Set @ File Close") and ends the program, then
reads every file of its folders back:

- auto-store-off: "NotebookAutoStore" not in the configuration (as in every new installation),
  with bundling on and off: the answer to "Shutdown" names the file that holds the notes, each
  note stands in exactly one file, and the set has no notebook of its own;
- moved-away: "Auto Store" on, the data folder moved away (an ejected medium) before
  "Shutdown": the notes are in a file in the program's own folder that the answer names;
- read-only-folder: the same with the data folder made unwritable (a write-protected share);
- read-only-notebook: "Auto Store" on, the set's notebook file "k.txt" made unwritable while the
  set is open: "Set @ Notebook Save" and the close say that the notes are not in "k.txt" and
  where they are, "k.txt" stays byte for byte, and a kill 2 s after the close finds every note
  in that file;
- full-disk: the data folder a small tmpfs filled up while the set is open (root only; skipped
  where none can be mounted): the answer to "Shutdown" names the file in the program's folder
  that holds the notes the set's notebook file could not take.

A file is made unwritable with "chattr +i" when run as root (root writes into read-only files),
else with its mode.

Usage: notebook_partner.py <path of the quellmar program>
Exits 0 when every check passed.
"""

import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

from batch_client import Failure, Program, check
from recording_partner import Channel, Run

SEQUENCE = "0 0 2 3 0.01,-0.07, 0.01,0.01, 0.01,-0.07"
STORED_IN = re.compile(r'the notebook\'s notes that no data set took are stored in "([^"]+)"')


def start(executable, root, name, keys):
    run = Run.__new__(Run)
    run.exports, run.numbered = [], 0
    run.program = Program(executable, os.path.join(root, name), "partner", board="Tarvix",
                          simulation="tarvix straight", keys=keys, real_clock=True)
    run.data, run.process = run.program.data, run.program.process
    run.channel = Channel(run.program.peer)
    run.program.wait_started(90.0)
    run.channel.ask("SetSleep 1m")
    run.make_sequence("Notes", SEQUENCE)
    return run


def note(run, text):
    check(run.channel.ask('WriteToNotebook "%s"' % text) == [], "WriteToNotebook %s" % text)


def series(run, what):
    reply = run.channel.ask("ExecuteSequence Notes")
    check(reply[:1] == ["Reply_ExecuteSequence  Done"] or
          (reply and reply[0].startswith("Reply_ExecuteSequence  Done,")),
          "%s: ExecuteSequence: %r" % (what, reply))
    run.wait_idle(60.0)


def shutdown(run, what):
    """The answer to Shutdown, once the program has ended with status 0."""
    lines = [line for line in run.channel.ask("Shutdown", limit=60.0) if line != "FileClosed"]
    try:
        status = run.process.wait(60)
    except subprocess.TimeoutExpired:
        raise Failure("%s: the program still runs 60 s after Shutdown" % what)
    check(len(lines) == 1, "%s: the answers to Shutdown: %r" % (what, lines))
    return lines[0], status


def files_under(*folders):
    """Every plain file under the folders, with its bytes."""
    found = {}
    for folder in folders:
        for top, _, names in os.walk(folder):
            for name in names:
                path = os.path.join(top, name)
                if os.path.isfile(path) and not os.path.islink(path):
                    with open(path, "rb") as f:
                        found[path] = f.read()
    return found


def once_each(notes, *folders):
    """Each note stands in exactly one file of the folders."""
    files = files_under(*folders)
    for text in notes:
        holders = [p for p, b in files.items() if (text + "\n").encode() in b]
        check(len(holders) == 1, "%r stands in %d files: %r" % (text, len(holders), holders))
        check(files[holders[0]].count((text + "\n").encode()) == 1, "%r twice" % text)


def unwritable(path, on):
    if os.geteuid() == 0:
        subprocess.run(["chattr", "+i" if on else "-i", path], check=True)
    else:
        mode = os.stat(path).st_mode
        os.chmod(path, mode & ~0o222 if on else mode | 0o200)


def md5(path):
    with open(path, "rb") as f:
        return hashlib.md5(f.read()).hexdigest()


def auto_store_off(executable, root, bundle):
    what = "auto-store-off, bundle %s" % ("on" if bundle else "off")
    run = start(executable, root, "off-%d" % bundle, {"UseBundle": "TRUE" if bundle else "FALSE"})
    try:
        notes = ["%s before the set" % what, "%s in the set" % what, "%s after the close" % what]
        note(run, notes[0])
        check(run.channel.ask("OpenFile NEW off.dat") == [], "%s: OpenFile NEW" % what)
        series(run, what)
        note(run, notes[1])
        check(run.channel.ask("Set @ File Close") == [], "%s: Set @ File Close" % what)
        note(run, notes[2])
        answer, status = shutdown(run, what)
        check(status == 0, "%s: the program ended with status %s" % (what, status))
        match = STORED_IN.search(answer)
        check(answer.startswith("Reply_Shutdown Done, notice: ") and match is not None,
              "%s: the answer to Shutdown: %r" % (what, answer))
        file = match.group(1)
        check(os.path.dirname(file) == run.data, "%s: the notes went to %s" % (what, file))
        with open(file, "rb") as f:
            kept = f.read().decode("latin-1")
        check(all(n in kept for n in notes), "%s: %s holds %r" % (what, file, kept))
        check(('are stored in "%s".' % file) in kept, "%s: the file does not name itself" % what)
        once_each(notes, run.data, run.program.home)
        check(not os.path.exists(os.path.join(run.data, "off.txt")),
              "%s: the set has a notebook file with Auto Store off" % what)
        return "%s: %s" % (what, os.path.basename(file))
    finally:
        run.program.stop()


def data_folder_lost(executable, root, fault):
    """Auto Store on, a note after the close, the data folder moved away or made unwritable."""
    run = start(executable, root, fault, {"NotebookAutoStore": "TRUE"})
    try:
        check(run.channel.ask("OpenFile NEW gone.dat") == [], "%s: OpenFile NEW" % fault)
        series(run, fault)
        check(run.channel.ask("Set @ File Close") == [], "%s: Set @ File Close" % fault)
        text = "%s: a note after the close" % fault
        note(run, text)
        data = run.data
        if fault == "moved-away":
            os.rename(data, data + "-away")
        else:
            unwritable(data, True)
        try:
            answer, status = shutdown(run, fault)
        finally:
            if fault != "moved-away":
                unwritable(data, False)
        check(status == 0, "%s: the program ended with status %s" % (fault, status))
        match = STORED_IN.search(answer)
        check(match is not None, "%s: the answer to Shutdown: %r" % (fault, answer))
        file = match.group(1)
        check(os.path.dirname(file) + "/" == run.program.home + "/",
              "%s: the note went to %s" % (fault, file))
        with open(file, "rb") as f:
            check((text + "\n").encode() in f.read(), "%s: %s lacks the note" % (fault, file))
        return "%s: %s" % (fault, answer[len("Reply_Shutdown Done, "):])
    finally:
        run.program.stop()


def read_only_notebook(executable, root):
    what = "read-only-notebook"
    run = start(executable, root, what, {"NotebookAutoStore": "TRUE", "UseBundle": "FALSE"})
    txt = os.path.join(run.data, "k.txt")
    made = False
    try:
        check(run.channel.ask("OpenFile NEW k.dat") == [], "OpenFile NEW k.dat")
        notes = ["k note %d" % i for i in range(1, 5)]
        note(run, notes[0])
        series(run, what)
        with open(txt, "rb") as f:
            check((notes[0] + "\n").encode() in f.read(), "k.txt lacks the first note")
        unwritable(txt, True)
        made = True
        before = md5(txt)
        note(run, notes[1])
        save = run.channel.ask("Set @ Notebook Save")
        check(len(save) == 1 and save[0].startswith("Reply_Set Done, ") and '"k.txt"' in save[0]
              and "k-notebook-1.txt" in save[0], "Set @ Notebook Save: %r" % save)
        note(run, notes[2])
        series(run, what)
        note(run, notes[3])
        close = run.channel.ask("Set @ File Close")
        check(len(close) == 1 and 'not in "k.txt"' in close[0]
              and 'in "k-notebook-1.txt"' in close[0], "Set @ File Close: %r" % close)
        time.sleep(2.0)
        run.process.kill()
        run.process.wait(10)
        check(md5(txt) == before, "k.txt changed")
        moved = os.path.join(run.data, "k-notebook-1.txt")
        with open(moved, "rb") as f:
            kept = f.read()
        missing = [n for n in notes if (n + "\n").encode() not in kept]
        check(not missing, "k-notebook-1.txt lacks %r" % missing)
        return "%s: %s" % (what, close[0][len("Reply_Set Done, "):])
    finally:
        if made:
            unwritable(txt, False)
        run.program.stop()


def full_disk(executable, root):
    what = "full-disk"
    folder = os.path.join(root, what, "partner", "Data")
    os.makedirs(folder, mode=0o700)
    if os.geteuid() != 0 or subprocess.run(
            ["mount", "-t", "tmpfs", "-o", "size=4m,mode=0700", "tmpfs", folder],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode != 0:
        return "full-disk skipped (no tmpfs could be mounted)"
    run = None
    try:
        run = start(executable, root, what, {"NotebookAutoStore": "TRUE", "UseBundle": "FALSE"})
        check(run.channel.ask("OpenFile NEW f.dat") == [], "OpenFile NEW f.dat")
        note(run, "f note 1")
        series(run, what)
        with open(os.path.join(folder, "filler"), "wb") as f:
            try:
                while True:
                    f.write(b"\0" * 65536)
                    f.flush()
            except OSError:
                pass
        # More than the last page of "f.txt" still takes.
        notes = ["f note %03d while the disk is full, %s" % (i, "x" * 40) for i in range(200)]
        for text in notes:
            note(run, text)
        answer, _ = shutdown(run, what)
        match = re.search(r'those it does not hold are stored in "([^"]+)"', answer)
        check(match is not None, "%s: the answer to Shutdown: %r" % (what, answer))
        file = match.group(1)
        check(file.startswith(run.program.home), "%s: the notes went to %s" % (what, file))
        with open(file, "rb") as f:
            kept = f.read()
        with open(os.path.join(folder, "f.txt"), "rb") as f:
            kept += f.read()
        missing = [n for n in notes if (n + "\n").encode() not in kept]
        check(not missing, "%s: %d notes in no file, as %r" % (what, len(missing), missing[:1]))
        return "%s: %s" % (what, answer[len("Reply_Shutdown Done, "):])
    finally:
        if run is not None:
            run.program.stop()
        subprocess.run(["umount", "-l", folder])


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    executable = os.path.abspath(sys.argv[1])
    results = []
    with tempfile.TemporaryDirectory(prefix="notebook_partner_") as root:
        os.chmod(root, 0o700)
        steps = [lambda: auto_store_off(executable, root, False),
                 lambda: auto_store_off(executable, root, True),
                 lambda: data_folder_lost(executable, root, "moved-away"),
                 lambda: data_folder_lost(executable, root, "read-only-folder"),
                 lambda: read_only_notebook(executable, root),
                 lambda: full_disk(executable, root)]
        for step in steps:
            try:
                results.append(step())
            except Failure as failure:
                print("FAILED after %s: %s" % ("; ".join(results) or "nothing", failure))
                return 1
    print("passed:\n  " + "\n  ".join(results))
    return 0


if __name__ == "__main__":
    sys.exit(main())
