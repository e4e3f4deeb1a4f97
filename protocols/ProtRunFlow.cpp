// protocols/ProtRunFlow.cpp
// Loops, branches, jumps and subroutine calls. A protocol is a flat list whose blocks are
// given by the events' levels: an event after a REPEAT or IF is one level deeper; ELSIF,
// ELSE, END_IF and END_REPEAT stand at the level of the body they close. Every search passes
// over switched-off events; annotations take no part in level tests.
#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "Alert.h"
#include "ModDialogUt.h"
#include "ProtBase.h"
#include "ProtDialog.h"
#include "ProtProcs.h"
#include "ProtRun.h"
#include "ProtRunLocal.h"
#include "ProtRunProcs.h"
#include "StateRecord.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"

using namespace qm::ProtKind;
using qm::RunServices;
using qm::run::EventAt;

namespace {

// A null event counts as nothing, so the searches below pass over it without a test of their own.
bool Counts(const ProtocolEventRecord* e) {
  return e != nullptr && !e->SwitchedOff && e->Kind != Annotation;
}

// The REPEAT whose body has level `level`, backwards from before index: the nearest REPEAT of
// level - 1; an event of a lower level ends the search. Notes a Sweep of the body's level.
int32_t FindRepeatOfLevel_1(int32_t index, int32_t level, bool& sweepSeen) {
  // Cleared first, so the flag describes this search only. It covers the events between the
  // starting index and the place where the search ended.
  sweepSeen = false;
  for (int32_t i = index - 1; i >= 0; --i) {
    const ProtocolEventRecord* e = EventAt(i);
    if (!Counts(e)) continue;
    // This test must come before the one on lower levels: the REPEAT sought is itself one level
    // below its body and would otherwise end the search as a failure.
    if (e->Kind == Repeat && e->Level == level - 1) return i;
    // Something other than a REPEAT opened this body, or it has no opener at the right level.
    if (e->Level < level) return -1;
    // A Sweep inside an inner IF or loop is one level deeper and is not noted.
    if (e->Kind == Sweep && e->Level == level) sweepSeen = true;
  }
  return -1;
}

// The nearest REPEAT that encloses index, passing over complete inner blocks.
int32_t FindEnclosingRepeat_2(int32_t index, int32_t level) {
  // The level still to be left. From a BREAK at level 2 inside an IF at level 1 inside a REPEAT at
  // level 0, the IF lowers it to 1 and the REPEAT is then found. A finished loop standing beside
  // the IF is at level 1 as well and is passed over.
  int32_t inside = level;
  for (int32_t i = index - 1; i >= 0; --i) {
    const ProtocolEventRecord* e = EventAt(i);
    if (!Counts(e) || e->Level >= inside) continue;
    if (e->Kind == Repeat) return i;
    inside = e->Level;  // left an enclosing block of another kind
  }
  return -1;
}

// The END_REPEAT of the REPEAT at index, forwards from `from`.
int32_t FindEndRepeat_3(int32_t repeatIndex, int32_t from) {
  const ProtocolEventRecord* repeat = EventAt(repeatIndex);
  if (repeat == nullptr) return -1;
  // END_REPEAT stands at the level of the body, so the END_REPEAT of an inner loop, one level
  // deeper, does not match.
  const int32_t body = repeat->Level + 1;
  for (int32_t i = from + 1; i < qm::run::EventCount(); ++i) {
    const ProtocolEventRecord* e = EventAt(i);
    if (!Counts(e)) continue;
    if (e->Kind == EndRepeat && e->Level == body) return i;
    if (e->Level < body) return -1;
  }
  return -1;
}

// The loop display has one set of counters for the whole run. The caller's set is kept in the
// frame while the called protocol shows its own, and RestoreLoop_5 puts it back on return.
void SaveLoop_4(SubroutineFrame& f) {
  f.LoopPass = Run_5.LoopPass;
  f.LoopTotal = Run_5.LoopTotal;
  f.LoopLine = Run_5.LoopLine;
  f.LoopMode = Run_5.LoopMode;
  f.LoopSpare = Run_5.LoopSpare;
}

void RestoreLoop_5(const SubroutineFrame& f) {
  Run_5.LoopPass = f.LoopPass;
  Run_5.LoopTotal = f.LoopTotal;
  Run_5.LoopLine = f.LoopLine;
  Run_5.LoopMode = f.LoopMode;
  Run_5.LoopSpare = f.LoopSpare;
}

// Positions are 1-based. Position 0, which a frame gets when there was no current protocol at the
// call, and a position past the end of the pool give null.
ProtocolRecord* ProtocolAt_6(int32_t entry) {
  if (ProtocolTree_ProtBase == nullptr || ProtocolRoot_ProtBase == nullptr || entry < 1 ||
      entry > Entries_Tree(ProtocolRoot_ProtBase))
    return nullptr;
  return static_cast<ProtocolRecord*>(Get_Tree(ProtocolRoot_ProtBase, entry));
}

std::string Name_7(const ProtocolRecord* p) {
  return std::string(p->Name, strnlen(p->Name, sizeof p->Name));
}

// The first protocol of exactly that name; an empty or unknown name is reported as an
// alert line.
ProtocolRecord* FindProtocolByName_8(const char* name, int high) {
  const std::string wanted(name, strnlen(name, size_t(high) + 1));
  if (wanted.empty()) {
    qm::run::AlertLine(" ## Protocol name is empty ## ");
    return nullptr;
  }
  // With two protocols of one name the earlier in the pool wins. Letter case matters here, unlike
  // for the labels of GOTO.
  const int32_t n = ProtocolRoot_ProtBase != nullptr ? Entries_Tree(ProtocolRoot_ProtBase) : 0;
  for (int32_t i = 1; i <= n; ++i) {
    ProtocolRecord* p = ProtocolAt_6(i);
    if (p != nullptr && Name_7(p) == wanted) return p;
  }
  qm::run::AlertLine(" ## Protocol not found: \"" + wanted + "\" ## ");
  return nullptr;
}

// A loop has ended or was left: the counters shown, which IF conditions on the pass count
// read, become those of the loop around it at any depth (an IF between them included), or
// the display is cleared when no loop is around.
void LoopLeft_10(int32_t repeatIndex) { qm::run::ShowLoopAround(repeatIndex); }

std::string FieldText(const char* text, size_t capacity) {
  return std::string(text, strnlen(text, capacity));
}

// A switched-on GOTO_MARK of that label (letter case ignored).
bool IsMarkOf(const ProtocolEventRecord* e, const char* label, int high) {
  // The parameter high is the last index of the label's field, while labelHigh is that of its
  // text: a 3-letter label gives 2, an empty one -1.
  const int32_t labelHigh = int32_t(strnlen(label, size_t(high) + 1)) - 1;
  return e != nullptr && e->Kind == GotoMark && !e->SwitchedOff &&
         EqualCap_Strings(e->Params.Text.Text,
                          int32_t(strnlen(e->Params.Text.Text, sizeof e->Params.Text.Text)) - 1,
                          label, labelHigh);
}

// One wording for the alert of a failed jump and for the cause MissingTarget gives, so that both
// read the same.
std::string MissingMark(const char* label, size_t capacity) {
  return "GOTO_MARK not found: \"" + FieldText(label, capacity) + "\"";
}

// The slot is reset before the procedure is called. It therefore runs once, and a procedure that
// itself starts a protocol can fill the slot anew without losing its entry.
void CallReturn_9(SubroutineFrame& f, int32_t argument) {
  ReturnProc proc = f.ReturnProc_;
  f.ReturnProc_ = NoItem_ModDialogUt;
  if (proc != nullptr) proc(argument);
}

}  // namespace

