// The layout of the Analysis window and the listing of the functions of the active method.
#include "OnlineFill.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "Buffer.h"
#include "BufferText.h"
#include "ControlLink.h"
#include "CopyToClipboard.h"
#include "Decode.h"
#include "DialogUt.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "OnlineBase.h"
#include "OnlineDialog.h"
#include "OnlineProcs.h"
#include "ScrapUtil.h"
#include "SettingsRecord.h"
#include "Strings.h"
#include "TermIO.h"
#include "TraceBuffer.h"
#include "Tree.h"

using namespace qm::online;

namespace {

constexpr uint8_t kMacro = 1;
constexpr uint8_t kNoMacro = 0;
constexpr uint8_t kBold = 1;
// The bottom argument is the lower edge of an item, counted down the window, so rows of this
// height with a gap of 2 stand 17 apart: 53, 70, 87.
constexpr int16_t kRow = 15;          // height of a row of buttons, lists and fields
constexpr int16_t kTitle = 13;        // height of a group title bar
// The left column runs from 4 to 212 and the right one from 216 to 425, which leaves 4 between
// them; a wider item on the left would reach into the right column.
constexpr int16_t kRight = 216;       // left edge of the right column of a group

DialogRecord* D() { return &Dialog_OnlineDialog; }

// FillDialog_OnlineFill and CreateMenuLists_OnlineFill both ask this and must get the same answer:
// with several channels the trace items and the third graph are not filled, and no lists are made
// for them.
bool MultiChannel() { return Settings_Setup.MultiChannels > 1; }

// Framed text, numbers, edit texts and lists are left-justified.
void Fill(int32_t item, uint8_t kind, std::string_view name, uint8_t macro, std::string_view text,
          int16_t left, int16_t bottom, int16_t width, int16_t height) {
  // Name and text go over with the index of their last character instead of their length, so
  // "Copy" passes 3 and an empty text passes -1.
  FillTextField_ModDialogUt(D(), item, kind, name.data(), int(name.size()) - 1, macro, text.data(),
                            int(text.size()) - 1, left, bottom, width, height);
  // Comes after the fill call so that this setting is written last; the other kinds keep the
  // justification that call gave them.
  if (kind == kFramedTextItem || kind == kDragItem || kind == kEditTextItem || kind == kListItem)
    if (DialogItem* i = qm::dialog::ItemOf(D(), item)) i->Justification = 0;
}

// Group titles, sub-group titles and the number labels of the slots: bold in the dialog font
// size.
void FillBold(int32_t item, uint8_t kind, std::string_view name, uint8_t macro,
              std::string_view text, int16_t left, int16_t bottom, int16_t width, int16_t height) {
  Fill(item, kind, name, macro, text, left, bottom, width, height);
  if (DialogItem* i = qm::dialog::ItemOf(D(), item)) {
    i->Style = kBold;
    // A font size of zero or less in the settings leaves the size as Fill left it.
    if (Settings_Setup.DialogFontSize > 0) i->Size = Settings_Setup.DialogFontSize;
    i->TextOffset = 2;
  }
}

// A row of begin, page left, four slots with their number labels, page right and end.
void FillSlotRow(int32_t begin, int32_t pageLeft, int32_t pageRight, int32_t end,
                 std::string_view prefix, int32_t firstSlot, int16_t bottom, bool boldLabels) {
  const std::string b(prefix), names[4] = {"Begin", "PageLeft", "PageRight", "End"};
  // The paging buttons frame the slots, at 4 and 22 on the left and at 388 and 406 on the right.
  // With a width of 16 the row ends at 422, short of the title bar's end at 427.
  Fill(begin, kButtonItem, b + names[0], kMacro, "", 4, bottom, 16, kRow);
  Fill(pageLeft, kButtonItem, b + names[1], kMacro, "", 22, bottom, 16, kRow);
  Fill(pageRight, kButtonItem, b + names[2], kMacro, "", 388, bottom, 16, kRow);
  Fill(end, kButtonItem, b + names[3], kMacro, "", 406, bottom, 16, kRow);
  // The button names keep the prefix, but the slots of the functions are named Ana1 to Ana4: the
  // prefix "Func" gives FuncBegin beside Ana1.
  const std::string slot = prefix == "OA" ? "OA" : "Ana";
  for (int32_t s = 0; s < 4; ++s) {
    // Slots start at 42, 128, 214 and 300. The last has its label at 300 and its switch from 314
    // to 384, which leaves 4 before the page button at 388.
    const int16_t left = int16_t(42 + 86 * s);
    const std::string n = slot + std::to_string(s + 1), label = std::to_string(s + 1);
    // A slot and its label have neighbouring item numbers, so the loop steps by two: from kAna1
    // (45) the third slot is 49 and its label 50. The Item enum has to keep this order.
    Fill(firstSlot + 2 * s, kSwitchItem, n, kMacro, "", int16_t(left + 14), bottom, 70, kRow);
    if (boldLabels)
      FillBold(firstSlot + 2 * s + 1, kTextItem, n + "H", kNoMacro, label, left, bottom, 13, kRow);
    else
      Fill(firstSlot + 2 * s + 1, kTextItem, n + "H", kNoMacro, label, left, bottom, 13, kRow);
  }
}

// The rows follow each other at 17, from the title at 36 to the name row at 87. FillFunctions goes
// on at 104, so a further row here moves everything below it.
void FillMethods() {
  FillBold(kOABack, kTextItem, "OABack", kNoMacro, "Analysis Methods", 2, 36, 425, kTitle);
  FillSlotRow(kOABegin, kOAPageLeft, kOAPageRight, kOAEnd, "OA", kOA1, 53, true);
  Fill(kDuplicate, kButtonItem, "Duplicate", kMacro, "Duplicate", 4, 70, 68, kRow);
  Fill(kAssign, kButtonItem, "Assign", kMacro, "Assign", 74, 70, 60, kRow);
  Fill(kCopyToPool, kButtonItem, "CopyToPool", kMacro, "To Pool", 136, 70, 60, kRow);
  Fill(kLoad, kButtonItem, "Load", kMacro, "Load", 250, 70, 56, kRow);
  Fill(kMerge, kButtonItem, "Merge", kMacro, "Merge", 308, 70, 56, kRow);
  Fill(kSave, kButtonItem, "Save", kMacro, "Save", 366, 70, 56, kRow);
  Fill(kName, kEditTextItem, "Name", kMacro, "", 4, 87, 160, kRow);
  Fill(kNew, kButtonItem, "New", kMacro, "New", 190, 87, 56, kRow);
  Fill(kCopy, kButtonItem, "Copy", kMacro, "Copy", 248, 87, 56, kRow);
  Fill(kMove, kButtonItem, "Move", kMacro, "Move", 306, 87, 56, kRow);
  Fill(kDelete, kButtonItem, "Delete", kMacro, "Delete", 366, 87, 56, kRow);
}

// Without traces the five trace items are left unfilled, not hidden.
// ActivateFunctionKind_OnlineFill still names them; its lookup ItemAt gives nil for items of the
// kind kNotKnownItem, and the calls then do nothing.
void FillFunctions(bool traces) {
  FillBold(kFuncBack, kTextItem, "FuncBack", kNoMacro, "Analysis Functions", 2, 104, 425, kTitle);
  // Lies on the title bar itself, with the same bottom and height, and covers its right end from
  // 326 to 426.
  Fill(kWindowSwitch, kListItem, "WindowSwitch", kMacro, "", 326, 104, 100, kTitle);
  FillSlotRow(kFuncBegin, kFuncPageLeft, kFuncPageRight, kFuncEnd, "Func", kAna1, 121, false);
  Fill(kNewFunction, kButtonItem, "NewFunction", kMacro, "New", 4, 138, 50, kRow);
  Fill(kCopyFunction, kButtonItem, "CopyFunction", kMacro, "Copy", 56, 138, 50, kRow);
  Fill(kMoveFunction, kButtonItem, "MoveFunction", kMacro, "Move", 108, 138, 50, kRow);
  Fill(kTypeH, kTextItem, "TypeH", kNoMacro, "Function Type", 162, 138, 76, kRow);
  Fill(kType, kFramedTextItem, "Type", kNoMacro, "", 240, 138, 118, kRow);
  Fill(kChangeFuncKind, kButtonItem, "ChangeFuncKind", kMacro, "Change", 362, 138, 60, kRow);
  FillBold(kFNameH, kTextItem, "FNameH", kNoMacro, "Name", 4, 155, 40, kRow);
  Fill(kFName, kEditTextItem, "FName", kMacro, "", 46, 155, 200, kRow);
  Fill(kDelFunction, kButtonItem, "DelFunction", kMacro, "Delete", 300, 155, 60, kRow);
  Fill(kListFunction, kButtonItem, "ListFunction", kMacro, "List", 362, 155, 60, kRow);

  FillBold(kFInputH, kTextItem, "FInputH", kNoMacro, "Input", 4, 172, 208, kTitle);
  // Left operand, operation and right operand share one row, 4 to 64, 66 to 146 and 148 to 210, so
  // that they read as one expression.
  Fill(kLeftOp, kDragItem, "LeftOp", kMacro, "", 4, 189, 60, kRow);
  Fill(kSourceVal, kListItem, "SourceVal", kMacro, "", 4, 206, 120, kRow);
  Fill(kOperationH, kFramedTextItem, "OperationH", kNoMacro, "operation", 66, 189, 80, kRow);
  Fill(kRightOp, kDragItem, "RightOp", kMacro, "", 148, 189, 62, kRow);
  Fill(kConstant, kDragItem, "Constant", kMacro, "", 126, 206, 84, kRow);
  if (traces) {
    Fill(kYTraceH, kTextItem, "YTraceH", kNoMacro, "Y-Trace", 4, 223, 50, kRow);
    Fill(kYTrace, kListItem, "YTrace", kMacro, "", 56, 223, 154, kRow);
    Fill(kXTraceH, kTextItem, "XTraceH", kNoMacro, "X-Trace", 4, 240, 50, kRow);
    Fill(kXTraceAmpl, kListItem, "XTraceAmpl", kMacro, "", 56, 240, 154, kRow);
    // Takes exactly the rectangle of kXTraceAmpl. That works as long as no function kind shows
    // both, which the two separate kind sets in ActivateFunctionKind_OnlineFill ensure.
    Fill(kXTraceScale, kListItem, "XTraceScale", kMacro, "", 56, 240, 154, kRow);
  }

  FillBold(kFCursorH, kTextItem, "FCursorH", kNoMacro, "Cursors", kRight, 172, 209, kTitle);
  Fill(kSegOffsH, kTextItem, "SegOffsH", kNoMacro, "X-, Y-seg. Offset", kRight, 189, 104, kRow);
  Fill(kXOffs, kDragItem, "XOffs", kMacro, "", 322, 189, 50, kRow);
  Fill(kYOffs, kDragItem, "YOffs", kMacro, "", 374, 189, 50, kRow);
  Fill(kCursor, kButtonItem, "Cursor", kMacro, "Cursor Bounds (%)", kRight, 206, 104, kRow);
  Fill(kLBound, kDragItem, "LBound", kMacro, "", 322, 206, 50, kRow);
  Fill(kRBound, kDragItem, "RBound", kMacro, "", 374, 206, 50, kRow);
  Fill(kCursorSource, kListItem, "CursorSource", kNoMacro, "", kRight, 223, 208, kRow);
  Fill(kCursorAnkerH, kTextItem, "CursorAnkerH", kNoMacro, "Adjust to Position of Function",
       kRight, 240, 150, kRow);
  Fill(kCursorAnker, kListItem, "CursorAnker", kMacro, "", 368, 240, 56, kRow);

  FillBold(kFOutputH, kTextItem, "FOutputH", kNoMacro, "Output", 4, 256, 208, kTitle);
  Fill(kNotebook, kCheckBoxItem, "Notebook", kMacro, "Notebook", 4, 273, 78, kRow);
  Fill(kTargetVal, kListItem, "TargetVal", kMacro, "", 84, 273, 126, kRow);
  Fill(kResultUnitH, kTextItem, "ResultUnitH", kMacro, "Result Unit", 4, 290, 78, kRow);
  Fill(kResultUnit, kEditTextItem, "ResultUnit", kMacro, "", 84, 290, 60, kRow);

  FillBold(kFOptionsH, kTextItem, "FOptionsH", kNoMacro, "Operation Options", kRight, 256, 209,
           kTitle);
  // The text is a first setting; ActivateFunctionKind_OnlineFill changes it to "Ramps only" for
  // the kinds that use the box that way.
  Fill(kDoFit, kCheckBoxItem, "DoFit", kMacro, "Fit", kRight, 273, 88, kRow);
  Fill(kBaseline, kListItem, "Baseline", kMacro, "", 306, 273, 118, kRow);
  Fill(kSearchDir, kListItem, "SearchDir", kMacro, "", kRight, 290, 208, kRow);
  Fill(kAvgPointsH, kTextItem, "AvgPointsH", kNoMacro, "Average Points", kRight, 307, 100, kRow);
  Fill(kAvgPoints, kDragItem, "AvgPoints", kMacro, "", 318, 307, 60, kRow);
  Fill(kParseTextH, kTextItem, "ParseTextH", kNoMacro, "Equation", 4, 324, 58, kRow);
  Fill(kParseEdit, kButtonItem, "ParseEdit", kMacro, "Edit", 64, 324, 40, kRow);
  Fill(kParseText, kEditTextItem, "ParseText", kMacro, "", 106, 324, 318, kRow);
}

// With several channels the group has two graphs and no paging buttons, and the shared X-axis and
// the graph positions are left out as well.
void FillGraphs(bool multi) {
  FillBold(kGraphsBack, kTextItem, "GraphsBack", kNoMacro, "Analysis Graphs", 2, 340, 425, kTitle);
  if (!multi) {
    Fill(kGraphBegin, kButtonItem, "GraphBegin", kMacro, "", 4, 357, 16, kRow);
    Fill(kGraphPageLeft, kButtonItem, "GraphPageLeft", kMacro, "", 22, 357, 16, kRow);
    Fill(kGraphPageRight, kButtonItem, "GraphPageRight", kMacro, "", 388, 357, 16, kRow);
    Fill(kGraphEnd, kButtonItem, "GraphEnd", kMacro, "", 406, 357, 16, kRow);
  }
  const int32_t slots = multi ? 2 : 3;
  for (int32_t s = 0; s < slots; ++s) {
    // Graphs start at 42, 158 and 274. A switch of 64, a gap of 2 and a list of 44 end the third
    // one at 384, just before the page button at 388.
    const int16_t left = int16_t(42 + 116 * s);
    const std::string n = std::to_string(s + 1);
    // The switches are numbered in one run (35 to 37) and their lists in the next (38 to 40),
    // unlike the slots above, where switch and label alternate.
    Fill(kGr1 + s, kSwitchItem, "Gr" + n, kMacro, "Graph" + n, left, 357, 64, kRow);
    Fill(kGr1Active + s, kListItem, "Gr" + n + "Active", kMacro, "", int16_t(left + 66), 357, 44,
         kRow);
  }
  Fill(kGrSave, kButtonItem, "GrSave", kMacro, "Save to Tree", 4, 374, 90, kRow);
  Fill(kGrCopy, kButtonItem, "GrCopy", kMacro, "Copy", 96, 374, 60, kRow);
  Fill(kPrint, kButtonItem, "Print", kMacro, "Print", 158, 374, 60, kRow);

  FillBold(kAxisBack, kTextItem, "AxisBack", kNoMacro, "Scale Axis", 4, 389, 208, kTitle);
  Fill(kOverlay, kCheckBoxItem, "Overlay", kMacro, "Overlay", 4, 403, 68, 13);
  Fill(kOvrlSwp, kCheckBoxItem, "OvrlSwp", kMacro, "OvrlSwp", 74, 403, 70, 13);
  Fill(kWrap, kListItem, "Wrap", kMacro, "", 146, 403, 66, 13);
  Fill(kMinH, kTextItem, "MinH", kNoMacro, "Min", 24, 415, 60, 11);
  Fill(kMaxH, kTextItem, "MaxH", kNoMacro, "Max", 86, 415, 60, 11);
  Fill(kScaleH, kTextItem, "ScaleH", kNoMacro, "Scale", 148, 415, 64, 11);
  Fill(kXH, kTextItem, "XH", kNoMacro, "X", 4, 429, 18, 13);
  Fill(kXMin, kDragItem, "XMin", kMacro, "", 24, 429, 60, 13);
  Fill(kXMax, kDragItem, "XMax", kMacro, "", 86, 429, 60, 13);
  Fill(kXScale, kListItem, "XScale", kMacro, "", 148, 429, 64, 13);
  Fill(kYH, kTextItem, "YH", kNoMacro, "Y", 4, 443, 18, 13);
  Fill(kYMin, kDragItem, "YMin", kNoMacro, "", 24, 443, 60, 13);
  Fill(kYMax, kDragItem, "YMax", kNoMacro, "", 86, 443, 60, 13);
  Fill(kYScale, kListItem, "YScale", kMacro, "", 148, 443, 64, 13);
  Fill(kScMore, kButtonItem, "ScMore", kMacro, "Modify Axis", 4, 458, 100, 14);
  if (!multi) Fill(kSharedX, kCheckBoxItem, "SharedX", kMacro, "Share X-axis", 106, 458, 106, 14);

  FillBold(kEntriesBack, kTextItem, "EntriesBack", kNoMacro, "Graph Entries", kRight, 389, 209,
           kTitle);
  Fill(kXEntryH, kTextItem, "XEntryH", kNoMacro, "X", kRight, 417, 20, 13);
  Fill(kYEntryH, kTextItem, "YEntryH", kNoMacro, "Y", kRight, 431, 20, 13);
  // The Item enum leaves five numbers for each run of entry items (118 to 122, 124 to 128, 130 to
  // 134, 135 to 139). A sixth entry would land on kXEntryH, kYEntryH, kEMore0 and kGraphWinBack.
  for (int32_t e = 0; e < Entries_OnlineTree; ++e) {
    const int16_t left = int16_t(238 + 47 * e);
    const std::string n = std::to_string(e);
    // The check boxes are counted from 1 in name and text, the lists and the "..." button from 0:
    // the first column holds ENr1, EnX0, EnY0 and EMore0.
    Fill(kENr1 + e, kCheckBoxItem, "ENr" + std::to_string(e + 1), kMacro, std::to_string(e + 1),
         left, 403, 45, 13);
    Fill(kEnX0 + e, kListItem, "EnX" + n, kMacro, "", left, 417, 45, 13);
    Fill(kEnY0 + e, kListItem, "EnY" + n, kMacro, "", left, 431, 45, 13);
    Fill(kEMore0 + e, kButtonItem, "EMore" + n, kMacro, "...", left, 445, 45, 13);
  }
  // The graph positions below are what needs the taller window: their last row ends at 501, while
  // without them the lowest row ends at 458.
  if (multi) return;
  Fill(kGraphWinBack, kTextItem, "GraphWinBack", kNoMacro, "Graph Positions", kRight, 460, 209,
       kTitle);
  Fill(kGraphsLabel, kMultiCheckItem, "GraphsLabel", kNoMacro, "", 316, 473, 108, 12);
  Fill(kGraphWin1H, kTextItem, "GraphWin1H", kNoMacro, "Graph in Window 1", kRight, 487, 98, 12);
  Fill(kGraphWin1, kMultiCheckItem, "GraphWin1", kMacro, "", 316, 487, 108, 12);
  Fill(kGraphWin2H, kTextItem, "GraphWin2H", kNoMacro, "Graph in Window 2", kRight, 501, 98, 12);
  Fill(kGraphWin2, kMultiCheckItem, "GraphWin2", kMacro, "", 316, 501, 108, 12);
  // The label row and the two window rows get the same Precision, just as they share left edge and
  // width, so that the three stay in line.
  for (int32_t i : {kGraphsLabel, kGraphWin1, kGraphWin2})
    if (DialogItem* row = qm::dialog::ItemOf(D(), i)) row->Precision = StoredGraphs_OnlineTree;
}

// The order of the entries gives their position in the list. Calls that address an entry count
// from 1, so an entry put in the middle shifts the later ones for them.
void AddEntries(int32_t item, std::initializer_list<const char*> entries) {
  for (const char* e : entries) AddListItem_ModDialogUt(D(), item, e, int(std::strlen(e)));
}

void AddEntry(int32_t item, const std::string& entry) {
  AddListItem_ModDialogUt(D(), item, entry.c_str(), int(entry.size()));
}

// The limit of 32 is also the highest SourceValue the listing accepts as a value. A setting of 0
// counts as 1 and one of 50 as 32, so the index into ValueName runs from 0 to 31.
int32_t ShownValues() {
  return std::clamp<int32_t>(Settings_Setup.ShownListValues, 1, 32);
}

}  // namespace

