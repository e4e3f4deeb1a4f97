/*
 * Builds the items of the editor window and rearranges them for its full, condensed and cartoon
 * views. FillDialog_PgfFill creates the items at their full-view places, part by part, and then
 * sets faces, groups and colours. StoreItemPos_PgfFill has to record six of these places while the
 * full layout still stands, because ShowViewItems_PgfFill moves those items for the condensed view
 * and restores them from that record. A hidden item is one shifted 10000 to the right, so its
 * rectangle holds both its place and its state. Which items exist depends on the program kind and
 * the settings, so the helpers skip absent ones. The chosen view is kept in
 * Settings_Setup.PgfViewKind, from which the window's width and height follow.
 */
#include "PgfFill.h"

#include <cstdio>
#include <string>
#include <string_view>

#include "DialogUt.h"
#include "Fonts.h"
#include "ModDialog.h"
#include "ModDialogUt.h"
#include "PgfBase.h"
#include "PgfDialog.h"
#include "PgfProcs.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "StimRecords.h"
#include "Strings.h"

using namespace qm::pgf;

int32_t StimIDItemsOffset_PgfFill = 2;

namespace {

constexpr uint8_t kMacro = 1;
constexpr uint8_t kNoMacro = 0;
constexpr uint8_t kPlain = 0;
constexpr uint8_t kBold = qm::platform::kFaceBold;
constexpr double kFltMax = 3.402823466385288e38;

// The place of Execute and items 142..146 after the window's start: rectangle, text offset and
// baseline; index 0 is Execute, 1..5 the items 142..146.
struct StoredItem {
  Rect rect;
  int16_t textOffset;
  int16_t baseline;
};
// All zero until StoreItemPos_PgfFill has run; restoring before that would give the six items
// empty rectangles at the origin.
StoredItem StoredItems_3[6] = {};

DialogRecord* D() { return &Dialog_PgfDialog; }
DialogItem* Item(int32_t item) { return qm::dialog::ItemOf(D(), item); }

// Selects the labels in mV and ms; the other program kinds get V and s. It is read while filling,
// so a change of kind shows in the labels only after a new fill.
bool MvMsKind() { return ProgramKind_StimBase <= 1; }
// Decides both whether the filter-factor items are made and where the analysis items below them
// go, so the two uses have to agree.
bool FilterItemsExist() { return Settings_Setup.ActiveAmpl <= 5; }

// An item with the template's text attributes.
void FillTextField_26(int32_t item, uint8_t kind, std::string_view name, std::string_view text,
                      int left, int bottom, int width, int height) {
  const uint8_t macro = kind == kTextItem ? kNoMacro : kMacro;
  // Strings go over as data and index of the last character: "LOAD" passes 3 and an empty text
  // passes -1.
  FillTextField_ModDialogUt(D(), item, kind, name.data(), int(name.size()) - 1, macro,
                            text.data(), int(text.size()) - 1, int16_t(left), int16_t(bottom),
                            int16_t(width), int16_t(height));
}

// A title item: its own text offset, baseline and face at the configured dialog font size.
void FillItemField_25(int32_t item, uint8_t kind, std::string_view name, std::string_view text,
                      int left, int bottom, int width, int height, int offset, int baseline,
                      uint8_t face, uint8_t justification = 0) {
  // Titles take the background of item 0, or white while the dialog has no items yet.
  const RGBColor back = D()->Items != nullptr && D()->Items[0] != nullptr
                            ? D()->Items[0]->Background
                            : RGBColor{65535, 65535, 65535};
  FillItemField_ModDialogUt(D(), item, kind, name.data(), int(name.size()) - 1, kNoMacro,
                            text.data(), int(text.size()) - 1, int16_t(left), int16_t(bottom),
                            int16_t(width), int16_t(height), int16_t(offset), int16_t(baseline),
                            Settings_Setup.DialogFontSize, face, justification, false, back.red,
                            back.green, back.blue);
}

// Acts on an item already filled; for an item that does not exist it does nothing.
void Centre(int32_t item) {
  if (DialogItem* i = Item(item)) i->Justification = 1;
}
void Face(int32_t item, uint8_t face) {
  if (DialogItem* i = Item(item)) i->Style = face;
}

// ---- hiding, showing, moving ---------------------------------------------------------------------

int16_t Mod10000(int16_t left) { return int16_t(left % 10000); }

// Check boxes and panes keep a second rectangle in window coordinates, which has to move by the
// same amount or the box or pane would stay behind its item.
void ShiftX(DialogItem* i, int dx) {
  auto move = [dx](Rect& r) {
    r.left = int16_t(r.left + dx);
    r.right = int16_t(r.right + dx);
  };
  move(i->ItemRect);
  if (i->Kind == kCheckBoxItem || i->Kind == kMultiCheckItem) move(i->KindPart.Boxes.Box);
  if (i->Kind == kPaneItem) move(i->KindPart.PaneRect);
}

void ShiftY(DialogItem* i, int dy) {
  auto move = [dy](Rect& r) {
    r.top = int16_t(r.top + dy);
    r.bottom = int16_t(r.bottom + dy);
  };
  move(i->ItemRect);
  if (i->Kind == kCheckBoxItem || i->Kind == kMultiCheckItem) move(i->KindPart.Boxes.Box);
  if (i->Kind == kPaneItem) move(i->KindPart.PaneRect);
}

// The box of a check box under its column header.
void ShiftBox(DialogItem* i, int dx) {
  // Only the box moves; the item's own rectangle stays. Later moves by ShiftX keep this offset,
  // since they shift both by the same amount.
  i->KindPart.Boxes.Box.left = int16_t(i->KindPart.Boxes.Box.left + dx);
  i->KindPart.Boxes.Box.right = int16_t(i->KindPart.Boxes.Box.right + dx);
}

// Hiding moves an item out of the window instead of changing a flag. A left of 102 becomes 102 +
// 10000 = 10102; hiding it again computes a shift of 0, so repeated calls change nothing. This
// holds for lefts from 0 to 9999.
void HideItems_20(int32_t first, int32_t last) {
  for (int32_t n = first; n <= last; ++n)
    if (DialogItem* i = Item(n)) ShiftX(i, Mod10000(i->ItemRect.left) + 10000 - i->ItemRect.left);
}

// Takes the 10000 off again: 10102 % 10000 - 10102 is a shift of -10000, back to 102. An item
// already in view gets a shift of 0.
void ShowItems_18(int32_t first, int32_t last) {
  for (int32_t n = first; n <= last; ++n)
    if (DialogItem* i = Item(n)) ShiftX(i, Mod10000(i->ItemRect.left) - i->ItemRect.left);
}

// Moves a run of items by a difference, not to a place: the old and new coordinates are those of
// one reference item, and the others keep their distance to it. The range goes by item number, so
// items numbered between first and last move too.
void MoveItems_21(int32_t first, int32_t last, int newTop, int oldTop, int newLeft, int oldLeft) {
  const int dy = newTop - oldTop;
  const int dx = newLeft - oldLeft;
  if (dx == 0 && dy == 0) return;
  for (int32_t n = first; n <= last; ++n)
    if (DialogItem* i = Item(n)) {
      ShiftX(i, dx);
      ShiftY(i, dy);
    }
}

// Relies on the item numbers 142..146 being consecutive from kAutoSample: that one gets index 1
// and item 146 gets index 5. An item outside these and Execute would index past the array.
int StoredIndex(int32_t item) { return item == kExecute ? 0 : item - kAutoSample + 1; }

// Undoes what the condensed view did to the six items, whatever their present place, because the
// shift is computed from the current rectangle to the stored one.
void RestoreItemPos_16() {
  for (int32_t n : {kExecute, kAutoSample, kSampleInt, kSampleIntH, kSweepNo, kSweepNoH}) {
    DialogItem* i = Item(n);
    // Auto Sample is made for the potentiostat kind only.
    if (i == nullptr) continue;
    const StoredItem& s = StoredItems_3[StoredIndex(n)];
    const int dx = s.rect.left - i->ItemRect.left;
    const int dy = s.rect.top - i->ItemRect.top;
    ShiftX(i, dx);
    ShiftY(i, dy);
    // The shifts restore the place but not the size; assigning the whole rectangle also takes back
    // the doubling of Execute.
    i->ItemRect = s.rect;
    i->TextOffset = s.textOffset;
    i->Baseline = s.baseline;
  }
}

// The ranges match those ShowViewItems_PgfFill works with: 5..306 is what the smaller views hide,
// and 5..20, 33..134 and 147..149 are what the condensed view shows again. A renumbered item has
// to be followed in both places.
void DefineItemGroups_22() {
  SetGroupRange_ModDialogUt(D(), 1, 5, 306);
  SetGroupRange_ModDialogUt(D(), 2, 5, 20);
  SetGroupRange_ModDialogUt(D(), 2, 33, 134);
  SetGroupRange_ModDialogUt(D(), 2, 147, 149);
  SetGroupRange_ModDialogUt(D(), 3, 4, 4);
}

// ---- item definition, by part of the window --------------------------------------------------------

void FillTabsAndSequences() {
  // The fill functions take left, bottom, width and height, so the second number is the lower
  // edge: this tab reaches from 3 to 17.
  FillItemField_25(kFullView, kPaneItem, "FullView", "Full View", 2, 17, 115, 14, 20, 11, kPlain, 1);
  FillItemField_25(kCondensedView, kPaneItem, "CondensedView", "Condensed View", 114, 17, 115, 14,
                   20, 11, kPlain, 1);
  FillItemField_25(kCartoonView, kPaneItem, "CartoonView", "Cartoon View", 226, 17, 115, 14, 20,
                   11, kPlain, 1);
  FillTextField_26(kPgfWindow, kGWindowItem, "PgfWindow", "", 6, 479, 333, 105);
  // Six buttons at a pitch of 90, each with its number label to the left; item numbers alternate,
  // button on the even step and label on the odd one. The last button ends at 51 + 450 + 71 = 572,
  // just before the right scroll button at 575.
  for (int k = 0; k <= 5; ++k) {
    const std::string seq = "Seq" + std::to_string(k);
    FillTextField_26(kSeq0 + 2 * k, kSwitchItem, seq, "", 51 + 90 * k, 35, 71, 14);
    FillTextField_26(kSeq0 + 2 * k + 1, kTextItem, seq + "H", "", 34 + 90 * k, 35, 19, 14);
    Centre(kSeq0 + 2 * k + 1);
  }
  FillTextField_26(kBeginSeq, kButtonItem, "BeginSeq", "", 4, 34, 12, 12);
  FillTextField_26(kLeftSeq, kButtonItem, "LeftSeq", "", 18, 34, 12, 12);
  FillTextField_26(kRightSeq, kButtonItem, "RightSeq", "", 575, 34, 12, 12);
  FillTextField_26(kEndSeq, kButtonItem, "EndSeq", "", 589, 34, 12, 12);

  // A bold title item spans its whole block, and the controls of the block lie inside its
  // rectangle. Here it covers 2..189 across and 38..57 down, with the three buttons within it.
  FillItemField_25(kPool, kTextItem, "Pool", "Pool", 2, 57, 187, 19, 5, 13, kBold);
  FillTextField_26(kLoad, kButtonItem, "Load", "LOAD", 37, 54, 46, 14);
  FillTextField_26(kMerge, kButtonItem, "Merge", "MERGE", 86, 54, 52, 14);
  FillTextField_26(kSave, kButtonItem, "Save", "SAVE", 141, 54, 46, 14);
  FillItemField_25(kSequence, kTextItem, "Sequence", "Name", 193, 57, 408, 19, 5, 13, kBold);
  FillTextField_26(kEntry, kEditTextItem, "Entry", "", 234, 54, 87, 14);
  Centre(kEntry);
  FillTextField_26(kNew, kButtonItem, "New", "NEW", 326, 54, 50, 14);
  FillTextField_26(kCopy, kButtonItem, "Copy", "COPY", 379, 54, 50, 14);
  FillTextField_26(kMove, kButtonItem, "Move", "MOVE", 432, 54, 50, 14);
  FillTextField_26(kDelete, kButtonItem, "Delete", "DELETE", 485, 54, 61, 14);
  FillTextField_26(kList, kButtonItem, "List", "LIST", 549, 54, 50, 14);
}

void FillModeAndTiming() {
  const bool potentiostat = ProgramKind_StimBase == PotentiostatKind_StimBase;
  FillTextField_26(kInteractiveMode, kRadioButtonItem, "InteractiveMode", "Interactive Mode", 2,
                   76, 104, 16);
  FillTextField_26(kGapFree, kRadioButtonItem, "GapFree", "Gap Free Mode", 108, 76, 98, 16);
  // Auto Sample takes 210..285 in this row, so Not Stored starts at 289 when it exists and at 210
  // when it does not.
  if (potentiostat) FillTextField_26(kAutoSample, kButtonItem, "AutoSample", "Auto Sample", 210, 75, 75, 14);
  FillTextField_26(kNotStored, kFramedBoolItem, "NotStored", "Not Stored", potentiostat ? 289 : 210,
                   74, 64, 12);
  // The title covers 79..141 down, which encloses the timing rows whose bottoms run from 94 to
  // 137. Changing a row's place may need a change here too.
  FillItemField_25(kTiming, kTextItem, "Timing", "Timing", 2, 141, 280, 62, 5, 13, kBold);
  FillTextField_26(kStartWait, kListItem, "StartWait", "", 68, 94, 120, 12);
  FillTextField_26(kSweepNoH, kTextItem, "SweepNoH", "No of Sweeps", 15, 109, 86, 13);
  FillTextField_26(kSweepNo, kDragItem, "SweepNo", "", 102, 108, 86, 12);
  FillTextField_26(kSweepIntH, kTextItem, "SweepIntH", "Sweep Interval", 15, 123, 86, 13);
  FillTextField_26(kSweepInt, kDragItem, "SweepInt", "", 102, 122, 86, 12);
  FillTextField_26(kSampleIntH, kTextItem, "SampleIntH", "Sample Interval", 15, 137, 86, 13);
  FillTextField_26(kSampleInt, kDragItem, "SampleInt", "", 102, 136, 86, 12);
  FillTextField_26(kExtTrigger, kListItem, "ExtTrigger", "", 191, 94, 86, 12);
  FillTextField_26(kScanRate, kListItem, "ScanRate", "", 191, 108, 86, 12);
  FillTextField_26(kStartSegH, kTextItem, "StartSegH", "StartSeg", 190, 122, 49, 13);
  FillTextField_26(kStartSeg, kDragItem, "StartSeg", "", 240, 122, 37, 12);
  FillTextField_26(kStartTimeH, kTextItem, "StartTimeH", "StartTime", 190, 136, 49, 13);
  FillTextField_26(kStartTime, kDragItem, "StartTime", "", 240, 136, 37, 12);
  FillTextField_26(kChecking, kSwitchItem, "Checking", "Checking", 294, 93, 106, 14);
  // Photometry and Imaging are given the same rectangle, so a change to the place or size of one
  // belongs to the other as well.
  FillTextField_26(kPhotometry, kButtonItem, "Photometry", "Photometry", 294, 75, 106, 14);
  FillTextField_26(kImaging, kButtonItem, "Imaging", "Imaging", 294, 75, 106, 14);
  FillTextField_26(kSineWave, kButtonItem, "SineWave", "Sine Wave", 404, 75, 96, 14);
  FillTextField_26(kChirpWave, kButtonItem, "ChirpWave", "Chirp Wave", 404, 93, 96, 14);
  FillTextField_26(kSquareWave, kButtonItem, "SquareWave", "Square Wave", 504, 75, 96, 14);
  FillTextField_26(kExecute, kButtonItem, "Execute", "EXECUTE", 515, 93, 85, 14);
  FillItemField_25(kSwpLength, kTextItem, "SwpLength", "Sweep Length", 300, 141, 302, 44, 5, 13,
                   kBold);
  FillTextField_26(kTotalSwpH, kTextItem, "TotalSwpH", "Total", 404, 112, 53, 13);
  FillTextField_26(kTotSwpTime, kFramedNumberItem, "TotSwpTime", "", 457, 112, 70, 12);
  FillTextField_26(kTotSwpPoint, kFramedNumberItem, "TotSwpPoint", "", 528, 112, 70, 12);
  FillTextField_26(kStoredSwpH, kTextItem, "StoredSwpH", "Stored", 404, 125, 53, 13);
  FillTextField_26(kStoredSwpTime, kFramedNumberItem, "StoredSwpTime", "", 457, 125, 70, 12);
  FillTextField_26(kStoredSwpBytes, kFramedNumberItem, "StoredSwpBytes", "", 528, 125, 70, 12);
  FillTextField_26(kStimChnH, kTextItem, "StimChnH", "Stimulus", 404, 138, 53, 13);
  FillTextField_26(kStimChnTime, kFramedNumberItem, "StimChnTime", "", 457, 138, 70, 12);
  FillTextField_26(kStimChnPoint, kFramedNumberItem, "StimChnPoint", "", 528, 138, 70, 12);
}

void FillChannels() {
  const bool leaks = Settings_Setup.ShowPgfLeaks;
  // The four scroll buttons below the channel field have their bottoms at 171, 185, 199 and 213,
  // the same as the four channel rows.
  FillTextField_26(kSetChan, kDragItem, "SetChan", "", 5, 157, 50, 12);
  FillTextField_26(kPageUpChan, kButtonItem, "PageUpChan", "", 5, 171, 12, 12);
  FillTextField_26(kUpChan, kButtonItem, "UpChan", "", 5, 185, 12, 12);
  FillTextField_26(kDownChan, kButtonItem, "DownChan", "", 5, 199, 12, 12);
  FillTextField_26(kPageDownChan, kButtonItem, "PageDownChan", "", 5, 213, 12, 12);
  FillTextField_26(kDacChanBack, kTextItem, "DacChanBack", "", 4, 217, 286, 73);
  FillTextField_26(kAdcChanBack, kTextItem, "AdcChanBack", "", 288, 217, 314, 73);
  auto header = [](int32_t item, std::string_view name, std::string_view text, int left,
                   int width, bool centred) {
    FillTextField_26(item, kTextItem, name, text, left, 157, width, 12);
    if (centred) Centre(item);
  };
  // The headers stand at bottom 157, one row pitch of 14 above the first channel row.
  FillItemField_25(kChanDA, kTextItem, "ChanDA", "DA", 57, 157, 59, 12, 5, 10, kBold, 1);
  header(kChanDAUnit, "ChanDAUnit", "Unit", 116, 25, true);
  header(kChanStimID, "ChanStimID", "Stimulus -> DA", 143, 118, true);
  if (leaks) header(kChanLeakOn, "ChanLeakOn", "Leak", 261, 30, false);
  // The AD sources' names (a lock-in trace's "LockIn_Imag(Y)") need more room than the DA
  // channels' ones; without the leak columns the AD table has it at its right end.
  const int wider = leaks ? 0 : 40;
  FillItemField_25(kChanAD, kTextItem, "ChanAD", "AD", 290, 157, 59 + wider, 12, 5, 10, kBold, 1);
  header(kChanY, "ChanY", "Unit", 348 + wider, 22, true);
  header(kLink, "Link", "Link", 370 + wider, 30, true);
  header(kChanCompr, "ChanCompr", "Compr.", 400 + wider, 49, true);
  header(kChanPts, "ChanPts", "Points", 449 + wider, 40, true);
  header(kChanStore, "ChanStore", "Store", 488 + wider, 29, true);
  header(kChanZero, "ChanZero", "Zero", 518 + wider, 29, true);
  if (leaks) header(kChanLMode, "ChanLMode", "Leak", 546, 49, true);

  for (int r = 1; r <= 4; ++r) {
    const std::string c = "Chan" + std::to_string(r);
    // Rows stand 14 apart: row 1 has its bottom at 171, row 4 at 213, inside the backgrounds that
    // end at 217.
    const int bottom = 171 + 14 * (r - 1);
    // Item number, name and bottom all come from the row, so one call describes a column for the
    // four rows. The last argument lowers an item by a pixel where it is taller than the 12 of its
    // neighbours.
    auto row = [&](int offset, uint8_t kind, std::string_view suffix, std::string_view text,
                   int left, int width, int height, int below) {
      FillTextField_26(ChanItem(r, offset), kind, c + std::string(suffix), text, left,
                       bottom + below, width, height);
      // The leak check box is left out of the centring; SetAppearance places its box under the
      // header instead.
      if (offset != kChanLeakOnOff) Centre(ChanItem(r, offset));
    };
    row(kChanOff, kSwitchItem, "", c, 18, 39, 14, 1);
    Face(ChanItem(r, kChanOff), kBold);
    row(kChanDAOff, kListItem, "DA", "", 57, 57, 12, 0);
    row(kChanADOff, kListItem, "AD", "", 290, 57 + wider, 12, 0);
    row(kChanYOff, kEditTextItem, "Y", "", 349 + wider, 21, 12, 0);
    row(kChanCompOff, kDragItem, "Comp", "", 403 + wider, 36, 12, 0);
    row(kChanCompMOff, kListItem, "CompM", "", 440 + wider, 10, 12, 0);
    row(kChanPtsOff, kFramedNumberItem, "Pts", "", 452 + wider, 39, 13, 1);
    row(kChanStoreOff, kCheckBoxItem, "Store", "", 492 + wider, 27, 12, 0);
    // Without the leak setting these items do not exist at all, so code that reaches for them has
    // to expect nil.
    if (leaks) row(kChanLModeOff, kListItem, "LMode", "", 550, 47, 12, 0);
    row(kChanDacOff, kDragItem, "Dac", "", 372 + wider, 29, 12, 0);
    row(kChanDAUnitOff, kEditTextItem, "DAUnit", "", 116, 25, 12, 0);
    row(kChanZeroOff, kDragItem, "Zero", "", 521 + wider, 27, 12, 0);
    row(kChanStimIDOff, kListItem, "StimID", "", 143, 119, 12, 0);
    if (leaks) row(kChanLeakOnOff, kCheckBoxItem, "LeakOn", "", 261, 23, 12, 0);
  }
}

void FillSegments() {
  const bool mv = MvMsKind();
  FillItemField_25(kSegmentsH, kTextItem, "SegmentsH", "Segments", 2, 355, 496, 135, 5, 11, kBold);
  const char* rows[8] = {"Segment Class",
                         mv ? "Voltage [mV]" : "Voltage [V]",
                         mv ? "Duration [ms]" : "Duration [s]",
                         "V-incr. Mode",
                         mv ? "V-fact./incr. [mV]" : "V-fact./incr. [V]",
                         "t-incr. Mode",
                         mv ? "t-fact./incr. [ms]" : "t-fact./incr. [s]",
                         "Scan Rate [V/s]"};
  // The labels have their bottoms at 250, 264 and so on to 348, the same as the rows of the
  // columns below. A new or moved row has to be changed in both places.
  for (int i = 1; i <= 8; ++i)
    FillTextField_26(kSegRow1 + i - 1, kTextItem, "SegRow" + std::to_string(i), rows[i - 1], 4,
                     236 + 14 * i, 94, 13);
  FillTextField_26(kBeginSeg, kButtonItem, "BeginSeg", "", 70, 235, 12, 12);
  FillTextField_26(kLeftSeg, kButtonItem, "LeftSeg", "", 84, 235, 12, 12);
  FillTextField_26(kRightSeg, kButtonItem, "RightSeg", "", 468, 235, 12, 12);
  FillTextField_26(kEndSeg, kButtonItem, "EndSeg", "", 482, 235, 12, 12);

  // Six columns at a pitch of 66: the first starts at 100, the last at 430 and ends at 494, inside
  // the title's right edge at 498.
  for (int c = 1; c <= 6; ++c) {
    const int x = 100 + 66 * (c - 1);
    const std::string n = std::to_string(c);
    auto col = [&](int offset, uint8_t kind, std::string_view name, std::string_view text,
                   int left, int bottom, int width) {
      FillTextField_26(SegItem(c, offset), kind, std::string(name) + n, text, left, bottom, width,
                       12);
      Centre(SegItem(c, offset));
    };
    // The last column's list ends before the scroll buttons; it shows only the start of its text.
    col(kStoreOff, kListItem, "Store", "---", x + 12, 236, c == 6 ? 22 : 52);
    // From here the fields of a row share a width of 64: either one field takes it all, or a type
    // list of 20 stands before a number of 44, or a factor of 26 before an increment of 38.
    col(kClassOff, kListItem, "Class", "---", x, 250, 64);
    col(kAmplOff, kDragItem, "Ampl", "---", x + 20, 264, 44);
    col(kDurOff, kDragItem, "Dur", "---", x + 20, 278, 44);
    col(kVmodeOff, kListItem, "Vmode", "---", x, 292, 64);
    col(kVincOff, kDragItem, "Vinc", "---", x + 26, 306, 38);
    col(kTmodeOff, kListItem, "Tmode", "---", x, 320, 64);
    col(kTincOff, kDragItem, "Tinc", "---", x + 26, 334, 38);
    col(kScanRateOff, kDragItem, "ScanRate", "", x, 348, 64);
    col(kVtypeOff, kListItem, "Vtype", "", x, 264, 20);
    col(kTtypeOff, kListItem, "Ttype", "", x, 278, 20);
    col(kVfactOff, kDragItem, "Vfact", "", x, 306, 26);
    col(kTfactOff, kDragItem, "Tfact", "", x, 334, 26);
    // The column number lies behind the store list. In the last column it is 34 wide, from 428 to
    // 462, so that it too ends before the scroll button at 468.
    FillItemField_25(SegItem(c, kSegHOff), kTextItem, "SegH" + n, n, x - 2, 236, c == 6 ? 34 : 64,
                     14, 4, 11, kPlain);
  }
}

void FillMiscColumn() {
  // Without the filter-factor items the analysis items close the gap they leave.
  const int d = FilterItemsExist() ? 16 : 0;
  FillItemField_25(kMiskH, kTextItem, "MiskH", "", 501, 355, 101, 135, 5, 11, kBold);
  FillTextField_26(kOwnTime, kListItem, "OwnTime", "", 505, 235, 94, 12);
  FillTextField_26(kCondBreakH, kListItem, "CondBreakH", "", 505, 249, 54, 12);
  FillTextField_26(kCondBreak, kDragItem, "CondBreak", "", 561, 249, 38, 12);
  // Made only for the program kinds up to 2; the place at bottom 263 stays empty for the others.
  if (ProgramKind_StimBase <= 2)
    FillTextField_26(kAmplMode, kListItem, "AmplMode", "", 505, 263, 94, 12);
  if (FilterItemsExist()) {
    FillTextField_26(kFiltFactorH, kTextItem, "FiltFactorH", "Filter Factor", 505, 279, 94, 13);
    Centre(kFiltFactorH);
    FillTextField_26(kFiltFactor, kDragItem, "FiltFactor", "", 505, 293, 94, 12);
  }
  // With the filter items the analysis label has its bottom at 310, without them at 294. The last
  // line then ends at 351 or 335, in both cases above the lower edge of the block at 355.
  FillTextField_26(kAnalNameH, kTextItem, "AnalNameH", "Analysis:          ", 505, 294 + d, 94, 14);
  Centre(kAnalNameH);
  FillTextField_26(kAnalEdit, kButtonItem, "AnalEdit", "Edit", 565, 293 + d, 32, 12);
  FillTextField_26(kAnalName, kEditTextItem, "AnalName", "", 505, 307 + d, 94, 12);
  Centre(kAnalName);
  FillTextField_26(kRelXSegH, kTextItem, "RelXSegH", "Rel X-seg", 505, 321 + d, 56, 13);
  FillTextField_26(kRelXSeg, kDragItem, "RelXSeg", "", 561, 321 + d, 38, 12);
  FillTextField_26(kRelYSegH, kTextItem, "RelYSegH", "Rel Y-seg", 505, 335 + d, 56, 13);
  FillTextField_26(kRelYSeg, kDragItem, "RelYSeg", "", 561, 335 + d, 38, 12);
}

void FillBottom() {
  const bool mv = MvMsKind();
  const bool leaks = Settings_Setup.ShowPgfLeaks;
  // This row ends at 371, and the cartoon window below it starts at 479 - 105 = 374. The full view
  // computes the cartoon's place from kPictMode with the same gap of 3.
  FillTextField_26(kDacDelayH, kTextItem, "DacDelayH", "Delay: DA", 176, 371, 58, 13);
  FillTextField_26(kDacDelay, kFramedNumberItem, "DacDelay", "", 231, 371, 42, 12);
  FillTextField_26(kAdcDelayH, kTextItem, "AdcDelayH", "AD", 276, 371, 24, 13);
  FillTextField_26(kAdcDelay, kFramedNumberItem, "AdcDelay", "", 297, 371, 42, 12);
  FillTextField_26(kPictMode, kListItem, "PictMode", "", 6, 371, 166, 12);
  FillItemField_25(kVholdH, kTextItem, "VholdH",
                   mv ? "V-membrane [mV]  (display)" : "E-initial [V]  (display)", 343, 395, 259,
                   37, 5, 13, kBold);
  FillTextField_26(kVmemb, kDragItem, "Vmemb", "", 367, 389, 67, 12);
  FillTextField_26(kHoldLastSeg, kCheckBoxItem, "HoldLastSeg", "Set Last Seg. Amplitude", 453, 390,
                   146, 14);
  // The whole leak block depends on the setting, like the leak columns of the channel table.
  if (leaks) {
    FillItemField_25(kLeakH, kTextItem, "LeakH", "Leak Pulses", 343, 479, 259, 81, 5, 11, kBold);
    FillTextField_26(kLeakMax, kTextItem, "LeakMax", "", 427, 411, 168, 13);
    FillTextField_26(kLeakNoH, kTextItem, "LeakNoH", "No of Leaks", 346, 428, 80, 13);
    FillTextField_26(kLeakNo, kDragItem, "LeakNo", "", 428, 427, 75, 12);
    FillTextField_26(kLeakDelayH, kTextItem, "LeakDelayH", "Leak Delay", 346, 442, 80, 13);
    FillTextField_26(kLeakDelay, kDragItem, "LeakDelay", "", 428, 441, 75, 12);
    FillTextField_26(kLeakSizeH, kTextItem, "LeakSizeH", "Leak Size", 346, 456, 80, 13);
    FillTextField_26(kLeakSize, kDragItem, "LeakSize", "", 428, 455, 75, 12);
    FillTextField_26(kLeakHoldH, kTextItem, "LeakHoldH", mv ? "Leak Hold [mV]" : "Leak Hold", 346,
                     470, 80, 13);
    FillTextField_26(kLeakHold, kDragItem, "LeakHold", "", 428, 469, 75, 12);
    if (State_StimBase.AmplifierKind == 3)
      FillTextField_26(kLeakComp, kListItem, "LeakComp", "", 511, 427, 85, 12);
    FillTextField_26(kLeakAlt, kSwitchItem, "LeakAlt", "Leak Alternate", 510, 442, 88, 14);
    FillTextField_26(kAltLeakAlt, kSwitchItem, "AltLeakAlt", "Alt.Leak Average", 510, 456, 88, 14);
    FillTextField_26(kRelLeakHold, kListItem, "RelLeakHold", "", 511, 469, 85, 12);
  }
  // Ten parameters at a pitch of 59, the editable name above its number. The last pair starts at 6
  // + 531 = 537 and ends at 594.
  for (int k = 0; k <= 9; ++k) {
    const std::string p = "p" + std::to_string(k);
    FillTextField_26(kParam0 + 2 * k, kDragItem, p, "", 6 + 59 * k, 509, 57, 12);
    // The item has to exist before this can be set, so it follows the fill of the number and is
    // not part of it.
    if (DialogItem* i = Item(kParam0 + 2 * k)) i->NoDrag = true;
    FillTextField_26(kParam0 + 2 * k + 1, kEditTextItem, p + "H", p, 6 + 59 * k, 496, 57, 13);
    Centre(kParam0 + 2 * k + 1);
  }
  FillTextField_26(kTracesH, kTextItem, "TracesH", "Traces", 104, 529, 68, 16);
  FillTextField_26(kTraces, kFramedNumberItem, "Traces", "", 146, 527, 24, 12);
  // A left of -298 and a width of 120 put this item wholly left of the window's edge.
  FillTextField_26(kWindowSwitch, kListItem, "WindowSwitch", "", -298, 527, 120, 12);
  if (ProgramKind_StimBase == PotentiostatKind_StimBase && State_StimBase.AllowSlowAq)
    FillTextField_26(kAutoRange, kListItem, "AutoRange", "", 349, 527, 120, 12);
}

// Bold buttons, centred numbers, and the check boxes of the channel rows under their headers.
void SetAppearance() {
  // Needs the filled items, so it runs after all the parts; names in the list that were not made
  // are skipped.
  for (int32_t n : {kLoad, kMerge, kSave, kNew, kCopy, kMove, kDelete, kList, kExecute, kChecking,
                    kSineWave, kSquareWave, kPhotometry, kChirpWave, kImaging})
    Face(n, kBold);
  for (int32_t n : {kFullView, kCondensedView, kCartoonView}) Centre(n);
  // Centres the numbers by kind, not by name, so a new drag or framed number item needs no entry
  // here as long as its item number does not exceed kWindowSwitch.
  for (int32_t n = 1; n <= kWindowSwitch; ++n) {
    DialogItem* i = Item(n);
    if (i != nullptr && (i->Kind == kDragItem || i->Kind == kFramedNumberItem)) i->Justification = 1;
  }
  for (int r = 1; r <= 4; ++r) {
    // The kind is checked because the box rectangle belongs to check boxes; without leak columns
    // the item is absent and nothing is shifted.
    if (DialogItem* i = Item(ChanItem(r, kChanLeakOnOff)); i && i->Kind == kCheckBoxItem)
      ShiftBox(i, 6);
    if (DialogItem* i = Item(ChanItem(r, kChanStoreOff)); i && i->Kind == kCheckBoxItem)
      ShiftBox(i, 8);
  }
}

}  // namespace

