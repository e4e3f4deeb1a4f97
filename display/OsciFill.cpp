/*
 * Lays out the items of the oscilloscope window and moves them when its size changes.
 * FillDialog_OsciFill places them in design units, has ResizeItems_OsciFill carry them to the size
 * held in the settings, and then sets the colours. CreateMenuLists_OsciFill has to come after it,
 * because it puts the Y arrows beside the rectangles the Y fields have by then. Resizing works by
 * differences, so the item rectangles are themselves the state that must agree with the old size a
 * caller passes.
 */
#include "OsciFill.h"

#include <algorithm>

#include <string_view>

#include "ControlLink.h"
#include "DialogUt.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "OsciBase.h"
#include "OsciDialog.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "TraceBuffer.h"

using namespace qm::osci;

namespace {

constexpr uint8_t kMacro = 1;    // recorded in macros, addressed by name
constexpr uint8_t kNoMacro = 0;

// Layout units of the design size 400 x 289. The right column starts at kColumn.
constexpr int16_t kColumn = 302;
constexpr int16_t kColumnWidth = 96;
constexpr int16_t kArrowWidth = 20;    // the Y arrows left of the Y fields
constexpr int16_t kArrowHeight = 13;
constexpr int16_t kLabelLeft = kColumn + kArrowWidth + 2;
constexpr int16_t kSmallButton = 18;   // "R" and "><"
constexpr int16_t kAreaRight = 298;    // right edge of the drawing area
constexpr int16_t kTopRow = 17;        // bottom of the row along the top edge
constexpr int16_t kLine = 16;          // one line more for the user name

DialogRecord* Dialog() { return &Dialog_OsciDialog; }

// The position is the lower left corner, with y counted downwards: a bottom of 35 and a height of
// 14 cover 21 to 35. Texts are passed with the index of their last character, so an empty one
// gives -1.
void Fill(int32_t item, uint8_t kind, std::string_view name, uint8_t macro, std::string_view text,
          int16_t left, int16_t bottom, int16_t width, int16_t height) {
  FillTextField_ModDialogUt(Dialog(), item, kind, name.data(), int(name.size()) - 1, macro,
                            text.data(), int(text.size()) - 1, left, bottom, width, height);
}

void Centre(int32_t item) {
  if (DialogItem* i = qm::dialog::ItemOf(Dialog(), item)) i->Justification = 1;
}

}  // namespace

