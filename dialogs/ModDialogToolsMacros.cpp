// The defaults of the macro notation the framework reads and writes; the macro module puts its
// own procedures in their place when it initialises.
#include <string>

#include "MacEnv.h"
#include "ModDialogTools.h"
#include "Strings.h"

namespace {

bool NoItem(const char*, int, DialogRecord*& dialog, int32_t& item) {
  dialog = nullptr;
  item = 0;
  return false;
}

int32_t Version() { return CombinedNames_MacEnv ? 920 : 900; }

int32_t NameColumn() { return CombinedNames_MacEnv ? 30 : 19; }

void CodeOnly(KeyCode key, uint8_t character, ModifierSet, bool, bool, bool, char* text,
              int high) {
  if (text == nullptr || high < 0 || key < 2) return;
  const std::string s = key == 2 ? "Code " + std::to_string(character) : "Key" + std::to_string(key);
  Concat_Strings(text, high, s.c_str(), int(s.size()) - 1);
}

void Align(char* text, int high, int32_t column) {
  if (text == nullptr || high < 0) return;
  Concat_Strings(text, high, "  ");
  int32_t length = Length_Strings(text, high);
  while (length < column && length < high + 1) {
    Concat_Strings(text, high, " ");
    ++length;
  }
}

}  // namespace

qm::dialog::MacroNotation qm::dialog::Macros = {NoItem, Version, NameColumn, CodeOnly, Align};

void qm::dialog::ResetMacroNotation() { Macros = {NoItem, Version, NameColumn, CodeOnly, Align}; }
