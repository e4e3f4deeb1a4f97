// Segment editing of the vavar-generator editor: segment classes, inserting, duplicating and
// deleting segments in every channel that shares the common timing, continuous segments, the
// increment-mode lists, column paging and ramp durations from scan rates.
#include <algorithm>
#include <string>

#include "Alert.h"
#include "ChannelExtensions.h"
#include "CheckStim.h"
#include "InputDialog.h"
#include "ModDialog.h"
#include "PgfBase.h"
#include "PgfDialog.h"
#include "PgfPool.h"
#include "PgfProcs.h"
#include "PgfProcsLocal.h"
#include "StateRecord.h"
#include "StimDecode.h"
#include "StimRecords.h"
#include "Tree.h"

using namespace qm::pgf_procs;

namespace {

// Turns choices in the editor's segment columns into changes of the pool tree and converts between
// ramp durations and scan rates. DoInsertDelete_PgfProcs maps the active item to a segment, then
// either changes its class in place or calls the insert, duplicate and delete helpers, which
// repeat the edit in the channels on common timing so that their segments stay aligned. Column
// lookups depend on SegScrollOffset_PgfBase, which the paging code moves. The scan-rate code walks
// the active channel from its holding level and hands each segment's end level to the next one.
constexpr int32_t kNoClass = 7;  // handed to the inserts: the new segment keeps the default
constexpr uint8_t kContinuous = uint8_t(SegmentClass::Continuous);
constexpr uint8_t kRamp = uint8_t(SegmentClass::Ramp);

// Entries of the class list after the classes.
enum : int32_t { kInsert = 7, kDuplicate = 8, kDelete = 9, kDuplicateMany = 10, kDeleteMany = 11 };

uint8_t ClassOf(const StimSegmentRecord* s) { return uint8_t(s->Class); }

// The cast relies on the channel hanging directly under its sequence in the tree.
StimulationRecord* SequenceOf(StimChannelRecord* channel) {
  return static_cast<StimulationRecord*>(GetParent_Tree(channel));
}

// The segment a column item shows: its column plus the columns scrolled out.
int32_t SegmentIndex(int32_t item) {
  // The integer division gives every item of a column the same result. With an offset of 5, the
  // first column shows segment 6.
  return (item - kFirstColumnItem) / kColumnItems + 1 + SegScrollOffset_PgfBase;
}

bool CommonTiming(const StimChannelRecord* c) { return !c->OwnSegTime; }

bool CheckAfterEdit(StimulationRecord* sequence, bool& flag) {
  // With checking off the edit counts as successful. A false result only informs the caller; the
  // edit is not undone here.
  if (!CheckingEnabled_PgfBase) return true;
  return Check_CheckStim(static_cast<TreePtr>(CurrentTree()), sequence, flag, true, false);
}

// The duration of a scan-rate ramp follows from its rate: the stored fields are reset.
void ResetRampTiming(StimSegmentRecord* s, bool duration) {
  // Continuous segments pass false and keep their duration, which AllowContinuousSegment_85 may
  // just have lengthened.
  if (duration) s->Duration = 0;
  s->DeltaTFactor = 1;
  s->DeltaTIncrement = 0;
  s->ScanRate = 0;
}

// This both decides and prepares: when it allows a continuous first segment it may already have
// switched the DA output off and lengthened the duration. Call it only when the segment is really
// about to become continuous.
bool AllowContinuousSegment_85(StimChannelRecord* channel, int32_t index) {
  if (index < SegmentCount(channel)) {
    RestoreItem();
    Alert("Continuous segment must be last one!");
    return false;
  }
  // Behind other segments a continuous one needs no further test, since those still provide the
  // stimulation.
  if (index != 1) return true;
  StimulationRecord* sequence = SequenceOf(channel);
  // On the common timing the first segment turns continuous in every channel on it: any of
  // them with a DA output would be left with nothing to play, whichever channel is edited.
  bool output = channel->DacMode != 0;
  if (CommonTiming(channel))
    for (int32_t i = 1; i <= ChannelCount(sequence); ++i) {
      const StimChannelRecord* c = ChannelOf(sequence, i);
      if (c != channel && CommonTiming(c) && c->DacMode != 0) output = true;
    }
  if (output) {
    // With several channels the request is refused outright; only a sequence with a single channel
    // gets its output switched off instead.
    if (ChannelCount(sequence) > 1) {
      RestoreItem();
      Alert("No stimulation possible in a template with only continuous segment!");
      return false;
    }
    // The output goes off: a channel without an input would be left with nothing to do,
    // and the check would drop the sequence's only channel.
    if (channel->AdcMode == 0) {
      RestoreItem();
      Alert("No AD channel to record the continuous segment!");
      return false;
    }
    channel->DacMode = 0;
  }
  // The duration is the timing channel's.
  auto* timing = static_cast<StimChannelRecord*>(GetChannelTimeSource_StimDecode(channel));
  // Without a separate timing channel the channel's own first segment is used. It can be missing
  // when the class is chosen for a channel that is still empty.
  StimSegmentRecord* first = SegmentOf(timing != nullptr ? timing : channel, 1);
  // Only a duration below the page width is replaced, by 2.5e8 samples or one day, whichever is
  // shorter: 10 µs sampling gives 2500 s, while 1 ms would give 250000 s and is capped.
  if (first != nullptr && first->Duration < DefPageWidth_StimDecode(sequence))
    first->Duration = std::min(86400.00000000001, 2.5e8 * sequence->SampleInterval);
  return true;
}

bool AllowDuplicate_90(const StimSegmentRecord* s) {
  // A missing segment is refused without a message, so choosing to duplicate in an empty column
  // simply does nothing.
  if (s == nullptr) return false;
  if (ClassOf(s) == kContinuous) {
    Beep_Alert();
    Alert("There cannot be more than one continuous segment !");
    return false;
  }
  return true;
}

// Handles one channel. If a segment exists at index, the new one goes in front of it; otherwise it
// is appended at the end, however far right the column was. A duplicate made past the end copies
// the last segment.
bool InsertSegmentInChannel_86(StimulationRecord* sequence, StimChannelRecord* channel,
                               int32_t index, bool duplicate, int32_t segmentClass) {
  if (segmentClass == kContinuous && !AllowContinuousSegment_85(channel, index)) return false;
  const StimSegmentRecord* before = SegmentOf(channel, index - 1);
  if (before != nullptr && ClassOf(before) == kContinuous) {
    Beep_Alert();
    Alert("Cannot append a segment after a continuous segment!");
    return false;
  }
  // Fetched before the insert, because afterwards this index belongs to the new segment.
  StimSegmentRecord* old = SegmentOf(channel, index);
  const bool inserting = old != nullptr;
  void* created = nullptr;
  if (inserting) {
    created = Insert_Tree(PgfPoolTree_PgfBase, channel, index);
  } else {
    if (duplicate) old = SegmentOf(channel, SegmentCount(channel));
    created = Create_Tree(PgfPoolTree_PgfBase, channel);
  }
  if (created == nullptr) return false;
  auto* segment = static_cast<StimSegmentRecord*>(created);
  if (duplicate && old != nullptr) {
    *segment = *old;
  } else {
    FillDefaultStimSegment_PgfPool(sequence, segment);
    if (segmentClass < kNoClass) segment->Class = SegmentClass(segmentClass);
  }
  if (!duplicate && inserting && sequence->UseScanRates && segmentClass == kRamp &&
      GetEntry_Tree(segment) > 1)
    ResetRampTiming(segment, true);
  if (segmentClass == uint8_t(SegmentClass::Chirp))
    qm::ChannelExtensions.checkChirpChannel(sequence, channel, true);
  return true;
}

bool InsertSegmentInSequence_87(StimulationRecord* sequence, StimChannelRecord* channel,
                                int32_t index, bool duplicate, int32_t segmentClass) {
  if (sequence == nullptr || channel == nullptr) return false;
  if (CommonTiming(channel)) {
    for (int32_t i = ChannelCount(sequence); i >= 1; --i) {
      StimChannelRecord* c = ChannelOf(sequence, i);
      if (!CommonTiming(c)) continue;
      // The chosen class goes only to the edited channel: a ramp inserted in channel 2 of three on
      // common timing gives channels 1 and 3 a segment of class 0. Continuous is the exception and
      // goes to all of them.
      const int32_t k = c == channel || segmentClass == kContinuous ? segmentClass : 0;
      if (!InsertSegmentInChannel_86(sequence, c, index, duplicate, k)) return false;
    }
  } else if (!InsertSegmentInChannel_86(sequence, channel, index, duplicate, segmentClass)) {
    return false;
  }
  return CheckAfterEdit(sequence, FirstCheck_PgfBase);
}

bool DeleteSegmentFromSequence_84(StimulationRecord* sequence, StimChannelRecord* channel,
                                  StimSegmentRecord* segment) {
  if (sequence == nullptr || channel == nullptr || segment == nullptr) return false;
  auto* timing = static_cast<StimChannelRecord*>(GetChannelTimeSource_StimDecode(channel));
  // The count comes from the channel that supplies the timing, which must keep at least one
  // segment.
  if (SegmentCount(timing != nullptr ? timing : channel) <= 1) {
    Alert("You cannot delete all segments of a Stimulus channel!");
    return false;
  }
  // Read before anything is deleted: the other channels are addressed by position, and the segment
  // itself is gone once its own channel has been handled.
  const int32_t position = GetEntry_Tree(segment);
  if (!CommonTiming(channel)) {
    void* node = segment;
    Delete_Tree(PgfPoolTree_PgfBase, node);
  } else {
    for (int32_t i = 1; i <= ChannelCount(sequence); ++i) {
      StimChannelRecord* c = ChannelOf(sequence, i);
      // A channel with too few segments has none at this position and is skipped.
      void* node = CommonTiming(c) ? SegmentOf(c, position) : nullptr;
      if (node != nullptr) Delete_Tree(PgfPoolTree_PgfBase, node);
    }
  }
  bool flag = false;
  return CheckAfterEdit(sequence, flag);
}

bool InsertSegmentByIndex_88(StimChannelRecord* channel, int32_t at, int32_t from) {
  // The source is looked up before the insert, which shifts it: with at 2 and from 4, the old
  // segment 4 becomes number 5.
  const StimSegmentRecord* source = SegmentOf(channel, from);
  if (source == nullptr) {
    Alert("Error finding Segment");
    return false;
  }
  auto* segment = static_cast<StimSegmentRecord*>(Insert_Tree(PgfPoolTree_PgfBase, channel, at));
  if (segment == nullptr) {
    Alert("Error creating Segment");
    return false;
  }
  *segment = *source;  // records stay where they are when the channel's list grows
  return true;
}

void InsertMultipleSegsInSequence_89(StimulationRecord* sequence, StimChannelRecord* channel,
                                     int32_t index) {
  int32_t count = 1, times = 1;
  if (!Two_InputDialog("Consecutive Segments to duplicate:", "     How many", &count,
                       kInputLongInt, "     How often", &times, kInputLongInt) ||
      count <= 0 || times <= 0)
    return;
  // The product is formed in 64 bits so that two large entries cannot overflow before the
  // comparison.
  if (int64_t(count) * times > 100 &&
      !YesNo_Alert("Are you sure you want to insert more than 100 segments?", false))
    return;
  // Testing both ends is enough, since a channel's segments are numbered without gaps.
  if (SegmentOf(channel, index) == nullptr || SegmentOf(channel, index + count - 1) == nullptr) {
    Alert("You cannot duplicate non-existent Segments");
    return;
  }
  // A block that reaches the continuous last segment would repeat it in front of the others.
  for (int32_t i = index; i <= index + count - 1; ++i)
    if (!AllowDuplicate_90(SegmentOf(channel, i))) return;
  // Each step copies the block's last segment in front of the block; count steps put one
  // copy of the whole block in front of it, in the block's order.
  const int64_t steps = int64_t(times) * count;
  // For a block A B, the first step copies B and gives B A B; the same index now holds A, so the
  // second step gives A B A B. The source index therefore stays fixed throughout.
  for (int64_t step = 0; step < steps; ++step) {
    bool ok = true;
    if (CommonTiming(channel)) {
      for (int32_t i = ChannelCount(sequence); i >= 1 && ok; --i) {
        StimChannelRecord* c = ChannelOf(sequence, i);
        if (CommonTiming(c)) ok = InsertSegmentByIndex_88(c, index, index + count - 1);
      }
    } else {
      ok = InsertSegmentByIndex_88(channel, index, index + count - 1);
    }
    if (!ok) {
      // A copy that fails partway can leave the channels with different segment counts, so
      // checking is marked as off and no further step is tried.
      CheckingEnabled_PgfBase = false;
      return;
    }
  }
}

// Sine, square and chirp segments need the channel's wave parameters.
void PeriodicDefaults(StimChannelRecord* channel, const StimSegmentRecord* s) {
  if (s == nullptr) return;
  switch (s->Class) {
  case SegmentClass::Sine:
    // A positive cycle means the wave is already set up and is left alone. Otherwise one period is
    // made to fill the segment.
    if (channel->SineCycle <= 0) {
      channel->SineCycle = s->Duration;
      channel->SineMode = 0;
      channel->SineAmplitude = 0.01;
      channel->SineAmplSource = 0;
    }
    break;
  case SegmentClass::Square:
    if (channel->SquareCycle <= 0) {
      channel->SquareCycle = s->Duration;
      channel->SquareMode = 0;
      channel->SquarePosAmpl = 0.01;
      channel->SquareNegAmpl = 0;
      channel->SquareIncrement = 0;
      channel->SquareDurFactor = 0;
      channel->SquarePosSource = 0;
      channel->SquareNegSource = 0;
    }
    break;
  case SegmentClass::Chirp:
    // The chirp has no cycle to test here, so an amplitude of zero or less marks it as not set up.
    if (channel->ChirpAmplitude <= 0) {
      channel->ChirpAmplitude = 0.01;
      channel->ChirpSkip = 0;
      channel->ChirpMode = 0;
      channel->ChirpAmplSource = 0;
    }
    break;
  default:
    break;
  }
}

// The class an item showed before the user's choice, whether or not it is bound to the field.
uint8_t ClassBefore(int32_t item, const StimSegmentRecord* s) {
  // A bound item has already overwritten the class with the new choice, so the former one comes
  // from the recorded last value; an unbound item leaves the field untouched.
  const DialogItem* i = Item(item);
  if (i != nullptr && i->Variable == &s->Class) return uint8_t(LastItemValue());
  return ClassOf(s);
}

}  // namespace