// ---- loop display --------------------------------------------------------------------------

void qm::run::ShowLoopAround(int32_t index) {
  // Also in a step: a loop that has ended shows no counters, and the step may have been the
  // protocol's last.
  qm::run::SetLoopStatus("");
  // Without an event at the index, as after a search that found no REPEAT, the display stays
  // cleared.
  const ProtocolEventRecord* event = EventAt(index);
  if (event == nullptr) return;
  const int32_t outer = FindEnclosingRepeat_2(index, event->Level);
  if (ProtocolEventRecord* o = EventAt(outer)) UpdateRepeatCounter_ProtRun(outer + 1, o->Params.Repeat);
}

void UpdateRepeatIcon_32() {
  std::string text = "Repeat at line " + std::to_string(Run_5.LoopLine) + ": ";
  if (Run_5.LoopMode == 2) {
    text += "Sweep " + std::to_string(Run_5.LoopPass);
    // The number of sweeps belongs to the series, which the Sweep event in the body starts. In the
    // first pass SeriesStim may still be that of an earlier series, so no total is shown yet.
    if (Run_5.LoopPass > 1) {
      if (Run_5.SeriesStim != nullptr)
        text += " of " + std::to_string(SweepsOfSeries());
      else
        text += " UNDEFINED";
    }
  } else if (Run_5.LoopMode == 1) {
    text += std::to_string(Run_5.LoopPass) + " of indefinite";
  } else {
    text += std::to_string(Run_5.LoopPass) + " of " + std::to_string(Run_5.LoopTotal);
  }
  qm::run::SetLoopStatus(text);
}

