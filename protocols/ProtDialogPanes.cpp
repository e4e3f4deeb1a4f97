// The protocol editor's parameter area: the pane of the current event's kind with its items
// bound to the event's fields, which of them show by the event's values, the program kind and
// the configuration, and the procedures of the items that belong to one pane only.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "ModDialog.h"
#include "ModDialogUt.h"
#include "DialogUt.h"
#include "ProtBase.h"
#include "ProtDialog.h"
#include "ProtFill.h"
#include "ProtProcs.h"
#include "ProtRun.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "Strings.h"
#include "Tree.h"

namespace qm {

namespace {
// One function serves as the three yes/no hooks, which share a signature. It answers "no", so the
// photometry pane leaves out the resting wavelength items and disables the shutter and speed
// items.
bool NoDevice() { return false; }
// `high` is the last usable index, not the size, so 0 still means a one-byte buffer that can hold
// the terminator. A null buffer or a negative `high` writes nothing.
void NoUnit(char* unit, int high) {
  if (unit != nullptr && high >= 0) unit[0] = '\0';
}
// The initialisers are positional: hasResting, hasShutter, hasSpeed, unit. The first three have
// the same type, so a reordering of the struct's members would still compile and silently swap
// their meaning.
constexpr PhotometryPaneHooks kNoPhotometry = {NoDevice, NoDevice, NoDevice, NoUnit};
}  // namespace

// PerKind calls these pointers without a null check, so a module that installs its own hooks must
// fill in all four of them.
PhotometryPaneHooks PhotometryPane = kNoPhotometry;
void ResetPhotometryPane() { PhotometryPane = kNoPhotometry; }

}  // namespace qm

