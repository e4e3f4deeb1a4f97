/*
 * Lets the user edit the chirp fields of one DA channel in place, with a snapshot taken on opening
 * so that Cancel can undo the edits. PgfExtension_ChirpPgf picks up the editor's sequence and
 * channel, builds the window if needed, takes the snapshot and binds the controls straight to the
 * channel record. ScanItems_6 then decides whether an edit may go ahead, the bound procedures
 * derive dependent values, and most of them end in DoValidate_12. Done tidies the sequence and
 * validates it once more. The sequence pointer, the channel pointer and the replay flag are shared
 * by nearly all the functions, so they must be set before anything else runs.
 */
#include "ChirpPgf.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "Alert.h"
#include "CheckStim.h"
#include "Chirp.h"
#include "DialogUt.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "PgfBase.h"
#include "PgfDialog.h"
#include "PgfFill.h"
#include "RealTime.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "StimBase.h"
#include "StimDecode.h"
#include "StimRecords.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"

bool InPgfExtension_ChirpPgf = false;

namespace {

using namespace qm::chirppgf;

constexpr uint8_t kMacro = 1, kNoMacro = 0;
constexpr int16_t kWidth = 283;
constexpr int16_t kHeight = 142;
// Serves as the upper limit of drag fields that have no practical maximum, such as the frequencies
// and the current amplitudes.
constexpr double kMaxReal = 3.402823466385288e38;

// The chirp fields the window edits, as they were when it opened.
struct ChirpParams {
  double Amplitude, StartFreq, EndFreq, MinPoints;
  int32_t Skip;
  uint8_t Mode, PreChirp, AmplSource;
};

DialogRecord Dialog_3 = {};
// Item numbers start at 1, so the array has one slot more than there are items.
DialogItem* ItemVector_4[kItemCount + 1] = {};
// Points of the first chirp segment, counted when the window opens and not updated by later edits.
// It is 0 when the sample interval is not positive, and SetDefaultQuadraticChirpFreqencies_13 then
// does nothing.
int32_t SegmentPoints_5 = 0;
double BlinkTime_6 = 0;
ChirpParams OldChirpParams_7 = {};
// Borrowed pointers into the editor's data. They stay null until the window is first opened for a
// channel, so the helpers test them before use.
StimulationRecord* TheSequence_8 = nullptr;
StimChannelRecord* TheDASource_9 = nullptr;
// Taken from the editor's state once per opening. AllowChecking_9, ScanItems_6 and the amplitude
// procedures all rely on it to keep a replayed sequence unchanged.
bool ShowingReplaySeq_10 = false;
// The own stores of "SineCheck" and "ChirpAmpl".
bool Checking_ = false;
// The value on screen. UpdateAmplitude_18 fetches it through GetAmplitude_Chirp and
// SetAmplitude_19 writes it to the channel, so the control is not bound to ChirpAmplitude itself.
double Amplitude_ = 0;

DialogRecord* D() { return &Dialog_3; }
DialogItem* Item(int32_t n) { return qm::dialog::ItemOf(D(), n); }
StimChannelRecord* Ch() { return TheDASource_9; }
// Returns 0 when there is no sequence; the callers test for a positive interval or product before
// they divide.
double Dt() { return TheSequence_8 != nullptr ? TheSequence_8->SampleInterval : 0; }
bool Finished() { return GetSelectionMode_ModDialog() == kSelectionFinished; }

void Redraw(int32_t item) {
  if (D()->Open && D()->Drawable) UpdateItem_ModDialog(D(), item);
}
void RedrawAll() {
  if (D()->Open && D()->Drawable) Update_ModDialog(D());
}
void SetEnabled(int32_t item, bool on) {
  if (DialogItem* i = Item(item)) i->Enabled = on;
}
// Does nothing when the state is already right, which avoids needless repainting. Hiding has to
// paint the item's area in the background colour, because clearing the flag alone would leave the
// old picture on screen.
void ShowItem(int32_t n, bool visible) {
  DialogItem* i = Item(n);
  if (i == nullptr || i->Visible == visible) return;
  i->Visible = visible;
  if (!D()->Open || !D()->Drawable) return;
  if (visible) UpdateItem_ModDialog(D(), n);
  else PaintItem_ModDialog(D(), n, Settings_Setup.BackRGB);
}

// The values are matched to the members of ChirpParams by position, so the order here must follow
// the struct. A field added to the snapshot must be added in Restore as well.
ChirpParams Copy(const StimChannelRecord& c) {
  return {c.ChirpAmplitude, c.ChirpStartFreq, c.ChirpEndFreq, c.ChirpMinPoints,
          c.ChirpSkip,      c.ChirpMode,      c.PreChirp,     c.ChirpAmplSource};
}
void Restore(StimChannelRecord& c, const ChirpParams& p) {
  c.ChirpAmplitude = p.Amplitude;
  c.ChirpStartFreq = p.StartFreq;
  c.ChirpEndFreq = p.EndFreq;
  c.ChirpMinPoints = p.MinPoints;
  c.ChirpSkip = p.Skip;
  c.ChirpMode = p.Mode;
  c.PreChirp = p.PreChirp;
  c.ChirpAmplSource = p.AmplSource;
}

// Checking and editing need a sequence of the pool that may be changed.
bool AllowChecking_9() { return !ShowingReplaySeq_10 && !State_StimBase.PgfReadOnly; }

// The point count of the channel's first chirp segment; FALSE without one.
bool FirstChirpPoints(StimChannelRecord* channel, int32_t& points) {
  for (int32_t k = 1; k <= Entries_Tree(channel); ++k) {
    auto* g = static_cast<StimSegmentRecord*>(Get_Tree(channel, k));
    if (g == nullptr || g->Class != SegmentClass::Chirp) continue;
    const double dt = Dt();
    // Rounded to the nearest whole point: a duration of 0.1 at an interval of 0.0001 gives 1000
    // points.
    points = dt > 0 ? int32_t(std::lround(g->Duration / dt)) : 0;
    return true;
  }
  return false;
}

void EditorChanged(bool check) {
  if (Dialog_PgfDialog.Open) UpdateEverything_PgfBase(check);
}

// ---- validation -----------------------------------------------------------------------------

bool Validate_11(bool adapt) {
  if (Ch() == nullptr || TheSequence_8 == nullptr) return false;
  // The channel must pass the chirp rules before the whole sequence is checked. Only the second
  // check's result is also passed on to the editor's own checking flag.
  if (!CheckChannel_Chirp(TheSequence_8, Ch(), adapt)) {
    Checking_ = false;
    return false;
  }
  bool warn = true;
  const bool ok = Check_CheckStim(PgfPoolTree_PgfBase, TheSequence_8, warn, true, adapt);
  CheckingEnabled_PgfBase = ok;
  Checking_ = ok;
  return ok;
}

void DoValidate_12() {
  // The first validation changes nothing; the user is asked only after it fails, and only a yes
  // lets the second one adapt the stimulus. After a no, Checking_ stays off, so further edits are
  // not validated until the switch is turned on again.
  if (AllowChecking_9() && Checking_ && !Validate_11(false) &&
      YesNo_Alert("Adapt the stimulus to the requirements?", true))
    Validate_11(true);
  RedrawAll();
}

// The spectroscopy frequencies the sample interval and the segment length allow.
void SetDefaultQuadraticChirpFreqencies_13() {
  const double dt = Dt();
  if (dt <= 0 || SegmentPoints_5 <= 0) return;
  // The end frequency is half the sampling rate, where one cycle spans two samples, hence the 2
  // for the minimum points. With an interval of 0.0001 and 1000 segment points, the end frequency
  // becomes 5000 Hz and the start frequency 5000 / 1000 = 5 Hz.
  Ch()->ChirpEndFreq = 1.0 / (2.0 * dt);
  Ch()->ChirpStartFreq = Ch()->ChirpEndFreq / SegmentPoints_5;
  Ch()->ChirpMinPoints = 2;
}

// Brings the channel's flags and the window into line with the chirp mode. It runs on opening as
// well as after a change of mode, and it ends in a validation, so it may ask the user a question.
void SetChirpMode_14() {
  StimChannelRecord* c = Ch();
  if (c == nullptr) return;
  const bool allowed = AllowChecking_9();
  if (allowed) {
    // Modes 0 to 2 are the entries of the mode list; a larger stored value falls back to the
    // linear chirp.
    if (c->ChirpMode > 2) c->ChirpMode = 0;
    if (c->ChirpMode == 2) {
      c->StimToDacID |= SpectroscopyBit_Stim;
      // The spectroscopy bit excludes the lock-in, wavelength and imaging uses of the same
      // channel, so these are cleared along with setting it.
      c->StimToDacID &= uint16_t(~(LockInBit_Stim | WavelengthBit_Stim | ImagingBit_Stim));
    } else {
      c->StimToDacID &= uint16_t(~SpectroscopyBit_Stim);
    }
  }
  // In spectroscopy mode the frequencies are derived, so the display-only fields replace the two
  // that can be dragged, and the skip and pre-chirp controls appear.
  const bool spectroscopy = c->ChirpMode == 2;
  for (int32_t n : {kStartFreqShow, kEndFreqShow, kSkipH, kSkip, kPreChirp})
    ShowItem(n, spectroscopy);
  for (int32_t n : {kStartFreq, kEndFreq}) ShowItem(n, !spectroscopy);
  SetEnabled(kCheck, allowed);
  ShowItem(kCheck, allowed);
  DoValidate_12();
}

// The mode list stands for the channel's chirp mode directly.
void DoSetChirpMode_15() {
  if (!AllowChecking_9() || !Finished() || Ch() == nullptr) return;
  if (Ch()->ChirpMode == 2) {
    // The bound byte already holds the new choice. Putting the last value back shows whether the
    // channel was in spectroscopy mode before, so choosing the same mode again does not overwrite
    // its frequencies with the defaults. The mode is then set to 2 once more.
    RestoreLastValue_ModDialog(D());
    const bool wasSpectroscopy = Ch()->ChirpMode == 2;
    if (!wasSpectroscopy) SetDefaultQuadraticChirpFreqencies_13();
    Ch()->ChirpMode = 2;
  }
  SetChirpMode_14();
  RedrawAll();
  EditorChanged(false);
}

void UpdateMinPoints_16() {
  StimChannelRecord* c = Ch();
  if (c == nullptr || !AllowChecking_9() || c->ChirpMode == 2) return;
  // Runs the relation of SetMinPoints_17 backwards for display: the higher frequency has the
  // fewest points per cycle. At 1000 Hz and an interval of 0.0001 that is 1 / 0.1 = 10 points.
  const double f = std::max(c->ChirpStartFreq, c->ChirpEndFreq) * Dt();
  if (f > 0) c->ChirpMinPoints = 1.0 / f;
}

void SetMinPoints_17() {
  StimChannelRecord* c = Ch();
  if (c == nullptr || !AllowChecking_9()) return;
  if (c->ChirpMode == 2) {
    // The limit of 1e9 keeps the rounded value inside a 32-bit integer before it is turned into a
    // multiple of 2.
    c->ChirpMinPoints =
        GetMultipleOf2_Chirp(int32_t(std::lround(std::min(c->ChirpMinPoints, 1e9))), 2);
  } else if (c->ChirpMinPoints * Dt() > 0) {
    // Outside spectroscopy mode the point count is not independent: it sets the higher of the two
    // frequencies. Ten points at an interval of 0.0001 give 1000 Hz. When both frequencies are
    // equal, the start frequency is the one changed.
    const double f = 1.0 / (c->ChirpMinPoints * Dt());
    if (c->ChirpEndFreq > c->ChirpStartFreq) c->ChirpEndFreq = f;
    else c->ChirpStartFreq = f;
  }
  DoValidate_12();
}

void UpdateAmplitude_18() {
  if (Ch() != nullptr) Amplitude_ = GetAmplitude_Chirp(Ch());
}

void SetAmplitude_19() {
  if (ShowingReplaySeq_10 || !Finished() || Ch() == nullptr) return;
  Ch()->ChirpAmplitude = Amplitude_;
  UpdateCartoon_PgfBase();
}

void SetAmplSource_20() {
  if (ShowingReplaySeq_10 || !Finished()) return;
  UpdateCartoon_PgfBase();
  Redraw(kAmpl);
}

// The amplitude's title and number format by the channel's scaling and recording mode.
void AdjustAmplitudeMode_21() {
  // Needs a bound channel, since the reference is taken without a test; PgfExtension_ChirpPgf
  // calls this only after it has checked the channel.
  const StimChannelRecord& c = *Ch();
  const bool scale = (c.StimToDacID & StimScaleBit_Stim) != 0;
  const bool currentClamp = c.AmplMode == 2;
  const bool patchKinds = ProgramKind_StimBase <= AnalysisKind_StimBase;
  std::string unit = " [V]";
  uint8_t format = 3;
  int16_t width = 8, digits = 7;
  double lo = -10, hi = 10, increment = 1e-16, factor = 1;
  bool relative = false;
  // The order of the cases matters. This one takes the scaled current-clamp channels of the other
  // program kinds, so the next two are reached only for the patch kinds, which are recognised by
  // their place in the order of the program kinds.
  if (scale && currentClamp && !patchKinds) {
    unit = " [A]";
    width = 9;
    lo = -20;
    hi = 20;
  } else if (scale && currentClamp && State_StimBase.AmplifierKind == 3) {
    unit = " [\xB5" "A]";
    format = 1, width = 10, digits = 2, lo = -kMaxReal, hi = kMaxReal, increment = 10,
    factor = 0.001, relative = true;
  } else if (scale && currentClamp) {
    unit = " [pA]";
    format = 1, width = 10, digits = 0, lo = -kMaxReal, hi = kMaxReal, increment = 0.001,
    factor = 1000, relative = true;
  } else if (scale && patchKinds) {
    unit = " [mV]";
    format = 1, width = 9, digits = 1, increment = 0.001, factor = 1000;
  }
  FillDragField_ModDialogUt(D(), kAmpl, "", format, kLongRealValue, width, digits, increment,
                            lo, hi, factor, relative, 0);
  if (DialogItem* i = Item(kAmplH)) Assign_Strings(i->Text, std::string_view("Amplitude" + unit));
}

// ---- dialog procedures ------------------------------------------------------------------------

// Refuses (FALSE) a change while the sequence may not be changed.
bool ScanItems_6(int32_t item) {
  // Done and Cancel pass first, so the window can be closed even while a series runs or a stored
  // sequence is shown.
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
  // Letting an edit through marks the pool as modified. The checking switch is left out because it
  // is not a field of the sequence.
  if (item != kCheck) State_StimBase.PgfModified = true;
  return true;
}

// Resets the chirp AD channels whose DA source is missing or lacks the spectroscopy bit. The
// editor is refreshed once at the end, and only if a channel was changed.
void RemoveChirpChannels_8() {
  bool changed = false;
  for (int32_t k = 1; k <= Entries_Tree(TheSequence_8); ++k) {
    auto* c = static_cast<StimChannelRecord*>(Get_Tree(TheSequence_8, k));
    if (c == nullptr || !IsChirpChannel_Chirp(c)) continue;
    auto* da = static_cast<StimChannelRecord*>(GetChannelDASource_StimDecode(c, TheSequence_8));
    if (da != nullptr && (da->StimToDacID & SpectroscopyBit_Stim) != 0) continue;
    c->AdcMode = 0;
    c->AdcChannel = 0;
    c->CompressionMode = 0;
    changed = true;
  }
  if (changed) EditorChanged(false);
}

void HandleDone_29() {
  if (TheSequence_8 != nullptr && AllowChecking_9()) {
    // Comes before the validation so that the check sees the channels as they will remain. With
    // checking off, the sequence's Valid flag is left alone.
    RemoveChirpChannels_8();
    if (Checking_ && !Validate_11(false)) TheSequence_8->Valid = false;
    EditorChanged(true);
  }
  D()->ModalDone = true;
  D()->ModalAborted = false;
  Hide_ModDialog(D());
}

// Closing the window through its hide procedure counts as Done, so the edits are kept.
bool HideDialog_30(int32_t) {
  HandleDone_29();
  return true;
}

// Makes the visible Checking switch blink while checking is off, by inverting it at most once
// every half second.
void AfterFilterEvent_31(KeyCode&, uint8_t&, ModifierSet&) {
  DialogItem* i = Item(kCheck);
  if (i == nullptr || !i->Visible || Checking_ || !D()->Drawable) return;
  const double now = GetTime_RealTime();
  if (now < BlinkTime_6) return;
  InvertItem_ModDialog(D(), kCheck);
  BlinkTime_6 = now + 0.5;
}

bool BroadcastCall_28(int32_t message) {
  return AnswerWindowBroadcast_DialogUt(D(), message, nullptr, 0, 0, 0);
}

// Switching checking on validates at once; switching it off only redraws, since DoValidate_12
// skips the check while Checking_ is false.
void CheckChanged_32() { DoValidate_12(); }

// ---- layout -------------------------------------------------------------------------------------

void Fill(int32_t item, uint8_t kind, std::string_view name, uint8_t macro, std::string_view text,
          int16_t left, int16_t bottom, int16_t width, int16_t height = 16) {
  FillTextField_ModDialogUt(D(), item, kind, qm::ViewText(name), qm::ViewHigh(name), macro,
                            qm::ViewText(text), qm::ViewHigh(text), left, bottom, width, height);
}

void FillDialog_22() {
  Fill(kDone, kButtonItem, "ChirpDone", kNoMacro, "Done", 203, 20, 75, 18);
  Fill(kCancel, kButtonItem, "ChirpCancel", kNoMacro, "Cancel", 203, 42, 75, 18);
  Fill(kCheck, kSwitchItem, "SineCheck", kNoMacro, "Checking", 203, 64, 75, 18);
  Fill(kMode, kListItem, "ChirpMode", kMacro, "", 5, 20, 190);
  Fill(kStartFreqH, kTextItem, "ChirpStartFreqH", kNoMacro, "Start Frequency", 5, 40, 100);
  Fill(kStartFreq, kDragItem, "ChirpStartFreq", kMacro, "", 108, 40, 87);
  // Lies exactly on top of kStartFreq, as kEndFreqShow does on kEndFreq; SetChirpMode_14 keeps one
  // of each pair visible.
  Fill(kStartFreqShow, kFramedNumberItem, "ChirpStartFreqShow", kMacro, "", 108, 40, 87);
  Fill(kEndFreqH, kTextItem, "ChirpEndFreqH", kNoMacro, "End Frequency", 5, 58, 100);
  Fill(kEndFreq, kDragItem, "ChirpEndFreq", kMacro, "", 108, 58, 87);
  Fill(kEndFreqShow, kFramedNumberItem, "ChirpEndFreqShow", kMacro, "", 108, 58, 87);
  Fill(kMinPointsH, kTextItem, "MinPointsH", kNoMacro, "Min. Points / Cycle", 5, 76, 100);
  Fill(kMinPoints, kDragItem, "MinPoints", kMacro, "", 108, 76, 87);
  Fill(kAmplH, kTextItem, "ChirpAmplH", kNoMacro, "Amplitude [V]", 5, 94, 100);
  Fill(kAmpl, kDragItem, "ChirpAmpl", kMacro, "", 108, 94, 87);
  Fill(kAmplSource, kListItem, "AmplSource", kMacro, "", 203, 94, 75);
  Fill(kSkipH, kTextItem, "ChirpSkipH", kNoMacro, "Chirps to Skip", 5, 112, 100);
  Fill(kSkip, kDragItem, "ChirpSkip", kMacro, "", 108, 112, 87);
  Fill(kPreChirp, kCheckBoxItem, "PreChirp", kMacro, "Pre-Chirp", 203, 112, 75);
  Fill(kSegPointsH, kTextItem, "SegPointsH", kNoMacro, "Segment Points", 5, 130, 100);
  Fill(kSegPoints, kFramedNumberItem, "SegPoints", kNoMacro, "", 108, 130, 87);
}

// The order of the entries is part of the data: an entry's position, counted from 0, is the value
// stored in the channel. In the mode list, spectroscopy is therefore 2; in the source list,
// "value" is 0 and "param-1" is 2.
void CreateMenuLists_24() {
  CreateMenuList_ModDialogUt(D(), kMode, "");
  AddListItem_ModDialogUt(D(), kMode, "Linear Chirp");
  AddListItem_ModDialogUt(D(), kMode, "Exponential Chirp");
  AddListItem_ModDialogUt(D(), kMode, "Spectroscopy Chirp");
  CreateMenuList_ModDialogUt(D(), kAmplSource, "");
  AddListItem_ModDialogUt(D(), kAmplSource, "value");
  AddListItem_ModDialogUt(D(), kAmplSource, "-");
  for (int32_t k = 1; k <= ParamCount_Stim; ++k) {
    const std::string entry = "param-" + std::to_string(k);
    AddListItem_ModDialogUt(D(), kAmplSource, entry.c_str(), int(entry.size()) - 1);
  }
}

void FillDragFields_23() {
  for (int32_t n : {kStartFreq, kStartFreqShow, kEndFreq, kEndFreqShow})
    FillDragField_ModDialogUt(D(), n, " Hz", 3, kLongRealValue, 8, 7, 0.01, 0, kMaxReal, 0,
                              true, 0);
  FillDragField_ModDialogUt(D(), kMinPoints, "", 1, kLongRealValue, 8, 1, 0.1, 2, kMaxReal, 0,
                            false, 0);
  FillDragField_ModDialogUt(D(), kSkip, "", 0, kInt32Value, 5, 0, 1, 0, 9998.999999999998, 0,
                            false, 0);
  FillDragField_ModDialogUt(D(), kSegPoints, "", 0, kInt32Value, 9, 0, 0, 0, 1000000, 0,
                            false, 0);
  // These are provisional settings; AdjustAmplitudeMode_21 replaces them with those of the actual
  // channel each time the window is opened.
  FillDragField_ModDialogUt(D(), kAmpl, "", 3, kLongRealValue, 8, 7, 0.0001, -10, 10, 0, true,
                            0);
}

void Bind(int32_t item, void* variable, DialogProc execute = nullptr, DialogProc update = nullptr) {
  FillProcField_ModDialogUt(D(), item, variable, execute, update);
}

void FillProcs_32() {
  Bind(kDone, nullptr, HandleDone_29);
  Bind(kCancel, nullptr, DoCancel_ChirpPgf);
  Bind(kCheck, &Checking_, CheckChanged_32);
  Bind(kAmpl, &Amplitude_, SetAmplitude_19, UpdateAmplitude_18);
  Bind(kSegPoints, &SegmentPoints_5);
  // Hands the procedures already in the record back for the slots that this window does not use,
  // so that they are kept.
  SetProcs_ModDialog(D(), D()->Procs.Help, D()->Procs.Resize, D()->Procs.Activate,
                     D()->Procs.Deactivate, D()->Procs.BeforeEvent, D()->Procs.NotProcessed,
                     AfterFilterEvent_31, D()->Procs.PrepareUpdate, HideDialog_30,
                     BroadcastCall_28, ScanItems_6);
}

// Items 4 .. 9, 11, 12 and 13 edit the channel's own fields.
void BindChannel() {
  // The controls write into the channel record without a buffer in between. They must be bound
  // anew on each opening, because the editor's current channel may be a different one.
  StimChannelRecord* c = Ch();
  Bind(kMode, &c->ChirpMode, DoSetChirpMode_15);
  Bind(kStartFreq, &c->ChirpStartFreq, DoValidate_12);
  Bind(kStartFreqShow, &c->ChirpStartFreq);
  Bind(kEndFreq, &c->ChirpEndFreq, DoValidate_12);
  Bind(kEndFreqShow, &c->ChirpEndFreq);
  Bind(kMinPoints, &c->ChirpMinPoints, SetMinPoints_17, UpdateMinPoints_16);
  Bind(kAmplSource, &c->ChirpAmplSource, SetAmplSource_20);
  Bind(kSkip, &c->ChirpSkip, DoValidate_12);
  Bind(kPreChirp, &c->PreChirp, DoValidate_12);
}

void RenameSources() {
  if (PgfPoolRoot_PgfBase == nullptr) return;
  for (int32_t k = 0; k < ParamNameCount_Stim; ++k) {
    const char* name = PgfPoolRoot_PgfBase->ParamNames[k];
    const int n = int(strnlen(name, 31));
    // List items count from 1 here and two entries precede the parameters, so parameter k, counted
    // from 0, is item k + 3. An empty name leaves the existing text in place.
    if (n > 0) ChangeListText_ModDialogUt(D(), kAmplSource, k + 3, name, n - 1);
  }
}

}  // namespace

