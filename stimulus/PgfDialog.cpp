/*
 * Runs the pulse-generator editor window: it ties the window's items to their handlers, decides
 * which clicks and entries may go through, and picks the refresh that follows. CheckModification
 * looks at an item first and marks the pool as modified where an edit is accepted;
 * AfterFilterEvent_37 then hands the last selected item to UpdateIfNeeded, which rebuilds with or
 * without validation. The handlers reach the data through GetCurrentSequence_PgfDialog and
 * GetCurrentChannel_PgfDialog, which give either the selected pool entry or the stimulation of the
 * replayed target, so both can be null. Initialize_PgfDialog must succeed before the window is
 * used, because the items have no handlers until then.
 */
#include "PgfDialog.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "Alert.h"
#include "Amplifier.h"
#include "ChannelExtensions.h"
#include "ControlLink.h"
#include "CopyToClipboard.h"
#include "DialogUt.h"
#include "ModDialogIcons.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "OnlineDialog.h"
#include "OsciDialog.h"
#include "PgfBase.h"
#include "PgfFill.h"
#include "PgfIcons.h"
#include "PgfPool.h"
#include "PgfProcs.h"
#include "ProbeSelector.h"
#include "RealTime.h"
#include "SettingsRecord.h"
#include "StimRecords.h"
#include "StateRecord.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeTools.h"

using namespace qm::pgf;

DialogRecord Dialog_PgfDialog = {};
DialogItem* ItemVector_PgfDialog[401] = {};

