#include "ProtMacros.h"

#include <cctype>
#include <string>

#include "ModDialog.h"
#include "ModDialogLoop.h"
#include "ModDialogTools.h"

namespace {

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  return s;
}

}  // namespace

// stub: until ProtMacros is built (a window name and an item name; no combined names, no
// menu selections)
bool CheckMacroText_ProtMacros(const char* text, int high) {
  const std::string line = text != nullptr ? qm::dialog::Text(text, high) : std::string();
  size_t pos = line.find_first_not_of(' ');
  if (pos == std::string::npos) return false;
  size_t end = line.find(' ', pos);
  const std::string window = Upper(line.substr(pos, end == std::string::npos ? end : end - pos));
  if (end == std::string::npos) return false;
  pos = line.find_first_not_of(' ', end);
  if (pos == std::string::npos) return false;
  end = line.find_first_of(" ;", pos);
  const std::string item = Upper(line.substr(pos, end == std::string::npos ? end : end - pos));
  DialogRecord* dialog = nullptr;
  if (!WindowNameToDialogPtr_ModDialogLoop(window.c_str(), int(window.size()) - 1, dialog)) {
    for (DialogRecord* d = RootDialog_ModDialogTools.Next; d != nullptr; d = d->Next)
      if (d->Open && Upper(qm::dialog::Text(d->WindowName)) == window) dialog = d;
  }
  if (dialog == nullptr) return false;
  for (int32_t i = 1; i <= dialog->ItemCount; ++i) {
    const DialogItem* it = qm::dialog::ItemOf(dialog, i);
    if (it != nullptr && Upper(qm::dialog::Text(it->IDName)) == item) return true;
  }
  return false;
}
