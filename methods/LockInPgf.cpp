/*
 * Runs the window that edits the sine or square wave of one channel of a stimulus sequence.
 * PgfExtension_42 takes the current sequence and channel from the editor, records their state for
 * Cancel, ties the window's items to the channel's fields and shows the window. A user's change
 * first has to pass ScanItems_24; the item's own procedure then writes it, and wave mode,
 * frequency, points and cycle counts go on through UpdateParams_14, which undoes the change if a
 * check refuses it. Done keeps the edits, Cancel writes the recorded state back, and both end in
 * LeaveChannel. Most helpers read the shared sequence and channel pointers without testing them,
 * so they may run only between opening and LeaveChannel.
 */
#include "LockInPgf.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>
#include <vector>

#include "Alert.h"
#include "CheckStim.h"
#include "DialogUt.h"
#include "ITCBase.h"
#include "LockIn.h"
#include "LockInCalc.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "PgfBase.h"
#include "PgfDialog.h"
#include "PgfFill.h"
#include "PgfProcs.h"
#include "RealTime.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "StimBase.h"
#include "StimDecode.h"
#include "StimGen.h"
#include "StimRecords.h"
#include "Strings.h"
#include "TermIO.h"
#include "TraceBuffer.h"
#include "Tree.h"

// True from the opening on a channel until LeaveChannel; DoCancel_LockInPgf restores the channel
// only while it is set.
bool InPgfExtension_LockInPgf = false;

