#!/usr/bin/env python3
"""Reads an Igor binary wave file (".ibw", versions 2 and 5) as the published format lays it
out, and prints every field of its headers, the checksum verdict and the samples as JSON.

Version 2: BinHeader2 (16 bytes) and WaveHeader2 (126 bytes, whose last 16 bytes are the first
16 bytes of the data), the data, 16 bytes of padding. Version 5: BinHeader5 (64 bytes) and
WaveHeader5 (320 bytes), then the data. The byte order is the writer's; the version field tells
which. The checksum is the 16-bit sum of the words of both headers, which must be 0.

Usage: ibw_read.py [--lines] FILE   (exit status 2 when the file is no readable wave)
  --lines: one field a line, its name, a tab and its value as JSON.
"""
import json
import math
import struct
import sys

# Igor number types; bit 0 marks a complex wave.
TYPES = {0x02: ("f", 4), 0x04: ("d", 8), 0x08: ("b", 1), 0x10: ("h", 2), 0x20: ("i", 4),
         0x48: ("B", 1), 0x50: ("H", 2), 0x60: ("I", 4)}


def text(raw):
    """A C string field: the bytes up to the first zero, in Mac Roman."""
    return raw.split(b"\0", 1)[0].decode("mac_roman")


def value(v):
    return None if isinstance(v, float) and math.isnan(v) else v


