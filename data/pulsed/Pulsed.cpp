// data/pulsed/Pulsed.cpp
#include "Pulsed.h"

#include "Tree.h"

// Keeps the in-memory size of each tree level, from root (0) to trace (4), and works on trace
// records within a sweep. InitModule_Pulsed must run before the sizes are read, since they are
// zero until then.
int32_t RamSizes_Pulsed[Levels_Pulsed];

void InitModule_Pulsed() {
  RamSizes_Pulsed[0] = int32_t(sizeof(RootRecord));
  RamSizes_Pulsed[1] = int32_t(sizeof(GroupRecord));
  RamSizes_Pulsed[2] = int32_t(sizeof(SeriesRecord));
  RamSizes_Pulsed[3] = int32_t(sizeof(SweepRecord));
  RamSizes_Pulsed[4] = int32_t(sizeof(TraceRecord));
}

TraceRecord* qm::AveragedLeakOf(void* sweep, const TraceRecord* main) {
  TraceRecord* first = nullptr;
  for (int32_t i = 1; i <= Entries_Tree(sweep); ++i) {
    auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, i));
    if (!(t->DataKind & 2u) || t->TraceNumber != main->LeakTraces) continue;
    // The back reference decides: for main trace 3 with LeakTraces 5, an averaged trace 5 whose
    // LeakTraces is 3 returns at once, while other matches only compete for first.
    if (t->LeakNumber == 0 && t->LeakTraces == main->TraceNumber) return t;
    if (!first) first = t;
  }
  return first;
}

void qm::CopyAmplifierValues(TraceRecord& to, const TraceRecord& from) {
  to.Bandwidth = from.Bandwidth;
  to.PipetteResistance = from.PipetteResistance;
  to.CellPotential = from.CellPotential;
  to.SealResistance = from.SealResistance;
  to.CSlow = from.CSlow;
  to.GSeries = from.GSeries;
  to.RsValue = from.RsValue;
  to.GLeak = from.GLeak;
  to.MConductance = from.MConductance;
  to.Aux248 = from.Aux248;
  to.Aux256 = from.Aux256;
  to.Aux280 = from.Aux280;
}
