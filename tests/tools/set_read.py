#!/usr/bin/env python3
"""Reads a data file set as its bytes lay it out, without the program's reader, and prints what
the set lists as JSON: its series with their sweeps, each sweep's stimulus index and start
time, its traces (offset, points, format, first sample) and the stimulus records' names.

The set is BASE.dat with its trees beside it (BASE.pul, BASE.pgf) or inside it: a ".dat" whose
header signature is "DAT2" holds them as items (item 1 the data tree, item 2 the stimulus tree;
the item table starts at byte 64, 16 bytes an item: start, length, extension).

A tree (file or item) is: Int32 magic 0x54726565, Int32 level count n, n Int32 record sizes,
then the records in pre-order from the root, each followed by its Int32 child count. The byte
order is the writer's; the magic tells which. Data tree levels: root, group, series, sweep,
trace. Series: label at 4 (32 bytes). Sweep: stimulus index (from 1) at 40, sweep number at 44, start time at 48 (Real64, seconds).
Trace: first sample's byte offset at 40, points at 44, data kind at 64 (bit 0: little-endian
samples), data format at 70 (0 Int16, 1 Int32, 2 Real32, 3 Real64). Stimulation (level 1 of
the stimulus tree): its name at 4 (32 bytes).

"problems" lists what does not agree: a sweep naming a stimulus record the set does not hold,
a stimulus record no sweep names, samples beyond the data file's end, bytes a tree does not
account for.

Usage: set_read.py [--lines] BASE   (exit status 2 when the set cannot be read at all)
  --lines: a line per sweep, "sweep", the series' place from 1, its label, the sweep's number,
  its stimulus index, that record's name (or "-") and the first sample of each trace, separated
  by tabs; then a line "problem" and the text for each problem; last "end" and the number of
  series.
"""
import json
import os
import struct
import sys

MAGIC = 0x54726565
FORMATS = {0: ("h", 2), 1: ("i", 4), 2: ("f", 4), 3: ("d", 8)}


class Tree:
    def __init__(self, raw):
        self.raw = raw
        if len(raw) < 8:
            raise ValueError("a tree of %d bytes" % len(raw))
        if struct.unpack("<i", raw[:4])[0] == MAGIC:
            self.order = "<"
        elif struct.unpack(">i", raw[:4])[0] == MAGIC:
            self.order = ">"
        else:
            raise ValueError("no tree magic")
        levels = self.int(4)
        if not 1 <= levels <= 8:
            raise ValueError("%d levels" % levels)
        self.sizes = [self.int(8 + 4 * i) for i in range(levels)]
        self.pos = 8 + 4 * levels
        self.root = self.node(0)
        self.trailing = len(raw) - self.pos

    def int(self, at):
        if at + 4 > len(self.raw):
            raise ValueError("the tree ends at byte %d" % len(self.raw))
        return struct.unpack(self.order + "i", self.raw[at:at + 4])[0]

    def node(self, level):
        start = self.pos
        size = self.sizes[level]
        count = self.int(start + size)
        if count < 0 or (count > 0 and level + 1 >= len(self.sizes)):
            raise ValueError("record at %d: %d children on level %d" % (start, count, level))
        self.pos = start + size + 4
        return {"at": start, "level": level,
                "children": [self.node(level + 1) for _ in range(count)]}

    def record(self, n, offset, fmt):
        return struct.unpack(self.order + fmt, self.raw[n["at"] + offset:n["at"] + offset +
                                                         struct.calcsize(fmt)])[0]

    def text(self, n, offset, length):
        b = self.raw[n["at"] + offset:n["at"] + offset + length]
        return b.split(b"\0", 1)[0].decode("mac_roman")


def read_set(base):
    dat = open(base + ".dat", "rb").read()
    problems = []
    bundle = dat[:4] == b"DAT2"
    samples_end = len(dat)
    if bundle:
        order = "<" if dat[52:53] != b"\0" else ">"
        items = struct.unpack(order + "i", dat[48:52])[0]
        table = [struct.unpack(order + "ii", dat[64 + 16 * i:72 + 16 * i])
                 for i in range(min(max(items, 0), 10))]
        if table:
            samples_end = min(len(dat), table[0][0] + table[0][1])

        def part(item, ext):
            if item >= len(table) or table[item][1] <= 0:
                raise ValueError("the bundle holds no %s item" % ext)
            start, length = table[item]
            return dat[start:start + length]
        pul, pgf = part(1, ".pul"), part(2, ".pgf")
    else:
        pul = open(base + ".pul", "rb").read()
        pgf = open(base + ".pgf", "rb").read() if os.path.exists(base + ".pgf") else b""
    data = Tree(pul)
    stims = []
    if pgf:
        stim = Tree(pgf)
        stims = [stim.text(s, 4, 32) for s in stim.root["children"]]
        if stim.trailing:
            problems.append(".pgf: %d bytes behind the last record" % stim.trailing)
    if data.trailing:
        problems.append(".pul: %d bytes behind the last record" % data.trailing)
    named = set()
    series_out = []
    for g in data.root["children"]:
        for s in g["children"]:
            sweeps = []
            for w in s["children"]:
                index = data.record(w, 40, "i")
                named.add(index)
                if index > 0 and index > len(stims):
                    problems.append("series %r sweep %d names stimulus %d of %d" %
                                    (data.text(s, 4, 32), data.record(w, 44, "i"), index,
                                     len(stims)))
                traces = []
                for t in w["children"]:
                    offset, points = data.record(t, 40, "i"), data.record(t, 44, "i")
                    kind, fmt = data.record(t, 64, "H"), data.record(t, 70, "B")
                    code, size = FORMATS.get(fmt, ("h", 2))
                    first = None
                    if points > 0:
                        if offset < 0 or offset + points * size > samples_end:
                            problems.append("a trace's samples (%d at %d) lie beyond the "
                                            "samples' end %d" % (points, offset, samples_end))
                        else:
                            first = struct.unpack(("<" if kind & 1 else ">") + code,
                                                  dat[offset:offset + size])[0]
                    traces.append({"data": offset, "points": points, "format": fmt,
                                   "first": first})
                sweeps.append({"number": data.record(w, 44, "i"), "stim": index,
                               "time": data.record(w, 48, "d"), "traces": traces})
            series_out.append({"label": data.text(s, 4, 32), "sweeps": sweeps})
    for i in range(1, len(stims) + 1):
        if i not in named:
            problems.append("stimulus %d (%r) is named by no sweep" % (i, stims[i - 1]))
    return {"bundle": bundle, "series": series_out, "stims": stims, "problems": problems}


def main():
    args = sys.argv[1:]
    lines = args[:1] == ["--lines"]
    if lines:
        args = args[1:]
    if len(args) != 1:
        print("Usage: set_read.py [--lines] BASE", file=sys.stderr)
        return 1
    try:
        result = read_set(args[0])
    except (OSError, ValueError, struct.error) as e:
        print("error\t" + str(e) if lines else json.dumps({"error": str(e)}))
        return 2
    if not lines:
        print(json.dumps(result))
        return 0
    stims = result["stims"]
    for place, series in enumerate(result["series"], 1):
        for w in series["sweeps"]:
            name = stims[w["stim"] - 1] if 0 < w["stim"] <= len(stims) else "-"
            fields = ["sweep", str(place), series["label"], str(w["number"]), str(w["stim"]), name]
            fields += [str(t["first"]) for t in w["traces"]]
            print("\t".join(fields))
    for p in result["problems"]:
        print("problem\t" + p)
    print("end\t%d" % len(result["series"]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
