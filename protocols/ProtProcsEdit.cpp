// protocols/ProtProcsEdit.cpp
// Editing the event list of the current protocol: insertion under the rules of IF, ELSIF,
// ELSE, REPEAT and Sweep blocks, the searches for block events, deleting, moving,
// duplicating, switching blocks off, moving the current event, and the events as text.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "Alert.h"
#include "Buffer.h"
#include "CopyToClipboard.h"
#include "BufferText.h"
#include "ModDialog.h"
#include "MacEnv.h"
#include "ModDialogLoop.h"
#include "ModDialogMouse.h"
#include "ModDialogTools.h"
#include "Mouse.h"
#include "ProtASCII.h"
#include "ProtBase.h"
#include "ProtDialog.h"
#include "ProtProcs.h"
#include "ProtRun.h"
#include "RealTime.h"
#include "SettingsRecord.h"
#include "ScrapUtil.h"
#include "StateRecord.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"

using namespace qm::ProtKind;

namespace {

// Keeps the ordered event records of a protocol well-formed while the user edits them. Nesting is
// held in the Level of the records: an IF or REPEAT stands at level n, while its body, its
// branches and its END line stand at n + 1. Indexes count from 0 here but from 1 in the tree, and
// this helper converts between them; the walks over the list end on the null it returns. A command
// works on CurrentEvent_ProtBase: it tests for refusals, changes the tree, settles which event is
// current and redraws the editor. An insertion from the list passes InsertionAllowed_ProtProcs
// before InsertItem_ProtProcs allocates the record.
ProtocolEventRecord* At(int32_t index) {
  if (Protocol_ProtBase == nullptr || index < 0) return nullptr;
  return static_cast<ProtocolEventRecord*>(Get_Tree(Protocol_ProtBase, index + 1));
}

int32_t Count() { return Protocol_ProtBase != nullptr ? Entries_Tree(Protocol_ProtBase) : 0; }

bool IsAnnotation(const ProtocolEventRecord* e) { return e != nullptr && e->Kind == Annotation; }

// The mark is set on the protocol root, not on the single protocol, and is skipped while no root
// is loaded.
void Modified() {
  if (ProtocolRoot_ProtBase != nullptr) ProtocolRoot_ProtBase->Modified = true;
}

void Refresh() {
  Modified();
  UpdateEvents_ProtDialog(true);
}

// The level of an event placed after event `before` (annotations and marks are passed over).
int16_t LevelAfterIndex(int32_t before) {
  // Walks back to the nearest event that carries nesting. After an IF at level 0 the result is 1;
  // after its END_IF, which stands at level 1, it is 0 again. Running off the front of the list,
  // or starting at -1, gives 0.
  while (before >= 0) {
    const ProtocolEventRecord* e = At(before);
    if (e != nullptr && e->Kind != Annotation && e->Kind != GotoMark) {
      int32_t level = e->Level;
      if (e->Kind == If || e->Kind == Repeat)
        ++level;
      else if (e->Kind == EndIf || e->Kind == EndRepeat)
        --level;
      // The lower bound keeps an END record at level 0 from producing a level of -1.
      return int16_t(std::max(level, 0));
    }
    --before;
  }
  return 0;
}

bool Selecting() { return ActiveSelectionMode_ModDialogTools == kStillSelecting; }

}  // namespace

// ---- searches ---------------------------------------------------------------------------------