void FillDialog_OsciFill() {
  const SettingsRecord& s = Settings_Setup;
  // The dialog is made the current one while it is filled; the previous pointer has to be put back
  // at the end.
  DialogRecord* const previous = DialogPtr_ModDialog;
  DialogPtr_ModDialog = Dialog();
  // The user's name takes one line at the very top in good-laboratory-practice mode.
  const int16_t d = State_StimBase.GLPMode ? kLine : 0;
  // With two or more channels the Y controls edit the common slot 0, so there is no trace to
  // choose and its items are not filled.
  const bool traceChoice = s.MultiChannels <= 1;
  // Without the trace choice the items below it move up to close the gap.
  const int16_t up = traceChoice ? 0 : 21;
  // Turns a design position into the actual one; below marks the items under the trace choice.
  // With the user name line shown and the trace choice absent, the filter label at 85 goes to 85 +
  // 16 - 21 = 80.
  auto col = [d, up](int16_t bottom, bool below) {
    return int16_t(bottom + d - (below ? up : 0));
  };

  // The bound buttons lie over the top of the drawing area.
  Fill(kMoveLLeft, kButtonItem, "MoveLLeft", kMacro, "<-", 4, col(35, false), 22, 14);
  Fill(kMoveLRight, kButtonItem, "MoveLRight", kMacro, "->", 28, col(35, false), 22, 14);
  Fill(kToNotebook, kButtonItem, "ToNotebook", kMacro, "To Notebook", 52, col(35, false), 64, 14);
  Fill(kMoveRLeft, kButtonItem, "MoveRLeft", kMacro, "<<-", 118, col(35, false), 26, 14);
  Fill(kMoveRRight, kButtonItem, "MoveRRight", kMacro, "->>", 146, col(35, false), 26, 14);
  // The lower edge stays at 287 and the user name line is taken from the height: the area starts
  // at 19, or at 35 with that line, two units under the top row either way.
  Fill(kOsciWindow, kOffscreenItem, "OsciWindow", kNoMacro, "", 2, kDesignHeight - 2,
       kAreaRight - 2, int16_t(kDesignHeight - 2 - 19 - d));
  // Does not go through col, since it occupies the very line by which the others are moved down.
  Fill(kUsername, kTextItem, "Username", kNoMacro, "", 2, 15, 300, 14);
  Fill(kMeasure, kSwitchItem, "Measure", kMacro, "Measure", 134, col(kTopRow, false), 50, 15);
  Fill(kScan, kSwitchItem, "Scan", kMacro, "Scan", 186, col(kTopRow, false), 40, 15);
  Fill(kCursors, kSwitchItem, "Cursors", kMacro, "Cursors", 228, col(kTopRow, false), 52, 15);
  Fill(kStatistics, kFramedTextItem, "Statistics", kNoMacro, "", 3, col(kTopRow, false), 127, 14);
  Fill(kFreeze, kSwitchItem, "Freeze", kMacro, "Freeze", 282, col(kTopRow, false), 40, 15);
  Fill(kRepaint, kButtonItem, "Repaint", kMacro, "Repaint", 324, col(kTopRow, false), 42, 15);
  Fill(kWipe, kButtonItem, "Wipe", kMacro, "Wipe", 368, col(kTopRow, false), 30, 15);

  Fill(kOverlSwp, kSwitchItem, "OverlSwp", kMacro, "Overl.Swp", kColumn, col(34, false),
       kColumnWidth, 14);
  Fill(kOverlSer, kSwitchItem, "OverlSer", kMacro, "Overl.Ser", kColumn, col(50, false),
       kColumnWidth, 14);
  if (traceChoice) {
    Fill(kDispTraceCol, kTextItem, "DispTraceCol", kNoMacro, "", kColumn, col(55, false),
         kColumnWidth, 3);
    Fill(kDispTrace, kListItem, "DispTrace", kMacro, "", kColumn, col(71, false), kColumnWidth,
         15);
  }
  Fill(kDFilterT, kTextItem, "DFilterT", kNoMacro, "Dig. Filter", kColumn, col(85, true),
       kColumnWidth, 13);
  Fill(kDFilter, kDragItem, "DFilter", kMacro, "", kColumn, col(100, true), kColumnWidth, 14);
  // The label ends two units before its button: 324 + 54 = 378, and the button starts at 380. The
  // text is a start value that ConfigureTrace_OsciDialog replaces according to the Y mode.
  Fill(kYScaleT, kTextItem, "YScaleT", kNoMacro, "Y-scale", kLabelLeft, col(115, true),
       kColumnWidth - kArrowWidth - 2 - kSmallButton - 2, 13);
  Fill(kResetY, kButtonItem, "ResetY", kMacro, "R", kColumn + kColumnWidth - kSmallButton,
       col(115, true), kSmallButton, 13);
  // Starts 22 units inside the column to leave room for the arrows, which CreateMenuLists_OsciFill
  // adds.
  Fill(kYScale, kDragItem, "YScale", kMacro, "", kLabelLeft, col(130, true),
       kColumnWidth - kArrowWidth - 2, 14);
  Fill(kYOffsetT, kTextItem, "YOffsetT", kNoMacro, "Y-offs.", kLabelLeft, col(145, true),
       kColumnWidth - kArrowWidth - 2 - kSmallButton - 2, 13);
  Fill(kYCenter, kButtonItem, "YCenter", kMacro, "><", kColumn + kColumnWidth - kSmallButton,
       col(145, true), kSmallButton, 13);
  Fill(kYOffset, kDragItem, "YOffset", kMacro, "", kLabelLeft, col(160, true),
       kColumnWidth - kArrowWidth - 2, 14);
  Fill(kAutoSweep, kButtonItem, "AutoSweep", kMacro, "Auto Swp", kColumn, col(177, true), 47, 14);
  Fill(kAutoYScaleSeries, kButtonItem, "AutoYScaleSeries", kMacro, "Auto Ser", kColumn + 49,
       col(177, true), 47, 14);
  Fill(kXminT, kTextItem, "XminT", kNoMacro, "X-min", kColumn, col(191, true), kColumnWidth, 13);
  Fill(kXmin, kDragItem, "Xmin", kMacro, "", kColumn, col(206, true), kColumnWidth, 14);
  Fill(kXmaxT, kTextItem, "XmaxT", kNoMacro, "X-max", kColumn, col(221, true),
       kColumnWidth - kSmallButton - 2, 13);
  Fill(kResetX, kButtonItem, "ResetX", kMacro, "R", kColumn + kColumnWidth - kSmallButton,
       col(221, true), kSmallButton, 13);
  Fill(kXmax, kDragItem, "Xmax", kMacro, "", kColumn, col(236, true), kColumnWidth, 14);
  Fill(kPageH, kTextItem, "PageH", kMacro, "Page", kColumn, col(251, true),
       kColumnWidth - kSmallButton - 2, 13);
  Fill(kResetP, kButtonItem, "ResetP", kMacro, "R", kColumn + kColumnWidth - kSmallButton,
       col(251, true), kSmallButton, 13);
  Fill(kPageLeft, kButtonItem, "PageLeft", kMacro, "", kColumn, col(266, true), 18, 14);
  // The field runs from 322 to 378, two units clear of the page buttons on both sides.
  Fill(kPage, kDragItem, "Page", kMacro, "", kColumn + 20, col(266, true), kColumnWidth - 40, 14);
  Fill(kPageRight, kButtonItem, "PageRight", kMacro, "", kColumn + kColumnWidth - 18,
       col(266, true), 18, 14);
  Fill(kWindowSwitch, kListItem, "WindowSwitch", kMacro, "", kColumn, col(284, true),
       kColumnWidth, 15);

  for (int32_t item : {kMoveLLeft, kMoveLRight, kToNotebook, kMoveRLeft, kMoveRRight, kDFilter,
                       kDFilterT, kYScale, kYOffset, kXmin, kXmax, kPage})
    Centre(item);

  // The filter and the page keep one format, so they are set up here; the Y and X fields get
  // theirs from the configure procedures, according to their mode.
  FillDragField_ModDialogUt(Dialog(), kDFilter, " Hz", 3, kLongRealValue, 6, 6, 1, 0, 200000, 1,
                            true, 1);
  FillDragField_ModDialogUt(Dialog(), kPage, "", 1, kLongRealValue, 7, 1, 0.1, 1, 10000, 1, false,
                            0);

  if (AmplOnly_StimBase) {
    // The amplifier-only variant shows the drawing area alone.
    for (int32_t i = kUsername; i <= kPageH; ++i)
      if (DialogItem* item = qm::dialog::ItemOf(Dialog(), i)) item->Visible = false;
    // Given in design units, because ResizeItems_OsciFill below still adds the difference to the
    // stored size.
    if (DialogItem* area = qm::dialog::ItemOf(Dialog(), kOsciWindow))
      area->ItemRect = Rect{2, 2, int16_t(kDesignHeight - 2), int16_t(kDesignWidth - 2)};
  } else if (!State_StimBase.GLPMode) {
    if (DialogItem* name = qm::dialog::ItemOf(Dialog(), kUsername)) name->Visible = false;
  }

  ResizeItems_OsciFill(s.OsciWidth, s.OsciHeight, kDesignWidth, kDesignHeight);
  MoveHideIcon_DialogUt(kWindowSwitch, false);
  CustomColors_OsciFill();
  DialogPtr_ModDialog = previous;
}

