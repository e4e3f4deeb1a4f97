// windows/SetupDialogFill.cpp
// The layout and the lists of the "Configuration" window. Rows are placed by a running row
// cursor: a row that the program kind, the amplifier or a feature file leaves out is not filled
// and does not advance the cursor, so the rows below close up.
#include "SetupDialogFill.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "DialogUt.h"
#include "IOControls.h"
#include "ModDialog.h"
#include "ModDialogUt.h"
#include "SerialDialog.h"
#include "SettingsRecord.h"
#include "SetupDialog.h"
#include "SetupDialogBase.h"
#include "SetupPanes.h"
#include "SoundDevices.h"
#include "StimBase.h"
#include "Strings.h"
#include "TellTaleFile.h"
#include "Zorvn.h"

namespace {

constexpr uint8_t kNoMacro = 0;
constexpr uint8_t kPlain = 0, kBold = 1;

// The callbacks handed to Initialize_ModDialog take no arguments, so the fill and list routines
// here reach the dialog through this one record.
DialogRecord* D() { return &Dialog_SetupDialog; }
SettingsRecord& S() { return Settings_Setup; }
// Callers test the result for null before they touch the item, so a number that yields no item is
// passed over.
DialogItem* Item(int32_t n) { return qm::dialog::ItemOf(D(), n); }
int32_t Kind() { return ProgramKind_StimBase; }
// Compares with raw program kind numbers. The lists in this code use 0, 2 and 3, so renumbering
// the kind constants would silently change which rows appear.
bool KindIn(std::initializer_list<int32_t> kinds) {
  return std::find(kinds.begin(), kinds.end(), Kind()) != kinds.end();
}
int32_t AmplKind() { return State_StimBase.AmplifierKind; }
// A stored count of 0 still gives one board and a count above 8 gives eight. The upper bound
// matters in HardwarePane, where board n has check box 50 + n: board 8 takes item 58, and 59 is
// already the probe selector.
int32_t Boards() { return std::clamp<int32_t>(S().AmplBoards, 1, 8); }

// A text within the limit passes unchanged. Callers cut after adding a suffix, so an overlong name
// loses the end of its suffix first.
std::string Cut(std::string s, size_t n) {
  if (s.size() > n) s.resize(n);
  return s;
}

// ---- fill operations ------------------------------------------------------------------------

void FillTextField_6(int32_t item, uint8_t kind, const std::string& name, const std::string& text,
                     int32_t left, int32_t bottom, int32_t width, int32_t height) {
  FillTextField_ModDialogUt(D(), item, kind, qm::ViewText(name), qm::ViewHigh(name), kNoMacro,
                            qm::ViewText(text), qm::ViewHigh(text), int16_t(left),
                            int16_t(bottom), int16_t(width), int16_t(height));
  // Drag items get Justification 1 here; for other kinds the value is left as the fill call set
  // it.
  if (kind == kDragItem)
    if (DialogItem* i = Item(item)) i->Justification = 1;
}

// Leaves offset, baseline, style and justification to the caller, for fields whose text must sit
// differently in the frame; the font size still comes from the settings.
void FillItemField_5(int32_t item, uint8_t kind, const std::string& name, const std::string& text,
                     int32_t left, int32_t bottom, int32_t width, int32_t height, int16_t offset,
                     int16_t baseline, uint8_t style, uint8_t justification) {
  FillItemField_ModDialogUt(D(), item, kind, qm::ViewText(name), qm::ViewHigh(name), kNoMacro,
                            qm::ViewText(text), qm::ViewHigh(text), int16_t(left),
                            int16_t(bottom), int16_t(width), int16_t(height), offset, baseline,
                            S().DialogFontSize, style, justification, false, 65535, 65535, 65535);
}

// Places a box without moving a cursor, which suits boxes at fixed places or with a neighbour on
// the same row. The top edge is raised by one after the fill, because the fill is what sets the
// rectangle.
void Checkbox(int32_t item, const std::string& name, const std::string& text, int32_t width,
              int32_t left, int32_t bottom) {
  FillTextField_6(item, kCheckBoxItem, name, text, left, bottom, width, 14);
  if (DialogItem* i = Item(item)) i->ItemRect.top = int16_t(i->ItemRect.top - 1);
}

// Moves the caller's cursor on by 15: the 14 of the box's height plus the one that Checkbox adds
// at the top.
void FillCheckbox_8(int32_t item, const std::string& name, const std::string& text,
                    int32_t width, int32_t left, int32_t& cursor) {
  Checkbox(item, name, text, width, left, cursor);
  cursor += 15;
}

// widthA is both the width of the first box and the distance to the second, so widening the first
// pushes the second to the right. With left 10 and widthA 114 the second box starts at 124.
void FillTwoCheckboxes_9(int32_t a, const std::string& nameA, const std::string& textA,
                         int32_t widthA, int32_t b, const std::string& nameB,
                         const std::string& textB, int32_t widthB, int32_t left,
                         int32_t& cursor) {
  Checkbox(a, nameA, textA, widthA, left, cursor);
  Checkbox(b, nameB, textB, widthB, left + widthA, cursor);
  cursor += 15;
}

// Builds one titled row. The title takes the field's name plus H, which keeps the two names
// distinct, and its position is 2 further down. The field starts at x + w and is 2 narrower than
// f: with w 132, f 80, x 10 and cursor 80 it spans 142 to 220, and the cursor moves on to 96.
void FieldAndTitle(uint8_t kind, int32_t title, int32_t field, const std::string& name,
                   const std::string& text, int32_t w, int32_t f, int32_t x, int32_t& cursor) {
  FillTextField_6(title, kTextItem, Cut(name + "H", 79), text, x, cursor + 2, w, 17);
  FillTextField_6(field, kind, name, "", x + w, cursor, f - 2, 14);
  cursor += 16;
}

// The title's item number comes first and the field's second, although the title often has the
// higher number, as in 13, 12. Swapping them would give the title's number to the drag field.
void FillDragAndTitle_11(int32_t title, int32_t drag, const std::string& name,
                         const std::string& text, int32_t w, int32_t f, int32_t x,
                         int32_t& cursor) {
  FieldAndTitle(kDragItem, title, drag, name, text, w, f, x, cursor);
}

void FillListAndTitle_13(int32_t title, int32_t list, const std::string& name,
                         const std::string& text, int32_t w, int32_t f, int32_t x,
                         int32_t& cursor) {
  FieldAndTitle(kListItem, title, list, name, text, w, f, x, cursor);
}

// The title is named after the first field, and a gap of 2 separates the fields. With w 132, wa
// 18, wb 58 and x 10 they span 142 to 160 and 162 to 220, so the row ends flush with a single
// field of f 80.
void FillTwoDragAndTitle_12(int32_t title, int32_t a, const std::string& nameA, int32_t b,
                            const std::string& nameB, const std::string& text, int32_t w,
                            int32_t wa, int32_t wb, int32_t x, int32_t& cursor) {
  FillTextField_6(title, kTextItem, Cut(nameA + "H", 79), text, x, cursor + 2, w, 17);
  FillTextField_6(a, kDragItem, nameA, "", x + w, cursor, wa, 14);
  FillTextField_6(b, kDragItem, nameB, "", x + w + wa + 2, cursor, wb, 14);
  cursor += 16;
}

// The path is a button whose left edge lies one inside the title's width. With w 75, b 456 and x
// 10 it spans 84 to 540. Rows here are 17 apart, not 16, because the button is 16 high.
void FillPathAndTitle_10(int32_t title, int32_t path, const std::string& name,
                         const std::string& text, uint8_t style, int32_t w, int32_t b, int32_t x,
                         int32_t& cursor) {
  FillTextField_6(title, kTextItem, Cut(name + "H", 79), text, x, cursor + 1, w, 16);
  FillItemField_5(path, kButtonItem, name, "", x + w - 1, cursor, b, 16, 5, 12, style, 0);
  cursor += 17;
}

// A parameter row of the I/O Control pane: show box, typed value, source list, scale button;
// the user rows have a name and a unit field instead of a wide title.
void FillParamFields_14(int32_t a, const std::string& row, const std::string& title, int32_t x,
                        int32_t& cursor) {
  // A row owns four consecutive items: a is the show box, a + 1 the source list, a + 2 the value
  // and a + 3 the scale button. The list code relies on this when it fills a + 1. Rows from 232 up
  // get the last three for the potentiostat kind alone; for other kinds they stay a bare show box.
  if (Kind() == PotentiostatKind_StimBase || a < 232) {
    FillTextField_6(a + 2, kDragItem, Cut(row + "Value", 31), "", x + 100, cursor, 80, 14);
    FillTextField_6(a + 1, kListItem, Cut(row + "Adc", 31), "", x + 182, cursor, 59, 14);
    FillTextField_6(a + 3, kButtonItem, Cut(row + "Scale", 31), "scale", x + 246, cursor, 64, 14);
  }
  // The value field starts at x + 100, so a show box of 99 just fits before it. Row 152 narrows to
  // 49 because IOPane puts the AdcScale list at 60: with x 10 the box ends at 59.
  int32_t width = 99;
  if (a == 152) width = 49;
  // The ten user rows, 192 to 228 in steps of 4, keep their name and unit in pairs of items from
  // 256 on. Row 192 has 256 and 257, row 196 has 258 and 259, and row 228 has 274 and 275. The box
  // shrinks to 16 so that the name can start at x + 17.
  if (a >= 192 && a <= 228) {
    width = 16;
    const int32_t n = 256 + (a - 192) / 2;
    FillTextField_6(n, kEditTextItem, Cut(row + "Name", 31), title, x + 17, cursor - 1, 64, 12);
    FillTextField_6(n + 1, kEditTextItem, Cut(row + "Unit", 31), "", x + 83, cursor - 1, 15, 12);
  }
  // In a user row the box gets no text of its own, since the title went to the name field beside
  // it.
  FillTextField_6(a, kCheckBoxItem, Cut(row + "Show", 31), a >= 192 && a <= 228 ? "" : title, x,
                  cursor, width, 14);
  cursor += 16;
}

// ---- panes ------------------------------------------------------------------------------------

void Buttons() {
  const char* names[] = {"Save", "SaveAs", "SetDefWind", "SetDef"};
  const char* texts[] = {"SAVE", "SAVE AS ...", "Default Windows", "Default Settings"};
  // The buttons are items 1 to 4, so the loop index gives the item number and also the place: left
  // edges 30, 139, 248 and 357, each 100 wide with a gap of 9.
  for (int32_t k = 0; k < 4; ++k) {
    FillTextField_6(k + 1, kButtonItem, names[k], texts[k], 30 + 109 * k, 22, 100, 18);
    if (DialogItem* i = Item(k + 1)) i->Style = kBold;
  }
}

// pane counts from 1. Tabs are 97 wide but only 93 apart, so neighbours overlap by 4; the seventh
// spans 561 to 658.
void Tab(int32_t item, const char* name, const char* text, int32_t pane) {
  FillTextField_6(item, kPaneItem, name, text, 3 + 93 * (pane - 1), 48, 97, 20);
}

void GeneralPane() {
  Tab(kPaneGeneral_SetupDialogFill, "PaneGeneral", "General", 1);
  int32_t c = 80;
  FillDragAndTitle_11(13, 12, "ShownTraces", "Max. Shown Traces", 132, 80, 10, c);
  FillDragAndTitle_11(15, 14, "ShownValues", "Max. Shown Values", 132, 80, 10, c);
  c += 4;
  // This row exists only while the feature file does. The extra gap of 4 is inside the condition
  // too, so nothing is left open when the row is missing.
  if (Exists_TellTaleFile("AllowWindowScaling.On")) {
    FillDragAndTitle_11(6, 5, "WindowScale", "Window Scaling", 132, 80, 10, c);
    c += 4;
  }
  FillDragAndTitle_11(11, 10, "MaxPoints", "Max. Sample Points", 132, 80, 10, c);
  FillTwoDragAndTitle_12(9, 7, "MaxTraces", 8, "MaxStim", "Max.Stim.Traces x Points", 132, 18,
                         58, 10, c);
  c += 4;
  FillDragAndTitle_11(17, 16, "MinWait", "Min. Wait Time", 132, 80, 10, c);
  c += 4;
  FillListAndTitle_13(22, 18, "BatchComm", "Batch Communication", 132, 120, 10, c);
  // The titled list has already moved the cursor to the next row, so 16 is taken off again to set
  // the logging box and two more lists beside it. The row must stay an exact multiple of the
  // helper's step or these three slip out of line.
  const int32_t row = c - 16;
  FillItemField_5(19, kCheckBoxItem, "BatchLogging", "Logging", 142 + 130, row, 76, 14, 3, 11,
                  kPlain, 0);
  FillItemField_5(20, kListItem, "BatchAddresses", "", 142 + 212, row, 80, 14, 3, 11, kPlain, 1);
  FillItemField_5(21, kListItem, "BatchTarget", "", 142 + 294, row, 80, 14, 3, 11, kPlain, 1);
  c += 4;
  // In GLP mode the user name becomes a framed text instead of an edit field, under the same item
  // number and at the same place.
  const bool glp = State_StimBase.GLPMode;
  FillTextField_6(23, glp ? kFramedTextItem : kEditTextItem, "Username", "", 142, c, 240, 14);
  FillTextField_6(24, kTextItem, "UsernameH", "User Name", 10, c + 1, 132, 16);
}

// Fills up to three columns. The device lists at the top have fixed places, while the rows below
// them and those in the other columns follow a cursor that is set back to 80 for each new column.
void HardwarePane() {
  Tab(kPaneHardware_SetupDialogFill, "PaneHardware", "Hardware", 2);
  const int32_t k = Kind();
  if (k != BoardOnlyKind_StimBase)
    FillItemField_5(26, kListItem, "Amplifier", "", 14, 79, 149, 14, 3, 11, kBold, 1);
  FillItemField_5(27, kListItem, "ADBoard", "", 14, 95, 149, 14, 3, 11, kBold, 1);
  FillItemField_5(28, kListItem, "BoardType", "", 14, 111, 149, 14, 3, 11, kBold, 1);
  FillItemField_5(kDemoMode_SetupDialogFill, kCheckBoxItem, "DemoMode", "DA/AD: Demo Mode", 10,
                  127, 149, 14, 5, 11, kBold, 0);
  // Left column.
  int32_t c = 160;
  if (k == PatchClampKind_StimBase) FillListAndTitle_13(34, 33, "Sound", "Sound", 75, 80, 10, c);
  FillListAndTitle_13(44, 43, "LockIn", "LockIn", 75, 80, 10, c);
  FillListAndTitle_13(46, 45, "Chirp", "Spectroscopy", 75, 80, 10, c);
  FillListAndTitle_13(42, 41, "Photo", "Photometry", 75, 80, 10, c);
  if (KindIn({0, 2})) FillListAndTitle_13(36, 35, "Korrim", "Korrim", 75, 80, 10, c);
  // The analysis kind gets no serial rows. The button is placed without a helper, so the cursor is
  // moved by hand, here by 20.
  if (k != AnalysisKind_StimBase) {
    FillListAndTitle_13(32, kSerialIO_SetupDialogFill, "SerialIO", "Serial I/O", 75, 80, 10, c);
    FillTextField_6(kConfSerial_SetupDialogFill, kButtonItem, "ConfSerial",
                    "Configure Serial Port", 18, c + 2, 139, 14);
    c += 20;
    // The board-only kind has its Multi-Channels row in this column. Kinds that go on to the right
    // column get the same two items, 62 and 61, at its foot instead.
    if (k == BoardOnlyKind_StimBase)
      FillListAndTitle_13(62, 61, "MultiChannels", "Multi-Channels", 88, 48, 10, c);
  }
  // Kinds other than 0 and 2 stop here with the left column, so a row meant for every kind has to
  // be added above this line.
  if (!KindIn({0, 2})) return;
  // Middle column.
  const bool pot = k == PotentiostatKind_StimBase;
  c = 80;
  FillDragAndTitle_11(72, 71, "VCScale", pot ? "Stim. Scale" : "VC Stim. Scale", 100, 80, 194, c);
  // Items 63 and 64 serve both branches: the same DA output list is titled E-initial Out for the
  // potentiostat and V-membrane Out otherwise. Code that handles item 63 therefore has to allow
  // for both meanings.
  if (pot) {
    FillListAndTitle_13(64, 63, "EinitOut", "E-initial Out", 100, 80, 194, c);
  } else {
    FillDragAndTitle_11(74, 73, "CCScale", "CC Stim. Scale", 100, 80, 194, c);
    FillDragAndTitle_11(76, 75, "VoltInScale", "Voltage In Scale", 100, 80, 194, c);
    FillListAndTitle_13(64, 63, "VmembOut", "V-membrane Out", 100, 80, 194, c);
    FillListAndTitle_13(66, 65, "TestTrig", "Test Trigger Out", 100, 80, 194, c);
  }
  FillListAndTitle_13(68, 67, "CurrentIn", "Current In", 100, 80, 194, c);
  FillListAndTitle_13(70, 69, "VoltageIn", "Voltage In", 100, 80, 194, c);
  // Right column.
  c = 80;
  // With a single board there is nothing to choose, so the boxes and the gap after them are left
  // out. Three boards take items 51 to 53 and move the rows below down by 3 * 15 + 8 = 53.
  if (Boards() > 1) {
    for (int32_t n = 1; n <= Boards(); ++n)
      FillCheckbox_8(50 + n, "AmplVisible" + std::to_string(n),
                     "Amplifier-" + std::to_string(n) + " visible", 146, 400, c);
    c += 8;
  }
  FillCheckbox_8(47, "AutoFilter", "Auto Filter", 126, 400, c);
  FillCheckbox_8(48, "ZapOncell", "Zap OnCell only", 126, 400, c);
  c += 16;
  // The two share one place; the hardware choice shows one of them.
  Checkbox(49, "CompCtrl", "Comp. Controller", 146, 400, c);
  Checkbox(50, "Elec3Mode", "3-Electrode Headstage", 146, 400, c);
  // Item 49 starts hidden so that it and item 50 are not both drawn at one place.
  if (DialogItem* i = Item(49)) i->Visible = false;
  // Neither Checkbox call moved the cursor, so one step of 17 covers both boxes.
  c += 17;
  FillListAndTitle_13(60, 59, "ProbeSel", "Probe Selector", 88, 48, 400, c);
  if (!pot) FillListAndTitle_13(62, 61, "MultiChannels", "Multi-Channels", 88, 48, 400, c);
}

void FilesPane() {
  Tab(kPaneFiles_SetupDialogFill, "PaneFiles", "Files", 3);
  int32_t c = 80;
  // Holds the cursor by reference, so each call moves the next row down. The clear button has to
  // be placed first, because FillPathAndTitle_10 advances the cursor. The path button ends at 540
  // and the clear button starts at 542. A clear item of 0 means the row has none.
  auto path = [&](int32_t title, int32_t item, const char* name, const char* text,
                  uint8_t style = kPlain, int32_t clear = 0, const char* clearName = "") {
    if (clear != 0) FillTextField_6(clear, kButtonItem, clearName, "C", 542, c, 16, 16);
    FillPathAndTitle_10(title, item, name, text, style, 75, 456, 10, c);
  };
  path(79, 78, "HomePath", "Home Path", kBold);
  path(81, 80, "DataPath", "Data File");
  path(89, 88, "ProtFile", "Protocol File");
  path(83, 82, "PgfFile", "PGF Pool File");
  path(85, 84, "AnalysisFile", "Analysis File");
  path(87, 86, "SolFile", "Solution Base");
  path(95, 94, "EquationsFile", "Equations File", kPlain, 93, "EquFileClear");
  path(92, 91, "BatchPath", "Batch Path", kPlain, 90, "BatchPathClear");
  path(98, 97, "DiaFilesPath", "\"*.dia\" Path", kPlain, 96, "DiaFilesPathClear");
  path(103, 102, "TempPath", "Temp. Path", kPlain, 101, "TempPathClear");
  if (KindIn({0, 2})) path(100, 99, "IgainTable", "I-gain Lookup");
  c += 2;
  FillTwoCheckboxes_9(107, "SaveSet", "Save Settings File", 114, 104, "Verify", "Verify Quit",
                      108, 10, c);
  // The analysis kind gets the data file box alone; the other kinds have Save after Break beside
  // it. Both forms advance by 15, so the rows below stay in place.
  if (Kind() == AnalysisKind_StimBase)
    FillCheckbox_8(106, "AskData", "Ask for Data File", 125, 10, c);
  else
    FillTwoCheckboxes_9(106, "AskData", "Ask for Data File", 114, 105, "SaveBreak",
                        "Save after Break", 108, 10, c);
  FillTwoCheckboxes_9(108, "Bundle", "Make Bundle Files", 114, 109, "SolBase", "Solution Base",
                      108, 10, c);
  c += 4;
  // The box spans 10 to 135 and the edit field starts at 136, so they share a row; the cursor
  // moves on only after all three items are placed.
  Checkbox(110, "AutoName", "Auto Filename", 125, 10, c);
  FillTextField_6(112, kTextItem, "NameDescrH", "", 10, c + 2, 126, 17);
  FillTextField_6(111, kEditTextItem, "NameDescr", "", 136, c, 240, 14);
  c += 16;
  FillTextField_6(114, kTextItem, "StartProtocolH", "Startup Protocol", 10, c + 1, 126, 16);
  FillTextField_6(113, kEditTextItem, "StartProtocol", "", 136, c, 240, 14);
  c += 16;
  FillDragAndTitle_11(116, 115, "ExpNumber", "Experiment Number", 126, 96, 10, c);
  FillDragAndTitle_11(118, 117, "MaxFile", "Max. File Size Alert", 126, 96, 10, c);
}

// The upper rows follow the cursor, but the kind's own boxes below the protocol lists have fixed
// positions. Adding a row above them therefore does not push them down; their numbers need
// changing as well.
void DisplayPane() {
  Tab(kPaneDisplay_SetupDialogFill, "PaneDisplay", "Display", 4);
  const int32_t k = Kind();
  FillTextField_6(122, kButtonItem, "Fonts", "Fonts", 10, 80, 110, 14);
  FillTextField_6(120, kButtonItem, "BottonCol", "Button Colors", 129, 80, 110, 14);
  FillTextField_6(121, kButtonItem, "LineCol", "Line Colors", 248, 80, 110, 14);
  int32_t c = 100;
  FillCheckbox_8(123, "WipeAtStart", "Wipe at Start", 114, 10, c);
  FillTwoDragAndTitle_12(137, 136, "NoteDigs", 135, "TimeDigs", "Digits: Notebook | Time", 126,
                         40, 40, 10, c);
  FillTwoDragAndTitle_12(140, 138, "XGridDigs", 139, "YGridDigs", "Grid Digits:  X | Y", 126, 40,
                         40, 10, c);
  FillTwoDragAndTitle_12(143, 141, "GraphdX", 142, "GraphdY", "Graph-3D:  dX | dY", 126, 40, 40,
                         10, c);
  c += 4;
  if (k != AnalysisKind_StimBase)
    FillCheckbox_8(126, "HideCtrlPGF", "Hide PGF-Bar in Control Window", 205, 10, c);
  FillCheckbox_8(127, "HideCtrlProt", "Hide Protocol-Bar in Control Window", 205, 10, c);
  c += 2;
  FillItemField_5(125, kListItem, "FixedProtocols", "", 11, c, 207, 14, 3, 11, kPlain, 1);
  c += 22;
  // Leaves one more step free for the potentiostat. Its cursor goes from 221 to 243, so the
  // amplifier protocol list stands at 243 and the fixed boxes follow from 265.
  if (k == PotentiostatKind_StimBase) c += 22;
  if (KindIn({0, 2}))
    FillItemField_5(124, kListItem, "AmplProtocols", "", 11, c, 207, 14, 3, 11, kPlain, 1);
  if (k == PatchClampKind_StimBase) {
    // The amplifier state box appears only for amplifier kind 0 with several boards. It takes 239,
    // and down then shifts the boxes below it by 33: Hide Compensation Controls goes from 243 to
    // 276 and Show Cap. Track from 258 to 291.
    const bool state = AmplKind() == 0 && Boards() > 1;
    const int32_t down = state ? 33 : 0;
    if (state) Checkbox(128, "ShowAmplState", "Show Amplifier State", 205, 10, 239);
    if (AmplKind() != 3)
      Checkbox(132, "HideCompItems", "Hide Compensation Controls", 205, 10, 243 + down);
    if (AmplKind() == 0) {
      Checkbox(129, "ShowCapTrack", "Show Cap. Track", 205, 10, 258 + down);
      if (Exists_TellTaleFile("ShowCSlow2.On"))
        Checkbox(130, "ShowCSlow2", "Show 2. C-slow Component", 205, 10, 273 + down);
    }
  } else if (k == PotentiostatKind_StimBase) {
    Checkbox(131, "ShowPgfLeaks", "Show Leak Pulses in PGF Editor", 205, 10, 265);
    Checkbox(133, "HideCharge", "Hide Charge Controls", 205, 10, 280);
    Checkbox(134, "HideDensity", "Hide Current Density Controls", 205, 10, 295);
    // Reuses item 132, which the patch clamp branch fills with another title; the two branches
    // exclude each other, so it is filled at most once.
    if (S().ActiveAmpl == 1)
      Checkbox(132, "HideCompItems", "Hide Rostel Compensation Controls", 205, 10, 310);
  }
}

// One line of the table in IOPane. kinds merely refers to the array made from its braces, which
// lives as long as that table, so a ParamRow copied out of the function must not be used
// afterwards.
struct ParamRow {
  int32_t item;
  const char* name;
  const char* title;
  std::initializer_list<int32_t> kinds;
};

// Fills the parameter rows on the left and the switches on the right. The analysis kind gets
// neither, just the shown value lists at the end, which then move to the pane's top left corner.
void IOPane() {
  Tab(kPaneIO_SetupDialogFill, "PaneIO", "I/O Control", 5);
  const int32_t k = Kind();
  const bool full = k != AnalysisKind_StimBase;
  const bool pot = k == PotentiostatKind_StimBase;
  if (full) {
    FillTextField_6(146, kButtonItem, "List", "list", 256, 80, 62, 14);
    int32_t c = 95;
    if (KindIn({0, 2})) FillParamFields_14(148, "IGain", "Current Gain", 10, c);
    // Sits in the gap that row 152 leaves between its narrowed box and its value field, spanning
    // 60 to 108. It has to be placed before FillParamFields_14 moves the cursor past that row.
    FillItemField_5(147, kListItem, "AdcScale", "", 60, c - 1, 48, 12, 3, 10, kPlain, 1);
    FillParamFields_14(152, "Scale", "scale", 10, c);
    // The DA row is put together by hand because its parts do not follow the four-item pattern, so
    // the cursor is also advanced by hand after its button.
    FillItemField_5(244, kListItem, "DacScale", "", 60, c - 1, 48, 12, 3, 10, kPlain, 1);
    FillTextField_6(245, kDragItem, "DacFactor", "", 110, c, 80, 14);
    FillTextField_6(246, kButtonItem, "DacTable", "scale", 256, c, 64, 14);
    c += 16;
    // User row u starts at item 192 + 4 * (u - 1), so the tenth is 228, the last number
    // FillParamFields_14 treats as a user row.
    for (int32_t u = 1; u <= 10; ++u)
      FillParamFields_14(192 + 4 * (u - 1), "User" + std::to_string(u), "", 10, c);
    // The order here is the order on screen, not that of the item numbers. Item 176 is listed
    // twice, but for different kinds, so one kind gets Cell Potential and the other OCP. A row
    // whose kinds do not match takes no space.
    const ParamRow rows[] = {
        {180, "Temperature", "Temperature", {0, 2, 3}},
        {172, "Bandwidth", pot ? "Curr. Bandwidth" : "Bandwidth", {0, 2}},
        {188, "PLPhase", "PL-Phase", {0}},
        {156, "CSlow", "C-slow", {0}},
        {160, "Rseries", "R-series", {0}},
        {168, "RsValue", "Rs-value", {0}},
        {164, "LeakComp", "Leak Comp.", {0}},
        {176, "CellPot", "Cell Potential", {0}},
        {176, "OCP", "OCP", {2}},
        {236, "EArea", "Electrode Area", {2}},
        {184, "PipPress", "Pipette Pressure", {0}},
    };
    for (const ParamRow& r : rows)
      if (KindIn(r.kinds)) FillParamFields_14(r.item, r.name, r.title, 10, c);
    // For this kind items 232, 236 and 240 are plain show boxes without source, value or scale.
    // Item 236 thus has two uses: Seal Resistance here and the full Electrode Area row for kind 2.
    if (k == PatchClampKind_StimBase) {
      FillTextField_6(232, kCheckBoxItem, "PipRes", "Pipette Resist.", 10, c, 99, 14);
      c += 16;
      FillTextField_6(236, kCheckBoxItem, "SealRes", "Seal Resistance", 10, c, 99, 14);
      c += 16;
      FillTextField_6(240, kCheckBoxItem, "Noise", "RMS Noise", 10, c, 99, 14);
      c += 16;
      // Item 145 is a list for the patch clamp kind and a check box for the other kinds that reach
      // this point, so its value has to be read according to the kind.
      FillTextField_6(145, kListItem, "SolMode", "", 13, c, 167, 14);
    } else {
      FillTextField_6(145, kCheckBoxItem, "ShowSol", pot ? "Show Solution" : "Show Solutions", 10,
                      c + 1, 120, 14);
    }
    // The I/O control switches.
    FillTextField_6(251, kCheckBoxItem, "ShowDigIn", "Show Digital In", 350, 80, 120, 14);
    FillTextField_6(252, kCheckBoxItem, "ShowDigOut", "Show Digital Out", 350, 95, 120, 14);
    FillTextField_6(250, kCheckBoxItem, "ShowDA", "Show DA Controls", 350, 110, 120, 14);
    FillTextField_6(249, kCheckBoxItem, "ShowAD", "Show AD Values", 350, 125, 120, 14);
    FillItemField_5(247, kMultiCheckItem, "ADChans", "", 350, 135, 150, 10, 5, 9, kPlain, 0);
    FillItemField_5(248, kMultiCheckItem, "AdcLabel", "", 350, 144, 150, 12, 5, 11, kPlain, 0);
    // Both multi-check items have the same left edge and width and get the same Size and
    // Precision; a change to one needs the same change to the other to keep them alike.
    for (int32_t n : {247, 248})
      if (DialogItem* i = Item(n)) {
        i->Size = 9;
        i->Precision = 16;
      }
  }
  // Without the columns above, these items start at 31 and 80 instead of 351 and 163.
  const int32_t x = full ? 351 : 31;
  const int32_t y = full ? 163 : 80;
  FillItemField_5(253, kListItem, "ShownIOValues", "", x, y, 118, 14, 3, 11, kPlain, 1);
  FillItemField_5(254, kListItem, "ValNameIndex", "", x, y + 21, 88, 14, 3, 11, kPlain, 1);
  FillTextField_6(255, kEditTextItem, "ValName", "", x + 90, y + 21, 92, 14);
}

void TraceAssignPane() {
  Tab(kPaneTrKind_SetupDialogFill, "PaneTrKind", "Trace Assign", 6);
  // Trace i owns three items: 277 + 3 * i is the kind list, 278 + 3 * i the second list and 279 +
  // 3 * i the title. Trace 1 has 280 to 282 and trace 32 has 373 to 375. Traces 17 to 32 form a
  // second column 280 to the right, so trace 17 is back at height 80. CreateMenuLists_22 uses the
  // same formulas.
  for (int32_t i = 1; i <= 32; ++i) {
    const int32_t dx = i <= 16 ? 0 : 280;
    const int32_t bottom = 80 + 16 * ((i - 1) % 16);
    const std::string n = std::to_string(i);
    FillTextField_6(279 + 3 * i, kTextItem, "Trace" + n + "H", "Trace-" + n, 10 + dx, bottom + 1,
                    60, 17);
    FillTextField_6(277 + 3 * i, kListItem, "TrKind" + n, "", 70 + dx, bottom, 94, 14);
    FillTextField_6(278 + 3 * i, kListItem, "TrEnum" + n, "", 166 + dx, bottom, 94, 14);
  }
  FillTextField_6(kTrUndo_SetupDialogFill, kButtonItem, "TrUndo", "Undo", 70, 352, 64, 14);
  FillTextField_6(kTrReset_SetupDialogFill, kButtonItem, "TrReset", "Reset", 164, 352, 64, 14);
}

void MiscPane() {
  Tab(kPaneMisc_SetupDialogFill, "PaneMisc", "Misc.", 7);
  int32_t c = 80;
  FillTwoDragAndTitle_12(386, 384, "AnalysisSwps", 385, "AnalysisResults",
                         "Analysis: Sweeps | Results", 148, 38, 38, 10, c);
  FillListAndTitle_13(381, 380, "AnalysisExtend", "Analysis: Mode", 148, 80, 10, c);
  FillDragAndTitle_11(383, 382, "AnalysisMaxSwp", "Analysis: Max.Swp.Redrawn", 148, 80, 10, c);
  FillDragAndTitle_11(388, 387, "ScrollRate", "Replay Scroll Rate", 148, 80, 10, c);
  c += 4;
  FillCheckbox_8(389, "CompressVectors", "Analysis: Compress Vectors", 228, 10, c);
  FillCheckbox_8(390, "IncludeAnaHeaders", "Analysis: Include Headers", 228, 10, c);
  c += 4;
  // The analysis kind does without these three rows.
  if (Kind() != AnalysisKind_StimBase) {
    FillCheckbox_8(391, "ClearComment", "Clear Comment", 132, 10, c);
    FillCheckbox_8(392, "ScaleTest", "Scale Test Vavar", 228, 10, c);
    FillDragAndTitle_11(394, 393, "TestFilt", "Test Filter Factor", 148, 80, 10, c);
  }
  // The negative left edge puts this list at -478 to -358, left of the panes' own items.
  FillTextField_6(kWindowSwitch_SetupDialogFill, kListItem, "WindowSwitch", "", -478, 492, 120,
                  14);
}

// Runs as the fill callback of Initialize_ModDialog.
void FillDialog_15() {
  Buttons();
  GeneralPane();
  HardwarePane();
  FilesPane();
  DisplayPane();
  IOPane();
  TraceAssignPane();
  MiscPane();
  // Each number follows the items its pane fills: the Files pane uses 78 to 118 and is closed by
  // 119, the Display pane 120 to 143 and is closed by 144. A new item has to keep within its
  // pane's run.
  for (int32_t tab : {25, 77, 119, 144, 279, 379, 396}) FillPaneRect_ModDialogUt(D(), tab, -1, 664, 450);
  SetColors_DialogUt(D(), nullptr);
}

// ---- lists ------------------------------------------------------------------------------------

void CreateMenuList_16(int32_t item) { CreateMenuList_ModDialogUt(D(), item, ""); }

// Entries are numbered from 1 in the order they are added, and other code here addresses them by
// that number, so inserting one in the middle renumbers those after it.
void AddListItem_17(int32_t item, std::string_view text) {
  AddListItem_ModDialogUt(D(), item, qm::ViewText(text), qm::ViewHigh(text));
}

void List(int32_t item, std::initializer_list<const char*> entries) {
  CreateMenuList_16(item);
  for (const char* e : entries) AddListItem_17(item, e);
}

void AdInputs(int32_t item) {
  CreateMenuList_16(item);
  AdcList_DialogUt(D(), item, false, false);
}

// Channel c becomes entry c + 1, so DA-0 is entry 1 and DA-7 entry 8.
void DaOutputs(int32_t item) {
  CreateMenuList_16(item);
  for (int32_t c = 0; c < 8; ++c) AddListItem_17(item, "DA-" + std::to_string(c));
}

// Passes the last usable index, 31, not the size, so a final zero has room in the 32 characters.
std::string VantorSourceText_18() {
  char text[32] = {};
  VantorSourceText_SetupDialogFill(text, int(sizeof text) - 1);
  return std::string(text);
}

// Fills the source list of the row whose show box is a. The sixteen AD inputs come first, so
// Default is entry 17 and the amplifier's name, where wanted, entry 18.
void SourceList_20(int32_t a, bool withAmplifier) {
  AdInputs(a + 1);
  AddListItem_17(a + 1, "Default");
  if (withAmplifier) AddListItem_17(a + 1, VantorSourceText_18());
}

// Entry 18 is the place SourceList_20 gives the amplifier's name. This is meant for rows created
// with withAmplifier set, and the number has to change if an entry is added before it.
void UpdateVantorSourceList_19(int32_t a) {
  const std::string t = VantorSourceText_18();
  ChangeListText_ModDialogUt(D(), a + 1, 18, qm::ViewText(t), qm::ViewHigh(t));
}

// noDevice appends a sixth entry at the end, so the first five have the same numbers in both forms
// of the list.
void CreatePhotoDevicesList_21(int32_t item, bool noDevice) {
  List(item, {"Off", "TILL Photonics / Cairn OptoScan", "DG-4 / DG-5", "Lambda-10",
              "pti DeltaRAM"});
  if (noDevice) AddListItem_17(item, "no device");
}

// Entry 1 is present with or without a device. If device 3 is available but device 2 is not, the
// list reads System Sound or No Sound, then a disabled No Sound, then Tarvix Sound. With neither
// of them it ends after entry 1.
void SoundList() {
  CreateMenuList_16(33);
  AddListItem_17(33, Available_SoundDevices(1) ? "System Sound" : "No Sound");
  if (Available_SoundDevices(2)) {
    AddListItem_17(33, "Selvo Sound");
  } else if (Available_SoundDevices(3)) {
    // Keeps the Tarvix device at entry 3, the number the setting stores.
    AddListItem_17(33, "No Sound");
    EnableItemInList_ModDialogUt(D(), 33, 2, false);
  }
  if (Available_SoundDevices(3)) AddListItem_17(33, "Tarvix Sound");
}

// Port p becomes entry p + 1, after Off; EnableSerial_SetupDialogFill counts back the same way. A
// port without a name still gets an entry, n.a., because leaving it out would shift the ports
// after it. With no port at all, entry 2 is a disabled notice.
void SerialList() {
  CreateMenuList_16(kSerialIO_SetupDialogFill);
  AddListItem_17(kSerialIO_SetupDialogFill, "Off");
  const int32_t n = GetPortCount_SerialDialog();
  if (n < 1) {
    AddListItem_17(kSerialIO_SetupDialogFill, "no device available");
    EnableItemInList_ModDialogUt(D(), kSerialIO_SetupDialogFill, 2, false);
    return;
  }
  for (int32_t p = 1; p <= n; ++p) {
    char name[80] = {};
    GetPortName_SerialDialog(p, name, int(sizeof name) - 1);
    AddListItem_17(kSerialIO_SetupDialogFill, name[0] != 0 ? name : "n.a.");
  }
}

// Appends to a list that SourceList_20 has already created; calling that afterwards would discard
// these entries. Amplifier kinds 1 and 2 add one entry, others at least two, and kind 0 one more
// for each board. Two boards with ActiveAmpl 4 give Zorv-1 Gain and Zorv-2 Gain, a single board
// just Zorv Gain.
void GainEntries(int32_t item) {
  const int32_t ak = AmplKind();
  if (ak == 2) {
    AddListItem_17(item, "Eskel");
  } else if (ak == 1) {
    AddListItem_17(item, "Brenn/Feyra");
  } else {
    AddListItem_17(item, "-");
    AddListItem_17(item, "Brenn/Feyra Gain");
    if (ak == 0) {
      const int32_t boards = std::clamp<int32_t>(S().AmplBoards, 1, 8);
      for (int32_t e = 1; e <= boards; ++e) {
        std::string t = S().ActiveAmpl == 4 ? "Zorv" : "Dunmar";
        if (boards > 1) t += "-" + std::to_string(e);
        AddListItem_17(item, t + " Gain");
      }
    }
  }
}

// The board-only kind gets a dash as entry 2, which keeps AD-Channel at entry 3 for every kind.
// Korrim and S.W.Voltammetry come last, as entries 11 and 12, so leaving them out shifts nothing.
void TraceKinds(int32_t item) {
  const bool board = Kind() == BoardOnlyKind_StimBase;
  CreateMenuList_16(item);
  AddListItem_17(item, "Trace Count");
  AddListItem_17(item, board ? "-" : "Amplifier");
  for (const char* t : {"AD-Channel", "Leak", "Digital", "Virtual", "LockIn", "Spectroscopy",
                        "Photometry", "Imaging (Ozvane)"})
    AddListItem_17(item, t);
  if (!board) {
    AddListItem_17(item, "Korrim");
    AddListItem_17(item, "S.W.Voltammetry");
  }
}

// Runs as the list callback of Initialize_ModDialog. Where a list depends on the program kind, its
// conditions here have to agree with those in the pane functions.
void CreateMenuLists_22() {
  const int32_t k = Kind();
  List(18, {"Disable", "Enable as Receiver", "Enable as Sender", "-", "Synchronize Files",
            "Polling"});
  List(20, {"1 Connection", "2 Connections", "3 Connections", "4 Connections"});
  List(21, {"As Sender", "As Receiver 1", "As Receiver 2", "As Receiver 3", "As Receiver 4"});
  CreateMenuList_16(65);
  DacList_DialogUt(D(), 65, true, true, false, false, false);
  DaOutputs(63);
  AdInputs(67);
  AdInputs(69);
  if (k == PotentiostatKind_StimBase)
    List(26, {"Opral USB Amplifier", "Jaskel USB Amplifier", "Jaskel Amplifier", "Nolvi Remote",
              "Nolvi Local", "Ilvo Amplifier", "Hirsa Amplifier", "Telegraphing Amplifier"});
  else if (k == PatchClampKind_StimBase || k == AnalysisKind_StimBase)
    List(26, {"Galdo90 Amplifier", "Dunmar_Plus Amplifier", "Dunmar_USB Amplifier",
              "Dunmar Amplifier", "Zorv Amplifier", "Eskel Remote", "Eskel Local",
              "Brenn Remote", "Brenn Local", "Feyra Remote", "Feyra Local", "Arvel Amplifier",
              "Axon-200B Amplifier", "Telegraphing Amplifier"});
  if (k == PatchClampKind_StimBase || k == AnalysisKind_StimBase) {
    // The first two entries push the numbers along: selector n is entry n + 2, so 16 is entry 18.
    List(59, {"Off", "-"});
    for (int32_t n = 1; n <= 16; ++n) AddListItem_17(59, std::to_string(n));
  }
  if (k == PatchClampKind_StimBase || k == BoardOnlyKind_StimBase) {
    List(61, {"Off", "-"});
    // Counting starts at 2, so n channels are entry n + 1 and 8 is entry 9.
    for (int32_t n = 2; n <= 8; ++n) AddListItem_17(61, std::to_string(n));
  }
  List(27, {"ITC-16", "ITC-18", "Mendrel", "Tarvix"});
  CreateMenuList_16(28);
  // Runs through three boards twice: entries 1 to 3 pass false as the last argument and entries 4
  // to 6 pass true. For e 4 the call gets board 1 and true.
  for (int32_t e = 0; e <= 5; ++e) {
    char text[80] = {};
    BoardText_SetupDialog(text, e % 3, e > 2);
    AddListItem_17(28, text);
  }
  SerialList();
  SoundList();
  List(35, {"Off", "On"});
  List(43, {"Off", "On"});
  List(45, {"Off", "On"});
  CreatePhotoDevicesList_21(37, true);
  CreatePhotoDevicesList_21(41, false);
  List(39, {"Off", "On"});
  List(380, {"Fixed", "Extend"});
  List(253, {"Show no Values"});
  // Entry e stands for 4 * (e - 1) values, so entry 1 shows none and entry 9 shows 32.
  for (int32_t n = 4; n <= 32; n += 4)
    AddListItem_17(253, "Show " + std::to_string(n) + " Values");
  CreateMenuList_16(254);
  for (int32_t n = 1; n <= 32; ++n) AddListItem_17(254, "Name of Value-" + std::to_string(n));
  List(125, {"Show no Fixed Control Protocols"});
  for (int32_t n : {7, 15, 23, 31, 39})
    AddListItem_17(125, "Show " + std::to_string(n) + " Fixed Control Protocols");
  if (k == PatchClampKind_StimBase || k == PotentiostatKind_StimBase) {
    List(124, {"Show no Amplifier Protocols"});
    for (int32_t n = 4; n <= 24; n += 4)
      AddListItem_17(124, "Show " + std::to_string(n) + " Amplifier Protocols");
  }
  if (k == PatchClampKind_StimBase || k == AnalysisKind_StimBase)
    List(145, {"Don't Show Solutions", "Show Solutions", "Show Amplifier Solutions"});
  AdInputs(147);
  SourceList_20(152, false);
  // Has to follow SourceList_20 for row 152, which creates list 153 anew.
  if (k == PatchClampKind_StimBase || k == AnalysisKind_StimBase) GainEntries(153);
  // These six rows carry the amplifier's name as their last entry.
  // UpdateVantorLists_SetupDialogFill repeats the same numbers, and the two lists of rows must
  // stay equal.
  for (int32_t a : {148, 156, 160, 168, 164, 172}) SourceList_20(a, true);
  for (int32_t a : {176, 188, 180}) SourceList_20(a, false);
  for (int32_t a = 192; a <= 228; a += 4) SourceList_20(a, false);
  SourceList_20(184, false);
  if (k == PotentiostatKind_StimBase) SourceList_20(236, false);
  DaOutputs(244);
  const std::string blanks(15, ' ');
  for (int32_t i = 1; i <= 32; ++i) {
    TraceKinds(277 + 3 * i);
    CreateMenuList_16(278 + 3 * i);
    // Gives each of these lists 32 entries of fifteen blanks, so entries 1 to 32 exist before
    // their texts are known.
    for (int32_t e = 0; e < 32; ++e) AddListItem_17(278 + 3 * i, blanks);
  }
  CreateMenuList_16(kWindowSwitch_SetupDialogFill);
  qm::IOControlsFrame.createSwitchList(D(), kWindowSwitch_SetupDialogFill);
}

}  // namespace