// Follows the layout that FillGraphs chooses, whose lowest row ends at 458 or at 501; a row added
// there needs these heights raised.
int32_t DialogHeight_OnlineFill() { return MultiChannel() ? 460 : 504; }

void FillDialog_OnlineFill() {
  // MoveHideIcon_DialogUt below takes no dialog, so the global pointer is set to this window
  // during the filling and put back at the end. A return in between would leave it changed for the
  // caller.
  DialogRecord* const previous = DialogPtr_ModDialog;
  DialogPtr_ModDialog = D();
  const bool multi = MultiChannel();
  Fill(kOnlineControl, kListItem, "OnlineControl", kMacro, "", 4, 19, 200, kRow);
  FillMethods();
  FillFunctions(!multi);
  FillGraphs(multi);
  MoveHideIcon_DialogUt(kWindowSwitch, false);
  SetColors_DialogUt(D(), CustomColors_OnlineFill);
  DialogPtr_ModDialog = previous;
}

// Attaches the lists to items that FillDialog_OnlineFill has placed. For each item make comes
// first and the entries are added to the list it created.
void CreateMenuLists_OnlineFill() {
  DialogRecord* d = D();
  auto make = [d](int32_t item) { CreateMenuList_ModDialogUt(d, item, ""); };
  make(kOnlineControl);
  AddEntries(kOnlineControl, {"Use Selected Method", "Auto Stim Control: Pool"});
  // With the assigned pool in use the list has four entries, otherwise three, so "No Analysis"
  // stands at position 4 or 3. Code that reads the selection has to consider the same flag.
  if (UseAssignedPool_OnlineBase) AddEntries(kOnlineControl, {"Auto Stim Control: Assigned"});
  AddEntries(kOnlineControl, {"No Analysis"});
  const int32_t slots = MultiChannel() ? 2 : 3;
  for (int32_t s = 0; s < slots; ++s) {
    make(kGr1Active + s);
    AddEntries(kGr1Active + s, {"Off", "On"});
  }
  for (int32_t e = 0; e < Entries_OnlineTree; ++e)
    for (int32_t item : {kEnX0 + e, kEnY0 + e}) {
      make(item);
      // Item n stands at position n. The "-" takes the position after the last of them and "Select
      // by index..." the one after that.
      for (int32_t n = 1; n <= Graphs_OnlineTree; ++n) AddEntry(item, "Item " + std::to_string(n));
      AddEntries(item, {"-", "Select by index..."});
    }
  make(kCursorAnker);
  // "Off" takes position 1, so Item n stands at position n + 1: Item 4 at position 5.
  AddEntries(kCursorAnker, {"Off"});
  for (int32_t n = 1; n <= 16; ++n) AddEntry(kCursorAnker, "Item " + std::to_string(n));
  for (int32_t item : {kXScale, kYScale}) {
    make(item);
    AddEntries(item, {"Fixed", "Auto after a Series", "Auto after each Sweep", "-",
                      "Fixed with last Min/Max"});
  }
  // These three lists belong to items that FillFunctions leaves out with several channels.
  if (!MultiChannel()) {
    make(kYTrace);
    AppendTraceMenuList_TraceBuffer(d, kYTrace, true, "");
    make(kXTraceAmpl);
    // The fixed entry and the "-" come first, so what AppendTraceMenuList_TraceBuffer adds begins
    // at position 3 here and in kXTraceScale, but at position 1 in kYTrace.
    AddEntries(kXTraceAmpl, {"Compute Theoretical Amplitude", "-"});
    AppendTraceMenuList_TraceBuffer(d, kXTraceAmpl, true, "Amplitude from ");
    make(kXTraceScale);
    AddEntries(kXTraceScale, {"X-Scaling = Time", "-"});
    AppendTraceMenuList_TraceBuffer(d, kXTraceScale, true, "X-Scaling = ");
  }
  make(kSourceVal);
  AddEntries(kSourceVal, {"Use Given Value"});
  make(kTargetVal);
  AddEntries(kTargetVal, {"Not Stored in Values"});
  // Both lists begin with one entry that uses no value and then run in step, so value n stands at
  // position n + 1 in either: value 3 at position 4.
  for (int32_t n = 1; n <= ShownValues(); ++n) {
    const std::string name = qm::dialog::Text(Settings_Setup.ValueName[n - 1]);
    AddEntry(kSourceVal, "Get " + name);
    AddEntry(kTargetVal, "Store in " + name);
  }
  make(kWrap);
  AddEntries(kWrap, {"No Wrap", "Wrap + wipe", "Wrap, no wipe"});
  make(kCursorSource);
  // The two reference choices and the "-" take positions 1 to 3, so copying from function n stands
  // at n + 3: Function-1 at 4, Function-16 at 19.
  AddEntries(kCursorSource, {"Cursors Relative to Segment", "Cursors Relative to Trace", "-"});
  for (int32_t n = 1; n <= 16; ++n)
    AddEntry(kCursorSource, "Cursors: Copy from Function-" + std::to_string(n));
  make(kBaseline);
  // ActivateFunctionKind_OnlineFill enables and disables the third entry by its position, so "Auto
  // Bounds" has to stay third.
  AddEntries(kBaseline, {"Baseline: Zero", "Baseline: Cursor Intersections", "Auto Bounds"});
  make(kSearchDir);
  AddEntries(kSearchDir,
             {"Positive and Negative Crossing", "Positive Crossing", "Negative Crossing"});
  qm::Switcher.createMenuList(d, kWindowSwitch);
}