// During a single step the counters stay, so that the user who steps through a loop can still read
// them.
void ClearRepeatCounter_34() {
  if (State_StimBase.ExecutingProtocol && Run_5.SingleStep) return;
  qm::run::SetLoopStatus("");
}

// The pass count proper lives in the REPEAT event. Run_5 only holds a copy for the display, which
// must be renewed whenever the event's count changes.
void UpdateRepeatCounter_ProtRun(int32_t line, const RepeatParams& params) {
  Run_5.LoopPass = params.PassCount;
  Run_5.LoopTotal = params.RepeatCount;
  Run_5.LoopLine = line;
  Run_5.LoopMode = params.RepeatMode;
  UpdateRepeatIcon_32();
}

// ---- REPEAT and END_REPEAT -------------------------------------------------------------------

void StartRepeat(ProtocolEventRecord* event, double now) {
  RepeatParams& r = event->Params.Repeat;
  // The count starts afresh at each arrival at the REPEAT, so an inner loop runs in full in every
  // pass of the outer one. RepeatCount is not looked at here: the body runs once even for a count
  // of 0.
  r.PassCount = 1;
  // The start of the first pass is the base from which HandleRepeatEndEvent_35 works out the start
  // of each later one.
  r.RepeatNextStart = now;
  UpdateRepeatCounter_ProtRun(Run_5.EventIndex + 1, r);
}