// Names the active amplifier for the source lists. high is the last index of text, not its size.
// Program kinds without a case give an empty text, and an amplifier number without a name of its
// own falls back to Vantor or Pot.
void VantorSourceText_SetupDialogFill(char* text, int high) {
  const int32_t a = S().ActiveAmpl;
  std::string t;
  switch (Kind()) {
    case PatchClampKind_StimBase:
    case AnalysisKind_StimBase:
      if (a == 0) t = "Galdo90";
      else if (a == 1) t = "DunmarUSB";
      else if (a == 2) t = "Dunmar+";
      else if (a == 3) t = "Dunmar";
      else if (a == 4) t = "Zorv";
      else if (a == 5 || a == 6) t = AmplKind() == 2 ? "Eskel" : "Brenn/Feyra";
      else t = "Vantor";
      break;
    case PotentiostatKind_StimBase:
      if (a == 1) t = "Opral_USB";
      else if (a == 3) t = "Jaskel_USB";
      else if (a == 4) t = "Jaskel";
      else if (a == 5 || a == 6) t = "Nolvi";
      else t = "Pot";
      break;
    default:
      break;
  }
  Assign_Strings(text, high, qm::ViewText(t), qm::ViewHigh(t));
}

// Builds the window through the two callbacks and reports failure before any pane is set up. The
// steps after it work on the items and lists the callbacks have made, so they cannot be moved
// ahead of it.
bool InitDialog_SetupDialogFill() {
  if (!Initialize_ModDialog(D(), 2, FillDialog_15, CreateMenuLists_22, false, true, false, false,
                            true, "S"))
    return false;
  SetPaneRanges_SetupPanes();
  FillPaneProcFields_SetupPanes();
  DoGeneralPane_SetupPanes();
  StoreAndAlert_ModDialog(D(), D()->IDName, int(sizeof D()->IDName) - 1);
  return true;
}

