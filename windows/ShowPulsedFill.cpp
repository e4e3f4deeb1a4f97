/*
 * Builds the parameters window from tables of fields and rearranges it at run time.
 * FillDialog_ShowPulsedFill creates the tabs, the control block and the rows;
 * FillFormats_ShowPulsedFill then needs those items to give the number rows their format.
 * ShowPaneItems_ShowPulsedFill switches between the normal layout and the compact view, which
 * moves the same items about and so relies on the positions saved in OldLeft_2 and OldTop_3. A
 * table row is three consecutive items: value, title box and "LF" box. Which rows exist depends on
 * the program kind and on SECM, so code that touches an item first asks whether it exists.
 */
#include "ShowPulsedFill.h"

#include <cmath>
#include <cstring>
#include <string>

#include "ControlLink.h"
#include "DialogUt.h"
#include "Fonts.h"
#include "MacEnv.h"
#include "ModDialog.h"
#include "ModDialogIcons.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "SettingsRecord.h"
#include "ShowAmplifier.h"
#include "ShowPulsed.h"
#include "ShowPulsedBase.h"
#include "StateRecord.h"
#include "Strings.h"
#include "TreeTools.h"

// Unscaled units; GetDialogSize_ShowPulsedFill recomputes the height for the program kind, and the
// pane rectangles in FillDialog_ShowPulsedFill use the width.
int32_t DialogWidth_ShowPulsedFill = 752;
int32_t DialogHeight_ShowPulsedFill = 358;

