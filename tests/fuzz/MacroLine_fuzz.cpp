// Feeds arbitrary bytes to the macro lines and macro files: every line of the input is read as
// a macro line (in all three modes), resolved as a reference, decoded as a key, rewritten from
// the older names, written back and played into a small window with items of every value type
// and a menu; then the whole input is loaded as a key file and converted as a macro file. The
// first byte chooses the combined names and, every third input, puts a valid header first.
#include <cstddef>
#include <cstdint>
#include <string>

#include "DialogFuzzSetup.h"
#include "MacEnv.h"
#include "MacrosTools.h"
#include "ModDialog.h"
#include "ModDialogUt.h"
#include "ModMenus.h"
#include "Strings.h"

namespace {

DialogRecord dialog;
DialogItem* items[10];

double real = 0;
float shortReal = 0;
int32_t whole = 0;
int16_t small = 0;
uint16_t set = 0;
bool flag = false;
uint8_t entry = 0;
char words[80] = "";

void Fill() {
  DialogRecord* d = &dialog;
  FillTextField_ModDialogUt(d, 1, kDragItem, "Real", 1, "", 10, 30, 80, 20);
  FillTextField_ModDialogUt(d, 2, kDragItem, "Short", 1, "", 100, 30, 80, 20);
  FillTextField_ModDialogUt(d, 3, kDragItem, "Whole", 1, "", 190, 30, 80, 20);
  FillTextField_ModDialogUt(d, 4, kDragItem, "Small", 1, "", 10, 60, 80, 20);
  FillTextField_ModDialogUt(d, 5, kMultiCheckItem, "Set", 1, "", 100, 60, 80, 20);
  FillTextField_ModDialogUt(d, 6, kCheckBoxItem, "Flag", 1, "Flag", 190, 60, 80, 20);
  FillTextField_ModDialogUt(d, 7, kListItem, "Entry", 1, "", 10, 90, 80, 20);
  FillTextField_ModDialogUt(d, 8, kEditTextItem, "Words", 1, "", 100, 90, 170, 20);
  FillTextField_ModDialogUt(d, 9, kButtonItem, "Go", 0, "Go", 10, 120, 60, 20);
}

void Lists() {
  CreateMenuList_ModDialogUt(&dialog, 7, "");
  for (const char* e : {"AD-0", "AD-1"}) AddListItem_ModDialogUt(&dialog, 7, e, 3);
}

// The variables after the window exists, so that its creation does not bind them anew.
void Bind() {
  DialogRecord* d = &dialog;
  const struct {
    int32_t item;
    void* variable;
    uint8_t type;
    const char* unit;
  } bindings[] = {{1, &real, kLongRealValue, "mV"},  {2, &shortReal, kRealValue, " M\xBD"},
                  {3, &whole, kInt32Value, "pA"},    {4, &small, kInt16Value, ""},
                  {5, &set, kSet16Value, ""},        {6, &flag, kBooleanValue, ""},
                  {7, &entry, kByteValue, ""},       {8, words, kStringValue, ""}};
  for (const auto& b : bindings) {
    if (b.item <= 4)
      FillDragField_ModDialogUt(d, b.item, b.unit, Length_Strings(b.unit, 7) - 1, uint8_t(b.item % 4),
                                b.type, 8, 3, 1e-6, -1e6, 1e6, b.item == 1 ? 1000 : 1, false, 0);
    FillProcField_ModDialogUt(d, b.item, b.variable, nullptr, nullptr);
    d->Items[b.item]->ValueType = ItemValueType(b.type);
  }
  d->Items[5]->Precision = 5;
  d->Items[7]->KindPart.List.FirstToggle = 1;
  d->Items[8]->Width = 79;
}

void Line(const std::string& text) {
  char line[256] = "";
  Assign_Strings(line, text.c_str(), int(text.size()) - 1);
  for (int mode = 0; mode < 3; ++mode) {
    char copy[256];
    Assign_Strings(copy, line);
    MacroItem item{};
    if (ExtractMacroItem_MacrosTools(copy, item, mode == 1, mode == 2)) {
      char written[80] = "";
      (void)MacroItemToText_MacrosTools(item, written);
      (void)ListMacroItem_MacrosTools(item);
    }
  }
  DialogRecord* window = nullptr;
  MacroItem reference{};
  (void)GetDialogItem_MacrosTools(line, 255, int32_t(text.size() % 7), window, reference);
  KeyCode code = 0;
  uint8_t character = 0;
  ModifierSet modifiers = 0;
  bool any = false, front = true, recognised = false;
  DecodeKey_MacrosTools(line, 255, 0, code, character, modifiers, any, front, recognised);
  char key[40] = "";
  AppendKey_MacrosTools(code, character, modifiers, any, front, text.size() % 2 == 0, key);
  char old[256];
  Assign_Strings(old, line);
  ReplaceNameByID_MacrosTools(old);
  (void)ExecuteString_MacrosTools(line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& folder = qm::fuzz::DialogFuzzFolder("qm-macrofuzz-");
  std::string bytes(reinterpret_cast<const char*>(data), size);
  const uint8_t choice = size > 0 ? data[0] : 0;
  if (size > 0 && choice % 3 == 0)
    bytes = (choice & 8 ? "MACRO-FILE 920\n" : "MACRO-FILE 900\n") + bytes.substr(1);
  const std::string path = qm::fuzz::WriteFuzzInput(
      folder, "Fuzz.key", reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  if (path.empty()) return 0;

  qm::fuzz::BeginDialogFuzzRun();
  CombinedNames_MacEnv = (choice & 4) != 0;
  InitModule_MacrosTools();
  InitModule_ModMenus();
  MenuHandle menu = 0;
  CreateMenu_ModMenus(menu, "Probe");
  AppendItem_ModMenus(menu, "Alpha");
  AppendItem_ModMenus(menu, "Beta Two");
  SetItemProc_ModMenus(menu, 1, [] {});
  if (InitializeRecord_ModDialogUt(&dialog, items, false, false, "Amp", "Amp", 22, 10, 9, 50, 300,
                                   300, 160, 0) &&
      Initialize_ModDialog(&dialog, 0, Fill, Lists, false, true, false, true, false, "A")) {
    Bind();
    size_t start = 0;
    while (start <= bytes.size()) {
      size_t end = bytes.find_first_of("\r\n", start);
      if (end == std::string::npos) end = bytes.size();
      Line(bytes.substr(start, end - start));
      start = end + 1;
    }
    int32_t keys[32] = {};
    (void)LoadKeys_MacrosTools(path.c_str(), int(path.size()) - 1, keys, 32, choice & 16);
    TransformFile_MacrosTools(path.c_str(), int(path.size()) - 1, ".out", 3, choice & 32);
  }
  InitModule_ModMenus();
  qm::fuzz::EndDialogFuzzRun(&dialog);
  CombinedNames_MacEnv = false;
  return 0;
}
