/*
 * Runs a calculator window that evaluates a typed formula, shows the result or marks the error,
 * and keeps named equations in an equations file. The dialog items are bound to the variables
 * below, so typing, pasting or choosing a name changes these and then leads to Evaluate_13, which
 * renews result, error text and error position. Equations are found and stored under "@" plus
 * their name. InitModule_Calculator has to clear the state before Initialize_Calculator builds the
 * dialog. The functions at the end give other code the same variables and actions.
 */
#include "Calculator.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <string>
#include <string_view>

#include "Alert.h"
#include "Buffer.h"
#include "BufferText.h"
#include "ControlLink.h"
#include "CopyToClipboard.h"
#include "Decode.h"
#include "DialogUt.h"
#include "FileIO.h"
#include "LongMath.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "OpenSet.h"
#include "Parser.h"
#include "ParserDialog.h"
#include "ParserProcs.h"
#include "ScrapUtil.h"
#include "SettingsRecord.h"
#include "Strings.h"
#include "TermIO.h"

DialogRecord Dialog_Calculator = {};

namespace {

using namespace qm::calculator;

constexpr uint8_t kMacro = 1, kNoMacro = 0;
constexpr double kMaxLongReal = 1.7976931348623157e308;
// One for each Fill call in FillDialog_30; adding an item there means raising this count too.
constexpr int16_t kItems = 11;
constexpr int16_t kHeight = 108;
// Highest index, not a size: the buffers below hold 1024 characters, the terminating NUL included.
constexpr int32_t kFormulaHigh = 1023;
const RGBColor kRed = {0xFFFF, 0, 0};

DialogItem* Items_1[kItems + 1] = {};
char Formula_2[kFormulaHigh + 1] = {};
char ErrorText_3[kFormulaHigh + 1] = {};
char EquationName_4[81] = {};
// -1 means the last evaluation succeeded. The position outlives ClearError_12, so that Activate_26
// can mark the same error again.
int32_t ErrorPosition_5 = -1;
// Window width at the last layout; Resize_25 works out its shift from it.
int32_t Width_6 = 0;
double Result_7 = 0;
uint8_t SelectChoice_8 = 0;
uint8_t SwitchChoice_9 = 0;
bool ErrorShown_10 = false;

DialogRecord* D() { return &Dialog_Calculator; }
DialogItem* Item(int32_t n) { return qm::dialog::ItemOf(D(), n); }

void Redraw(int32_t item) {
  if (D()->Open && D()->Shown) UpdateItem_ModDialog(D(), item);
}

// Shows the Error field and the formula from p to one past its end in the error colour; a
// name the parser refused is marked from its first letter.
void MarkError_11(int32_t p) {
  ErrorShown_10 = true;
  if (DialogItem* e = Item(kError)) e->Visible = true;
  if (DialogItem* f = Item(kParserString)) {
    // Held at 0 or above because ClearError_12 uses -1 for no highlight.
    f->HighlightStart = int16_t(std::max(qm::FormulaErrorStart(Formula_2, kFormulaHigh, p), 0));
    f->HighlightEnd = int16_t(Length_Strings(Formula_2) + 1);
    f->KindPart.AltColor = kRed;
  }
  Redraw(kParserString);
  Redraw(kError);
}

// Takes away the mark but keeps ErrorText_3 and ErrorPosition_5, since hiding an error does not
// mean the formula is right. Evaluate_13 resets those two itself on success.
void ClearError_12() {
  const bool wasShown = ErrorShown_10;
  ErrorShown_10 = false;
  if (DialogItem* e = Item(kError)) e->Visible = false;
  if (DialogItem* f = Item(kParserString)) f->HighlightStart = f->HighlightEnd = -1;
  if (!D()->Open || !D()->Shown) return;
  if (wasShown) Update_ModDialog(D());
  else HideItem_ModDialog(D(), kError);
}

void Evaluate_13() {
  // Trimming comes before parsing, so the position the parser reports counts in the same text that
  // MarkError_11 highlights.
  Trim_ParserProcs(Formula_2);
  ParserExtensionArgs args;
  InitExtensionArgs_ParserProcs(args);
  int32_t position = 0;
  char error[128] = {};
  if (StringToReal_Parser(Formula_2, kFormulaHigh, Result_7, error, 127, position,
                          ParserExtension_ParserProcs, &args)) {
    ErrorPosition_5 = -1;
    ErrorText_3[0] = '\0';
    ClearError_12();
  } else {
    Assign_Strings(ErrorText_3, std::string_view(error));
    ErrorPosition_5 = position;
    MarkError_11(position);
  }
  Redraw(kResult);
}

// Name field and list: the name's stored equation becomes the formula.
void LoadEquation_14() {
  if (EquationName_4[0] == '\0' || EquationsHandle_Parser == nullptr ||
      !qm::EquationsFile.load())
    return;
  const std::string key = "@" + std::string(EquationName_4);
  char text[kFormulaHigh + 1] = {};
  // For the name "area" the key is "@area", and its last index, 4, is passed as the length
  // argument. If nothing is found the formula and result stay as they were, but the window is
  // still updated.
  if (FindEquation_Parser(key.c_str(), int(key.size()) - 1, text, kFormulaHigh) > 0) {
    Assign_Strings(Formula_2, std::string_view(text));
    Evaluate_13();
  }
  Update_Calculator();
}

void NameEntered_15() {
  // Waits until the entry is finished, so a half-typed name is not looked up.
  if (GetSelectionMode_ModDialog() != kSelectionFinished) return;
  TrimTrailing_Strings(EquationName_4, ' ');
  TrimLeading_Strings(EquationName_4, ' ');
  TrimLeading_Strings(EquationName_4, '\t');
  LoadEquation_14();
}

void Select_16() {
  if (GetSelectionMode_ModDialog() == kStillSelecting) return;
  // The choice counts from 0 and the list entries from 1: choice 3 is entry 4. Entry 1 is the
  // heading "Select Equation" and loads nothing. Resetting the choice to 0 brings the heading back
  // once the name has been taken.
  const int32_t entry = int32_t(SelectChoice_8) + 1;
  SelectChoice_8 = 0;
  if (EquationsHandle_Parser != nullptr && entry > 1) {
    char text[81] = {};
    GetListText_ModDialogUt(D(), kSelect, entry, text);
    // "n.a." fills the unused entries from CreateLists_31 and must not be taken for an equation's
    // name.
    if (!EqualCap_Strings(text, "n.a.")) {
      Assign_Strings(EquationName_4, std::string_view(text));
      LoadEquation_14();
    }
  }
  Redraw(kSelect);
}

void SaveEquation_17() {
  if (EquationName_4[0] == '\0') return;
  const std::string key = "@" + std::string(EquationName_4);
  TrimLeading_Strings(Formula_2, ' ');
  TrimLeading_Strings(Formula_2, '\t');
  const int32_t length = Length_Strings(Formula_2);
  // Tries to replace an existing entry first; the user is asked just when there is none. Answering
  // no leaves `stored` false, so nothing is appended and the file is not written.
  bool stored = ReplaceEquation_Parser(key.c_str(), int(key.size()) - 1, Formula_2,
                                       length - 1) > 0;
  if (!stored && YesNo_Alert("Equation not found. Save as new entry?", true)) {
    AppendEquation_Parser(key.c_str(), int(key.size()) - 1, Formula_2, length - 1);
    stored = true;
    FillNamesList_ParserDialog(D(), kSelect);
  }
  if (stored) qm::EquationsFile.save();
  ClearError_12();
  Update_Calculator();
}

void LoadFile_18() {
  ClearError_12();
  // The file is loaded only after a successful selection; if either step fails, the window is not
  // updated.
  if (SelectFile_FileIO(Settings_Setup.EquationsFile, "Equations file", ".txt", 1, true) &&
      qm::EquationsFile.load()) {
    ClearError_12();
    Update_Calculator();
  }
}

void SaveFile_19() {
  ClearError_12();
  if (!SelectFile_FileIO(Settings_Setup.EquationsFile, "Equations file", ".txt", 0, true,
                         &qm::kEquationsWriter))
    return;
  // With no equations in memory yet, a buffer is created so that saving still has something to
  // write from. If that fails, the file is not written.
  if (EquationsHandle_Parser == nullptr) {
    EquationsHandle_Parser = Create_Buffer("ParserEquations", 3);
    if (EquationsHandle_Parser == nullptr) {
      OK_Alert("Save Equations: buffer allocation error.");
      return;
    }
  }
  qm::EquationsFile.save();
  Update_Calculator();
}

void Help_20() { WriteHelp_ParserProcs("Calculator", false, false); }

void Switch_21() { qm::Switcher.listSwitch(SwitchChoice_9); }

void ShiftKeyState(bool& shift) {
  KeyCode key = 0;
  uint8_t character = 0;
  ModifierSet modifiers = 0;
  GetActiveKey_ModDialog(key, character, modifiers);
  shift = (modifiers & 2u) != 0;
}

void Copy_22() {
  // True ends the copy here, before a paste buffer is created.
  if (OptionCopyDialog_CopyToClipboard()) return;
  BufferHandle paste = Create_Buffer("Edit.Paste", 3);
  if (paste == nullptr) {
    WriteAlertLine_TermIO("Could not create paste buffer.");
    return;
  }
  std::string line;
  if (ErrorShown_10) {
    line = "Error in equation: " + std::string(ErrorText_3);
  } else {
    bool shift = false;
    ShiftKeyState(shift);
    // With Shift held the formula goes along, as in "1+1 = " followed by the number; without it,
    // just the number is copied.
    if (shift) line = std::string(Formula_2) + " = ";
    char number[64] = {};
    const int width = Settings_Setup.NotebookDigits;
    if (Settings_Setup.ScientUnits) Scientific_Decode(Result_7, number, width);
    else Engineering_Decode(Result_7, number, width);
    std::string text = number;
    // The decoders write "INF" for either infinity; the copy says which one it is.
    if (std::isinf(Result_7) && Result_7 < 0) {
      // The sign goes directly before the letters and not at the start of the text, so any leading
      // blanks stay in front of it.
      const size_t at = text.find("INF");
      if (at != std::string::npos) text.insert(at, 1, '-');
    }
    line += text;
  }
  Append_BufferText(paste, line.c_str(), int(line.size()) - 1);
  PutPasteBuffer_ScrapUtil();
}

void Paste_23() {
  BufferHandle paste = GetPasteBuffer_ScrapUtil();
  if (paste == nullptr || RecordCount_BufferText(paste) < 1) return;
  // Takes just the first line of the paste buffer, which replaces the whole formula. An absent or
  // empty buffer leaves the formula alone.
  Get_BufferText(paste, 1, Formula_2, kFormulaHigh);
  Redraw(kParserString);
  Evaluate_13();
}

void SetErrorColours_24() {
  if (DialogItem* f = Item(kParserString)) f->KindPart.AltColor = kRed;
  if (DialogItem* e = Item(kError)) e->Background = kRed;
}

// Only a resize of the whole window: the formula widens and the result follows the edge.
void Resize_25(int32_t item) {
  if (item != 0 || D()->Iconized) return;
  ClearError_12();
  int32_t top = 0, left = 0, height = 0, width = 0;
  GetWindowPos_ModDialog(D(), top, left, height, width);
  // Going from 512 to 600 gives 88: the formula's right edge and the result field both move by 88.
  // The new width is stored at once, or the next resize would apply the same shift again.
  const int32_t dW = width - Width_6;
  Width_6 = width;
  if (dW == 0) return;
  if (DialogItem* f = Item(kParserString)) f->ItemRect.right = int16_t(f->ItemRect.right + dW);
  RepositionItem_ModDialogUt(D(), kResult, int16_t(dW), 0);
  Update_ModDialog(D());
}

void Activate_26() {
  SetCopyPasteProcs_CopyToClipboard(true, Copy_22, true, Paste_23);
  // Deactivate_27 removed the mark, so an error that still stands is shown again from its kept
  // position.
  if (ErrorPosition_5 >= 0) MarkError_11(ErrorPosition_5);
  Update_Calculator();
}

void Deactivate_27() { ClearError_12(); }

// Closing just hides the window. The dialog stays open, and formula, result and equation name are
// there when it is shown again.
bool Close_28(int32_t) {
  D()->ModalDone = true;
  D()->ModalAborted = false;
  Hide_ModDialog(D());
  return true;
}

bool Broadcast_29(int32_t message) {
  // The last argument is the same 104 - width that FillDialog_30 uses for the window switch: -408
  // at a width of 512.
  return AnswerWindowBroadcast_DialogUt(D(), message, SetErrorColours_24, kWindowSwitch, int16_t(Width_6 - 264), int16_t(104 - Width_6));
}

void Fill(int32_t item, uint8_t kind, std::string_view name, uint8_t macro, std::string_view text,
          int16_t left, int16_t bottom, int16_t width, int16_t height = 18) {
  FillTextField_ModDialogUt(D(), item, kind, qm::ViewText(name), qm::ViewHigh(name), macro,
                            qm::ViewText(text), qm::ViewHigh(text), left, bottom, width, height);
}

void FillDialog_30() {
  // At a width of 512 the formula runs from 5 to 406 and the result from 411 to 507, leaving 5 at
  // the right edge. Changing one of the two offsets means changing the other.
  const int16_t w = Settings_Setup.CalculatorWidth;
  Fill(kParserString, kEditTextItem, "ParserString", kMacro, "", 5, 27, int16_t(w - 111));
  Fill(kSelect, kListItem, "Select", kMacro, "", 193, 75, 88);
  Fill(kEquationName, kEditTextItem, "EquationName", kMacro, "", 69, 75, 116);
  Fill(kEquationNameH, kTextItem, "EquationNameH", kNoMacro, "Equation", 5, 75, 64);
  Fill(kSaveEquation, kButtonItem, "SaveEquation", kMacro, "Save Equation", 291, 75, 80);
  Fill(kError, kFramedTextItem, "Error", kNoMacro, "", 5, 51, int16_t(w - 111));
  Fill(kResult, kFramedNumberItem, "Result", kNoMacro, "", int16_t(w - 101), 27, 96);
  Fill(kLoad, kButtonItem, "Load", kMacro, "LOAD", 55, 101, 64);
  Fill(kSave, kButtonItem, "Save", kMacro, "SAVE", 127, 101, 64);
  Fill(kHelp, kButtonItem, "Help", kMacro, "?", 5, 101, 32);
  Fill(kWindowSwitch, kListItem, "WindowSwitch", kMacro, "", int16_t(104 - w), 51, 160, 14);
  SetColors_DialogUt(D(), SetErrorColours_24);
}

void CreateLists_31() {
  CreateMenuList_ModDialogUt(D(), kSelect, "");
  AddListItem_ModDialogUt(D(), kSelect, "Select Equation");
  // Together with the heading this makes 32 entries.
  for (int32_t e = 2; e <= 32; ++e) AddListItem_ModDialogUt(D(), kSelect, "n.a.");
  qm::Switcher.createMenuList(D(), kWindowSwitch);
}

void Bind(int32_t item, void* variable, DialogProc execute) {
  FillProcField_ModDialogUt(D(), item, variable, execute, nullptr);
}

void FillProcs_32() {
  FillEdittextField_ModDialogUt(D(), kParserString, Formula_2, kFormulaHigh);
  FillEdittextField_ModDialogUt(D(), kEquationName, EquationName_4, 80);
  FillEdittextField_ModDialogUt(D(), kError, ErrorText_3, kFormulaHigh);
  Bind(kParserString, Formula_2, Evaluate_13);
  Bind(kEquationName, EquationName_4, NameEntered_15);
  Bind(kSelect, &SelectChoice_8, Select_16);
  Bind(kSaveEquation, nullptr, SaveEquation_17);
  Bind(kError, ErrorText_3, nullptr);
  Bind(kResult, &Result_7, nullptr);
  Bind(kLoad, nullptr, LoadFile_18);
  Bind(kSave, nullptr, SaveFile_19);
  Bind(kHelp, nullptr, Help_20);
  Bind(kWindowSwitch, &SwitchChoice_9, Switch_21);
  // Procedures the calculator does not supply are passed back as they stand in the record, so this
  // call does not replace them.
  SetProcs_ModDialog(D(), D()->Procs.Help, Resize_25, Activate_26, Deactivate_27,
                     D()->Procs.BeforeEvent, D()->Procs.NotProcessed, D()->Procs.AfterEvent,
                     D()->Procs.PrepareUpdate, Close_28, Broadcast_29, D()->Procs.ExecuteCheck);
}

void SetEnabled(int32_t item, bool on) {
  if (DialogItem* i = Item(item)) i->Enabled = on;
}

}  // namespace

