#include "MacrosTools.h"
#include "RemoteHooks.h"

#include <cstring>
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "Alert.h"
#include "EncodeNext.h"
#include "EncodeUt.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "MacEnv.h"
#include "TermIO.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ModMenus.h"
#include "Strings.h"

namespace {

// The ohm sign of the program's character set.
constexpr char kOhmSign = '\xBD';

// Written names of the key codes 3..47.
const char* const kWritten[45] = {
    "CursorUp", "CursorDown", "CursorLeft", "CursorRight", "Numeric0",     "Numeric1", "Numeric2",
    "Numeric3", "Numeric4",   "Numeric5",   "Numeric6",    "Numeric7",     "Numeric8", "Numeric9",
    "Enter",    "Numeric-",   "Numeric+",   "Numeric.",    "NumericClear", "Numeric=", "Numeric/",
    "Numeric*", "F1",         "F2",         "F3",          "F4",           "F5",       "F6",
    "F7",       "F8",         "F9",         "F10",         "F11",          "F12",      "F13",
    "F14",      "F15",        "HOME",       "END",         "PageUp",       "PageDown", "Help",
    "Insert",   "DeleteLeft", "DeleteRight"};

struct Keyword {
  const char* word;
  KeyCode code;
  uint8_t character;
};

// Read keywords, grouped by first letter and tried in this order: longer function keys come
// before their prefixes.
const Keyword kRead[] = {
    {"CURSORUP", 3, 0},      {"CURSORDOWN", 4, 0},   {"CURSORLEFT", 5, 0}, {"CURSORRIGHT", 6, 0},
    {"DELETELEFT", 46, 0},   {"DELETERIGHT", 47, 0}, {"ESC", 2, 27},       {"END", 41, 0},
    {"ENTER", 17, 0},        {"F15", 39, 0},         {"F14", 38, 0},       {"F13", 37, 0},
    {"F12", 36, 0},          {"F11", 35, 0},         {"F10", 34, 0},       {"F9", 33, 0},
    {"F8", 32, 0},           {"F7", 31, 0},          {"F6", 30, 0},        {"F5", 29, 0},
    {"F4", 28, 0},           {"F3", 27, 0},          {"F2", 26, 0},        {"F1", 25, 0},
    {"HELP", 44, 0},         {"HOME", 40, 0},        {"INSERT", 45, 0},    {"NUMERIC0", 7, 0},
    {"NUMERIC1", 8, 0},      {"NUMERIC2", 9, 0},     {"NUMERIC3", 10, 0},  {"NUMERIC4", 11, 0},
    {"NUMERIC5", 12, 0},     {"NUMERIC6", 13, 0},    {"NUMERIC7", 14, 0},  {"NUMERIC8", 15, 0},
    {"NUMERIC9", 16, 0},     {"NUMERIC-", 18, 0},    {"NUMERIC+", 19, 0},  {"NUMERIC.", 20, 0},
    {"NUMERICCLEAR", 21, 0}, {"NUMERIC=", 22, 0},    {"NUMERIC/", 23, 0},  {"NUMERIC*", 24, 0},
    {"PAGEUP", 42, 0},       {"PAGEDOWN", 43, 0},    {"RETURN", 2, 13},    {"SPACE", 2, 32}};

bool Begins(const std::string& s, size_t pos, const char* word) {
  return s.compare(pos, std::strlen(word), word) == 0;
}

size_t SkipBlanks(const std::string& s, size_t pos) {
  while (pos < s.size() && s[pos] == ' ')
    ++pos;
  return pos;
}

// The start of the word after the one at pos; s.size() when there is none.
size_t NextWord(const std::string& s, size_t pos) {
  while (pos < s.size() && s[pos] != ' ')
    ++pos;
  return SkipBlanks(s, pos);
}

} // namespace

// stub: until MacrosTools is built
void AppendKey_MacrosTools(KeyCode keyCode, uint8_t character, ModifierSet modifiers,
                           bool anyModifiers, bool frontOnly, bool quoted, char* text, int high) {
  if (text == nullptr || high < 0) return;
  if (anyModifiers && character >= 'a' && character <= 'z') character = uint8_t(character - 32);
  std::string s;
  if (keyCode >= 3 && keyCode <= 47) {
    s = kWritten[keyCode - 3];
  } else if (keyCode == 2 && character != 0) {
    if (character == 13)
      s = "RETURN";
    else if (character == 27)
      s = "ESC";
    else if (character == 32)
      s = "SPACE";
    else {
      const bool control = character < 27;
      const char shown = char(control ? character + 64 : character);
      if (quoted)
        s = std::string("\"") + (control ? "^" : "") + shown + "\"";
      else
        s = std::string("Char ") + shown;
    }
  } else {
    return;
  }
  if (anyModifiers) {
    s += " any";
  } else {
    if (modifiers & 1) s += " command";
    if (modifiers & 2) s += " shift";
    if (modifiers & 4) s += " caps";
    if (modifiers & 8) s += " option";
    if (modifiers & 16) s += " control";
  }
  if (!frontOnly) s += " back";
  Concat_Strings(text, high, s.c_str(), int(s.size()));
}