// ---- the columns ------------------------------------------------------------------------------

void DoCheckStore_PgfProcs() {
  if (Selecting() || State_StimBase.ShowReplaySeq) return;
  StimulationRecord* sequence = CurrentSequence();
  StimChannelRecord* channel = CurrentChannel();
  if (channel == nullptr) return;
  const int32_t index = SegmentIndex(ActiveItem());
  // Only a column past the last segment creates one; on an existing segment there is nothing to
  // insert.
  if (SegmentOf(channel, index) != nullptr) return;
  if (InsertSegmentInSequence_87(sequence, channel, index, false, kNoClass))
    DoRightSegScroll_PgfProcs();
}

void DoInsertDelete_PgfProcs() {
  // Structure edits work on the pool; a stored series' stimulation is never changed.
  if (!Finished() || State_StimBase.ShowReplaySeq) return;
  StimulationRecord* sequence = CurrentSequence();
  StimChannelRecord* channel = CurrentChannel();
  if (sequence == nullptr || channel == nullptr) return;
  const int32_t item = ActiveItem();
  const int32_t index = SegmentIndex(item);
  const int32_t entry = ItemValue(item);
  StimSegmentRecord* s = SegmentOf(channel, index);
  // Only a class chosen for an existing segment is applied in place. Commands, and classes chosen
  // in an empty column, take the other branch.
  if (s != nullptr && entry < 6) {  // a class; entry 6 is the separator
    // Taken before the class is assigned or the item restored, as either can change what it reads.
    const uint8_t before = ClassBefore(item, s);
    // No restore is needed on refusal, because the helper has already put the item back.
    if (entry == kContinuous && !AllowContinuousSegment_85(channel, index)) return;
    if (entry == kContinuous && CommonTiming(channel)) {
      for (int32_t i = 1; i <= ChannelCount(sequence); ++i) {
        StimChannelRecord* c = ChannelOf(sequence, i);
        StimSegmentRecord* g = CommonTiming(c) ? SegmentOf(c, index) : nullptr;
        if (g == nullptr) continue;
        g->Class = SegmentClass::Continuous;
        if (sequence->UseScanRates) ResetRampTiming(g, false);
      }
    } else {
      s->Class = SegmentClass(entry);
      if (sequence->UseScanRates && entry == kContinuous) ResetRampTiming(s, false);
      if (sequence->UseScanRates && entry == kRamp && index > 1) {
        // Restoring can put the former class back into a bound field, so Ramp is assigned again
        // below. The timing is reset only on a change to Ramp; choosing Ramp again keeps the
        // entered values.
        RestoreItem();
        if (before != kRamp) ResetRampTiming(s, true);
        s->Class = SegmentClass::Ramp;
      }
      if (entry == uint8_t(SegmentClass::Chirp))
        qm::ChannelExtensions.checkChirpChannel(sequence, channel, true);
    }
  } else {
    // The entry is a command here, not a value to keep, so the list gets its old value back before
    // the tree changes. The choice itself was already read into entry.
    RestoreItem();
    switch (entry) {
    case kInsert: InsertSegmentInSequence_87(sequence, channel, index, false, kNoClass); break;
    case kDuplicate:
      if (AllowDuplicate_90(s)) InsertSegmentInSequence_87(sequence, channel, index, true, kNoClass);
      break;
    case kDelete:
      if (s != nullptr) DeleteSegmentFromSequence_84(sequence, channel, s);
      break;
    case kDuplicateMany:
      if (AllowDuplicate_90(s)) InsertMultipleSegsInSequence_89(sequence, channel, index);
      break;
    case kDeleteMany:
      if (s != nullptr) {
        int32_t count = 1;
        if (!One_InputDialog("Segments to delete:", "    How many", &count, kInputLongInt))
          count = 0;
        // After each deletion the following segment moves to the same index and is looked up
        // again. Asking for 9 from index 3 of 5 segments removes three and then finds none; the
        // loop also ends when a deletion is refused or its check fails.
        while (count > 0 && s != nullptr && DeleteSegmentFromSequence_84(sequence, channel, s)) {
          s = SegmentOf(channel, index);
          --count;
        }
      }
      break;
    default:
      // A class chosen in an empty column appends a new segment of that class.
      if (entry >= 0 && entry < kInsert && entry != 6)
        InsertSegmentInSequence_87(sequence, channel, index, false, entry);
      break;
    }
    // The segment held before may have been deleted, so the wave defaults are based on the
    // channel's last segment, which is also where an appended one lands.
    s = SegmentOf(channel, SegmentCount(channel));
  }
  PeriodicDefaults(channel, s);
}