namespace {

DialogRecord* D() { return &Dialog_PgfDialog; }
// The result may be null, so the helpers below test it before they write to an item.
DialogItem* Item(int32_t n) { return qm::dialog::ItemOf(D(), n); }
bool Replay() { return State_StimBase.ShowReplaySeq; }
bool ReadOnly() { return State_StimBase.PgfReadOnly; }
bool Locked() { return State_StimBase.ConfigLocked; }
bool Running() { return State_StimBase.AcquiringSeries || State_StimBase.OperationRunning; }
// While one of these windows is in use, the editor losing or regaining the front counts as a visit
// to a sub-window; Activate_PgfDialog and Deactivate_PgfDialog then skip their usual work.
bool InExtension() {
  const qm::ChannelExtensionHooks& x = qm::ChannelExtensions;
  return x.inChirpWindow() || x.inLockInWindow() || x.inPhotometryWindow();
}

// The extension buttons open the windows that the extensions installed.
void OpenChirpWindow() { qm::ChannelExtensions.openChirpWindow(); }
void OpenSineWindow() { qm::ChannelExtensions.openSineWindow(); }
void OpenSquareWindow() { qm::ChannelExtensions.openSquareWindow(); }
void OpenPhotometryWindow() { qm::ChannelExtensions.openPhotometryWindow(); }

// Gives 0 when there is no sequence, which makes CheckModification treat each of the four channel
// rows as lying beyond the last channel.
int32_t ChannelCount() {
  StimulationRecord* s = GetCurrentSequence_PgfDialog();
  return s != nullptr ? Entries_Tree(s) : 0;
}

void AlertLine(const char* line) { WriteAlertLine_TermIO(std::string_view(line)); }

// ---- local procedures ----------------------------------------------------------------------------

void CloseDialog_34() {
  // Closing here does not ask AllowToSwitch_PgfProcs. HideDialog_35 asks first and can refuse,
  // while the paths that must close the window in any case call this procedure directly.
  qm::ChannelExtensions.cancelChirpWindow();
  qm::ChannelExtensions.cancelLockInWindow();
  qm::ChannelExtensions.cancelPhotometryWindow();
  Hide_ModDialog(D());
}

void HideShow_36(int32_t n, bool visible) { ShowItem_PgfBase(n, visible); }

bool HideDialog_35(int32_t) {
  if (!AllowToSwitch_PgfProcs()) return false;
  CloseDialog_34();
  return true;
}

void CannotModify_19() { AlertLine("Cannot modify a stored pgf-template."); }

void FillProcField_41(int32_t n, DialogProc execute, DialogProc update) {
  FillProcField_ModDialogUt(D(), n, nullptr, execute, update);
}

// For items tied to a fixed global or setting; the form above passes no variable.
void FillProcAndPointerField_40(int32_t n, void* variable, DialogProc execute, DialogProc update) {
  FillProcField_ModDialogUt(D(), n, variable, execute, update);
}

void ResetColors_21() { ResetColors_PgfBase(); }

// The pool-only items, in the order they are shown and hidden.
template <typename F> void ForPoolOnlyItems(F&& f) {
  f(kAutoSample);
  f(kChecking);
  f(kExecute);
  // Items 26 and 27 are left out of these ranges, so their visibility does not change between pool
  // and replay display.
  for (int32_t n = 21; n >= 5; --n) f(n);
  for (int32_t n = 25; n >= 22; --n) f(n);
  for (int32_t n = 31; n >= 28; --n) f(n);
  for (int32_t n = kParamLast; n >= kParam0; --n) f(n);
  f(kScanRate);
}

// The units of channels on the amplifier's stimulus output follow the recording mode.
void CheckDacUnits_22() {
  StimulationRecord* s = GetCurrentSequence_PgfDialog();
  if (s == nullptr) return;
  for (int32_t k = 1; k <= Entries_Tree(s); ++k) {
    auto* c = static_cast<StimChannelRecord*>(Get_Tree(s, k));
    // Only a channel that has the stimulus scaling bit, DacMode 1 and the holding output as its
    // DAC channel is touched; the others keep the unit the user gave them.
    if ((c->StimToDacID & StimScaleBit_Stim) == 0 || c->DacMode != 1 ||
        c->DacChannel != Settings_Setup.HoldOut)
      continue;
    // Only the first character decides. In AmplMode 2 a unit starting with V becomes plain A, in
    // the other modes one starting with A becomes plain V, and a unit starting with another letter
    // stays. The whole field is cleared first so that nothing of the old text remains behind the
    // new letter.
    if (c->AmplMode == 2 && c->DacUnit[0] == 'V') {
      std::fill(std::begin(c->DacUnit), std::end(c->DacUnit), '\0');
      c->DacUnit[0] = 'A';
    } else if (c->AmplMode != 2 && c->DacUnit[0] == 'A') {
      std::fill(std::begin(c->DacUnit), std::end(c->DacUnit), '\0');
      c->DacUnit[0] = 'V';
    }
  }
}

// Inverting twice brings the item back to its former look, so the two calls must stay paired. The
// wait between them holds up the caller.
void BlinkSampleInt_26() {
  InvertItem_ModDialog(D(), kSampleInt);
  Wait_RealTime(0.1);
  InvertItem_ModDialog(D(), kSampleInt);
}

void SetAutoSample_28() {
  StimulationRecord* s = GetCurrentSequence_PgfDialog();
  if (s == nullptr) return;
  char message[257] = {};
  // Success is shown by the blink and followed by a new check, since the changed sample interval
  // can affect the rest of the sequence.
  if (SetAutoSample_Amplifier(s, false, true, message, 256)) {
    BlinkSampleInt_26();
    EnableChecks_PgfProcs();
  } else if (message[0] != 0) {
    // The amplifier layer gives no reason when it has none to give; an empty box says nothing.
    OK_Alert(message, 256);
  }
}

void SetCondBreak_32() {
  // The handler also runs while the list is still being browsed; nothing may be stored before the
  // choice is final.
  if (GetSelectionMode_ModDialog() == kStillSelecting) return;
  StimulationRecord* s = GetCurrentSequence_PgfDialog();
  StimChannelRecord* c = GetCurrentChannel_PgfDialog();
  DialogItem* i = Item(kCondBreakH);
  if (s == nullptr || c == nullptr || i == nullptr || i->KindPart.List.SecondaryAdr == nullptr)
    return;
  // The list's store is a bit mask. The new mask has to be read before RestoreLastValue_ModDialog
  // puts the old one back, and the exclusive-or of the two shows which entry was clicked. With 1
  // before and 5 chosen the difference is 4, so bit 2 was clicked and BreakMode becomes 2.
  const uint16_t chosen = uint16_t(*i->KindPart.List.SecondaryAdr);
  RestoreLastValue_ModDialog(D());
  const uint16_t before = uint16_t(*i->KindPart.List.SecondaryAdr);
  const uint16_t changed = chosen ^ before;
  // Bit 5 is an independent switch kept in the sequence, while bits 0 to 3 select one mode of the
  // channel. A change of bit 5 therefore returns before the modes are looked at.
  if ((changed & (1u << 5)) != 0) {
    s->BreakOnNext = (chosen & (1u << 5)) != 0;
    return;
  }
  // The lowest changed bit wins. Clicking the mode that is already set clears its bit, which still
  // counts as a change and stores the same mode again, so a channel cannot end up without a mode.
  for (uint8_t bit = 0; bit <= 3; ++bit)
    if ((changed & (1u << bit)) != 0) {
      c->BreakMode = bit;
      return;
    }
}

void DoCheckParam_27() {
  // An entry that is infinite or not a number is replaced by 0 before the lists are rebuilt, so it
  // does not spread into values computed from the parameters. Without a pool there is nothing to
  // repair, but the lists are still updated.
  if (StimRootRecord* root = PgfPoolRoot_PgfBase)
    for (int e = 0; e <= 9; ++e)
      if (!std::isfinite(root->Params[e])) root->Params[e] = 0;
  UpdateParamLists_PgfFill();
  UpdateParams_ProbeSelector();
}

void EditAnalysis_25() {
  StimulationRecord* s = GetCurrentSequence_PgfDialog();
  // AllowToSwitch_PgfProcs comes before the search because a hit brings another window to the
  // front; a refusal leaves the user in the editor.
  if (s == nullptr || !AllowToSwitch_PgfProcs()) return;
  if (AnalysisFound_OnlineDialog(s->AnalysisName, 31)) {
    BringToFront_ModDialog(&Dialog_OnlineDialog);
    return;
  }
  std::string text = "Analysis \"" + qm::dialog::Text(s->AnalysisName) + "\" not found.";
  // The name comes from the sequence, so the message is cut to 80 characters. The alert gets the
  // index of the last character, which is one less than the length.
  if (text.size() > 80) text.resize(80);
  OK_Alert(text.c_str(), int(text.size()) - 1);
}

void SetAutoRange_24() {
  StimulationRecord* s = GetCurrentSequence_PgfDialog();
  if (s == nullptr || s->TemplateMode == 0 || GetSelectionMode_ModDialog() == kStillSelecting)
    return;
  // The limit lies slightly below one second so that an interval meant as 1 s but stored as
  // 0.9999999 still passes. A shorter interval switches the option off again by resetting
  // TemplateMode.
  if (s->SampleInterval <= 0.999999) {
    OK_Alert("Sample Interval must be >= 1.0s for Auto Current Range!");
    s->TemplateMode = 0;
    return;
  }
  // Sets the lowest bit of CompressionMode in each channel and keeps the other bits: 4 becomes 5,
  // and 5 stays 5. Switching the option off returns above, so the bit is not taken back here.
  for (int32_t k = 1; k <= Entries_Tree(s); ++k)
    static_cast<StimChannelRecord*>(Get_Tree(s, k))->CompressionMode |= 1;
}

// Despite its name this follows the configuration lock, not the read-only flag of the pool. It
// only sets the Enabled flags; the broadcast handler redraws afterwards to make them visible.
// CheckModification refuses a disabled item without a message.
void SetReadOnly_38() {
  if (!D()->Open) return;
  for (int32_t n : {kLoad, kMerge, kSave, kCopy, kMove, kDelete})
    if (DialogItem* i = Item(n)) i->Enabled = !Locked();
}

void DoList_29() { ShowStimulation_PgfPool(GetCurrentSequence_PgfDialog(), false); }

void CartoonToClipboard_30() {
  StimulationRecord* s = GetCurrentSequence_PgfDialog();
  const DialogItem* area = Item(kPgfWindow);
  if (s == nullptr || area == nullptr) return;
  char name[257] = {};
  DefaultName_CopyToClipboard(name);
  Concat_Strings(name, "_");
  Concat_Strings(name, 256, s->EntryName, 31);
  bool saved = false;
  GraphWindow window = area->KindPart.OnscreenWindow;
  // The cartoon is drawn again while the output is redirected, and ResetOutput_CopyToClipboard
  // then gets the window and the saved state back. A refused redirection leaves before both steps,
  // as there is nothing to undo.
  if (!SetOutput_CopyToClipboard(window, saved, name)) return;
  UpdateCartoon_PgfBase();
  ResetOutput_CopyToClipboard(window, saved);
}

void ToClipboard_31() {
  // A true result means that nothing more is to be copied here. Otherwise the view decides: kind 1
  // copies the drawn cartoon, the others produce the listing of the sequence.
  if (OptionCopyDialog_CopyToClipboard()) return;
  if (Settings_Setup.PgfViewKind == 1)
    CartoonToClipboard_30();
  else
    ShowStimulation_PgfPool(GetCurrentSequence_PgfDialog(), true);
}

void ShowFullViewItems_16() { ShowViewItems_PgfFill(true, false, false, true); }
void ShowCondensedViewItems_17() { ShowViewItems_PgfFill(false, true, false, true); }
void ShowCartoonViewItems_18() { ShowViewItems_PgfFill(false, false, true, true); }

void SwitchToWindow_23() {
  // The variable is the setting bound in FillProcs_42 and is read as one byte, the chosen entry of
  // the list.
  if (const DialogItem* i = Item(kWindowSwitch); i && i->Variable)
    qm::Switcher.listSwitch(*static_cast<const uint8_t*>(i->Variable));
}

void UpdateCartoon() { UpdateCartoon_PgfBase(); }

bool CheckModification_20(int32_t n) { return CheckModification(n); }

void AfterFilterEvent_37(KeyCode& key, uint8_t&, ModifierSet&) {
  // A pending rebuild takes the place of the normal refresh for this event. The flag is cleared
  // after the rebuild, so a request raised by the rebuild's own check is dropped too, and one
  // event causes at most one such rebuild instead of a chain of them.
  if (NeedsRedraw_PgfBase) {
    UpdateEverything_PgfBase(true);
    NeedsRedraw_PgfBase = false;
    return;
  }
  DialogRecord* front = nullptr;
  const bool active = FrontDialog_ModDialog(front) && front == D();
  const int32_t code = int32_t(key);
  // Only codes 2 to 49, with the editor open and in front, lead to the refresh by item. Other
  // events fall through to the blinking, which reminds of switched-off checking and is left out
  // where the sequence cannot be edited.
  if (active && D()->Open && code >= 2 && code <= 49) {
    UpdateIfNeeded();
    return;
  }
  if (!CheckingEnabled_PgfBase && !Replay() && !ReadOnly()) DoBlink_PgfProcs();
}

bool BroadcastCall_39(int32_t message) {
  // Helpers such as MoveHideIcon_DialogUt are not told which dialog to use, so the editor is made
  // the current one for the call. The former dialog must be put back on the way out; hence the
  // cases use break and not return.
  DialogRecord* const previous = DialogPtr_ModDialog;
  DialogPtr_ModDialog = D();
  switch (message) {
    case 1: Update_ModDialog(D()); break;
    case 2: ResetColors_21(); break;
    case 3:
      SetFont_DialogUt(D(), nullptr);
      Update_ModDialog(D());
      break;
    // The "Switch to" list is out of sight in normal use and in sight while items are
    // configured or a macro is recorded (5), like the list of every other window; leaving
    // (6) takes it out again and redraws the place it had.
    case 5:
      MoveHideIcon_DialogUt(kWindowSwitch, true);
      UpdateItem_ModDialog(D(), kWindowSwitch);
      break;
    case 6:
      MoveHideIcon_DialogUt(kWindowSwitch, false);
      Update_ModDialog(D());
      break;
    case 7:
      // The Enabled flags have to change before the update, or the window would be drawn with the
      // old state.
      SetReadOnly_38();
      Update_ModDialog(D());
      break;
    default: break;
  }
  DialogPtr_ModDialog = previous;
  return true;
}

// Needs the items to exist already, since handlers and list settings are written into them;
// Initialize_PgfDialog therefore creates the window first.
void FillProcs_42() {
  FillProcField_41(kFullView, ShowFullViewItems_16, nullptr);
  FillProcField_41(kCondensedView, ShowCondensedViewItems_17, nullptr);
  FillProcField_41(kCartoonView, ShowCartoonViewItems_18, nullptr);
  FillProcAndPointerField_40(kWindowSwitch, &Settings_Setup.WindowSwitch[79], SwitchToWindow_23,
                             nullptr);
  if (DialogItem* i = Item(kWindowSwitch)) i->ClickExecutes = true;
  FillProcField_41(kPgfWindow, nullptr, UpdateCartoon);
  FillProcField_41(kChirpWave, OpenChirpWindow, nullptr);
  FillProcField_41(kSineWave, OpenSineWindow, nullptr);
  FillProcField_41(kSquareWave, OpenSquareWindow, nullptr);
  FillProcField_41(kPhotometry, OpenPhotometryWindow, nullptr);
  FillProcField_41(kImaging, OpenPhotometryWindow, nullptr);
  FillProcField_41(kLoad, DoLoad_PgfProcs, nullptr);
  FillProcField_41(kMerge, DoMerge_PgfProcs, nullptr);
  FillProcField_41(kSave, DoSave_PgfProcs, nullptr);
  FillProcField_41(kNew, DoNewSequence_PgfProcs, nullptr);
  FillProcField_41(kCopy, DoCopySequence_PgfProcs, nullptr);
  FillProcField_41(kMove, DoMoveSequence_PgfProcs, nullptr);
  FillProcField_41(kDelete, DoDeleteSequence_PgfProcs, nullptr);
  FillProcField_41(kList, DoList_29, nullptr);
  FillProcField_41(kEntry, DoEntryName_PgfProcs, nullptr);
  FillProcField_41(kOwnTime, CheckTimeSegments_PgfProcs, nullptr);
  FillProcField_41(kAutoSample, SetAutoSample_28, nullptr);
  FillProcField_41(kAnalName, DoAnalName_PgfProcs, nullptr);
  FillProcField_41(kStartWait, DoStartWait_PgfProcs, nullptr);
  FillProcField_41(kCondBreakH, SetCondBreak_32, nullptr);
  // The sequence buttons lie two item numbers apart: kSeq0, kSeq0 + 2 and so on up to kSeq0 + 10.
  for (int k = 0; k <= 5; ++k) FillProcField_41(kSeq0 + 2 * k, DoSetPoolSequence_PgfProcs, nullptr);
  FillProcField_41(kBeginSeq, DoBeginSeqScroll_PgfProcs, nullptr);
  FillProcField_41(kLeftSeq, DoLeftSeqScroll_PgfProcs, nullptr);
  FillProcField_41(kRightSeq, DoRightSeqScroll_PgfProcs, nullptr);
  FillProcField_41(kEndSeq, DoEndSeqScroll_PgfProcs, nullptr);
  // Each of the six segment columns gets the same handlers. A value and the selector of its type
  // share one, so a change of either goes through the same procedure.
  for (int c = 1; c <= 6; ++c) {
    FillProcField_41(SegItem(c, kStoreOff), DoCheckStore_PgfProcs, nullptr);
    FillProcField_41(SegItem(c, kClassOff), DoInsertDelete_PgfProcs, nullptr);
    FillProcField_41(SegItem(c, kAmplOff), SetVoltage_PgfProcs, nullptr);
    FillProcField_41(SegItem(c, kVtypeOff), SetVoltage_PgfProcs, nullptr);
    FillProcField_41(SegItem(c, kDurOff), SetDuration_PgfProcs, nullptr);
    FillProcField_41(SegItem(c, kTtypeOff), SetDuration_PgfProcs, nullptr);
    FillProcField_41(SegItem(c, kScanRateOff), SetScanRate_PgfProcs, nullptr);
    FillProcField_41(SegItem(c, kVmodeOff), DoSetVIncMode_PgfProcs, nullptr);
    FillProcField_41(SegItem(c, kTmodeOff), DoSetTIncMode_PgfProcs, nullptr);
  }
  FillProcField_41(kPageUpChan, DoPageUpChnScroll_PgfProcs, nullptr);
  FillProcField_41(kUpChan, DoUpChnScroll_PgfProcs, nullptr);
  FillProcField_41(kDownChan, DoDownChnScroll_PgfProcs, nullptr);
  FillProcField_41(kPageDownChan, DoPageDownChnScroll_PgfProcs, nullptr);
  FillProcField_41(kBeginSeg, DoBeginSegScroll_PgfProcs, nullptr);
  FillProcField_41(kLeftSeg, DoLeftSegScroll_PgfProcs, nullptr);
  FillProcField_41(kRightSeg, DoRightSegScroll_PgfProcs, nullptr);
  FillProcField_41(kEndSeg, DoEndSegScroll_PgfProcs, nullptr);
  FillProcField_41(kLeakNo, SetNoLeaks_PgfProcs, nullptr);
  FillProcField_41(kStartSeg, SetStartSeg_PgfProcs, nullptr);
  FillProcField_41(kStartTime, SetStartTime_PgfProcs, nullptr);
  FillProcField_41(kSampleInt, CheckIfSampleMultiple_PgfProcs, nullptr);
  FillProcField_41(kSweepInt, CheckSweepInterval_PgfProcs, nullptr);
  // An update procedure takes no argument that could name its row, so each of the four rows has
  // its own; row r uses entry r - 1.
  static const DialogProc updateDac[4] = {UpdateDac1_PgfProcs, UpdateDac2_PgfProcs,
                                          UpdateDac3_PgfProcs, UpdateDac4_PgfProcs};
  static const DialogProc updateAdc[4] = {UpdateAdc1_PgfProcs, UpdateAdc2_PgfProcs,
                                          UpdateAdc3_PgfProcs, UpdateAdc4_PgfProcs};
  for (int r = 1; r <= 4; ++r) {
    FillProcField_41(ChanItem(r, kChanDAOff), SetDac_PgfProcs, updateDac[r - 1]);
    FillProcField_41(ChanItem(r, kChanADOff), SetAdc_PgfProcs, updateAdc[r - 1]);
    FillProcField_41(ChanItem(r, kChanOff), DoSetPoolChn_PgfProcs, nullptr);
    FillProcField_41(ChanItem(r, kChanLeakOnOff), DoSetLeakOn_PgfProcs, nullptr);
    FillProcField_41(ChanItem(r, kChanDacOff), DoSetLink_PgfProcs, nullptr);
    FillProcField_41(ChanItem(r, kChanStimIDOff), DoSetStimID_PgfProcs, nullptr);
    if (DialogItem* i = Item(ChanItem(r, kChanStimIDOff))) {
      i->DrawProc = DrawStimToDacID_PgfIcons;
      i->KindPart.List.FirstToggle = int16_t(StimIDItemsOffset_PgfFill);
      i->KindPart.List.FirstMarked = 1;
    }
    FillProcField_41(ChanItem(r, kChanCompMOff), DoSetCompMode_PgfProcs, nullptr);
    if (DialogItem* i = Item(ChanItem(r, kChanCompMOff))) {
      i->KindPart.List.FirstToggle = 2;
      i->KindPart.List.FirstMarked = 1;
    }
  }
  auto group = [](int32_t n, int16_t first) {
    if (DialogItem* i = Item(n)) i->KindPart.List.FirstToggle = first;
  };
  group(kStartWait, 4);
  group(kCondBreakH, 1);
  for (int c = 1; c <= 6; ++c) {
    group(SegItem(c, kVmodeOff), 8);
    group(SegItem(c, kTmodeOff), 7);
  }
  for (int32_t n = kParam0; n <= kParamLast; ++n) FillProcField_41(n, DoCheckParam_27, nullptr);
  FillProcField_41(kExecute, ExecuteSequence_PgfProcs, nullptr);
  FillProcField_41(kAnalEdit, EditAnalysis_25, nullptr);
  FillProcField_41(kScanRate, ToggleScanRate_PgfProcs, nullptr);
  FillProcField_41(kAutoRange, SetAutoRange_24, nullptr);
  FillProcField_41(kLeakComp, SetLeakComp_PgfProcs, nullptr);
  FillProcField_41(kSetChan, DoSetChn_PgfProcs, UpdateActiveChannel_PgfProcs);
  FillProcAndPointerField_40(kChecking, &CheckingEnabled_PgfBase, EnableChecks_PgfProcs,
                             UpdateChecks_PgfProcs);
  FillProcAndPointerField_40(kPictMode, &Settings_Setup.PgfPictMode, UpdateCartoon, nullptr);

  SetGroupOwner_ModDialogUt(D(), 1, kFullView);
  SetGroupOwner_ModDialogUt(D(), 2, kCondensedView);
  SetGroupOwner_ModDialogUt(D(), 3, kCartoonView);
  auto draw = [](int32_t n, ItemProc proc) {
    if (DialogItem* i = Item(n)) i->DrawProc = proc;
  };
  for (int32_t n : {kBeginSeq, kLeftSeq, kBeginSeg, kLeftSeg}) draw(n, LeftArrow_DialogUt);
  for (int32_t n : {kRightSeq, kEndSeq, kRightSeg, kEndSeg}) draw(n, RightArrow_DialogUt);
  for (int32_t n : {kPageUpChan, kUpChan}) draw(n, UpArrow_DialogUt);
  for (int32_t n : {kDownChan, kPageDownChan}) draw(n, DownArrow_DialogUt);
  for (int32_t n : {kTotSwpTime, kStoredSwpTime, kStimChnTime}) draw(n, DrawTime_PgfIcons);
  draw(kSampleInt, DrawSampleInterval_PgfIcons);
  draw(kFiltFactor, DrawFilterFactor_PgfIcons);
  SetReadOnly_38();
  // The callbacks read from p are handed back unchanged, so this call replaces only the six named
  // here and keeps the others that were installed before.
  const DialogCallbacks& p = D()->Procs;
  SetProcs_ModDialog(D(), CheckModification_20, p.Resize, Activate_PgfDialog, Deactivate_PgfDialog,
                     p.BeforeEvent, p.NotProcessed, AfterFilterEvent_37, p.PrepareUpdate,
                     HideDialog_35, BroadcastCall_39, p.ExecuteCheck);
}

}  // namespace

