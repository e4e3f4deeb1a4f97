/*
 * Builds and shows a small modal dialog with four buttons, each beside a line of text, and passes
 * the user's choice to the data file procedures. InitDialog_FileDialog creates it once: the width
 * is fixed first, FillDialog_15 lays out the items, and FillProcs_16 then binds actions and
 * command keys. Initialize_FileDialog reuses that dialog, applies the GLP limits and clears the
 * done flags. Every button's action first runs CloseWindow_5, which sets ModalDone. Texts, width
 * and one command key depend on whether the analysis program is running.
 */
#include "FileDialog.h"

#include <string>

#include "ControlLink.h"
#include "DialogUt.h"
#include "FileIO.h"
#include "ModDialogIcons.h"
#include "ModDialogUt.h"
#include "ModMenus.h"
#include "SettingsRecord.h"
#include "StateRecord.h"

DialogRecord Dialog_FileDialog{};

namespace {

constexpr int16_t kCount = 9;
// Buttons have even numbers and the text beside each has the next odd one: Modify is 4 and its
// text 5. Item 1 is the title.
constexpr int32_t kQuit = 2, kModify = 4, kRead = 6, kCreate = 8;

// Items are numbered from 1, so the table has one entry more than kCount and entry 0 stays unused.
DialogItem* Items_FileDialog[kCount + 1] = {};
int16_t Width_FileDialog = 246;

bool Analysis() { return ProgramKind_StimBase == AnalysisKind_StimBase; }

// Runs before the chosen file action, so the dialog is already hidden and marked done when that
// action opens windows of its own.
void CloseWindow_5() {
  Dialog_FileDialog.ModalDone = true;
  Hide_ModDialog(&Dialog_FileDialog);
  qm::ControlWindow.bringToFront();
}

void Create_6() {
  CloseWindow_5();
  DoNew_FileIO();
}
void Modify_7() {
  CloseWindow_5();
  DoOpenModify_FileIO();
}
void Read_8() {
  CloseWindow_5();
  DoOpenReadOnly_FileIO();
}
void Quit_9() { CloseWindow_5(); }

// Return runs the default button, Create (Analysis); Escape is Quit.
void EventNotProcessed_11(KeyCode& key, uint8_t& character, ModifierSet&) {
  if (key != 2) return;
  if (character == 13)
    Create_6();
  else if (character == 27)
    Quit_9();
}

void CustomColors_14() {
  // The test covers a call while the item table is still empty, as InitModule_FileDialog leaves
  // it.
  if (DialogItem* title = Items_FileDialog[1]) title->Background = Settings_Setup.WBackRGB;
}

// The text starts at 12 and is w - 82 wide, so it ends at w - 70, where Button places its left
// edge: 176 for a width of 246, 216 for 286. Lengths are passed as the highest index, hence size -
// 1.
void Label(int32_t item, const char* button, const char* text, int16_t bottom) {
  const std::string name = std::string(button) + "H";
  const std::string t(text);
  const int16_t w = Width_FileDialog;
  FillTextField_ModDialogUt(&Dialog_FileDialog, item, kTextItem, name.c_str(),
                            int(name.size()) - 1, 0, t.c_str(), int(t.size()) - 1, 12,
                            int16_t(bottom - 1), int16_t(w - 82), 18);
  Items_FileDialog[item]->Justification = 2;
  Items_FileDialog[item]->TextOffset = 10;
}

void Button(int32_t item, const char* name, int16_t bottom) {
  const std::string n(name);
  FillTextField_ModDialogUt(&Dialog_FileDialog, item, kButtonItem, n.c_str(), int(n.size()) - 1,
                            1, n.c_str(), int(n.size()) - 1, int16_t(Width_FileDialog - 70),
                            bottom, 60, 19);
}

void FillDialog_15() {
  const int16_t w = Width_FileDialog;
  const std::string title = Analysis() ? "Open Files" : "Open Data File";
  const std::string name = "GetFileH";
  FillTextField_ModDialogUt(&Dialog_FileDialog, 1, kTextItem, name.c_str(), int(name.size()) - 1,
                            0, title.c_str(), int(title.size()) - 1, 12, 32, int16_t(w - 21), 16);
  Items_FileDialog[1]->Style = 1;
  Items_FileDialog[1]->Justification = 1;
  // The rows lie 34 apart (68, 102, 136, 170). A button and its text must be given the same bottom
  // value to stay on one line.
  Button(kModify, "Modify", 68);
  Label(5, "Modify",
        Analysis() ? "Open data file allowing changes" : "Modify an existing file", 68);
  Button(kRead, "Read", 102);
  Label(7, "Read", Analysis() ? "Read data file preventing changes" : "Read and display old file",
        102);
  Button(kQuit, "Quit", 136);
  Label(3, "Quit", "Quit without change", 136);
  const char* first = Analysis() ? "Analysis" : "Create";
  Button(kCreate, first, 170);
  Label(9, first, Analysis() ? "Create or modify analysis file only" : "Create a new file", 170);
  CustomColors_14();
}

void FillProcs_16() {
  struct Binding {
    int32_t item;
    DialogProc action;
    char key;
  } const bindings[] = {{kModify, Modify_7, 'M'},
                        {kRead, Read_8, 'R'},
                        {kQuit, Quit_9, 'Q'},
                        {kCreate, Create_6, Analysis() ? 'A' : 'C'}};
  // The letters follow the button names, so the last button answers to A in the analysis program
  // and to C elsewhere. Renaming a button means changing its letter here too.
  for (const Binding& b : bindings) {
    FillProcField_ModDialogUt(&Dialog_FileDialog, b.item, nullptr, b.action,
                              nullptr);
    SetCommandKey_ModDialogUt(&Dialog_FileDialog, b.item, 2, b.key, 0, true, true);
  }
  Dialog_FileDialog.Procs.NotProcessed = EventNotProcessed_11;
}

// In GLP mode a button requires what the File menu's item requires.
void CopyGLPProperties_17(int32_t item, int16_t menuItem) {
  DialogItem* button = Items_FileDialog[item];
  const MenuHandle menu = FileMenu_ModMenus;
  // Without a valid File menu handle (1 to kMaxMenus_ModMenus) the button keeps the access level
  // it has.
  if (!button || menu <= 0 || menu > kMaxMenus_ModMenus) return;
  button->AccessLevel = Info_ModMenus[menu].accessLevel[menuItem];
}

}  // namespace

