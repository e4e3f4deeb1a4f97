// The control window as a dialog: its identity, its 94 items and their layout, creation,
// recreation after a configuration change, shutdown and callbacks.
#include <string>
#include <string_view>

#include "Alert.h"
#include "ControlDialog.h"
#include "ControlDialogLocal.h"
#include "ControlLink.h"
#include "DialogUt.h"
#include "ExpBase.h"
#include "MacrosTools.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "ModWindow.h"
#include "ProtRun.h"
#include "SettingsRecord.h"
#include "SetupProcs.h"
#include "StateRecord.h"
#include "StimRun.h"
#include "FileIO.h"
#include "LockInCalc.h"
#include "Strings.h"
#include "TellTaleFile.h"
#include "WindowSwitch.h"

// Lays out the window in layout units, binds its items to procedures and hands its functions to
// the runner, exports, sweeps and lock-in. InitModule_ControlDialog must run first: it clears the
// record and installs those hooks. Initialize_ControlDialog then fills the items through
// FillDialog_76, attaches procedures, brings the pool bars and status up to date and draws.
// Settings decide which items exist, so later code reaches them through Item(), which gives null
// for one left out. Recreate_ControlDialog repeats the build after a settings change, and
// broadcasts handle redraw, colours, font and the "Switch to" list in between.
DialogRecord Dialog_ControlDialog = {};
// Indexed by item number from 1, hence the extra slot. Slot 0 belongs to no numbered item;
// FillBold reads its font size.
DialogItem* ItemVector_ControlDialog[ItemCount_ControlDialog + 1] = {};

