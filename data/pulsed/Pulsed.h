// data/pulsed/Pulsed.h
// The records of the data tree in memory (records/DataTreeRecords.h), their memory sizes and
// the look-ups among them.
#pragma once
#include <cstdint>

#include "Buffer.h"
#include "DataTreeRecords.h"
#include "SECMFiles.h"

void InitModule_Pulsed();

namespace qm {
// The averaged leak of a main trace, among the traces of its sweep. A leak ID can occur twice
// in a sweep (the averaged leak of a channel that follows a "store all" channel takes the ID
// of that channel's first single leak): the averaged leak that refers back to the main trace
// is the one; only when there is none, the first leak with the ID (a single leak, whose
// LeakNumber is not 0). nullptr: no leak with the ID.
TraceRecord* AveragedLeakOf(void* sweep, const TraceRecord* main);
// The twelve amplifier values (bandwidth, pipette and seal resistance, cell potential, C-slow,
// G-series, Rs, G-leak, membrane conductance and the three lock-in means) that a trace computed
// from another one takes over from it.
void CopyAmplifierValues(TraceRecord& to, const TraceRecord& from);
}  // namespace qm