// ---- the edit filter and the refresh -------------------------------------------------------------

namespace qm::pgf {

// Returns TRUE to refuse the event and FALSE to let it through. Accepting is not free of effects:
// for an edit of the pool PgfModified is raised here, before the item's handler runs. A new item
// that changes the pool must reach such a branch, and one that only navigates must be let through
// earlier.
bool CheckModification(int32_t n) {
  DialogItem* i = Item(n);
  if (i == nullptr || !i->Executable || !i->Visible || !i->Enabled) return true;
  // Splits an item number into its row, 1 to 4, and its place within the row. The item at
  // kChanRow1 + kChanRowStep is row 2 with offset 0; an item outside the rows gets row 0 and
  // offset -1.
  const int32_t chanRow = n >= kChanRow1 && n < kChanRow1 + 4 * kChanRowStep
                              ? (n - kChanRow1) / kChanRowStep + 1
                              : 0;
  const int32_t chanOffset = chanRow > 0 ? (n - kChanRow1) % kChanRowStep : -1;
  // The row is turned into a channel number by adding the scroll offset. With two channels
  // scrolled away, row 3 stands for channel 5, which is beyond the end of a sequence of four
  // channels.
  const bool beyond = chanRow > 0 && chanRow + ChnScrollOffset_PgfBase > ChannelCount();
  // During acquisition only viewing, listing and moving about pass, along with two items of a
  // channel row that really exists. This test comes first so that no later branch can mark the
  // pool as modified in the middle of a run.
  if (Running()) {
    const bool allowed =
        (n >= 1 && n <= 3) || n == kList || (n >= kLeftSeg && n <= kEndSeg) || n == kAnalEdit ||
        (n >= kSetChan && n <= kPageDownChan) || n == kPictMode || n == kWindowSwitch ||
        (chanRow > 0 && (chanOffset == kChanOff || chanOffset == kChanDacOff) && !beyond);
    if (allowed) return false;
    AlertLine("Cannot modify pgf-templates: still executing or acquiring... ");
    return true;
  }
  // The sequence's analysis name, its timing by durations or scan rates, the segments the
  // analysis looks at and the holding level are fields of the sequence like any other: an edit
  // of a pool sequence makes the pool changed (in replay mode they belong to the replayed
  // series, not to the pool).
  const bool poolField = n == kAnalName || n == kScanRate || n == kRelXSeg || n == kRelYSeg;
  if (poolField && !Replay() && !ReadOnly()) State_StimBase.PgfModified = true;
  // These pass in replay and read-only mode as well, since the tests for those modes come further
  // down.
  if ((n >= 1 && n <= 3) || n == kList || (n >= kLeftSeg && n <= kEndSeg) || n == kExecute ||
      (n >= kSineWave && n <= kImaging) || n == kAnalEdit || poolField ||
      (n >= kSetChan && n <= kPageDownChan) || n == kPictMode || n == kWindowSwitch)
    return false;
  // Choosing a pool sequence makes no sense while the replayed one is shown, so it is refused
  // there. In the pool the choice passes without marking it as modified; of this group only kVmemb
  // does that.
  if ((n >= 5 && n <= 21) || n == kVmemb) {
    if (!Replay()) {
      if (n == kVmemb && !ReadOnly()) State_StimBase.PgfModified = true;
      return false;
    }
    CannotModify_19();
    return true;
  }
  switch (n) {
    case kLoad:
      if (!Locked()) return false;
      AlertLine("Cannot load new pgf-template: Configuration is locked.");
      return true;
    case kSave:
      // The lock is tested before the read-only flag, so a pool with both gets the message about
      // the lock. Loading and creating a pool test the lock alone, as they do not alter the
      // present one.
      if (Locked()) {
        AlertLine("Cannot save pgf-template: Configuration is locked.");
        return true;
      }
      if (ReadOnly()) {
        AlertLine("Cannot save a read-only pgf-template.");
        return true;
      }
      return false;
    case kMerge:
      if (Locked()) {
        AlertLine("Cannot merge pgf-template: Configuration is locked.");
        return true;
      }
      if (ReadOnly()) {
        AlertLine("Cannot modify a read-only pgf-template.");
        return true;
      }
      return false;
    case kNew:
      if (!Locked()) return false;
      AlertLine("Cannot create new pgf-template: Configuration is locked.");
      return true;
    default:
      break;
  }
  if (chanRow > 0 &&
      (chanOffset == kChanOff || chanOffset == kChanCompMOff || chanOffset == kChanDacOff)) {
    // A row past the last channel has nothing to show, and in these modes no channel may be added
    // to it, so the click is refused without a message.
    if (beyond && (Replay() || ReadOnly())) return true;
    if (!Replay()) State_StimBase.PgfModified = true;
    return false;
  }
  // What is left are plain edits, which replay and read-only mode refuse with a message.
  if (Replay()) {
    CannotModify_19();
    return true;
  }
  if (ReadOnly()) {
    AlertLine("Cannot modify a read-only pgf-template.");
    return true;
  }
  State_StimBase.PgfModified = true;
  return false;
}

// Sorts the last selected item into one of four kinds of refresh. The first match counts, so an
// item that fits both recheck and channelChange is handled as recheck. An item in none of the
// groups causes no refresh.
void UpdateIfNeeded() {
  const int32_t n = LastSelectedItem_ModDialog;
  // The units are corrected before the refresh below, so that the new amplifier mode and its unit
  // appear together.
  if (n == kAmplMode) CheckDacUnits_22();
  const bool structural = (n >= 5 && n <= 22) || (n >= 28 && n <= 31);
  const bool recheck = n == kEntry || n == kAutoSample || n == kAnalName ||
                       n == kInteractiveMode || n == kGapFree || n == kAmplMode ||
                       n == kOwnTime || n == kVmemb || n == kHoldLastSeg || n == kLeakComp ||
                       n == kLeakSize || n == kLeakHold || n == kLeakAlt || n == kRelLeakHold ||
                       (n >= kAutoRange && n <= kParamLast);
  const bool channelChange =
      (n >= 33 && n <= kEndSeg) || n == kSampleInt || n == kSweepNo ||
      (n >= kStartWait && n <= kSweepInt) || (n >= kCondBreak && n <= kFiltFactor) ||
      n == kRelXSeg || n == kRelYSeg || n == kLeakNo || n == kStartSeg || n == kStartTime ||
      n == kExtTrigger || (n >= kSetChan && n <= kPageDownChan) || (n >= 222 && n <= 290);
  if (structural) {
    // Another sequence may have fewer channels, so the view starts again at the first one. The
    // offset saved for the return from replay is reset too, or it could bring back a position that
    // belongs to the former sequence.
    ActiveChnIndex_PgfBase = 1;
    ChnScrollOffset_PgfBase = 0;
    OldChnScrollOffset_PgfBase = 0;
    UpdateEverything_PgfBase(false);
  } else if (n == kMerge) {
    UpdateEverything_PgfBase(false);
  } else if (recheck) {
    // Rearms the warning about too high amplitudes for the check that follows. The channelChange
    // branch leaves it alone, so editing segments does not bring up the warning again each time.
    FirstCheck_PgfBase = true;
    UpdateAll_PgfBase();
  } else if (channelChange) {
    SetRelevantDac_PgfProcs(n);
    UpdateAll_PgfBase();
  }
  // Marks the item as dealt with; otherwise the next event without a selection would repeat the
  // same refresh.
  LastSelectedItem_ModDialog = 0;
}

void ToClipboard() { ToClipboard_31(); }

}  // namespace qm::pgf