namespace {

constexpr uint8_t kMacro = 1;
constexpr uint8_t kNoMacro = 0;
constexpr int32_t kFirstColumn = 5;
constexpr int32_t kSecondColumn = 255;
constexpr int32_t kThirdColumn = 505;
// The counter is the bottom edge of the line placed last. The level title adds 13 and each row 14,
// so a title ends at 44 and the first rows at 58 and 72.
constexpr int32_t kStartCounter = 31;
constexpr int32_t kRowStep = 14;

// The field rows, pane by pane, in the order the layout creates them.
enum Format : uint8_t { kText, kUser, kInt, kEng };
// One bit for each program kind: bit 0 for kind 0 up to bit 3 for kind 3 and above. K013 is 1 + 2
// + 8 = 11 and leaves out kind 2 alone.
enum : uint8_t { K0 = 1, K1 = 2, K2 = 4, K3 = 8, KAll = 15, K01 = K0 | K1, K013 = K0 | K1 | K3 };
// A row, or (item kSecond / kThird) the place where the column changes for the kinds given.
struct Field {
  // The value item's number; item + 1 is the title box and item + 2 the "LF" box. Numbers must
  // stay multiples of three inside the pane's range, because the pane loops walk from the first
  // row in steps of 3.
  int16_t item;
  const char* title;
  Format format;
  const char* unit;
  uint8_t kinds;
  bool secm;  // only while "SECM" is on
};
constexpr int16_t kSecond = -2;
constexpr int16_t kThird = -3;

constexpr Field kRootFields[] = {
    {21, "Date", kText, "", KAll, false},
    {24, "Entries", kInt, "", KAll, false},
    {27, "Program Version", kText, "", KAll, false},
    {60, "Text", kUser, "", KAll, false},
};

constexpr Field kGroupFields[] = {
    {63, "Header", kText, "", KAll, false},
    {66, "Label", kText, "", KAll, false},
    {69, "Count", kInt, "", KAll, false},
    {72, "Entries", kInt, "", KAll, false},
    {75, "Exp. Number", kInt, "", KAll, false},
    {138, "Text", kUser, "", KAll, false},
    {78, "MatrixWidth", kEng, "m", KAll, true},
    {81, "MatrixHeight", kEng, "m", KAll, true},
};

constexpr Field kSeriesFields[] = {
    {141, "Header", kText, "", KAll, false},
    {144, "Label", kText, "", KAll, false},
    {147, "Count", kInt, "", KAll, false},
    {150, "Entries", kInt, "", KAll, false},
    {153, "Number Sweeps", kInt, "", KAll, false},
    {156, "User Name", kText, "", KAll, false},
    {159, "Date", kText, "", KAll, false},
    {162, "Time", kText, "", KAll, false},
    {165, "Timer", kText, "", KAll, false},
    {168, "Aux1", kEng, "", KAll, false},
    {171, "Aux2", kEng, "", KAll, false},
    {174, "Aux3", kEng, "", K013, false},
    {177, "Aux4", kEng, "", K013, false},
    {180, "Aux5", kEng, "", K013, false},
    {189, "Aux6", kEng, "", K013, false},
    {186, "Method", kText, "", KAll, false},
    {183, "Comment", kUser, "", KAll, false},
};

constexpr Field kSweepFields[] = {
    {252, "Header", kText, "", KAll, false},
    {255, "Label", kText, "", KAll, false},
    {258, "Count", kInt, "", KAll, false},
    {261, "Entries", kInt, "", KAll, false},
    {264, "Stim. Count", kInt, "", KAll, false},
    {267, "Time", kText, "", KAll, false},
    {270, "Timer", kText, "", KAll, false},
    {273, "Temperature", kEng, " C", KAll, false},
    {282, "User1", kEng, "", KAll, false},
    {285, "User2", kEng, "", KAll, false},
    {288, "User3", kEng, "", KAll, false},
    {291, "User4", kEng, "", KAll, false},
    {294, "User5", kEng, "", KAll, false},
    {297, "User6", kEng, "", KAll, false},
    {300, "User7", kEng, "", KAll, false},
    {303, "User8", kEng, "", KAll, false},
    {306, "User9", kEng, "", KAll, false},
    {309, "User10", kEng, "", KAll, false},
    {279, "RMS-Noise", kEng, " A", K01, false},
    {276, "Pipette Pressure", kEng, "", K01, false},
    {315, "Digital In", kText, "", KAll, false},
    {312, "Digital Out", kText, "", KAll, false},
};

// Table order gives the screen order, not the item numbers. Numbers such as 417, 465 and 495
// appear twice with kind masks that do not overlap, so at most one of the two rows is created. The
// column markers do the same: kinds 0 and 1 change column after 22 rows, kind 2 after 17 and kind
// 3 after 15.
constexpr Field kTraceFields[] = {
    {393, "Header", kText, "", KAll, false},
    {396, "Label", kText, "", KAll, false},
    {399, "Count", kInt, "", KAll, false},
    {402, "Data Points", kInt, "", KAll, false},
    {504, "File Offset", kText, "", KAll, false},
    {405, "Average Count", kInt, "", KAll, false},
    {408, "Leak Count", kInt, "", K01, false},
    {411, "Leak Traces", kInt, "", K01, false},
    {417, "Recording Mode", kText, "", K01, false},
    {420, "Amplifier", kText, "", K01, false},
    {417, "Amplifier Mode", kText, "", K2, false},
    {420, "Amplifier", kText, "", K2, false},
    {414, "Data Kind", kText, "", KAll, false},
    {423, "Data Format", kText, "", KAll, false},
    {426, "Data Factor", kEng, "", KAll, false},
    {429, "Time Offset", kEng, "", KAll, false},
    {435, "Y-unit", kText, "", KAll, false},
    {438, "X-unit", kText, "", KAll, false},
    {441, "X-interval", kEng, "", KAll, false},
    {444, "X-start", kEng, "", KAll, false},
    {450, "Y-Offset", kEng, "", KAll, false},
    {kSecond, nullptr, kText, "", K2 | K3, false},
    {447, "Y-range", kEng, "", KAll, false},
    {453, "Y-min", kEng, "", KAll, false},
    {456, "Y-max", kEng, "", KAll, false},
    {kSecond, nullptr, kText, "", K01, false},
    {432, "Zero Offset", kEng, "", KAll, false},
    {459, "Bandwidth", kEng, " Hz", K01 | K2, false},
    {501, "DA Channel", kInt, "", KAll, false},
    {486, "AD Channel", kInt, "", KAll, false},
    {507, "Holding", kEng, "V", KAll, false},
    {462, "Pip. Resistance", kEng, " \xBD", K01, false},
    {465, "Cell Potential", kEng, " V", K01, false},
    {468, "Seal Resistance", kEng, " \xBD", K01, false},
    {471, "C-slow", kEng, " F", K01, false},
    {474, "R-series", kEng, " \xBD", K01, false},
    {477, "Rs-value", kEng, " \xBD", K01, false},
    {480, "Leak Comp.", kEng, " S", K01, false},
    {483, "M-conductance", kEng, " S", K01, false},
    {465, "OCP", kEng, " V", K2, false},
    {468, "Electrode Area", kEng, " cm2", K2, false},
    {489, "Internal Solution", kText, "", K013, false},
    {492, "Int. Sol. Value", kEng, "M", K013, false},
    {495, "External Solution", kText, "", K013, false},
    {498, "Ext. Sol. Value", kEng, "M", K013, false},
    {495, "Solution", kText, "", K2, false},
    {498, "Solution Value", kEng, "M", K2, false},
    {kThird, nullptr, kText, "", KAll, true},
    {510, "X-position", kEng, " m", KAll, true},
    {513, "Y-position", kEng, " m", KAll, true},
    {516, "Z-position", kEng, " m", KAll, true},
};

// The first column has 19 rows; with the "List with Series" box that FillLevel puts above them it
// takes 20 lines, the smallest row count GetDialogSize_ShowPulsedFill uses.
constexpr Field kScanFields[] = {
    {606, "Scan Mode", kText, "", KAll, false},
    {609, "Scan Alternate", kText, "", KAll, false},
    {612, "Scan Axis", kText, "", KAll, false},
    {654, "Scan Speed", kEng, " m/s", KAll, false},
    {639, "X-origin", kEng, " m", KAll, false},
    {642, "Y-origin", kEng, " m", KAll, false},
    {645, "Z-origin", kEng, " m", KAll, false},
    {693, "X-start", kEng, " m", KAll, false},
    {696, "Y-start", kEng, " m", KAll, false},
    {699, "Z-start", kEng, " m", KAll, false},
    {648, "X_slope", kEng, "", KAll, false},
    {651, "Y_slope", kEng, "", KAll, false},
    {669, "CD Amplitude", kEng, " V", KAll, false},
    {672, "CD Frequency", kEng, " Hz", KAll, false},
    {615, "CD Oper. Mode", kText, "", KAll, false},
    {618, "CD Reg. Input", kText, "", KAll, false},
    {621, "CD Distance", kEng, "", KAll, false},
    {624, "CD Slope Dist.", kEng, "", KAll, false},
    {627, "Collision Prev.", kText, "", KAll, false},
    {kSecond, nullptr, kText, "", KAll, false},
    {684, "PullUp Distance", kEng, " m", KAll, false},
    {687, "Piezo Step Size", kEng, " m", KAll, false},
    {690, "Measure Interval", kEng, " s", KAll, false},
    {675, "Break After Delta", kEng, "", KAll, false},
    {630, "Track SetPoint", kEng, "", KAll, false},
    {633, "Track Slope", kEng, "", KAll, false},
    {636, "Track Kp", kEng, "", KAll, false},
    {657, "Stop Level", kEng, " %", KAll, false},
    {663, "Min. Increment", kEng, " m", KAll, false},
    {666, "HPGL Scaling", kEng, "", KAll, false},
    {681, "X Increment", kEng, " m", KAll, false},
    {678, "Y Increment", kEng, " m", KAll, false},
    {702, "Matrix X-index", kInt, "", KAll, false},
    {705, "Matrix Y-index", kInt, "", KAll, false},
    {660, "Line Wait", kEng, " s", KAll, false},
};

struct Level {
  int32_t title;
  const char* name;  // the level title's text and ID name
  const char* prefix;
  const Field* fields;
  int count;
};
template <std::size_t N> constexpr int Count(const Field (&)[N]) { return int(N); }
// Each title number also claims the next two items, for the "Titles" box and the "LF" heading, so
// ROOT reaches 947, just below the first pane tab at 948. The amplifier level is not listed, since
// FillAmplItems_ShowAmplifier creates its items.
const Level kLevels[] = {
    {945, "ROOT", "Root", kRootFields, Count(kRootFields)},
    {942, "GROUP", "Grp", kGroupFields, Count(kGroupFields)},
    {939, "SERIES", "Ser", kSeriesFields, Count(kSeriesFields)},
    {936, "SWEEP", "Swp", kSweepFields, Count(kSweepFields)},
    {933, "TRACE", "Tra", kTraceFields, Count(kTraceFields)},
};
// Kept apart from kLevels because its rows are created only while SECM is on.
const Level kScanLevel = {930, "Korrim", "Secm", kScanFields, Count(kScanFields)};

// Panes 1 .. 7: rows first .. last (value items) and the level title.
constexpr PaneRows kPanes[8] = {
    {0, 0, 0},         {21, 60, 945},   {63, 138, 942},  {141, 249, 939},
    {252, 390, 936},   {393, 603, 933}, {756, 921, 927}, {606, 753, 930}};

// The layout's state.
int32_t TitleItemsIndex_4 = 0;
// How far a solution title box is narrowed to make room for its button, in scaled units;
// FillDialog_ShowPulsedFill sets it for the current screen factor.
int32_t EditWidth_5 = 46;
// True while the solution title boxes are narrowed. It makes ShowHideEditSolItems_ShowPulsedFill
// move the edges only when the state changes, not again on each call.
bool EditSolActive_6 = false;
// Each item's left and top in the normal layout while the "Marked Items" view moves them; entry
// 0 holds the template's width and height.
int16_t OldLeft_2[kItemCount_ShowPulsedBase + 1] = {};
int16_t OldTop_3[kItemCount_ShowPulsedBase + 1] = {};

DialogRecord* D() { return &Dialog_ShowPulsed; }
DialogItem* Item(int32_t n) { return qm::dialog::ItemOf(D(), n, n == 0); }
// An item counts as absent both when it has no record and when its kind was never set, which is
// the case for rows left out for this program kind.
bool Exists(int32_t n) {
  const DialogItem* i = Item(n);
  return i != nullptr && i->Kind != kNotKnownItem;
}
// Kinds above 3 are treated as kind 3, so the shift stays within the four bits of the mask.
bool InKind(uint8_t kinds) {
  const int kind = ProgramKind_StimBase <= 3 ? ProgramKind_StimBase : 3;
  return (kinds & (1 << kind)) != 0;
}
// A factor of zero or less counts as 1, which also keeps the divisions in
// ShowPaneItems_ShowPulsedFill defined.
double Factor() { return ScreenFactor_MacEnv > 0 ? ScreenFactor_MacEnv : 1.0; }
int32_t Scaled(double units) { return int32_t(std::trunc(units * Factor())); }

// Lengths are handed on as the index of the last character, so an empty text gives -1. The
// vertical position is the bottom edge, not the top.
void Fill(int32_t item, uint8_t kind, const std::string& name, uint8_t macro,
          const std::string& text, int32_t left, int32_t bottom, int32_t width, int32_t height) {
  FillTextField_ModDialogUt(D(), item, kind, name.c_str(), int(name.size()) - 1, macro,
                            text.c_str(), int(text.size()) - 1, int16_t(left), int16_t(bottom),
                            int16_t(width), int16_t(height));
}

// Removes blanks, "(", ")", "-" and "." in place; the new length.
int32_t MakeMacroName_14(std::string& name) {
  std::string out;
  for (char c : name)
    if (c != ' ' && c != '(' && c != ')' && c != '-' && c != '.') out += c;
  name = out;
  return int32_t(name.size());
}
// The name cut to 31 characters with the suffix inside them.
std::string Named(std::string name, const char* suffix) {
  MakeMacroName_14(name);
  // The cut comes after the suffix is added, so the cleaned name and its suffix must fit in 31
  // characters for the three names of a row to stay distinct. "Tra" and "Leak Comp." with "LF"
  // become "TraLeakCompLF".
  name += suffix;
  return name.substr(0, 31);
}

// Places the three items of a level title and advances the counter for the rows below. The "LF"
// heading ends at left + 237, exactly where the rows' "LF" boxes end (225 + 12).
void FillTitle_ShowPulsedFill(int32_t item, const std::string& name, const std::string& text,
                              int32_t left, int32_t& counter) {
  counter += 13;
  Fill(item, kCheckBoxItem, Named(name, ""), kMacro, text, left, counter, 112, 14);
  if (DialogItem* i = Item(item)) i->Style = qm::platform::kFaceBold;
  Fill(item + 1, kCheckBoxItem, Named(name, "Title"), kNoMacro, "Titles", left + 120, counter,
       72, 14);
  Fill(item + 2, kTextItem, Named(name, "H"), kNoMacro, "LF", left - 2, counter, 239, 14);
  if (DialogItem* i = Item(item + 2)) i->Justification = 2;
}

// Creates one row from the column's left edge: the title box from 7 to 111, the value from 113 to
// 221, the "LF" box from 225 to 237. The level prefix keeps names apart where levels share a
// title, such as "GrpCount" and "SerCount".
void FillDragAndTitle_ShowPulsedFill(int32_t item, const std::string& prefix,
                                     const std::string& title, uint8_t kind, int32_t left,
                                     int32_t& counter) {
  counter += kRowStep;
  const std::string name = prefix + title;
  Fill(item, kind, Named(name, ""), kMacro, "", left + 113, counter, 108, 12);
  if (DialogItem* i = Item(item)) i->Justification = 1;
  Fill(item + 1, kCheckBoxItem, Named(name, "H"), kMacro, title, left + 7, counter, 104, 12);
  Fill(item + 2, kCheckBoxItem, Named(name, "LF"), kMacro, "", left + 225, counter, 12, 12);
  // The list has one entry more than there are items, so the closing 0 written after each new
  // entry still fits when the last allowed index is used.
  if (TitleItemsIndex_4 < kItemCount_ShowPulsedBase) {
    TitleItemsList_ShowPulsedBase[TitleItemsIndex_4++] = item;
    TitleItemsList_ShowPulsedBase[TitleItemsIndex_4] = 0;
  }
}

// Whole and real numbers share one item kind; they differ only in the format that
// FillFormats_ShowPulsedFill gives them later.
uint8_t KindOf(Format f) {
  switch (f) {
    case kUser: return kUserItem;
    case kInt:
    case kEng: return kFramedNumberItem;
    default: return kFramedTextItem;
  }
}

// One level's rows from the first column, changing columns where the table says.
void FillLevel(const Level& level, int32_t blockEnd) {
  int32_t left = kFirstColumn;
  int32_t counter = kStartCounter;
  FillTitle_ShowPulsedFill(level.title, level.name, level.name, left, counter);
  // Only the scan level gets this extra line; it moves the counter on, so the level's first row
  // starts 14 lower than in the other panes.
  if (level.title == 930) {
    counter += kRowStep;
    Fill(kWithSeries_ShowPulsedFill, kCheckBoxItem, "SecmWithSeries", kMacro, "List with Series",
         12, counter, 230, 12);
  }
  for (int i = 0; i < level.count; ++i) {
    const Field& f = level.fields[i];
    // This test must come before the column change, because the markers carry kinds and the SECM
    // condition too; otherwise kinds 0 and 1 would change column at the marker meant for kinds 2
    // and 3.
    if (!InKind(f.kinds) || (f.secm && !Settings_Setup.SECM)) continue;
    if (f.item == kSecond || f.item == kThird) {
      left = f.item == kSecond ? kSecondColumn : kThirdColumn;
      // The later columns start below the control block: with its end at 110 the counter is 114,
      // and the first row there ends at 128.
      counter = blockEnd + 4;
      continue;
    }
    FillDragAndTitle_ShowPulsedFill(f.item, level.prefix, f.title, KindOf(f.format), left,
                                    counter);
  }
}

// Hands over every table entry, including column markers and rows that were not created, so the
// action has to filter them itself. Amplifier rows are not covered.
void ForEachField(void (*action)(const Field&)) {
  for (const Level& level : kLevels)
    for (int i = 0; i < level.count; ++i) action(level.fields[i]);
  for (int i = 0; i < kScanLevel.count; ++i) action(kScanLevel.fields[i]);
}

// The solution buttons sit inside the right end of their rows' title boxes.
void SetEditSolItems_15() {
  const struct { int32_t button; int32_t title; const char* name; } buttons[] = {
      {kEditIntSol_ShowPulsedFill, 490, "EditIntSol"},
      {kEditExtSol_ShowPulsedFill, 496, "EditExtSol"}};
  for (const auto& b : buttons) {
    if (!Exists(b.title)) continue;
    const Rect r = Item(b.title)->ItemRect;
    Fill(b.button, kButtonItem, b.name, kMacro, "show", r.right - 42, r.bottom, 36, 12);
  }
}

// The drawing of the normal layout: check boxes for the level titles and row titles.
void SetFrameProcs_12() {
  for (int pane = 1; pane <= 7; ++pane) {
    if (pane == 6 && !Exists(kAmplTitle_ShowPulsedFill)) continue;
    if (pane == 7 && !Settings_Setup.SECM) continue;
    const PaneRows& p = kPanes[pane];
    if (Exists(p.title)) Item(p.title)->DrawProc = CheckBox_ModDialogIcons;
    for (int32_t r = p.first; r <= p.last; r += 3)
      if (Exists(r + 1)) Item(r + 1)->DrawProc = CheckBox_ModDialogIcons;
  }
  if (Exists(kWithSeries_ShowPulsedFill) && Settings_Setup.SECM)
    Item(kWithSeries_ShowPulsedFill)->DrawProc = CheckBox_ModDialogIcons;
}

// Must run only while the items stand in the normal layout; a call made in the compact view would
// overwrite the positions needed for the way back.
void SavePositions() {
  for (int32_t i = 1; i <= kItemCount_ShowPulsedBase; ++i) {
    if (!Exists(i)) continue;
    OldLeft_2[i] = Item(i)->ItemRect.left;
    OldTop_3[i] = Item(i)->ItemRect.top;
  }
}
void SaveTemplateSize() {
  const Rect r = Item(0)->ItemRect;
  OldLeft_2[0] = int16_t(r.right - r.left);
  OldTop_3[0] = int16_t(r.bottom - r.top);
}
void OffsetItem_11(int32_t item, int32_t dx, int32_t dy) {
  if (dx != 0 || dy != 0) RepositionItem_ModDialogUt(D(), item, int16_t(dx), int16_t(dy));
}
void MoveTo(int32_t item, int32_t left, int32_t top) {
  const Rect r = Item(item)->ItemRect;
  OffsetItem_11(item, left - r.left, top - r.top);
}

// One level in the "Marked Items" view: its title, then every flagged row, titles drawn as text.
void ShowRange_13(int32_t title, int32_t first, int32_t last, int32_t& y, int32_t step) {
  const uint8_t* flags = FlagsPtr_ShowPulsedBase;
  if (flags[title] == 0 || !Exists(title)) return;
  y += step + 5;
  DialogItem* t = Item(title);
  t->Visible = true;
  t->DrawProc = TextOnly_ModDialogIcons;
  MoveTo(title, 5, y);
  y += 2;
  for (int32_t r = first; r <= last; r += 3) {
    if (flags[r] == 0 || !Exists(r) || !Exists(r + 1)) continue;
    y += step;
    DialogItem* box = Item(r + 1);
    Item(r)->Visible = true;
    box->Visible = true;
    box->DrawProc = TextOnly_ModDialogIcons;
    // Value and title box move by the same distance and so keep their spacing: with the title box
    // at 5 the value runs from 111 to 219, inside the view's width of 230. The distance comes from
    // the present position, so repeated calls give the same result.
    const int32_t dx = 5 - box->ItemRect.left;
    const int32_t dy = y - box->ItemRect.top;
    OffsetItem_11(r + 1, dx, dy);
    OffsetItem_11(r, dx, dy);
  }
}

// Changes the rectangle in place and leaves its left and top alone, so the saved positions stay
// valid whether a box is narrowed or not.
void MoveRightEdge(int32_t item, int32_t dx) {
  Rect& r = Item(item)->ItemRect;
  r.right = int16_t(r.right + dx);
}

void SetTitle(int32_t item, const char* text) {
  if (DialogItem* i = Item(item)) Assign_Strings(i->Text, 79, text, Length_Strings(text, 79) - 1);
}

}  // namespace