// Finds the REPEAT backwards by level and decides by its mode. For another pass it moves the run
// back to the REPEAT; otherwise the run simply goes on behind END_REPEAT, which is also what
// happens when no REPEAT is found.
void HandleRepeatEndEvent_35(ProtocolEventRecord* event, double now) {
  bool sweepSeen = false;
  const int32_t index = FindRepeatOfLevel_1(Run_5.EventIndex, event->Level, sweepSeen);
  ProtocolEventRecord* repeat = EventAt(index);
  bool again = false;
  if (repeat != nullptr) {
    RepeatParams& r = repeat->Params.Repeat;
    switch (r.RepeatMode) {
    case 0:
      qm::run::Log("          repeat: " + std::to_string(r.PassCount) + " of " +
                   std::to_string(r.RepeatCount));
      // The count is that of the pass just finished. With RepeatCount 3 it goes from 1 to 2 and
      // from 2 to 3, and the third arrival ends the loop.
      if (r.PassCount < r.RepeatCount) {
        ++r.PassCount;
        again = true;
      }
      break;
    case 1:
      // This mode has no end of its own; a BREAK, a jump out or a stop of the run has to end it.
      ++r.PassCount;
      qm::run::Log("          repeat: indefinite");
      again = true;
      break;
    case 2:
      // The number of passes follows the sweeps of the series, so a body without a Sweep at its
      // own level would have nothing to count; it is reported and the loop ends.
      if (sweepSeen) {
        ++r.PassCount;
        if (Run_5.SeriesStim != nullptr && !LastSweepOfSeries_15()) {
          again = true;
          qm::run::Log("          repeat: sweep " + std::to_string(r.PassCount) + " of " +
                       std::to_string(SweepsOfSeries()));
        }
      } else {
        qm::run::AlertLine("## Repeat + SweepCount: NO SWEEP FOUND ## ");
      }
      break;
    default:
      break;
    }
    if (again) {
      // EventIndex names the event processed last, so the run goes on with the first event of the
      // body. The REPEAT itself is not carried out again, which would put its count back to 1.
      Run_5.EventIndex = index;
      Event_ProtBase = repeat;
      CurrentEvent_ProtBase = index;
      // In a step the jump back is the whole step, so the end of the run moves back with it.
      if (Run_5.SingleStep) Run_5.LastIndex = index;
      // The count has already been raised, hence the 2. With a period of 10 s, an increment of 2 s
      // and a first pass at 100, the second pass starts at 110 and the third at 122.
      r.RepeatNextStart += r.RepeatPeriod + double(r.PassCount - 2) * r.RepeatPeriodInc;
      // A body that took longer than its period restarts the grid: with a planned start of 110 and
      // an end at 115, the next pass begins at 115 and later ones count from there.
      if (now > r.RepeatNextStart) r.RepeatNextStart = now;
      Run_5.ResumeTime = r.RepeatNextStart;
      UpdateRepeatCounter_ProtRun(Run_5.EventIndex + 1, r);
      return;
    }
  }
  // Reached when the loop is over, and also with a null repeat when none was found.
  RunServices.endRepeatEis(repeat);
  LoopLeft_10(index);
}

void UpdateRepeatSweepsCounter_33(const ProtocolEventRecord* sweepEvent) {
  if (sweepEvent == nullptr) return;
  bool sweepSeen = false;
  // The search starts from the event's own place in the tree, not from Run_5.EventIndex, so it
  // holds when the run's position is no longer on the Sweep. Tree entries are 1-based, event
  // indices 0-based.
  const int32_t sweepIndex = GetEntry_Tree(const_cast<ProtocolEventRecord*>(sweepEvent)) - 1;
  const int32_t index = FindRepeatOfLevel_1(sweepIndex, sweepEvent->Level, sweepSeen);
  if (ProtocolEventRecord* r = EventAt(index)) UpdateRepeatCounter_ProtRun(index + 1, r->Params.Repeat);
}

// ---- BREAK ---------------------------------------------------------------------------------

bool HandleBreakRepeat_38(int32_t level) {
  // Blocks of other kinds are passed on the way out, so a BREAK inside an IF still finds the loop
  // around that IF.
  const int32_t index = FindEnclosingRepeat_2(Run_5.EventIndex, level);
  const ProtocolEventRecord* repeat = EventAt(index);
  if (repeat == nullptr) {
    qm::run::AlertLine("BREAK repeat Event without REPEAT");
    return false;
  }
  // The sweeps of such a loop belong to one series; once the loop is left, nothing in it would ask
  // for the next sweep.
  if (repeat->Params.Repeat.RepeatMode == 2) StopSeq_ProtRun();
  // The body's level is passed, and END_REPEAT has that level, so it is skipped with the rest and
  // cannot start another pass. A loop that ends the protocol leaves the position on the last
  // event.
  SkipToLowerLevel_36(repeat->Level + 1);
  LoopLeft_10(index);
  return true;
}

// END_IF has the level of the IF's body, so it is sought at the level of the BREAK itself. From
// inside a loop within the IF the search meets a lower level first and fails, leaving the position
// unchanged.
bool HandleBreakIf_39(int32_t level) {
  for (int32_t i = Run_5.EventIndex + 1; i < qm::run::EventCount(); ++i) {
    const ProtocolEventRecord* e = EventAt(i);
    if (!Counts(e)) continue;
    if (e->Kind == EndIf && e->Level == level) {
      Run_5.EventIndex = i;
      return true;
    }
    if (e->Level < level) break;
  }
  qm::run::AlertLine("BREAK if Event without END_IF");
  return false;
}