ProtocolEventRecord* FindPreviousEvent_ProtProcs(int32_t& position, int32_t level,
                                                 ProtocolEventKind kind, bool withSwitchedOff,
                                                 bool anyLevel, bool skipNested,
                                                 bool& sweepSeen) {
  // The search runs backwards from position itself. Position is stepped before the event is
  // judged, so on success it already stands one before the event found and a second call goes on
  // from there.
  sweepSeen = false;
  // An opener stands one level above its body, so a search from level 2 looks for an IF or REPEAT
  // at level 1. Other kinds are looked for at the given level. At level 0 there is nothing further
  // out and the target stays 0.
  const int32_t target = (kind == Repeat || kind == If) && level > 0 ? level - 1 : level;
  // Counts the END_REPEAT lines passed whose REPEAT has not come up yet. While it is above 0 no
  // event is a match.
  int32_t open = 0;
  for (;;) {
    ProtocolEventRecord* e = At(position);
    if (e == nullptr) return nullptr;
    --position;
    if (e->SwitchedOff && !withSwitchedOff) continue;
    if (e->Kind == Annotation) {  // invisible to every level test
      if (kind == Annotation && open == 0) return e;
      continue;
    }
    if (!anyLevel) {
      if (e->Level < target) {
        // A lower level means the walk has left the enclosing block, which ends the search. With
        // skipNested it goes on outwards instead, and the count of open loops decides what may
        // match.
        if (!skipNested) return nullptr;
      } else if (e->Level > target) {
        // This can hold only when target lies below level, that is for IF and REPEAT: it tells the
        // caller that a Sweep was passed on the way to the opener.
        if (e->Kind == Sweep && e->Level == level) sweepSeen = true;
        continue;
      }
    }
    if (open == 0 && e->Kind == kind) return e;
    if (skipNested) {
      if (e->Kind == Repeat) {
        // Walking back over END, REPEAT, REPEAT, the count goes 1, 0, and the second REPEAT is
        // returned as the loop that encloses the start.
        if (open > 0) --open;
      } else if (e->Kind == EndRepeat) {
        ++open;
      }
    }
  }
}

// Index is advanced first, so the event at the starting index is not examined, and on success
// index names the event found. Passing -1 begins with the first event.
ProtocolEventRecord* FindNextEvent_ProtProcs(int32_t& index, int32_t level, ProtocolEventKind kind,
                                             bool withSwitchedOff, bool anyLevel) {
  for (;;) {
    ++index;
    ProtocolEventRecord* e = At(index);
    if (e == nullptr) return nullptr;
    if (e->SwitchedOff && !withSwitchedOff) continue;
    if (e->Kind == Annotation) {
      if (kind == Annotation && (anyLevel || e->Level == level)) return e;
      continue;
    }
    // Leaving the block ends the search even with anyLevel, which admits deeper events but not
    // ones further out. Annotations were handled above, so an annotation with a lower level does
    // not end it.
    if (e->Level < level) return nullptr;
    if (e->Kind == kind && (anyLevel || e->Level == level)) return e;
  }
}

// Looks backwards, position included, for a Sweep at this level or further out. Deeper events
// belong to blocks already closed and are passed over. Reaching the opening REPEAT does not stop
// the walk; it goes on to the start of the list.
bool PrecedingProtSweep_115(int32_t position, int32_t level) {
  int32_t i = position;
  while (i >= 0) {
    const ProtocolEventRecord* e = At(i);
    if (e == nullptr) return false;
    if (IsAnnotation(e) || e->Level > level) {
      --i;
      continue;
    }
    // Take REPEAT(0), Sweep(1), END(1), REPEAT(0), Value(1), searched from the Value at level 1.
    // The END stands at the same level as the start, so without this jump the Sweep of the
    // earlier, separate loop would be counted. With it the walk lands on index 0 and the result is
    // false.
    if (e->Kind == EndRepeat) {
      // Over the whole block to the REPEAT that opens it, which is then looked at.
      const int32_t inner = e->Level;
      --i;
      while (i >= 0 && (IsAnnotation(At(i)) || At(i)->Level >= inner)) --i;
      continue;
    }
    if (e->Kind == Sweep) return true;
    --i;
  }
  return false;
}

// The forward counterpart: it starts behind index, and an index of -1 starts it at the first
// event.
bool FollowingProtSweep_116(int32_t index, int32_t level) {
  const ProtocolEventRecord* start = At(index);
  // Behind an opener lies its body, one level deeper. From a REPEAT at level 0 the search
  // therefore runs at level 1 and sees a Sweep directly inside that loop.
  if (start != nullptr && (start->Kind == If || start->Kind == Repeat)) ++level;
  int32_t i = index + 1;
  while (const ProtocolEventRecord* e = At(i)) {
    if (IsAnnotation(e) || e->Level > level) {
      ++i;
      continue;
    }
    if (e->Kind == Sweep) return true;
    // A loop that starts further on has its own Sweep, which must not count. Its END line stands
    // at outer + 1 and so is skipped together with the body.
    if (e->Kind == Repeat) {
      // Over the loop's body and its END line.
      const int32_t outer = e->Level;
      ++i;
      while (At(i) != nullptr && (IsAnnotation(At(i)) || At(i)->Level > outer)) ++i;
      continue;
    }
    ++i;
  }
  return false;
}