// ---- sequences -----------------------------------------------------------------------------------

StimulationRecord* FindSequence_PgfDialog(const char* name) { return FindSequence_PgfProcs(name); }

// Takes a position counted from 1 and gives null outside the pool. Entries whose name starts with
// an underscore are withheld as well, although GetCurrentSequence_PgfDialog does return them to
// the editor.
StimulationRecord* GetIndexedSequence_PgfDialog(int32_t n) {
  if (PgfPoolRoot_PgfBase == nullptr || n < 1 || n > Entries_Tree(PgfPoolRoot_PgfBase))
    return nullptr;
  auto* s = static_cast<StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, n));
  if (s == nullptr || s->EntryName[0] == '_') return nullptr;
  return s;
}

namespace {
// The stimulation of the replayed target, which the replay template shows.
StimulationRecord* ReplayedSequence() {
  // The stimulation found through the open tree goes first; the separately kept selection stands
  // in when there is no tree or the tree has none. Both may be null.
  const TreeHandle* tree = State_StimBase.CurrTree;
  if (tree != nullptr && tree->CurrStim != nullptr)
    return static_cast<StimulationRecord*>(tree->CurrStim);
  return State_StimBase.SelectedStimulation;
}
}  // namespace

StimulationRecord* GetCurrentSequence_PgfDialog() {
  if (Replay()) return ReplayedSequence();
  if (PgfPoolRoot_PgfBase == nullptr) return nullptr;
  // The button number counts from 1 and the offset from 0: with six entries scrolled away, button
  // 2 is entry 8. If the pool holds only seven, the result is null.
  const int32_t n = SeqScrollOffset_PgfBase + ActiveSeqIndex_PgfBase;
  if (n < 1 || n > Entries_Tree(PgfPoolRoot_PgfBase)) return nullptr;
  return static_cast<StimulationRecord*>(Get_Tree(PgfPoolRoot_PgfBase, n));
}