DialogRecord& qm::chirppgf::Dialog() { return Dialog_3; }
bool qm::chirppgf::Checking() { return Checking_; }
int32_t qm::chirppgf::SegmentPoints() { return SegmentPoints_5; }

bool InitDialog_ChirpPgf() {
  // A window that is already open is reused, so this can be called on each opening.
  if (D()->Open) return true;
  const SettingsRecord& s = Settings_Setup;
  int32_t left = 0, top = 0;
  ExtensionOrigin_PgfDialog(qm::pgf::kChirpWave, left, top);
  if (!InitializeRecord_ModDialogUt(D(), ItemVector_4, true, true, "Chirpwave Parameters",
                                    "Chirpwave", s.DialogFont, s.DialogFontSize, kItemCount,
                                    int16_t(left), int16_t(top + kHeight), kWidth,
                                    kHeight, 900))
    return false;
  // Built hidden: the editor's "ChirpWave" button shows it, bound to a channel. The
  // spectroscopy window builds it at start-up, where a shown one would stand unbound over the
  // editor.
  if (!Initialize_ModDialog(D(), 2, FillDialog_22, CreateMenuLists_24, true, true, false, false,
                            false, "Chirpwave")) {
    Shutdown_ModDialog(D());
    return false;
  }
  // The toolbox's current dialog is switched to this window only while its procedures and fields
  // are filled in; the caller's dialog is put back afterwards.
  DialogRecord* const previous = DialogPtr_ModDialog;
  DialogPtr_ModDialog = D();
  FillProcs_32();
  FillDragFields_23();
  // Character 13 is Return and triggers Done; character 27 is Escape and triggers Cancel.
  SetCommandKey_ModDialogUt(D(), kDone, 2, char(13), 0, false, true);
  SetCommandKey_ModDialogUt(D(), kCancel, 2, char(27), 0, false, true);
  DialogPtr_ModDialog = previous;
  StoreAndAlert_ModDialog(D(), "Chirpwave");
  return true;
}