namespace {

using namespace qm::lockinpgf;

constexpr uint8_t kMacro = 1, kNoMacro = 0;
constexpr int16_t kWidth = 283;
constexpr int16_t kHeight = 208;
constexpr double kMaxReal = 3.402823466385288e38;
constexpr double kCountBound = 9998.999999999998;

// The lock-in fields the window edits, as they were when it opened.
struct LockInParams {
  // Copy fills this struct by position, so the fields here and the values listed there must keep
  // the same order. Two swapped doubles would still compile, and Cancel would then write each into
  // the other's field.
  double VRev, SineCycle, SineAmplitude, SquareCycle, SquarePosAmpl, SquareNegAmpl;
  double BaseIncrement, DurFactor;
  int32_t Skip, Average, VChannel;
  uint8_t SineMode, SineSource, SquareMode, SquarePosSource, SquareNegSource;
};

DialogRecord Dialog_3 = {};
DialogItem* ItemVector_4[kItemCount + 1] = {};
double BlinkTime_5 = 0;
LockInParams OldLockInParams_6 = {};
// Both pointers are borrowed from the editor and are null while no channel is being edited. They
// are not owned here, so LeaveChannel just drops them.
StimulationRecord* TheSequence_7 = nullptr;
StimChannelRecord* TheDASource_8 = nullptr;
// Channels of the sequence with DacMode 1, counted once at the opening. With more than one,
// ComputeParams_13 asks before it changes the sample interval they share.
int32_t LockInCount_9 = 0;
bool ShowingReplaySeq_10 = false;
bool IsSquareWave_11 = false;
// The window's own stores.
bool Checking_ = false;
// 0 is the common frequency, 1 a separate frequency, 2 the lock-in wave. The value counts from 0
// but the list entries from 1, so mode 2 is entry 3 in the calls that enable or rename entries.
uint8_t Mode_ = 0;
double ReqFreq_ = 0;
double ActualFreq_ = 0;
int32_t TotCycles_ = 0;
int32_t Points_ = 0;
double PosAmpl_ = 0;
double NegAmpl_ = 0;

DialogRecord* D() { return &Dialog_3; }
DialogItem* Item(int32_t n) { return qm::dialog::ItemOf(D(), n); }
StimChannelRecord& Ch() { return *TheDASource_8; }
double Dt() { return TheSequence_7 != nullptr ? TheSequence_7->SampleInterval : 0; }
bool Selecting() { return GetSelectionMode_ModDialog() == kStillSelecting; }
bool Finished() { return GetSelectionMode_ModDialog() == kSelectionFinished; }
int32_t Nint(double x) {
  // The test is written with a negation so that a NaN, which fails every comparison, also gives 0,
  // as an infinity does. The bound lies just inside the int32 range, so the cast below cannot
  // overflow.
  if (!(std::fabs(x) < 2e9)) return 0;
  return int32_t(std::lround(x));
}

void Redraw(int32_t item) {
  if (D()->Open && D()->Drawable) UpdateItem_ModDialog(D(), item);
}
// The whole window drawn anew, its background first: the mode decides which items stand, and
// an item hidden while the window was not drawn leaves its last picture in it.
void RedrawAll() {
  if (D()->Open && D()->Drawable) qm::dialog::Redraw(D(), true);
}
void Show(int32_t n, bool visible, bool enabled) {
  DialogItem* i = Item(n);
  if (i == nullptr) return;
  // Enabled is stored even when the visibility stays the same, but nothing is drawn for it then.
  // The callers of SetSineMode_27 therefore redraw the whole window afterwards.
  i->Enabled = enabled;
  if (i->Visible == visible) return;
  // Erasing paints only an item that is shown: it goes before the item is hidden.
  if (!visible && D()->Open && D()->Drawable) PaintItem_ModDialog(D(), n, Settings_Setup.BackRGB);
  i->Visible = visible;
  if (visible && D()->Open && D()->Drawable) UpdateItem_ModDialog(D(), n);
}
void Cartoon() {
  if (Dialog_PgfDialog.Open) UpdateCartoon_PgfBase();
}

LockInParams Copy(const StimChannelRecord& c) {
  return {c.LockInVRev,      c.SineCycle,      c.SineAmplitude,   c.SquareCycle,
          c.SquarePosAmpl,   c.SquareNegAmpl,  c.SquareIncrement, c.SquareDurFactor,
          c.LockInSkip,      c.LockInAverage,  c.LockInVChannel,  c.SineMode,
          c.SineAmplSource,  c.SquareMode,     c.SquarePosSource, c.SquareNegSource};
}
void Restore(StimChannelRecord& c, const LockInParams& p) {
  c.LockInVRev = p.VRev;
  c.SineCycle = p.SineCycle;
  c.SineAmplitude = p.SineAmplitude;
  c.SquareCycle = p.SquareCycle;
  c.SquarePosAmpl = p.SquarePosAmpl;
  c.SquareNegAmpl = p.SquareNegAmpl;
  c.SquareIncrement = p.BaseIncrement;
  c.SquareDurFactor = p.DurFactor;
  c.LockInSkip = p.Skip;
  c.LockInAverage = p.Average;
  c.LockInVChannel = p.VChannel;
  c.SineMode = p.SineMode;
  c.SineAmplSource = p.SineSource;
  c.SquareMode = p.SquareMode;
  c.SquarePosSource = p.SquarePosSource;
  c.SquareNegSource = p.SquareNegSource;
}
// One bit serves both waves of the channel, so it stays set as long as either mode is 2: with the
// sine at 2 and the square at 0 it is on. The modes must be written before this is called.
void SetLockInBit(StimChannelRecord& c) {
  if (c.SineMode == 2 || c.SquareMode == 2) c.StimToDacID |= LockInBit_Stim;
  else c.StimToDacID &= uint16_t(~LockInBit_Stim);
}

// Returns a reference: SetSineMode_27 assigns the new mode through it. Which field it reaches
// depends on the wave the window was opened for.
uint8_t& WaveMode() { return IsSquareWave_11 ? Ch().SquareMode : Ch().SineMode; }
// The square wave takes the sine's cycle and amplitude when both are lock-in waves.
bool UseSineParameters_8() {
  return !IsSquareWave_11 || (Ch().SineMode == 2 && Ch().SquareMode == 2);
}
// Also a reference that is written through. In the square wave's window, with both waves in
// lock-in mode, a request for 500 Hz puts 0.002 into SineCycle and so changes both waves.
double& GetCycle_9() { return UseSineParameters_8() ? Ch().SineCycle : Ch().SquareCycle; }
bool AllowChecking_25() { return !ShowingReplaySeq_10 && !State_StimBase.PgfReadOnly; }

// A change the window's checks refuse ("Cancel" to a question of the lock-in check, "Keep" for
// the sample interval) is undone whole: besides the value typed, what the change had already
// set in the sequence (the cycle, the sample interval, durations fitted to the new cycle, the
// cycle counts), so that the window shows what the channel plays.
bool Refused_ = false;

// Holds what a check or a fitted cycle may alter in the whole sequence. Modes, amplitudes and
// sources are not in it; for those Cancel relies on LockInParams.
struct Undo {
  double interval = 0;
  int32_t skip = 0, average = 0;
  bool sineLockIn = false, squareLockIn = false;  // the edited channel's two lock-in flags
  std::vector<double> cycles;  // sine and square cycle of each channel
  std::vector<double> timing;  // duration, its increment and factor of each segment of each channel
};

// The vectors are flat: two cycles for each channel and three times for each segment, in tree
// order. Two channels with three segments and one segment give 4 cycles and 12 times. PutBack
// reads them in the same order, so a value added here must be added there too.
Undo Snapshot() {
  Undo u;
  u.interval = TheSequence_7->SampleInterval;
  u.skip = Ch().LockInSkip;
  u.average = Ch().LockInAverage;
  u.sineLockIn = Ch().UseForLockIn;
  u.squareLockIn = Ch().Flag31;
  for (int32_t i = 1; i <= Entries_Tree(TheSequence_7); ++i) {
    auto* c = static_cast<StimChannelRecord*>(Get_Tree(TheSequence_7, i));
    u.cycles.push_back(c->SineCycle);
    u.cycles.push_back(c->SquareCycle);
    for (int32_t k = 1; k <= Entries_Tree(c); ++k) {
      const auto* g = static_cast<StimSegmentRecord*>(Get_Tree(c, k));
      u.timing.insert(u.timing.end(), {g->Duration, g->DeltaTIncrement, g->DeltaTFactor});
    }
  }
  return u;
}

// Values are matched by position alone, so the channels and segments must be the same ones
// Snapshot walked. The size tests stop the walk before it reads past the end of the vectors if the
// tree has grown.
void PutBack(const Undo& u) {
  TheSequence_7->SampleInterval = u.interval;
  Ch().LockInSkip = u.skip;
  Ch().LockInAverage = u.average;
  Ch().UseForLockIn = u.sineLockIn;
  Ch().Flag31 = u.squareLockIn;
  size_t cycle = 0, timing = 0;
  for (int32_t i = 1; i <= Entries_Tree(TheSequence_7); ++i) {
    auto* c = static_cast<StimChannelRecord*>(Get_Tree(TheSequence_7, i));
    if (cycle + 2 > u.cycles.size()) return;
    c->SineCycle = u.cycles[cycle++];
    c->SquareCycle = u.cycles[cycle++];
    for (int32_t k = 1; k <= Entries_Tree(c) && timing + 3 <= u.timing.size(); ++k) {
      auto* g = static_cast<StimSegmentRecord*>(Get_Tree(c, k));
      g->Duration = u.timing[timing++];
      g->DeltaTIncrement = u.timing[timing++];
      g->DeltaTFactor = u.timing[timing++];
    }
  }
}

// The sequence as the window found it: Cancel puts back all that the window changed in it,
// also what its checks changed beside the channel's wave parameters.
Undo Opened_;

// Exact comparison of doubles is right here, because an untouched value is the very copy that was
// taken. The cycles are left out: they alone do not call for the full refresh of the editor.
bool SameTiming(const Undo& a, const Undo& b) {
  return a.interval == b.interval && a.timing == b.timing;
}

// The editor shows the sequence as it now is, the sample interval and durations the window
// changed among it.
void EditorShowsSequence() {
  if (Dialog_PgfDialog.Open) UpdateEverything_PgfBase();
}

// ---- derived values ---------------------------------------------------------------------------

int32_t NumberOfCycles_7() {
  // Only a lock-in wave has cycles to count; in the other modes the total is 0.
  if (WaveMode() != 2) return 0;
  const double cycle = GetCycle_9();
  // Each segment is rounded on its own before it is added: with a cycle of 0.01, durations of 0.1
  // and 0.024 give 10 + 2 = 12. The sum is 64 bits wide because several large segments could
  // overflow 32 bits before the clamp at the end.
  int64_t total = 0;
  for (int32_t k = 1; k <= Entries_Tree(TheDASource_8); ++k) {
    auto* g = static_cast<StimSegmentRecord*>(Get_Tree(TheDASource_8, k));
    if (g == nullptr) continue;
    const SegmentClass kind = g->Class;
    if (kind != SegmentClass::Constant && kind != SegmentClass::Ramp &&
        kind != SegmentClass::Sine && kind != SegmentClass::Square)
      continue;
    const double c = IsSquareWave_11 ? GetSquareCycleDuration_LockIn(TheDASource_8, cycle)
                                     : GetSineCycleDuration_LockIn(TheDASource_8, cycle);
    if (c > 0) total += Nint(g->Duration / c);
  }
  return int32_t(std::clamp<int64_t>(total, 0, 1000000));
}

// Segments lengthened to the cycle by the change in hand: told once the change stands, never
// of a change the window's checks then refused and undid.
bool Lengthened_ = false;

void CheckCycleLength_10() {
  const double cycle = GetCycle_9();
  for (int32_t k = 1; k <= Entries_Tree(TheDASource_8); ++k) {
    auto* g = static_cast<StimSegmentRecord*>(Get_Tree(TheDASource_8, k));
    if (g == nullptr || (g->Class != SegmentClass::Sine && g->Class != SegmentClass::Square))
      continue;
    // Only sine and square segments shorter than one cycle are stretched: with a cycle of 0.02, a
    // duration of 0.005 becomes 0.02 and one of 0.03 stays. A duration of 0 is left alone.
    // UpdateParams_14 tells the user through Lengthened_, or undoes the change with the rest.
    if (g->Duration > 0 && g->Duration < cycle) {
      g->Duration = cycle;
      Lengthened_ = true;
    }
  }
}

// With checking off, the interval set by the caller is accepted as it is. Otherwise it is first
// replaced by the nearest one the stimulus generator offers, and both checks then judge that
// value, the second only if the first has passed.
bool CheckSampleInterval_11() {
  if (!Checking_) return true;
  TheSequence_7->SampleInterval = NearestSampleInterval_StimGen(*TheSequence_7);
  bool change = true, changed = false;
  if (CheckSampleInterval_CheckStim(TheSequence_7, true, change, changed) &&
      PgfCheck_LockIn(TheSequence_7, TheDASource_8, false))
    return true;
  // A failed check switches checking off, so later changes go through without these checks until
  // the user turns it on again. AfterFilterEvent_39 makes the switch blink in the meantime.
  Checking_ = false;
  Redraw(kCheck);
  return false;
}

// Marks a refused interval but does not undo it in the sequence: that is left to UpdateParams_14,
// which holds the snapshot. The editor's interval field is redrawn in either case, since the check
// may have moved the value.
void UpdateSampleInterval_12() {
  if (!CheckSampleInterval_11()) {
    RestoreLastValue_ModDialog(D());
    LastSelectedItem_ModDialog = 0;
    Refused_ = true;
  }
  if (Dialog_PgfDialog.Open && Dialog_PgfDialog.Drawable)
    UpdateItem_ModDialog(&Dialog_PgfDialog, qm::pgf::kSampleInt);
}

// The cycle a wave of separate frequency plays: one over its segment, the first of the edited
// wave's kind, as the first sweep has it (0 without one).
double SeparateCycle() {
  const SegmentClass kind = IsSquareWave_11 ? SegmentClass::Square : SegmentClass::Sine;
  for (int32_t k = 1; k <= Entries_Tree(TheDASource_8); ++k) {
    auto* g = static_cast<StimSegmentRecord*>(Get_Tree(TheDASource_8, k));
    if (g != nullptr && g->Class == kind)
      return SegmentDuration_StimDecode(1, TheSequence_7, TheDASource_8, g);
  }
  return 0;
}

// With modify false it only derives the shown values and trims the cycle counts. With modify true,
// and checking on, it may also lengthen segments and change the sequence's sample interval so that
// the wanted points fit into the cycle.
void ComputeParams_13(bool modify) {
  const double cycle = WaveMode() == 1 ? SeparateCycle() : GetCycle_9();
  if (WaveMode() != 2) {
    // A cycle that rounds to no sample at all has no frequency to show.
    const double dt = Dt();
    Points_ = dt > 0 ? std::clamp(Nint(cycle / dt), 0, 1000000) : 0;
    // The frequency comes from the rounded points, not from the cycle: a cycle of 0.01 at an
    // interval of 0.0003 gives 33 points, and 1 / (33 * 0.0003) shows about 101.01 Hz instead of
    // 100.
    ActualFreq_ = Points_ > 0 ? 1.0 / (Points_ * dt) : 0;
    return;
  }
  if (modify && Checking_) {
    CheckCycleLength_10();
    // The points are held and the interval gives way. With 100 points, going from 1000 Hz to 500
    // Hz makes the cycle 0.002 and the interval 20 microseconds instead of 10.
    int32_t n = Points_;
    // With a trace chosen in place of the theoretical stimulus, the points are rounded to the
    // nearest multiple of four: 101 gives 100 and 102 gives 104. A value of 1 gives 0, and the
    // interval then stays as it is.
    if (Ch().LockInVChannel > 0) n = ((n + 2) / 4) * 4;
    if (n > 0) {
      const double dt2 = cycle / n;
      // The intervals are compared in whole microseconds, so a shift from 20.2 to 20.4 raises no
      // question, though the interval is still set below.
      if (LockInCount_9 > 1 && Nint(dt2 * 1e6) != Nint(Dt() * 1e6)) {
        const std::string text =
            "The change requires that the sample interval should be adapted. But there are " +
            std::to_string(LockInCount_9) +
            " LockIn stimuli and the modified sample interval may conflict with them. \r\r"
            "Do you want to keep the previous sample interval or modify it? ";
        // Any answer but the first button keeps the old interval. Refused_ then makes
        // UpdateParams_14 take back the new cycle as well, so cycle and interval go on fitting
        // each other.
        if (Choice_Alert(text, "Modify", "Keep", "", 2) != 1) {
          modify = false;
          RestoreLastValue_ModDialog(D());
          Refused_ = true;
        }
      }
      if (modify) {
        // The interval must be in the sequence before the check, which reads it there and may
        // round it. For that reason the points are worked out anew below instead of being taken
        // from n.
        TheSequence_7->SampleInterval = dt2;
        Points_ = n;
        UpdateSampleInterval_12();
      }
    }
  }
  Points_ = Dt() > 0 ? std::clamp(Nint(cycle / Dt()), 0, 1000000) : 0;
  // The wave plays a whole number of samples a cycle: the frequency shown is the one played.
  ActualFreq_ = Points_ > 0 ? 1.0 / (Points_ * Dt()) : 0;
  TotCycles_ = NumberOfCycles_7();
  // At least one cycle has to remain after the skipped ones: of 10 cycles at most 9 can be
  // skipped, and with a total of 0 the skip is 0. The trimmed value is written to the channel
  // itself, also when modify is false.
  if (Ch().LockInSkip >= TotCycles_) {
    Ch().LockInSkip = std::max(TotCycles_ - 1, 0);
    Redraw(kSkip);
  } else if (Ch().LockInSkip < 0) {
    Ch().LockInSkip = 0;
    Redraw(kSkip);
  }
  if (Ch().LockInAverage > TotCycles_) {
    Ch().LockInAverage = TotCycles_;
    Redraw(kAverage);
  } else if (Ch().LockInAverage < 1) {
    Ch().LockInAverage = 1;
    Redraw(kAverage);
  }
}

// The common path of changes that touch the cycle. While the user is still dragging or typing it
// does nothing, so the checks and their questions come once, for the final value.
void UpdateParams_14(bool modify) {
  if (Selecting()) return;
  // Taken before the requested frequency overwrites the cycle, since a refusal has to bring the
  // old cycle back too.
  const Undo before = Snapshot();
  Refused_ = Lengthened_ = false;
  // The requested frequency sets the common cycle; a wave of separate frequency has none.
  if (modify && ReqFreq_ > 0 && WaveMode() != 1) GetCycle_9() = 1.0 / ReqFreq_;
  ComputeParams_13(modify);
  if (Refused_) {
    PutBack(before);
    // Works the shown values out again from the restored sequence. With modify false it neither
    // asks nor checks, so a refusal cannot lead to another one.
    ComputeParams_13(false);
    // The counts the refused change had cut are shown as the channel holds them again.
    Redraw(kSkip);
    Redraw(kAverage);
    if (Dialog_PgfDialog.Open && Dialog_PgfDialog.Drawable)
      UpdateItem_ModDialog(&Dialog_PgfDialog, qm::pgf::kSampleInt);
    Cartoon();
  } else {
    if (Lengthened_) qm::WriteNoticeLine("Increased segment length to cycle length!");
    if (!SameTiming(before, Snapshot())) EditorShowsSequence();
  }
  Lengthened_ = false;
  Redraw(kCycle);
  Redraw(kPoints);
  Redraw(kTotCycles);
  if (Checking_ && Dialog_PgfDialog.Open) {
    UpdateCartoon_PgfBase();
    UpdateAllStimID_PgfProcs();
  }
}

// The dialog items take procedures without parameters; this one stands for a change made by the
// user.
void DoUpdateParams_15() { UpdateParams_14(true); }

// Points per cycle: none at all would make the cycle's sample interval infinite.
void DoSetPoints_35() {
  // Outside this case a 0 does no harm: ComputeParams_13 replaces the points by cycle over
  // interval whenever it does not use them to set the interval.
  if (Points_ <= 0 && WaveMode() == 2 && Checking_ && Finished()) {
    Beep_Alert();
    RestoreLastValue_ModDialog(D());
    Redraw(kPoints);
    return;
  }
  DoUpdateParams_15();
}

void SetAverage_16() {
  // Unlike a refused interval, a failed check here leaves the new average standing and only
  // switches checking off. UpdateParams_14 still holds it to the number of cycles.
  if (AllowChecking_25() && Checking_ && !PgfCheck_LockIn(TheSequence_7, TheDASource_8, false)) {
    Checking_ = false;
    Redraw(kCheck);
  }
  DoUpdateParams_15();
}

void UpdatePosAmpl_17() {
  PosAmpl_ = IsSquareWave_11 ? GetSquarePosAmplitude_LockIn(TheDASource_8)
                             : GetSineAmplitude_LockIn(TheDASource_8);
}
void SetPosAmpl_18() {
  if (ShowingReplaySeq_10 || Selecting()) return;
  // The amplitude goes to the same wave as the cycle: a square wave that is in lock-in mode
  // together with the sine writes SineAmplitude, and its own SquarePosAmpl stays untouched.
  if (UseSineParameters_8()) Ch().SineAmplitude = PosAmpl_;
  else Ch().SquarePosAmpl = PosAmpl_;
  Cartoon();
  Redraw(kNegAmpl);
}
void UpdateNegAmpl_19() { NegAmpl_ = GetSquareNegAmplitude_LockIn(TheDASource_8); }
void SetNegAmpl_20() {
  if (ShowingReplaySeq_10 || Selecting()) return;
  // Without a duration factor the negative phase mirrors the positive one, so the typed value is
  // dropped and both amplitude and source are copied over.
  if (UseDurationFactor_LockIn(TheDASource_8)) {
    Ch().SquareNegAmpl = NegAmpl_;
  } else {
    Ch().SquareNegAmpl = Ch().SquarePosAmpl;
    Ch().SquareNegSource = Ch().SquarePosSource;
  }
  Cartoon();
}
void SetPosSource_21() {
  if (ShowingReplaySeq_10 || Selecting()) return;
  Cartoon();
  Redraw(kAmpl);
}
void SetNegSource_22() {
  if (ShowingReplaySeq_10 || Selecting()) return;
  Cartoon();
  Redraw(kNegAmpl);
}
void SetDurationFactor_23() {
  if (ShowingReplaySeq_10 || Selecting()) return;
  const bool use = UseDurationFactor_LockIn(TheDASource_8);
  if (!use) {
    Ch().SquareDurFactor = 0;
    Ch().SquareNegAmpl = Ch().SquarePosAmpl;
    Ch().SquareNegSource = Ch().SquarePosSource;
  }
  // The negative phase can be edited only with a factor below 1: 0.5 enables both items, 1.0
  // disables them. When the factor is not in use it has just been set to 0, so the extra test of
  // use is what keeps them disabled.
  const bool enabled = use && Ch().SquareDurFactor < 1.0;
  Item(kNegAmpl)->Enabled = Item(kNegSource)->Enabled = enabled;
  Redraw(kNegAmpl);
  Redraw(kNegSource);
  Cartoon();
}

// The window exists (hidden) from the lock-in's start on, before any channel is edited in it:
// an update drawn then shows the first mode instead of reading a channel that is not there.
void UpdateSineMode_26() {
  if (TheDASource_8 == nullptr) {
    Mode_ = 0;
    return;
  }
  Mode_ = WaveMode() == 2 ? 2 : WaveMode() == 1 ? 1 : 0;
}

// Carries Mode_ into the channel and lays the window out for it. The mode is written first because
// the lock-in bit, the choice between sine and square fields and UpdateParams_14 at the end all
// read it from the channel.
void SetSineMode_27(bool modify) {
  const uint8_t mode = Mode_ == 1 ? 1 : Mode_ == 2 ? 2 : 0;
  const bool lockIn = mode == 2, common = mode != 1;
  const bool simpleSquare = IsSquareWave_11 && mode != 2;
  WaveMode() = mode;
  if (IsSquareWave_11) Ch().Flag31 = lockIn;
  else Ch().UseForLockIn = lockIn;
  SetLockInBit(Ch());
  for (int32_t n : {kTotCycles, kSkip, kAverage, kRev}) Show(n, lockIn, lockIn);
  for (int32_t n : {kTotCyclesH, kSkipH, kAverageH, kRevH}) Show(n, lockIn, true);
  Show(kCheck, lockIn && AllowChecking_25(), lockIn && AllowChecking_25());
  // A wave of separate frequency plays one cycle over each segment: nothing to request, and
  // the frequency and points it plays are shown, as in the other modes.
  Show(kReqFreq, common, common);
  Show(kReqFreqH, common, true);
  for (int32_t n : {kPoints, kCycle}) Show(n, true, common);
  for (int32_t n : {kPointsH, kCycleH}) Show(n, true, true);
  const double factor = Ch().SquareDurFactor;
  const bool negative = UseDurationFactor_LockIn(TheDASource_8) && factor < 1.0;
  Show(kDurFactor, simpleSquare, true);
  Show(kDurFactorH, simpleSquare, true);
  Show(kNegAmplH, simpleSquare, true);
  Show(kNegAmpl, simpleSquare, negative);
  Show(kNegSource, simpleSquare, negative);
  if (IsSquareWave_11 && lockIn) Ch().SquareIncrement = 0;
  Show(kBaseIncr, simpleSquare, true);
  Show(kBaseIncrH, simpleSquare, true);
  const LockInSettings* l = LockInPtr_LockInCalc;
  // The trace list is shown for every lock-in wave but can be used only when both settings hold;
  // otherwise it stands disabled.
  const bool manual = l != nullptr && l->LockIn_LMode == 4 && l->LockIn_Calibration == 2;
  Show(kVChannel, lockIn, manual);
  // The program kinds without a patch-clamp amplifier have no reversal potential.
  if (ProgramKind_StimBase > AnalysisKind_StimBase) {
    Show(kRev, false, false);
    Show(kRevH, false, false);
  }
  // Bound here and not in BindChannel, because a mode change can move the source between the
  // sine's field and the square's. UseSineParameters_8 sees the new mode already.
  FillProcField_ModDialogUt(D(), kPosSource,
                            UseSineParameters_8() ? &Ch().SineAmplSource : &Ch().SquarePosSource,
                            SetPosSource_21, nullptr);
  UpdateParams_14(modify);
}

void DoSetSineMode_28() {
  if (!AllowChecking_25() || !Finished()) return;
  SetSineMode_27(true);
  RedrawAll();
  Cartoon();
}

// The amplitude items' titles and formats, by the channel's scaling and recording mode.
void AdjustAmplitudeMode_41() {
  const StimChannelRecord& c = Ch();
  const bool scale = (c.StimToDacID & StimScaleBit_Stim) != 0;
  const bool currentClamp = c.AmplMode == 2;
  const bool patchKinds = ProgramKind_StimBase <= AnalysisKind_StimBase;
  std::string unit = " [V]";
  double lo = -10, hi = 10, increment = 0.0001, factor = 1;
  // This case has to come before the next one, whose condition it also meets. In the last case the
  // factor turns stored volts into the title's unit: 0.05 reads as 50 mV.
  if (scale && currentClamp && patchKinds && State_StimBase.AmplifierKind == 3) {
    // The literal is split because a hex escape takes all hex digits that follow: written in one
    // piece, the A would become part of the character code.
    unit = " [\xB5" "A]", lo = -kMaxReal, hi = kMaxReal, increment = 10, factor = 0.001;
  } else if (scale && currentClamp && patchKinds) {
    unit = " [pA]", lo = -kMaxReal, hi = kMaxReal, increment = 0.001, factor = 1000;
  } else if (scale && currentClamp) {
    unit = " [A]", lo = -20, hi = 20, increment = 1e-16;
  } else if (scale && patchKinds) {
    unit = " [mV]", increment = 0.001, factor = 1000;
  }
  const std::pair<int32_t, const char*> items[] = {
      {kAmpl, "Peak Ampl."}, {kNegAmpl, "Neg. Ampl."}, {kBaseIncr, "Base Incr."}};
  for (const auto& [item, title] : items) {
    FillDragField_ModDialogUt(D(), item, "", 3, kLongRealValue, 8, 7, increment, lo, hi,
                              factor, false, 0);
    if (DialogItem* h = Item(item == kAmpl ? kAmplH : item == kNegAmpl ? kNegAmplH : kBaseIncrH))
      Assign_Strings(h->Text, std::string_view(title + unit));
  }
}

// ---- dialog procedures ------------------------------------------------------------------------

void LeaveChannel();

// FALSE refuses the user's change.
bool ScanItems_24(int32_t item) {
  // The window stands built, hidden, from the lock-in's start and after Done or Cancel; only
  // the sequence editor's buttons open it on a channel. A macro line or a partner's Set line
  // can reach its items before or after that.
  if (TheDASource_8 == nullptr && item != kDone && item != kCancel) {
    const std::string wave = IsSquareWave_11 ? "Squarewave" : "Sinewave";
    WriteAlertLine_TermIO(wave + " Parameters: no channel is being edited; the Vavar "
                          "Generator's \"" + (IsSquareWave_11 ? "Square Wave" : "Sine Wave") +
                          "\" button opens the window on its channel.");
    return false;
  }
  // These three are accepted ahead of the tests below, so also during an acquisition and for a
  // stored or read-only sequence. Only a stored one is not marked as modified.
  if (item == kSkip || item == kAverage || item == kRev) {
    if (!ShowingReplaySeq_10) State_StimBase.PgfModified = true;
    return true;
  }
  // Done and Cancel pass in every state, or the window could not be closed while a protocol runs.
  if (item == kDone || item == kCancel) return true;
  const StateRecord& s = State_StimBase;
  if (s.ExecutingProtocol || s.AcquiringSeries) {
    WriteAlertLine_TermIO("Cannot modify pgf-templates: still executing or acquiring... ");
    return false;
  }
  if (ShowingReplaySeq_10) {
    WriteAlertLine_TermIO("Cannot modify a stored pgf-template.");
    return false;
  }
  if (s.PgfReadOnly) {
    WriteAlertLine_TermIO("Cannot modify a read-only pgf-template.");
    return false;
  }
  if (item != kCheck) State_StimBase.PgfModified = true;
  return true;
}

void HandleDone_37() {
  // Also reached by the close procedure, so closing the window keeps the edits as Done does. With
  // no channel bound the block is passed over and the window is just hidden.
  if (TheDASource_8 != nullptr && AllowChecking_25() && WaveMode() == 2) {
    if (!Checking_) UpdateParams_14(false);
    // Carries the switched-off state to the editor, and PgfExtension_42 reads it at the next
    // opening. LeaveChannel has to stay the last call, since the steps here still read the
    // channel.
    if (!Checking_) CheckingEnabled_PgfBase = false;
    if (Dialog_PgfDialog.Open) {
      CheckIfSampleMultiple_PgfProcs();
      EnableChecks_PgfProcs();
      UpdateEverything_PgfBase(true);
    }
  }
  D()->ModalDone = true;
  D()->ModalAborted = false;
  Hide_ModDialog(D());
  LeaveChannel();
}

bool HideDialog_38(int32_t) {
  HandleDone_37();
  return true;
}

// Inverts the Checking switch at most once per 0.5 of the clock while it is visible and off, as a
// reminder that changes go through without checks.
void AfterFilterEvent_39(KeyCode&, uint8_t&, ModifierSet&) {
  DialogItem* i = Item(kCheck);
  if (i == nullptr || !i->Visible || Checking_ || !D()->Drawable) return;
  const double now = GetTime_RealTime();
  if (now < BlinkTime_5) return;
  InvertItem_ModDialog(D(), kCheck);
  BlinkTime_5 = now + 0.5;
}

bool BroadcastCall_36(int32_t message) {
  return AnswerWindowBroadcast_DialogUt(D(), message, nullptr, 0, 0, 0);
}

// ---- layout -------------------------------------------------------------------------------------

void Fill(int32_t item, uint8_t kind, std::string_view name, uint8_t macro, std::string_view text,
          int16_t left, int16_t bottom, int16_t width, int16_t height = 16) {
  FillTextField_ModDialogUt(D(), item, kind, qm::ViewText(name), qm::ViewHigh(name), macro,
                            qm::ViewText(text), qm::ViewHigh(text), left, bottom, width, height);
}

void Row(int32_t item, int32_t title, std::string_view name, uint8_t kind, std::string_view text,
         int16_t bottom) {
  Fill(title, kTextItem, std::string(name) + "H", kNoMacro, text, 5, bottom, 100);
  Fill(item, kind, name, kind == kFramedNumberItem ? kNoMacro : kMacro, "", 108, bottom, 90);
}

void FillDialog_29() {
  Fill(kDone, kButtonItem, "SineDone", kNoMacro, "Done", 203, 20, 75, 18);
  Fill(kCancel, kButtonItem, "SineCancel", kNoMacro, "Cancel", 203, 42, 75, 18);
  Fill(kCheck, kSwitchItem, "SineCheck", kNoMacro, "Checking", 203, 64, 75, 18);
  Fill(kMode, kListItem, "SineMode", kMacro, "", 5, 20, 193);
  Row(kReqFreq, kReqFreqH, "SineReqFreq", kDragItem, "Requested Freq.", 40);
  Row(kCycle, kCycleH, "SineCycle", kFramedNumberItem, "Actual Frequency", 58);
  Row(kPoints, kPointsH, "SinePoints", kDragItem, "Points / Cycle", 76);
  Row(kAmpl, kAmplH, "SineAmpl", kDragItem, "Peak Ampl.", 94);
  Fill(kPosSource, kListItem, "PosSource", kMacro, "", 203, 94, 75);
  Row(kNegAmpl, kNegAmplH, "NegAmpl", kDragItem, "Neg. Ampl.", 112);
  Fill(kNegSource, kListItem, "NegSource", kMacro, "", 203, 112, 75);
  Row(kBaseIncr, kBaseIncrH, "BaseIncr", kDragItem, "Base Incr.", 130);
  Row(kDurFactor, kDurFactorH, "DurFactor", kDragItem, "Pos. Dur. Factor", 148);
  // This row and the next two lie on the places of the square wave's negative amplitude, base
  // increment and duration factor, at 112, 130 and 148. SetSineMode_27 shows one set only in
  // lock-in mode and the other only outside it, so they never stand together.
  Row(kSkip, kSkipH, "SineSkip", kDragItem, "Cycles to Skip", 112);
  Row(kAverage, kAverageH, "SineAverage", kDragItem, "Cycles to Average", 130);
  Row(kTotCycles, kTotCyclesH, "SineTotCycles", kFramedNumberItem, "Total Cycles", 148);
  Fill(kVChannel, kListItem, "VChannelH", kMacro, "", 5, 170, 193);
  Row(kRev, kRevH, "SineRev", kDragItem, "V-reversal [mV]", 190);
}

// The two entries ahead of the parameters put param-1 at position 3; RenameSources counts on this
// offset. The length passed for a text is the index of its last character, 6 for "param-1".
void SourceList(int32_t item) {
  CreateMenuList_ModDialogUt(D(), item, "");
  AddListItem_ModDialogUt(D(), item, "value");
  AddListItem_ModDialogUt(D(), item, "-");
  for (int32_t k = 1; k <= ParamCount_Stim; ++k) {
    const std::string entry = "param-" + std::to_string(k);
    AddListItem_ModDialogUt(D(), item, entry.c_str(), int(entry.size()) - 1);
  }
}

void CreateMenuLists_34() {
  CreateMenuList_ModDialogUt(D(), kMode, "");
  AddListItem_ModDialogUt(D(), kMode, "Use as Simple Sinewave: common frequency");
  AddListItem_ModDialogUt(D(), kMode, "Use as Simple Sinewave: separate frequency");
  AddListItem_ModDialogUt(D(), kMode, "Use as LockIn Sinewave");
  SourceList(kPosSource);
  SourceList(kNegSource);
  CreateMenuList_ModDialogUt(D(), kVChannel, "");
  AddListItem_ModDialogUt(D(), kVChannel, "Use Theoretical Stimulus");
  // The traces follow the theoretical stimulus, which is the entry for a LockInVChannel of 0;
  // hence the test for a value above 0 in ComputeParams_13.
  AppendTraceMenuList_TraceBuffer(D(), kVChannel, false, "Use ");
}

void Bind(int32_t item, void* variable, DialogProc execute = nullptr, DialogProc update = nullptr) {
  FillProcField_ModDialogUt(D(), item, variable, execute, update);
}

void FillDragFields_31() {
  // The highest frequency is one cycle per shortest sample: 0.000005 s allows 200000 Hz. The
  // fallback avoids a division by zero when no sampling time is set.
  const double maxFreq = MinSamplingTime_ITCBase > 0 ? 1.0 / MinSamplingTime_ITCBase : 1e6;
  FillDragField_ModDialogUt(D(), kReqFreq, " Hz", 3, kLongRealValue, 8, 7, 0.01, 0.01, maxFreq,
                            0, true, 0);
  FillDragField_ModDialogUt(D(), kCycle, " Hz", 3, kLongRealValue, 8, 7, 0, 0, kMaxReal, 0,
                            false, 0);
  FillDragField_ModDialogUt(D(), kTotCycles, "", 0, kInt32Value, 8, 0, 0, 0, 1000000, 0,
                            false, 0);
  FillDragField_ModDialogUt(D(), kPoints, "", 0, kInt32Value, 8, 0, 1, 0, 1000000, 0, false,
                            0);
  FillDragField_ModDialogUt(D(), kDurFactor, "", 1, kLongRealValue, 6, 3, 0.001, 0, 1, 0,
                            false, 0);
  FillDragField_ModDialogUt(D(), kSkip, "", 0, kInt32Value, 5, 0, 1, 0, kCountBound, 0, false,
                            0);
  FillDragField_ModDialogUt(D(), kAverage, "", 0, kInt32Value, 5, 0, 1, 1, kCountBound, 0,
                            false, 0);
  FillDragField_ModDialogUt(D(), kRev, "", 1, kLongRealValue, 7, 1, 0.001, -10, 10, 1000,
                            false, 0);
}

void FillProcs_40() {
  // Only the window's own stores are bound here, once, when it is built. Fields of the channel are
  // bound at each opening by BindChannel. The procedures passed through from Procs keep what is
  // already installed there.
  Bind(kDone, nullptr, HandleDone_37);
  Bind(kCancel, nullptr, DoCancel_LockInPgf);
  Bind(kCheck, &Checking_, DoUpdateParams_15);
  Bind(kMode, &Mode_, DoSetSineMode_28, UpdateSineMode_26);
  Bind(kReqFreq, &ReqFreq_, DoUpdateParams_15);
  Bind(kCycle, &ActualFreq_);
  Bind(kTotCycles, &TotCycles_);
  Bind(kPoints, &Points_, DoSetPoints_35);
  Bind(kAmpl, &PosAmpl_, SetPosAmpl_18, UpdatePosAmpl_17);
  Bind(kNegAmpl, &NegAmpl_, SetNegAmpl_20, UpdateNegAmpl_19);
  SetProcs_ModDialog(D(), D()->Procs.Help, D()->Procs.Resize, D()->Procs.Activate,
                     D()->Procs.Deactivate, D()->Procs.BeforeEvent, D()->Procs.NotProcessed,
                     AfterFilterEvent_39, D()->Procs.PrepareUpdate, HideDialog_38,
                     BroadcastCall_36, ScanItems_24);
}

// The window no longer edits its channel (Done, Cancel): the channel may go from the pool
// while the window stands hidden, so nothing of it stays bound.
void LeaveChannel() {
  TheSequence_7 = nullptr;
  TheDASource_8 = nullptr;
  InPgfExtension_LockInPgf = false;
  // The list has to name every item that BindChannel or SetSineMode_27 ties to the channel. One
  // left out would go on pointing into a record that may be freed, and the next redraw of the
  // hidden window's item could read it.
  for (int32_t n : {kBaseIncr, kDurFactor, kRev, kSkip, kAverage, kVChannel, kNegSource, kPosSource})
    if (DialogItem* i = Item(n)) i->Variable = &i->OwnStore;
}

void BindChannel() {
  StimChannelRecord& c = Ch();
  Bind(kBaseIncr, &c.SquareIncrement, Cartoon);
  Bind(kDurFactor, &c.SquareDurFactor, SetDurationFactor_23);
  Bind(kRev, &c.LockInVRev);
  Bind(kSkip, &c.LockInSkip, DoUpdateParams_15);
  Bind(kAverage, &c.LockInAverage, SetAverage_16);
  // A list item works on a single byte, like the mode and source fields, while this field is 32
  // bits wide; so the address of its low byte is handed over.
  Bind(kVChannel, LowByteAdr_ModDialogUt(&c.LockInVChannel, 3), DoUpdateParams_15);
  Bind(kNegSource, &c.SquareNegSource, SetNegSource_22);
}

void RenameSources() {
  if (PgfPoolRoot_PgfBase == nullptr) return;
  for (int32_t k = 0; k < ParamNameCount_Stim; ++k) {
    const char* name = PgfPoolRoot_PgfBase->ParamNames[k];
    // The length is capped at 31, so a name without a terminator is not read beyond that. An empty
    // name leaves its entry as it stands; name 0 replaces the text of entry 3.
    const int n = int(strnlen(name, 31));
    if (n <= 0) continue;
    ChangeListText_ModDialogUt(D(), kPosSource, k + 3, name, n - 1);
    ChangeListText_ModDialogUt(D(), kNegSource, k + 3, name, n - 1);
  }
}

void SetWaveTexts() {
  const std::string wave = IsSquareWave_11 ? "Squarewave" : "Sinewave";
  const std::string title = wave + " Parameters";
  SetTitle_ModDialog(D(), title.c_str(), int(title.size()) - 1);
  const std::string entries[3] = {"Use as Simple " + wave + ": common frequency",
                                  "Use as Simple " + wave + ": separate frequency",
                                  "Use as LockIn " + wave};
  for (int32_t k = 0; k < 3; ++k)
    ChangeListText_ModDialogUt(D(), kMode, k + 1, entries[k].c_str(),
                               int(entries[k].size()) - 1);
}

// Opens the window on the editor's current channel. The window may already have been built, or
// last used for the other wave, so titles, list texts, bindings and stores are all set anew.
bool PgfExtension_42(bool square) {
  StimulationRecord* sequence = GetCurrentSequence_PgfDialog();
  StimChannelRecord* channel = GetCurrentChannel_PgfDialog();
  if (sequence == nullptr || channel == nullptr) {
    OK_Alert("No valid channel is selected.");
    return false;
  }
  TheSequence_7 = sequence;
  TheDASource_8 = channel;
  InPgfExtension_LockInPgf = true;
  LastSelectedItem_ModDialog = 0;
  BlinkTime_5 = 0;
  IsSquareWave_11 = square;
  if (!InitDialog_LockInPgf()) {
    InPgfExtension_LockInPgf = false;
    OK_Alert("LockIn Parameter dialog not initialized!");
    return false;
  }
  RenameSources();
  if (square && !UseDurationFactor_LockIn(channel)) {
    channel->SquareDurFactor = 0;
    channel->SquareNegAmpl = channel->SquarePosAmpl;
    channel->SquareNegSource = channel->SquarePosSource;
  }
  SetWaveTexts();
  BringToFront_ModDialog(D());
  LockInCount_9 = 0;
  for (int32_t k = 1; k <= Entries_Tree(sequence); ++k) {
    auto* c = static_cast<StimChannelRecord*>(Get_Tree(sequence, k));
    if (c != nullptr && c->DacMode == 1) ++LockInCount_9;
  }
  ShowingReplaySeq_10 = State_StimBase.ShowReplaySeq;
  D()->ModalDone = false;
  D()->ModalAborted = false;
  if (LockInPtr_LockInCalc == nullptr || LockInPtr_LockInCalc->LockIn_Calibration != 2)
    channel->LockInVChannel = 0;
  OldLockInParams_6 = Copy(*channel);
  // Both records are taken before the bindings and the first computation, because ComputeParams_13
  // trims the skip and average counts even when it is told to change nothing else.
  Opened_ = Snapshot();
  BindChannel();
  Checking_ = CheckingEnabled_PgfBase && AllowChecking_25();
  const double cycle = GetCycle_9();
  // A channel without a cycle shows 0, and UpdateParams_14 leaves the cycle alone for a request of
  // 0 instead of dividing by it.
  ReqFreq_ = cycle > 0 ? 1.0 / cycle : 0;
  // Has to come before SetSineMode_27, which writes Mode_ into the channel: otherwise the mode of
  // the channel edited last would overwrite this one's. Both calls below pass false, so opening
  // the window does not refit the sample interval.
  UpdateSineMode_26();
  ComputeParams_13(false);
  SetSineMode_27(false);
  TotCycles_ = NumberOfCycles_7();
  EnableItemInList_ModDialogUt(D(), kMode, 3, Settings_Setup.LockInOn);
  AdjustAmplitudeMode_41();
  UpdatePosAmpl_17();
  UpdateNegAmpl_19();
  RedrawAll();
  return true;
}

}  // namespace