void FillDragFields_OnlineFill() {
  DialogRecord* d = D();
  for (int32_t item : {kXMin, kXMax, kYMin, kYMax})
    FillDragField_ModDialogUt(d, item, "", kEngineeringFormat, kLongRealValue, 6, 6, 0.1, -1e32,
                              1e32, 1, true, 0);
  // The plain form of the field. SetConstantFormat replaces it by a percentage when a threshold
  // kind becomes active and sets these same values again for the other kinds.
  FillDragField_ModDialogUt(d, kConstant, "", kEngineeringFormat, kLongRealValue, 6, 6, 0, -1e32,
                            1e32, 1, true, 0);
  // Held as 32-bit integers, yet limited to -32767 .. 32767.
  for (int32_t item : {kXOffs, kYOffs})
    FillDragField_ModDialogUt(d, item, "", kIntegerFormat, kInt32Value, 5, 0, 1, -32767, 32767, 1,
                              false, 0);
  // The stored value is a fraction, and the factor 100 makes it the percentage that the "Cursor
  // Bounds (%)" button speaks of: 0.25 shows as 25.0.
  for (int32_t item : {kLBound, kRBound})
    FillDragField_ModDialogUt(d, item, "", kFixedFormat, kLongRealValue, 6, 1, 0.001, -1000, 1000,
                              100, false, 0);
  // The field accepts even numbers too; MakeAvgPointsOdd_OnlineFill corrects them afterwards for
  // the kinds that need an odd count.
  FillDragField_ModDialogUt(d, kAvgPoints, "", kIntegerFormat, kInt16Value, 5, 0, 1, 1, 251, 1,
                            false, 0);
  SetMatrixLimits_OnlineFill();
}