void CreateMenuLists_OsciFill() {
  DialogRecord* dialog = Dialog();
  qm::Switcher.createMenuList(dialog, kWindowSwitch);
  // Without the trace choice FillDialog_OsciFill leaves this item unfilled, and there is no list
  // to build.
  if (qm::dialog::ItemOf(dialog, kDispTrace)->Kind == kListItem) {
    CreateMenuList_ModDialogUt(dialog, kDispTrace, "");
    AppendTraceMenuList_TraceBuffer(dialog, kDispTrace, true, "");
  }
  if (AmplOnly_StimBase) return;
  // Two arrows stacked at the left edge of each Y field, "Dec" above "Inc".
  auto arrows = [dialog](int32_t field, int32_t dec, int32_t inc, std::string_view decName,
                         std::string_view incName) {
    // The rectangle is the one after resizing. For a field at left 324 and bottom 130 the arrows
    // start at 302, Dec covers 104 to 117 and Inc 117 to 130.
    const Rect r = qm::dialog::ItemOf(dialog, field)->ItemRect;
    const int16_t left = int16_t(r.left - kArrowWidth - 2);
    Fill(dec, kUserItem, decName, kMacro, "", left, int16_t(r.bottom - kArrowHeight),
         kArrowWidth, kArrowHeight);
    Fill(inc, kUserItem, incName, kMacro, "", left, r.bottom, kArrowWidth, kArrowHeight);
    for (int32_t i : {dec, inc}) qm::dialog::ItemOf(dialog, i)->Size = 9;
  };
  arrows(kYScale, kYScaleDec, kYScaleInc, "YScaleDec", "YScaleInc");
  arrows(kYOffset, kYOffsetDec, kYOffsetInc, "YOffsetDec", "YOffsetInc");
}