// ---- increment modes ------------------------------------------------------------------------------

void IncModeToChar_PgfProcs(uint8_t mode, int32_t& entry, uint16_t& options) {
  // Splits the stored mode into a list entry and a check mark, where 1 is linear and 2
  // logarithmic. Modes 0 to 4 and 5 to 9 are the same five entries in both forms, so 7 becomes
  // entry 2, logarithmic; 10 and 11 are entry 5. Unknown modes show as 0, linear.
  if (mode <= 4) {
    entry = mode;
    options = 1;
  } else if (mode <= 9) {
    entry = mode - 5;
    options = 2;
  } else if (mode == 10) {
    entry = 5;
    options = 1;
  } else if (mode == 11) {
    entry = 5;
    options = 2;
  } else {
    entry = 0;
    options = 1;
  }
}

namespace {

constexpr uint16_t kLogarithmic = 1u << 1;  // "dV * Factor", "dt * Factor"

void DoSetIncMode_99(bool isTime) {
  if (Selecting()) return;
  const int32_t item = ActiveItem();
  StimSegmentRecord* s = SegmentOf(CurrentChannel(), SegmentIndex(item));
  if (s == nullptr) return;
  IncrementMode& field = isTime ? s->TIncMode : s->VIncMode;
  uint8_t mode = uint8_t(field);
  int32_t entry = 0;
  uint16_t options = 0;
  // This is what the stored mode would show; the differences from the item's present state tell
  // whether the user changed the entry or the check mark.
  IncModeToChar_PgfProcs(mode, entry, options);
  const int32_t chosen = ItemValue(item);
  const uint16_t now = ItemOptions(item);
  if (chosen != entry) {
    // A new entry keeps the scale that is checked: entry 3 gives mode 3 or 8, entry 5 gives 10 or
    // 11. Entries outside 0 to 5 leave the mode unchanged.
    const bool linear = (now & kLogarithmic) == 0;
    if (chosen >= 1 && chosen <= 4)
      mode = uint8_t(linear ? chosen : chosen + 5);
    else if (chosen == 5)
      mode = linear ? 10 : 11;
    else if (chosen == 0)
      mode = linear ? 0 : 5;
  } else if (now != options) {
    // Both marks can be set for a moment, since the old one is still there. The newly added mark
    // wins: 3 against a stored 1 means logarithmic, 3 against a stored 2 means linear.
    if ((now & kLogarithmic) != 0 && (options & kLogarithmic) == 0) {
      if (mode <= 4) mode = uint8_t(mode + 5);
      else if (mode == 10) mode = 11;
    } else {
      if (mode >= 5 && mode <= 9) mode = uint8_t(mode - 5);
      else if (mode == 11) mode = 10;
    }
  }
  field = IncrementMode(mode);
  // Converting back leaves exactly one mark checked in the item, matching the stored mode.
  IncModeToChar_PgfProcs(mode, entry, options);
  SetItemValue(item, entry);
  SetItemOptions(item, options);
}

}  // namespace