// Any other pane number gives an entry of zeros. Its row 0 is the window template and not a field,
// so callers have to tell this case apart before walking the range.
PaneRows PaneRange_ShowPulsedFill(int32_t pane) {
  return pane >= 1 && pane <= 7 ? kPanes[pane] : kPanes[0];
}

void InitModule_ShowPulsedFill() {
  DialogWidth_ShowPulsedFill = 752;
  DialogHeight_ShowPulsedFill = 358;
  TitleItemsIndex_4 = 0;
  EditWidth_5 = 46;
  EditSolActive_6 = false;
  std::memset(OldLeft_2, 0, sizeof OldLeft_2);
  std::memset(OldTop_3, 0, sizeof OldTop_3);
}

void GetDialogSize_ShowPulsedFill() {
  DialogWidth_ShowPulsedFill = 752;
  // Kinds 0 and 1 need 22 lines for the first trace column and for the sweep pane, the other kinds
  // 20. 22 lines give 22 * 14 + 50 = 358, while the last row ends at 44 + 308 = 352. A longer
  // amplifier list raises the height further.
  int32_t rows = ProgramKind_StimBase <= 1 ? 22 : 20;
  if (GetItems_ShowAmplifier() > rows) rows = GetItems_ShowAmplifier();
  DialogHeight_ShowPulsedFill = rows * kRowStep + 50;
}

