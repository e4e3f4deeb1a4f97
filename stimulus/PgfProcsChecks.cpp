// The checks of the current sequence, its timing items, the start-wait and template options,
// the hardware-leak switch and "Execute".
#include <cmath>
#include <string>

#include "Alert.h"
#include "CheckStim.h"
#include "ControlLink.h"
#include "ModDialog.h"
#include "OsciDialog.h"
#include "PgfBase.h"
#include "PgfDialog.h"
#include "PgfProcs.h"
#include "PgfProcsLocal.h"
#include "RealTime.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "StimDecode.h"
#include "StimRecords.h"
#include "Tree.h"

namespace qm::pgf_procs {

// Guards the sequence being edited: it runs the consistency checks, corrects timing fields after
// an edit, applies the start-wait options, prepares hardware leak compensation and starts
// execution. The parts share CheckingEnabled_PgfBase. ActivateChecks_77 sets it from the result of
// the checks, SequenceWithoutErrors_78 runs them when it is off and then forces it on, and the
// checking item shows it and blinks while it is off. Execution passes through
// AllowToSwitch_PgfProcs first, so an active editor has its sequence checked before the pool is
// updated and the sequence started.
void ActivateChecks_77(bool interactive, bool flag) {
  StimulationRecord* s = CurrentSequence();
  if (s == nullptr) return;
  const std::string name = qm::dialog::Text(s->EntryName);
  if (!s->Valid && DoFindSequence_76(name, s) != nullptr) {
    Alert("Stimulus name \"" + name + "\" is not unique!");
    CheckingEnabled_PgfBase = false;
    return;
  }
  CheckingEnabled_PgfBase =
      Check_CheckStim(static_cast<TreePtr>(CurrentTree()), s, flag, interactive, false);
  if (CheckingEnabled_PgfBase) {
    bool change = true;
    CheckSampleInterval_CheckStim(s, interactive, change, NeedsRedraw_PgfBase);
  }
}

// Each caller names what the errors would prevent; the gate never refuses, it only switches
// checking on again after running the checks, so the text is not shown.
bool SequenceWithoutErrors_78(const char* /*message*/) {
  // The leak check runs on each pass through the gate, whereas the full check below is repeated
  // only while checking is off.
  if (StimulationRecord* s = CurrentSequence()) CheckForLeak_CheckStim(s, true);
  if (!CheckingEnabled_PgfBase) ActivateChecks_77(false, true);
  CheckingEnabled_PgfBase = true;
  return true;
}

void CheckSampleInterval_103(StimulationRecord* sequence, bool redraw) {
  if (sequence == nullptr) return;
  // The redraw needs both a false result from the correction and the caller's request;
  // CheckIfSampleMultiple_PgfProcs passes false and so leaves the item undrawn.
  if (!CorrectSampleInterval_CheckStim(sequence) && redraw) RedrawItem(kSampleIntItem);
}

}  // namespace qm::pgf_procs

using namespace qm::pgf_procs;

namespace {

constexpr int32_t kStartWaitItem = qm::pgf::kStartWait;

// Options of "StartWait".
constexpr uint16_t kContinuousRedraw = 1u << 0;
constexpr uint16_t kTemplateSweeps = 1u << 2;
constexpr uint16_t kTemplateSeries = 1u << 3;

constexpr double kHardLeakInterval = 5e-6;  // s

}  // namespace

bool AllowToSwitch_PgfProcs() {
  // Replay, a RunState above 4 and an inactive editor window each let the switch pass without
  // running any check.
  if (State_StimBase.ShowReplaySeq || State_StimBase.RunState > 4 || !Dialog_PgfDialog.Active)
    return true;
  return SequenceWithoutErrors_78("Errors in Sequence prevent switching window!");
}

void EnableChecks_PgfProcs() {
  // The switch is bound to the flag, so the flag already holds the new setting here: turning it on
  // runs the checks, which may turn it off again, and turning it off needs no work.
  if (CheckingEnabled_PgfBase) ActivateChecks_77(true, true);
}

void UpdateChecks_PgfProcs() {
  if (State_StimBase.ShowReplaySeq || State_StimBase.PgfReadOnly) {
    CheckingEnabled_PgfBase = true;
    SetItemText(kCheckingItem, "Read only");
    return;
  }
  const StimulationRecord* s = CurrentSequence();
  // This works one way only: a sequence not marked valid turns checking off, but a valid one does
  // not turn it on.
  if (s != nullptr && !s->Valid) CheckingEnabled_PgfBase = false;
  SetItemText(kCheckingItem, CheckingEnabled_PgfBase ? "Checking" : "NOT Checking");
}