// ---- inserting ----------------------------------------------------------------------------------

bool InsertRepeatLoop_121(int32_t i, const char* name) {
  // The pointer is taken before the REPEAT goes in, because that insertion moves the target from i
  // to i + 1. The code goes on using the pointer and not the index.
  ProtocolEventRecord* target = At(i);
  if (target == nullptr) {
    WriteAlertLine_TermIO("Error finding target event.");
    return false;
  }
  int32_t count = 0;
  if (!AllocateSingleEvent_ProtProcs(Repeat, i, count)) {
    WriteAlertLine_TermIO("Error allocating preceding REPEAT event.");
    return false;
  }
  ProtocolEventRecord* repeat = At(i);
  // Whatever the wrap made goes again when a later step fails, so the list stays well-formed.
  auto undo = [&](bool lowered) {
    if (lowered) target->Level -= 1;
    void* node = At(i);
    Delete_Tree(ProtocolTree_ProtBase, node);
    GetMaxEvents_ProtProcs();
  };
  if (repeat == nullptr || repeat->Kind != Repeat) {
    WriteAlertLine_TermIO("Error finding preceding REPEAT event.");
    undo(false);
    return false;
  }
  // The target is now the loop's body and must stand one level below the REPEAT. This comes before
  // the END is allocated at i + 2, giving REPEAT, target, END at i, i + 1 and i + 2.
  target->Level += 1;
  if (!AllocateSingleEvent_ProtProcs(EndRepeat, i + 2, count)) {
    WriteAlertLine_TermIO("Error allocating trailing END event.");
    undo(true);
    return false;
  }
  ProtocolEventRecord* end = At(i + 2);
  if (end == nullptr || end->Kind != EndRepeat) {
    WriteAlertLine_TermIO("Error finding trailing END event.");
    void* node = At(i + 2);
    if (node != nullptr) Delete_Tree(ProtocolTree_ProtBase, node);
    undo(true);
    return false;
  }
  RepeatParams& r = repeat->Params.Repeat;
  r.RepeatCount = 1;
  r.RepeatMode = 0;
  r.PassCount = 1;
  r.RepeatNextStart = 0;
  // The loop is labelled with the event kind it was made for, "EIS" or "CV" from the caller here.
  Assign_Strings(r.Owner, 31, name, int(std::strlen(name)));
  GetMaxEvents_ProtProcs();
  return true;
}

// Creates the event next to the current one and makes it current. A list that is empty, or that
// starts with the Empty placeholder, is reported through wasEmpty and filled at index 0 whatever
// after says. On return index is one more than the place the allocation gave.
bool InsertItem_ProtProcs(ProtocolEventKind kind, bool after, int32_t& index, bool& wasEmpty) {
  const ProtocolEventRecord* first = At(0);
  int32_t insertion = 0;
  if (first != nullptr && first->Kind != Empty) {
    wasEmpty = false;
    insertion = after ? CurrentEvent_ProtBase + 1 : CurrentEvent_ProtBase;
  } else {
    wasEmpty = true;
    CurrentEvent_ProtBase = 0;
    LastEvent_ProtBase = 0;
  }
  index = insertion;
  int32_t count = 0;
  bool ok = AllocateEvent_ProtProcs(kind, index, count);
  if (ok) {
    // Only an insertion behind needs this. When inserting before, the new event takes over the
    // current index; with an empty list the current index was already set to 0.
    if (after && !wasEmpty) CurrentEvent_ProtBase = index;
    Modified();
  } else {
    WriteAlertLine_TermIO("Error creating new event.");
  }
  index += 1;
  // These two kinds are wrapped in a REPEAT loop of their own. With the new event at 3, the REPEAT
  // takes 3, the event moves to 4 and the END goes to 5, so the current index has to follow by
  // one.
  if (ok && (kind == Eis || kind == Cv)) {
    if (InsertRepeatLoop_121(CurrentEvent_ProtBase, kind == Eis ? "EIS" : "CV"))
      CurrentEvent_ProtBase += 1;
    else
      ok = false;
  }
  return ok;
}

