/*
 * Routes the Edit menu's Copy and Paste to procedures installed by the active window, and
 * redirects a window's drawing into a picture. Installing procedures binds the two menu entries to
 * local dispatchers, which decide at each call between the line editor and the kept procedure. For
 * picture output, SetOutput_CopyToClipboard must succeed before the caller draws, and
 * ResetOutput_CopyToClipboard must follow with the same saved redraw switch. The folder of the
 * last picture file is kept here and prefixes the next proposed name.
 */
#include "CopyToClipboard.h"

#include <string>

#include "DialogUt.h"
#include "EditUndo.h"
#include "FileIO.h"
#include "Graphics.h"
#include "LineEditor.h"
#include "ModDialogUt.h"
#include "ModMenus.h"
#include "Menus.h"
#include "Strings.h"
#include "TermWindow.h"

namespace {

DialogProc Copy_1 = NoProc_ModDialogUt;
DialogProc Paste_2 = NoProc_ModDialogUt;
char Folder_3[256] = {};

constexpr int16_t kCopyEntry = 4;
constexpr int16_t kPasteEntry = 5;

// The test runs at the moment of the command, so a field opened after the window installed its
// procedure still gets the copy.
void DoCopy_4() {
  if (Editting_LineEditor)
    DoCopy_LineEditor();
  else
    Copy_1();
}

void DoPaste_5() {
  if (Editting_LineEditor)
    DoPaste_LineEditor();
  else
    Paste_2();
}

// Keeps the trailing slash so a file name can be appended directly: "data/run" gives "data/", and
// a path without a slash gives an empty string.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The whole dialog, frame included, as a picture.
void CopyDialog_6() {
  ClearUndo_EditUndo();
  DialogRecord* dialog = DialogPtr_ModDialog;
  if (dialog == nullptr || dialog == &RootDialog_ModDialogTools || !dialog->Open) return;
  char name[256] = {};
  // Called for its side effect of filling Folder_3; the name it writes is replaced below by
  // "Dialog_" and the dialog's IDName.
  DefaultName_CopyToClipboard(name);
  std::string proposed = qm::dialog::Text(Folder_3) + "Dialog_" + qm::dialog::Text(dialog->IDName);
  Assign_Strings(name, 255, proposed.c_str(), int(proposed.size()) - 1);
  bool saved = false;
  GraphWindow w = dialog->GraphWin;
  // On a cancelled file choice the redraw switch is already restored, so leaving without
  // ResetOutput_CopyToClipboard is right.
  if (!SetOutput_CopyToClipboard(w, saved, name)) return;
  // This redraw goes into the picture, followed by the frame; the second one, after the reset,
  // goes to the screen.
  qm::dialog::Redraw(dialog, true);
  Rectangle_Graphics(w, w->x0, w->y0, w->x1, w->y1);
  ResetOutput_CopyToClipboard(w, saved);
  qm::dialog::Redraw(dialog, true);
}

}  // namespace

void SetCopyPasteProcs_CopyToClipboard(bool copyEnabled, DialogProc copy, bool pasteEnabled,
                                       DialogProc paste) {
  // Returns before the assignments, so the procedures installed earlier stay in place.
  if (!copyEnabled && !pasteEnabled) {
    EnableEditMenus_TermWindow(false);
    qm::platform::DrawMenuBar();
    return;
  }
  // A null procedure becomes NoProc_ModDialogUt, so the dispatchers can call it without a test.
  Copy_1 = copy != nullptr ? copy : NoProc_ModDialogUt;
  Paste_2 = paste != nullptr ? paste : NoProc_ModDialogUt;
  const MenuHandle edit = EditMenu_ModMenus;
  if (edit != 0) {
    const int32_t count = CountItems_ModMenus(edit);
    if (count >= kCopyEntry) SetItemProc_ModMenus(edit, kCopyEntry, DoCopy_4);
    if (count >= kPasteEntry) SetItemProc_ModMenus(edit, kPasteEntry, DoPaste_5);
    // Every entry is disabled first; Copy and Paste must be set after this loop or it would undo
    // them.
    for (int16_t i = 1; i <= count; ++i) EnableItem_ModMenus(edit, i, false);
    if (count >= kCopyEntry) EnableItem_ModMenus(edit, kCopyEntry, copyEnabled);
    if (count >= kPasteEntry) EnableItem_ModMenus(edit, kPasteEntry, pasteEnabled);
  }
  qm::platform::DrawMenuBar();
}

void DisableEditMenu_CopyToClipboard() {
  SetCopyPasteProcs_CopyToClipboard(true, CopyDialog_6, false, NoProc_ModDialogUt);
}

void DefaultName_CopyToClipboard(char* name, int high) {
  const std::string base = qm::SetBasePath_FileIO();
  // The data file's folder is used only while no folder is remembered, so a folder chosen for a
  // picture file wins from then on.
  if (Folder_3[0] == 0 && !base.empty() && !IsHidden_FileIO(base.c_str(), false)) {
    const std::string folder = FolderOf(base);
    Assign_Strings(Folder_3, 255, folder.c_str(), int(folder.size()) - 1);
  }
  const std::string fileName = base.empty() ? "NoName" : base.substr(FolderOf(base).size());
  const std::string proposed = qm::dialog::Text(Folder_3) + fileName;
  Assign_Strings(name, high, proposed.c_str(), int(proposed.size()) - 1);
}

bool SetOutput_CopyToClipboard(GraphWindow window, bool& savedRedraw, char* name, int high) {
  BlockAsyncUpdates_DialogUt(savedRedraw);
  if ((KeyDown_ModDialog() & 2) != 0) {
    Concat_Strings(name, high, ".Pict");
    if (!SelectFile_FileIO(name, high, "PICT file", ".Pict", 0, false, &qm::kPictureWriter)) {
      RestoreAsyncUpdates_DialogUt(savedRedraw);
      return false;
    }
    // Done before the device is switched, so the update is not drawn into the picture file.
    if (DialogPtr_ModDialog != nullptr && DialogPtr_ModDialog != &RootDialog_ModDialogTools)
      Update_ModDialog(DialogPtr_ModDialog);
    const std::string folder = FolderOf(qm::dialog::Text(name, high));
    Assign_Strings(Folder_3, 255, folder.c_str(), int(folder.size()) - 1);
    SetOutputDevice_Graphics(window, 2, name, high);
  } else {
    SetOutputDevice_Graphics(window, 3, nullptr, -1);
  }
  return true;
}

void ResetOutput_CopyToClipboard(GraphWindow window, bool savedRedraw) {
  // The device is switched back first, so that redraws let through again cannot land in the
  // picture.
  SetOutputDevice_Graphics(window, 0, nullptr, -1);
  RestoreAsyncUpdates_DialogUt(savedRedraw);
}

bool OptionCopyDialog_CopyToClipboard() {
  ClearUndo_EditUndo();
  // The undo is cleared above even when the option key is up and the caller makes its own copy.
  if ((KeyDown_ModDialog() & 8) == 0) return false;
  CopyDialog_6();
  return true;
}

void InitModule_CopyToClipboard() {
  Clear_Strings(Folder_3, 255);
  Copy_1 = NoProc_ModDialogUt;
  Paste_2 = NoProc_ModDialogUt;
}