// Stops one event short: EventIndex ends on the last event passed over, so that the lower one is
// the next to run. FALSE means that the protocol ended first; the position is then its last event.
bool SkipToLowerLevel_36(int32_t level) {
  for (;;) {
    const ProtocolEventRecord* after = EventAt(Run_5.EventIndex + 1);
    if (after == nullptr) return false;
    if (!after->SwitchedOff && IsLowerLevel_ProtProcs(after, level)) return true;
    ++Run_5.EventIndex;
  }
}

// ---- GOTO ----------------------------------------------------------------------------------

bool SkipToLabel_37(const ProtocolEventRecord* event, const char* label, int high) {
  const int32_t from = Run_5.EventIndex;
  auto isMark = [&](const ProtocolEventRecord* e) { return IsMarkOf(e, label, high); };
  int32_t found = -1;
  // Marks after the GOTO come first. With the same label at 2 and 8, a GOTO at 5 jumps to 8; only
  // when no mark follows is the one at 2 taken. Of several earlier marks the first in the protocol
  // is used, not the nearest.
  for (int32_t i = from + 1; i < qm::run::EventCount() && found < 0; ++i)
    if (isMark(EventAt(i))) found = i;
  // Backwards jumps: from the start, through the marks up to the GOTO.
  for (int32_t i = 0; i < qm::run::EventCount() && found < 0; ++i) {
    const ProtocolEventRecord* e = EventAt(i);
    if (isMark(e)) found = i;
    else if (i >= from && e->Kind != GotoMark) break;
  }
  (void)event;
  if (found < 0) {
    qm::run::AlertLine(" ## " + MissingMark(label, size_t(high) + 1) + " ## ");
    return false;
  }
  Run_5.EventIndex = found;
  // A jump out of a sweep loop ends its series.
  if (SeriesStimulationRunning() && Run_5.SweepEventEntry > 0) {
    // The Sweep whose series runs is kept as a 1-based tree entry; the searches need the 0-based
    // index.
    const int32_t sweepIndex = Run_5.SweepEventEntry - 1;
    const ProtocolEventRecord* sweep = EventAt(sweepIndex);
    bool seen = false;
    const int32_t repeat = sweep != nullptr ? FindRepeatOfLevel_1(sweepIndex, sweep->Level, seen) : -1;
    const ProtocolEventRecord* r = EventAt(repeat);
    // Only a loop that runs once per sweep owns the series. A jump out of another kind of loop
    // leaves it running.
    if (r != nullptr && r->Params.Repeat.RepeatMode == 2) {
      const int32_t end = FindEndRepeat_3(repeat, sweepIndex);
      // A jump that stays between REPEAT and END_REPEAT keeps the series. Without an END_REPEAT
      // only a jump to before the loop is known to leave it.
      if (found < repeat || (end >= 0 && found > end)) StopSeq_ProtRun();
    }
  }
  return true;
}

// ---- IF, ELSIF, ELSE -----------------------------------------------------------------------

bool PrecedingIfBranchTaken_42(const ProtocolEventRecord* event) {
  // The answer is read from marks on the events themselves: a nonzero IfSpare on the IF, or on an
  // ELSIF of the same level, stands for a branch already taken. Inner IFs lie deeper and are
  // passed over.
  const int32_t index = GetEntry_Tree(const_cast<ProtocolEventRecord*>(event)) - 1;
  for (int32_t i = index - 1; i >= 0; --i) {
    const ProtocolEventRecord* e = EventAt(i);
    if (!Counts(e)) continue;
    // The first event of a lower level is the opener of this block. If it is no IF, the ELSIF or
    // ELSE has no condition to follow and counts as taken, so its branch is skipped.
    if (e->Level < event->Level) return e->Kind == If ? e->Params.If.IfSpare != 0 : true;
    if (e->Kind == Elsif && e->Level == event->Level && e->Params.If.IfSpare != 0) return true;
  }
  return true;
}