// Decides on an insertion without changing the list; a refusal under the block or Sweep rules is
// also written out as an alert. Without a current event every kind but ELSIF and ELSE is accepted,
// which lets the first event in.
bool InsertionAllowed_ProtProcs(ProtocolEventKind kind, bool after) {
  if (Selecting()) return false;
  const ProtocolEventRecord* current = At(CurrentEvent_ProtBase);
  const bool branch = kind == Elsif || kind == Else;
  if (current == nullptr && !branch) return true;
  if (kind == Empty) return false;
  std::string message;
  if (branch && current == nullptr) {
    message = "No \"IF\" found before";  // an empty protocol has no IF to branch
    message += kind == Else ? " \"ELSE\"." : " \"ELSIF\".";
  } else if (branch) {
    // The level the new event will stand at, as the insertion gives it: after a REPEAT it
    // would open the loop's body, after an END_IF or END_REPEAT it stands outside the block.
    const int32_t c = qm::LevelOfNewEvent(after ? CurrentEvent_ProtBase + 1 : CurrentEvent_ProtBase);
    // The last event that will stand before the new one. Each search gets its own copy of it,
    // since the searches move the position they are given. Switched-off events count as well, so
    // switching a block off does not loosen its structure.
    const int32_t back = after ? CurrentEvent_ProtBase : CurrentEvent_ProtBase - 1;
    bool seen = false;
    auto before = [&](ProtocolEventKind k) {
      int32_t p = back;
      return FindPreviousEvent_ProtProcs(p, c, k, true, false, false, seen) != nullptr;
    };
    auto later = [&](ProtocolEventKind k) {
      int32_t p = back;
      return FindNextEvent_ProtProcs(p, c, k, true, false) != nullptr;
    };
    // The first rule that fails gives the message. For an ELSE behind the Value in IF(0),
    // Value(1), END_IF(1), c is 1: the IF is found at level 0 and the END_IF at level 1, while the
    // walk back for an earlier END_IF stops at the IF. No message results and the ELSE is allowed.
    if (!before(If))
      message = "No \"IF\" found before";
    else if (!later(EndIf))
      message = "No \"END_IF\" found after";
    else if (before(EndIf))
      message = "No \"END_IF\" allowed before";
    else if (before(Else))
      message = "No \"ELSE\" allowed before";
    else if (later(Else))
      message = "No \"ELSE\" allowed after";
    else if (kind == Else && later(Elsif))
      message = "No \"ELSIF\" allowed after";
    if (!message.empty()) message += kind == Else ? " \"ELSE\"." : " \"ELSIF\".";
  } else if (kind == Series || kind == Sweep) {
    // Both searches start from the event before the insertion point, so between them they cover
    // the list on either side of it. Inserting before the first event gives -1, which the backward
    // search answers with false.
    const int32_t from = after ? CurrentEvent_ProtBase : CurrentEvent_ProtBase - 1;
    const int32_t level = current->Level;
    if (PrecedingProtSweep_115(from, level) || FollowingProtSweep_116(from, level))
      message = kind == Series ? "\"Acquire Series\" cannot be inside an \"Acquire Each Sweep\" loop."
                               : "\"Acquire Each Sweep\" cannot be nested.";
  }
  if (message.empty()) return true;
  WriteAlertLine_TermIO(message);
  return false;
}

