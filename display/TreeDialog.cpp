// The "Replay" window: creation, the items and their procedures, the mapping of clicks and
// scroll buttons to tree-view actions, the level limits and the queue of scroll presses that
// arrive while a replay walk runs.
#include "TreeDialog.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <string_view>

#include "ControlLink.h"
#include "CopyToClipboard.h"
#include "DialogUt.h"
#include "Graphics.h"
#include "MacEnv.h"
#include "OsciDialog.h"
#include "ModDialogIcons.h"
#include "ModDialogLoop.h"
#include "ModDialogMouse.h"
#include "RemoteState.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "Mouse.h"
#include "Pulsed.h"
#include "RealTime.h"
#include "SettingsRecord.h"
#include "SetupProcs.h"
#include "Strings.h"
#include "StateRecord.h"
#include "StimRun.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeProcs.h"
#include "TreeTools.h"
#include "TreeUtil.h"

DialogRecord Dialog_TreeDialog;
DialogItem* ItemVector_TreeDialog[32];

namespace qm::tree {
ReplayClockProc ReplayClock = GetTime_RealTime;
}  // namespace qm::tree

using namespace qm::tree;

namespace {

// The level limits the tree view was last built with.
uint8_t BuiltLow_ = 0;
uint8_t BuiltHigh_ = 4;

// A selection made at its own level where the level limits do not show that level (the whole
// file while the view shows groups to traces): it stays the selection until a step in the view
// or a new selection moves it, and the view shows the node that stands for it meanwhile.
void* Held_ = nullptr;

// Scroll presses received while a replay walk was running; the most recent is handled first.
int32_t EventStack_3[kStackSize];
int32_t EventStackIndex_5 = 0;

constexpr uint8_t kMacro = 1;
constexpr uint8_t kNoMacro = 0;
constexpr ModifierSet kShiftKey = 0x02;
constexpr ModifierSet kOptionKey = 0x08;
constexpr ModifierSet kControlKey = 0x10;

// The design width of the two rows of items; the zoomed window is this wide.
constexpr int16_t kDesignWidth = 440;
constexpr int16_t kDesignHeight = 300;

DialogRecord* D() { return &Dialog_TreeDialog; }
SettingsRecord& S() { return Settings_Setup; }
TreeHandle* T() { return State_StimBase.CurrTree; }
bool FileOpen() { return T() != nullptr && T()->DataFile.IsOpen; }
TreeView View() { return T() ? static_cast<TreeView>(T()->TreeView) : nullptr; }

DialogItem* Item(int32_t n) {
  if (!Dialog_TreeDialog.Open) return nullptr;
  DialogItem* item = qm::dialog::ItemOf(D(), n);
  return item && item->Kind != kNotKnownItem ? item : nullptr;
}

void Redraw(int32_t n) {
  if (Item(n)) UpdateItem_ModDialog(D(), n);
}

// The rebuild flag: the tree view must be created again from the data tree.
bool& RebuildFlag() { return T()->SecondFlag; }
// The reset flag: the tree view must be drawn again from its anchor before the next action.
bool& ResetFlag() { return T()->TreeWindowReset; }

int32_t Tracing() { return S().Tracing; }

bool Held() { return Held_ != nullptr && T() && T()->SelectionTarget == Held_; }

// The node the view shows for a selected node: the node itself at a level the view shows;
// above those levels its first descendant on the lowest, below them its ancestor on the
// highest.
void* ShownFor(void* node) {
  if (!node) return node;
  while (GetLevel_Tree(node) < S().LowShow && Entries_Tree(node) > 0) node = Get_Tree(node, 1);
  while (GetLevel_Tree(node) > S().HighShow && GetParent_Tree(node)) node = GetParent_Tree(node);
  return node;
}

// Marks the tree view for redrawing at the framework's next update.
void MarkForUpdate_17() {
  Dialog_TreeDialog.NeedsUpdate = true;
  if (Dialog_TreeDialog.Open) ForceUpdate_ModDialog(D());
}

// ---- tree view actions --------------------------------------------------------------------------

bool DoResetTree_18() {
  if (!View()) return false;
  if (ResetFlag()) {
    ResetFlag() = false;
    if (FileOpen()) ResetSelection_TreeDialog();
  }
  return Entries_Tree(T()->DataRoot) > 0;
}

bool ProcessTreeSelection_23(uint8_t action, ModifierSet modifiers) {
  if (!DoResetTree_18()) return false;
  if (!FileOpen()) return true;
  TreeHandle& t = *T();
  const bool shift = (modifiers & kShiftKey) != 0;
  const bool control = (modifiers & kControlKey) != 0;
  bool showChildren = shift && control;
  if (action == 3 || action == 4 || (action >= 6 && action <= 10)) showChildren = true;
  TreeView view = View();
  // A step in the view starts from the node the view shows: a selection held at a level the
  // view does not show ends here.
  if (Held()) t.SelectionTarget = ShownFor(t.SelectionTarget);
  Held_ = nullptr;
  Process_TreeUtil(view, t.SelectionAnchor, t.SelectionTarget, action, showChildren, shift,
                   control);
  MarkForUpdate_17();
  if (t.SelectionTarget == nullptr) {
    WriteAlertLine_TermIO("error in Tree selection");
    return false;
  }
  GetRelatives_TreeTools(t, t.SelectionTarget);
  if (t.CurrLevel >= 5) {
    WriteAlertLine_TermIO("Strange Level in Pulsed Tree encountered");
    return false;
  }
  return true;
}

// At most five steps: right while the selection lies above low, left while below high.
void SetLevel_24(int32_t low, int32_t high) {
  for (int32_t i = 0; i < 5 && T(); ++i) {
    const int32_t level = T()->CurrLevel;
    if (level < low) {
      if (!ProcessTreeSelection_23(qm::kTreeRight, 0)) return;
    } else if (level > high) {
      if (!ProcessTreeSelection_23(qm::kTreeLeft, 0)) return;
    } else {
      return;
    }
  }
}

// The Text and Label buttons follow the level of the selection: only the root, groups and series
// carry a text (a series calls it its comment), and the root has no label.
void UpdateTextAndLabel() {
  TreeHandle* t = T();
  if (!t) return;
  const int32_t level = t->CurrLevel;
  if (DialogItem* text = Item(kText)) {
    text->Enabled = level <= SeriesLevel_Pulsed;
    Assign_Strings(text->Text, std::string_view(level == SeriesLevel_Pulsed ? "Comment" : "Text"));
    Redraw(kText);
  }
  if (DialogItem* label = Item(kLabel)) {
    label->Enabled = level != RootLevel_Pulsed;
    Redraw(kLabel);
  }
}

void UpdateTargetAndItems_29() {
  TreeHandle* t = T();
  if (!t) return;
  const int32_t level = t->CurrLevel;
  void* group = level >= GroupLevel_Pulsed ? t->CurrGroup : nullptr;
  void* series = level >= SeriesLevel_Pulsed ? t->CurrSeries : nullptr;
  void* sweep = level >= SweepLevel_Pulsed ? t->CurrSweep : nullptr;
  auto* trace = level >= TraceLevel_Pulsed ? static_cast<TraceRecord*>(t->CurrTrace) : nullptr;
  UpdateStatistics_OsciDialog(group, series, sweep, trace,
                              sweep ? Entries_Tree(t->CurrSeries) : 0);
  UpdateParameters_TreeProcs();
  UpdateTextAndLabel();
}

bool InterpretEvent_32(uint8_t action, ModifierSet modifiers) {
  if (Replaying_TreeProcs) {
    WriteAlertLine_TermIO("Cannot replay while replaying... ");
    return false;
  }
  if (State_StimBase.AcquiringSeries) {
    WriteAlertLine_TermIO("Cannot replay while acquiring... ");
    return false;
  }
  if (!ProcessTreeSelection_23(action, modifiers)) return false;
  const bool show = action == 2 || (S().AutoShow && T()->CurrLevel >= Tracing());
  if (show && (action == 2 || action == 4 || action == 6 || action == 11)) {
    if (!ShowAndAnalyze_TreeProcs(true, true)) return false;
    UpdateTargetAndItems_29();
  } else if (show && action == 3) {
    if (!ShowAndAnalyze_TreeProcs(true, false)) return false;
  } else {
    UpdateTargetAndItems_29();
  }
  if (action == 1) {
    TreeHandle& t = *T();
    const bool shift = (modifiers & kShiftKey) != 0;
    const bool control = (modifiers & kControlKey) != 0;
    if ((modifiers & kOptionKey) != 0) {
      if (shift || control) SetMarkFromLast_TreeTools(t, false, shift, control);
      ResetSelection_TreeProcs();
    } else if (shift) {
      MarkAllChildren_TreeTools(t, t.SelectionTarget, false);
      ResetSelection_TreeProcs();
    } else if (control) {
      UnmarkAllChildren_TreeTools(t, t.SelectionTarget, false);
      ResetSelection_TreeProcs();
    }
  }
  return true;
}

// ---- the tree view item -------------------------------------------------------------------------

void HandleTreeSelection_55() {
  const uint8_t key = ActiveKey_ModDialogTools;
  const ModifierSet modifiers = ActiveModifiers_ModDialogTools;
  // A played-back click has already put the selection on its node (the recorded mouse position
  // means nothing now): the current node is drawn again as current.
  if (PlaybackActive_MacrosTools)
    InterpretEvent_32(qm::kTreeShowCurrent, modifiers);
  else if (key == '0')
    InterpretEvent_32(qm::kTreeClick, modifiers);
  else if (key == '1')
    InterpretEvent_32(qm::kTreeNothing, modifiers);
}

// The sweep last drawn as recording (compared, never read: it may have gone since).
void* RecordingDrawn_ = nullptr;

// The tree view's field procedure: the label and number of a node of each level. The sweep
// being recorded is not in the data file yet (a Break or the program's end may drop it): its
// box says so in place of its label.
void TreeField(void* node, int32_t level, void* userData, char* name, int nameHigh, char* number,
               int numberHigh, bool& highlight) {
  IconVavar_TreeTools(node, level, static_cast<TreeHandle*>(userData), name, nameHigh, number,
                      numberHigh, highlight);
  if (level == SweepLevel_Pulsed && NotKept_StimRun(node)) {
    Assign_Strings(name, nameHigh, "recording");
    RecordingDrawn_ = node;
  }
}

bool InitTreeHandle_33() {
  SettingsRecord& s = S();
  TreeHandle* t = T();
  const DialogItem* area = Item(kTreeSelect);
  if (!t || !area) return false;
  if (s.HighShow < s.LowShow || s.HighShow > 4) {
    s.LowShow = 0;
    s.HighShow = 4;
  }
  GraphWindow window = area->KindPart.OnscreenWindow;
  if (!window) return false;
  SetFont_ModDialogUt(window, s.TreeFont, s.TreeFontSize, 0);
  TreeView view = View();
  const bool ok = Initialize_TreeUtil(view, s.LowShow, s.HighShow, window, TreeField, t,
                                      s.TreeIconRGB, s.TreeSelectRGB, s.TreeLineRGB,
                                      area->Background);
  t->TreeView = view;
  if (!ok) return false;
  const int32_t left = GetLeftLevel_TreeUtil(view);
  const int32_t right = GetRightLevel_TreeUtil(view);
  if (left >= 0 && left != s.LowShow) {
    s.LowShow = uint8_t(left);
    Redraw(kLowShow);
  }
  if (right >= 0 && right != s.HighShow) {
    s.HighShow = uint8_t(right);
    Redraw(kHighShow);
  }
  BuiltLow_ = s.LowShow;
  BuiltHigh_ = s.HighShow;
  return true;
}

void DoResetTreeWindow_38(bool clear) {
  TreeHandle* t = T();
  if (!t) return;
  if (View()) GetRelatives_TreeTools(*t, t->SelectionTarget);
  if (!Dialog_TreeDialog.Open || !Dialog_TreeDialog.Shown) return;
  const DialogItem* area = Item(kTreeSelect);
  // The trees in memory outlive a close (until the next New or Open replaces them); they belong
  // to no open file, so the view is not built from them and the area stays empty.
  if (!FileOpen()) {
    if (area && area->KindPart.OnscreenWindow) ClearWindow_Graphics(area->KindPart.OnscreenWindow);
    return;
  }
  if (clear && area && area->KindPart.OnscreenWindow)
    ClearWindow_Graphics(area->KindPart.OnscreenWindow);
  if (RebuildFlag() || !View()) {
    RebuildFlag() = Dialog_TreeDialog.Iconized;
    ResetFlag() = true;
    if (!InitTreeHandle_33()) return;
  }
  if (ResetFlag() && t->SelectionAnchor && t->SelectionTarget) {
    ResetFlag() = false;
    // The anchor and the current node move into the shown levels; a current node the view
    // shows stays where it is.
    while (GetLevel_Tree(t->SelectionAnchor) < S().LowShow && Entries_Tree(t->SelectionAnchor) > 0)
      t->SelectionAnchor = Get_Tree(t->SelectionAnchor, 1);
    // A held selection keeps its level; the view shows the node that stands for it.
    if (!Held()) t->SelectionTarget = ShownFor(t->SelectionTarget);
    ResetSelection_TreeDialog();
  }
  GetRelatives_TreeTools(*t, t->SelectionTarget);
}

void PrepareUpdateProc_39() {
  if (!T()) return;
  ResetFlag() = true;
  DoResetTreeWindow_38(false);
}

// ---- level limits -------------------------------------------------------------------------------

void CheckTracing_40(bool redraw) {
  SettingsRecord& s = S();
  const uint8_t before = s.Tracing;
  if (s.Tracing < s.LowShow)
    s.Tracing = s.LowShow;
  else if (s.Tracing > s.HighShow)
    s.Tracing = s.HighShow;
  if (redraw && s.Tracing != before) Redraw(kTracing);
}

void SetLimit(bool low) {
  if (ActiveSelectionMode_ModDialogTools == kStillSelecting) return;
  SettingsRecord& s = S();
  uint8_t& value = low ? s.LowShow : s.HighShow;
  if (value == (low ? BuiltLow_ : BuiltHigh_)) return;
  if (low && s.HighShow < s.LowShow) {
    s.HighShow = s.LowShow;
    Redraw(kHighShow);
  } else if (!low && s.LowShow > s.HighShow) {
    s.LowShow = s.HighShow;
    Redraw(kLowShow);
  }
  BuiltLow_ = s.LowShow;
  BuiltHigh_ = s.HighShow;
  if (T()) {
    RebuildFlag() = true;
    ResetFlag() = true;
  }
  CheckTracing_40(true);
  DoResetTreeWindow_38(true);
  // The selection may have moved into the levels now shown.
  UpdateTextAndLabel();
}

void SetLowLimit_41() { SetLimit(true); }
void SetHighLimit_42() { SetLimit(false); }

void SetTracing_43() {
  if (ActiveSelectionMode_ModDialogTools == kStillSelecting) return;
  CheckTracing_40(false);
}

void ApplyVisible_44() {
  TreeHandle* t = T();
  if (!t || !t->DataRoot) return;
  const uint8_t level = S().ShowLevel;
  for (int32_t g = 1; g <= Entries_Tree(t->DataRoot); ++g) {
    void* group = Get_Tree(t->DataRoot, g);
    SetShowChildren_Tree(group, level > 1);
    for (int32_t e = 1; e <= Entries_Tree(group); ++e) {
      void* series = Get_Tree(group, e);
      SetShowChildren_Tree(series, level > 2);
      for (int32_t w = 1; w <= Entries_Tree(series); ++w)
        SetShowChildren_Tree(Get_Tree(series, w), level > 3);
    }
  }
  UpdateTreeWindow_TreeProcs();
}

// ---- scroll buttons -----------------------------------------------------------------------------

void ShowScrollItems_45() {
  if (!Dialog_TreeDialog.Open) return;
  const bool show = FileOpen();
  const DialogItem* end = Item(kScrollEnd);
  const bool changed = end && end->Visible != show;
  for (int32_t i = kScrollLeft; i <= kResizeRectDown; ++i)
    if (DialogItem* item = Item(i)) {
      if (!show && item->Visible) HideItem_ModDialog(D(), i);
      item->Visible = show;
    }
  if (changed) Update_ModDialog(D());
}

// Shift marks the node with its children, control unmarks them.
void SetMarkOfTarget_30(void* node, ModifierSet modifiers) {
  if (!node || !T()) return;
  if ((modifiers & kShiftKey) != 0)
    MarkAllChildren_TreeTools(*T(), node, false);
  else if ((modifiers & kControlKey) != 0)
    UnmarkAllChildren_TreeTools(*T(), node, false);
}

void SetMarkOfPreviousSelection_31(int32_t item, ModifierSet modifiers) {
  if ((modifiers & (kShiftKey | kControlKey)) == 0 || !T()) return;
  void* current = T()->SelectionTarget;
  void* previous = item == kScrollDown ? LastSister_Tree(current)
                   : item == kScrollUp ? NextSister_Tree(current)
                                       : nullptr;
  if (!previous) return;
  SetMarkOfTarget_30(previous, modifiers);
  ResetSelection_TreeProcs();
}

void HandleScrollEvent_52(int32_t item, ModifierSet modifiers) {
  if (!FileOpen() || !View()) return;
  bool saved = false;
  BlockAsyncUpdates_DialogUt(saved);
  uint8_t action = 0;
  bool repeats = false;
  bool forward = false;
  switch (item) {
    case kScrollLeft: action = qm::kTreeLeft; break;
    case kScrollRight: action = qm::kTreeRight; break;
    case kScrollHome: action = qm::kTreeFirst; break;
    case kScrollPageUp: action = qm::kTreePageUp; repeats = true; break;
    case kScrollUp: action = qm::kTreeUp; repeats = true; break;
    case kScrollDown: action = qm::kTreeDown; repeats = true; forward = true; break;
    case kScrollPageDown: action = qm::kTreePageDown; repeats = true; forward = true; break;
    case kScrollEnd: action = qm::kTreeLast; break;
    default:
      RestoreAsyncUpdates_DialogUt(saved);
      return;
  }
  DialogItem* button = Item(item);
  for (;;) {
    int32_t x = 0, y = 0;
    GetMouseLocation_ModDialogMouse(x, y);
    const double deadline = ButtonDown_Mouse() ? ReplayClock() + S().ScrollRate : 0;
    if (button) {
      button->Inverted = true;
      Redraw(item);
    }
    const bool ok = InterpretEvent_32(action, modifiers);
    if (ok) SetMarkOfPreviousSelection_31(item, modifiers);
    if (button) {
      button->Inverted = false;
      Redraw(item);
    }
    if (!repeats || !ok) break;
    bool again = false;
    for (;;) {
      GetMouseLocation_ModDialogMouse(x, y);
      if (!ButtonDown_Mouse() || AbortAction_ModDialog || State_StimBase.RunState >= 4) break;
      void* current = T() ? T()->SelectionTarget : nullptr;
      if ((forward ? NextSister_Tree(current) : LastSister_Tree(current)) == nullptr) break;
      if (ReplayClock() >= deadline) {
        again = true;
        break;
      }
      Poll_ModDialogLoop();
    }
    if (!again) break;
  }
  Redraw(item);
  RestoreAsyncUpdates_DialogUt(saved);
}

void DoScroll_53() {
  const int32_t item = ActiveItem_ModDialogTools;
  if (Replaying_TreeProcs) {
    if (EventStackIndex_5 < kStackSize) EventStack_3[EventStackIndex_5++] = item;
    return;
  }
  HandleScrollEvent_52(item, ActiveModifiers_ModDialogTools);
}

void ScrollNextEvent_54(KeyCode&, uint8_t&, ModifierSet&) {
  if (EventStackIndex_5 == 0 || Replaying_TreeProcs) return;
  const uint8_t run = State_StimBase.RunState;
  if (run == 1 || run == 2) return;
  if (run != 0) {
    EventStackIndex_5 = 0;
    return;
  }
  const int32_t item = EventStack_3[--EventStackIndex_5];
  HandleScrollEvent_52(item, 0);
}

// ---- buttons ------------------------------------------------------------------------------------

void MarkIt_25() {
  if (!T() || !T()->SelectionTarget) return;
  MarkAllChildren_TreeTools(*T(), T()->SelectionTarget, false);
  ResetSelection_TreeProcs();
}

void UnmarkIt_26() {
  if (!T() || !T()->SelectionTarget) return;
  UnmarkAllChildren_TreeTools(*T(), T()->SelectionTarget, false);
  ResetSelection_TreeProcs();
}

void ShowChildren_27() {
  if (!T() || !T()->SelectionTarget) return;
  ShowChildren_TreeTools(*T(), false);
  ResetSelection_TreeProcs();
}

void HideChildren_28() {
  if (!T() || !T()->SelectionTarget) return;
  HideChildren_TreeTools(*T(), false);
  ResetSelection_TreeProcs();
}

void SetTreeLabel_51() { TreeLabel_TreeProcs(10); }

void SwitchToWindow_50() {
  if (const DialogItem* list = Item(kWindowSwitch))
    qm::Switcher.listSwitch(*static_cast<const uint8_t*>(list->Variable));
}

void ShowChildrenSymbol_56(int32_t item) {
  SimpleFrame_ModDialogIcons(item);
  ShowIcon_ModDialogIcons(item);
}

void HideChildrenSymbol_57(int32_t item) {
  SimpleFrame_ModDialogIcons(item);
  HideIcon_ModDialogIcons(item);
}

// ---- window callbacks ---------------------------------------------------------------------------

bool HelpProc_48(int32_t item) {
  const bool guarded = item == kTreeSelect || item == kShowIt ||
                       (item >= kScrollLeft && item <= kScrollEnd);
  if (!guarded) return false;
  if (State_StimBase.RunState == 1) {
    WriteAlertLine_TermIO("## Cannot start a new process while waiting... ## ");
    return true;
  }
  // A macro played back during a series may select: it is the user's own recorded sequence.
  if (State_StimBase.AcquiringSeries && !PlaybackActive_MacrosTools) {
    WriteAlertLine_TermIO("## Cannot select while acquiring... ## ");
    return true;
  }
  return false;
}

void ResizeProc_37(int32_t kind) {
  if (Dialog_TreeDialog.Iconized) return;
  if (kind == 0) {
    FillWindowAndScrollFields_36();
    CreateItemWindow_ModDialogUt(D(), kTreeSelect);
    if (const DialogItem* t = qm::dialog::ItemOf(D(), 0, true)) {
      S().TreeWidth = int16_t(t->ItemRect.right - t->ItemRect.left);
      S().TreeHeight = int16_t(t->ItemRect.bottom - t->ItemRect.top);
    }
  }
  if ((kind == 0 || kind == 1) && View()) {
    RebuildFlag() = true;
    Update_ModDialog(D());
  }
}

void ConditionalActivate_47() {
  if (Dialog_TreeDialog.Active) return;
  SetCopyPasteProcs_CopyToClipboard(true, ToClipboard_TreeProcs, false, nullptr);
  ShowScrollItems_45();
}

bool HideDialog_49(int32_t) {
  Hide_ModDialog(D());
  return true;
}

void CustomColors_34() {
  for (int32_t i : {kShowChildren, kHideChildren})
    if (DialogItem* item = qm::dialog::ItemOf(D(), i)) item->Background = S().ButtonRGB;
}

void ResetColors_35() {
  if (!Dialog_TreeDialog.Open) return;
  SetColors_DialogUt(D(), CustomColors_34);
  Update_ModDialog(D());
}

void SetTreeFont_58() {
  if (const DialogItem* area = Item(kTreeSelect))
    if (area->KindPart.OnscreenWindow)
      SetFont_ModDialogUt(area->KindPart.OnscreenWindow, S().TreeFont, S().TreeFontSize, 0);
  UpdateTreeWindow_TreeProcs();
}

bool BroadcastCall_59(int32_t message) {
  return AnswerBroadcast_DialogUt(D(), message, ResetColors_35, SetTreeFont_58, kWindowSwitch);
}

// ---- building -----------------------------------------------------------------------------------

void Fill(int32_t item, uint8_t kind, std::string_view name, uint8_t macro, std::string_view text,
          int16_t left, int16_t bottom, int16_t width, int16_t height) {
  FillTextField_ModDialogUt(D(), item, kind, name.data(), int(name.size()) - 1, macro,
                            text.data(), int(text.size()) - 1, left, bottom, width, height);
}

void FillDialog_64() {
  DialogRecord* const previous = DialogPtr_ModDialog;
  DialogPtr_ModDialog = D();
  // First row: "Text", "Label" and the level limits as a sentence.
  constexpr int16_t r1 = 16;
  constexpr int16_t h = 14;
  // "Text" is as wide as its series-level caption "Comment".
  Fill(kText, kButtonItem, "Text", kMacro, "Text", 2, r1, 56, h);
  Fill(kLabel, kButtonItem, "Label", kMacro, "Label", 60, r1, 36, h);
  Fill(kLowShowH, kTextItem, "LowShowH", kNoMacro, "show", 96, r1, 28, h);
  Fill(kLowShow, kListItem, "LowShow", kMacro, "", 124, r1, 50, h);
  Fill(kHighShowH, kTextItem, "HighShowH", kNoMacro, "to", 174, r1, 14, h);
  Fill(kHighShow, kListItem, "HighShow", kMacro, "", 188, r1, 50, h);
  Fill(kTracingH, kTextItem, "TracingH", kNoMacro, "tracing", 238, r1, 38, h);
  Fill(kTracing, kListItem, "Tracing", kMacro, "", 276, r1, 50, h);
  Fill(kVisibleH, kTextItem, "VisibleH", kNoMacro, "visible", 326, r1, 34, h);
  Fill(kVisible, kListItem, "Visible", kMacro, "", 360, r1, 44, h);
  Fill(kApplyVisible, kButtonItem, "ApplyVisible", kMacro, "apply", 406, r1, 32, h);
  // Second row.
  constexpr int16_t r2 = 33;
  Fill(kShowIt, kButtonItem, "ShowIt", kMacro, "Show", 2, r2, 40, h);
  Fill(kMarkIt, kButtonItem, "MarkIt", kMacro, "Mark", 44, r2, 38, h);
  Fill(kUnmarkIt, kButtonItem, "UnmarkIt", kMacro, "Unmark", 84, r2, 46, h);
  Fill(kShowChildren, kButtonItem, "ShowChildren", kMacro, "", 134, r2 - 1, 13, 12);
  Fill(kHideChildren, kButtonItem, "HideChildren", kMacro, "", 150, r2 - 1, 13, 12);
  Fill(kMarkByName, kButtonItem, "MarkByName", kMacro, "Mark All", 166, r2, 52, h);
  Fill(kNameString, kEditTextItem, "NameString", kMacro, "", 220, r2, 108, h);
  Fill(kRateH, kTextItem, "RateH", kNoMacro, "repeat rate", 330, r2, 62, h);
  Fill(kRate, kDragItem, "Rate", kMacro, "", 394, r2, 44, h);
  // The tree view fills the rest; the scroll buttons are placed for the window size later.
  Fill(kTreeSelect, kGWindowItem, "TreeSelect", kMacro, "", 0, kDesignHeight - 15,
       kDesignWidth - 15, kDesignHeight - 15 - 36);
  const int16_t s = int16_t(std::lround(14.0 / (ScreenFactor_MacEnv > 0 ? ScreenFactor_MacEnv : 1)));
  constexpr std::string_view names[] = {"ScrollLeft", "ScrollRight",    "ScrollHome",
                                        "ScrollPageUp", "ScrollUp",     "ScrollDown",
                                        "ScrollPageDown", "ScrollEnd"};
  for (int32_t i = kScrollLeft; i <= kScrollEnd; ++i)
    Fill(i, kUserItem, names[i - kScrollLeft], kMacro, "", 0, s, s, s);
  Fill(kResizeRectDown, kUserItem, "ResizeRectDown", kNoMacro, "", 0, s, s, s);
  Fill(kWindowSwitch, kListItem, "WindowSwitch", kMacro, "", 2, r2, 100, 15);
  MoveHideIcon_DialogUt(kWindowSwitch, false);

  for (int32_t i = 1; i <= kItemCount; ++i) {
    const bool own = i == kTreeSelect || i == kNameString || (i >= kScrollLeft && i <= kResizeRectDown);
    if (DialogItem* item = qm::dialog::ItemOf(D(), i); item && !own) item->Justification = 1;
  }
  FillDragField_ModDialogUt(D(), kRate, " s", 1, kLongRealValue, 8, 3,
                            0.001, 0.01, 1, 1, false, 0);
  SetColors_DialogUt(D(), CustomColors_34);
  DialogPtr_ModDialog = previous;
}

void CreateLevelList_61(int32_t item) {
  CreateMenuList_ModDialogUt(D(), item, "");
  for (const char* level : {"Root", "Group", "Series", "Sweep", "Trace"})
    AddListItem_ModDialogUt(D(), item, level, int(std::char_traits<char>::length(level)) - 1);
}

void CreateMenuLists_62() {
  for (int32_t i : {kLowShow, kHighShow, kTracing, kVisible}) CreateLevelList_61(i);
  EnableItemInList_ModDialogUt(D(), kVisible, 1, false);
  for (int32_t i = kScrollLeft; i <= kResizeRectDown; ++i)
    if (DialogItem* item = qm::dialog::ItemOf(D(), i)) item->Visible = false;
  qm::Switcher.createMenuList(D(), kWindowSwitch);
}

void Bind(int32_t item, void* variable, DialogProc execute) {
  if (Item(item)) FillProcField_ModDialogUt(D(), item, variable, execute, nullptr);
}

void FillProcs_60() {
  SettingsRecord& s = S();
  Bind(kTreeSelect, nullptr, HandleTreeSelection_55);
  if (DialogItem* area = Item(kTreeSelect)) area->Executable = true;
  Bind(kShowIt, nullptr, ShowTarget_TreeProcs);
  Bind(kMarkIt, nullptr, MarkIt_25);
  Bind(kUnmarkIt, nullptr, UnmarkIt_26);
  Bind(kShowChildren, nullptr, ShowChildren_27);
  Bind(kHideChildren, nullptr, HideChildren_28);
  if (Item(kNameString)) FillEdittextField_ModDialogUt(D(), kNameString, LabelToMark_TreeProcs, 31);
  Bind(kMarkByName, nullptr, MarkByName_TreeProcs);
  Bind(kText, nullptr, TreeText_TreeProcs);
  Bind(kLabel, nullptr, SetTreeLabel_51);
  Bind(kLowShow, &s.LowShow, SetLowLimit_41);
  Bind(kHighShow, &s.HighShow, SetHighLimit_42);
  Bind(kTracing, &s.Tracing, SetTracing_43);
  Bind(kVisible, &s.ShowLevel, nullptr);
  Bind(kApplyVisible, nullptr, ApplyVisible_44);
  Bind(kRate, &s.ScrollRate, nullptr);
  for (int32_t i = kScrollLeft; i <= kScrollEnd; ++i) {
    Bind(i, nullptr, DoScroll_53);
    if (DialogItem* item = Item(i)) {
      item->Executable = true;
      item->NoTracking = true;
      item->DrawProc = i == kScrollLeft    ? LeftArrow_DialogUt
                       : i == kScrollRight ? RightArrow_DialogUt
                       : i <= kScrollUp    ? UpArrow_DialogUt
                                           : DownArrow_DialogUt;
    }
  }
  if (DialogItem* corner = Item(kResizeRectDown)) corner->DrawProc = SimpleFrame_ModDialogIcons;
  if (DialogItem* b = Item(kShowChildren)) b->DrawProc = ShowChildrenSymbol_56;
  if (DialogItem* b = Item(kHideChildren)) b->DrawProc = HideChildrenSymbol_57;
  Bind(kWindowSwitch, &s.WindowSwitch[82], SwitchToWindow_50);
  if (DialogItem* list = Item(kWindowSwitch)) list->ClickExecutes = true;
  DialogCallbacks& p = Dialog_TreeDialog.Procs;
  SetProcs_ModDialog(D(), HelpProc_48, ResizeProc_37, ConditionalActivate_47, p.Deactivate,
                     ScrollNextEvent_54, p.NotProcessed, p.AfterEvent, PrepareUpdateProc_39,
                     HideDialog_49, BroadcastCall_59, p.ExecuteCheck);
}

}  // namespace

