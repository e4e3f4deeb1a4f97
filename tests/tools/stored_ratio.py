#!/usr/bin/env python3
"""Traces read straight from a data file by numpy, at the places their trace records give.

A trace is named by its record's fields: "offset,points,format,factor,size,skip" (the byte
offset of the first sample, the sample count, the format 0 int16, 1 int32, 2 real32 or 3 real64,
the factor that turns a stored number into the trace's unit, and the interleave block size and
the step between block starts in bytes, both 0 when the samples follow each other).

ratio: the spectrum of the response over that of the stimulus (times SCALE), per bin, over one
period of POINTS samples from START: one line per bin 1 .. POINTS/2 - 1, the bin, the ratio's
magnitude and its phase in degrees (-180, 180].
values: the trace's values, one a line.

Usage: stored_ratio.py ratio DATAFILE RESPONSE STIMULUS SCALE START POINTS
       stored_ratio.py values DATAFILE TRACE
"""
import sys

import numpy

TYPES = {0: "<i2", 1: "<i4", 2: "<f4", 3: "<f8"}


def read(data, spec):
    offset, points, kind, factor, size, skip = spec.split(",")
    offset, points, kind, size, skip = int(offset), int(points), int(kind), int(size), int(skip)
    dtype = numpy.dtype(TYPES[kind])
    if size <= 0:
        raw = data[offset:offset + points * dtype.itemsize]
    else:
        per_block = max(size // dtype.itemsize, 1) * dtype.itemsize
        blocks = []
        at, left = offset, points * dtype.itemsize
        while left > 0:
            take = min(per_block, left)
            blocks.append(data[at:at + take])
            at += skip
            left -= take
        raw = b"".join(blocks)
    values = numpy.frombuffer(raw, dtype=dtype).astype(float) * float(factor)
    if len(values) != points:
        raise ValueError("the file holds %d of the %d samples at %d" % (len(values), points, offset))
    return values


def main(argv):
    if len(argv) == 8 and argv[1] == "ratio":
        with open(argv[2], "rb") as f:
            data = f.read()
        start, points = int(argv[6]), int(argv[7])
        response = read(data, argv[3])[start:start + points]
        stimulus = read(data, argv[4])[start:start + points] * float(argv[5])
        if len(response) != points or len(stimulus) != points:
            sys.stderr.write("the traces hold fewer than start + points samples\n")
            return 2
        ratio = numpy.fft.fft(response) / numpy.fft.fft(stimulus)
        for b in range(1, points // 2):
            print(b, repr(abs(ratio[b])), repr(numpy.degrees(numpy.angle(ratio[b]))))
        return 0
    if len(argv) == 4 and argv[1] == "values":
        with open(argv[2], "rb") as f:
            data = f.read()
        for v in read(data, argv[3]):
            print(repr(v))
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