DialogRecord& qm::lockinpgf::Dialog() { return Dialog_3; }
bool qm::lockinpgf::Checking() { return Checking_; }
uint8_t qm::lockinpgf::Mode() { return Mode_; }
double qm::lockinpgf::RequestedFrequency() { return ReqFreq_; }
double qm::lockinpgf::ActualFrequency() { return ActualFreq_; }
int32_t qm::lockinpgf::Points() { return Points_; }
int32_t qm::lockinpgf::TotalCycles() { return TotCycles_; }

void SineExtension_LockInPgf() { PgfExtension_42(false); }
void SquareExtension_LockInPgf() { PgfExtension_42(true); }

bool InitDialog_LockInPgf() {
  // A window that already stands is reused, so the openings and the start-up may all call this.
  if (D()->Open) return true;
  const SettingsRecord& s = Settings_Setup;
  int32_t left = 0, top = 0;
  ExtensionOrigin_PgfDialog(qm::pgf::kSineWave, left, top);
  if (!InitializeRecord_ModDialogUt(D(), ItemVector_4, true, true, "Sinewave Parameters",
                                    "Sinewave", s.DialogFont, s.DialogFontSize, kItemCount,
                                    int16_t(left), int16_t(top + kHeight), kWidth,
                                    kHeight, 900))
    return false;
  // Built hidden: the editor's "SineWave" button shows it, bound to a channel. The lock-in window
  // builds it at start-up, where a shown one would stand unbound over the editor.
  if (!Initialize_ModDialog(D(), 2, FillDialog_29, CreateMenuLists_34, true, true, false, false,
                            false, "Sinewave")) {
    Shutdown_ModDialog(D());
    return false;
  }
  // The window is made the current dialog while its procedures and fields are filled in, and the
  // previous one is put back so that the caller's dialog stays current.
  DialogRecord* const previous = DialogPtr_ModDialog;
  DialogPtr_ModDialog = D();
  FillProcs_40();
  FillDragFields_31();
  // Return (13) stands for Done and Escape (27) for Cancel.
  SetCommandKey_ModDialogUt(D(), kDone, 2, char(13), 0, false, true);
  SetCommandKey_ModDialogUt(D(), kCancel, 2, char(27), 0, false, true);
  DialogPtr_ModDialog = previous;
  StoreAndAlert_ModDialog(D(), "Sinewave");
  return true;
}