void DoSetVIncMode_PgfProcs() { DoSetIncMode_99(false); }
void DoSetTIncMode_PgfProcs() { DoSetIncMode_99(true); }

// ---- column paging ----------------------------------------------------------------------------------

namespace {

void TryScrollSeg_82(uint8_t how) {
  const int32_t n = SegmentCount(CurrentChannel());
  const int32_t before = SegScrollOffset_PgfBase;
  int32_t offset = before;
  switch (how) {
  case 0: offset = std::max(0, offset - 5); break;
  case 1:
    // The limit n - 5 keeps the sixth column free for a new segment. With 12 segments the offset
    // goes 0, 5, 7, and the last page shows 8 to 12 plus the empty column 13.
    if (n >= 6) offset = std::min(offset + 5, n - 5);
    break;
  case 2: offset = 0; break;
  case 3:
    if (n > 5) offset = n - 5;
    break;
  default: break;
  }
  SegScrollOffset_PgfBase = offset;
  // The offset is stored even while the window is closed; only the redrawing depends on it.
  if (offset == before || !Dialog_PgfDialog.Open) return;
  for (int32_t c = 1; c <= 6; ++c) {
    const int32_t first = kFirstColumnItem + (c - 1) * kColumnItems;
    SetItemText(first + kColHeading, std::to_string(c + offset));
    RedrawItem(first + kColHeading);
    RedrawItem(first + kColStore);
  }
}

}  // namespace