void FillDialog_ShowPulsedFill() {
  EditWidth_5 = Scaled(46);
  // New title boxes have their full width, so the flag has to start as false; a leftover true
  // would keep the next ShowHideEditSolItems_ShowPulsedFill from narrowing them.
  EditSolActive_6 = false;
  TitleItemsIndex_4 = 0;
  TitleItemsList_ShowPulsedBase[0] = 0;
  // The tabs; one that is left out takes no step.
  struct Tab { int32_t item; const char* name; const char* text; bool shown; };
  const Tab tabs[] = {
      {2, "Collaps", "Marked Items", true},
      {948, "RootPane", "Root Items", true},
      {949, "GroupPane", "Group Items", true},
      {950, "SeriesPane", "Series Items", true},
      {951, "SweepPane", "Sweep Items", true},
      {952, "TracePane", "Trace Items", true},
      {953, "AmplifierPane", "Amplifier Items", ProgramKind_StimBase <= 2},
      {954, "KorrimPane", "Korrim Items", Settings_Setup.SECM}};
  // Tabs are 96 wide but step by 92, so neighbours overlap by 4. With all eight the last runs from
  // 649 to 745, inside the width of 752; without the amplifier tab the Korrim tab moves up to 557.
  int32_t tabLeft = 5;
  for (const Tab& t : tabs) {
    if (!t.shown) continue;
    Fill(t.item, kPaneItem, t.name, kMacro, t.text, tabLeft, 24, 96, 20);
    tabLeft += 92;
  }
  // The control block.
  const struct { int32_t item; uint8_t kind; const char* name; const char* text;
                 int32_t left, bottom, width, height; } block[] = {
      {3, kSwitchItem, "Flag1", "Flag Group 1", 255, 43, 82, 14},
      {4, kSwitchItem, "Flag2", "Flag Group 2", 343, 43, 82, 14},
      {5, kSwitchItem, "Flag3", "Flag Group 3", 431, 43, 82, 14},
      {6, kSwitchItem, "Flag4", "Flag Group 4", 519, 43, 82, 14},
      {14, kTextItem, "CopyFlagH", "Copy Flags from", 255, 60, 220, 16},
      {10, kButtonItem, "CopyFlag1", "Gr.1", 343, 59, 34, 14},
      {11, kButtonItem, "CopyFlag2", "Gr.2", 375, 59, 34, 14},
      {12, kButtonItem, "CopyFlag3", "Gr.3", 407, 59, 34, 14},
      {13, kButtonItem, "CopyFlag4", "Gr.4", 439, 59, 34, 14},
      {8, kTextItem, "InfoBlockH", "Info to Notebook", 477, 60, 126, 16},
      {7, kListItem, "InfoBlock", "", 565, 58, 34, 12},
      {19, kButtonItem, "DefaultFlags", "Default Flags", 255, 75, 88, 14},
      {15, kButtonItem, "TargetToBook", "Target to Notebook", 349, 75, 120, 14},
      {17, kButtonItem, "TargetToFile", "Target to File", 475, 75, 88, 14},
      {20, kButtonItem, "ClearAllFlags", "Clear all Flags", 255, 91, 88, 14},
      {16, kButtonItem, "MarkedToBook", "Marked to Notebook", 349, 91, 120, 14},
      {18, kButtonItem, "MarkedToFile", "Marked to File", 475, 91, 88, 14},
      {955, kListItem, "WindowSwitch", "", -408, 110, 153, 16}};
  for (const auto& b : block)
    Fill(b.item, b.kind, b.name, b.item == 8 ? kNoMacro : kMacro, b.text, b.left, b.bottom,
         b.width, b.height);
  // Bottom edge of the lowest line in the control block above; the two must change together, or
  // the second and third columns would run into the buttons.
  const int32_t blockEnd = 110;
  for (const Level& level : kLevels) FillLevel(level, blockEnd);
  if (ProgramKind_StimBase <= 2)
    FillAmplItems_ShowAmplifier(nullptr, nullptr, kFirstColumn, kSecondColumn);
  if (Settings_Setup.SECM) FillLevel(kScanLevel, blockEnd);
  // Has to follow the trace level, whose title boxes at 490 and 496 give the buttons their place.
  SetEditSolItems_15();
  for (int32_t tab : {2, 948, 949, 950, 951, 952, 953, 954})
    if (Exists(tab)) FillPaneRect_ModDialogUt(D(), tab, -1, int16_t(DialogWidth_ShowPulsedFill), 0);
  SetColors_DialogUt(D(), CustomColors_ShowPulsedFill);
}