StimChannelRecord* GetCurrentChannel_PgfDialog() {
  StimulationRecord* s = GetCurrentSequence_PgfDialog();
  // The active channel can outlast a change to a sequence with fewer channels, so it is checked
  // against the present count each time.
  if (s == nullptr || ActiveChnIndex_PgfBase < 1 || ActiveChnIndex_PgfBase > Entries_Tree(s))
    return nullptr;
  return static_cast<StimChannelRecord*>(Get_Tree(s, ActiveChnIndex_PgfBase));
}

// ---- window ---------------------------------------------------------------------------------------

void UpdateWindow_PgfDialog() { UpdateCartoon_PgfBase(); }

void UpdateReplay_PgfDialog(bool force) {
  if (!D()->Open || !D()->Drawable || !Replay()) return;
  // Compares the address of the record, not its contents. A caller that changed the same
  // stimulation in place has to pass force to see it redrawn.
  if (!force && CurrentReplaySeq_PgfBase == GetCurrentSequence_PgfDialog()) return;
  UpdateEverything_PgfBase(false);
}

void UpdatePgfParams_PgfDialog() {
  if (!D()->Open) return;
  for (int32_t n = kParamLast; n >= kParam0; --n) UpdateItem_ModDialog(D(), n);
}

// Gives the alert itself when it refuses, so callers need not add one.
bool AllowToActivate_PgfDialog() {
  if (!Replay()) {
    if (GetCurrentSequence_PgfDialog() != nullptr) return true;
    OK_Alert("The Stimulation Tree is empty!");
    return false;
  }
  return AllowReplayTemplate_PgfDialog();
}