// ---- placement ------------------------------------------------------------------------------------

namespace {

// The two rows' items where they were filled in (scaled to the screen), kept so that a
// resize can lay them out again from the same start.
constexpr int32_t kRowItems[] = {kText,      kLabel,    kLowShowH,     kLowShow,   kHighShowH,
                                 kHighShow,  kTracingH, kTracing,      kVisibleH,  kVisible,
                                 kApplyVisible, kShowIt, kMarkIt,      kUnmarkIt,  kShowChildren,
                                 kHideChildren, kMarkByName, kNameString, kRateH,  kRate};
Rect HomeRects_[kItemCount + 1];
bool HomeKept_ = false;

void KeepHomeRects() {
  for (int32_t i : kRowItems)
    if (const DialogItem* item = qm::dialog::ItemOf(D(), i)) HomeRects_[i] = item->ItemRect;
  HomeKept_ = true;
}

bool InFirstRowTail(int32_t i) {
  return i == kTracingH || i == kTracing || i == kVisibleH || i == kVisible || i == kApplyVisible;
}
bool InSecondRowTail(int32_t i) { return i == kNameString || i == kRateH || i == kRate; }
bool InSecondRow(int32_t i) {
  return (i >= kShowIt && i <= kMarkByName) || i == kRateH || i == kRate;
}

// A window narrower than the two rows shows each row's second half on a row of its own
// below it, so that every item stays whole; the extra height is taken from the tree view.
// Returns the top of the tree view.
int16_t PlaceRows(int16_t w, int16_t c) {
  if (!HomeKept_) return c;
  const Rect& first = HomeRects_[kText];
  const Rect& second = HomeRects_[kShowIt];
  const int16_t pitch = int16_t(second.bottom - first.bottom);
  int16_t rowsRight = 0;
  for (int32_t i : kRowItems) rowsRight = std::max(rowsRight, HomeRects_[i].right);
  const bool narrow = w < rowsRight + first.left;
  const int16_t dx1 = int16_t(HomeRects_[kTracingH].left - first.left);
  const int16_t dx2 = int16_t(HomeRects_[kNameString].left - second.left);
  for (int32_t i : kRowItems) {
    DialogItem* item = qm::dialog::ItemOf(D(), i);
    if (!item) continue;
    Rect r = HomeRects_[i];
    if (narrow) {
      int16_t dx = 0, dy = 0;
      if (InFirstRowTail(i)) {
        dx = dx1;
        dy = pitch;
      } else if (InSecondRowTail(i)) {
        dx = dx2;
        dy = int16_t(2 * pitch);
      } else if (InSecondRow(i)) {
        dy = pitch;
      }
      r = Rect{int16_t(r.top + dy), int16_t(r.left - dx), int16_t(r.bottom + dy),
               int16_t(r.right - dx)};
    }
    item->ItemRect = r;
  }
  return narrow ? int16_t(c + 2 * pitch) : c;
}

}  // namespace