void Update_Calculator() {
  // Returns early for a hidden window too, so Initialize_Calculator calls this again right after
  // showing it.
  if (!D()->Open || !D()->Shown) return;
  FillNamesList_ParserDialog(D(), kSelect);
  const bool list = EquationsHandle_Parser != nullptr;
  SetEnabled(kEquationName, list);
  SetEnabled(kSelect, list);
  // Saving needs a name as well as an equations buffer, matching the check at the top of
  // SaveEquation_17.
  SetEnabled(kSaveEquation, list && EquationName_4[0] != '\0');
  Update_ModDialog(D());
}

void InitModule_Calculator() {
  ErrorPosition_5 = -1;
  Formula_2[0] = '\0';
  ErrorText_3[0] = '\0';
  EquationName_4[0] = '\0';
  Result_7 = 0;
  Width_6 = 0;
  SelectChoice_8 = 0;
  SwitchChoice_9 = 0;
  ErrorShown_10 = false;
  // Clears the record without shutting the dialog down, so this belongs before
  // Initialize_Calculator and not while the window is open.
  ClearRecord_ModDialogUt(D());
  for (DialogItem*& i : Items_1) i = nullptr;
}

void Shutdown_Calculator() { Shutdown_ModDialog(D()); }

void SetFormatting_Calculator() {
  if (!D()->Open) return;
  const int16_t digits = Settings_Setup.NotebookDigits;
  // Has to be called again when the number settings change: the field is given its format here,
  // while Copy_22 reads the settings at each copy.
  FillDragField_ModDialogUt(D(), kResult, "", uint8_t(Settings_Setup.ScientUnits ? 2 : 3),
                            kLongRealValue, digits, digits, 0, -kMaxLongReal,
                            kMaxLongReal, 1, false, 0);
}