namespace {

namespace K = qm::ProtKind;

// Items of the frame around the panes.
constexpr int32_t kInsertAfter = 35, kInsertBefore = 36, kRunBack = 44, kBlockingEvent = 45,
                  kDelay = 46, kDelayH = 47, kSkip = 48, kBackPane = 446;
constexpr int32_t kEventListItem = 1, kEventItem = 34;
// The range that Reset clears. It includes the delay and skip items (46 to 48), which is why
// UpdateEvents_ProtDialog binds and shows them again for each event. The caption item kBackPane
// (446) lies just outside and is reset separately.
constexpr int32_t kFirstParam = 46, kLastParam = 445;

// Items the rules name.
constexpr int32_t kWaitText = 62, kWaitTextH = 63;
constexpr int32_t kAmplPPos = 78, kAmplBoard = 80, kAmplCFast = 83, kAmplCSlow = 84,
                  kAmplDoVHold = 85, kAmplVHold = 86, kAmplMode = 90;
constexpr int32_t kPhotoNewRVal = 91, kPhotoNewWVal = 94, kPhotoNewSpeed = 96,
                  kPhotoSetSpeed = 97, kPhotoOpen = 98, kPhotoClose = 99;
// PemvarRules walks from kPemvarFilePathH to kPemvarFormatList as one block, so these six numbers
// must stay consecutive.
constexpr int32_t kPemvarFilePathH = 105, kPemvarFilePath = 106, kPemvarSetFps = 107,
                  kPemvarFpsVal = 108, kPemvarSetFormat = 109, kPemvarFormatList = 110;
// kDacParam, kDacValue and kDacAnalysis are three lists over one field, DacSource. DacRules shows
// at most one of them, depending on the operation.
constexpr int32_t kDacChannel = 111, kDacVolt = 113, kDacParam = 114, kDacValue = 115,
                  kDacAnalysis = 116, kDacItemID = 117, kDacEdit = 118;
// As in the DAC pane, kValParam, kValValue and kValAnalysis are alternative lists over one field,
// ValueSource, and ValueRules picks the one that shows.
constexpr int32_t kValue = 160, kValEdit = 161, kValParam = 163, kValValue = 164,
                  kValAnalysis = 165, kValItemID1 = 168, kValItemID2 = 169;
constexpr int32_t kGroupLabel = 272, kGroupLabelH = 273;
// kIfOp and kIfCOp edit the same operator, and kIfBreak and kIfCText the same text. IfRules shows
// the one that suits the left source.
constexpr int32_t kIfOp = 280, kIfLChannel = 281, kIfRChannel = 284, kIfRSource = 285,
                  kIfRSourceH = 286, kIfValue = 287, kIfTolerance = 288, kIfToleranceH = 289,
                  kIfBreak = 290, kIfBreakH = 291, kIfBtnBreak = 292, kIfBtnBreakH = 293,
                  kIfBtnContinue = 294, kIfBtnContinueH = 295, kIfCOp = 296, kIfCText = 297,
                  kIfKey = 298, kIfKeyH = 299;
constexpr int32_t kTBufSource = 302;
constexpr int32_t kGoBack = 315;
constexpr int32_t kSqCreateIdiff = 359, kSqCreateEmean = 360;
constexpr int32_t kThEisEventMode = 430, kThEisDir = 445;

DialogRecord* D() { return &Dialog_ProtDialog; }

// The item when the window is open and the layout defined it.
DialogItem* It(int32_t n) {
  // Show, Enable, Visible, Redraw and Unbind all go through this lookup, so with a closed window
  // or an item absent from the layout they do nothing, and callers need no check of their own.
  if (!Dialog_ProtDialog.Open) return nullptr;
  DialogItem* item = qm::dialog::ItemOf(D(), n);
  return item != nullptr && item->Kind != kNotKnownItem ? item : nullptr;
}

// Sets both flags together, so showing an item also enables it. An item that should be visible but
// locked needs a later Enable(n, false).
void Show(int32_t n, bool on) {
  if (DialogItem* item = It(n)) item->Visible = item->Enabled = on;
}
// Leaves Visible alone. This is how an item stays on the pane but cannot be changed.
void Enable(int32_t n, bool on) {
  if (DialogItem* item = It(n)) item->Enabled = on;
}
bool Visible(int32_t n) {
  const DialogItem* item = It(n);
  return item != nullptr && item->Visible;
}
// The flags and bindings can be set while the window is not drawable. Only the drawing itself is
// skipped then.
void Redraw(int32_t n) {
  if (It(n) != nullptr && Dialog_ProtDialog.Drawable) UpdateItem_ModDialog(D(), n);
}

// ---- binding ------------------------------------------------------------------------------------

// Where Bind binds: the editor's items, or, while another window's method panes are bound, that
// window's items, which stand `bindShift_` numbers from the editor's.
DialogRecord* bindDialog_ = nullptr;
// Must be 0 while bindDialog_ is null, because the text version of Bind adds it to the item number
// for the editor's own items too.
int32_t bindShift_ = 0;

// For a foreign window the item number is shifted and the window's Open flag is not consulted.
// With a shift of 200, item 344 of the editor becomes item 544 of the other window.
DialogItem* BindTarget(int32_t n) {
  if (bindDialog_ == nullptr) return It(n);
  DialogItem* item = qm::dialog::ItemOf(bindDialog_, n + bindShift_);
  return item != nullptr && item->Kind != kNotKnownItem ? item : nullptr;
}

// The item keeps the address of the field, not a copy, so edits go straight into the event and the
// event must stay where it is while bound. Any field type is accepted, so the caller must pair an
// item with a field of the type that the item edits.
template <class T>
void Bind(int32_t n, T& field) {
  if (DialogItem* item = BindTarget(n)) item->Variable = &field;
}
// Overload resolution prefers this version for character arrays, because it is more specialised
// than the general one. The array's size supplies the length limit, passed as the last index: a
// char[80] field gives 79.
template <std::size_t N>
void Bind(int32_t n, char (&text)[N]) {
  if (BindTarget(n) != nullptr)
    FillEdittextField_ModDialogUt(bindDialog_ != nullptr ? bindDialog_ : D(), n + bindShift_, text,
                                  int(N) - 1);
}

// The item shows its own store (or its own text) again.
void Unbind(int32_t n) {
  // Plain text items hold only a caption and have no binding to undo. Text fields are detached
  // through the same routine that attached them, here with a null text and -1, and other items
  // point back to their own storage.
  DialogItem* item = It(n);
  if (item == nullptr || item->Kind == kTextItem) return;
  if (item->Kind == kFramedTextItem || item->Kind == kEditTextItem)
    FillEdittextField_ModDialogUt(D(), n, nullptr, -1);
  else
    item->Variable = &item->OwnStore;
}

// ---- the working values of one update --------------------------------------------------------------

struct PaneState {
  // Item number handed to SetActivePane_ModDialog by Finish. 0 leaves the active pane as it is.
  int32_t pane = 0;
  // First and last item to show, inclusive. The default covers only the caption, which is what a
  // kind gets when PerKind sets no range for it.
  int32_t first = kBackPane, last = kBackPane;
  // PerKind turns these off or on by kind. showDelay is not final: UpdateEvents_ProtDialog sets it
  // again when the event has a positive delay. waitText asks for the two alert text items, which
  // lie outside the shown range.
  bool showDelay = true, showSkip = true, redrawBlocking = true, waitText = false;
  // Each flag asks UpdateEvents_ProtDialog to run the matching rules function after the whole
  // range has been shown.
  bool ifRules = false, valueRules = false, dacRules = false, pemvarRules = false;
  // These three are applied after the range is shown. thalesItems false hides all but the first
  // item of the Thales EIS pane, while currentClamp and lockGroupLabel only disable items and
  // leave them visible.
  bool thalesItems = false, currentClamp = false, lockGroupLabel = false;
  bool noShutter = false, noSpeed = false;
};

// The IF sources last examined: their channel lists are named after them.
uint8_t lastLeftSource_ = 0xFF, lastRightSource_ = 0xFF;

// ---- the amplifier event ----------------------------------------------------------------------

// Whether the amplifier event records current clamp; clears the automatic actions that do not
// apply there. Program kind 3 has no amplifier pane.
bool CurrentClamp(AmplifierParams& p) {
  // Not a pure query: it may zero CFast, CSlow and Leak in the event. The mode value that means
  // current clamp depends on the set-up: 1 in the potentiostat program, otherwise 0 when
  // ActiveAmpl is 0 and 4 for other amplifiers.
  const uint8_t amplifier = State_StimBase.AmplifierKind;
  if (ProgramKind_StimBase == PotentiostatKind_StimBase) {
    if (amplifier != 0) p.CFast = p.CSlow = p.Leak = 0;
    return p.Mode == 1;
  }
  // Returns before the automatic actions are touched, so in this program the event's values stay
  // as they are.
  if (ProgramKind_StimBase == BoardOnlyKind_StimBase) return false;
  const bool clamp = Settings_Setup.ActiveAmpl == 0 ? p.Mode == 0 : p.Mode == 4;
  // The actions are cleared in current clamp, and in any mode for amplifier kinds other than 0 and
  // 2. For example, kind 3 in a voltage clamp mode still loses them.
  if (clamp || (amplifier != 0 && amplifier != 2)) p.CFast = p.CSlow = p.Leak = 0;
  return clamp;
}

// The holding value's unit and caption follow the clamp: a current in current clamp, else a
// potential ("E" in the potentiostat program).
void HoldingLabels(bool clamp) {
  if (ProgramKind_StimBase == BoardOnlyKind_StimBase) return;
  if (DialogItem* hold = It(kAmplVHold)) {
    const std::size_t n = strnlen(hold->Unit, sizeof hold->Unit);
    // Only the last character changes, so a prefix survives: "mV" becomes "mA" and back again. An
    // empty unit is left empty.
    if (n > 0) hold->Unit[n - 1] = clamp ? 'A' : 'V';
  }
  if (DialogItem* set = It(kAmplDoVHold); set != nullptr && set->Text[0] != '\0')
    set->Text[0] = clamp ? 'I' : ProgramKind_StimBase == PotentiostatKind_StimBase ? 'E' : 'V';
}

// The amplifier range ends at kAmplMode in any case, so a lower start reveals more selection
// items. With two probes, AmplSelect 1 and ProbeSelect 1 it starts at 78 and includes the probe
// number. With ProbeSelect 0 it starts at 79, and with a single probe at 80.
int32_t FirstAmplifierItem(const AmplifierParams& p) {
  const uint8_t amplifier = State_StimBase.AmplifierKind;
  if (amplifier != 0)
    return amplifier == 2 && Settings_Setup.ActiveAmpl == 5 ? 81 : 85;
  const int16_t probes = Settings_Setup.Probes;
  if (probes > 0) {
    if (p.AmplSelect != 1) return 81;
    if (probes <= 1) return kAmplBoard;
    return p.ProbeSelect == 1 || p.ProbeSelect == 2 ? kAmplPPos : 79;
  }
  // Reached only with amplifier kind 0 and no probes. The amplifier number then shows only if
  // there are several amplifiers and the event selects one by number.
  if (State_StimBase.MultiAmplifiers) return p.AmplSelect == 1 ? kAmplBoard : 81;
  return 81;
}

// Binds the selection items too, even when FirstAmplifierItem keeps them hidden. Visibility is
// decided by the range alone.
void BindAmplifier(AmplifierParams& p) {
  Bind(88, p.Tune);
  Bind(89, p.ModeGiven);
  Bind(kAmplMode, p.Mode);
  Bind(82, p.SetOcp);
  Bind(kAmplDoVHold, p.HoldingGiven);
  Bind(kAmplVHold, p.Holding);
  Bind(kAmplCFast, p.CFast);  // "AmplARange" in the potentiostat program: the same byte
  Bind(kAmplCSlow, p.CSlow);
  Bind(87, p.AutoFilter);
  Bind(81, p.AmplSelect);
  Bind(kAmplBoard, p.AmplNumber);
  Bind(79, p.ProbeSelect);
  Bind(kAmplPPos, p.ProbeNumber);
}

// ---- per kind ---------------------------------------------------------------------------------------

void Range(PaneState& s, int32_t pane, int32_t first, int32_t last) {
  // The pane number is separate from the first shown item, because a pane keeps its number when
  // its leading items are hidden. The photometry pane, for example, stays 91 even if the range
  // starts at 94.
  s.pane = pane;
  s.first = first;
  s.last = last;
}

void DigFilterBinding(DigFilterParams& p) {
  // The alternate layout is filled by SetDigFilter_ProtProcs, so the per-trace bindings below do
  // not apply to it.
  if (AlternateDigFilter_ProtFill()) {
    SetDigFilter_ProtProcs(false);
    return;
  }
  // Traces 1 to 16 have the slots 0 to 15, the trace buffers the slots 32 to 35.
  for (int32_t i = 0; i < 20; ++i) {
    // The loop counter jumps over the slots between the traces and the buffers: i = 15 gives slot
    // 15, i = 16 gives slot 32 and i = 19 gives slot 35. The items run on without a gap, so i = 19
    // uses items 252 and 253.
    const int32_t slot = i < 16 ? i : i + 16;
    Bind(215 + 2 * i, p.FilterGiven[slot]);
    Bind(214 + 2 * i, p.FilterValue[slot]);
  }
}

// Binds the items of all variants of the pane at once, some of them to the same field. IfRules
// later decides which ones the user sees.
void IfBinding(IfParams& p) {
  Bind(282, p.IfLeftSource);
  Bind(kIfLChannel, p.IfLeftChannel);
  Bind(kIfKey, p.IfKey);
  Bind(kIfOp, p.IfOperator);
  Bind(kIfCOp, p.IfOperator);
  Bind(kIfCText, p.IfText);
  Bind(kIfRChannel, p.IfRightChannel);
  Bind(kIfValue, p.IfValue);
  Bind(kIfTolerance, p.IfTolerance);
  Bind(kIfBreak, p.IfText);
  Bind(kIfBtnBreak, p.BreakButton);
  Bind(kIfBtnContinue, p.ContinueButton);
  // The right source list shows TRUE and FALSE at other places than their codes: its own
  // procedures convert.
  if (DialogItem* right = It(kIfRSource))
    right->OwnStore.Byte = uint8_t(UpdateIfRSource_ProtProcs());
}

// The items of the method panes bound to the parameters of a method event.
void BindMethodParams(ProtocolEventRecord& e) {
  // Serves both the editor and foreign windows, so items must be reached through Bind or
  // BindTarget here. It() would look up the editor's item even while another window is being
  // bound. A kind that is not a method event binds nothing.
  ProtocolEventParams& a = e.Params;
  switch (e.Kind) {
    case K::SqrVoltamm: {
      SqrVoltammParams& p = a.SqrVoltamm;
      Bind(344, p.SwvFrom);
      Bind(345, p.SwvTo);
      Bind(361, p.SwvRel);
      Bind(346, p.SwvKeep);
      Bind(348, p.SwvAmpl);
      Bind(347, p.SwvRate);
      Bind(349, p.SwvTau);
      Bind(352, p.SwvLeft);
      Bind(353, p.SwvRight);
      Bind(354, p.IMon);
      Bind(357, p.IForw);
      Bind(kSqCreateIdiff, p.IDiff);
      Bind(355, p.EMon);
      Bind(358, p.IRev);
      Bind(kSqCreateEmean, p.EMean);
      Bind(363, p.SwvCycles);
      Bind(362, p.SwvAlt);
      Bind(343, p.PeakMode);
      // The peak limits are bound only in the modes that use them. PerKind starts the editor's
      // range to match: at 343 below mode 2, at 340 for mode 2 and at 337 above it.
      if (p.PeakMode >= 2) {
        Bind(340, p.Peak1Low);
        Bind(341, p.Peak1High);
      }
      if (p.PeakMode >= 3) {
        Bind(337, p.Peak2Low);
        Bind(338, p.Peak2High);
      }
      break;
    }
    case K::Ocp:
      Bind(378, a.Value.Value);
      Bind(377, a.Value.ValueOp);
      break;
    case K::Cv: {
      CvParams& p = a.Cv;
      Bind(380, p.CvStart);
      Bind(398, p.UseEInit);
      Bind(392, p.CvKeep);
      Bind(393, p.CvRange);
      Bind(382, p.CvRev1);
      Bind(385, p.CvRevInc1);
      Bind(383, p.CvRev2);
      Bind(386, p.CvRevInc2);
      Bind(381, p.CvRate);
      Bind(384, p.CvRateInc);
      Bind(391, p.CvCycles);
      Bind(395, p.EndCycle);
      Bind(387, p.AMin);
      Bind(388, p.AMax);
      Bind(389, p.CMin);
      Bind(390, p.CMax);
      Bind(394, p.BCursors);
      Bind(396, p.CvDebug);
      break;
    }
    case K::Eis: {
      EisParams& p = a.Eis;
      Bind(411, p.StartFreq);
      Bind(412, p.EndFreq);
      Bind(414, p.SineAmpl);
      Bind(415, p.EisCycles);
      Bind(416, p.EisSkip);
      Bind(417, p.TheoStim);
      Bind(419, p.EisRange);
      Bind(420, p.Calib);
      Bind(421, p.Table);
      break;
    }
    case K::ThalesEis: {
      ThalesEisParams& p = a.ThalesEis;
      // The two lists hold copies that their own procedures write back.
      if (DialogItem* mode = BindTarget(kThEisEventMode)) mode->OwnStore.Byte = p.ThSet;
      if (DialogItem* dir = BindTarget(kThEisDir)) dir->OwnStore.Byte = p.DirDown;
      Bind(434, p.FMin);
      Bind(436, p.FMax);
      Bind(432, p.FStart);
      Bind(438, p.ThAmpl);
      Bind(440, p.Steps);
      Bind(442, p.Nwl);
      Bind(444, p.Nws);
      break;
    }
    default:
      break;
  }
}

// Binds the items of the event's kind and records in `s` what should show. It hardly touches
// visibility itself: UpdateEvents_ProtDialog applies the range first and then the flags, so a new
// condition usually belongs in a flag or in the range.
void PerKind(ProtocolEventRecord& e, PaneState& s) {
  ProtocolEventParams& a = e.Params;
  const SettingsRecord& set = Settings_Setup;
  switch (e.Kind) {
    case K::Acquire: {
      AcquireParams& p = a.Acquire;
      Range(s, 70, 70, 77);
      Bind(73, p.RmembGiven);
      Bind(70, p.Rmemb);
      Bind(77, p.WipeGiven);
      Bind(76, p.Wipe);
      Bind(75, p.WriteGiven);
      Bind(74, p.Write);
      Bind(72, p.MinWaitGiven);
      Bind(71, p.MinWait);
      break;
    }
    case K::Series:
    case K::Sweep: {
      SeriesParams& p = a.Series;
      Range(s, 49, 49, 61);
      Bind(51, p.SeqName);
      Bind(58, p.SeriesLabel);
      Bind(60, p.Comment);
      Bind(50, p.AvgGiven);
      Bind(49, p.AvgCount);
      Bind(55, p.Adjust);
      Bind(56, p.BreakKeys);
      break;
    }
    case K::Amplifier: {
      AmplifierParams& p = a.Amplifier;
      // Runs before the labels because they need its result. It can also change the event, so
      // merely showing an amplifier event may clear its automatic actions.
      s.currentClamp = CurrentClamp(p);
      HoldingLabels(s.currentClamp);
      Range(s, 78, FirstAmplifierItem(p), kAmplMode);
      BindAmplifier(p);
      break;
    }
    case K::Annotation:
      Range(s, 139, 139, 140);
      Bind(139, a.Text.Text);
      s.showSkip = s.showDelay = false;
      break;
    case K::Beep: break;
    case K::Break:
      Range(s, 268, 268, 269);
      Bind(268, a.Break.BreakTarget);
      s.showDelay = false;
      break;
    case K::ClearKey: s.showDelay = false; break;
    case K::DigFilter:
      Range(s, 214, 214, 254);
      DigFilterBinding(a.DigFilter);
      break;
    case K::SetOsci: {
      SetOsciParams& p = a.SetOsci;
      Range(s, 255, 255, 267);
      Bind(255, p.WipeOsci);
      Bind(256, p.WipeAnalysis);
      Bind(257, p.Timer);
      Bind(263, p.Series);
      Bind(262, p.Sweeps);
      Bind(265, p.LeakSub);
      Bind(264, p.Zero);
      Bind(266, p.LeakShow);
      Bind(267, p.Info);
      Bind(258, p.TraceSetShow);
      Bind(259, p.TraceSetLow);
      Bind(260, p.TraceSetHigh);
      break;
    }
    case K::File: {
      FileParams& p = a.File;
      Range(s, 270, 270, 279);
      Bind(274, p.Store);
      Bind(275, p.BreakStore);
      Bind(277, p.CloseFile);
      Bind(270, p.NewGroup);
      Bind(271, p.NewExperiment);
      Bind(kGroupLabel, p.FileLabel);
      Bind(279, p.NewFile);
      Bind(276, p.UpdateFile);
      Bind(278, p.FileStatus);
      // The label belongs to a new group or experiment, so it is locked when the event creates
      // neither.
      s.lockGroupLabel = p.NewGroup == 0 && p.NewExperiment == 0;
      break;
    }
    case K::Goto:
      Range(s, 141, 141, 142);
      Bind(141, a.Text.Text);
      break;
    case K::GotoMark:
      Range(s, 137, 137, 138);
      Bind(137, a.Text.Text);
      s.showDelay = s.redrawBlocking = false;
      break;
    case K::If:
    case K::Elsif: {
      IfParams& p = a.If;
      // The channel lists are renamed only when the source differs from the one last examined, not
      // on each update. The initial 0xFF differs from the source codes that IfRules handles, which
      // forces the first naming.
      if (lastLeftSource_ != p.IfLeftSource) {
        CheckIfLSource_ProtProcs();
        lastLeftSource_ = p.IfLeftSource;
      }
      if (lastRightSource_ != p.IfRightSource) {
        CheckIfRSource_ProtProcs();
        lastRightSource_ = p.IfRightSource;
      }
      Range(s, 280, 280, 299);
      IfBinding(p);
      s.ifRules = true;
      if (e.Kind == K::Elsif) s.showDelay = false;
      break;
    }
    case K::Else: s.showDelay = s.redrawBlocking = false; break;
    case K::LockIn: {
      LockInEventParams& p = a.LockIn;
      // Set before the test, so the pane becomes active even with the lock-in switched off. The
      // range then stays at its default and only the caption shows.
      s.pane = 130;
      if (set.LockInOn) {
        Range(s, 130, 130, 136);
        Bind(131, p.CmGiven);
        Bind(130, p.CmRange);
        Bind(133, p.GmGiven);
        Bind(132, p.GmRange);
        Bind(135, p.GsGiven);
        Bind(134, p.GsRange);
        Bind(136, p.LockInWrite);
      }
      break;
    }
    case K::Command:
      Range(s, 189, 189, 190);
      Bind(189, a.Text.Text);
      break;
    case K::Analysis: {
      AnalysisEventParams& p = a.Analysis;
      // Item 204 holds the method mode. In mode 1 the range starts three items earlier and so
      // takes in the method's name, item 202.
      Range(s, 201, p.MethodMode == 1 ? 201 : 204, 209);
      Bind(204, p.MethodMode);
      Bind(202, p.MethodName);
      Bind(209, p.AnalysisWipe);
      Bind(205, p.GraphsShow);
      Bind(206, p.GraphSet1);
      Bind(207, p.GraphSet2);
      break;
    }
    case K::SetPgf: {
      ValueParams& p = a.Value;
      UpdatePgfParamList_ProtFill();
      // Operations up to 4 take a typed value (item 210). Higher ones take their value from a
      // source, so the range moves up by one: 210 drops out and 213 comes in.
      if (p.ValueOp <= 4)
        Range(s, 210, 210, 212);
      else
        Range(s, 210, 211, 213);
      Bind(211, p.ValueTarget);
      Bind(212, p.ValueOp);
      Bind(213, p.ValueSource);
      Bind(210, p.Value);
      break;
    }
    case K::Photometry: {
      if (set.PhotoKind <= 0 && set.ImagingKind <= 0) break;
      PhotometryParams& p = a.Photometry;
      // Without a resting wavelength the range starts at 94, which leaves out its value and the
      // two flags in items 91 to 93.
      const bool resting = qm::PhotometryPane.hasResting();
      Range(s, 91, resting ? 91 : 94, 99);
      Bind(92, p.RestGiven);
      Bind(kPhotoNewRVal, p.Rest);
      Bind(93, p.SetRest);
      Bind(95, p.WavelengthGiven);
      Bind(kPhotoNewWVal, p.Wavelength);
      Bind(kPhotoSetSpeed, p.SpeedGiven);
      Bind(kPhotoNewSpeed, p.Speed);
      Bind(kPhotoOpen, p.ShutterOpen);
      Bind(kPhotoClose, p.ShutterClose);
      // The unit goes straight into each item's own buffer, with the last index as the limit. The
      // hook is asked on each update, so a change of device shows the next time a photometry event
      // is displayed.
      for (int32_t item : {kPhotoNewRVal, kPhotoNewWVal})
        if (DialogItem* value = It(item))
          qm::PhotometryPane.unit(value->Unit, int(sizeof value->Unit) - 1);
      s.noShutter = !qm::PhotometryPane.hasShutter();
      s.noSpeed = !qm::PhotometryPane.hasSpeed();
      break;
    }
    case K::Pemvar: {
      if (!set.Pemvar) break;
      PemvarParams& p = a.Pemvar;
      // Shows the whole pane at first. PemvarRules then hides items 105 to 110 and brings back
      // those that the camera action needs.
      Range(s, 100, 100, 110);
      Bind(100, p.ExposureGiven);
      Bind(101, p.Exposure);
      Bind(102, p.BinningGiven);
      Bind(103, p.Binning);
      Bind(104, p.CamAction);
      Bind(kPemvarFilePath, p.CamFile);
      Bind(kPemvarSetFps, p.FpsGiven);
      Bind(kPemvarFpsVal, p.Fps);
      Bind(kPemvarSetFormat, p.FormatGiven);
      Bind(kPemvarFormatList, p.SnapFormat);
      s.pemvarRules = true;
      break;
    }
    case K::Repeat: {
      RepeatParams& p = a.Repeat;
      s.pane = 143;
      if (p.Owner[0] != '\0') {
        // A method's own loop belongs to its method event: only the owner is named, and the
        // loop is neither skipped nor delayed on its own.
        s.showSkip = s.showDelay = false;
        if (DialogItem* back = It(kBackPane)) {
          char caption[80] = "REPEAT of event ";
          const std::size_t used = std::strlen(caption);
          // The caption is cut to fit: the prefix takes 16 of the 80 bytes and the terminator one,
          // which leaves at most 63 characters for the owner. strnlen keeps the read inside Owner
          // even if it has no terminator.
          const std::size_t n = std::min(strnlen(p.Owner, sizeof p.Owner), sizeof caption - 1 - used);
          std::memcpy(caption + used, p.Owner, n);
          caption[used + n] = '\0';
          Assign_Strings(back->Text, 79, caption, int(used + n) - 1);
        }
        break;
      }
      // In this mode the caption names the repetition, and the count and the mode list (items 143
      // to 145) stay hidden. The mode item is not bound either, so it cannot change the mode.
      if (p.RepeatMode == 2) {
        if (DialogItem* back = It(kBackPane)) Assign_Strings(back->Text, "REPEAT Each Sweep");
        Range(s, 143, 146, 149);
      } else {
        // Mode 1 starts at the mode list and so hides the repeat count in item 143. The other
        // modes handled here show both.
        Range(s, 143, p.RepeatMode == 1 ? 145 : 143, 149);
        Bind(145, p.RepeatMode);
      }
      Bind(143, p.RepeatCount);
      Bind(146, p.RepeatPeriod);
      Bind(148, p.RepeatPeriodInc);
      break;
    }
    case K::Serial:
      Range(s, 128, 128, 129);
      Bind(128, a.Text.Text);
      break;
    case K::SetDac: {
      SetDacParams& p = a.SetDac;
      Range(s, 111, 111, 119);
      // The stimulus output is offered only with amplifiers that have one of their own.
      const uint8_t amplifier = State_StimBase.AmplifierKind;
      UpdateDacMenu_DialogUt(D(), kDacChannel, false, amplifier == 0 || amplifier == 3, false,
                             false, false, 0);
      CleanDacMenu_DialogUt(D(), kDacChannel, false);
      Bind(kDacChannel, p.DacChannel);
      Bind(112, p.DacOp);
      Bind(kDacVolt, p.DacValue);
      Bind(kDacParam, p.DacSource);
      Bind(kDacValue, p.DacSource);
      Bind(kDacAnalysis, p.DacSource);
      Bind(kDacItemID, p.DacText);
      Bind(119, p.Scaled);
      s.dacRules = true;
      break;
    }
    case K::SetOneDig:
      Range(s, 120, 120, 122);
      Bind(120, a.Digital.DigBit);
      Bind(122, a.Digital.DigHigh);
      break;
    case K::SetAllDig:
      Range(s, 123, 123, 127);
      // Two items present the same word, so both are bound to DigWord and a change through either
      // one reaches the same field.
      Bind(123, a.Digital.DigWord);
      Bind(125, a.Digital.DigWord);
      break;
    case K::Solutions: {
      SolutionsParams& p = a.Solutions;
      Range(s, 150, set.ShowSol == 2 ? 150 : 151, 156);
      Bind(153, p.IntGiven);
      Bind(154, p.IntSolution);
      Bind(155, p.ExtGiven);
      Bind(156, p.ExtSolution);
      Bind(151, p.SolSetGiven);
      Bind(152, p.SolSetText);
      Bind(150, p.SolAmplifier);
      break;
    }
    case K::SweepLabel:
      Range(s, 171, 171, 173);
      Bind(172, a.Text.Text);
      Bind(171, a.Text.Flag1);
      break;
    case K::Value: {
      ValueParams& p = a.Value;
      Range(s, 160, 160, 169);
      Bind(162, p.ValueTarget);
      Bind(166, p.ValueOp);
      Bind(kValue, p.Value);
      Bind(kValParam, p.ValueSource);
      Bind(kValValue, p.ValueSource);
      Bind(kValAnalysis, p.ValueSource);
      Bind(kValItemID1, p.ValueText);
      Bind(167, p.CopyMode);
      Bind(kValItemID2, p.CopyTarget);
      s.valueRules = true;
      break;
    }
    case K::Switch:
      s.first = s.last = 170;
      Bind(170, a.Switch.TargetWindow);
      break;
    case K::TestVavar: break;
    case K::Wait: {
      WaitParams& p = a.Wait;
      // The pane is numbered by the alert text item 62, although the ranges below start at 64 or
      // later. Items 62 and 63 show only through waitText, in mode 4.
      s.pane = 62;
      switch (p.WaitMode) {
        case 4:
          s.first = 66, s.last = 67;
          s.waitText = true;
          break;
        // When any key will do, the range starts at 65 and hides the key field in item 64.
        case 3: s.first = p.AnyKey != 0 ? 65 : 64, s.last = 67; break;
        case 2: s.first = 66, s.last = 67; break;
        default: s.first = 66, s.last = 69; break;
      }
      Bind(66, p.WaitMode);
      Bind(64, p.WaitKey);
      Bind(65, p.AnyKey);
      Bind(kWaitText, p.AlertText);
      Bind(68, p.WaitTime);
      s.showDelay = false;
      break;
    }
    case K::WriteValue: {
      WriteValueParams& p = a.WriteValue;
      // Both ends depend on the configuration: item 191 needs a batch communication kind, and item
      // 200, the audit flag, shows only in GLP mode.
      Range(s, 191, set.BatchCommKind != 0 ? 191 : 192, State_StimBase.GLPMode ? 200 : 199);
      Bind(197, p.WriteLabel);
      Bind(196, p.WriteItem);
      Bind(193, p.ToNotebook);
      Bind(194, p.LineFeed);
      Bind(195, p.AsText);
      Bind(192, p.ToAlert);
      Bind(200, p.ToAudit);
      Bind(191, p.ToBatch);
      break;
    }
    case K::EndIf:
    case K::EndRepeat: s.showSkip = s.showDelay = s.redrawBlocking = false; break;
    case K::TraceBuffer: {
      TraceBufferParams& p = a.TraceBuffer;
      // Scaling 1 adds the explicit scale items 310 to 314. Scaling 2 adds the equation from item
      // 300. Otherwise only the common items 302 to 309 show.
      if (p.BufScaling == 1)
        Range(s, 300, 302, 314);
      else if (p.BufScaling == 2)
        Range(s, 300, 300, 309);
      else
        Range(s, 300, 302, 309);
      Bind(304, p.BufOperation);
      Bind(303, p.BufIndex);
      Bind(306, p.BufClear);
      Bind(305, p.BufReplace);
      Bind(309, p.BufScaling);
      Bind(300, p.BufEquation);
      Bind(310, p.BufScaleBottom);
      Bind(311, p.BufScale);
      Bind(312, p.BufOffset);
      Bind(307, p.BufOsci);
      Bind(308, p.BufAnalysis);
      // The source list cannot be bound directly, because its positions differ from the stored
      // codes. This call converts the event's code into a list position.
      UpdateTBufSource_ProtDialog();
      break;
    }
    case K::Chain:
      Range(s, 174, 174, 178);
      Bind(177, a.Text.Text);
      Bind(174, a.Text.Flag1);
      break;
    case K::Replay: {
      ValueParams& p = a.Value;
      Range(s, 328, 328, 332);
      Bind(331, p.ValueTarget);
      Bind(332, p.ValueSource);
      Bind(330, p.Marked);
      Bind(328, p.ValueOp);
      Bind(329, p.CopyMode);
      break;
    }
    case K::Korrim: {
      KorrimParams& p = a.Korrim;
      // Mode 0 starts one item later, which hides the "go back" flag kGoBack.
      Range(s, 315, p.KorrimMode == 0 ? 316 : 315, 327);
      Bind(321, p.KorrimRel);
      // Set flag and value of X, Y, Z, the focus and the piezo.
      const int32_t rows[5][2] = {{322, 316}, {323, 317}, {324, 318}, {325, 319}, {326, 320}};
      for (int32_t i = 0; i < 5; ++i) {
        Bind(rows[i][0], p.KorrimGiven[i]);
        Bind(rows[i][1], p.KorrimValue[i]);
      }
      Bind(327, p.KorrimMode);
      Bind(kGoBack, p.KorrimBack);
      break;
    }
    case K::Launch:
      Range(s, 179, 179, 182);
      Bind(179, a.Text.Text);
      Bind(181, a.Text.Text2);
      break;
    case K::Export:
      Range(s, 183, 183, 188);
      Bind(185, a.Text.Text);
      Bind(187, a.Text.Text2);
      Bind(183, a.Text.Flag2);
      Bind(184, a.Text.Flag1);
      break;
    case K::SqrVoltamm: {
      const SqrVoltammParams& p = a.SqrVoltamm;
      // The start must agree with the modes in which BindMethodParams binds the peak limits.
      // Otherwise a visible limit would edit the item's own storage and not the event.
      Range(s, 337, p.PeakMode < 2 ? 343 : p.PeakMode == 2 ? 340 : 337, 376);
      BindMethodParams(e);
      break;
    }
    case K::Ocp:
      Range(s, 377, 377, 379);
      BindMethodParams(e);
      break;
    case K::Cv:
      Range(s, 380, 380, 410);
      BindMethodParams(e);
      break;
    case K::Eis:
      Range(s, 411, 411, 429);
      BindMethodParams(e);
      break;
    case K::ThalesEis:
      s.first = kThEisEventMode, s.last = kThEisDir;
      BindMethodParams(e);
      // The value items show only while ThSet is 0. In other cases only the mode list at the head
      // of the pane remains.
      s.thalesItems = a.ThalesEis.ThSet == 0;
      break;
    case K::Thales:
      s.first = 333, s.last = 336;
      Bind(333, a.Thales.Connect);
      Bind(334, a.Thales.Disconnect);
      Bind(336, a.Thales.ThCommand);
      break;
    case K::SolChanger:
      // Uses the same pane number as the Solutions event but a range of its own, directly after
      // that event's items.
      Range(s, 150, 157, 159);
      Bind(157, a.SolChanger.SolNumber);
      Bind(158, a.SolChanger.SetMarker);
      Bind(159, a.SolChanger.MarkerText);
      break;
    default:  // Empty and unknown kinds: only the caption
      s.showSkip = s.showDelay = false;
      break;
  }
}

// ---- rules that hide items of the range again -------------------------------------------------------

void ValueRules(const ValueParams& p) {
  // The operation codes come in groups of five, one group per kind of operand. Code 3 shows the
  // typed value, 13 the parameter list, 18 the value list, 23 the analysis list and 8 the text.
  // Codes 27 and 28 show the text with its edit button, and code 6 shows none of these. The copy
  // target depends on CopyMode alone.
  const uint8_t op = p.ValueOp;
  Show(kValue, op <= 5);
  Show(kValParam, op >= 12 && op <= 16);
  Show(kValValue, op >= 17 && op <= 21);
  Show(kValAnalysis, op >= 22 && op <= 26);
  Show(kValItemID1, (op >= 7 && op <= 11) || op == 27 || op == 28);
  Show(kValEdit, op == 27 || op == 28);
  Show(kValItemID2, p.CopyMode > 0);
}

void DacRules(const SetDacParams& p) {
  // The same scheme as ValueRules with the groups two codes lower: 11 shows the parameter list, 16
  // the value list and 21 the analysis list. Code 4 shows no operand item.
  const uint8_t op = p.DacOp;
  Show(kDacVolt, op <= 3);
  Show(kDacParam, op >= 10 && op <= 14);
  Show(kDacValue, op >= 15 && op <= 19);
  Show(kDacAnalysis, op >= 20 && op <= 24);
  Show(kDacItemID, (op >= 5 && op <= 9) || op == 25 || op == 26);
  Show(kDacEdit, op == 25 || op == 26);
}

void PemvarRules(const PemvarParams& p) {
  // Hiding the block first means that the branches below only have to name what an action needs.
  // Actions 1 and 4 get the path and the format, action 6 the path and the frame rate, and other
  // actions nothing from this block.
  for (int32_t item = kPemvarFilePathH; item <= kPemvarFormatList; ++item) Show(item, false);
  const uint8_t action = p.CamAction;
  if (action == 1 || action == 4 || action == 6) {
    Show(kPemvarFilePathH, true);
    Show(kPemvarFilePath, true);
  }
  if (action == 1 || action == 4) {
    Show(kPemvarSetFormat, true);
    Show(kPemvarFormatList, true);
  }
  if (action == 6) {
    Show(kPemvarSetFps, true);
    Show(kPemvarFpsVal, true);
  }
}

// Which operand groups of the IF pane show, by the left source, the operator and the right
// source.
void IfRules(const IfParams& p) {
  // Starts from a pane on which the whole range is visible. These operand items are hidden up
  // front and brought back by case, whereas kIfOp and kIfLChannel are left out of the list because
  // they stay visible unless a case hides them.
  for (int32_t item : {kIfBreak, kIfBreakH, kIfBtnBreak, kIfBtnBreakH, kIfBtnContinue,
                       kIfBtnContinueH, kIfKey, kIfKeyH, kIfCOp, kIfCText, kIfValue, kIfTolerance,
                       kIfToleranceH, kIfRChannel})
    Show(item, false);
  auto breakCaption = [](const char* text) {
    if (DialogItem* caption = It(kIfBreakH)) Assign_Strings(caption->Text, 79, text, int(std::strlen(text)) - 1);
  };
  bool right = false;
  switch (p.IfLeftSource) {
    case 0: case 1: case 2: case 3: case 4:
      // Operator 7 needs no right operand, so the right source and what depends on it stay hidden.
      right = p.IfOperator != 7;
      break;
    case 5:
      Show(kIfKey, true);
      Show(kIfKeyH, true);
      Show(kIfOp, false);
      Show(kIfLChannel, false);
      break;
    case 6:
      Show(kIfLChannel, false);
      Show(kIfBreak, true);
      Show(kIfBreakH, true);
      breakCaption("Icon");
      right = true;
      break;
    case 7: case 8:
      Show(kIfLChannel, false);
      right = true;
      break;
    case 12:
      Show(kIfOp, false);
      Show(kIfLChannel, false);
      for (int32_t item : {kIfBreak, kIfBreakH, kIfBtnBreak, kIfBtnBreakH, kIfBtnContinue,
                           kIfBtnContinueH})
        Show(item, true);
      breakCaption("Title");
      break;
    case 13: case 14: case 15:
      Show(kIfCOp, true);
      Show(kIfCText, true);
      Show(kIfOp, false);
      Show(kIfLChannel, false);
      break;
    case 9: case 10: case 11: case 16: case 17: case 18:
      Show(kIfOp, false);
      Show(kIfLChannel, false);
      break;
    default: break;
  }
  // Set in one place for all left sources. A new case only has to set `right` to get the source
  // list and, below, the operand that goes with it.
  Show(kIfRSource, right);
  Show(kIfRSourceH, right);
  if (right) {
    // Right source 5 is a typed number, and sources 0 to 4 are chosen by channel. Higher codes
    // need neither item.
    Show(kIfValue, p.IfRightSource == 5);
    Show(kIfRChannel, p.IfRightSource <= 4);
  }
  const bool equality = p.IfOperator == 4 || p.IfOperator == 5;
  const uint8_t r = p.IfRightSource;
  // A tolerance goes only with operators 4 and 5, and not with right sources 1, 17 and 18.
  // Operator 4 against source 5 shows it, for example, while operator 3 never does.
  const bool tolerance = equality && r != 1 && r != 17 && r != 18;
  Show(kIfTolerance, tolerance);
  Show(kIfToleranceH, tolerance);
}

// ---- the update's steps -----------------------------------------------------------------------------

// Every parameter item hidden, disabled and showing its own store; the pane caption empty.
void Reset() {
  // Undoes the "Running ..." display, which UpdateEvents_ProtDialog turns on while a protocol runs
  // without writing its events.
  Show(kRunBack, false);
  if (DialogItem* back = It(kBackPane)) {
    back->Visible = back->Enabled = true;
    back->Text[0] = '\0';
  }
  for (int32_t n = kFirstParam; n <= kLastParam; ++n) {
    DialogItem* item = It(n);
    if (item == nullptr) continue;
    item->Visible = item->Enabled = false;
    // The items may still point into the event shown before. Detaching them here keeps an item
    // that the new kind does not bind from editing that old event.
    Unbind(n);
  }
}

void BlockingLabel(const ProtocolEventRecord* e) {
  DialogItem* label = It(kBlockingEvent);
  if (label == nullptr) return;
  const char* text = IsBlockingEvent_ProtRun(e) ? "\"Blocking\" Event" : "\"Non-blocking\" Event";
  Assign_Strings(label->Text, 79, text, int(std::strlen(text)) - 1);
}

void Finish(const PaneState& s, bool redraw) {
  UpdateBlocking_ProtProcs();
  // SetActivePane_ModDialog is skipped when the kind names no pane and also when the layout lacks
  // the pane's item.
  if (s.pane != 0 && It(s.pane) != nullptr) SetActivePane_ModDialog(D(), s.pane);
  if (redraw) {
    Redraw(kEventListItem);
    Redraw(kEventItem);
  }
}

// A parameter changed by one of these procedures: the list line and the blocking label follow.
void EventChanged() {
  // While the user is still moving through a list the choice is not final, so the list line and
  // the label wait for the end of the selection.
  if (GetSelectionMode_ModDialog() == kStillSelecting) return;
  if (Dialog_ProtDialog.Drawable)
    Redraw(kEventListItem);
  else
    UpdateEventList_ProtDialog();
  UpdateBlocking_ProtProcs();
}

}  // namespace