void DoBlink_PgfProcs() {
  DialogItem* item = Item(kCheckingItem);
  if (item == nullptr || CheckingEnabled_PgfBase || State_StimBase.ShowReplaySeq ||
      State_StimBase.PgfReadOnly)
    return;
  // The switch is bound to the checking flag, so its own store is free for the next blink.
  const double now = GetTime_RealTime();
  // The store holds the earliest time of the next blink, so this may be called at any rate: a
  // blink at 10.0 stores 10.5, and calls before 10.5 return here.
  if (item->OwnStore.LReal > now) return;
  item->OwnStore.LReal = now + 0.5;
  if (Dialog_PgfDialog.Open) InvertItem_ModDialog(&Dialog_PgfDialog, kCheckingItem);
  item->Inverted = !item->Inverted;
}

// ---- timing items -----------------------------------------------------------------------------

void CheckIfSampleMultiple_PgfProcs() {
  StimulationRecord* s = CurrentSequence();
  if (s == nullptr || State_StimBase.ShowReplaySeq || !Finished()) return;
  CheckSampleInterval_103(s, false);
}

void CheckSweepInterval_PgfProcs() {
  StimulationRecord* s = CurrentSequence();
  if (s == nullptr) return;
  // The sample interval is corrected first because the zero test below compares the sweep interval
  // with it.
  CheckIfSampleMultiple_PgfProcs();
  // A sweep interval of 0 runs the sweeps as fast as possible and is not checked.
  if (s->NumberSweeps <= 1 || s->SweepInterval < s->SampleInterval) return;
  // Anything shorter than one sample counted as zero above. With a minimum of 0.2, an entry of 0.1
  // is raised to 0.2 while 0 stays 0.
  const double minimum = MinSweepInterval_StimDecode(s);
  if (s->SweepInterval < minimum) {
    s->SweepInterval = minimum;
    Alert("Sweep Interval must be at least sweep duration (or zero).");
  }
}

void SetStartSeg_PgfProcs() {
  StimulationRecord* s = CurrentSequence();
  // Zero and negative start segments both end up as 0 with the start time cleared; a positive
  // segment keeps its time.
  if (s == nullptr || s->DataStartSegment > 0) return;
  s->DataStartSegment = 0;
  s->DataStartTime = 0;
}

void SetStartTime_PgfProcs() {
  StimulationRecord* s = CurrentSequence();
  // Segment 0 goes with a start time of 0, so a time above 1e-6 moves the start to segment 1 to
  // keep the entered value.
  if (s != nullptr && s->DataStartSegment == 0 && s->DataStartTime > 1e-6)
    s->DataStartSegment = 1;
}

void CheckTimeSegments_PgfProcs() {
  StimulationRecord* s = CurrentSequence();
  if (s != nullptr && CheckingEnabled_PgfBase)
    SyncTimeSegments_CheckStim(static_cast<TreePtr>(CurrentTree()), s, false);
}

void DoStartWait_PgfProcs() {
  if (Selecting()) return;
  StimulationRecord* s = CurrentSequence();
  if (s == nullptr) return;
  uint16_t options = ItemOptions(kStartWaitItem);
  // The record stores the opposite of the check mark.
  s->NoContinuousRedraw = (options & kContinuousRedraw) == 0;
  if (s->NoContinuousRedraw && ContinuousSegmentInSequence_CheckStim(s)) {
    s->NoContinuousRedraw = false;
    options |= kContinuousRedraw;
    NotebookAlert("Continuous redraw always active for continuous segments!");
  }
  if (Settings_Setup.Probes > 0) {
    // Mode 0 is no template, 1 sweeps and 2 series. The options exclude each other: if both are
    // checked while the stored mode is 2, sweeps is the new choice and the mode becomes 1.
    uint8_t mode = 0;
    if ((options & kTemplateSweeps) != 0 && (options & kTemplateSeries) != 0)
      mode = s->TemplateMode == 2 ? 1 : 2;  // the other template option was just checked
    else if ((options & kTemplateSeries) != 0)
      mode = 2;
    else if ((options & kTemplateSweeps) != 0)
      mode = 1;
    if (mode > 0 && ChannelCount(s) > 1) {
      Beep_Alert();
      Alert("A HT-Template cannot have more than one channel!");
      mode = 0;
    }
    s->TemplateMode = mode;
    s->UseProbeParams = false;
    // Both bits are rebuilt from the final mode, so the list shows at most one template option,
    // and none after the refusal for several channels.
    options &= uint16_t(~(kTemplateSweeps | kTemplateSeries));
    if (mode == 1) options |= kTemplateSweeps;
    if (mode == 2) options |= kTemplateSeries;
  }
  SetItemOptions(kStartWaitItem, options);
}

