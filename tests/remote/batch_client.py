#!/usr/bin/python3
"""A controlling program of Quellmar's batch files, written apart from the program's code.

It starts the program headless in a folder of its own (QUELLMAR_HOME) as a polling receiver on
the simulated ITC-18, sends command blocks through "ZorvBatch.In" and compares every reply block
in "ZorvBatch.Out" exactly: the start, heartbeat and time, errors, the sleep interval, item
access, window events, the program's own words (state, user values, parameters, sweep
information, notices), a load of 10,000 command lines, one block of 3,000 lines, Terminate,
and a Shutdown that ends the program. Then, with notices on, it records a series by remote
control into a new data file (a sequence made and changed through its record blocks, checked
and run, the tree read and a sweep selected by path, the notices of the update and the
selection, the sweep exported into the file the command names), kills the program the moment
it answers Shutdown and finds the set whole in one file, and reads the file back in a second
run. A Set that names a window, menu, command or item that is not there says which. Refused and failed commands (unknown windows, a chained protocol the program does
not run or that is not there, a protocol file or sequence that is not there, a text file named like a data file)
answer their failure and its cause, and a pool file opens while the sequence editor is closed.
A failed open leaves the program as it was: after one at the start a series is refused for want
of a data file, and a refused file, or a damaged one with a data file's mark, changes no file of
the folder. A FIFO, folder or socket named to an open is refused within a second with what
it is, and the set open before stays open. A pool file that cannot be opened leaves the
analysis methods, sequences and protocols in memory, edits and all, and the files the settings
name for them. While a series is recorded, an open and the file commands played by Set answer their
refusal with the cause; a new file is made at the first asking after the open set was kept under
a name of its own. A Set line whose work asks a question answers as the answer left the work:
nothing when it was done, the question and its answer when it was not. With combined names the
start reads a protocol file written without them.

Block format (both files): a sign ("-" while the block is written, "+" when it is complete),
eight decimal digits of the signature, a line end, then text lines, each ended by a line end.
The writer puts the "+" last. A reply block carries the signature of the block it answers.

Usage: batch_client.py <path of the quellmar program>
Standard library only; exits 0 when every check passed.
"""

import hashlib
import os
import random
import re
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time

TIME_OF_DAY = re.compile(r"\d\d:\d\d:\d\d\.\d\d\d")
SI = {"y": 1e-24, "z": 1e-21, "a": 1e-18, "f": 1e-15, "p": 1e-12, "n": 1e-9, "u": 1e-6,
      "m": 1e-3, "k": 1e3, "M": 1e6, "G": 1e9, "T": 1e12, "P": 1e15, "E": 1e18, "Z": 1e21,
      "Y": 1e24}


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def si_number(text):
    """A number with an optional SI letter after it ("100.0m" is 0.1)."""
    text = text.strip()
    factor = 1.0
    if text and text[-1] in SI:
        factor = SI[text[-1]]
        text = text[:-1]
    return float(text) * factor