void BindMethodPanes_ProtDialog(DialogRecord* dialog, int32_t offset, ProtocolEventRecord& event) {
  constexpr int32_t kFirstPaneItem = 337;
  bindDialog_ = dialog;
  // `offset` is the number that the editor's item 337 has in the other window. With an offset of
  // 537 the shift is 200, and item 380 is found there as 580.
  bindShift_ = offset - kFirstPaneItem;
  BindMethodParams(event);
  // Both must be restored, or the next update of the editor would bind its fields to the other
  // window's items.
  bindDialog_ = nullptr;
  bindShift_ = 0;
}

void UpdateEvents_ProtDialog(bool redraw) {
  if (!Dialog_ProtDialog.Open) {
    UpdateEventList_ProtDialog();
    return;
  }
  // While a protocol runs without writing its events the area only says so.
  if (State_StimBase.ExecutingProtocol && !Settings_Setup.WriteEvents) {
    // Returns before Reset, so the pane's bindings and flags stay as they were. The next full
    // update hides this item again.
    Show(kRunBack, true);
    if (redraw) Redraw(kRunBack);
    return;
  }
  Reset();
  UpdateEventList_ProtDialog();  // clamps the index and fetches the current event
  PaneState s;
  // Read only after the list update, because that call may move the index and replace the current
  // event.
  ProtocolEventRecord* e = Event_ProtBase;
  // With no current event, as in an empty pool, Reset has already cleared the area. Only the empty
  // caption is drawn, and Finish still updates the list.
  if (CurrentEvent_ProtBase < 0 || e == nullptr) {
    s.showSkip = s.showDelay = s.redrawBlocking = false;
    if (redraw) Redraw(kBackPane);
    Finish(s, redraw);
    return;
  }
  // Must come before PerKind, which replaces this caption for some Repeat events.
  PaneLabel_ProtFill();
  Bind(kDelay, e->Delay);
  Bind(kSkip, e->SwitchedOff);
  PerKind(*e, s);

  // Everything in the range is shown first, and the rules below then take items away. Rules that
  // ran before this loop would be undone by it.
  for (int32_t n = s.first; n <= s.last; ++n) Show(n, true);
  if (s.valueRules) ValueRules(e->Params.Value);
  if (s.dacRules) DacRules(e->Params.SetDac);
  if (s.pemvarRules) PemvarRules(e->Params.Pemvar);
  if (e->Kind == K::ThalesEis && !s.thalesItems)
    for (int32_t n = kThEisEventMode + 1; n <= kThEisDir; ++n) Show(n, false);
  // Brings Enabled into line with Visible over the range. The lines further down that disable
  // visible items must stay after this loop, which would otherwise enable them again.
  for (int32_t n = s.first; n <= s.last; ++n) Enable(n, Visible(n));
  // A delay that is not a number is no delay.
  if (e->Delay > 0) s.showDelay = true;
  // A positive delay shows even for kinds that normally hide it: an annotation with a delay of 0.5
  // gets its delay item, so that the value can be seen and removed.
  Show(kDelay, s.showDelay);
  Show(kDelayH, s.showDelay);
  Show(kSkip, s.showSkip);
  if (s.ifRules) IfRules(e->Params.If);
  // The actions do not apply in current clamp. They stay visible but locked, and CurrentClamp has
  // already set their values to 0.
  if (s.currentClamp) {
    Enable(kAmplCFast, false);
    Enable(kAmplCSlow, false);
  }
  if (s.lockGroupLabel) {
    Enable(kGroupLabel, false);
    Enable(kGroupLabelH, false);
  }
  if (s.noShutter) {
    Enable(kPhotoOpen, false);
    Enable(kPhotoClose, false);
  }
  if (s.noSpeed) {
    Enable(kPhotoNewSpeed, false);
    Enable(kPhotoSetSpeed, false);
  }
  if (s.waitText) {
    Show(kWaitText, true);
    Show(kWaitTextH, true);
  }
  // These two outputs are bound and visible in the square wave pane but locked for every event.
  Enable(kSqCreateIdiff, false);
  Enable(kSqCreateEmean, false);
  if (e->Kind == K::Korrim) {
    // The scans that return by themselves always go back.
    const bool returns = e->Params.Korrim.KorrimMode >= 10 && e->Params.Korrim.KorrimMode <= 13;
    // Writes to the event itself, so showing such a scan is enough to set its flag. The item is
    // then locked to keep the user from clearing it.
    if (returns) e->Params.Korrim.KorrimBack = 1;
    // The visibility test matters for mode 0, where the item is hidden and must stay disabled.
    Enable(kGoBack, !returns && Visible(kGoBack));
  }

  BlockingLabel(e);
  if (redraw && Dialog_ProtDialog.Drawable) {
    // The background caption is drawn before the items that stand on it. The texts and flags have
    // all been settled by this point.
    Redraw(kBackPane);
    for (int32_t n = s.last; n >= s.first; --n) Redraw(n);
    if (s.redrawBlocking) Redraw(kBlockingEvent);
    if (s.showDelay) {
      Redraw(kDelayH);
      Redraw(kDelay);
    }
    if (s.showSkip) Redraw(kSkip);
    if (s.waitText) {
      Redraw(kWaitTextH);
      Redraw(kWaitText);
    }
  }
  Finish(s, redraw);
}