bool SkipToEndOfBranch_41(const ProtocolEventRecord* event, int32_t level) {
  (void)event;
  for (int32_t i = Run_5.EventIndex + 1; i < qm::run::EventCount(); ++i) {
    const ProtocolEventRecord* e = EventAt(i);
    if (!Counts(e)) continue;
    // The position is put one before the event found, so that an ELSIF or ELSE is itself carried
    // out next: one found at 6 gives 5.
    if (e->Level < level || ((e->Kind == Elsif || e->Kind == Else) && e->Level == level)) {
      Run_5.EventIndex = i - 1;
      return true;
    }
    if (e->Kind == EndIf && e->Level == level) {
      // END_IF has nothing left to do, so the position is put on it and the run goes on behind it.
      Run_5.EventIndex = i;
      return true;
    }
  }
  // No end of the branch was found; the position has not moved.
  return false;
}

// ---- chains and subroutines ----------------------------------------------------------------

void EmptyStack() { StackIndex_8 = 0; }

// While a protocol runs, this only switches the run's position to the other protocol and returns;
// the later events are run by the runner. Otherwise the control window is asked to start it as a
// new run.
bool ExecuteChain_ProtRun(const char* name, int high, bool asSubroutine, ReturnProc returnProc) {
  if (name == nullptr || high < 0) return false;
  ProtocolRecord* protocol = FindProtocolByName_8(name, high);
  if (protocol == nullptr) return false;
  // Replacing null here means that a frame holds a procedure that can be called without a test.
  const ReturnProc proc = returnProc != nullptr ? returnProc : NoItem_ModDialogUt;
  if (State_StimBase.ExecutingProtocol) {
    qm::run::Log("Chain to protocol:  " + Name_7(protocol));
    if (asSubroutine) {
      // Calls use frames 0 to 48. Frame 49 is kept for the procedure called at the end of the
      // whole run, so the 50th nested call is refused.
      if (StackIndex_8 > 48) {
        qm::run::AlertLine(" ## Too many subroutine calls ## ");
        return false;
      }
      SubroutineFrame& f = Stack_6[StackIndex_8];
      // Positions are kept instead of pointers, so that the return can check them against the pool
      // again. The frame is filled before EventIndex and the loop display are reset below, or the
      // caller's place would be lost.
      f.CallerEntry = Protocol_ProtBase != nullptr ? GetEntry_Tree(Protocol_ProtBase) : 0;
      f.CalleeEntry = GetEntry_Tree(protocol);
      f.CallerIndex = Run_5.EventIndex;
      SaveLoop_4(f);
      f.ReturnProc_ = proc;
      ++StackIndex_8;
    }
    Run_5.LoopPass = 0;
    // No event of the new protocol has been processed, so its first, index 0, comes next.
    Run_5.EventIndex = -1;
    CurrentEvent_ProtBase = 0;
    // In a step the last index is -1, so that the step ends with the chain and runs nothing of the
    // new protocol.
    Run_5.LastIndex = Run_5.SingleStep ? -1 : Entries_Tree(protocol) - 1;
    ActivateProtocol_ProtProcs(protocol);
    return true;
  }
  char message[256] = "";
  if (RunServices.execProtocol(GetEntry_Tree(protocol), message, 255)) {
    // Stored only after the start succeeded. ReturnFromSubroutine_46 calls it when a protocol ends
    // with no frame left.
    Stack_6[StackSize_ProtRun - 1].ReturnProc_ = asSubroutine ? proc : NoItem_ModDialogUt;
    qm::run::Log("Execute protocol:   " + Name_7(protocol));
    return true;
  }
  OK_Alert(std::string_view(message));
  return false;
}

// ELSE, END_IF and END_REPEAT refer to a block before them, which the first event cannot have. The
// runner's start and CertainCourseOf must share this test, or the course would differ from the
// run.
bool qm::run::PassedAtStart(const ProtocolEventRecord* first) {
  return first != nullptr && !first->SwitchedOff &&
         (first->Kind == Empty || first->Kind == Else || first->Kind == EndIf ||
          first->Kind == EndRepeat);
}

