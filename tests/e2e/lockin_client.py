#!/usr/bin/python3
"""A controlling program on Quellmar's batch channel that reads the lock-in's own membrane
capacitance, membrane conductance and series conductance of the model cell (numpy; written
apart from the program's code).

The program runs as a polling receiver whose batch folder is the first argument; this client is
the sender. It runs the pool's lock-in sequences "Test" (10 us) and "L20" (20 us) one after the
other, each as a series of its own in the open data file, selects each series' sweep and exports
it as ASCII into the folder given as the third argument. From each export it takes the lock-in's
traces "CM", "GM" and "GS" (labelled with their amplifier's number; one point per cycle of the sine; the skipped cycles have no value)
and works out the cell's elements from their means. The lock-in relates the current to the
stimulus in volts at the DA output, of which the model cell (a series resistance of 10 MOhm
into 500 MOhm parallel to 30 pF) sees a tenth, so each of the three values is a tenth of the
cell's:

    Cm = CM / 0.1,  Rm = 0.1 / GM,  Rs = 0.1 / GS

The result file (second argument) gets one line per sequence: the sequence, the number of
values of each trace, and Cm in pF, Rm and Rs in MOhm. A failure ends the client with status 1
and its cause on the standard error stream.

Usage: lockin_client.py <batch folder> <result file> <export folder>
"""

import re
import sys

import numpy

from sequence_exports import check, main

SHARE = 0.1
SEQUENCES = ("Test", "L20")


def measure(sequence, name, traces):
    values = {}
    for label, unit in (("CM", "F"), ("GM", "S"), ("GS", "S")):
        # A result's label carries its amplifier's number ("CM_1").
        named = [c for n, c in traces.items()
                 if re.fullmatch(r"%s(_\d+)?\[%s\]" % (label, unit), n)]
        check(len(named) == 1, "%s holds no %s: %r" % (name, label, sorted(traces)))
        values[label] = named[0][numpy.isfinite(named[0])]
    counts = [len(values[k]) for k in ("CM", "GM", "GS")]
    cm = numpy.mean(values["CM"]) / SHARE if counts[0] else float("nan")
    rm = SHARE / numpy.mean(values["GM"]) if counts[1] else float("nan")
    rs = SHARE / numpy.mean(values["GS"]) if counts[2] else float("nan")
    return ["%s %d %d %d %.9g %.9g %.9g" % (sequence, counts[0], counts[1], counts[2],
                                             cm * 1e12, rm * 1e-6, rs * 1e-6)]


if __name__ == "__main__":
    sys.exit(main(sys.argv, __doc__, SEQUENCES, "lockin", measure))