// ---- hardware leak --------------------------------------------------------------------------------

void SetLeakComp_PgfProcs() {
  if (!Finished()) return;
  StimulationRecord* s = CurrentSequence();
  // The test-DA mode leaves the hardware-leak set-up out.
  if (s == nullptr || s->LeakCompMode != 1 || State_StimBase.TestDacMode) return;
  // The factor tells how many of the new samples fit into one old sample: 20 µs gives 4. At 5 µs
  // it is 1 and nothing has to be converted.
  const int32_t factor = int32_t(std::lround(s->SampleInterval / kHardLeakInterval));
  if (factor <= 1) return;
  auto refuse = [s] {
    Refuse();
    s->LeakCompMode = 0;
  };
  bool warn = false;
  if (!Check_CheckStim(static_cast<TreePtr>(CurrentTree()), s, warn, true, false)) {
    refuse();
    return;
  }
  // All digital channels of one direction count as a single channel: AdcMode 1, 3, 3 makes two
  // inputs and is accepted, while DacMode 1, 3 makes two outputs and is refused.
  int32_t outputs = 0, inputs = 0;
  bool digitalOut = false, digitalIn = false;
  for (int32_t i = 1; i <= ChannelCount(s); ++i) {
    const StimChannelRecord* c = ChannelOf(s, i);
    if (c->DacMode == 1 || c->DacMode == 2) ++outputs;
    if (c->DacMode == 3) digitalOut = true;
    if (c->AdcMode == 1 || c->AdcMode == 2) ++inputs;
    if (c->AdcMode == 3) digitalIn = true;
  }
  outputs += digitalOut ? 1 : 0;
  inputs += digitalIn ? 1 : 0;
  if (outputs > 1 || inputs > 2) {
    Alert("Hardware leak allows only 1 output and 2 input channels.");
    refuse();
    return;
  }
  // The new interval is tried in the record itself, so the old one is kept here; refuse() resets
  // only the compensation mode.
  const double old = s->SampleInterval;
  s->SampleInterval = kHardLeakInterval;
  // The tolerance is a tenth of the interval, so a nearest interval of roughly 4.5 to 5.5 µs is
  // accepted.
  if (std::fabs(NearestInterval_CheckStim(*s) - kHardLeakInterval) > 5.000000000000001e-7) {
    Alert("Hardware leak: 5\xB5s sampling interval could not be set.");
    s->SampleInterval = old;
    refuse();
    return;
  }
  // The stored traces keep their former sample spacing.
  for (int32_t i = 1; i <= ChannelCount(s); ++i) {
    StimChannelRecord* c = ChannelOf(s, i);
    if (c->AdcMode == 0) continue;
    // Going from 20 µs to 5 µs with a compression of 2 gives 8, and 8 x 5 µs is the same 40 µs
    // spacing as 2 x 20 µs.
    c->CompressionFactor *= factor;
    c->CompressionSkip *= factor;
    c->CompressionOffset *= factor;
  }
}

// ---- execution ------------------------------------------------------------------------------------

void ExecuteSequence_PgfProcs() {
  if (Selecting() || !AllowToSwitch_PgfProcs()) return;
  qm::ControlWindow.updateSequencePool();
  if (Dialog_OsciDialog.Open && Dialog_OsciDialog.Shown &&
      !ItemFullyVisible_ModDialog(&Dialog_OsciDialog, 0)) {
    BringToFront_ModDialog(&Dialog_OsciDialog);
    Update_ModDialog(&Dialog_OsciDialog);
  }
  // The button index counts from the first sequence scrolled into view, so the scroll offset is
  // added to get the pool position.
  qm::ControlWindow.execSequence(ActiveSeqIndex_PgfBase + SeqScrollOffset_PgfBase);
}