// ---- item definition -----------------------------------------------------------------------------

void FillDialog_PgfFill() {
  // The editor is the current dialog during the fill, and the former one is put back at the end.
  // An early return added in between would have to restore it too.
  DialogRecord* const previous = DialogPtr_ModDialog;
  DialogPtr_ModDialog = D();
  FillTabsAndSequences();
  FillModeAndTiming();
  FillChannels();
  FillSegments();
  FillMiscColumn();
  FillBottom();
  SetAppearance();
  DefineItemGroups_22();
  // The colours come after all the parts, so that the title items whose backgrounds the procedure
  // sets already exist.
  SetColors_DialogUt(D(), CustomColors_PgfFill);
  // Called while the editor is still the current dialog, as it is given no dialog itself.
  AddaptScanRate_PgfProcs(false, false);
  DialogPtr_ModDialog = previous;
}

// The cartoon view needs the cartoon's 333 plus a margin of 6 on both sides, which is 345; the
// other views keep the full 604.
int DialogWidth_PgfFill() { return Settings_Setup.PgfViewKind == 1 ? 345 : 604; }

// Each height ends just below the lowest item: the cartoon runs from 21 to 126 in its own view
// (130) and from 177 to 282 in the condensed one (286), and the bottom row of the full view ends
// at 529 (531).
int DialogHeight_PgfFill() {
  switch (Settings_Setup.PgfViewKind) {
    case 1: return 130;
    case 2: return 286;
    default: return 531;
  }
}