// stub: until MacrosTools is built
void DecodeKey_MacrosTools(const char* text, int high, int32_t start, KeyCode& keyCode,
                           uint8_t& character, ModifierSet& modifiers, bool& anyModifiers,
                           bool& frontOnly, bool& recognised) {
  keyCode = 0;
  character = 0;
  modifiers = 0;
  anyModifiers = false;
  frontOnly = true;
  if (text == nullptr || start < 0 || start > high) return;
  std::string written;
  for (int i = start; i <= high && text[i] != 0 && written.size() < 127; ++i)
    written += text[i];
  std::string upper = written;
  for (char& c : upper)
    if (c >= 'a' && c <= 'z') c = char(c - 32);
  size_t pos = SkipBlanks(upper, 0);
  if (pos >= upper.size()) return;

  const char first = upper[pos];
  size_t word = pos; // the word after which the modifier words begin
  if (first == '"' || first == '\'') {
    keyCode = 2;
    if (pos + 1 < written.size()) {
      character = uint8_t(written[pos + 1]);
      if (character == '^') {
        modifiers = 16;
        character = pos + 2 < written.size() ? uint8_t(written[pos + 2]) : 0;
      } else if (character >= 'A' && character <= 'Z') {
        modifiers = 2;
      }
    }
  } else if (Begins(upper, pos, "CHAR") || Begins(upper, pos, "CODE")) {
    const bool isChar = upper[pos + 1] == 'H';
    const size_t next = NextWord(upper, pos);
    if (next < upper.size()) {
      keyCode = 2;
      word = next;
      if (isChar) {
        character = uint8_t(written[next]);
      } else {
        int value = 0;
        size_t i = next;
        const bool negative = written[i] == '-';
        if (negative || written[i] == '+') ++i;
        while (i < written.size() && written[i] >= '0' && written[i] <= '9')
          value = value * 10 + (written[i++] - '0');
        character = uint8_t(negative ? -value : value);
      }
    }
  } else {
    const Keyword* found = nullptr;
    for (const Keyword& k : kRead)
      if (k.word[0] == first && Begins(upper, pos, k.word)) {
        found = &k;
        break;
      }
    if (found == nullptr) return;
    keyCode = found->code;
    character = found->character;
  }
  recognised = true;

  for (size_t w = NextWord(upper, word); w < upper.size(); w = NextWord(upper, w)) {
    if (Begins(upper, w, "ANY"))
      anyModifiers = true;
    else if (Begins(upper, w, "COMMAND"))
      modifiers |= 1;
    else if (Begins(upper, w, "SHIFT"))
      modifiers |= 2;
    else if (Begins(upper, w, "CAPS"))
      modifiers |= 4;
    else if (Begins(upper, w, "OPTION"))
      modifiers |= 8;
    else if (Begins(upper, w, "CONTROL"))
      modifiers |= 16;
    else if (Begins(upper, w, "BACK"))
      frontOnly = false;
    else
      break;
  }
  if ((modifiers & 16) && keyCode == 2) {
    const uint8_t capital =
        character >= 'a' && character <= 'z' ? uint8_t(character - 32) : character;
    if (capital >= 'A' && capital <= 'Z') character = uint8_t(capital - 64);
  }
}

bool PlaybackActive_MacrosTools = false;

namespace {
BeforeRecordProc_MacrosTools BeforeRecord = nullptr;
}  // namespace

// stub: until MacrosTools is built
void InitModule_MacrosTools() {
  RecordingActive_ModDialog = false;
  ExecuteWhileRecord_MacrosTools = false;
  PlaybackActive_MacrosTools = false;
  BeforeRecord = nullptr;
  qm::PlayedMacroLines().clear();
  qm::dialog::MayExecute = DoExecute_MacrosTools;
  qm::dialog::Macros = {GetDialogItem_MacrosTools, MacrosVersion_MacrosTools,
                        DefMinChars_MacrosTools, AppendKey_MacrosTools, AlignText_MacrosTools};
  qm::InstallMacroHooks();
}

