/*
 * Visits the children of one tree node by asking Get_Tree for entry 1, 2, 3 and so on until it
 * gives null. The marked-only test looks at the node a walk starts from, not at its children. Only
 * the series walk looks at the run state.
 */
#include "ForAll.h"

#include "ExpBase.h"
#include "Pulsed.h"
#include "StimBase.h"
#include "Tree.h"

namespace {

// Run states of the control window.
constexpr uint8_t kWait = 1;
constexpr uint8_t kStop = 3;

// In marked-only mode without descent an unmarked node is passed over as a whole.
bool Skip_1(void* node) {
  const StateRecord& s = State_StimBase;
  return s.MarkedOnly && !s.MarkedTargetsOnly && !GetMark_Tree(node);
}

}  // namespace

bool InRoot_ForAll(void* root, GroupVisitor visitor, bool flag) {
  if (!visitor || Skip_1(root)) return true;
  for (int32_t i = 1;; ++i) {
    void* group = Get_Tree(root, i);
    if (!group) return true;
    if (!visitor(group, flag)) return false;
  }
}

bool InGroup_ForAll(void* group, SeriesVisitor visitor, bool flag) {
  if (!visitor || Skip_1(group)) return true;
  for (int32_t i = 1;; ++i) {
    void* series = Get_Tree(group, i);
    if (!series) return true;
    if (!visitor(group, series, flag)) return false;
  }
}

bool InSeries_ForAll(void* group, void* series, SweepVisitor visitor, bool flag) {
  if (!visitor || Skip_1(series)) return true;
  for (int32_t i = 1;; ++i) {
    void* sweep = Get_Tree(series, i);
    // Leaves by break, not by return, so that the stop test behind the loop also covers a stop
    // asked for during the last sweep.
    if (!sweep) break;
    if (!visitor(group, series, sweep, flag)) return false;
    // "Wait" holds the walk after the sweep just done; the control window's buttons end it.
    while (State_StimBase.RunState == kWait) {
      if (Stopped_ForAll() || State_StimBase.QuitRequested) return false;
    }
  }
  return !Stopped_ForAll();
}

bool InSweep_ForAll(void* group, void* series, void* sweep, TraceVisitor visitor, bool reverse) {
  if (!visitor || Skip_1(sweep)) return true;
  const int32_t n = Entries_Tree(sweep);
  if (reverse) {
    // Counting down needs the entry count first. A null entry is passed over here, while the
    // forward walk takes it as the end.
    for (int32_t i = n; i >= 1; --i) {
      auto* trace = static_cast<TraceRecord*>(Get_Tree(sweep, i));
      if (trace && !visitor(group, series, sweep, trace)) return false;
    }
    return true;
  }
  for (int32_t i = 1;; ++i) {
    auto* trace = static_cast<TraceRecord*>(Get_Tree(sweep, i));
    if (!trace) return true;
    if (!visitor(group, series, sweep, trace)) return false;
  }
}

bool Stopped_ForAll() {
  // The hook runs before RunState is read, so a state that changes during the call counts at once.
  if (qm::ExportHooks.aborted()) return true;
  return State_StimBase.RunState >= kStop;
}
