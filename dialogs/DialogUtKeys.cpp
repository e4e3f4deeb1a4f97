// dialogs/DialogUtKeys.cpp
// The command-key listing: menu keys and dialog item keys in the macro-file notation, on the
// console or in the key file.
#include "DialogUt.h"

#include <string>

#include "Alert.h"
#include "IOBase.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "MacEnv.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ModMenus.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "Strings.h"
#include "TermIO.h"

namespace {

FileHandle KeyFile_1{};   // while open, the listing goes here instead of the console
bool WriteOK_2 = false;   // every write to the key file so far succeeded

// Until the window switcher installs its procedures there is no Windows menu to list.
int16_t NoMainMenu() { return 0; }
int16_t NoSwitchItem() { return 0; }
int32_t NoFunctionKey(int16_t) { return 0; }
void NoTarget(int32_t, char*, int) {}

// The single exit for listing text: the open state of KeyFile_1 decides between console and file.
// After the first failed write the rest is dropped, so WriteOK_2 tells SaveKeys_DialogUt at the
// end whether the whole listing was written.
void Emit(const std::string& text) {
  if (!KeyFile_1.IsOpen) {
    WriteString_TermIO(text);
    return;
  }
  if (!WriteOK_2 || text.empty()) return;
  int32_t count = int32_t(text.size());
  // The count is compared again after the call, so a write that reports fewer bytes also counts as
  // failed.
  WriteOK_2 = Write_IOBytes(KeyFile_1, count, text.data()) && count == int32_t(text.size());
}

void EndLine() {
  if (!KeyFile_1.IsOpen) {
    WriteLn_TermIO();
    return;
  }
  char chars[3] = {};
  int count = 0;
  // In the file the line end follows the configured line-end mode, and it goes through Emit so
  // that its failure is noticed too.
  LineEndMode_To_LineEndChars_IOBase(chars, 2, count);
  Emit(std::string(chars, size_t(count)));
}

void Align(std::string& line, int32_t column) {
  char text[256] = {};
  Assign_Strings(text, 255, line.c_str(), int(line.size()) - 1);
  qm::dialog::Macros.alignText(text, 255, column);
  line = qm::dialog::Text(text);
}

// Menu keys are written quoted ("O"); item keys in the word form with their modifiers
// (Char g command), which reads back to the same key.
std::string KeyWords(KeyCode key, uint8_t character, ModifierSet modifiers, bool anyModifiers,
                     bool frontOnly, bool quoted) {
  char text[80] = {};
  qm::dialog::Macros.appendKey(key, character, modifiers, anyModifiers, frontOnly, quoted, text,
                               79);
  return qm::dialog::Text(text);
}

// Walks the menus from the File menu on and writes one line for each item with a command key, plus
// the window-switch entries reached by function keys. If FileMenu_ModMenus is still 0 the loop
// ends at once and no menu is listed.
void ListMenus() {
  const bool combined = CombinedNames_MacEnv;
  const int32_t c = qm::dialog::Macros.nameColumn();
  const int16_t mainMenu = qm::dialog::SwitchKeys.mainMenu();
  const int16_t firstSwitch = qm::dialog::SwitchKeys.firstSwitchItem();
  for (int32_t m = FileMenu_ModMenus; m >= 1 && m <= kMaxMenus_ModMenus; ++m) {
    const MenuRecord& menu = Info_ModMenus[m];
    if (menu.menu == 0 || m == HelpMenu_ModMenus) continue;
    const bool edit = m == EditMenu_ModMenus;
    if (edit) {
      EndLine();
      Emit(";     the standard keys should not be changed:");
      EndLine();
    }
    bool first = true;
    // Capped at the record's item limit, so the reads of commandKey and names stay inside their
    // arrays.
    const int32_t count = menu.count < kMaxItems_ModMenus ? menu.count : kMaxItems_ModMenus;
    for (int16_t i = 1; i <= count; ++i) {
      const char character = menu.commandKey[i];
      // Switch entries have no command character, so they would be skipped below unless the
      // installed links name a function key for them.
      const bool switchEntry = m == mainMenu && firstSwitch > 0 && i >= firstSwitch &&
                               character == 0 && qm::dialog::SwitchKeys.functionKey(i) != 0;
      if (character == 0 && !switchEntry) continue;
      // The blank line is written only at a menu's first listed item, so a menu without keys
      // leaves no gap. The Edit menu has already written its heading.
      if (first && !edit) EndLine();
      first = false;
      std::string line = "  ";
      if (!combined) {
        line += "@  " + qm::dialog::Text(menu.names[0]);
        Align(line, c);
      }
      std::string name;
      // With combined names every item is named by its internal name, which holds the menu's.
      if (switchEntry && !combined) {
        char target[80] = {};
        // Targets count from 0 at the first switch entry: with that at item 5, item 7 is target 2.
        qm::dialog::SwitchKeys.appendTarget(i - firstSwitch, target, 79);
        name = qm::dialog::Text(target);
      } else {
        name = qm::dialog::Text(menu.names[i]);
      }
      if (name.empty()) {
        // An item without a name is listed by its position, padded to three places, so 7 becomes
        // two blanks and "7".
        const std::string number = std::to_string(i);
        line += std::string(number.size() < 3 ? 3 - number.size() : 0, ' ') + number;
      } else {
        line += combined ? name : "\"" + name + "\"";
      }
      Align(line, c + 25);
      line += "Key ";
      if (switchEntry)
        line += "F" + std::to_string(qm::dialog::SwitchKeys.functionKey(i));
      else
        line += KeyWords(2, uint8_t(character), 0, false, true, true);
      // Reading the file leaves the standard editing keys alone.
      static const char kStandard[6] = {0, 'Z', 0, 'X', 'C', 'V'};
      if (edit && i <= 5 && kStandard[i] != 0 && character == kStandard[i]) line[0] = ';';
      Emit(line);
      EndLine();
    }
  }
}

void ListDialogs() {
  const bool combined = CombinedNames_MacEnv;
  // The root only heads the list, so the walk begins behind it. Closed dialogs and those without a
  // window name are left out.
  for (DialogRecord* d = RootDialog_ModDialogTools.Next; d != nullptr; d = d->Next) {
    if (!d->Open || d->WindowName[0] == 0) continue;
    const std::string window = qm::dialog::Text(d->WindowName);
    EndLine();
    Emit("; " + (combined ? std::string() : window + " -> ") + qm::dialog::Text(d->IDName));
    EndLine();
    for (int32_t i = 1; i <= d->ItemCount; ++i) {
      const DialogItem* item = d->Items[i];
      if (item == nullptr || item->Variable == nullptr || item->Kind == kNotKnownItem ||
          item->CmdKey < 2)
        continue;
      auto keyLine = [&](const char* label, KeyCode key, char character) {
        std::string line = "  ";
        if (!combined) line += window + "  ";
        // A name that a blank, ":" or ";" would end is read back only in quotes; a blank
        // always parts it from the key.
        const std::string name = qm::dialog::Text(item->IDName);
        line += name.find_first_of(" :;") == std::string::npos ? name : "\"" + name + "\"";
        // Keys start at column 24 when the name is short enough, otherwise one blank after it: 10
        // characters are padded to 24, while 30 become 31.
        line.resize(line.size() < 24 ? 24 : line.size() + 1, ' ');
        line += label;
        line += KeyWords(key, uint8_t(character), item->CmdModifiers, item->AnyModifiers,
                         item->KeyOnlyInFront, false);
        Emit(line);
        EndLine();
      };
      keyLine("Key ", item->CmdKey, item->CmdChar);
      const ListPart& list = item->KindPart.List;
      // The list part is read only after the kind is known to be a list; such an item can have a
      // second key, written as a line of its own.
      if (item->Kind == kListItem && list.SecondKey >= 2)
        keyLine("Key2 ", list.SecondKey, list.SecondChar);
    }
  }
}

void Listing() {
  Emit("MACRO-FILE " + std::to_string(qm::dialog::Macros.version()));
  EndLine();
  EndLine();
  Emit("; MACRO-FILE -> Menu Keys");
  ListMenus();
  ListDialogs();
  EndLine();
}

}  // namespace

