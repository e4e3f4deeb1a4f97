// export/ForAll.h
// Walks of one level of the data tree: each walk calls a visitor once for each child of one
// node, in a fixed order, and ends at the first visitor that answers FALSE. Callers nest walks
// by letting their visitors start the walk of the next level, so the exporters, printing, the
// parameter tables and the computations over stored sweeps all take the children in the same
// order and treat marked targets the same way.
//
// Marked targets: with the marked-only flag of the program state set (State_StimBase.MarkedOnly)
// and the marked-descent flag clear (State_StimBase.MarkedTargetsOnly), a walk of an unmarked
// node gives TRUE at once and visits nothing. With both flags set the walks descend into every
// node and the visitors decide by the marks themselves.
//
// A series walk keeps the program responsive between sweeps: while the control window's run
// state is "wait" it pauses after the current sweep, and a stop makes it FALSE.
#pragma once
#include <cstdint>

struct TraceRecord;

// Visitors; the flag is the caller's, handed to every visitor unchanged.
using GroupVisitor = bool (*)(void* group, bool flag);
using SeriesVisitor = bool (*)(void* group, void* series, bool flag);
using SweepVisitor = bool (*)(void* group, void* series, void* sweep, bool flag);
using TraceVisitor = bool (*)(void* group, void* series, void* sweep, TraceRecord* trace);

// TRUE when every child was visited (or none had to be), FALSE when a visitor answered FALSE
// or, for the series walk, when the user stopped.
bool InRoot_ForAll(void* root, GroupVisitor visitor, bool flag);
bool InGroup_ForAll(void* group, SeriesVisitor visitor, bool flag);
// After each sweep: holds while the run state is "wait" (1), FALSE as soon as a stop is asked;
// after the last sweep FALSE when a stop was asked meanwhile.
bool InSeries_ForAll(void* group, void* series, SweepVisitor visitor, bool flag);
// reverse: from the last trace to the first.
bool InSweep_ForAll(void* group, void* series, void* sweep, TraceVisitor visitor, bool reverse);

// Polls the control window; TRUE when the user chose break, stop or terminate, or the run state
// is stop (3) or beyond.
bool Stopped_ForAll();