void EnableZorvItems_ProtDialog() {
  if (!Dialog_ProtDialog.Open) return;
  // A new window names its IF channel lists afresh.
  lastLeftSource_ = lastRightSource_ = 0xFF;
  if (DialogItem* board = It(kAmplBoard)) board->Visible = State_StimBase.MultiAmplifiers;
  // List entries count from 1. The loops only enable entries and never disable any, so the others
  // keep the state they had.
  for (int32_t entry = 1; entry <= Settings_Setup.AmplBoards; ++entry)
    EnableItemInList_ModDialogUt(D(), kAmplBoard, entry, true);
  for (int32_t entry = 1; entry <= Settings_Setup.Probes; ++entry)
    EnableItemInList_ModDialogUt(D(), kAmplPPos, entry, true);
  CheckMaxDigBits_ProtProcs();
  Redraw(kInsertAfter);
  Redraw(kInsertBefore);
  Redraw(kAmplBoard);
}

void DoAmplMode_ProtDialog() {
  ProtocolEventRecord* e = Event_ProtBase;
  if (GetSelectionMode_ModDialog() == kStillSelecting || e == nullptr ||
      e->Kind != K::Amplifier)
    return;
  AmplifierParams& p = e->Params.Amplifier;
  const uint8_t chosen = p.Mode;
  // Puts the earlier mode back into the event for a moment, so that CurrentClamp below can judge
  // the state before the change. Without this step `was` and `clamp` would both describe the new
  // mode, and the holding value would never be reset.
  RestoreLastValue_ModDialog(D());
  if (ProgramKind_StimBase == BoardOnlyKind_StimBase) return;
  const bool was = CurrentClamp(p);
  p.Mode = chosen;
  const bool clamp = CurrentClamp(p);
  // The number would change its meaning along with its unit: -0.08 entered as volts would be taken
  // as amperes. A change between two modes on the same side keeps the value.
  if (clamp != was) p.Holding = 0;
  HoldingLabels(clamp);
  // Enabled only outside current clamp, and only if the item is on the pane at all, so that a
  // hidden item does not become active.
  Enable(kAmplCFast, !clamp && Visible(kAmplCFast));
  Enable(kAmplCSlow, !clamp && Visible(kAmplCSlow));
  for (int32_t item : {kAmplCSlow, kAmplCFast, kAmplDoVHold, kAmplVHold}) Redraw(item);
  EventChanged();
}