bool InitDialog_FileDialog() {
  if (Dialog_FileDialog.Open) return true;
  // Must be set before the calls below: the record takes the width, and FillDialog_15 computes
  // button and text positions from it.
  Width_FileDialog = Analysis() ? 286 : 246;
  if (!InitializeRecord_ModDialogUt(&Dialog_FileDialog, Items_FileDialog, false, false,
                                    "Get File", "GetFile", Settings_Setup.DialogFont,
                                    Settings_Setup.DialogFontSize, kCount, 130, 282,
                                    Width_FileDialog, 182, 0))
    return false;
  if (!Initialize_ModDialog(&Dialog_FileDialog, 3, FillDialog_15, nullptr, true, false, false,
                            false, true, ""))
    return false;
  FillProcs_16();
  // Return runs Create: it carries the default button's ring, drawn with it whenever the
  // dialog is drawn (a ring drawn once at opening went into whichever window was current).
  Items_FileDialog[kCreate]->DrawProc = FrameDefaultButton_ModDialogIcons;
  SetColors_DialogUt(&Dialog_FileDialog, CustomColors_14);
  StoreAndAlert_ModDialog(&Dialog_FileDialog, "GetFile");
  return true;
}

bool Initialize_FileDialog() {
  if (AmplOnly_StimBase || !InitDialog_FileDialog()) return false;
  if (State_StimBase.GLPMode) {
    Items_FileDialog[kModify]->Enabled = false;
    CopyGLPProperties_17(kCreate, 1);
    CopyGLPProperties_17(kRead, 2);
  }
  // The dialog is kept between showings, and CloseWindow_5 left ModalDone set the last time.
  // Without this reset a second showing would count as finished at once.
  Dialog_FileDialog.ModalDone = false;
  Dialog_FileDialog.ModalAborted = false;
  return BringToFront_ModDialog(&Dialog_FileDialog);
}

void InitModule_FileDialog() {
  Width_FileDialog = 246;
  ClearRecord_ModDialogUt(&Dialog_FileDialog);
  // Only forgets the pointers and frees nothing, so it belongs before the dialog is built.
  for (DialogItem*& item : Items_FileDialog) item = nullptr;
}

void Shutdown_FileDialog() { Shutdown_ModDialog(&Dialog_FileDialog); }