// Follows the protocols by reading only: its own position and stack stand in for EventIndex and
// Stack_6, so it can be asked without disturbing a run.
qm::CertainCourse qm::CertainCourseOf(ProtocolRecord* protocol) {
  struct Frame {
    ProtocolRecord* caller;
    int32_t index;  // 0-based place of the call
    ProtocolRecord* callee;
  };
  CertainCourse course;
  std::vector<Frame> stack;
  // The depth is part of the key. A protocol that calls itself comes back to its events at a new
  // depth each time and ends by overflow, while a plain chain in a circle returns at the same
  // depth and ends here.
  std::set<std::tuple<ProtocolRecord*, int32_t, size_t>> seen;
  ProtocolRecord* p = protocol;
  int32_t i = 0;
  // A run from the first event passes over a first event that closes or opens nothing.
  if (p != nullptr && Entries_Tree(p) > 0 &&
      qm::run::PassedAtStart(static_cast<const ProtocolEventRecord*>(Get_Tree(p, 1))))
    i = 1;
  while (p != nullptr) {
    if (i >= Entries_Tree(p)) {
      // The end of a protocol: the run ends, or returns from a subroutine call to the event
      // after it, as long as the protocol that ends is the one that was called.
      if (stack.empty() || stack.back().callee != p) return course;
      p = stack.back().caller;
      i = stack.back().index + 1;
      stack.pop_back();
      continue;
    }
    if (!seen.insert({p, i, stack.size()}).second) return course;
    const auto* e = static_cast<const ProtocolEventRecord*>(Get_Tree(p, i + 1));
    if (e == nullptr) return course;
    // Passed over without an entry in the course, as in the run.
    if (e->SwitchedOff) {
      ++i;
      continue;
    }
    switch (e->Kind) {
    case If:
    case Elsif:
    case Else:
    case EndIf:
    case Break:
    case EndRepeat:
    case Command:
    case Value:
      return course;
    case Wait:
      // Modes 0 and 1 only let time pass; the higher ones need the user or are unknown.
      if (e->Params.Wait.WaitMode > 1) return course;
      break;
    case Goto:
      course.events.push_back({p, i + 1, e});
      return course;
    case Chain: {
      course.events.push_back({p, i + 1, e});
      const char* name = e->Params.Text.Text;
      const size_t length = strnlen(name, sizeof e->Params.Text.Text);
      ProtocolRecord* called = nullptr;
      if (length == 0 || !FindProtocolByName_ProtProcs(name, int(length) - 1, called, 0) ||
          called == nullptr)
        return course;
      if (e->Params.Text.Flag1 == 1) {
        // The same limit as in ExecuteChain_ProtRun: 49 frames fit, the next call overflows. The
        // call is already in the course as its last event.
        if (stack.size() > size_t(StackSize_ProtRun - 2)) {
          course.overflow = true;
          return course;
        }
        stack.push_back({p, i, called});
      }
      // A plain chain changes the protocol without a frame. If it happens inside a subroutine, the
      // protocol that ends is not the one called, and the course ends there instead of returning.
      p = called;
      i = 0;
      continue;
    }
    default:
      // A run stops at an event of no known kind: it is the course's last.
      if (e->Kind >= Invalid) {
        course.events.push_back({p, i + 1, e});
        return course;
      }
      break;
    }
    course.events.push_back({p, i + 1, e});
    ++i;
  }
  return course;
}