// Set statically, so the listing has procedures to call even before the window switcher installs
// its own.
qm::dialog::SwitchKeyLinks qm::dialog::SwitchKeys = {NoMainMenu, NoSwitchItem, NoFunctionKey,
                                                     NoTarget};

void qm::dialog::ResetSwitchKeys() {
  SwitchKeys = {NoMainMenu, NoSwitchItem, NoFunctionKey, NoTarget};
}

// Writes to the console because KeyFile_1 is closed outside SaveKeys_DialogUt.
void ListKeys_DialogUt() {
  Flush_TermIO();
  Listing();
}

// An existing file is renamed before the new one is created, and any failure to do so ends the
// save with the old file still in place. Opening KeyFile_1 then diverts Listing from the console
// into the file.
void SaveKeys_DialogUt() {
  const std::string path = qm::JoinPath(qm::dialog::Text(Settings_Setup.CommonPath),
                                        qm::dialog::Text(ProgramName_StimBase) + ".key");
  int32_t length = 0;
  if (Lookup_IOFiles(path.c_str(), int(path.size()) - 1, length)) {
    bool moved = false;
    // Counting from 100 keeps the leading zero once the first digit is cut: 107 gives "07", and
    // the last three characters of the path become "k07".
    for (int i = 100; i <= 199 && !moved; ++i) {
      std::string backup = path;
      backup.replace(backup.size() - 3, 3, "k" + std::to_string(i).substr(1));
      if (Rename_IOFiles(path.c_str(), int(path.size()) - 1, backup.c_str(),
                         int(backup.size()) - 1)) {
        // Error -48 moves on to the next number; any other error ends the save, since another name
        // would not help.
        moved = true;
      } else if (GetError_IOFiles() != -48) {
        IOError_Alert("renaming Keys file");
        return;
      }
    }
    if (!moved) {
      OK_Alert("Keys not saved. Could not rename old key file.");
      return;
    }
  }
  KeyFile_1 = FileHandle{};
  bool ok = Open_IOBytes(path.c_str(), int(path.size()) - 1, nullptr,
                         WriteMode_IOBase | CreateMode_IOBase, KeyFile_1);
  if (ok) {
    WriteOK_2 = true;
    Listing();
    ok = WriteOK_2;
    // Closing is part of the success test, so a failure there is reported like a failed write.
    if (ok) ok = Close_IOBytes(KeyFile_1);
  }
  if (!ok) {
    IOError_Alert("Error saving key file");
    if (KeyFile_1.IsOpen) Close_IOBytes(KeyFile_1);
  }
  // Needed after success and failure alike: a handle still marked open would send the next
  // ListKeys_DialogUt to the file instead of the console.
  KeyFile_1 = FileHandle{};
  WriteOK_2 = false;
}

void InitModule_DialogUt() {
  KeyFile_1 = FileHandle{};
  WriteOK_2 = false;
}