// Separate from the other number fields because the upper limit follows a setting: another call
// brings both operand fields up to a changed OnlineResults.
void SetMatrixLimits_OnlineFill() {
  // A setting of 0 or less counts as 1, so the upper limit does not fall below the lower limit of
  // 1.
  const double results = std::max<int32_t>(1, Settings_Setup.OnlineResults);
  for (int32_t item : {kLeftOp, kRightOp})
    FillDragField_ModDialogUt(D(), item, "", kIntegerFormat, kInt16Value, 5, 0, 1, 1, results, 1,
                              false, 0);
}

// Colours five title bars and the operation text. The setting is read at each call, so a changed
// colour takes effect with the next one.
void CustomColors_OnlineFill() {
  for (int32_t item : {kOABack, kGraphsBack, kAxisBack, kEntriesBack, kOperationH, kFuncBack})
    if (DialogItem* i = qm::dialog::ItemOf(D(), item)) i->Background = Settings_Setup.BackRGB;
}

// ---- function listing --------------------------------------------------------------------------

bool GetFunction_OnlineFill(int32_t n, AnalysisFunctionRecord*& record) {
  // Cleared first, so that the caller holds nil whenever the result is FALSE.
  record = nullptr;
  AnalysisMethodRecord* method = OnlineMethod_OnlineBase;
  // The loops over the functions further down count up from 1 until this test fails, so it also
  // ends them after the last function.
  if (!method || n < 1 || n > Entries_Tree(method)) return false;
  record = static_cast<AnalysisFunctionRecord*>(Get_Tree(method, n));
  return record != nullptr;
}