void FillWindowAndScrollFields_36() {
  const DialogItem* t = qm::dialog::ItemOf(D(), 0, true);
  if (!t) return;
  const int16_t w = int16_t(t->ItemRect.right - t->ItemRect.left);
  const int16_t height = int16_t(t->ItemRect.bottom - t->ItemRect.top);
  const int16_t c = PlaceRows(w, int16_t(std::lround(36.0 * ScreenFactor_MacEnv)));
  const int16_t h = std::max<int16_t>(height, int16_t(c + 85));
  auto place = [](int32_t item, int16_t top, int16_t left, int16_t bottom, int16_t right) {
    if (DialogItem* i = qm::dialog::ItemOf(D(), item)) i->ItemRect = Rect{top, left, bottom, right};
  };
  place(kTreeSelect, c, 0, int16_t(h - 15), int16_t(w - 15));
  const int16_t x0 = int16_t(w - 14);
  place(kScrollHome, c, x0, int16_t(c + 14), w);
  place(kScrollPageUp, int16_t(c + 15), x0, int16_t(c + 29), w);
  place(kScrollUp, int16_t(c + 30), x0, int16_t(c + 44), w);
  place(kResizeRectDown, int16_t(h - 14), x0, h, w);
  place(kScrollEnd, int16_t(h - 29), x0, int16_t(h - 15), w);
  place(kScrollPageDown, int16_t(h - 44), x0, int16_t(h - 30), w);
  place(kScrollDown, int16_t(h - 59), x0, int16_t(h - 45), w);
  place(kScrollLeft, int16_t(h - 14), int16_t(w - 44), h, int16_t(w - 30));
  place(kScrollRight, int16_t(h - 14), int16_t(w - 29), h, int16_t(w - 15));
}

