#!/usr/bin/python3
"""A controlling program on Quellmar's batch channel that measures the model cell's spectrum
(numpy; written apart from the program's code).

The program runs as a polling receiver whose batch folder is the first argument; this client is
the sender. It runs the pool's chirp sequences "Test" (10 us) and "C20" (20 us) one after the
other, each as a series of its own in the open data file, selects each series' sweep and exports
it as ASCII into the folder given as the third argument. From each export it takes the traces
"Admit(Y)" and "Phase" (bins 1 .. N/4 - 1, N = 1024) at the frequencies the export gives them
and compares them with the closed form of the simulated rigs' model cell, a series resistance
of 10 MOhm into 500 MOhm parallel to 30 pF, driven by a tenth of the DA volts:

    Y(f) = 0.1 / (Rs + Rm / (1 + j 2 pi f Rm Cm))

The result file (second argument) gets one line per sequence and bin: the sequence, the bin,
its frequency, the exported admittance's deviation from the closed form's magnitude in % and the
exported phase's from the closed form's in degrees. A failure ends the client with status 1
and its cause on the standard error stream.

Usage: chirp_client.py <batch folder> <result file> <export folder>
"""

import sys

import numpy

from sequence_exports import check, main

POINTS = 1024
RS, RM, CM, SHARE = 10e6, 500e6, 30e-12, 0.1
SEQUENCES = ("Test", "C20")


def closed_form(f):
    return SHARE / (RS + RM / (1 + 2j * numpy.pi * f * RM * CM))


def measure(sequence, name, traces):
    # Admit and Phase each follow a column of their frequencies, the same for both.
    admit, phase = traces.get("Admit(Y)[S]"), traces.get("Phase[\u00b0]")
    hertz = traces.get("Frequency[Hz]")
    check(admit is not None and phase is not None and hertz is not None,
          "%s holds no Admit, Phase and frequencies: %r" % (name, sorted(traces)))
    bins = POINTS // 4 - 1
    check(len(admit) == bins and len(phase) == bins and len(hertz) == bins,
          "%s: %d, %d and %d values" % (name, len(admit), len(phase), len(hertz)))
    y = closed_form(hertz)
    percent = (admit / numpy.abs(y) - 1) * 100
    degrees = (phase - numpy.degrees(numpy.angle(y)) + 180) % 360 - 180
    return ["%s %d %.10g %.6f %.6f" % (sequence, b, hertz[b - 1], percent[b - 1], degrees[b - 1])
            for b in range(1, bins + 1)]


if __name__ == "__main__":
    sys.exit(main(sys.argv, __doc__, SEQUENCES, "chirp", measure))
