// protocols/ProtRunLocal.h
// Procedures the files of the protocol runner share: the pass (ProtRun.cpp), the dispatch of
// events (ProtRunDispatch.cpp), loops, branches, jumps and calls (ProtRunFlow.cpp), IF
// conditions (ProtRunIf.cpp) and the series of sweeps (ProtRunSeries.cpp).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "ProtRun.h"

namespace qm::run {

// The event at a 0-based index of the current protocol; nil outside it.
ProtocolEventRecord* EventAt(int32_t index);
// Events of the current protocol.
int32_t EventCount();
bool WriteEventsOn();
// A protocol log line, written only while "WriteEvents" is on.
void Log(const std::string& line);
void AlertLine(const std::string& line);
// The editor's loop status line, redrawn.
void SetLoopStatus(const std::string& text);
// The loop status line shows the counters of the loop around the event at index (at any
// depth), or nothing when no loop is around it.
void ShowLoopAround(int32_t index);
// The pool sequence a Series or Sweep event names (the name field of that capacity); nil when
// the pool has none of that name, or the name is empty.
StimulationRecord* PoolSequence(const char* name, size_t size);
// The alert of a Series or Sweep event whose sequence the pool lacks, without its "##" frame.
std::string MissingSequence(const char* name, size_t size);
// Whether a run from the first event passes over this first event: one that closes or opens
// nothing (switched on, and empty, ELSE, END_IF or END_REPEAT). An event of no known kind is
// not passed over: the run stops at it, as everywhere.
bool PassedAtStart(const ProtocolEventRecord* first);
// Who watches the runner's starts now (qm::WatchStarts).
StartWatch Watching();

}  // namespace qm::run

// pass and events
bool ExecuteNextEvent_59(double now);
bool ProcessEvent_58(ProtocolEventRecord* event, double& now, bool& next);
void WriteEvent_40(ProtocolEventRecord* event);
bool IsWaiting_18();
bool IsNext_17();
bool BreakKeyEncountered_48(const ProtocolEventRecord* event, bool show);
bool IsBlockingEventIgnoringDelay_49(const ProtocolEventRecord* event);

// dispatch
bool Process_Blocking_Event_57(ProtocolEventRecord* event, bool log, double now, double& delay,
                               bool& next);
bool AllowedWhileGapFree_44(const ProtocolEventRecord* event);
bool NotWhileGapFree_43();

// loops, branches, jumps, calls
void ClearRepeatCounter_34();
void UpdateRepeatIcon_32();
void StartRepeat(ProtocolEventRecord* event, double now);
void HandleRepeatEndEvent_35(ProtocolEventRecord* event, double now);
void UpdateRepeatSweepsCounter_33(const ProtocolEventRecord* sweepEvent);
bool HandleBreakRepeat_38(int32_t level);
bool HandleBreakIf_39(int32_t level);
bool SkipToLowerLevel_36(int32_t level);
bool SkipToLabel_37(const ProtocolEventRecord* event, const char* label, int high);
bool PrecedingIfBranchTaken_42(const ProtocolEventRecord* event);
bool SkipToEndOfBranch_41(const ProtocolEventRecord* event, int32_t level);
bool ReturnFromSubroutine_46();
void ReturnToStartProtocol_47();
void EmptyStack();

// IF conditions
bool ExecuteIf_45(ProtocolEventRecord* event, int32_t level);

// series of sweeps and method events
void InitVariables_22();
bool AcquireSeq_31(double now);
void StopAcquiring_27(bool final);
bool EndOfRepeat_16();
// The series' sweep n is its last (the current sweep of the runner's series without
// arguments).
bool LastSweepOfSeries_15(const StimulationRecord* stim, int32_t n);
bool LastSweepOfSeries_15();
bool SeriesStimulationRunning();
int32_t SweepsOfSeries();
bool Process_Pgf_Event_50(ProtocolEventRecord* event, double now);
bool Process_Method_Event(ProtocolEventRecord* event, double now);
// The command a Thales_EIS event sends when it only passes its parameters on.
std::string ThalesEisCommand(const ThalesEisParams& params);