namespace {

// "Freeze" and the buttons beside it follow the right edge; in a window narrower than its
// design they would come to lie over the pointer switches. The statistics line gives up the
// room instead (down to a width that still shows a value), and takes it back as the window
// widens again.
void FitTopRow(DialogRecord* dialog) {
  constexpr int16_t kStatisticsWidth = 127, kNarrowestStatistics = 40, kGap = 2;
  DialogItem* statistics = qm::dialog::ItemOf(dialog, kStatistics);
  const DialogItem* cursors = qm::dialog::ItemOf(dialog, kCursors);
  const DialogItem* freeze = qm::dialog::ItemOf(dialog, kFreeze);
  if (statistics == nullptr || cursors == nullptr || freeze == nullptr) return;
  const int16_t width = int16_t(statistics->ItemRect.right - statistics->ItemRect.left);
  // The free units between the switches and "Freeze"; in the design size 282 - 2 - 280 = 0, so
  // nothing moves.
  const int16_t room = int16_t(freeze->ItemRect.left - kGap - cursors->ItemRect.right);
  int16_t shift = 0;  // how far the switches move right (negative: left)
  // Narrowed by 30, room is -30 and the line shrinks from 127 to 97; widened again, room is 30 and
  // it returns to 127. Narrowed by 100, it gives up 87 and stays at 40.
  if (room < 0)
    shift = int16_t(-std::min<int>(-room, std::max(0, width - kNarrowestStatistics)));
  else if (width < kStatisticsWidth)
    shift = int16_t(std::min<int>(room, kStatisticsWidth - width));
  if (shift == 0) return;
  statistics->ItemRect.right = int16_t(statistics->ItemRect.right + shift);
  // The switches move by as much as the right edge of the statistics line, which keeps the gap
  // between them; "Freeze" stays where it is.
  for (int32_t i : {kMeasure, kScan, kCursors}) RepositionItem_ModDialogUt(dialog, i, shift, 0);
}

}  // namespace

// Shifts by the change in size, so the old size must be the one the items are laid out for; a
// wrong one would leave them displaced.
void ResizeItems_OsciFill(int32_t newWidth, int32_t newHeight, int32_t oldWidth,
                          int32_t oldHeight) {
  DialogRecord* dialog = Dialog();
  const int16_t dx = int16_t(newWidth - oldWidth);
  const int16_t dy = int16_t(newHeight - oldHeight);
  if (DialogItem* area = qm::dialog::ItemOf(dialog, kOsciWindow)) {
    // The upper left corner is fixed, so the area takes up the whole change in both directions.
    area->ItemRect.right = int16_t(area->ItemRect.right + dx);
    area->ItemRect.bottom = int16_t(area->ItemRect.bottom + dy);
    if (dialog->Open) CreateItemWindow_ModDialogUt(dialog, kOsciWindow);
  }
  DialogRecord* const previous = DialogPtr_ModDialog;
  DialogPtr_ModDialog = dialog;
  const bool iconMode = ConfigMode_ModDialogTools != 0;
  if (!iconMode) MoveHideIcon_DialogUt(kWindowSwitch, true);
  // The items at the right keep their distance to the right edge and their height. The loop runs
  // over item numbers, so a new item numbered between kFreeze and kWindowSwitch moves along as
  // well.
  if (dx != 0)
    for (int32_t i = kFreeze; i <= kWindowSwitch; ++i) RepositionItem_ModDialogUt(dialog, i, dx, 0);
  if (!iconMode) MoveHideIcon_DialogUt(kWindowSwitch, false);
  // Has to follow the loop, as it measures the room up to the new place of "Freeze".
  FitTopRow(dialog);
  DialogPtr_ModDialog = previous;
}

void CustomColors_OsciFill() {
  SetColors_DialogUt(Dialog(), nullptr);
}