// The entries stand in flag group order, matching the values 0 to 3 kept at the list's position in
// group 0.
void CreateLists_ShowPulsedFill() {
  CreateMenuList_ModDialogUt(D(), kInfoBlock_ShowPulsedFill, "");
  for (const char* entry : {"Gr.1", "Gr.2", "Gr.3", "Gr.4"})
    AddListItem_ModDialogUt(D(), kInfoBlock_ShowPulsedFill, entry, 3);
  qm::Switcher.createMenuList(D(), kWindowSwitch_ShowPulsedFill);
}

void FillDragLInt_ShowPulsedFill(int32_t item) {
  FillDragField_ModDialogUt(D(), item, "", 0, kInt32Value, 9, 0, 1.0, 0.0, 0.0, 1.0, false, 0);
}

// unitHigh is the index of the unit's last character, -1 for a row without a unit.
void FillDragLReal_ShowPulsedFill(int32_t item, const char* unit, int unitHigh) {
  FillDragField_ModDialogUt(D(), item, unit, unitHigh, 3, kLongRealValue, 7, 7, 0.0, 0.0, 0.0,
                            1.0, false, 0);
}

// Text and user rows get no format here. The first test also drops the column markers, whose item
// numbers are negative.
void FillFormats_ShowPulsedFill() {
  ForEachField([](const Field& f) {
    if (f.item < kFirstRow_ShowPulsedFill || !Exists(f.item)) return;
    // Alternatives share a slot: only the row that exists in this kind gives the format.
    if (!InKind(f.kinds) || (f.secm && !Settings_Setup.SECM)) return;
    if (f.format == kInt) FillDragLInt_ShowPulsedFill(f.item);
    if (f.format == kEng)
      FillDragLReal_ShowPulsedFill(f.item, f.unit, Length_Strings(f.unit, 7) - 1);
  });
}