bool AllowReplayTemplate_PgfDialog() {
  TreeHandle* tree = State_StimBase.CurrTree;
  if (tree == nullptr || !tree->DataFile.IsOpen) {
    OK_Alert("No data file is open!");
    return false;
  }
  // Takes the most specific selection, a trace before a sweep before a series. Its relatives are
  // looked up before ReplayedSequence reads the tree's current stimulation.
  void* selected = tree->CurrTrace   ? tree->CurrTrace
                   : tree->CurrSweep ? tree->CurrSweep
                                     : tree->CurrSeries;
  if (selected != nullptr) GetRelatives_TreeTools(*tree, selected);
  if (ReplayedSequence() != nullptr) return true;
  // A target whose stimulation the set does not hold (the opening named its series) has no
  // template to show, and no other sequence stands in for it.
  if (selected != nullptr)
    OK_Alert("The stimulus of the selected target is not known: the data file holds none for it.");
  else
    OK_Alert("You must select a target in the data tree first!");
  return false;
}

void CloseIfShowReplay_PgfDialog() {
  if (!Replay()) return;
  // The flag is cleared before the window closes, so whatever runs during the closing already
  // works with the pool and not with the replayed stimulation.
  State_StimBase.ShowReplaySeq = false;
  CloseDialog_34();
}