namespace {
void InsertFromList(uint8_t kind, bool after) {
  if (Selecting()) return;
  // Kinds outside 1 to 49 are ignored without a message. InsertItem_ProtProcs marks the protocol
  // as modified itself, so only the redraw is left to do here.
  if (kind >= 1 && kind <= 49 && InsertionAllowed_ProtProcs(kind, after)) {
    int32_t index = 0;
    bool wasEmpty = false;
    (void)InsertItem_ProtProcs(kind, after, index, wasEmpty);
    UpdateEvents_ProtDialog(true);
  }
}
}  // namespace

void DoAppend_ProtProcs(uint8_t kind) { InsertFromList(kind, true); }
void DoInsertBefore_ProtProcs(uint8_t kind) { InsertFromList(kind, false); }

// ---- deleting, moving, duplicating, switching off ----------------------------------------------

void DoDeleteEvent_ProtProcs() {
  const ProtocolEventRecord* e = At(CurrentEvent_ProtBase);
  if (e == nullptr) return;
  // Removing an END on its own would leave its IF or REPEAT without a closing line, which the
  // level arithmetic depends on.
  if (e->Kind == EndIf || e->Kind == EndRepeat) {
    WriteAlertLine_TermIO("\"END\" events cannot be deleted.");
    return;
  }
  if (e->Kind == Sweep) {
    WriteAlertLine_TermIO("\"Acquire Each Sweep\" events cannot be deleted.");
    return;
  }
  // A single Empty event is the placeholder for an empty protocol and stays.
  if (e->Kind == Empty && Count() <= 1) return;
  int32_t count = 0;
  DeallocateEvent_118(CurrentEvent_ProtBase, count);
  Refresh();
}

// Moves one event by inserting a copy at the new place and then deleting the original. Block lines
// are refused, since moving one alone would break the pairing of openers and ENDs.
void DoMoveEvent_ProtProcs() {
  ProtocolEventRecord* e = At(CurrentEvent_ProtBase);
  if (e == nullptr) return;
  const char* refusal = nullptr;
  switch (e->Kind) {
  case If: refusal = "\"If\"-events cannot be moved."; break;
  case Elsif: refusal = "\"Elsif\"-events cannot be moved."; break;
  case Else: refusal = "\"Else\"-events cannot be moved."; break;
  case Repeat: refusal = "\"Repeat\"-events cannot be moved."; break;
  case EndIf: refusal = "\"IfEnd\"-events cannot be moved."; break;
  case EndRepeat: refusal = "\"RepeatEnd\"-events cannot be moved."; break;
  default: break;
  }
  if (refusal != nullptr) {
    OK_Alert(refusal);
    return;
  }
  const int32_t n = Count();
  // From here on positions count from 1, as the user sees them, so event j is fetched with At(j -
  // 1).
  const int32_t b = CurrentEvent_ProtBase + 1;
  int32_t target = Number_Alert("Position to which to move:", b);
  // Anything past the end means append, written as n + 1. The next line drops numbers below 1 and
  // moves that would leave the event where it is.
  if (target > n) target = n + 1;
  if (target < 1 || target == b || (b == n && target >= b)) return;
  if (e->Kind == Sweep) {
    if (target > b) {
      for (int32_t j = b + 1; j <= std::min(target, n); ++j) {
        const ProtocolEventRecord* x = At(j - 1);
        // The END of the Sweep's own loop has the same level as the Sweep; the END of a loop
        // nested beside it is deeper and may be crossed.
        if (x->Kind == EndRepeat && x->Level <= e->Level) {
          OK_Alert("\"Sweep\"-Event cannot be moved out of its REPEAT loop.");
          return;
        }
      }
    } else {
      for (int32_t j = b - 1; j >= target; --j) {
        const ProtocolEventRecord* x = At(j - 1);
        // Going back, the own REPEAT is the one at a lower level. A sibling loop's REPEAT has the
        // Sweep's level and may be crossed.
        if (x->Kind == Repeat && x->Level < e->Level) {
          OK_Alert("\"Sweep\"-events cannot be moved out of its REPEAT loop.");
          return;
        }
      }
    }
  }
  const ProtocolEventRecord copy = *e;
  // The original is still in the list at this point. Moving 2 to 4 inserts at tree position 5, and
  // deleting the original brings the copy to 4. Moving 4 to 2 inserts at 2 directly.
  const int32_t newIndex = target == n + 1 ? n : (target > b ? target : target - 1);
  void* node = Insert_Tree(ProtocolTree_ProtBase, Protocol_ProtBase, newIndex + 1);
  if (node == nullptr) return;
  auto* moved = static_cast<ProtocolEventRecord*>(node);
  *moved = copy;
  // A copy placed in front has pushed the original back by one, so its index from 0 is b instead
  // of b - 1.
  const int32_t oldIndex = target < b ? b : b - 1;
  void* old = At(oldIndex);
  Delete_Tree(ProtocolTree_ProtBase, old);
  const int32_t at = GetEntry_Tree(moved) - 1;
  // The copied level belongs to the old place; the new one follows from the event now standing
  // before it. This must come after the deletion, when the neighbours are final.
  moved->Level = LevelAfterIndex(at - 1);
  CurrentEvent_ProtBase = at;
  Event_ProtBase = moved;
  GetMaxEvents_ProtProcs();
  Refresh();
}