def checksum(order, raw):
    words = struct.unpack(order + "%dH" % (len(raw) // 2), raw[: len(raw) // 2 * 2])
    return sum(words) & 0xFFFF


def samples(order, type_code, raw, count):
    base = type_code & ~1
    if base not in TYPES:
        raise ValueError("unknown number type %#x" % type_code)
    fmt, size = TYPES[base]
    per_point = 2 if type_code & 1 else 1
    need = count * per_point * size
    if len(raw) < need:
        raise ValueError("data holds %d bytes, the header announces %d" % (len(raw), need))
    return [value(v) for v in struct.unpack(order + fmt * (count * per_point), raw[:need])], need


def version2(order, b):
    f = {}
    (f["version"], f["wfmSize"], f["noteSize"], f["pictSize"],
     f["checksum"]) = struct.unpack(order + "hiiih", b[0:16])
    w = b[16:142]
    f["type"], f["next"] = struct.unpack(order + "hi", w[0:6])
    f["bname"] = text(w[6:26])
    f["bname_bytes"] = list(w[6:26])
    f["whVersion"], f["srcFldr"], f["fileName"] = struct.unpack(order + "hhi", w[26:34])
    f["dataUnits"] = text(w[34:38])
    f["xUnits"] = text(w[38:42])
    f["npnts"], f["aModified"] = struct.unpack(order + "ih", w[42:48])
    f["hsA"], f["hsB"] = struct.unpack(order + "dd", w[48:64])
    (f["wModified"], f["swModified"], f["fsValid"]) = struct.unpack(order + "hhh", w[64:70])
    f["topFullScale"], f["botFullScale"] = struct.unpack(order + "dd", w[70:86])
    f["useBits"], f["kindBits"] = w[86], w[87]
    (f["formula"], f["depID"], f["creationDate"]) = struct.unpack(order + "iiI", w[88:100])
    f["platform"], f["wUnused"] = w[100], w[101]
    f["modDate"], f["waveNoteH"] = struct.unpack(order + "Ii", w[102:110])
    f["checksum_ok"] = checksum(order, b[0:142]) == 0
    # wfmSize counts the wave header without its 16 data bytes, the data and the padding.
    data_bytes = f["wfmSize"] - 110 - 16
    f["data"], used = samples(order, f["type"], b[126:], f["npnts"])
    f["data_bytes_match"] = data_bytes == used
    tail = b[126 + used:]
    f["padding"] = list(tail[:16])
    f["trailing_bytes"] = len(tail) - 16
    return f


def version5(order, b):
    f = {}
    (f["version"], f["checksum"], f["wfmSize"], f["formulaSize"], f["noteSize"],
     f["dataEUnitsSize"]) = struct.unpack(order + "hhiiii", b[0:20])
    f["dimEUnitsSize"] = list(struct.unpack(order + "4i", b[20:36]))
    f["dimLabelsSize"] = list(struct.unpack(order + "4i", b[36:52]))
    (f["sIndicesSize"], f["optionsSize1"], f["optionsSize2"]) = struct.unpack(order + "iii",
                                                                             b[52:64])
    w = b[64:384]
    (f["next"], f["creationDate"], f["modDate"], f["npnts"], f["type"],
     f["dLock"]) = struct.unpack(order + "iIIihh", w[0:20])
    f["whpad1"] = list(w[20:26])
    f["whVersion"] = struct.unpack(order + "h", w[26:28])[0]
    f["bname"] = text(w[28:60])
    f["bname_bytes"] = list(w[28:60])
    f["whpad2"], f["dFolder"] = struct.unpack(order + "ii", w[60:68])
    f["nDim"] = list(struct.unpack(order + "4i", w[68:84]))
    f["sfA"] = list(struct.unpack(order + "4d", w[84:116]))
    f["sfB"] = list(struct.unpack(order + "4d", w[116:148]))
    f["dataUnits"] = text(w[148:152])
    f["dataUnits_bytes"] = list(w[148:152])
    f["dimUnits"] = [text(w[152 + 4 * k:156 + 4 * k]) for k in range(4)]
    f["dimUnits_bytes"] = [list(w[152 + 4 * k:156 + 4 * k]) for k in range(4)]
    f["fsValid"], f["whpad3"] = struct.unpack(order + "hh", w[168:172])
    f["topFullScale"], f["botFullScale"] = struct.unpack(order + "dd", w[172:188])
    (f["dataEUnits"],) = struct.unpack(order + "i", w[188:192])
    f["dimEUnits"] = list(struct.unpack(order + "4i", w[192:208]))
    f["dimLabels"] = list(struct.unpack(order + "4i", w[208:224]))
    (f["waveNoteH"],) = struct.unpack(order + "i", w[224:228])
    f["whUnused"] = list(w[228:292])
    (f["aModified"], f["wModified"], f["swModified"]) = struct.unpack(order + "hhh", w[292:298])
    f["useBits"], f["kindBits"] = w[298], w[299]
    (f["formula"], f["depID"], f["whpad4"], f["srcFldr"], f["fileName"],
     f["sIndices"]) = struct.unpack(order + "iihhii", w[300:320])
    f["checksum_ok"] = checksum(order, b[0:384]) == 0
    f["data"], used = samples(order, f["type"], b[384:], f["npnts"])
    # wfmSize counts the wave header and the data.
    f["data_bytes_match"] = f["wfmSize"] - 320 == used
    dims = [n for n in f["nDim"] if n > 0]
    product = 1
    for n in dims:
        product *= n
    f["dims_match_npnts"] = product == f["npnts"]
    f["trailing_bytes"] = len(b) - 384 - used
    return f


def read(path):
    with open(path, "rb") as fh:
        b = fh.read()
    if len(b) < 2:
        raise ValueError("too short for a version field")
    order = None
    for o in ("<", ">"):
        if struct.unpack(o + "h", b[0:2])[0] in (1, 2, 3, 5):
            order = o
            break
    if order is None:
        raise ValueError("no known version in either byte order")
    version = struct.unpack(order + "h", b[0:2])[0]
    if version == 2 and len(b) >= 142:
        f = version2(order, b)
    elif version == 5 and len(b) >= 384:
        f = version5(order, b)
    else:
        raise ValueError("version %d: not read here, or the file is too short" % version)
    f["byteorder"] = "little" if order == "<" else "big"
    f["file_size"] = len(b)
    return f


def main():
    args = sys.argv[1:]
    lines = bool(args) and args[0] == "--lines"
    if lines:
        args = args[1:]
    if len(args) != 1:
        print(__doc__, file=sys.stderr)
        return 2
    try:
        f = read(args[0])
    except (OSError, ValueError, struct.error) as e:
        f, status = {"error": str(e)}, 2
    else:
        status = 0
    if lines:
        for key in sorted(f):
            print("%s\t%s" % (key, json.dumps(f[key])))
    else:
        print(json.dumps(f))
    return status


if __name__ == "__main__":
    sys.exit(main())