// Uses the wording of the runner's alerts but shows nothing and changes no state of the run. Kinds
// that name no target give an empty refusal.
qm::EventRefusal qm::MissingTarget(const ProtocolRecord* protocol,
                                   const ProtocolEventRecord& event) {
  switch (event.Kind) {
  case Chain: {
    const std::string name = FieldText(event.Params.Text.Text, sizeof event.Params.Text.Text);
    ProtocolRecord* called = nullptr;
    if (name.empty()) return {"not_found", "Protocol name is empty"};
    if (!FindProtocolByName_ProtProcs(name.c_str(), int(name.size()) - 1, called, 0) ||
        called == nullptr)
      return {"not_found", "Protocol not found: \"" + name + "\""};
    return {};
  }
  case Series:
  case Sweep:
    if (qm::run::PoolSequence(event.Params.Series.SeqName, sizeof event.Params.Series.SeqName) ==
        nullptr)
      return {"not_found", qm::run::MissingSequence(event.Params.Series.SeqName,
                                                    sizeof event.Params.Series.SeqName)};
    return {};
  case Goto: {
    const int32_t n = protocol != nullptr ? Entries_Tree(const_cast<ProtocolRecord*>(protocol)) : 0;
    for (int32_t i = 1; i <= n; ++i)
      if (IsMarkOf(static_cast<const ProtocolEventRecord*>(
                          Get_Tree(const_cast<ProtocolRecord*>(protocol), i)),
                      event.Params.Text.Text, int(sizeof event.Params.Text.Text) - 1))
        return {};
    return {"not_found", MissingMark(event.Params.Text.Text, sizeof event.Params.Text.Text)};
  }
  default:
    if (event.Kind >= Invalid) return {"not_found", qm::InvalidEventCause()};
    return {};
  }
}

std::string qm::InvalidEventCause() {
  return "invalid event: its keyword was not known when the protocol file was read";
}

// For event 3 of protocol Test the text is: event 3 of "Test": . A null protocol gives an empty
// name between the quotes.
std::string qm::EventPlace(const ProtocolRecord* protocol, int32_t event) {
  return "event " + std::to_string(event) + " of \"" +
         (protocol != nullptr ? Name_7(protocol) : std::string()) + "\": ";
}

// Pops one frame and puts the run back into the calling protocol. FALSE means that there is
// nothing to return to and the run ends.
bool ReturnFromSubroutine_46() {
  if (StackIndex_8 <= 0) {
    StackIndex_8 = 0;
    // The argument -1 tells the procedure that the whole run ended; a return from a call passes a
    // depth of 0 or more.
    CallReturn_9(Stack_6[StackSize_ProtRun - 1], -1);
    return false;
  }
  --StackIndex_8;
  SubroutineFrame& f = Stack_6[StackIndex_8];
  ProtocolRecord* caller = ProtocolAt_6(f.CallerEntry);
  // After a plain chain inside the subroutine another protocol is ending than the one called, so
  // there is no return. The same holds when the caller's position is no longer in the pool.
  if (ProtocolAt_6(f.CalleeEntry) != Protocol_ProtBase || caller == nullptr) return false;
  // The depth after the pop is passed: a return from a call within a call gives 1, from an
  // outermost call 0.
  CallReturn_9(f, StackIndex_8);
  // A call at index 4 sets the position to 5, past the call. While the Thales link still carries
  // out an event it is set to 4, the call itself.
  Run_5.EventIndex = qm::ThalesRunning ? f.CallerIndex : f.CallerIndex + 1;
  RestoreLoop_5(f);
  CurrentEvent_ProtBase = Run_5.EventIndex;
  ActivateProtocol_ProtProcs(caller);
  // In a step the last index lies before the position, so no event of the caller runs as part of
  // the step that returned.
  Run_5.LastIndex = Run_5.SingleStep ? Run_5.EventIndex - 1 : Entries_Tree(caller) - 1;
  // Set again because the activation in between may move the current event.
  CurrentEvent_ProtBase = Run_5.EventIndex;
  if (Run_5.LoopLine > 0) UpdateRepeatIcon_32();
  if (qm::run::WriteEventsOn()) WriteLine_TermIO(("Return to protocol: " + Name_7(caller)).c_str());
  return true;
}

void ReturnToStartProtocol_47() {
  if (StackIndex_8 > 0) {
    // Frame 0 holds the protocol that made the outermost call. The frames are dropped without
    // calling their return procedures, and the index is cleared only after frame 0 has been read.
    if (ProtocolRecord* start = ProtocolAt_6(Stack_6[0].CallerEntry))
      ActivateProtocol_ProtProcs(start);
  }
  // The protocol was left: the next Step or Run from the editor begins at its first event
  // (the last one kept current was run again by a further Step).
  CurrentEvent_ProtBase = 0;
  StackIndex_8 = 0;
  RunServices.updateEvents();
}