namespace {

bool SameWord(const std::string& a, const char* b, int high) {
  std::string other;
  for (int i = 0; i <= high && b[i] != 0; ++i) other += b[i];
  if (a.size() != other.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto up = [](char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; };
    if (up(a[i]) != up(other[i])) return false;
  }
  return true;
}

// The item of the dialog named by a number or an ID name; 0 when none.
int32_t ItemByWord(DialogRecord* dialog, const std::string& word) {
  if (word.empty()) return 0;
  if (word[0] >= '0' && word[0] <= '9') {
    int32_t n = 0;
    for (char c : word) {
      if (c < '0' || c > '9' || n > 100000) return 0;
      n = n * 10 + (c - '0');
    }
    return n >= 1 && n <= dialog->ItemCount ? n : 0;
  }
  for (int32_t i = 1; i <= dialog->ItemCount; ++i)
    if (DialogItem* it = qm::dialog::ItemOf(dialog, i); it != nullptr && SameWord(word, it->IDName, 79))
      return i;
  return 0;
}

}  // namespace

// stub: until MacrosTools is built
bool GetDialogItem_MacrosTools(const char* text, int high, DialogRecord*& dialog, int32_t& item) {
  dialog = nullptr;
  item = 0;
  if (text == nullptr || high < 0) return false;
  std::string line;
  for (int i = 0; i <= high && text[i] != 0; ++i) line += text[i];
  // Words are separated by blanks and tabs.
  std::vector<std::string> words;
  std::string word;
  for (char c : line + " ") {
    if (c == ' ' || c == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  if (words.empty() || words[0][0] == '@') return false;
  std::string dialogName = words[0];
  if (CombinedNames_MacEnv) dialogName = dialogName.substr(0, dialogName.find('_'));
  for (DialogRecord* d = RootDialog_ModDialogTools.Next; d != nullptr; d = d->Next) {
    // Macros name a window by its ID name or by the short name it was opened under.
    if (!d->Open || (!SameWord(dialogName, d->IDName, 79) && !SameWord(dialogName, d->WindowName, 79)))
      continue;
    int32_t n = 0;
    if (words.size() >= 2)
      n = ItemByWord(d, words[1]);
    else if (CombinedNames_MacEnv)
      n = ItemByWord(d, words[0]);
    if (n == 0) continue;
    dialog = d;
    item = n;
    return true;
  }
  return false;
}

// stub: until MacrosTools is built
int32_t MacrosVersion_MacrosTools() { return CombinedNames_MacEnv ? 920 : 900; }

// stub: until MacrosTools is built
int32_t DefMinChars_MacrosTools() { return CombinedNames_MacEnv ? 30 : 19; }

// stub: until MacrosTools is built
void AlignText_MacrosTools(char* text, int high, int32_t column) {
  if (text == nullptr || high < 0) return;
  Concat_Strings(text, high, "  ");
  for (int32_t length = Length_Strings(text, high); length < column && length <= high; ++length)
    Concat_Strings(text, high, " ");
}

// stub: until MacrosTools is built
bool DoExecute_MacrosTools(const char*, int, int32_t) { return true; }

// stub: until MacrosTools is built
void SetRecordMode_MacrosTools(bool, bool) { RecordingActive_ModDialog = false; }

// stub: until MacrosTools is built
// The signs only: the table of the old window names comes with the macro recorder.
void ReplaceNameByID_MacrosTools(char* line, int high) {
  if (line == nullptr || high < 0 || line[0] == '\0' || line[0] == ';') return;
  std::string out;
  for (int i = 0; i <= high && line[i] != '\0'; ++i) {
    if (line[i] == MicroSign_EncodeUt)
      out += 'u';
    else if (line[i] == kOhmSign)
      out += "Ohm";
    else
      out += line[i];
  }
  Assign_Strings(line, high, out.c_str(), int(out.size()));
}


// stub: until MacrosTools is built
void AbortExecution_MacrosTools() {
  if (!PlaybackActive_MacrosTools) return;
  PlaybackActive_MacrosTools = false;
  WriteLine_TermIO("Macros playback aborted.");
}

// stub: until MacrosTools is built
void SetBeforeRecordProc_MacrosTools(BeforeRecordProc_MacrosTools procedure) {
  BeforeRecord = procedure;
}

bool LoadMacroHeader_MacrosTools(const char* fileName, int high, int32_t required, bool alert,
                                 bool reportReadError, char* line, int lineHigh, bool& converted,
                                 FileHandle& file) {
  converted = false;
  const std::string name = qm::dialog::Text(fileName, high);
  char buffer[257] = {};
  int32_t count = 255;
  bool ok = Open_IOBytes(name, nullptr, ReadMode_IOBase, file);
  if (ok) ok = ReadLine_IOBytes(file, count, buffer);
  if (!ok) {
    const int16_t code = GetError_IOFiles();
    char text[128] = {};
    Message_IOFiles(code, text);
    const std::string message = "Error reading '" + name + "':  " + qm::dialog::Text(text);
    if (file.IsOpen) Close_IOBytes(file);
    if (reportReadError || code != -43) WriteLine_TermIO(message);
    if (alert || code != -43) OK_Alert(message);
    return false;
  }
  buffer[std::min<int32_t>(count, 255)] = '\0';
  Assign_Strings(line, lineHigh, buffer, 255);
  const std::string first(buffer);
  if (first.compare(0, 10, "MACRO-FILE") != 0) {
    if (alert) OK_Alert("Not a macro file: \"" + name + "\".");
    Close_IOBytes(file);
    return false;
  }
  int32_t position = 10;
  int32_t version = 0;
  bool conflict = !Integer_EncodeNext(buffer, position, version);
  if (!conflict) {
    const char next = position < int32_t(first.size()) ? first[size_t(position)] : '\0';
    conflict = next != '\0' && next != ' ' && next != ';';
  }
  if (!conflict) {
    if (CombinedNames_MacEnv && version == 900)
      converted = true;
    else
      conflict = version != required;
  }
  if (conflict) {
    const std::string message = "Version conflict in Macro file: " + std::string(LF_Alert) +
                                "   required: " + std::to_string(required) + LF_Alert +
                                "   in file: \"" + first.substr(10) + "\"";
    if (Choice_Alert(std::string_view(message), "Load anyway", "Cancel", "", 2) != 1) {
      Close_IOBytes(file);
      return false;
    }
  }
  return true;
}

// stub: until MacrosTools is built
bool ExecuteWhileRecord_MacrosTools = false;

// stub: until MacrosTools is built
void SetExecuteMode_MacrosTools(bool executeWhileRecording) { (void)executeWhileRecording; }

// stub: until MacrosTools is built
void ListItems_MacrosTools() {}

// stub: until MacrosTools is built
void ListMacroItems_MacrosTools() {}

// stub: until MacrosTools is built
bool LoadKeys_MacrosTools(const char* fileName) {
  (void)fileName;
  return false;
}

// stub: until MacrosTools is built
void ResetRelativeItem_MacrosTools() {}

namespace {

// The blank- or tab-separated words of a text.
std::vector<std::string> Words(const char* text, int high) {
  std::vector<std::string> words;
  std::string word;
  for (int i = 0; text != nullptr && i <= high && text[i] != 0; ++i) {
    if (text[i] == ' ' || text[i] == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
    } else {
      word += text[i];
    }
  }
  if (!word.empty()) words.push_back(word);
  return words;
}

}  // namespace

// stub: until MacrosTools is built
bool GetMenuItem_MacrosTools(const char* text, int high, int16_t& menu, int16_t& item) {
  menu = 0;
  item = 0;
  std::vector<std::string> words = Words(text, high);
  if (words.empty() || words[0][0] != '@') return false;
  if (words[0] == "@")
    words.erase(words.begin());
  else
    words[0].erase(0, 1);
  if (words.size() < 2) return false;
  for (int16_t m = 1; m <= kMaxMenus_ModMenus; ++m) {
    const MenuRecord& r = Info_ModMenus[m];
    if (r.menu == 0) continue;
    if (!SameWord(words[0], r.names[0], 79) && !SameWord(words[0], r.texts[0], 79)) continue;
    for (int16_t i = 1; i <= r.count && i <= kMaxItems_ModMenus; ++i) {
      if (SameWord(words[1], r.names[i], 79) || SameWord(words[1], r.texts[i], 79)) {
        menu = m;
        item = i;
        return true;
      }
    }
  }
  return false;
}

std::vector<std::string>& qm::PlayedMacroLines() {
  static std::vector<std::string> lines;
  return lines;
}

// stub: until MacrosTools is built (the line is recorded, its item is not set)
bool ExecuteString_MacrosTools(const char* line, int high) {
  DialogRecord* dialog = nullptr;
  int32_t item = 0;
  int16_t menu = 0, menuItem = 0;
  if (!GetDialogItem_MacrosTools(line, high, dialog, item) &&
      !GetMenuItem_MacrosTools(line, high, menu, menuItem))
    return false;
  qm::PlayedMacroLines().push_back(qm::dialog::Text(line, high));
  return true;
}

// stub: until MacrosTools is built (lines are played at once)
bool WaitForMacroCompletion_MacrosTools() { return true; }