int32_t qm::tree::QueuedPresses(int32_t* items, int32_t capacity) {
  for (int32_t i = 0; i < EventStackIndex_5 && i < capacity; ++i) items[i] = EventStack_3[i];
  return EventStackIndex_5;
}

// ---- lifecycle ------------------------------------------------------------------------------------

bool Initialize_TreeDialog() {
  SettingsRecord& s = S();
  TreeHandle* t = T();
  if (t && !t->DataTree && !CreateTrees_TreeTools(*t)) return false;
  if (s.TreeWidth <= 124) s.TreeWidth = 124;
  if (s.TreeHeight <= 80) s.TreeHeight = 80;
  if (t) RebuildFlag() = true;
  if (!InitializeRecord_ModDialogUt(D(), ItemVector_TreeDialog, true, true, "Replay", "Replay",
                                    s.DialogFont, s.DialogFontSize, kItemCount, s.TreeLeft,
                                    int16_t(s.TreeTop + s.TreeHeight), s.TreeWidth, s.TreeHeight,
                                    900))
    return false;
  if (!Initialize_ModDialog(D(), 0, FillDialog_64, CreateMenuLists_62, true, true, false,
                            s.TreeShow, false, "R"))
    return false;
  DialogRecord* const previous = DialogPtr_ModDialog;
  DialogPtr_ModDialog = D();
  KeepHomeRects();
  FillWindowAndScrollFields_36();
  CreateItemWindow_ModDialogUt(D(), kTreeSelect);
  // Zoomed: the full height of the main screen, the width of the two rows of items.
  SetMaxZoom_ModDialogUt(D(), 0, 0, kDesignWidth, 0, true, false);
  FillProcs_60();
  DialogPtr_ModDialog = previous;
  CheckAllValues_ModDialogUt(D());
  ShowScrollItems_45();
  Update_ModDialog(D());
  StoreAndAlert_ModDialog(D(), "Replay");
  if (!t) return true;
  return InitTreeHandle_33();
}