// Passed to SetColors_DialogUt as a callback; it gives the three free text fields the background
// colour from the settings.
void CustomColors_ShowPulsedFill() {
  for (int32_t item : {kRootText_ShowPulsedFill, kGroupText_ShowPulsedFill,
                       kSeriesComment_ShowPulsedFill})
    if (Exists(item)) Item(item)->Background = Settings_Setup.TextRGB;
}

// Shows the solution buttons only while the current tree has an open data file and a loaded
// solution tree. The titles change with them: the narrowed boxes get "Int.Sol." and "Ext.Sol.",
// and the full texts return with the full width.
void ShowHideEditSolItems_ShowPulsedFill() {
  if (!D()->Open) return;
  const TreeHandle* t = State_StimBase.CurrTree;
  const bool solutions =
      t != nullptr && t->DataFile.IsOpen && t->SolTree != nullptr && t->SolRoot != nullptr;
  const bool kind2 = ProgramKind_StimBase == PotentiostatKind_StimBase;
  bool executable = false;
  if (solutions) {
    if (!EditSolActive_6) {
      EditSolActive_6 = true;
      // Kind 2 has a single row titled "Solution" here, so its text is left as it is and only the
      // box is narrowed.
      if (!kind2) {
        SetTitle(kIntSolution_ShowPulsedFill + 1, "Int.Sol.");
        SetTitle(kExtSolution_ShowPulsedFill + 1, "Ext.Sol.");
      }
      for (int32_t title : {490, 496})
        if (Exists(title)) MoveRightEdge(title, -EditWidth_5);
    }
    executable = true;
  } else if (EditSolActive_6) {
    EditSolActive_6 = false;
    if (!kind2) {
      SetTitle(kIntSolution_ShowPulsedFill + 1, "Internal Solution");
      SetTitle(kExtSolution_ShowPulsedFill + 1, "External Solution");
    }
    for (int32_t title : {490, 496})
      if (Exists(title)) MoveRightEdge(title, EditWidth_5);
  }
  for (int32_t button : {kEditIntSol_ShowPulsedFill, kEditExtSol_ShowPulsedFill}) {
    if (!Exists(button)) continue;
    // In kind 2 the one solution row uses items 495 to 497, so only the external button has a row
    // to belong to.
    const bool on = executable && !(kind2 && button == kEditIntSol_ShowPulsedFill);
    DialogItem* b = Item(button);
    b->Executable = b->Visible = b->Enabled = on;
  }
}