void DoCancel_LockInPgf() {
  if (InPgfExtension_LockInPgf && TheDASource_8 != nullptr) {
    // What the window's checks changed (the sample interval, segments lengthened or fitted to
    // the cycle, the lock-in flags) goes back with the parameters: the sequence plays again
    // what it played when the window opened.
    const bool timing = !SameTiming(Opened_, Snapshot());
    PutBack(Opened_);
    Restore(*TheDASource_8, OldLockInParams_6);
    // Derived from the modes that Restore has just written, so it must follow it; neither record
    // holds the bit itself.
    SetLockInBit(*TheDASource_8);
    if (timing) EditorShowsSequence();
    else Cartoon();
  }
  D()->ModalDone = true;
  D()->ModalAborted = true;
  InPgfExtension_LockInPgf = false;
  if (D()->Open) Hide_ModDialog(D());
  LeaveChannel();
}

// Puts the window's state to that of one never built. The two records for Cancel are not cleared:
// PgfExtension_42 fills them before the flag and the channel pointer let DoCancel_LockInPgf use
// them.
void InitModule_LockInPgf() {
  InPgfExtension_LockInPgf = false;
  ClearRecord_ModDialogUt(D());
  for (DialogItem*& i : ItemVector_4) i = nullptr;
  TheSequence_7 = nullptr;
  TheDASource_8 = nullptr;
  BlinkTime_5 = 0;
  LockInCount_9 = 0;
  ShowingReplaySeq_10 = IsSquareWave_11 = false;
  Checking_ = false;
  Mode_ = 0;
  ReqFreq_ = ActualFreq_ = PosAmpl_ = NegAmpl_ = 0;
  TotCycles_ = Points_ = 0;
}

void Shutdown_LockInPgf() { Shutdown_ModDialog(D()); }