void InitModule_TreeDialog() {
  InitModule_TreeUtil();
  ClearRecord_ModDialogUt(D());
  for (DialogItem*& item : ItemVector_TreeDialog) item = nullptr;
  HomeKept_ = false;
  Held_ = nullptr;
  EventStackIndex_5 = 0;
  ReplayClock = GetTime_RealTime;
}

void Shutdown_TreeDialog() {
  Shutdown_ModDialog(D());
  if (T()) T()->TreeView = nullptr;
  Shutdown_TreeUtil();
}

void ScaleDialogPos_TreeDialog(bool read) {
  SettingsRecord& s = S();
  ScaleDialogPos_SetupProcs(D(), read, s.TreeLeft, s.TreeTop, s.TreeWidth, s.TreeHeight,
                            s.TreeShow);
}

void ShowWindow_TreeDialog() {
  if (FileOpen() && Dialog_TreeDialog.Open) Show_ModDialog(D());
}

void BringToFront_TreeDialog() {
  if (Dialog_TreeDialog.Open) BringToFront_ModDialog(D());
}

void FileOpenedOrMerged_TreeDialog() { ShowScrollItems_45(); }

void FileClosed_TreeDialog() {
  ShowScrollItems_45();
  Held_ = nullptr;
  if (T()) {
    TreeView view = View();
    Close_TreeUtil(view);
    T()->TreeView = nullptr;
    RebuildFlag() = true;
    DoResetTreeWindow_38(true);  // the closed file's nodes leave the area at once
  }
}