void DoLeftSegScroll_PgfProcs() { TryScrollSeg_82(0); }
void DoRightSegScroll_PgfProcs() { TryScrollSeg_82(1); }
void DoBeginSegScroll_PgfProcs() { TryScrollSeg_82(2); }
void DoEndSegScroll_PgfProcs() { TryScrollSeg_82(3); }

// ---- scan rates -------------------------------------------------------------------------------------

namespace {

using SegmentAction = void (*)(StimSegmentRecord* s, StimChannelRecord* c, double& previous);

// The level a segment ends at, for the ramp that follows it.
double LevelOf(StimSegmentRecord* s, const StimChannelRecord* c) {
  // Besides returning the level this corrects the segment, so both conversions also clean up the
  // duration source as they pass.
  if (s->DurationSource == 1) s->DurationSource = 0;  // a duration never takes the holding
  return s->VoltageSource == 1 ? c->Holding : s->Voltage;
}

void SegScanRateToDuration_113(StimSegmentRecord* s, StimChannelRecord* c, double& previous) {
  const double v = LevelOf(s, c);
  if (s->Class == SegmentClass::Ramp) {
    if (s->ScanRate != 0) {
      double d = (v - previous) / s->ScanRate;
      // The rate's sign must follow the direction of the ramp. From -0.08 to 0.02 at a rate of
      // -0.5 the quotient is -0.2, so the duration becomes 0.2 and the rate 0.5.
      if (d < 0) {
        d = -d;
        s->ScanRate = -s->ScanRate;
      }
      s->Duration = d;
    } else {
      // A rate of zero would mean dividing by zero, so the ramp gets no duration.
      s->Duration = 0;
    }
  }
  // Updated for every class, not just ramps, because the next ramp starts from whatever level came
  // before it.
  previous = v;
}

void SegDurationToScanRate_114(StimSegmentRecord* s, StimChannelRecord* c, double& previous) {
  const double v = LevelOf(s, c);
  // The inverse of the conversion above: 0.1 over a duration of 0.2 gives a rate of 0.5. Other
  // classes and ramps without a duration get 0, which also avoids the division by zero.
  s->ScanRate = s->Class == SegmentClass::Ramp && s->Duration > 0
                    ? (v - previous) / s->Duration
                    : 0;
  previous = v;
}

void SegScanRateOff_112(StimSegmentRecord* s, StimChannelRecord*, double&) {
  s->ScanRate = 1.0;
  if (s->Class == SegmentClass::Ramp) s->DeltaTIncrement = 0;
}

void CheckScanRateSegment_109(StimSegmentRecord* s, StimChannelRecord*, double&) {
  if (s->Class != SegmentClass::Ramp) s->ScanRate = 0;
}

void CheckDurationSegment_110(StimSegmentRecord* s, StimChannelRecord*, double&) {
  if (s->DeltaTFactor == 0) s->DeltaTFactor = 1;
}

void ForAllSegmentsDo_108(StimulationRecord* sequence, SegmentAction action) {
  // Only the channel active in the editor is converted; the other channels of the sequence keep
  // their values.
  StimChannelRecord* c = ChannelOf(sequence, ActiveChnIndex_PgfBase);
  if (c == nullptr) return;
  // The first segment has no predecessor, so a ramp there starts from the holding level. Actions
  // receive this by reference and must run in segment order.
  double previous = c->Holding;
  for (int32_t i = 1; i <= SegmentCount(c); ++i) action(SegmentOf(c, i), c, previous);
}

void CheckStimulus_111(StimulationRecord* sequence) {
  ForAllSegmentsDo_108(sequence, sequence->UseScanRates ? CheckScanRateSegment_109
                                                        : CheckDurationSegment_110);
}

void ScanRateToDuration_115(StimulationRecord* sequence) {
  ForAllSegmentsDo_108(sequence, SegScanRateToDuration_113);
  CheckStimulus_111(sequence);
}

void DurationToScanRate_116(StimulationRecord* sequence) {
  ForAllSegmentsDo_108(sequence, SegDurationToScanRate_114);
  CheckStimulus_111(sequence);
}

StimulationRecord* ScanRateSequence() {
  if (Selecting()) return nullptr;
  StimulationRecord* s = CurrentSequence();
  // Returning nil here makes the voltage, rate and duration handlers do nothing while scan rates
  // are not in use.
  return s != nullptr && s->UseScanRates ? s : nullptr;
}

}  // namespace