bool Initialize_Calculator() {
  if (D()->Open) return true;
  SettingsRecord& s = Settings_Setup;
  // Values below 1 count as unset and are replaced in the settings themselves. The record takes
  // the bottom edge, so a top of 80 is passed as 188.
  if (s.CalculatorLeft < 1) s.CalculatorLeft = 100;
  if (s.CalculatorTop < 1) s.CalculatorTop = 80;
  if (s.CalculatorWidth < 1) s.CalculatorWidth = 512;
  if (!InitializeRecord_ModDialogUt(D(), Items_1, true, true, "Calculator", "Calculator",
                                    s.DialogFont, s.DialogFontSize, kItems, s.CalculatorLeft,
                                    int16_t(s.CalculatorTop + kHeight), s.CalculatorWidth,
                                    kHeight, 0) ||
      !Initialize_ModDialog(D(), 0, FillDialog_30, CreateLists_31, true, true, false, false,
                            false, "J")) {
    Shutdown_ModDialog(D());
    OK_Alert("Calculator Dialog failed to initalize.");
    return false;
  }
  int32_t top = 0, left = 0, height = 0;
  // Gives Resize_25 its starting width; at 0, the first resize would shift the items by the whole
  // window width.
  GetWindowPos_ModDialog(D(), top, left, height, Width_6);
  DialogRecord* const previous = DialogPtr_ModDialog;
  // This dialog is the current one just while its items are bound. The previous pointer is then
  // put back, so a caller working on another dialog keeps it.
  DialogPtr_ModDialog = D();
  FillProcs_32();
  DialogPtr_ModDialog = previous;
  SetFormatting_Calculator();
  ClearError_12();
  // If the setting is off, the dialog still stays open but hidden, ready to be shown later.
  if (s.CalculatorShow) {
    Show_ModDialog(D());
    Update_Calculator();
  }
  StoreAndAlert_ModDialog(D(), "Calculator");
  return true;
}

// Hands out the buffer itself. A caller may write up to kFormulaHigh characters and a NUL, and
// must then call Evaluate, since Result and ErrorPosition do not follow by themselves.
char* qm::calculator::Formula() { return Formula_2; }
double qm::calculator::Result() { return Result_7; }
int32_t qm::calculator::ErrorPosition() { return ErrorPosition_5; }
// Also the live buffer, with room for 80 characters and the NUL.
char* qm::calculator::EquationName() { return EquationName_4; }
void qm::calculator::Evaluate() { Evaluate_13(); }
void qm::calculator::Copy() { Copy_22(); }
void qm::calculator::Paste() { Paste_23(); }