void NewSelection_TreeDialog(void* node, bool clear) {
  TreeHandle* t = T();
  if (!t || !node) return;
  Held_ = nullptr;
  const int32_t level = GetLevel_Tree(node);
  if (!clear) SetLevel_24(level, level);
  // The view keeps its place: it is drawn from where the node is seen with what lies before it,
  // not from the node itself, which would leave it alone at the top after every series.
  t->SelectionAnchor = clear ? node : AnchorFor_TreeUtil(View(), node);
  t->SelectionTarget = node;
  ResetFlag() = true;
  DoResetTreeWindow_38(clear);
  if (clear) SetLevel_24(level, level);
  // A selection made by the program (a file opened, trees reset) moves the buttons too.
  UpdateTextAndLabel();
}

void ResetTreeWindow_TreeDialog() {
  if (!T()) return;
  ResetFlag() = true;
  DoResetTreeWindow_38(true);
  // The selection may have moved to another level (a deleted target's survivor).
  UpdateTextAndLabel();
}

void RecordingKept_TreeDialog() {
  if (RecordingDrawn_ == nullptr || RecordingDrawn_ == SweepNotKept_StimRun()) return;
  RecordingDrawn_ = nullptr;
  ResetSelection_TreeDialog();
}

void ResetSelection_TreeDialog() {
  TreeHandle* t = T();
  if (!t || !View()) return;
  void* shown = ShownFor(t->SelectionTarget);
  InitSelect_TreeUtil(View(), t->SelectionAnchor, shown);
  MarkForUpdate_17();
}

