#!/usr/bin/env python3
"""The transfer ratio of two recorded traces, by numpy's FFT: the spectrum of the response
over that of the stimulus, per bin, over one period of `points` samples from `start`.

Each trace is a file of little-endian 32-bit reals, as many as were recorded. Printed: one line
per bin 1 .. points/2 - 1, the bin, the ratio's magnitude and its phase in degrees (-180, 180].

Usage: transfer_ratio.py RESPONSE STIMULUS START POINTS
"""
import sys

import numpy


def print_ratio(response, stimulus, start, points):
    """Prints the bins of the ratio over the period from `start`; 2 when a trace is shorter."""
    response, stimulus = response[start:start + points], stimulus[start:start + points]
    if len(response) != points or len(stimulus) != points:
        sys.stderr.write("the traces hold fewer than start + points samples\n")
        return 2
    ratio = numpy.fft.fft(response) / numpy.fft.fft(stimulus)
    for b in range(1, points // 2):
        print(b, repr(abs(ratio[b])), repr(numpy.degrees(numpy.angle(ratio[b]))))
    return 0


def main(argv):
    if len(argv) != 5:
        sys.stderr.write(__doc__)
        return 2
    return print_ratio(numpy.fromfile(argv[1], dtype="<f4").astype(float),
                       numpy.fromfile(argv[2], dtype="<f4").astype(float),
                       int(argv[3]), int(argv[4]))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