void PgfExtension_ChirpPgf() {
  StimulationRecord* sequence = GetCurrentSequence_PgfDialog();
  StimChannelRecord* channel = GetCurrentChannel_PgfDialog();
  if (sequence == nullptr || channel == nullptr) {
    OK_Alert("No valid channel is selected.");
    return;
  }
  // Must be set before FirstChirpPoints is called, which reads the sample interval through Dt and
  // so through TheSequence_8.
  TheSequence_8 = sequence;
  TheDASource_9 = channel;
  if (!FirstChirpPoints(channel, SegmentPoints_5)) {
    OK_Alert("This channel has no Chirp segments.");
    return;
  }
  InPgfExtension_ChirpPgf = true;
  LastSelectedItem_ModDialog = 0;
  BlinkTime_6 = 0;
  if (!InitDialog_ChirpPgf()) {
    InPgfExtension_ChirpPgf = false;
    OK_Alert("Chirp Parameter dialog not initialized!");
    return;
  }
  RenameSources();
  BringToFront_ModDialog(D());
  // Must precede the calls below that use AllowChecking_9, or they would judge by the replay state
  // of the previous opening.
  ShowingReplaySeq_10 = State_StimBase.ShowReplaySeq;
  D()->ModalDone = false;
  D()->ModalAborted = false;
  // The snapshot has to be taken before CheckChirpMode_Chirp and SetChirpMode_14 run, as these may
  // already alter the channel.
  OldChirpParams_7 = Copy(*channel);
  Checking_ = CheckingEnabled_PgfBase && AllowChecking_9();
  BindChannel();
  // The list item is counted from 1, so 3 is the spectroscopy chirp, which is stored as mode 2.
  EnableItemInList_ModDialogUt(D(), kMode, 3, Settings_Setup.SpectroscopyOn);
  CheckChirpMode_Chirp(channel);
  SetChirpMode_14();
  AdjustAmplitudeMode_21();
  UpdateAmplitude_18();
  RedrawAll();
}

void DoCancel_ChirpPgf() {
  // The flag guards the snapshot: it is cleared below, so a second call closes the window without
  // writing old values into the channel again.
  if (InPgfExtension_ChirpPgf && TheDASource_9 != nullptr)
    Restore(*TheDASource_9, OldChirpParams_7);
  D()->ModalDone = true;
  D()->ModalAborted = true;
  InPgfExtension_ChirpPgf = false;
  if (D()->Open) Hide_ModDialog(D());
}

void InitModule_ChirpPgf() {
  InPgfExtension_ChirpPgf = false;
  ClearRecord_ModDialogUt(D());
  for (DialogItem*& i : ItemVector_4) i = nullptr;
  TheSequence_8 = nullptr;
  TheDASource_9 = nullptr;
  SegmentPoints_5 = 0;
  BlinkTime_6 = 0;
  ShowingReplaySeq_10 = false;
  Checking_ = false;
  Amplitude_ = 0;
}

void Shutdown_ChirpPgf() { Shutdown_ModDialog(D()); }