void qm::tree::SelectAtItsLevel(void* node) {
  TreeHandle* t = T();
  if (!t || !node) return;
  NewSelection_TreeDialog(node, false);
  t->SelectionTarget = node;
  Held_ = node;
  GetRelatives_TreeTools(*t, node);
  UpdateTextAndLabel();
}

void MoveRight_TreeDialog(int32_t level) {
  // A selection held above the shown levels steps on from the node the view shows for it.
  if (Held()) level = std::max(level, GetLevel_Tree(ShownFor(T()->SelectionTarget)));
  while (level < Tracing() && ProcessTreeSelection_23(qm::kTreeRight, 0)) ++level;
}

void MoveLeft_TreeDialog(int32_t level) {
  const int32_t from = level;
  while (level < Tracing() && ProcessTreeSelection_23(qm::kTreeLeft, 0)) ++level;
  // The view steps up no further than its lowest shown level: a walk that began above it (the
  // whole file as an export's target) comes back to where it began all the same, held there.
  TreeHandle* t = T();
  if (!t || !t->SelectionTarget || from < 0) return;
  const int32_t at = GetLevel_Tree(t->SelectionTarget);
  if (at <= from || from >= S().LowShow) return;
  if (void* up = GetAncestor_Tree(t->SelectionTarget, at - from)) {
    t->SelectionTarget = up;
    Held_ = up;
    GetRelatives_TreeTools(*t, up);
    UpdateTextAndLabel();
  }
}

void MoveSelection_TreeDialog(void* parent, void* node, int32_t level, bool step) {
  TreeHandle* t = T();
  if (!t) return;
  void* selected[] = {t->CurrRoot, t->CurrGroup, t->CurrSeries, t->CurrSweep, t->CurrTrace};
  if (step && level >= 1 && level <= 4 && node != selected[level] && level == t->CurrLevel &&
      level <= Tracing()) {
    if (GetShowChildren_Tree(parent)) {
      ProcessTreeSelection_23(qm::kTreeDown, 0);
    } else {
      for (void* p = parent; p && !GetShowChildren_Tree(p); p = GetParent_Tree(p))
        if (!ProcessTreeSelection_23(qm::kTreeLeft, 0)) break;
    }
  }
  MoveRight_TreeDialog(t->CurrLevel);
}