// Gives these items the configured background instead of the one they were filled with. Kinds
// without leak pulses have no kLeakH, which the nil check covers.
void CustomColors_PgfFill() {
  for (int32_t n : {kPool, kSequence, kTiming, kSwpLength, kSegmentsH, kMiskH, kVholdH, kLeakH,
                    kStartSegH, kStartTimeH, kPgfWindow})
    if (DialogItem* i = Item(n)) i->Background = Settings_Setup.BackRGB;
}

// Call it after the fill and before the first change of view. Called in a smaller view it would
// record hidden or moved places, and the full view would then restore those.
void StoreItemPos_PgfFill() {
  for (int32_t n : {kExecute, kAutoSample, kSampleInt, kSampleIntH, kSweepNo, kSweepNoH}) {
    const DialogItem* i = Item(n);
    if (i == nullptr) continue;
    StoredItems_3[StoredIndex(n)] = StoredItem{i->ItemRect, i->TextOffset, i->Baseline};
  }
}

// Lays the window out for one view, starting from any other. Cartoon wins over condensed, and
// anything else gives the full view. Places are derived from where neighbouring items stand now,
// so choosing the same view twice moves nothing further.
void ShowViewItems_PgfFill(bool full, bool condensed, bool cartoon, bool resize) {
  DialogItem* window = Item(kPgfWindow);
  DialogItem* segments = Item(kSegmentsH);
  // Returns before the current dialog is switched, so there is nothing to put back.
  if (window == nullptr || segments == nullptr) return;
  DialogRecord* const previous = DialogPtr_ModDialog;
  DialogPtr_ModDialog = D();
  // 1. The tabs: the chosen one bold, their values the request.
  for (int32_t n : {kFullView, kCondensedView, kCartoonView}) Face(n, kPlain);
  int32_t tab = kFullView;
  int8_t kind = 0;
  if (cartoon) {
    tab = kCartoonView;
    kind = 1;
  } else if (condensed) {
    tab = kCondensedView;
    kind = 2;
  }
  // Has to be set before step 8, because the width and height functions read it.
  Settings_Setup.PgfViewKind = kind;
  Face(tab, kBold);
  // A call with no view requested lays out the full view, so its tab has to be switched on too.
  const bool byDefault = !full && !condensed && !cartoon;
  auto setTab = [](int32_t n, bool value) {
    DialogItem* i = Item(n);
    if (i == nullptr) return;
    // An item not bound to a variable gets its own store, so that the value has a place to go.
    if (i->Variable == nullptr) i->Variable = &i->OwnStore;
    qm::dialog::SetBoundBoolean(i, value);
  };
  setTab(kFullView, full || byDefault);
  setTab(kCondensedView, condensed);
  setTab(kCartoonView, cartoon);

  // 2. Where things stand now.
  const Rect cart = window->ItemRect;
  // The top the table has now, 220 in the full layout and 38 in the condensed one; step 6 moves
  // the table by the difference between t and this. Hiding changes only lefts, so it stays valid.
  const int s = segments->ItemRect.top;
  const DialogItem* tabItem = Item(kFullView);
  const DialogItem* pict = Item(kPictMode);
  int t = s;
  int targetTop = cart.top;
  int targetLeft = cart.left;
  // These three read the rectangles at the moment of the call, so each move in the condensed view
  // builds on the result of the one before it.
  auto top = [](int32_t n) { const DialogItem* i = Item(n); return i ? int(i->ItemRect.top) : 0; };
  auto bottom = [](int32_t n) {
    const DialogItem* i = Item(n);
    return i ? int(i->ItemRect.bottom) : 0;
  };
  auto left = [](int32_t n) { const DialogItem* i = Item(n); return i ? int(i->ItemRect.left) : 0; };
  // The item may still be hidden from the view before, so the 10000 is taken off to get its real
  // left.
  const int pictLeft = pict ? Mod10000(pict->ItemRect.left) : 0;

  if (kind == 1) {
    // 3. Cartoon view: only the tabs and the cartoon.
    HideItems_20(5, 306);
    // By the filled sizes this gives 17 + 4 = 21 for the top and 2 + 4 = 6 for the left. The table
    // keeps its place, since t stays equal to s.
    targetTop = tabItem->ItemRect.bottom + 4;
    targetLeft = Mod10000(tabItem->ItemRect.left) + 4;
  } else if (kind == 2) {
    // 4. Condensed view: sequence row, segment table, analysis items, the cartoon and, to its
    // right, sweeps, sample interval and a double-size Execute.
    HideItems_20(5, 306);
    // Everything was hidden first, so that only the ranges named here come back, whichever view
    // stood before.
    ShowItems_18(5, 20);
    ShowItems_18(33, 134);
    ShowItems_18(147, 149);
    // Where the table's lower edge will be once step 6 has put its top at the top of the Pool row:
    // 355 + 38 - 220 = 173. If the table is there already, the sum is the same.
    const int o = segments->ItemRect.bottom + top(kPool) - s;
    // Eight to the right of the cartoon's future right edge: 6 + 333 + 8 = 347.
    const int right = cart.right + pictLeft - cart.left + 8;
    // These items are still hidden, and the move itself brings them into view: the label goes from
    // 10015 to 347, a shift of -9668, which takes the number from 10102 to 434. No ShowItems_18 is
    // needed for them.
    MoveItems_21(kSweepNo, kSweepNoH, o + 12, top(kSweepNoH), right, left(kSweepNoH));
    MoveItems_21(kSampleInt, kSampleIntH, bottom(kSweepNoH) + 8, top(kSampleIntH),
                 left(kSweepNoH), left(kSampleIntH));
    MoveItems_21(kAutoSample, kAutoSample, bottom(kSampleInt) + 1, top(kAutoSample),
                 left(kSampleInt), left(kAutoSample));
    const StoredItem& stored = StoredItems_3[0];
    const int storedWidth = stored.rect.right - stored.rect.left;
    MoveItems_21(kExecute, kExecute, bottom(kAutoSample) + 8, top(kExecute),
                 left(kAutoSample) - storedWidth / 2, left(kExecute));
    // Doubles Execute only while it has its stored width, so choosing the condensed view again
    // does not double it once more. From 85 by 14 it becomes 170 by 28.
    if (DialogItem* e = Item(kExecute); e && e->ItemRect.right - e->ItemRect.left == storedWidth) {
      const int w = e->ItemRect.right - e->ItemRect.left;
      const int h = e->ItemRect.bottom - e->ItemRect.top;
      e->ItemRect.right = int16_t(e->ItemRect.left + 2 * w);
      e->ItemRect.bottom = int16_t(e->ItemRect.top + 2 * h);
      // Moves the text with the larger button: the baseline goes down by 7 and the text offset
      // grows by 42, half the old height and width.
      e->Baseline = int16_t(e->Baseline + h / 2);
      e->TextOffset = int16_t(e->TextOffset + w / 2);
    }
    t = top(kPool);
    // The cartoon starts 4 below the moved table, at 177.
    targetTop = o + 4;
    targetLeft = pictLeft;
  } else {
    // 5. Full view: everything at its place.
    ShowItems_18(5, 306);
    // Showing comes first and restoring second, though the restored rectangles would undo the
    // condensed places in any case; the size of Execute comes back here.
    RestoreItemPos_16();
    // The table returns to 3 below the channel table, 217 + 3 = 220, which is the top it was
    // filled with.
    t = bottom(kDacChanBack) + 3;
    // Gives 371 + 3 = 374, the cartoon's filled top, so a first call in the full layout leaves it
    // where it is.
    targetTop = bottom(kPictMode) + 3;
    targetLeft = left(kPictMode);
  }
  // 6. The segment table and the analysis items follow.
  MoveItems_21(33, 134, t, s, 0, 0);
  // The same vertical shift as the table's, so the analysis items stay beside it. Equal lefts of 0
  // mean no sideways move.
  MoveItems_21(147, 149, t, s, 0, 0);
  // 7. The cartoon window at its new place, with its size.
  if (targetTop != cart.top || targetLeft != cart.left) {
    // Only the place changes; width and height are carried over from the old rectangle.
    window->ItemRect = Rect{int16_t(targetTop), int16_t(targetLeft),
                            int16_t(targetTop + cart.bottom - cart.top),
                            int16_t(targetLeft + cart.right - cart.left)};
    // An open dialog needs the item's window made at the new place; for a closed one the new
    // rectangle is enough here.
    if (D()->Open) CreateItemWindow_ModDialogUt(D(), kPgfWindow);
  }
  // 8. The window's size follows the view.
  if (resize && D()->Open) {
    // The height goes before the width in this call.
    SetWindowPos_ModDialog(D(), -1, -1, DialogHeight_PgfFill(), DialogWidth_PgfFill());
    Update_ModDialog(D());
  }
  DialogPtr_ModDialog = previous;
}