void Activate_PgfDialog() {
  // Coming back from an extension window only reports the return to that extension and redraws the
  // checking item and the cartoon. The full path below would rebuild the editor and switch
  // checking on again.
  if (InExtension()) {
    const qm::ChannelExtensionHooks& x = qm::ChannelExtensions;
    if (x.inChirpWindow())
      x.leftChirpWindow();
    else if (x.inLockInWindow())
      x.leftLockInWindow();
    else
      x.leftPhotometryWindow();
    if (D()->Open) UpdateItem_ModDialog(D(), kChecking);
    UpdateCartoon_PgfBase();
    return;
  }
  if (!AllowToActivate_PgfDialog()) {
    CloseDialog_34();
    // With the editor closed, the oscilloscope is brought forward if it is on screen.
    if (Dialog_OsciDialog.Open && Dialog_OsciDialog.Shown) BringToFront_ModDialog(&Dialog_OsciDialog);
    return;
  }
  SetTitle_PgfBase();
  CheckingEnabled_PgfBase = true;
  const bool show = !Replay();
  // The visibility is set before the rebuild, and the items are drawn once more after it so that
  // they show the refreshed values.
  ForPoolOnlyItems([show](int32_t n) { HideShow_36(n, show); });
  // In replay the two segment entries cannot go past the segments of the current channel: with
  // five stored segments the maximum is 5. The pool uses a fixed upper limit, as its segments can
  // still change.
  const double limit = Replay() && GetCurrentChannel_PgfDialog() != nullptr
                           ? Entries_Tree(GetCurrentChannel_PgfDialog())
                           : 16000;
  for (int32_t n : {kRelXSeg, kRelYSeg})
    if (DialogItem* i = Item(n)) i->Maximum = limit;
  UpdateEverything_PgfBase(false);
  if (show && D()->Open) ForPoolOnlyItems([](int32_t n) { UpdateItem_ModDialog(D(), n); });
  SetCopyPasteProcs_CopyToClipboard(true, ToClipboard_31, false, nullptr);
}