namespace qm::control {

void InitRun();

namespace {

constexpr int16_t kVersion = 900;
constexpr uint8_t kBold = 1;
constexpr uint8_t kByName = 1;
bool bodyDone = false;

// ---- layout (layout units; rectangles by left, bottom, width and height) -------------------

constexpr int16_t kRow1Bottom = 21, kRow2Bottom = 40, kRowHeight = 17;
constexpr int16_t kBarHeight = 15;
constexpr int16_t kBarTitleWidth = 50;
constexpr int16_t kArrowWidth = 13;
constexpr int16_t kIndexWidth = 42;
constexpr int16_t kLabelWidth = 20;
constexpr int16_t kBarButtonWidth = 57;
constexpr int16_t kFixedLeft = 58, kFixedPitch = 72, kFixedWidth = 70, kFixedRowHeight = 16;
// Where the "Switch to" list shows while it is in sight; it sits mirrored at negative
// coordinates otherwise.
constexpr int16_t kSwitchLeft = 4, kSwitchWidth = 150;

bool AnalysisKind() { return ProgramKind_StimBase == AnalysisKind_StimBase; }
bool HasComment() { return !AnalysisKind(); }
// These predicates decide which items FillDialog_76 creates, and BarsBottom uses them to find the
// same rows. They are read while the window is built, so a changed setting adds or removes a bar
// only after Recreate_ControlDialog.
bool HasPgfBar() { return !AnalysisKind() && !Settings_Setup.HideCtrlPGF; }
bool HasProtBar() { return !Settings_Setup.HideCtrlProt; }

void Fill(int32_t item, uint8_t kind, std::string_view name, uint8_t macroFlag,
          std::string_view text, int16_t left, int16_t bottom, int16_t width, int16_t height) {
  FillTextField_ModDialogUt(&Dialog_ControlDialog, item, kind, ViewText(name), ViewHigh(name),
                            macroFlag, ViewText(text), ViewHigh(text), left, bottom, width, height);
}

// Bold needs the longer fill call, which takes an explicit font size: that of slot 0, or 9 while
// that slot is empty. A bar title thus follows the dialog's size only if slot 0 has been filled
// before the layout runs.
void FillBold(int32_t item, std::string_view name, std::string_view text, int16_t left,
              int16_t bottom, int16_t width, int16_t height) {
  const DialogItem* t = ItemVector_ControlDialog[0];
  FillItemField_ModDialogUt(&Dialog_ControlDialog, item, kTextItem, ViewText(name),
                            ViewHigh(name), 0, ViewText(text), ViewHigh(text), left, bottom, width,
                            height, 2, int16_t(height - 4), t != nullptr ? t->Size : 9, kBold, 0,
                            false, 65535, 65535, 65535);
}

// One bar of six buttons: title, first-page and page-back arrows, the index field, the six
// numbered buttons, page-on and last-page arrows.
void FillBar(bool protocols, int16_t bottom) {
  // Only the first arrow's number is looked up; the other three are begin + 1 to begin + 3. The
  // item numbers for first page, page back, page on and last page must therefore stay consecutive
  // and in this order for both bars, or FillProcs_79 puts arrow drawings on other items.
  const int32_t title = protocols ? kProtTitle : kPgfTitle;
  const int32_t begin = protocols ? kProtBegin : kPgfBegin;
  const int32_t index = protocols ? kProtIndex : kPgfIndex;
  const std::string prefix = protocols ? "Prot" : "PGF";
  const std::string button = protocols ? "Pr" : "PG";
  int16_t x = 4;
  FillBold(title, prefix + "Title", protocols ? "Protocol" : "PGF", x, bottom, kBarTitleWidth,
           kBarHeight);
  x = int16_t(x + kBarTitleWidth + 2);
  Fill(begin, kButtonItem, prefix + "Begin", kByName, "", x, bottom, kArrowWidth, kBarHeight);
  x = int16_t(x + kArrowWidth + 1);
  Fill(begin + 1, kButtonItem, prefix + "PageLeft", kByName, "", x, bottom, kArrowWidth,
       kBarHeight);
  x = int16_t(x + kArrowWidth + 3);
  Fill(index, kDragItem, protocols ? "ProtIndex" : "PGFIndex", kByName, "", x, bottom,
       kIndexWidth, kBarHeight);
  x = int16_t(x + kIndexWidth + 3);
  // Each label and button pair advances x by 20 + 57 + 2 = 79 units. The first label starts at
  // 131, so after six pairs x is 605, the right arrows start at 606 and 620, and the bar ends at
  // 633, just inside the 634 where the status field ends. Widening a button by one unit moves the
  // right end by six.
  for (int32_t n = 1; n <= kButtonsPerBar; ++n) {
    const std::string name = button + std::to_string(n);
    Fill(protocols ? PrLabel(n) : PgLabel(n), kTextItem, name + "H", 0, std::to_string(n), x,
         bottom, kLabelWidth, kBarHeight);
    if (DialogItem* label = ItemVector_ControlDialog[protocols ? PrLabel(n) : PgLabel(n)])
      label->Justification = 2;
    Fill(protocols ? PrButton(n) : PgButton(n), kSwitchItem, name, kByName, "",
         int16_t(x + kLabelWidth + 1), bottom, kBarButtonWidth, kBarHeight);
    x = int16_t(x + kLabelWidth + kBarButtonWidth + 2);
  }
  x = int16_t(x + 1);
  Fill(begin + 2, kButtonItem, prefix + "PageRight", kByName, "", x, bottom, kArrowWidth,
       kBarHeight);
  x = int16_t(x + kArrowWidth + 1);
  Fill(begin + 3, kButtonItem, prefix + "End", kByName, "", x, bottom, kArrowWidth, kBarHeight);
}

// The height of the rows above the fixed-protocol block.
int16_t BarsBottom() {
  // The steps of 17 and 18 repeat those in FillDialog_76 and must change together with them, or
  // the fixed buttons overlap the last bar. With comment row and both bars the result is 40 + 17 +
  // 18 = 75; with the PGF bar hidden it is 58.
  int16_t bottom = HasComment() ? kRow2Bottom : kRow1Bottom;
  if (HasPgfBar()) bottom = int16_t(bottom + 17);
  if (HasProtBar()) bottom = int16_t(bottom + 18);
  return bottom;
}

void FillDialog_76() {
  // Looked up once per build. Adding or removing the file while the window exists has no effect on
  // the layout until the window is built again.
  const bool memory = Exists_TellTaleFile("ShowMemory.On");
  // Run buttons and clock.
  struct {
    int32_t item;
    const char* name;
    int16_t left, width;
  } const run[] = {{kStop, "Stop", 4, 42},   {kBreak, "Break", 48, 42},
                   {kStore, "Store", 92, 42}, {kNext, "Next", 140, 40},
                   {kWait, "Wait", 182, 40},  {kResume, "Resume", 224, 52}};
  for (const auto& r : run)
    Fill(r.item, kSwitchItem, r.name, kByName, r.name, r.left, kRow1Bottom, r.width, kRowHeight);
  // Code 165 is the bullet in the Mac Roman character set but the yen sign in Latin-1, so it is
  // given as a number, independent of the encoding of the source text.
  const char bullet[2] = {char(165), '\0'};
  Fill(kHideAll, kButtonItem, "HideAll", kByName, bullet, 282, kRow1Bottom, 16, kRowHeight);
  Fill(kTimerSet, kButtonItem, "TimerSet", kByName, "Set", 302, kRow1Bottom, 30, kRowHeight);
  Fill(kTimer, kFramedTextItem, "Timer", kByName, "", 334, kRow1Bottom, 96, kRowHeight);
  Fill(kTime, kFramedTextItem, "Time", 0, "", 434, kRow1Bottom, 96, kRowHeight);
  Fill(kStatus, kFramedBoolItem, "Status", 0, "idle", 534, kRow1Bottom, 100, kRowHeight);
  for (int32_t item : {kTimer, kTime, kStatus})
    if (DialogItem* it = ItemVector_ControlDialog[item]) it->Justification = 1;
  // Comment and running average.
  if (HasComment()) {
    Fill(kCommentH, kTextItem, "CommentH", 0, "Comment", 4, kRow2Bottom, 54, kRowHeight);
    // The comment field gives up room for the memory field: with it the comment ends at 60 + 318 =
    // 378 and memory takes 382 to 472; without it the comment runs to 470. Both leave the
    // "Average" label at 476 free.
    Fill(kComment, kEditTextItem, "Comment", kByName, "", 60, kRow2Bottom, memory ? 318 : 410,
         kRowHeight);
    Fill(kAverageH, kTextItem, "AverageH", 0, "Average", 476, kRow2Bottom, 54, kRowHeight);
    if (DialogItem* it = ItemVector_ControlDialog[kAverageH]) it->Justification = 2;
    Fill(kAverage, kDragItem, "Average", 0, "", 534, kRow2Bottom, 100, kRowHeight);
  }
  if (memory) {
    const int16_t bottom = HasComment() ? kRow2Bottom : kRow1Bottom;
    Fill(kMemory, kFramedTextItem, "Memory", kByName, "", HasComment() ? 382 : 534,
         HasComment() ? bottom : int16_t(bottom + 19), 90, kRowHeight);
  }
  // The bars.
  int16_t bottom = HasComment() ? kRow2Bottom : kRow1Bottom;
  // A hidden bar leaves no gap, because bottom moves on only for a bar that is shown. With the
  // comment row, the protocol bar sits at 75 below a PGF bar at 57, or at 58 when there is none.
  if (HasPgfBar()) {
    bottom = int16_t(bottom + 17);
    FillBar(false, bottom);
  }
  if (HasProtBar()) {
    bottom = int16_t(bottom + 18);
    FillBar(true, bottom);
  }
  // The fixed-protocol block, 8 buttons in a row.
  const int32_t n = FixedCount();
  if (n > 0) {
    const int16_t top = int16_t(BarsBottom() + 2);
    // Rounds up to whole rows: 8 buttons give (8 + 7) / 8 = 1 row, 9 give 2. DefaultHeight uses
    // the same formula, so the row length of 8 has to be changed in both.
    const int16_t rows = int16_t((n + 7) / 8);
    Fill(kFixedProtAssign, kButtonItem, "FixedProtAssign", kByName, "Assign", 4,
         int16_t(top + kFixedRowHeight - 1), 50, 15);
    for (int32_t i = 1; i <= n; ++i) {
      // Buttons are numbered from 1, rows and columns from 0. Button 9 gets row 1, column 0; with
      // both bars and the comment row top is 77, so its left is 58 and its bottom 77 + 32 - 1 =
      // 108.
      const int16_t row = int16_t((i - 1) / 8), column = int16_t((i - 1) % 8);
      Fill(FixedButton(i), kSwitchItem, "FixedProtocol" + std::to_string(i), kByName, "",
           int16_t(kFixedLeft + column * kFixedPitch), int16_t(top + (row + 1) * kFixedRowHeight - 1),
           kFixedWidth, 15);
    }
    Fill(kFixedProtTitle, kTextItem, "FixedProtTitle", 0, "", int16_t(kFixedLeft - 2),
         int16_t(top + rows * kFixedRowHeight + 1), int16_t(8 * kFixedPitch + 2),
         int16_t(rows * kFixedRowHeight + 2));
  }
  // Filled at its visible place, over the start of the comment row. Initialize_ControlDialog moves
  // it away afterwards unless items are being configured or a macro is being recorded.
  Fill(kWindowSwitch, kListItem, "WindowSwitch", kByName, "", kSwitchLeft, kRow2Bottom,
       kSwitchWidth, kRowHeight);
  SetDialogColors_DialogUt(&Dialog_ControlDialog);
  SetInvertFlags_DialogUt(&Dialog_ControlDialog);
}

void CreateMenuLists_72() { CreateMenuList_WindowSwitch(&Dialog_ControlDialog, kWindowSwitch); }

// Reads the same element, 78, that FillProcs_79 binds to the list, so the index must be changed in
// both places.
void SwitchToWindow_51() { ListSwitch_WindowSwitch(Settings_Setup.WindowSwitch[78]); }

void FillDragFields_80() {
  // The average and PGF index fields do not exist in the analysis program, nor the index of a
  // hidden bar; those are skipped. The upper bound is the largest 32-bit signed integer.
  for (int32_t item : {kAverage, kPgfIndex, kProtIndex})
    if (Item(item) != nullptr)
      FillDragField_ModDialogUt(&Dialog_ControlDialog, item, "", 0, kInt32Value, 6, 0, 1.0, 1.0,
                                2147483647.0, 0.0, false, 0);
}

// Out of sight the list keeps its width mirrored at negative coordinates.
void MoveSwitchList(bool show) {
  DialogItem* it = Item(kWindowSwitch);
  if (it == nullptr) return;
  Rect& r = it->ItemRect;
  // The sign of left tells whether the list is in sight, so repeated calls with the same argument
  // change nothing. Hiding turns 4..154 into -154..-4 and showing turns it back. This works only
  // while the visible left edge is above 0: a list at 0 would never be moved.
  if ((!show && r.left > 0) || (show && r.left < 0)) {
    const int16_t left = r.left;
    r.left = int16_t(-r.right);
    r.right = int16_t(-left);
  }
}

void FillProcs_79() {
  DialogRecord* d = &Dialog_ControlDialog;
  FillRunProcs();
  FillPoolProcs();
  for (int32_t item : {kPgfBegin, kPgfPageLeft, kProtBegin, kProtPageLeft})
    if (DialogItem* it = Item(item)) it->DrawProc = LeftArrow_DialogUt;
  for (int32_t item : {kPgfPageRight, kPgfEnd, kProtPageRight, kProtEnd})
    if (DialogItem* it = Item(item)) it->DrawProc = RightArrow_DialogUt;
  if (Item(kWindowSwitch) != nullptr)
    FillProcField_ModDialogUt(d, kWindowSwitch, &Settings_Setup.WindowSwitch[78],
                              SwitchToWindow_51, nullptr);
}

// Items are being configured by the user (mode 1, or 3 while caps lock is held).
bool IconConfiguration() { return ConfigMode_ModDialogTools == 1 || ConfigMode_ModDialogTools == 3; }

// Closing only hides the window. The record and its items stay, so the status, timer and pool
// procedures still find them and the window can be shown again without a rebuild.
bool HideDialog_50(int32_t) {
  Hide_ModDialog(&Dialog_ControlDialog);
  return true;
}

void CustomColors_69() {}

void ResetColors_70() {
  if (!WindowOpen()) return;
  SetColors_DialogUt(&Dialog_ControlDialog, CustomColors_69);
  Update_ModDialog(&Dialog_ControlDialog);
}

// Messages 1 to 3 refresh the drawing, the colours and the font; 5 and 6 show and hide the "Switch
// to" list and are sent by DoBeforeRecord_68. Other numbers are ignored, and the answer is true in
// every case.
bool BroadcastCall_71(int32_t message) {
  switch (message) {
    case 1:
      Update_ModDialog(&Dialog_ControlDialog);
      break;
    case 2:
      ResetColors_70();
      break;
    case 3:
      SetFont_DialogUt(&Dialog_ControlDialog, nullptr);
      Update_ModDialog(&Dialog_ControlDialog);
      break;
    case 5:
      MoveSwitchList(true);
      Redraw(kWindowSwitch);
      break;
    case 6:
      MoveSwitchList(false);
      // The whole window is redrawn, not just the list: its old place covers part of the comment
      // row, which has to appear again.
      dialog::Redraw(&Dialog_ControlDialog, true);
      break;
    default:
      break;
  }
  return true;
}

// While recording is active the list is shown. When it is not, the list is hidden, except during
// item configuration, where it stays as it is because the user must be able to reach it.
void DoBeforeRecord_68() {
  if (RecordingActive_ModDialog)
    DoBroadcast_ModDialog(5);
  else if (!IconConfiguration())
    DoBroadcast_ModDialog(6);
}

// The control window's part of the protocol runner: status, wait, timer, comment, running
// average and chained protocols.
bool ExecProtocolService(int32_t position, char* message, int high) {
  return ExecProtocol_ControlDialog(position, message, high);
}

}  // namespace

bool WindowOpen() { return Dialog_ControlDialog.Open; }

// An item the current settings leave out keeps the kind kNotKnownItem and counts as absent.
// SetValue, SetText and Redraw then do nothing, and TextOf gives an empty string, which a caller
// cannot tell from an empty field.
DialogItem* Item(int32_t item) {
  DialogItem* it = dialog::ItemOf(&Dialog_ControlDialog, item);
  return it != nullptr && it->Kind != kNotKnownItem ? it : nullptr;
}

bool Value(int32_t item) { return dialog::BoundBoolean(Item(item)); }

void SetValue(int32_t item, bool on) {
  if (DialogItem* it = Item(item)) dialog::SetBoundBoolean(it, on);
}

void SetText(int32_t item, const std::string& text) {
  if (DialogItem* it = Item(item)) Assign_Strings(it->Text, std::string_view(text));
}

std::string TextOf(int32_t item) {
  const DialogItem* it = Item(item);
  return it != nullptr ? dialog::Text(it->Text) : std::string();
}

void Redraw(int32_t item) {
  if (Item(item) != nullptr) UpdateItem_ModDialog(&Dialog_ControlDialog, item);
}

// Limits the setting to 0..kMaxFixed, so a value out of range in the settings can drive neither
// the layout loop nor the window height beyond the fixed buttons provided.
int32_t FixedCount() {
  const int32_t n = Settings_Setup.FixedProtocols;
  return n < 0 ? 0 : n > kMaxFixed ? kMaxFixed : n;
}

// The numbers follow the layout by hand: with both bars the last row ends at 75 and the height is
// 78. Hiding the protocol bar takes off its 18 units. Nine fixed buttons add 2 * 16 + 4 = 36,
// giving 114. A changed row height or step in FillDialog_76 must be carried over here.
int16_t DefaultHeight() {
  int32_t height = 78;
  if (AnalysisKind())
    height = 45;
  else if (Settings_Setup.HideCtrlPGF)
    height = 62;
  if (Settings_Setup.HideCtrlProt) height -= 18;
  const int32_t n = FixedCount();
  if (n > 0) height += (n + 7) / 8 * 16 + 4;
  return int16_t(height);
}

// The control window as the modules below app/ reach it.
static void InstallControlWindowHooks() {
  // The whole structure is replaced, so a member not named here returns to its default, even if it
  // was set before. StartRunning_ControlDialog is overloaded; the type of the member selects which
  // version is stored.
  qm::ControlWindow = {
      .aborted = Aborted_ControlDialog,
      .runRequest = RunRequest_ControlDialog,
      .startRunning = StartRunning_ControlDialog,
      .stopRunning = StopRunning_ControlDialog,
      .checkHardwareAccess = CheckHardwareAccess_ControlDialog,
      .bringToFront =
          [] {
            if (Dialog_ControlDialog.Open && Dialog_ControlDialog.Shown)
              BringToFront_ModDialog(&Dialog_ControlDialog);
          },
      .updateSequencePool = UpdatePGFPool_ControlDialog,
      .execSequence = ExecSequence_ControlDialog,
      .updateProtocolPool = UpdateProtocolPool_ControlDialog,
      .updateStore = UpdateStore_ControlDialog,
  };
}

// Installed before the window exists. The procedures look their item up at each call and keep no
// item pointer, so they stay valid when Recreate_ControlDialog replaces the items.
void InstallRunnerServices() {
  RunServices.setStatus = SetStatus_ControlDialog;
  RunServices.setWait = SetWait_ControlDialog;
  RunServices.updateControlStatus = UpdateStatus_ControlDialog;
  // A protocol's start forgets any count saved by an earlier protocol; the user's own count
  // stays as it is (restoring here put the field back to 1 at every protocol start).
  RunServices.resetRunningAverage = [] { OldRunningAverage_ControlDialog = 0; };
  RunServices.runningAverage = [] { return RunningAverage_ControlDialog; };
  RunServices.setRunningAverage = [](int32_t count) {
    RunningAverage_ControlDialog = count;
    Redraw(kAverage);
  };
  RunServices.enableAverage = [](bool on) {
    // Redraws only on a real change, so repeated calls with the same state cause no flicker.
    if (DialogItem* it = Item(kAverage); it != nullptr && it->Enabled != on) {
      it->Enabled = on;
      Redraw(kAverage);
    }
  };
  RunServices.showSequence = [](StimulationRecord* sequence) {
    UpdateSeqPool_ControlDialog(sequence);
  };
  RunServices.resetTimer = ResetTimer_ControlDialog;
  RunServices.updateComment = UpdateComment_ControlDialog;
  RunServices.execProtocol = ExecProtocolService;
  // Exports show their task here and stop when the user asks.
  qm::ExportHooks.aborted = Aborted_ControlDialog;
  qm::ExportHooks.startRunning = [](std::string_view text) { StartRunning_ControlDialog(text); };
  qm::ExportHooks.stopRunning = StopRunning_ControlDialog;
  SweepRoadServices& road = SweepRoad();
  road.RunningAverage = [] { return RunningAverage_ControlDialog; };
  road.SetBreak = SetBreak_ControlDialog;
  // The Comment field shows the comment the next series takes: emptied after its use, it is
  // drawn empty at once.
  road.CommentCleared = UpdateComment_ControlDialog;
  // The board-less demonstration counts the Resume switch as its trigger.
  road.ResumePressed = [] { return Value(kResume); };
  road.ShowWaitingForTrigger = [](bool waiting) {
    WaitingForTrigger_ControlDialog = waiting;
    DoUpdateStatus_37(true);
  };
  // ActivateStore_ControlDialog returns nothing, so success is read from the file state
  // afterwards: false means that no data file is being stored to.
  road.ActivateStore = [] {
    ActivateStore_ControlDialog();
    return Storing_FileIO();
  };
  // The lock-in's calibration runs are followed in the control window.
  LockInCalcHooks().controlToFront = [] { BringToFront_ModDialog(&Dialog_ControlDialog); };
}

}  // namespace qm::control