namespace {

// A listing line ends where a notebook line does (a longer one would go on on the next line).
constexpr std::size_t kLineLength = 255;

// Name is only as current as the last FunctionName_OnlineFill, which is why AppendFunctionText
// calls that first.
std::string ShownName(const AnalysisFunctionRecord& f) {
  return qm::dialog::Text(f.UserName[0] != '\0' ? f.UserName : f.Name);
}

// Has no range check of its own; AppendFunctionText calls it only after valueIndex has confirmed 1
// .. 32.
std::string ValueName(int32_t n) { return qm::dialog::Text(Settings_Setup.ValueName[n - 1]); }

std::string Engineering(double v) {
  char text[40] = {};
  Engineering_Decode(v, text, 8);
  return text;
}

std::string Percent(double v) {
  char text[40] = {};
  Fixed_Decode(v * 100.0, text, 6, 1);
  return text;
}

// Declared ahead because AppendOperand and AppendFunctionText call each other.
void AppendFunctionText(std::string& line, int32_t n, bool nested);

// An operand of function n: the text of the function it names, written nested. Only earlier
// functions are followed, so the expansion always ends.
void AppendOperand(std::string& line, int32_t own, int32_t operand, const char* side) {
  // A function may use only functions with a smaller index. In function 3 of a method with six
  // functions, operand 5 gives the error text, while operand 9 names no function and adds nothing.
  // Operand 0 passes this test and is dropped by AppendFunctionText.
  if (operand >= own) {
    AnalysisFunctionRecord* f = nullptr;
    if (operand < 1 || !GetFunction_OnlineFill(operand, f)) return;
    line += std::string(" ERROR: ") + side + " argument > function index! ";
    return;
  }
  AppendFunctionText(line, operand, true);
}

// Appends the text of function n to the line. A function that names an earlier one twice
// doubles the text at every level, so the expansion stops once the line is full: what would
// follow is cut anyway, and a chain of such functions would otherwise never finish.
void AppendFunctionText(std::string& line, int32_t n, bool nested) {
  // Tested on entry, so a call can still take the line beyond the limit; Line makes the final cut.
  if (line.size() >= kLineLength) return;
  AnalysisFunctionRecord* f = nullptr;
  if (n < 1 || !GetFunction_OnlineFill(n, f)) return;
  // Writes the current name, and for kinds with a fixed unit the unit, into the record itself, so
  // a listing updates the method's records as it reads them.
  FunctionName_OnlineFill(*f);
  const std::string name = ShownName(*f);
  const uint8_t k = f->Kind;
  // Tells whether SourceValue names one of the 32 values; if not, kinds 28 and 98 print Constant
  // instead.
  const bool valueIndex = f->SourceValue >= 1 && f->SourceValue <= 32;
  const char* opText = nullptr;
  const char* closing = "";
  bool twoOperands = false;
  // The kinds that set opText are the operators; those with one operand use RightOperand. Example:
  // functions 1 and 2 of kinds 8 and 9 with TraceCount 1, and function 3 of kind 29 with operands
  // 1 and 2, none with a UserName, make function 3 read "a1+b2 = Max_1 + Min_1".
  switch (k) {
    case 29: opText = " + "; twoOperands = true; break;
    case 30: opText = " - "; twoOperands = true; break;
    case 31: opText = " * "; twoOperands = true; break;
    case 32: opText = " / "; twoOperands = true; break;
    case 65: opText = " in "; twoOperands = true; break;
    case 33: opText = "abs( "; closing = " )"; break;
    case 34: opText = "log( "; closing = " )"; break;
    case 35: opText = "sqr( "; closing = " )"; break;
    case 36: opText = "1 / "; break;
    case 37: opText = "1 / log( "; closing = " )"; break;
    case 38: opText = "1 / sqr( "; closing = " )"; break;
    case 73: opText = "atan( "; closing = " )"; break;
    case 74: opText = "1 / atan( "; closing = " )"; break;
    default: break;
  }
  const char* open = nested ? " [ " : "";
  const char* close = nested ? " ]" : "";
  if (opText) {
    line += open + name + " = ";
    if (twoOperands) AppendOperand(line, n, f->LeftOperand, "left");
    line += opText;
    AppendOperand(line, n, f->RightOperand, "right");
    line += closing;
    line += close;
  } else if (k <= 3 || k == 24 || k == 51 || k == 52 || (k >= 60 && k <= 64)) {
    // Written as the bare name, without the trace suffix that the last two branches add.
    line += name;
  } else if (k == 27) {
    line += open + name + close + " \"" + qm::dialog::Text(f->Equation) + "\"";
  } else if (k == 28) {
    const std::string v = valueIndex ? " = " + ValueName(f->SourceValue)
                                     : " = " + Engineering(f->Constant);
    line += open + name + v + close;
  } else if (k == 98) {
    // Shows the argument in place of the function's name: a value called Peak gives "Y(Peak)".
    const std::string v = valueIndex ? ValueName(f->SourceValue) : " " + Engineering(f->Constant);
    line += open + ("Y(" + v + ")") + close;
  } else if (k >= 89 && k <= 95) {
    // Gives the threshold and its counterpart measured from the other end: a Constant of 0.1 reads
    // 10.0 % and 90.0 %.
    line += name + " :" + Percent(f->Constant) + " % ->" + Percent(1.0 - f->Constant) + " %";
  } else if (k == 100 || k == 101) {
    line += name + "( ";
    // As in AppendOperand only earlier functions are followed, so that the recursion ends. Here an
    // operand beyond the last function also gets the error text, and the operand is written
    // without brackets.
    if (f->LeftOperand >= n)
      line += " ERROR: left argument > function index! ";
    else
      AppendFunctionText(line, f->LeftOperand, false);
    line += " )";
  } else if (f->TraceCount > 32) {
    // Numbers above 32 start again from 1 behind a B: 33 becomes "_B1", while 32 stays "_32".
    line += name + "_B" + std::to_string(f->TraceCount - 32);
  } else {
    line += name + "_" + std::to_string(f->TraceCount);
  }
}

std::string Line(int32_t n) {
  char number[8] = {};
  Integer_Decode(n, number, 3);
  std::string line = std::string(number) + ": ";
  AppendFunctionText(line, n, false);
  // The limit covers the number and the colon too, so they take their share of the 255 characters.
  if (line.size() > kLineLength) line.resize(kLineLength);
  return line;
}

}  // namespace