void Deactivate_PgfDialog() {
  if (InExtension()) return;
  DialogRecord* front = nullptr;
  // When the user may not leave yet, the editor beeps and takes the front again, and the control
  // window is not told of the pool. A replayed stimulation does not belong to the pool, so leaving
  // it skips that update too.
  if (FrontDialog_ModDialog(front) && front == D() && !AllowToSwitch_PgfProcs()) {
    Beep_Alert();
    BringToFront_ModDialog(D());
    return;
  }
  if (!Replay()) qm::ControlWindow.updateSequencePool();
}

// ---- lifecycle ------------------------------------------------------------------------------------

void InitModule_PgfDialog() { ClearRecord_ModDialogUt(D()); }

void InitModules_PgfDialog() {
  InitModule_PgfBase();
  InitModule_PgfDialog();
}

bool Initialize_PgfDialog() {
  // The order matters: the window first, then the handlers written into its items, then the check
  // of the values, and last the rebuild that shows the current sequence. On failure none of the
  // later steps run.
  if (!Initialize_PgfBase()) return false;
  DialogRecord* const previous = DialogPtr_ModDialog;
  DialogPtr_ModDialog = D();
  FillProcs_42();
  FillDragFields_PgfFill();
  DialogPtr_ModDialog = previous;
  CheckAllValues_ModDialogUt(D());
  UpdateEverything_PgfBase(false);
  return true;
}

void Shutdown_PgfDialog() { Shutdown_ModDialog(D()); }

// Places an extension window by the button that opens it. The button's top right corner is
// converted to screen coordinates and moved 180 left and 27 up, so a corner at 500, 400 gives 320,
// 373. Without an open editor or a matching item, 200, 300 is used.
void ExtensionOrigin_PgfDialog(int32_t button, int32_t& left, int32_t& top) {
  left = 200;
  top = 300;
  if (DialogItem* b = qm::dialog::ItemOf(&Dialog_PgfDialog, button);
      b != nullptr && Dialog_PgfDialog.Open) {
    LocalToGlobal_ModDialogTools(&Dialog_PgfDialog, b->ItemRect.right, b->ItemRect.top, left,
                                 top);
    left -= 180;
    top -= 27;
  }
  // A button near the left edge could give a negative position: a corner at 100 would lead to -80
  // and is set to 0. The top is not limited.
  left = std::max(left, int32_t(0));
}