using namespace qm::control;

void InitModule_ControlDialog() {
  InitRun();
  InitPools();
  ClearRecord_ModDialogUt(&Dialog_ControlDialog);
  for (DialogItem*& item : ItemVector_ControlDialog) item = nullptr;
  InstallRunnerServices();
  InstallControlWindowHooks();
}

void Body_ControlDialog() {
  if (bodyDone) return;
  bodyDone = true;
}

bool Initialize_ControlDialog() {
  SettingsRecord& s = Settings_Setup;
  // Height 0 means "not chosen yet". It must be settled before the next call, which places the
  // window by its bottom edge: top 100 and height 78 give 178.
  if (s.CtrlHeight == 0) s.CtrlHeight = DefaultHeight();
  if (!InitializeRecord_ModDialogUt(&Dialog_ControlDialog, ItemVector_ControlDialog, true, true,
                                    "Control Window", "Control", s.DialogFont, s.DialogFontSize,
                                    ItemCount_ControlDialog, s.CtrlLeft,
                                    int16_t(s.CtrlTop + s.CtrlHeight), s.CtrlWidth, s.CtrlHeight,
                                    kVersion)) {
    OK_Alert("Cannot setup Control Dialog");
    return false;
  }
  // At this point the record is already set up, so a failure has to shut it down before returning;
  // the failure above returns without that.
  if (!Initialize_ModDialog(&Dialog_ControlDialog, 0, FillDialog_76, CreateMenuLists_72, true,
                            true, false, s.CtrlShow, false, "N")) {
    Shutdown_ModDialog(&Dialog_ControlDialog);
    OK_Alert("Cannot initialize Control Dialog");
    return false;
  }
  // Its rows stay in sight: the windows made before it at a start move off it, and those made
  // later are placed off it.
  KeepUncovered_ModWindow(Dialog_ControlDialog.GraphWin);
  SetMaxZoom_ModDialogUt(&Dialog_ControlDialog, s.CtrlLeft, s.CtrlTop, 620, 100, true, false);
  // Must follow Initialize_ModDialog, which runs FillDialog_76: before that Item() finds nothing,
  // and procedures and drag fields would silently be left unattached.
  FillProcs_79();
  Dialog_ControlDialog.Procs.Close = HideDialog_50;
  Dialog_ControlDialog.Procs.Broadcast = BroadcastCall_71;
  FillDragFields_80();
  SetPGFPoolItems_52(false);
  // No redraw here, since Update_ModDialog below draws the finished window once.
  UpdateProtocolPool_ControlDialog(false);
  // The "Switch to" list is out of sight unless items are being configured.
  MoveSwitchList(IconConfiguration() || RecordingActive_ModDialog);
  CheckAllValues_ModDialogUt(&Dialog_ControlDialog);
  DoUpdateStatus_37(false);
  Update_ModDialog(&Dialog_ControlDialog);
  StoreAndAlert_ModDialog(&Dialog_ControlDialog, "Control");
  SetBeforeRecordProc_MacrosTools(DoBeforeRecord_68);
  return true;
}