void DoTBufSource_ProtDialog() {
  ProtocolEventRecord* e = Event_ProtBase;
  DialogItem* list = It(kTBufSource);
  if (e == nullptr || e->Kind != K::TraceBuffer || list == nullptr) return;
  const int32_t shown = Settings_Setup.ShownTraces;
  const int32_t index = list->OwnStore.Byte;
  // With 4 shown traces, index 2 is stored as 2, the separator at index 4 becomes 31, and the
  // buffers at 5 to 8 become 32 to 35. The stored buffer codes therefore do not depend on how many
  // traces are shown.
  e->Params.TraceBuffer.BufSource = uint8_t(index < shown ? index : index + 31 - shown);
  EventChanged();
}

void UpdateTBufSource_ProtDialog() {
  const ProtocolEventRecord* e = Event_ProtBase;
  DialogItem* list = It(kTBufSource);
  if (e == nullptr || e->Kind != K::TraceBuffer || list == nullptr) return;
  const int32_t shown = Settings_Setup.ShownTraces;
  const int32_t code = e->Params.TraceBuffer.BufSource;
  // The inverse of the conversion in DoTBufSource_ProtDialog: with 4 shown traces, code 33 gives
  // position 6, the second buffer. Both formulas must be changed together.
  const int32_t index = code < shown ? code : code - 31 + shown;
  // A stored trace that is no longer shown can give a negative position: code 10 with 4 shown
  // traces yields -17. It is limited to 0, so the list falls on its first entry while the event
  // keeps its code.
  list->OwnStore.Byte = uint8_t(std::clamp(index, 0, 255));
}