void ListFunction_OnlineFill() {
  Expand_OnlineProcs();
  WriteLn_TermIO();
  AnalysisFunctionRecord* f = nullptr;
  // Without an active method the first lookup fails, and the empty line above is all that is
  // written.
  for (int32_t n = 1; GetFunction_OnlineFill(n, f); ++n) {
    const std::string line = Line(n);
    WriteLine_TermIO(line.c_str(), int(line.size()));
  }
}

bool ToClipboard_OnlineFill() {
  if (OptionCopyDialog_CopyToClipboard()) return true;
  Expand_OnlineProcs();
  BufferHandle paste = Create_Buffer("Edit.Paste", 3);
  // Leaves before the clipboard is touched. The result is FALSE as after a normal copy, since TRUE
  // comes only from the options dialog.
  if (!paste) {
    WriteAlertLine_TermIO("Could not create paste buffer.");
    return false;
  }
  AnalysisFunctionRecord* f = nullptr;
  for (int32_t n = 1; GetFunction_OnlineFill(n, f); ++n) {
    const std::string line = Line(n);
    Append_BufferText(paste, line.c_str(), int(line.size()));
  }
  Append_BufferText(paste, "");
  // Takes no buffer handle, so the paste buffer has to be complete by now; lines appended later
  // would come too late for it.
  PutPasteBuffer_ScrapUtil();
  return false;
}