class Peer:
    """The sender's side: writes ZorvBatch.In, reads ZorvBatch.Out."""

    def __init__(self, folder):
        self.commands = os.path.join(folder, "ZorvBatch.In")
        self.replies = os.path.join(folder, "ZorvBatch.Out")
        self.signature = 0
        fd = os.open(self.commands, os.O_RDWR | os.O_CREAT | os.O_NOFOLLOW, 0o600)
        os.close(fd)

    def next_signature(self):
        self.signature += 2
        if self.signature > 99999996:
            self.signature = 0
        return self.signature

    def write_block(self, signature, lines):
        body = b"".join(line.encode("latin-1") + b"\n" for line in lines)
        fd = os.open(self.commands, os.O_RDWR | os.O_NOFOLLOW)
        try:
            os.pwrite(fd, b"-%08d\n" % signature, 0)
            os.pwrite(fd, body, 10)
            os.ftruncate(fd, 10 + len(body))
            os.pwrite(fd, b"+", 0)
        finally:
            os.close(fd)

    def read_file(self):
        try:
            with open(self.replies, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return b""

    @staticmethod
    def parse(data):
        """(sign, signature, lines, end offset) of the block at the start of data."""
        if len(data) < 10 or data[9:10] != b"\n" or not data[1:9].isdigit():
            return None
        lines = []
        position = 10
        while position < len(data):
            end = data.find(b"\n", position)
            if end < 0 or end == position or data[position] == 0:
                break
            lines.append(data[position:end].decode("latin-1"))
            position = end + 1
        return chr(data[0]), int(data[1:9]), lines, position

    def wait_block(self, signature, limit=10.0):
        """The complete reply block of the signature, read twice alike."""
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            data = self.read_file()
            block = self.parse(data)
            if block and block[0] == "+" and block[1] == signature:
                again = self.read_file()
                if again == data:
                    check(block[3] == len(data),
                          "the out-file goes on after the block: %r" % data[block[3]:][:80])
                    return block[2]
            time.sleep(0.002)
        raise Failure("no reply block %d within %.0f s; the out-file holds %r"
                      % (signature, limit, self.read_file()[:200]))

    def ask(self, lines, limit=10.0):
        signature = self.next_signature()
        self.write_block(signature, lines)
        return self.wait_block(signature, limit)


SETTINGS = """CONFIGURATION "Quellmar"
FileVersion 949
NextMBBufferSize 16
IsLittleEndian TRUE
NeverStored FALSE
FileOS 2
ADBoard "{board}"
AskForData FALSE
BatchCommKind 1
BatchCommPolling TRUE
BatchCommAddresses 0
BatchCommTarget 1
BatchCommNoWrite {nowrite}
BatchCommPath "{folder}/"
BatchCommSync {sync}
DataFile "{data}/NoName.dat"
{keys}CRC 0
"""


class Program:
    """The program started headless in root/name as a polling receiver: by default on the
    simulated ITC-18 with the model cell; `keys` are further configuration keys and values, and
    `real_clock` keeps a simulation clock of the caller's environment from reaching it."""

    def __init__(self, executable, root, name, nowrite=False, sync=False, data=None,
                 board="ITC-18", simulation="cell", keys=None, real_clock=False):
        self.home = os.path.join(root, name, "Program")
        self.folder = os.path.join(root, name, "Batch")
        self.data = data or os.path.join(root, name, "Data")
        os.makedirs(self.home, mode=0o700)
        os.makedirs(self.folder, mode=0o700)
        os.makedirs(self.data, mode=0o700, exist_ok=True)
        with open(os.path.join(self.home, "Quellmar.set"), "w", encoding="latin-1") as f:
            f.write(SETTINGS.format(folder=self.folder, nowrite="TRUE" if nowrite else "FALSE",
                                    sync="TRUE" if sync else "FALSE", data=self.data,
                                    board=board, keys="".join("%s %s\n" % item for item in
                                                              (keys or {}).items())))
        self.peer = Peer(self.folder)
        env = dict(os.environ)
        env.update({"QUELLMAR_HOME": self.home, "QT_QPA_PLATFORM": "offscreen",
                    "QUELLMAR_SIM": simulation})
        if real_clock:
            env.pop("QUELLMAR_SIM_CLOCK", None)
        self.log_path = os.path.join(root, name + ".log")
        self.log = open(self.log_path, "wb")
        self.process = subprocess.Popen([executable], env=env, cwd=self.home,
                                        stdout=self.log, stderr=subprocess.STDOUT)

    def wait_started(self, limit=60.0):
        deadline = time.monotonic() + limit
        while time.monotonic() < deadline:
            check(self.process.poll() is None,
                  "the program ended at its start (%s)" % self.process.returncode)
            if self.peer.read_file() == b"+00000000\nStarted\n":
                return
            time.sleep(0.02)
        raise Failure("no block \"Started\" within %.0f s: %r" % (limit, self.peer.read_file()))

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


def expect(lines, wanted, what):
    check(lines == wanted, "%s: expected %r, got %r" % (what, wanted, lines))


def expect_time(line, word, what):
    check(line.startswith(word) and TIME_OF_DAY.fullmatch(line[len(word):]) is not None,
          "%s: %r is no %r with a time of day" % (what, line, word))


def transport_commands(program):
    peer = program.peer
    lines = peer.ask(["Heartbeat"])
    check(len(lines) == 1, "Heartbeat: one reply, got %r" % lines)
    expect_time(lines[0], "Heartbeat ", "Heartbeat")

    lines = peer.ask(["GetTime", "GetTime x", "Unknown_Word 1"])
    check(len(lines) == 3, "GetTime: three replies, got %r" % lines)
    expect_time(lines[0], "Time ", "GetTime")
    expect(lines[1:], ['error_not_found: "GetTime "', 'error_not_found: "Unknown_Word "'],
           "unknown words")

    expect(peer.ask(["SetSleep 100m"]), [], "SetSleep")
    lines = peer.ask(["ConnectionIdentify"])
    check(len(lines) == 1, "ConnectionIdentify: one reply, got %r" % lines)
    match = re.fullmatch(r"ConnectionProperties Receiver, Polling, Connections= 1, Target= 1, "
                         r"Sleep= (.*)", lines[0])
    check(match is not None, "ConnectionIdentify: %r" % lines[0])
    check(abs(si_number(match.group(1)) - 0.1) < 1e-12, "SetSleep 100m: %r" % lines[0])

    lines = peer.ask(["SystemEvent Window Nope Show"])
    check(len(lines) == 1 and lines[0].startswith('error_range: no window "Nope" is open; the open '
                                                  'windows are ')
          and '"Control"' in lines[0] and lines[0].endswith(': "SystemEvent "'),
          "SystemEvent of a missing window: %r" % lines)
    expect(peer.ask(["WriteToNotebook \"from the client\"", "acknowledged"]), [],
           "lines without replies")


def items(program):
    """Get of a checked box: its name and TRUE, after Set has checked it (the control window,
    macro name "N", and its switch "Store")."""
    peer = program.peer
    lines = peer.ask(["Set Tst Nothing 1", "Get Nowhere Flag"])
    check(len(lines) == 2 and lines[0].startswith('error_syntax: Reply_Set  no window is named '
                                                  '"Tst"; the open windows are ')
          and '"N"' in lines[0] and lines[0].endswith(': "Tst Nothing 1"')
          and lines[1].startswith('error_syntax: no window is named "Nowhere"; the open windows '
                                  'are ')
          and lines[1].endswith(': "Get "'), "unresolved items: %r" % lines)
    # A Set that names a menu, a command or an item that is not there says which, and what
    # there is; nothing is played.
    for line, cause in (('Set @ File "Nope Nothing"',
                         'the menu "File" has no command "Nope Nothing"; its commands are named '),
                        ("Set @ Nowindow Item", 'no menu is named "Nowindow"; the menus are named '),
                        ("Set @ Replay Nope",
                         'the menu "Replay" has no command "Nope"; its commands are named '),
                        ("Set N Nope TRUE", 'the window "N" has no item "Nope"')):
        lines = peer.ask([line])
        check(len(lines) == 1 and lines[0].startswith("error_syntax: Reply_Set  " + cause)
              and lines[0].endswith(': "%s"' % line[4:]), "%s: %r" % (line, lines))
    expect(peer.ask(["Query"]), ["Query_Idle"], "nothing was played")
    expect(peer.ask(["Set N Store TRUE"]), [], "Set of a checked box")
    expect(peer.ask(["Get N Store"]), ["Reply_Get Store TRUE"], "Get of a checked box")
    expect(peer.ask(["GetItemStatus N Store"]),
           ["Reply_GetItemStatus Store  = Enabled, Visible, Executable"], "GetItemStatus")


def command_set(program):
    """The program's own words: the state, user values, parameters, sweep information and a
    partner's notice of a file that is no data file."""
    peer = program.peer
    expect(peer.ask(["Query", "Query x"]), ["Query_Idle", 'error_not_found: "Query "'], "Query")
    expect(peer.ask(["SetValue 3 2.5", "SetValue 32 1"]),
           ["Reply_SetValue  Done",
            'error_range: the value\'s index takes 0 to 31, not 32: "SetValue "'], "SetValue")
    lines = peer.ask(["GetParameters Value-3 AD-2", "GetParameters Value-32"])
    check(len(lines) == 2, "GetParameters: two replies, got %r" % lines)
    match = re.fullmatch(r"Reply_GetParameters (.{12}),(.{12})", lines[0])
    check(match is not None, "GetParameters Value-3 AD-2: %r" % lines[0])
    check(abs(float(match.group(1)) - 2.5) < 1e-9, "user value 3: %r" % lines[0])
    float(match.group(2))
    expect(lines[1:], ['error_range: "Value-32": the values are 0 to 31'],
           "GetParameters Value-32")
    lines = peer.ask(["SweepInfoExt"])
    check(len(lines) == 1 and lines[0] in ("Reply_SweepInfoExt error_file_not_open",
                                           "Reply_SweepInfoExt error_nil"),
          "SweepInfoExt before any sweep: %r" % lines)
    # File notices are switched off ("BatchCommSync"): a partner's notice gets no answer.
    expect(peer.ask(["FileOpened READ pool.pgf"]), [], "FileOpened without notices")


PROTOCOLS = """PROTOCOL-FILE 9

PROTOCOL "P_CV"
; a cyclic voltammetry, which this program does not run
CV                               ( 0.000s)

PROTOCOL "P_NOTE"
; a note

PROTOCOL "P_CHAIN"
Chain                            ( 0.000s): "P_NOTE", return
Chain                            ( 0.000s): "P_CV"

PROTOCOL "P_CHAINNONE"
Chain                            ( 0.000s): "P_NOSUCH"

PROTOCOL "GUARDED"
Wait                             ( 0.000s): rel 0.1s
IF                               ( 0.000s): FALSE
   Chain                            ( 0.000s): "NOSUCH"
END_IF
Wait                             ( 0.000s): rel 0.1s

PROTOCOL "TAKEN"
Wait                             ( 0.000s): rel 0.1s
IF                               ( 0.000s): TRUE
   Chain                            ( 0.000s): "NOSUCH"
END_IF
Wait                             ( 0.000s): rel 0.1s

PROTOCOL "P_SERIES"
Series                           ( 0.000s): "NoSuchSeq"
"""


def failures(program):
    """Commands that find nothing to act on, are refused or fail answer their failure word
    and the cause, never "Done", and change nothing; a pool file opens while the sequence
    editor is not on the screen."""
    peer = program.peer
    data = program.data

    def one(line, what):
        lines = peer.ask([line])
        check(len(lines) == 1, "%s: one reply, got %r" % (what, lines))
        return lines[0]

    for line, word in (("CloseWindow Nope", "CloseWindow  failed: "),
                       ('CloseWindow "No Such Window"', "CloseWindow  failed: "),
                       ("ShowWindow Nope", "ShowWindow  failed: "),
                       ('CloseWindow "Vavar Generator"', "CloseWindow  failed: ")):
        reply = one(line, line)
        name = line.split(" ", 1)[1].strip('"')
        check(reply.startswith(word + 'no window is named "%s"; the windows are named ' % name)
              and '"P" (Vavar Generator' in reply, "%s: %r" % (line, reply))
    expect(peer.ask(["ShowWindow P", "CloseWindow P"]), ["ShowWindow  Done", "CloseWindow  Done"],
           "the sequence editor by its window name")

    # A second pool file, a copy of the one the program started with; the pool then changes.
    expect(peer.ask(["GetParameters PgfFile"]), ['Reply_GetParameters "%s/DefPgfQuellmar.pgf"'
                                                 % data], "the pool file of the start")
    with open(os.path.join(data, "DefPgfQuellmar.pgf"), "rb") as f:
        pool = f.read()
    with open(os.path.join(data, "other.pgf"), "wb") as f:
        f.write(pool)
    first = peer.ask(["ListSequences"])
    check(len(first) == 1 and first[0].startswith("Reply_ListSequences  "),
          "ListSequences: %r" % first)
    source = first[0].split('"')[1]
    expect(peer.ask(['NewSequence "%s" Extra 0.1 0 1 1 0.01,0' % source]),
           ["Reply_NewSequence  Done"], "NewSequence")
    expect(peer.ask(["OpenPgfFile other.pgf"]), [], "OpenPgfFile with the editor closed")
    expect(peer.ask(["GetParameters PgfFile"]), ['Reply_GetParameters "%s/other.pgf"' % data],
           "the pool file after OpenPgfFile")
    expect(peer.ask(["ListSequences"]), first, "the sequences of the pool file")
    expect(peer.ask(["ShowWindow P", "OpenPgfFile DefPgfQuellmar.pgf", "CloseWindow P"]),
           ["ShowWindow  Done", "OpenPgfFile  PgfWindow is open", "CloseWindow  Done"],
           "OpenPgfFile while the editor is on the screen")

    # A chained protocol that this program refuses is refused like the protocol itself.
    with open(os.path.join(data, "chain.pro"), "w") as f:
        f.write(PROTOCOLS)
    expect(peer.ask(["OpenProtFile chain.pro"]), [], "OpenProtFile")
    refused = ('Reply_ExecuteProtocol  failed: event 2 of "P_CV": Cyclic Voltammetry: this '
               'program runs no electrochemical methods; they need the potentiostat program, '
               'whose Configuration sets their stimulus and monitor channels.')
    expect(peer.ask(["ExecuteProtocol P_CV"]), [refused], "ExecuteProtocol of a CV")
    expect(peer.ask(["ExecuteProtocol P_CHAIN"]), [refused], "ExecuteProtocol of a chain to a CV")
    # A chain to a protocol the pool does not hold answers as a run of that name.
    expect(peer.ask(["ExecuteProtocol P_NOSUCH"]), ["Reply_ExecuteProtocol  not_found"],
           "ExecuteProtocol of a missing protocol")
    expect(peer.ask(["ExecuteProtocol P_CHAINNONE"]),
           ['Reply_ExecuteProtocol  not_found: event 1 of "P_CHAINNONE": Protocol not found: '
            '"P_NOSUCH"'], "ExecuteProtocol of a chain to a missing protocol")
    expect(peer.ask(["Query"]), ["Query_Idle"], "nothing runs after the refusals")
    # A protocol is refused only for what its run certainly comes to: a chain to nothing in a
    # branch the run never takes stands in no way. In a branch the run takes, the run stops
    # there, and the partner is told with a later block, as a refusal at that event is answered.
    # A Series event to no sequence is refused as ExecuteSequence of that name is.

    def run_to_end(name):
        expect(peer.ask(["ExecuteProtocol " + name]), ["Reply_ExecuteProtocol  Done"],
               "ExecuteProtocol " + name)
        told = []
        deadline = time.monotonic() + 10.0
        while True:
            lines = peer.ask(["Query"])
            told += lines[1:]
            if lines[0] == "Query_Idle":
                return told
            check(time.monotonic() < deadline, "%s still runs after 10 s: %r" % (name, lines))
            time.sleep(0.02)

    start = time.monotonic()
    expect(run_to_end("GUARDED"), [], "GUARDED, whose branch is never taken")
    check(time.monotonic() - start >= 0.2, "GUARDED ended before its two waits of 0.1 s")
    expect(run_to_end("TAKEN"), ['Reply_ExecuteProtocol  not_found: event 3 of "TAKEN": '
                                 'Protocol not found: "NOSUCH"'], "TAKEN, whose branch is taken")
    expect(peer.ask(["ExecuteProtocol P_SERIES", "ExecuteSequence NoSuchSeq", "Query"]),
           ['Reply_ExecuteProtocol  not_found: event 1 of "P_SERIES": PGF-sequence not found: '
            '"NoSuchSeq"', "Reply_ExecuteSequence  not_found", "Query_Idle"],
           "ExecuteProtocol of a Series event to no sequence")
    expect(peer.ask(["OpenProtFile missing2.pro"]),
           ['error_open_failed: Protocol file not found: "%s/missing2.pro"' % data],
           "OpenProtFile of a missing file")
    check(not os.path.exists(os.path.join(data, "missing2.pro")) and
          not os.path.exists(os.path.join(program.home, "missing2.pro")),
          "OpenProtFile of a missing file wrote the pool")
    expect(peer.ask(["GetParameters ProtocolFile"]),
           ['Reply_GetParameters "%s/chain.pro"' % data], "the pool keeps its file")

    # A text file named like a data file, a sequence pool file of its name beside it.
    text = ("Cell 3: seal at 2 GOhm, broke in at 14:02. No drugs.\n" * 30)[:1050].encode()
    with open(os.path.join(data, "junk.dat"), "wb") as f:
        f.write(text)
    with open(os.path.join(data, "junk.pgf"), "wb") as f:
        f.write(pool)
    open_before = peer.ask(["GetParameters DataFile"])
    for mode in ("READ", "MODIFY"):
        expect(peer.ask(["OpenFile %s junk.dat" % mode]),
               ['error_open_failed: "%s": File "junk.dat" is not a correct data file!'
                % os.path.join(data, "junk.dat")],
               "OpenFile %s of a text file" % mode)
    expect(peer.ask(["GetParameters DataFile"]), open_before, "the data file open before stays")
    with open(os.path.join(data, "junk.dat"), "rb") as f:
        check(f.read() == text, "the text file changed")
    for extension in (".bak", ".pul", ".amp"):
        check(not os.path.exists(os.path.join(data, "junk" + extension)),
              "junk%s was written" % extension)

    expect(peer.ask(["CheckSequence Nope"]),
           ['error_range: Reply_CheckSequence  the sequence pool holds no sequence "Nope": '
            '"CheckSequence "'], "CheckSequence of a missing sequence")


def folder_sums(folder):
    """The sha256 of every file of the folder, by name."""
    sums = {}
    for name in sorted(os.listdir(folder)):
        path = os.path.join(folder, name)
        if os.path.isfile(path):
            with open(path, "rb") as f:
                sums[name] = hashlib.sha256(f.read()).hexdigest()
    return sums


def failed_opens(program):
    """On a fresh start: a file that cannot be opened leaves the program as it was, so a series
    of sweeps to be stored is refused as at the start, never run into nothing; files with a
    data file's mark whose header and trees cannot be read are refused with the cause, opened
    to read or to modify, and no file of the folder changes (no ".bak", an earlier one kept)."""
    peer = program.peer
    data = program.data
    lines = peer.ask(["ListSequences"])
    check(len(lines) == 1 and '"' in lines[0], "ListSequences: %r" % lines)
    sequence = lines[0].split('"')[1]
    expect(peer.ask(["OpenFile READ missing.dat"]),
           ['error_open_failed: File could not be opened: "missing".: file not found "%s"'
            % os.path.join(data, "missing.dat")], "OpenFile READ of a missing file")
    expect(peer.ask(["ExecuteSequence %s" % sequence, "Query", "GetParameters DataFile",
                     "SweepInfoExt"]),
           ["Reply_ExecuteSequence  failed: There is no Group in the Tree !", "Query_Idle",
            'Reply_GetParameters ""', "Reply_SweepInfoExt error_file_not_open"],
           "a series after a failed open")
    check([n for n in os.listdir(data) if n.endswith(".dat")] == [],
          "a data file was made: %r" % sorted(os.listdir(data)))
    noise = random.Random(179)
    for signature in ("DAT1", "DAT2"):
        name = signature.lower()
        with open(os.path.join(data, name + ".dat"), "wb") as f:
            f.write(signature.encode() + bytes(noise.randrange(256) for _ in range(4092)))
    # Sets of the older generation: trees of root version 8 (the tree file's mark, one level,
    # the root's record and its count of children) beside samples without a header.
    def tree(sizes, root):
        return (b"eerT" + struct.pack("<i", len(sizes)) +
                b"".join(struct.pack("<i", size) for size in sizes) + root + struct.pack("<i", 0))
    for name in ("v8", "w8"):
        for extension, content in ((".pgf", tree([2, 408, 50], b"\x08\x00")),
                                   (".pul", tree([438, 106, 440, 216], b"\x08\x00" + bytes(436))),
                                   (".dat", bytes(4000))):
            with open(os.path.join(data, name + extension), "wb") as f:
                f.write(content)
    for name in ("dat2", "v8"):
        with open(os.path.join(data, name + ".bak"), "wb") as f:
            f.write(b"an earlier backup\n")
    before = folder_sums(data)
    for name in ("dat1", "dat2"):
        for mode in ("READ", "MODIFY"):
            expect(peer.ask(["OpenFile %s %s.dat" % (mode, name)]),
                   ['error_open_failed: "%s": File "%s.dat" cannot be opened: its header is '
                    'damaged or of a version this program does not read, and no data tree file '
                    '"%s.pul" stands beside it.' % (os.path.join(data, name + ".dat"), name, name)],
                   "OpenFile %s of %s.dat" % (mode, name))
    for name in ("v8", "w8"):
        for mode in ("READ", "MODIFY"):
            expect(peer.ask(["OpenFile %s %s.dat" % (mode, name)]),
                   ['error_open_failed: "%s": The old Brisel data file format is no longer '
                    "supported Please try to open this file either with Brisel or with an older "
                    "Tessaro version !" % os.path.join(data, name + ".dat")],
                   "OpenFile %s of the older set %s.dat" % (mode, name))
    expect(peer.ask(["GetParameters DataFile"]), ['Reply_GetParameters ""'], "no data file open")
    check(folder_sums(data) == before, "the refused opens changed the folder: %r -> %r"
          % (before, folder_sums(data)))


def names_that_are_no_files(program, within=1.0):
    """With a set open for writing, a FIFO (named pipe), a folder or a socket named to an open
    of the data file, a protocol, sequence or analysis file is refused within a second with
    what it is and the file's name; the line after it is answered, the set stays open, and
    nothing is made beside the names. A FIFO's other end is never opened here: a program that
    waited for it would hold its answer until the limit."""
    peer = program.peer
    data = program.data
    expect(peer.ask(["OpenFile NEW held.dat"], limit=30.0), [], "OpenFile NEW held.dat")
    held = ['Reply_GetParameters "%s"' % os.path.join(data, "held.dat")]
    expect(peer.ask(["GetParameters DataFile"]), held, "the set to keep open")
    analysis = peer.ask(["GetParameters OnlineFile"])[0].split('"')[1]
    places = {".dat": data, ".pro": data, ".pgf": data, ".onl": os.path.dirname(analysis)}
    for extension, folder in places.items():
        os.mkfifo(os.path.join(folder, "fifo" + extension), 0o600)
    os.mkdir(os.path.join(data, "folder.dat"), 0o700)
    server = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    server.bind(os.path.join(data, "socket.dat"))
    before = sorted(os.listdir(data))
    fifo = "a FIFO (named pipe), not a file"
    try:
        for line, word, name, what in (
                ("OpenFile READ fifo.dat", "error_open_failed", "fifo.dat", fifo),
                ("OpenFile MODIFY fifo.dat", "error_open_failed", "fifo.dat", fifo),
                ("OpenFile READ folder.dat", "error_open_failed", "folder.dat",
                 "a folder, not a file"),
                ("OpenFile MODIFY socket.dat", "error_open_failed", "socket.dat",
                 "a socket, not a file"),
                ("OpenProtFile fifo.pro", "error_open_failed", "fifo.pro", fifo),
                ("OpenPgfFile fifo.pgf", "error_file_not_loaded", "fifo.pgf", fifo),
                ("OpenOnlineFile fifo.onl", "error_open_failed", "fifo.onl", fifo)):
            start = time.monotonic()
            lines = peer.ask([line, "Query"], limit=5.0)
            seconds = time.monotonic() - start
            check(seconds < within, "%s: answered after %.2f s" % (line, seconds))
            check(len(lines) == 2 and lines[0].startswith(word + ": ") and what in lines[0] and
                  name in lines[0] and lines[1] == "Query_Idle", "%s: %r" % (line, lines))
            expect(peer.ask(["GetParameters DataFile"]), held, "the open set after " + line)
    finally:
        server.close()
    check(sorted(os.listdir(data)) == before, "the refused opens changed the folder: %r -> %r"
          % (before, sorted(os.listdir(data))))
    check(os.listdir(os.path.join(data, "folder.dat")) == [], "a file was made in folder.dat")


def load(program, total=10000, single=1000, per_block=100, limit=240.0):
    """Echo with a running number, GetTime and Heartbeat in turn: first one line per block,
    then per_block lines per block. Replies stand in the order of their commands; the echoes
    follow them in their block, each once."""
    peer = program.peer
    expect(peer.ask(["SetSleep 0"]), [], "SetSleep 0")
    started = time.monotonic()
    commands = []
    for n in range(total):
        kind = n % 3
        commands.append("Echo Ping %d" % n if kind == 0 else "GetTime" if kind == 1
                        else "Heartbeat")
    position = 0
    blocks = 0
    while position < total:
        size = 1 if position < single else per_block
        chunk = commands[position:position + size]
        lines = peer.ask(chunk, limit=20.0)
        replies = [line for line in chunk if not line.startswith("Echo ")]
        echoes = [line[len("Echo "):] for line in chunk if line.startswith("Echo ")]
        check(len(lines) == len(replies) + len(echoes),
              "block %d (lines %d..): %d lines for %d replies and %d echoes: %r"
              % (blocks, position, len(lines), len(replies), len(echoes), lines[:6]))
        for command, line in zip(replies, lines):
            expect_time(line, "Time " if command == "GetTime" else "Heartbeat ",
                        "block %d" % blocks)
        expect(lines[len(replies):], echoes, "echoes of block %d" % blocks)
        position += size
        blocks += 1
        check(time.monotonic() - started < limit, "the load took longer than %.0f s" % limit)
    expect(peer.ask(["SetSleep 100m"]), [], "SetSleep back")
    return blocks, time.monotonic() - started


def sanitized(pid):
    """True when the process runs with AddressSanitizer's runtime mapped."""
    with open("/proc/%d/maps" % pid) as f:
        return any("libasan" in line for line in f)


def resident_bytes(pid):
    """The resident memory of the process, from the system's own account of it."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1]) * 1024
    raise Failure("no resident memory known for process %d" % pid)


def long_block(program, total=3000, growth=20 * 1024 * 1024):
    """One block of 3,000 Echo lines: every echo comes back, in order, and the memory the
    program took for them is given back afterwards."""
    peer = program.peer
    before = resident_bytes(program.process.pid)
    lines = peer.ask(["Echo Ping %d" % n for n in range(total)], limit=60.0)
    expect(lines, ["Ping %d" % n for n in range(total)], "one block of %d echoes" % total)
    after = resident_bytes(program.process.pid)
    # A program built with AddressSanitizer keeps freed memory in quarantine on purpose: its
    # resident memory says nothing of what the program gave back.
    if not sanitized(program.process.pid):
        check(after - before < growth,
              "resident memory grew from %.1f MB to %.1f MB" % (before / 1e6, after / 1e6))


def failed_pool_opens(program):
    """A pool file that cannot be opened (not there, a FIFO, a folder, a damaged file) is
    answered with its failure word and the cause, and costs the user nothing: the analysis
    method renamed and the sequence added since the files were read stay in memory, the
    protocols stay, the settings still name the pools' own files, and no file of the folders
    is made or changed."""
    peer = program.peer
    data = program.data
    files = ["GetParameters OnlineFile,PgfFile,ProtocolFile"]
    settings = peer.ask(files)
    analysis = os.path.dirname(settings[0].split('"')[1])
    expect(peer.ask(['Set Analysis Name "Edited"', "Get Analysis Name"]),
           ["Reply_Get Name Edited"], "the analysis method renamed")
    first = peer.ask(["ListSequences"])
    source = first[0].split('"')[1]
    expect(peer.ask(['NewSequence "%s" Kept 0.1 0 1 1 0.01,0' % source]),
           ["Reply_NewSequence  Done"], "NewSequence Kept")
    sequences = peer.ask(["ListSequences"])
    check('"Kept"' in sequences[0], "ListSequences: %r" % sequences)
    with open(os.path.join(data, "mine.pro"), "w") as f:
        f.write('PROTOCOL-FILE 9\n\nPROTOCOL "P_MINE"\n; a note\n')
    expect(peer.ask(["OpenProtFile mine.pro"]), [], "OpenProtFile mine.pro")
    settings = peer.ask(files)
    for extension in (".onl", ".pgf", ".pro"):
        folder = analysis if extension == ".onl" else data
        os.mkfifo(os.path.join(folder, "pipe" + extension), 0o600)
        os.mkdir(os.path.join(folder, "box" + extension), 0o700)
        with open(os.path.join(folder, "damaged" + extension), "wb") as f:
            f.write(b"not a pool of this program\n")
    before = {folder: folder_sums(folder) for folder in {data, analysis}}
    listed = {folder: sorted(os.listdir(folder)) for folder in {data, analysis}}
    for command, word in (("OpenOnlineFile", "error_open_failed"),
                          ("OpenPgfFile", "error_file_not_loaded"),
                          ("OpenProtFile", "error_open_failed")):
        extension = {"OpenOnlineFile": ".onl", "OpenPgfFile": ".pgf", "OpenProtFile": ".pro"}[command]
        for name in ("missing", "pipe", "box", "damaged"):
            line = "%s %s%s" % (command, name, extension)
            lines = peer.ask([line, files[0], "Get Analysis Name", "ListSequences"], limit=5.0)
            check(len(lines) == 4 and lines[0].startswith(word + ": ") and
                  len(lines[0]) > len(word) + 2, "%s: %r" % (line, lines))
            expect(lines[1:], settings + ["Reply_Get Name Edited"] + sequences,
                   "the pools and their files after " + line)
    for folder in {data, analysis}:
        check(sorted(os.listdir(folder)) == listed[folder] and folder_sums(folder) == before[folder],
              "the failed opens changed %s: %r -> %r" % (folder, listed[folder],
                                                          sorted(os.listdir(folder))))
    expect(peer.ask(["ExecuteProtocol P_MINE"]), ["Reply_ExecuteProtocol  Done"],
           "the protocols kept")
    deadline = time.monotonic() + 10.0
    while peer.ask(["Query"]) != ["Query_Idle"]:
        check(time.monotonic() < deadline, "P_MINE still runs after 10 s")
        time.sleep(0.02)


def terminate(program):
    peer = program.peer
    expect(peer.ask(["Terminate", "GetTime"]),
           ["Reply_Terminated", 'error_terminated: not done: the Terminate before it ends the '
                                'batch communication: "GetTime"'], "Terminate")
    check(os.path.isfile(peer.commands) and os.path.isfile(peer.replies),
          "Terminate: both files stay")
    answered = peer.read_file()
    peer.write_block(peer.next_signature(), ["GetTime"])
    time.sleep(1.5)
    check(peer.read_file() == answered, "after Terminate a block was answered")
    check(program.process.poll() is None, "the program ended after Terminate")


def shutdown_replies(lines):
    """The answer to Shutdown without the notice of the data file's close that comes with it
    while a partner follows the file."""
    return [line for line in lines if line != "FileClosed" and not NOTICE.fullmatch(line)]


def shutdown(program):
    """Shutdown is answered and ends the program; the answer stays for the sender to read. A
    line after it in its block is answered as not done."""
    peer = program.peer
    signature = peer.next_signature()
    peer.write_block(signature, ["Shutdown", "GetTime"])
    try:
        program.process.wait(30)
    except subprocess.TimeoutExpired:
        raise Failure("the program still runs 30 s after Shutdown")
    check(program.process.returncode == 0,
          "the program ended with %s after Shutdown" % program.process.returncode)
    expect(shutdown_replies(peer.wait_block(signature, 1.0)),
           ["Reply_Shutdown Done",
            'error_shutting_down: not done: the Shutdown before it ends the program: "GetTime"'],
           "Shutdown")


def shutdown_killed_at_answer(program, name="cell"):
    """A partner that kills the program the moment it reads the answer to Shutdown finds the
    open set whole on the disk: one bundled data file and no file of the open set beside it
    (the next run reads it back)."""
    peer = program.peer
    signature = peer.next_signature()
    peer.write_block(signature, ["Shutdown"])
    deadline = time.monotonic() + 30
    while True:
        block = peer.parse(peer.read_file())
        if block and block[0] == "+" and block[1] == signature:
            break
        check(time.monotonic() < deadline and program.process.poll() is None,
              "no answer to Shutdown: %r" % peer.read_file()[:200])
    program.process.kill()
    program.process.wait()
    expect(shutdown_replies(block[2]), ["Reply_Shutdown Done"], "Shutdown")
    left = sorted(f for f in os.listdir(program.data) if f.startswith(name))
    check(left == [name + ".dat"], "after the answer to Shutdown the folder holds %r" % left)


NOTICE = re.compile(r"FileUpdated|TargetSelected  .*")
SWEEP_INFO = re.compile(r"Reply_SweepInfoExt Query_Idle, 1_1_3; \d+, \d+"
                        r"(, +-?\d\.\d{6}E[+-]\d\d){5}(, -?\d+)+")


class Acquisition:
    """Replies apart from the notices the program sends on its own ("BatchCommSync" on)."""

    def __init__(self, program):
        self.peer = program.peer
        self.notices = []

    def ask(self, lines, limit=30.0):
        replies = []
        for line in self.peer.ask(lines, limit):
            (self.notices if NOTICE.fullmatch(line) else replies).append(line)
        return replies

    def expect(self, lines, wanted, what):
        expect(self.ask(lines), wanted, what)


def decode_block(text):
    """The bytes of a record block: two characters per byte, low half first, each + 0x20."""
    return bytes((ord(text[i]) - 0x20) + 16 * (ord(text[i + 1]) - 0x20)
                 for i in range(0, len(text), 2))


def encode_block(data):
    return "".join(chr((b & 15) + 0x20) + chr((b >> 4) + 0x20) for b in data)


def acquire(program):
    """A new data file, a sequence made from the first one of the pool and told to announce its
    replay, one series recorded, then the tree read and a sweep selected by path."""
    run = Acquisition(program)
    run.expect(["OpenFile NEW cell.dat"], [], "OpenFile NEW")
    lines = run.ask(["ListSequences"])
    match = re.fullmatch(r'Reply_ListSequences  "([^"]+)"(,"[^"]+")*', lines[0] if lines else "")
    check(len(lines) == 1 and match is not None, "ListSequences: %r" % lines)
    source = match.group(1)
    run.expect(["NewSequence \"%s\" Fast 0.1 0 3 3 0.005,-0.07, 0.01,0.01, 0.005,-0.07" % source],
               ["Reply_NewSequence  Done"], "NewSequence")
    lines = run.ask(["ListSequences"])
    check(len(lines) == 1 and lines[0].endswith(',"Fast"'), "ListSequences after: %r" % lines)
    index = lines[0].count('"') // 2
    # The sequence record travels as a block; its byte 241 asks the replay to tell the
    # controlling program which target it shows.
    lines = run.ask(["GetSeqBlock %d,1,1,1" % index])
    match = re.fullmatch(r"Reply_GetSeqBlock   ([01]), 496,(.*)", lines[0] if lines else "",
                         re.DOTALL)
    check(len(lines) == 1 and match is not None and len(match.group(2)) == 496,
          "GetSeqBlock: %r" % lines[:1])
    record = bytearray(decode_block(match.group(2)))
    check(record[241] == 0, "the new sequence announces its replay already")
    record[241] = 1
    run.expect(["SetSeqBlock %d,1,1,1 %s 496,%s" % (index, match.group(1), encode_block(record))],
               ["Reply_SetSeqBlock  1, Done"], "SetSeqBlock")
    run.expect(["CheckSequence Fast"], ["Reply_CheckSequence  Passed"], "CheckSequence")
    run.expect(["ExecuteSequence Fast"], ["Reply_ExecuteSequence  Done"], "ExecuteSequence")
    deadline = time.monotonic() + 60
    while True:
        state = run.ask(["Query"])
        check(len(state) == 1 and state[0] in ("Query_Idle", "Query_Acquiring"),
              "Query: %r" % state)
        if state == ["Query_Idle"]:
            break
        check(time.monotonic() < deadline, "the series still runs after 60 s")
        time.sleep(0.05)
    lines = run.ask(["SweepInfoExt"])
    check(len(lines) == 1 and SWEEP_INFO.fullmatch(lines[0]) is not None,
          "SweepInfoExt: %r" % lines)
    run.expect(["GetChildren 1,1,1,1,2"], ["Reply_GetChildren  3"], "GetChildren of the series")
    run.expect(["GetLabel 1,1,1,1,2"], ['Reply_GetLabel  "Fast"'], "GetLabel of the series")
    run.expect(["SetTarget 1,1,2,1,3 TRUE FALSE"], ["Reply_SetTarget  Done"], "SetTarget")
    run.expect(["GetTarget"], ["Reply_GetTarget  1,1,2,1,3"], "GetTarget")
    check("FileUpdated" in run.notices, "no FileUpdated notice: %r" % run.notices)
    check("TargetSelected  1,1,2,1,3" in run.notices,
          "no TargetSelected notice of sweep 2: %r" % run.notices)
    export(program, run)


def export(program, run):
    """The selected sweep exported (ASCII, the default format) into the file the command names,
    not one named after the data file; an export that may not overwrite it is refused and
    leaves it as it was."""
    run.expect(["Export OVERWRITE zz.asc"], ["Reply_Export Done"], "Export OVERWRITE")
    path = os.path.join(program.data, "zz.asc")
    check(os.path.exists(path), "Export wrote no zz.asc: %r" % sorted(os.listdir(program.data)))
    check(not os.path.exists(os.path.join(program.data, "cell.asc")),
          "Export wrote the data file's name as well")
    with open(path, "rb") as f:
        written = f.read()
    rows = [line.split(b",") for line in written.splitlines()
            if re.match(rb"\s*\d+,", line)]
    check(len(rows) > 10 and all(len(r) == len(rows[0]) for r in rows),
          "zz.asc holds no table of samples: %r" % written[:200])
    for r in rows:
        [float(v) for v in r]
    lines = run.ask(["Export NOOVERWRITE zz.asc"])
    check(len(lines) == 1 and lines[0].startswith("Reply_Export error: ") and "zz.asc" in lines[0],
          "Export NOOVERWRITE over zz.asc: %r" % lines)
    with open(path, "rb") as f:
        check(f.read() == written, "Export NOOVERWRITE changed zz.asc")
    links(program, run)
    # A relative name means the data file's folder every time, not the folder of the export
    # before it.
    os.mkdir(os.path.join(program.data, "sub"))
    run.expect(["Export OVERWRITE sub/a.asc"], ["Reply_Export Done"], "Export into sub/")
    run.expect(["Export OVERWRITE b.asc"], ["Reply_Export Done"], "Export after sub/a.asc")
    check(os.path.exists(os.path.join(program.data, "b.asc")) and
          not os.path.exists(os.path.join(program.data, "sub", "b.asc")),
          "b.asc went elsewhere: %r" % sorted(os.listdir(os.path.join(program.data, "sub"))))


def links(program, run):
    """A link under the export's name, to the open data file or to a file elsewhere, is never
    written through: the export is refused with the name and the cause, and the file the link
    points to stays as it was (the data file reopens with its sweeps in the next run)."""
    outside = os.path.join(os.path.dirname(program.data), "outside.txt")
    with open(outside, "wb") as f:
        f.write(b"not an export\n")
    for target in (os.path.join(program.data, "cell.dat"), outside):
        evil = os.path.join(program.data, "evil.asc")
        os.symlink(target, evil)
        lines = run.ask(["Export OVERWRITE evil.asc"])
        check(len(lines) == 1 and lines[0].startswith("Reply_Export error: ") and
              "evil.asc" in lines[0] and "symbolic link" in lines[0],
              "Export through a link to %s: %r" % (target, lines))
        check(os.path.islink(evil) and os.readlink(evil) == target,
              "the link evil.asc was changed")
        os.remove(evil)
    with open(outside, "rb") as f:
        check(f.read() == b"not an export\n", "an export wrote through a link into outside.txt")


def while_recording(program):
    """While a series is recorded, an open and the file commands a Set line plays (Close,
    Update File, New Group, Delete) are refused with their cause in the reply; a new file is
    made at the first asking after the set open before was kept under a name of its own."""
    run = Acquisition(program)
    data = program.data
    run.expect(["OpenFile NEW g.dat"], [], "OpenFile NEW g.dat")
    lines = run.ask(["ListSequences"])
    check(len(lines) == 1 and '"' in lines[0], "ListSequences: %r" % lines)
    source = lines[0].split('"')[1]
    # 200 sweeps 0.5 s apart: the series outlasts the commands below by far.
    run.expect(['NewSequence "%s" Long 0.5 0 200 1 0.005,-0.07' % source],
               ["Reply_NewSequence  Done"], "NewSequence Long")
    run.expect(["ExecuteSequence Long"], ["Reply_ExecuteSequence  Done"], "ExecuteSequence Long")
    run.expect(["Query"], ["Query_Acquiring"], "the series runs")
    busy = "Cannot access files: still acquiring or busy..."
    for line, reply in (("OpenFile READ g.dat",
                         'error_open_denied: "%s": %s' % (os.path.join(data, "g.dat"), busy)),
                        ("OpenProtFile g.pro", "error_open_denied: " + busy),
                        ("Set @ File Close", "Reply_Set failed: " + busy),
                        ('Set @ File "Update File"',
                         "Reply_Set failed: File cannot be updated while acquiring!"),
                        ('Set @ File "New Group"',
                         "Reply_Set failed: Cannot create new Group while acquiring !"),
                        ("Set @ Replay Delete", "Reply_Set failed: Cannot delete while "
                                                "performing another task such as acquiring!")):
        run.expect([line], [reply], line)
    run.expect(["Query"], ["Query_Acquiring"], "the series runs after the refusals")
    run.expect(["Set N Stop TRUE"], [], "Set N Stop TRUE")
    deadline = time.monotonic() + 60
    while run.ask(["Query"]) != ["Query_Idle"]:
        check(time.monotonic() < deadline, "the series still runs 60 s after its stop")
        time.sleep(0.05)
    lines = run.ask(["GetChildren 1,1,1,1,2"])
    check(len(lines) == 1 and lines[0].startswith("Reply_GetChildren  "),
          "GetChildren of the stopped series: %r" % lines)
    # Another file takes the data file's name: the set goes on under a name of its own when
    # the open of the next file closes it, the partner reads where, and that file is made at
    # the first asking.
    with open(os.path.join(data, "other.dat"), "wb") as f:
        f.write(b"another program's file\n")
    os.rename(os.path.join(data, "other.dat"), os.path.join(data, "g.dat"))
    kept = os.path.join(data, "g-kept-1.dat")
    run.expect(["OpenFile NEW next.dat"],
               ['FileMoved "%s": The data file "g.dat" was replaced by another file while it '
                'was open: its recorded sweeps are kept in "g-kept-1.dat", where the file goes '
                'on.' % kept], "OpenFile NEW after the set was kept")
    run.expect(["GetParameters DataFile"],
               ['Reply_GetParameters "%s"' % os.path.join(data, "next.dat")], "the new file")
    check(os.path.exists(os.path.join(data, "g-kept-1.dat")),
          "the set was not kept: %r" % sorted(os.listdir(data)))
    with open(os.path.join(data, "g.dat"), "rb") as f:
        check(f.read() == b"another program's file\n", "the other file changed")


def asked(program):
    """A Set line whose work asks a question answers as the answer left the work: headless each
    question takes its default. "Really delete Series?" defaults to No: the series stays and the
    reply names the question and the answer. "Really Delete this sequence ?" defaults to Yes:
    the sequence is gone and the line answers nothing, as a line that did its work. A close that
    stored the set and gave a stray kept aside its name back answers nothing either."""
    run = Acquisition(program)
    data = program.data
    run.expect(["OpenFile NEW q.dat"], [], "OpenFile NEW q.dat")
    lines = run.ask(["ListSequences"])
    check(len(lines) == 1 and '"' in lines[0], "ListSequences: %r" % lines)
    source = lines[0].split('"')[1]
    run.expect(['NewSequence "%s" Other 0.1 0 2 2 0.005,-0.07, 0.01,0.01, 0.005,-0.07' % source],
               ["Reply_NewSequence  Done"], "NewSequence Other")
    for _ in range(2):
        run.expect(["ExecuteSequence Other"], ["Reply_ExecuteSequence  Done"], "ExecuteSequence")
        deadline = time.monotonic() + 60
        while run.ask(["Query"]) != ["Query_Idle"]:
            check(time.monotonic() < deadline, "the series still runs after 60 s")
            time.sleep(0.05)
    run.expect(["GetChildren 1,1,1,1,1"], ["Reply_GetChildren  2"], "the group's series")
    run.expect(["SetTarget 1,2,1,1,2 TRUE FALSE", "Set @ Replay Delete"],
               ["Reply_SetTarget  Done", "Reply_Set failed: Really delete Series? Data in file "
                                         "will be modified. (answered No)"],
               "Set @ Replay Delete answered No")
    run.expect(["GetChildren 1,1,1,1,1"], ["Reply_GetChildren  2"], "the series kept")
    run.expect(["SelectSequence Other", "Set P Delete"], ["Reply_SelectSequence  Done"],
               "Set P Delete answered Yes")
    lines = run.ask(["ListSequences"])
    check(lines == ['Reply_ListSequences  "%s"' % source], "the sequence deleted: %r" % lines)
    run.expect(["Set @ File Close"], ["FileClosed"], "Set @ File Close")
    with open(os.path.join(data, "q.pgf"), "wb") as f:
        f.write(b"a stray pgf file")
    run.expect(["OpenFile MODIFY q.dat"], [], "OpenFile MODIFY q.dat")
    check(os.path.exists(os.path.join(data, "q-kept-1.pgf")),
          "the stray is not kept aside: %r" % sorted(os.listdir(data)))
    run.expect(["ExecuteSequence %s" % source], ["Reply_ExecuteSequence  Done"],
               "ExecuteSequence into the set")
    deadline = time.monotonic() + 60
    while run.ask(["Query"]) != ["Query_Idle"]:
        check(time.monotonic() < deadline, "the series still runs after 60 s")
        time.sleep(0.05)
    run.expect(["Set @ File Close"], ["FileClosed"],
               "Set @ File Close giving the stray its name back")
    with open(os.path.join(data, "q.pgf"), "rb") as f:
        check(f.read() == b"a stray pgf file", "the stray q.pgf is not back")


def combined_names(program):
    """With combined names the protocol file written without them is read at the start."""
    expect(program.peer.ask(["ExecuteProtocol P_NOTE"]), ["Reply_ExecuteProtocol  Done"],
           "a protocol of the file written without combined names")


def read_back(program):
    """The file of the first run, opened read-only, holds the same series of three sweeps."""
    run = Acquisition(program)
    run.expect(["OpenFile READ cell.dat"], [], "OpenFile READ")
    run.expect(["GetChildren 1,1,1,1,1"], ["Reply_GetChildren  1"], "the group's series")
    run.expect(["GetChildren 1,1,1,1,2"], ["Reply_GetChildren  3"], "the series' sweeps")
    run.expect(["GetLabel 1,1,1,1,2"], ['Reply_GetLabel  "Fast"'], "the series' label")
    run.expect(["GetChildren 1,1,3,1,3"], ["Reply_GetChildren  1"], "the third sweep's traces")
    run.expect(["GetChildren 1,1,4,1,3"],
               ['error_range: Reply_GetChildren  there is no sweep 4 of series 1 of group 1: the '
                'series has 3 sweeps: "GetChildren "'], "no fourth sweep")


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    executable = os.path.abspath(sys.argv[1])
    with tempfile.TemporaryDirectory(prefix="batch_client_") as root:
        os.chmod(root, 0o700)
        steps = []
        program = Program(executable, root, "first")
        try:
            program.wait_started()
            steps.append("start")
            transport_commands(program)
            steps.append("transport commands")
            failed_opens(program)
            steps.append("failed opens")
            items(program)
            steps.append("items")
            command_set(program)
            steps.append("command set")
            failures(program)
            steps.append("failures")
            blocks, seconds = load(program)
            steps.append("load of 10,000 lines in %d blocks, %.1f s" % (blocks, seconds))
            long_block(program)
            steps.append("one block of 3,000 lines")
            names_that_are_no_files(program)
            steps.append("names that are no files")
            failed_pool_opens(program)
            steps.append("failed pool opens")
            terminate(program)
            steps.append("terminate")
        except Failure as failure:
            program.stop()
            print("FAILED after %s: %s" % (", ".join(steps) or "nothing", failure))
            with open(os.path.join(root, "first.log"), "rb") as f:
                sys.stdout.write(f.read()[-4000:].decode("latin-1"))
            return 1
        program.stop()

        # The second start with combined names, its protocol file written without them.
        program = Program(executable, root, "second", nowrite=True)
        with open(os.path.join(program.home, "CombinedNames.On"), "w") as f:
            f.write("\n")
        with open(os.path.join(program.home, "DefProtQuellmar.pro"), "w") as f:
            f.write('PROTOCOL-FILE 9\n\nPROTOCOL "P_NOTE"\n; a note\n')
        try:
            program.wait_started()
            combined_names(program)
            steps.append("combined names")
            shutdown(program)
            steps.append("shutdown")
        except Failure as failure:
            program.stop()
            print("FAILED after %s: %s" % (", ".join(steps), failure))
            return 1
        program.stop()

        # Acquisition by remote control, with notices, and the file read back in a new run.
        data = os.path.join(root, "data")
        for name, step, end, what in (
                ("third", acquire, shutdown_killed_at_answer, "acquisition"),
                ("fourth", read_back, shutdown, "read back"),
                ("fifth", while_recording, shutdown, "refusals while recording"),
                ("sixth", asked, shutdown, "questions answered")):
            program = Program(executable, root, name, sync=True, data=data)
            try:
                program.wait_started()
                step(program)
                end(program)
                steps.append(what)
            except Failure as failure:
                program.stop()
                print("FAILED after %s: %s" % (", ".join(steps), failure))
                with open(os.path.join(root, name + ".log"), "rb") as f:
                    sys.stdout.write(f.read()[-4000:].decode("latin-1"))
                return 1
            program.stop()
        print("passed: " + ", ".join(steps))
        return 0


if __name__ == "__main__":
    sys.exit(main())