// Switches to a pane or to the compact view, as the collapsed flag says. first is for the call
// made before any item was moved; resize fits the window to the new view. D()->ActivePane still
// names the pane being left, and 0 there means that the items stand in compact positions.
void ShowPaneItems_ShowPulsedFill(int32_t paneItem, bool first, bool resize) {
  if (!D()->Open) return;
  int32_t top = 0, left = 0, height = 0, width = 0;
  GetWindowPos_ModDialog(D(), top, left, height, width);
  for (int32_t tab : {2, 948, 949, 950, 951, 952, 953, 954})
    if (Exists(tab)) Item(tab)->Style = tab == paneItem ? qm::platform::kFaceBold : 0;
  // On the first call the items are still where the layout put them, so this is the reference that
  // later switches return to.
  if (first) {
    SavePositions();
    SaveTemplateSize();
  }
  const bool collapsed = WriteFlags_ShowPulsedBase[kCollapsed_ShowPulsedBase] != 0;
  // Leaves the tabs and the window switch, items 948 to 955, untouched. In the compact view all of
  // these items are hidden first and ShowRange_13 shows the flagged ones again, which is why a
  // row's "LF" box stays hidden there.
  for (int32_t i = 3; i <= 947; ++i)
    if (DialogItem* item = Item(i)) item->Visible = !collapsed && item->Kind != kNotKnownItem;
  if (!collapsed) {
    // Only a return from the compact view needs the items moved back; between two normal panes
    // they are already in place.
    if (!first && D()->ActivePane == 0) {
      for (int32_t i = 1; i <= kItemCount_ShowPulsedBase; ++i) {
        if (!Exists(i)) continue;
        const Rect r = Item(i)->ItemRect;
        OffsetItem_11(i, OldLeft_2[i] - r.left, OldTop_3[i] - r.top);
      }
    }
    SetFrameProcs_12();
    // Entry 0 still holds the full window size saved before the compact view shrank it.
    width = OldLeft_2[0];
    height = OldTop_3[0];
  } else {
    const int32_t step = Scaled(14);
    // Starts one level step too high because ShowRange_13 adds step + 5 before it places a title:
    // at factor 1 that is 31 - 19 = 12, and the first title lands on 31.
    int32_t y = Scaled(31) - (step + 5);
    // Saves only when coming from a normal pane. If the compact view is just being rebuilt, for
    // example after a flag changed, the items are already moved and the old positions must be
    // kept.
    if (first || D()->ActivePane != 0) {
      if (!first) SavePositions();
      SaveTemplateSize();
    }
    ShowRange_13(945, 21, 60, y, step);
    ShowRange_13(942, 63, 138, y, step);
    ShowRange_13(939, 141, 249, y, step);
    ShowRange_13(936, 252, 390, y, step);
    ShowRange_13(933, 393, 603, y, step);
    ShowRange_13(927, 756, 921, y, step);
    ShowRange_13(930, 606, 753, y, step);
    // The solution buttons follow their rows' titles.
    const struct { int32_t button, title; } pairs[] = {{1, 490}, {9, 496}};
    for (const auto& p : pairs) {
      if (!Exists(p.button) || !Exists(p.title)) continue;
      const Rect t = Item(p.title)->ItemRect;
      const Rect b = Item(p.button)->ItemRect;
      // The title's shift from its saved place, less the shift the button already has. If the
      // title moved by -257 and the button not at all, the button moves by -257; on a second call
      // the difference is 0.
      const int32_t dx = (t.left - OldLeft_2[p.title]) - (b.left - OldLeft_2[p.button]);
      const int32_t dy = (t.top - OldTop_3[p.title]) - (b.top - OldTop_3[p.button]);
      OffsetItem_11(p.button, dx, dy);
    }
    // Leaves one level step below the last line. With nothing flagged y is still 12 at factor 1,
    // and the height becomes 31.
    height = y + step + 5;
    if (height < step + 10) height = step + 10;
    width = Scaled(230);
  }
  // Must follow the visibility loop, which also covers the button at item 9 and would show it in
  // the normal layout even without solutions.
  ShowHideEditSolItems_ShowPulsedFill();
  // Stays behind the tests of ActivePane above, which need the pane that was active before this
  // call.
  SetActivePane_ModDialog(D(), paneItem);
  if (resize) {
    // Position and size are in screen units up to here, while SetWindowPos_ModDialog is given
    // unscaled ones. At factor 1.5 the compact width of 345 goes back to 230. The limits below
    // then keep the window from starting above the top origin or left of 4.
    const double f = Factor();
    top = int32_t(top / f);
    left = int32_t(left / f);
    height = int32_t(height / f);
    width = int32_t(width / f);
    if (top < TopOrigin_ModDialogTools()) top = TopOrigin_ModDialogTools();
    if (left < 4) left = 4;
    SetWindowPos_ModDialog(D(), top, left, height, width);
  }
}