void DoDuplEvent_ProtProcs() {
  ProtocolEventRecord* e = At(CurrentEvent_ProtBase);
  if (e == nullptr || e->Kind == Empty || e->Kind >= Invalid) return;
  switch (e->Kind) {
  case If: case Else: case Repeat: case EndIf: case EndRepeat:
    OK_Alert("These events cannot be duplicated: IF, ELSE, REPEAT, END.");
    return;
  case Eis:
    OK_Alert("\"Impedance Spectroscopy\" event cannot be duplicated.");
    return;
  case Sweep:
    OK_Alert("\"Acquire Each Sweep\" event cannot be duplicated.");
    return;
  default:
    break;
  }
  const ProtocolEventRecord copy = *e;
  if (e->Kind == Cv) {
    // The duplicate gets a loop of its own behind the original's.
    const ProtocolEventRecord* end = At(CurrentEvent_ProtBase + 1);
    // A CV normally sits alone in its loop. Making the END current lets the insertion behind the
    // current event land outside that loop.
    if (end != nullptr && end->Kind == EndRepeat) CurrentEvent_ProtBase += 1;
  }
  int32_t index = 0;
  bool wasEmpty = false;
  if (!InsertItem_ProtProcs(copy.Kind, true, index, wasEmpty) || wasEmpty) return;
  ProtocolEventRecord* made = At(CurrentEvent_ProtBase);
  if (made == nullptr) return;
  // The copy overwrites the whole record, so the level the insertion worked out is saved first and
  // put back afterwards.
  const int16_t level = made->Level;
  *made = copy;
  made->Level = level;
  Event_ProtBase = made;
  Refresh();
}

void DoSkip_ProtProcs() {
  ProtocolEventRecord* e = At(CurrentEvent_ProtBase);
  if (e == nullptr) return;
  // A Sweep cannot be switched off by itself: its flag is reset. Inside a block it still takes
  // over the flag of the block's opener below.
  if (e->Kind == Sweep) {
    e->SwitchedOff = false;
    Refresh();
    return;
  }
  int32_t block = -1;
  const bool branch = e->Kind == Elsif || e->Kind == Else;
  if (e->Kind == If || e->Kind == Repeat)
    block = e->Level;
  else if (branch)
    block = e->Level - 1;
  // Hands the flag of the current event on to its block. In IF(0), A(1), ELSE(1), B(1), END_IF(1),
  // the IF passes it to all four lines behind it, while the ELSE passes it to B only and leaves
  // the shared END_IF alone. Annotations keep their own flag.
  if (block >= 0) {
    for (int32_t i = CurrentEvent_ProtBase + 1;; ++i) {
      ProtocolEventRecord* x = At(i);
      if (x == nullptr) break;
      if (x->Kind == Annotation) continue;
      if (x->Level <= block) break;
      if (branch && x->Level == e->Level &&
          (x->Kind == Elsif || x->Kind == Else || x->Kind == EndIf))
        break;
      x->SwitchedOff = e->SwitchedOff;
    }
  }
  Refresh();
}