void SetVoltage_PgfProcs() {
  // A new voltage keeps the scan rate and adapts the duration.
  if (StimulationRecord* s = ScanRateSequence()) ScanRateToDuration_115(s);
}

void SetScanRate_PgfProcs() {
  if (StimulationRecord* s = ScanRateSequence()) ScanRateToDuration_115(s);
}

void SetDuration_PgfProcs() {
  // An entered duration is kept, and the rate follows from it.
  if (StimulationRecord* s = ScanRateSequence()) DurationToScanRate_116(s);
}

void ToggleScanRate_PgfProcs() {
  if (Selecting()) return;
  StimulationRecord* s = CurrentSequence();
  if (s == nullptr) return;
  // The flag is read here, not changed. When it is set, rates are derived from the present
  // durations, so the timing stays as it was.
  if (s->UseScanRates)
    DurationToScanRate_116(s);
  else
    ForAllSegmentsDo_108(s, SegScanRateOff_112);
}

void AddaptScanRate_PgfProcs(bool useScanRates, bool redraw) {
  std::string label = useScanRates ? "Scan-fact./incr." : "t-fact./incr.";
  if (!useScanRates && (ProgramKind_StimBase == PatchClampKind_StimBase ||
                        ProgramKind_StimBase == AnalysisKind_StimBase))
    label += " [ms]";
  SetItemText(kSegRow7Item, label);
  bool changed = false;
  auto show = [&changed, useScanRates](int32_t number) {
    DialogItem* item = Item(number);
    // Items that already have the wanted visibility are skipped, so a redraw is requested only
    // after a real change.
    if (item == nullptr || item->Visible == useScanRates) return;
    item->Visible = useScanRates;
    changed = true;
  };
  show(kSegRow8Item);
  for (int32_t c = 1; c <= 6; ++c) show(kFirstColumnItem + (c - 1) * kColumnItems + kColScanRate);
  if (redraw && changed) NeedsRedraw_PgfBase = true;
}