// To be called when the active amplifier changes, since the name was written into the lists when
// they were created. List 153 is not touched here, because its entries come from GainEntries.
void UpdateVantorLists_SetupDialogFill() {
  for (int32_t a : {148, 156, 160, 168, 164, 172}) UpdateVantorSourceList_19(a);
}

// Greys out the ports that are reserved and enables the rest. Without ports it returns at once, so
// the disabled notice in entry 2 stays disabled.
void EnableSerial_SetupDialogFill() {
  if (GetPortCount_SerialDialog() < 1) return;
  const DialogItem* list = Item(kSerialIO_SetupDialogFill);
  if (list == nullptr) return;
  // Starts at 2 so that Off can be chosen whatever the ports' state; entry e belongs to port e -
  // 1.
  for (int32_t e = 2; e <= list->KindPart.List.EntryCount; ++e)
    EnableItemInList_ModDialogUt(D(), kSerialIO_SetupDialogFill, e,
                                 !PortReserved_SerialDialog(e - 1));
}

// Writes the edited DA factors to the settings and to the digitizer. The flag is cleared at once,
// so a second call without a new edit does nothing.
void ActivateDacFactors_SetupDialogFill() {
  if (!DacTheoChanged_SetupDialogBase) return;
  DacTheoChanged_SetupDialogBase = false;
  for (int32_t i = 0; i < 8; ++i) {
    // Channels in use for stimulation keep their present factor; an edit made to one is not
    // applied.
    if (IsStimDac_Zorvn(i)) continue;
    DacDescriptor& row = S().DacTheo[i];
    // A channel with a scale text in mode 1 is forced to factor 1.0, in the working copy as well.
    // An edited 2.5 on such a channel thus ends as 1.0 in all three places.
    if (row.ScaleText[0] != 0 && row.ScaleMode == 1) DacFactors_SetupDialogBase[i] = 1.0;
    row.Factor = DacFactors_SetupDialogBase[i];
    // The settings and the digitizer each hold a factor, so both are written together; setting
    // just one would leave them with different values.
    IO_Digitizer.Dac[i].Factor = DacFactors_SetupDialogBase[i];
  }
}