// ---- moving the current event --------------------------------------------------------------------

void DoScroll_ProtProcs(int32_t n) {
  // The event count is brought up to date before LastEvent_ProtBase is used as a limit. Requests
  // beyond either end stop at that end; std::clamp needs the upper limit to be at least 0.
  GetMaxEvents_ProtProcs();
  CurrentEvent_ProtBase = std::clamp(n, 0, LastEvent_ProtBase);
  Event_ProtBase = At(CurrentEvent_ProtBase);
  UpdateEvents_ProtDialog(true);
  qm::RunServices.updateControlStatus();
}

namespace {

constexpr int32_t kEventListItem = 1;
constexpr int32_t kUpItem = 447;
constexpr int32_t kDownItem = 448;

DialogItem* EditorItem(int32_t item) { return qm::dialog::ItemOf(&Dialog_ProtDialog, item); }

void Highlight(int32_t item, bool on) {
  if (DialogItem* button = EditorItem(item)) {
    button->Inverted = on;
    UpdateItem_ModDialog(&Dialog_ProtDialog, item);
  }
}

// One step per press; while the button stays down a further step follows each auto-repeat
// interval, the event loop polled meanwhile so that other windows stay alive. Stops at the end
// of the list, on release, on an aborted action and on a break or terminate of the run.
void HeldStep(int32_t item, int32_t step) {
  for (;;) {
    Highlight(item, true);
    const int32_t before = CurrentEvent_ProtBase;
    DoScroll_ProtProcs(CurrentEvent_ProtBase + step);
    // The interval starts after the scroll and its redraw, so a slow redraw does not use it up. A
    // negative rate counts as 0.
    const double deadline = qm::ProtEditorClock() + std::max(Settings_Setup.ScrollRate, 0.0);
    // An unchanged index means the clamp in DoScroll_ProtProcs held it at an end of the list.
    if (CurrentEvent_ProtBase == before) break;
    bool again = false;
    for (;;) {
      int32_t x = 0, y = 0;
      GetMouseLocation_ModDialogMouse(x, y);
      if (!ButtonDown_Mouse() || AbortAction_ModDialog || State_StimBase.RunState >= 4) break;
      if (qm::ProtEditorClock() >= deadline) {
        again = true;
        break;
      }
      (void)Poll_ModDialogLoop();
    }
    if (!again) break;
  }
  Highlight(item, false);
}

}  // namespace

// The clock is a replaceable function pointer; HeldStep reads time only through it.
qm::ProtEditorClockProc qm::ProtEditorClock = GetTime_RealTime;

// Up goes to higher indexes and Down to lower ones, and the page steps below follow the same
// direction.
void DoUp_ProtProcs() { HeldStep(kUpItem, +1); }
void DoDown_ProtProcs() { HeldStep(kDownItem, -1); }
// A page is one line less than the list shows: with 20 lines the step is 19.
void DoUpPage_ProtProcs() { DoScroll_ProtProcs(CurrentEvent_ProtBase + (EventsInList_ProtBase - 1)); }
void DoDownPage_ProtProcs() {
  DoScroll_ProtProcs(CurrentEvent_ProtBase - (EventsInList_ProtBase - 1));
}
void DoHome_ProtProcs() { DoScroll_ProtProcs(0); }
void DoEnd_ProtProcs() {
  GetMaxEvents_ProtProcs();
  DoScroll_ProtProcs(LastEvent_ProtBase);
}

// ---- the list's lines ------------------------------------------------------------------------------

int32_t GetRectCoords_ProtProcs(int32_t line, int32_t& top, int32_t& bottom) {
  const DialogItem* list = EditorItem(kEventListItem);
  if (list == nullptr) return top;
  // The lines are drawn at the list's line spacing from its first baseline.
  const int32_t spacing = std::max<int32_t>(1, int32_t(std::lround(list->LineSpacing * FontFactor_MacEnv)));
  bottom = list->ItemRect.top + list->Baseline + line * spacing + 3;
  top = bottom - spacing + 1;
  return top;
}