void Recreate_ControlDialog() {
  bool saved = false;
  BlockAsyncUpdates_DialogUt(saved);
  SettingsRecord& s = Settings_Setup;
  ScaleDialogPos_SetupProcs(&Dialog_ControlDialog, true, s.CtrlLeft, s.CtrlTop, s.CtrlWidth,
                            s.CtrlHeight, s.CtrlShow);
  // Makes Initialize_ControlDialog compute the height afresh, as the changed settings may have
  // added or removed bars or fixed buttons.
  s.CtrlHeight = 0;
  struct Key {
    KeyCode key;
    char character;
    ModifierSet modifiers;
    bool anyModifiers, frontOnly;
  } keys[ItemCount_ControlDialog + 1] = {};
  const bool inFront =
      Dialog_ControlDialog.Open && Dialog_ControlDialog.Shown && Dialog_ControlDialog.InFront;
  // Keys and the front state must be copied before the shutdown, since the items are cleared and
  // filled anew. Item numbers do not depend on the settings, so the number is enough to match old
  // and new items.
  for (int32_t i = 1; i <= ItemCount_ControlDialog; ++i)
    if (const DialogItem* it = qm::dialog::ItemOf(&Dialog_ControlDialog, i))
      keys[i] = {it->CmdKey, it->CmdChar, it->CmdModifiers, it->AnyModifiers, it->KeyOnlyInFront};
  Shutdown_ModDialog(&Dialog_ControlDialog);
  ClearRecord_ModDialogUt(&Dialog_ControlDialog);
  for (DialogItem*& item : ItemVector_ControlDialog) item = nullptr;
  if (Initialize_ControlDialog()) {
    // Codes 0 and 1 are not put back; 0 is also what remains for a number that had no item. Such
    // items keep whatever the new build gave them.
    for (int32_t i = 1; i <= ItemCount_ControlDialog; ++i)
      if (keys[i].key > 1)
        SetCommandKey_ModDialogUt(&Dialog_ControlDialog, i, keys[i].key, keys[i].character,
                                  keys[i].modifiers, keys[i].anyModifiers, keys[i].frontOnly);
    if (inFront) BringToFront_ModDialog(&Dialog_ControlDialog);
  } else {
    OK_Alert("ControlDialog failed to recreate.");
  }
  // Reached after success and failure alike. An early return added above would leave asynchronous
  // updates blocked.
  RestoreAsyncUpdates_DialogUt(saved);
}

void Shutdown_ControlDialog() {
  Shutdown_ModDialog(&Dialog_ControlDialog);
}

int16_t DefaultHeight_ControlDialog() { return qm::control::DefaultHeight(); }