void MouseInEventList_ProtProcs() {
  if (EventsInList_ProtBase <= 1 || AbortAction_ModDialog || EditorItem(kEventListItem) == nullptr)
    return;
  int32_t x = 0, y = 0;
  GetMouseLocation_ModDialogMouse(x, y);
  for (int32_t j = 0;
       j < EventsInList_ProtBase && FirstEvent_ProtBase + j <= LastEvent_ProtBase; ++j) {
    int32_t top = 0, bottom = 0;
    GetRectCoords_ProtProcs(j, top, bottom);
    if (y < top) {
      CurrentEvent_ProtBase = FirstEvent_ProtBase;
      return;
    }
    if (y <= bottom) {
      CurrentEvent_ProtBase = FirstEvent_ProtBase + j;
      Event_ProtBase = At(CurrentEvent_ProtBase);
      UpdateEvents_ProtDialog(true);
      return;
    }
  }
  CurrentEvent_ProtBase = LastEvent_ProtBase;
}

void Activate_ProtProcs() {
  // Copying then writes the events as text and pasting goes to the reader in ProtASCII.
  SetCopyPasteProcs_CopyToClipboard(true, ToClipboard_112, true, FromClipboard_ProtASCII);
}

// ---- events as text ----------------------------------------------------------------------------

void EventToString_ProtProcs(int32_t i, bool fileForm, char* text, int high) {
  // High is the last usable index of text, so the buffer must hold high + 1 characters.
  if (text == nullptr || high < 0) return;
  ProtocolEventRecord* e = At(i);
  if (e == nullptr) {
    Assign_Strings(text, high, "Undefined");
    return;
  }
  // Cleared first so that a decoder which writes nothing is recognised and replaced by a readable
  // line.
  text[0] = '\0';
  if (!DecodeEvent_ProtASCII(e, i + 1, e->Level, text, high, fileForm) || text[0] == '\0')
    Assign_Strings(text, high, i == 0 ? "Empty" : "Event not available");
}

void DoListEvents_ProtProcs() {
  WriteLn_TermIO();
  if (Protocol_ProtBase == nullptr) {
    WriteLine_TermIO("There is no protocol to list.");
    return;
  }
  if (Count() == 0) {
    WriteLine_TermIO("Protocol is empty.");
    return;
  }
  std::string header = "PROTOCOL \"" +
                       std::string(Protocol_ProtBase->Name,
                                   strnlen(Protocol_ProtBase->Name, sizeof Protocol_ProtBase->Name)) +
                       "\"";
  if (Protocol_ProtBase->Position > 0)
    header += ", Position=" + std::to_string(Protocol_ProtBase->Position);
  WriteLine_TermIO(header);
  for (int32_t i = 0; i < Count(); ++i) {
    char line[kProtocolLineChars + 1] = "";
    EventToString_ProtProcs(i, true, line, kProtocolLineChars);
    WriteLine_TermIO(std::string_view(line));
  }
  WriteLn_TermIO();
}

// Builds the text one event at a time in the "Edit.Paste" buffer, in the same file form as the
// listing, and hands it over once all lines are in.
void ToClipboard_112() {
  // With the option key held the copy options take over.
  if (OptionCopyDialog_CopyToClipboard()) return;
  BufferHandle buffer = Create_Buffer("Edit.Paste", 3);
  if (buffer == nullptr) {
    WriteLine_TermIO("Could not create paste buffer.");
    return;
  }
  for (int32_t i = 0; i < Count(); ++i) {
    char line[256] = "";
    EventToString_ProtProcs(i, true, line, 255);
    Append_BufferText(buffer, line);
  }
  Append_BufferText(buffer, "");
  (void)PutPasteBuffer_ScrapUtil();
}

void DoToEnd_ProtProcs() {
  // Runs from the current event through the last; DoStep_ProtProcs passes the current index as
  // both ends and so covers a single event.
  StartProtocol_ProtRun(CurrentEvent_ProtBase, LastEvent_ProtBase, false, true);
}

void DoStep_ProtProcs() {
  StartProtocol_ProtRun(CurrentEvent_ProtBase, CurrentEvent_ProtBase, true, true);
}
