#include "MacrosTools.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "Alert.h"
#include "Decode.h"
#include "DialogUt.h"
#include "Encode.h"
#include "EncodeNext.h"
#include "FileCalls.h"
#include "IOBase.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "MacEnv.h"
#include "ModDialog.h"
#include "ModDialogLoop.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "ModMenus.h"
#include "Mouse.h"
#include "ProtDialog.h"
#include "RemoteHooks.h"
#include "RemoteLink.h"
#include "Strings.h"
#include "TermIO.h"

// ---- module state --------------------------------------------------------------------------------

bool PlaybackActive_MacrosTools = false;
int32_t MacrosVersion_MacrosTools = 900;
int32_t DefMinChars_MacrosTools = 19;
bool ExecuteWhileRecord_MacrosTools = true;

namespace {

using qm::dialog::Text;

BeforeRecordProc_MacrosTools BeforeRecord_ = NoProc_ModDialogUt;
NotifyProc_MacrosTools Notify_ = NoNotify_MacrosTools;
DialogProc Update_ = NoProc_ModDialogUt;
DialogProc Relative_ = NoProc_ModDialogUt;
std::string StopWindow_;  // at most 7 characters
int32_t StopItem_ = 0;
// Function keys (1..15, 0 none) that a key file assigns to the window-switch items, by the
// item's position in the window-switch list.
constexpr int kFunctionKeys = 32;
int32_t FunctionKeys_[kFunctionKeys] = {};

// The Mac Roman ohm sign, as units write it.
constexpr char kOhmSign = '\xBD';
// Window, menu and item names in lines hold at most this many characters; a longer one names
// nothing.
constexpr size_t kNameMax = 79;
// Get answers an item's value in at most this many characters.
constexpr size_t kGetAnswerMax = 39;

// ---- text helpers ----------------------------------------------------------------------------------

char Up(char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; }

std::string Upper(std::string s) {
  for (char& c : s) c = Up(c);
  return s;
}

bool SameCap(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Up(a[i]) != Up(b[i])) return false;
  return true;
}

bool BeginsCap(const std::string& s, size_t pos, const char* word) {
  const size_t n = std::strlen(word);
  if (pos + n > s.size()) return false;
  for (size_t i = 0; i < n; ++i)
    if (Up(s[pos + i]) != word[i]) return false;
  return true;
}

size_t SkipBlanks(const std::string& s, size_t pos) {
  while (pos < s.size() && s[pos] == ' ') ++pos;
  return pos;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string LineOf(const char* text, int high) {
  return text != nullptr && high >= 0 ? Text(text, high) : std::string();
}

void Put(char* line, int high, const std::string& s) {
  if (line == nullptr || high < 0) return;
  Assign_Strings(line, high, s.c_str(), int(s.size()) - 1);
}

// The text AlignText_MacrosTools would make of line.
void AlignTo(std::string& line, int32_t column, size_t capacity = 255) {
  for (int i = 0; i < 2 && line.size() < capacity; ++i) line += ' ';
  while (line.size() < size_t(std::max<int32_t>(column, 0)) && line.size() < capacity) line += ' ';
}

std::string Decoded(int32_t value, int width) {
  char text[40] = "";
  Integer_Decode(value, text, width);
  return text;
}

// ---- windows, items and menus --------------------------------------------------------------------

// The name a window has in macro lines.
std::string MacroName(const DialogRecord* window) {
  return Text(CombinedNames_MacEnv ? window->IDName : window->WindowName);
}

// The window of that macro name; "@" gives the first window of the chain (nullptr without one).
bool FindWindow(const std::string& name, DialogRecord*& window) {
  window = nullptr;
  if (name == "@") {
    window = RootDialog_ModDialogTools.Next;
    return true;
  }
  if (name.empty() || name.size() > kNameMax) return false;
  for (DialogRecord* d = RootDialog_ModDialogTools.Next; d != nullptr; d = d->Next)
    if (SameCap(MacroName(d), name)) {
      window = d;
      return true;
    }
  return false;
}

bool IsOpen(const DialogRecord* window) { return window != nullptr && window->Open; }

bool IsList(const DialogItem* item) {
  return item->Kind == kListItem || item->Kind == kFramedListItem;
}

// A list that carries a second number beside its entry index (its toggle entries).
bool HasSecondNumber(const DialogItem* item) {
  return IsList(item) && item->KindPart.List.FirstToggle > 0;
}

// The entries of an item's set or list.
int32_t EntryCount(const DialogItem* item) {
  if (IsList(item)) return item->KindPart.List.EntryCount;
  if (item->Kind == kMultiCheckItem) return item->Precision;
  return 16;
}

// The menus 2..40 by internal name, ignoring case.
bool MenuExists(const std::string& name, MenuHandle& menu) {
  menu = 0;
  if (name.empty() || name.size() > kNameMax) return false;
  for (MenuHandle m = 2; m <= kMaxMenus_ModMenus; ++m) {
    const MenuRecord& r = Info_ModMenus[m];
    if (r.menu == 0 || r.names[0][0] == '\0') continue;
    if (SameCap(Text(r.names[0]), name)) {
      menu = m;
      return true;
    }
  }
  return false;
}

// The item 1..31 of the menu with that internal name, ignoring case; 0 for none.
int16_t IsMenuItem(const std::string& name, MenuHandle menu) {
  if (menu < 1 || menu > kMaxMenus_ModMenus || name.empty()) return 0;
  const MenuRecord& r = Info_ModMenus[menu];
  for (int16_t i = 1; i <= kMaxItems_ModMenus; ++i)
    if (r.names[i][0] != '\0' && SameCap(Text(r.names[i]), name)) return i;
  return 0;
}

// ---- what a line names that is not there ---------------------------------------------------------

std::string Quoted(const std::string& name) { return "\"" + name + "\""; }

// "a", "b" and "c".
std::string QuotedList(const std::vector<std::string>& names) {
  std::string text;
  for (size_t i = 0; i < names.size(); ++i)
    text += (i == 0 ? "" : i + 1 == names.size() ? " and " : ", ") + Quoted(names[i]);
  return text;
}

// A list of names is told only while it is short enough to read in one reply line.
constexpr size_t kShortList = 40;

std::string MenuName(MenuHandle menu) { return Text(Info_ModMenus[menu].names[0]); }

// The menus a line may name, as the listing of menu items shows them.
std::vector<std::string> MenuNames() {
  std::vector<std::string> names;
  for (MenuHandle m = 2; m <= kMaxMenus_ModMenus; ++m)
    if (Info_ModMenus[m].menu != 0 && Info_ModMenus[m].names[0][0] != '\0')
      names.push_back(MenuName(m));
  return names;
}

// The commands of a menu a line may name: no separator, no submenu.
std::vector<std::string> CommandNames(MenuHandle menu) {
  std::vector<std::string> names;
  const MenuRecord& r = Info_ModMenus[menu];
  for (int16_t i = 1; i <= kMaxItems_ModMenus; ++i) {
    const std::string name = Text(r.names[i]);
    if (!name.empty() && name[0] != '-' && r.submenu[i] == 0) names.push_back(name);
  }
  return names;
}

std::string TheMenus() {
  const std::vector<std::string> names = MenuNames();
  return names.empty() ? "there are no menus" : "the menus are named " + QuotedList(names);
}

std::string NoMenuNamed(const std::string& name) {
  return (name.empty() ? std::string("no menu is named") : "no menu is named " + Quoted(name)) +
         "; " + TheMenus();
}

std::string ItsCommands(MenuHandle menu) {
  const std::vector<std::string> names = CommandNames(menu);
  if (names.empty()) return "it has no commands";
  if (names.size() > kShortList) return "it has " + std::to_string(names.size()) + " commands";
  return "its commands are named " + QuotedList(names);
}

// shown: the command as the line gives it (a name in quotes, or a number).
std::string NoCommand(MenuHandle menu, const std::string& shown) {
  std::string text = "the menu " + Quoted(MenuName(menu)) + " has no command " + shown;
  if (shown.empty() || shown[0] == '"') text += "; " + ItsCommands(menu);
  return text;
}

std::string NoCommandNamed(MenuHandle menu) {
  return "no command of the menu " + Quoted(MenuName(menu)) + " is named; " + ItsCommands(menu);
}

// A menu line whose command is followed by words it does not take: the commands it could mean,
// the one its first word names and those whose names go on with a blank after that name.
std::string LeftOverWords(MenuHandle menu, int32_t number, std::string written) {
  while (!written.empty() && written.back() == ' ') written.pop_back();
  std::string found = number >= 1 && number <= kMaxItems_ModMenus
                          ? Text(Info_ModMenus[menu].names[number])
                          : std::string();
  std::vector<std::string> could;
  if (!found.empty()) could.push_back(found);
  for (const std::string& name : CommandNames(menu))
    if (!found.empty() && name.size() > found.size() + 1 && name[found.size()] == ' ' &&
        SameCap(name.substr(0, found.size()), found) && name != found)
      could.push_back(name);
  std::string text = "the menu " + Quoted(MenuName(menu)) + " has no command " + written;
  if (could.empty()) return text;
  text += ": it could mean ";
  for (size_t i = 0; i < could.size(); ++i)
    text += (i == 0 ? "" : i + 1 == could.size() ? " or " : ", ") + Quoted(could[i]);
  return text + " (a name with blanks is written in quotes)";
}

// Fills the function-key table for a menu item: only the window-switch items of the main menu
// have function keys, at their position in the window-switch list. A number above 32 names no
// menu item (a menu has 31 at most), whatever its position in the list would be.
void AssignFunctionKey(MenuHandle menu, int32_t item, int32_t key) {
  const int16_t first = qm::dialog::SwitchKeys.firstSwitchItem();
  if (menu == 0 || menu != qm::dialog::SwitchKeys.mainMenu() || first < 1 || item < first ||
      item > kFunctionKeys)
    return;
  const int32_t position = item - first;
  if (position < kFunctionKeys) FunctionKeys_[position] = key;
}

// The window as a list of windows shows it: its macro name, and its title where that differs.
std::string WindowEntry(DialogRecord* window) {
  std::string entry = Quoted(MacroName(window));
  if (const DialogItem* title = qm::dialog::ItemOf(window, 0, true);
      title != nullptr && title->Text[0] != '\0') {
    std::string shown;
    for (char c : Text(title->Text)) {
      if (c == '\r' || c == '\n' || c == '\t') c = ' ';
      if (c != ' ' || (!shown.empty() && shown.back() != ' ')) shown += c;
    }
    while (!shown.empty() && shown.back() == ' ') shown.pop_back();
    if (!shown.empty() && !SameCap(shown, MacroName(window))) entry += " (" + shown + ")";
  }
  return entry;
}

std::string TheOpenWindows() {
  std::string list;
  size_t n = 0;
  for (DialogRecord* d = RootDialog_ModDialogTools.Next; d != nullptr; d = d->Next) {
    if (!IsOpen(d) || MacroName(d).empty()) continue;
    list += (list.empty() ? "" : ", ") + WindowEntry(d);
    ++n;
  }
  if (n == 0) return "no window is open";
  return (n == 1 ? "the open window is " : "the open windows are ") + list;
}

std::string NoWindowNamed(const std::string& name) {
  if (CombinedNames_MacEnv)
    return "no window or menu is named " + Quoted(name) + "; " + TheOpenWindows() + "; " +
           TheMenus();
  return "no window is named " + Quoted(name) + "; " + TheOpenWindows();
}

// With combined names a menu's command is one word. A line in the form without them ("@", the
// menu, the command from pos) names no window: what it asks is told with the word that names it.
std::string AtLineWithCombinedNames(const std::string& s, size_t pos) {
  const std::string form = "with combined names a menu's command is named by one word, the "
                           "menu's name, \"_\" and the command's: ";
  auto word = [&s, &pos] {
    pos = SkipBlanks(s, pos);
    std::string w;
    const bool quoted = pos < s.size() && s[pos] == '"';
    if (quoted) ++pos;
    while (pos < s.size()) {
      const char c = s[pos++];
      if (quoted ? c == '"' : (c == ' ' || c == ':' || c == ';')) break;
      w += c;
    }
    return w;
  };
  const std::string menuName = word();
  MenuHandle menu = 0;
  if (!MenuExists(menuName, menu)) return form + NoMenuNamed(menuName);
  const std::string command = word();
  if (command.empty()) return form + NoCommandNamed(menu);
  int32_t number = 0;
  if (std::all_of(command.begin(), command.end(), IsDigit)) {
    if (Integer_Encode(command.c_str(), int(command.size()) - 1, number) >= 0 ||
        number > CountItems_ModMenus(menu))
      number = 0;
  } else {
    char part[80] = "";
    MakeMenuName_ModMenus(part, 79, command.c_str(), int(command.size()) - 1, true);
    number = IsMenuItem(MenuName(menu) + "_" + Text(part), menu);
  }
  const std::string name =
      number >= 1 && number <= kMaxItems_ModMenus ? Text(Info_ModMenus[menu].names[number]) : "";
  if (name.empty() || name[0] == '-') return form + NoCommand(menu, Quoted(command));
  return form + "the command " + Quoted(command) + " of the menu " + Quoted(MenuName(menu)) +
         " is named " + Quoted(name);
}

// The item token of a line from pos: up to a blank, ":" or ";", or the text inside the first
// pair of quotes met.
struct ItemToken {
  std::string text;
  bool separator = false;  // a separator or the closing quote ended it
  bool quoted = false;
};

ItemToken ReadItemToken(const std::string& s, size_t& pos) {
  ItemToken token;
  bool inQuote = false;
  char quote = 0;
  while (pos < s.size()) {
    const char c = s[pos];
    if (inQuote) {
      if (c == quote) {
        ++pos;
        token.separator = true;
        break;
      }
    } else if (c == ' ' || c == ':' || c == ';') {
      ++pos;
      token.separator = true;
      break;
    } else if (!token.quoted && (c == '"' || c == '\'')) {
      token.quoted = inQuote = true;
      quote = c;
      ++pos;
      continue;
    }
    if (token.text.size() >= 128) break;
    token.text += c;
    ++pos;
  }
  return token;
}

// The item a token names in the window: its number, or 0 for none. anyItem: items without the
// macro flag may be named too.
int32_t ItemNamed(DialogRecord* window, const ItemToken& token, bool anyItem) {
  const std::string& t = token.text;
  if (!token.quoted && !t.empty() && std::all_of(t.begin(), t.end(), IsDigit)) {
    int32_t n = 0;
    (void)Integer_Encode(t.c_str(), int(t.size()) - 1, n);
    if (n >= 1 && n <= window->ItemCount) return n;
  }
  if (t.empty() || t.size() > kNameMax) return 0;
  for (int32_t i = 1; i <= window->ItemCount; ++i) {
    const DialogItem* it = qm::dialog::ItemOf(window, i);
    if (it == nullptr || (it->MacroFlag == 0 && !anyItem)) continue;
    if (SameCap(Text(it->IDName), t)) return i;
  }
  return 0;
}

// With combined names: the word at nameStart names an item (any item) of the window called
// idName and no command of the menu of that name.
bool NamesWindowItemNotCommand(const std::string& s, const std::string& idName, size_t nameStart,
                               MenuHandle menu) {
  DialogRecord* window = nullptr;
  if (!FindWindow(idName, window) || window == nullptr) return false;
  size_t pos = nameStart;
  const ItemToken token = ReadItemToken(s, pos);
  return IsMenuItem(token.text, menu) == 0 && ItemNamed(window, token, true) != 0;
}

std::string ItsItems(DialogRecord* window, bool anyItem) {
  std::vector<std::string> names;
  for (int32_t i = 1; i <= window->ItemCount; ++i) {
    const DialogItem* it = qm::dialog::ItemOf(window, i);
    if (it != nullptr && it->IDName[0] != '\0' && (it->MacroFlag != 0 || anyItem))
      names.push_back(Text(it->IDName));
  }
  if (names.empty()) return "it has no items a macro may name";
  if (names.size() > kShortList)
    return "it has " + std::to_string(names.size()) + " items a macro may name";
  return "its items are named " + QuotedList(names);
}

// ---- reading a line ------------------------------------------------------------------------------

// The window name from pos: blanks skipped, then up to a blank or the end (with combined names
// also up to a "_", which is passed over), in capitals. start: where the name begins.
std::string ReadWindowName(const std::string& s, size_t& pos, size_t& start) {
  pos = SkipBlanks(s, pos);
  start = pos;
  std::string name;
  while (pos < s.size() && s[pos] != ' ') {
    if (CombinedNames_MacEnv && s[pos] == '_') {
      ++pos;
      break;
    }
    name += Up(s[pos++]);
  }
  return name;
}

// "Key" after a menu item: a function key for a window-switch item, or the item's command-key
// character ("x", "^x" for a control character, "" for none).
void DecodeMenuKeySelection(const std::string& rest, MenuHandle menu, int32_t number,
                            MacroItem& item) {
  size_t p = SkipBlanks(rest, 3);
  auto at = [&](size_t i) { return i < rest.size() ? rest[i] : '\0'; };
  if (Up(at(p)) == 'F' && IsDigit(at(p + 1))) {
    int32_t position = int32_t(p + 1);
    int32_t key = 0;
    if (Integer_EncodeNext(rest.c_str(), int(rest.size()) - 1, position, key) && key >= 0 &&
        key <= 15)
      AssignFunctionKey(menu, number, key);
    return;
  }
  const char quote = at(p);
  if (quote != '"' && quote != '\'') return;
  uint8_t character = 0;
  if (at(p + 1) == quote)
    character = 0;
  else if (at(p + 1) != '\0' && at(p + 2) == quote)
    character = uint8_t(at(p + 1));
  else if (at(p + 1) == '^' && at(p + 2) != '\0' && at(p + 3) == quote)
    character = uint8_t(uint8_t(at(p + 2)) - 64);
  else
    return;
  Assign_Strings(item.WindowName, "@");
  item.ItemNumber = -2;
  item.MenuNumber = menu;
  item.Value.Int32 = number;
  item.Character = character;
  item.Key = 2;
  item.Modifiers = 0;
  item.AnyModifiers = false;
  item.KeyOnlyInFront = false;
  item.AssignCommandKey = true;
}

// A menu selection after the window name (idName, in capitals, read up to pos). FALSE: the
// line is no menu line. TRUE: it is one; item holds the selection when it was complete. why,
// when given, says what of a menu line that selects nothing is not there.
bool DecodeMenuSelection(const std::string& s, const std::string& idName, size_t nameStart,
                         MacroItem& item, size_t& pos, std::string* why = nullptr) {
  item.Value.Int32 = 0;
  MenuHandle menu = 0;
  const auto says = [why](const std::string& text) {
    if (why != nullptr) *why = text;
    return true;
  };
  if (CombinedNames_MacEnv) {
    if (!MenuExists(idName, menu)) return false;
    // A window may carry the menu's name (the Replay window and the Replay menu): a word that
    // names no command of the menu but an item of the window is the window's.
    if (NamesWindowItemNotCommand(s, idName, nameStart, menu)) return false;
    Assign_Strings(item.Text, 79, idName.c_str(), int(idName.size()) - 1);
    pos = nameStart;  // the whole word names the item
  } else {
    if (idName != "@") return false;
    pos = SkipBlanks(s, pos);
    std::string name;
    for (;;) {
      if (pos >= s.size() || name.size() >= kNameMax) {  // incomplete
        if (MenuExists(name, menu)) return says(NoCommandNamed(menu));
        return says(NoMenuNamed(name));
      }
      const char c = s[pos++];
      if (c == ' ' || c == ':' || c == ';') break;
      name += c;
    }
    Assign_Strings(item.Text, 79, name.c_str(), int(name.size()) - 1);
    pos = SkipBlanks(s, pos);
    if (!MenuExists(name, menu)) return says(NoMenuNamed(name));
  }

  const size_t tokenStart = pos;
  const bool quoted = pos < s.size() && s[pos] == '"';
  bool numeric = !CombinedNames_MacEnv && pos < s.size() && IsDigit(s[pos]);
  if (quoted) ++pos;
  std::string token;
  char ended = 0;  // what ended the token: its closing quote, a blank, ":" or ";"
  while (pos < s.size()) {
    const char c = s[pos++];
    if (quoted ? c == '"' : (c == ' ' || c == ':' || c == ';')) {
      ended = c;
      break;
    }
    if (!IsDigit(c)) numeric = false;
    token += c;
  }
  if (token.empty() && !quoted) return says(NoCommandNamed(menu));
  if (token.size() > kNameMax - 1) return says(NoCommand(menu, Quoted(token)));
  int32_t number = 0;
  if (numeric) {
    if (Integer_Encode(token.c_str(), int(token.size()) - 1, number) >= 0)
      return says(NoCommand(menu, Quoted(token)));
    // A number names a command the menu has; played, another does nothing.
    if (why != nullptr && (number < 1 || number > CountItems_ModMenus(menu))) {
      const int32_t count = CountItems_ModMenus(menu);
      return says(NoCommand(menu, token) + "; " +
                  (count < 1 ? std::string("it has no commands")
                             : "its commands are numbered 1 to " + std::to_string(count)));
    }
  } else {
    number = IsMenuItem(token, menu);
    if (number == 0) return says(NoCommand(menu, Quoted(token)));
  }

  pos = SkipBlanks(s, pos);
  bool carryOut = true;
  if (BeginsCap(s, pos, "KEY")) {
    DecodeMenuKeySelection(s.substr(pos), menu, number, item);
    return true;
  }
  if (BeginsCap(s, pos, "CHECK"))
    carryOut = !GetItemChecked_ModMenus(menu, int16_t(std::clamp<int32_t>(number, 0, 32767)));
  else if (BeginsCap(s, pos, "UNCHECK"))
    carryOut = GetItemChecked_ModMenus(menu, int16_t(std::clamp<int32_t>(number, 0, 32767)));
  else if (pos < s.size() && ended != ';' && s[pos] != ';')
    // Words left over after the command: a name with blanks written without its quotes would
    // run the command its first word names. The line selects nothing.
    return says(LeftOverWords(menu, number, s.substr(tokenStart)));
  std::memset(item.WindowName, 0, sizeof item.WindowName);
  item.WindowName[0] = '@';
  item.ItemNumber = -2;
  item.AssignCommandKey = false;
  item.MenuNumber = menu;
  if (carryOut) {
    item.Value.Int32 = number;
  } else {
    item.Value.Int32 = 0;
    item.Text[0] = '\0';
  }
  return true;
}

// A list's value names its entry by number, as lines record it ("3", "3; Sol 103",
// "3(    5); Sol 103"), or by the entry's text, as Get answers it ("Sol 103"; in quotes where
// the text begins with a number, "\"112: Sol 112\""). TRUE for a text, which is then in text.
bool NamesEntryByText(const std::string& value, std::string& text) {
  std::string v = value;
  while (!v.empty() && v.back() == ' ') v.pop_back();
  if (v.size() >= 2 && (v[0] == '"' || v[0] == '\'') && v.back() == v[0]) {
    text = v.substr(1, v.size() - 2);
    return true;
  }
  if (v.empty()) return false;  // no value: refused by the reader of the line
  size_t p = v[0] == '-' || v[0] == '+' ? 1 : 0;
  const size_t digits = p;
  while (p < v.size() && IsDigit(v[p])) ++p;
  if (p > digits) {
    p = SkipBlanks(v, p);
    if (p == v.size() || v[p] == ';' || v[p] == '(') return false;
  }
  text = v;
  return true;
}

std::string Trimmed(const std::string& s) {
  const size_t first = s.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

std::string EntryText(DialogRecord* window, int32_t number, int32_t entry) {
  char text[80] = "";
  GetListText_ModDialogUt(window, number, entry, text);
  return Trimmed(Text(text));
}

// The 0-based index of the list's entry of that text: the text whole, then without regard to
// case, then, for a text as long as Get answers at most, the entry it begins; -1 for none.
int32_t EntryNamed(DialogRecord* window, int32_t number, const std::string& given) {
  const std::string text = Trimmed(given);
  const int32_t count = qm::dialog::ItemOf(window, number)->KindPart.List.EntryCount;
  for (int32_t i = 1; i <= count; ++i)
    if (EntryText(window, number, i) == text) return i - 1;
  for (int32_t i = 1; i <= count; ++i)
    if (SameCap(EntryText(window, number, i), text)) return i - 1;
  if (text.size() == kGetAnswerMax)
    for (int32_t i = 1; i <= count; ++i)
      if (EntryText(window, number, i).compare(0, kGetAnswerMax, text) == 0) return i - 1;
  return -1;
}

std::string ItemOfWindow(const char* what, DialogRecord* window, int32_t number) {
  return std::string("the ") + what + " " +
         Quoted(Text(qm::dialog::ItemOf(window, number)->IDName)) + " of the window " +
         Quoted(MacroName(window));
}

std::string NoEntryNamed(DialogRecord* window, int32_t number, const std::string& given) {
  const int32_t count = qm::dialog::ItemOf(window, number)->KindPart.List.EntryCount;
  std::string why = ItemOfWindow("list", window, number) + " has no entry " + Quoted(given);
  if (count < 1)
    why += ": it holds none";
  else
    why += "; it takes " + Quoted(EntryText(window, number, 1)) + " to " +
           Quoted(EntryText(window, number, count)) + " (or their numbers 0 to " +
           std::to_string(count - 1) + ")";
  return why + ": nothing chosen";
}

std::string NoEntryGiven(DialogRecord* window, int32_t number) {
  return ItemOfWindow("list", window, number) +
         " takes an entry (its text or its number), and the line gives none: nothing chosen";
}

// Why a line's value is no number of the item: a word, NaN or infinity, nothing, a number with
// something after it.
std::string NoNumber(DialogRecord* window, int32_t number, const std::string& value) {
  const std::string given = Trimmed(value);
  // A text the line quotes is shown in its own quotes.
  const bool quoted = !given.empty() && (given[0] == '"' || given[0] == '\'');
  return ItemOfWindow("item", window, number) + " takes a number, " +
         (given.empty() ? std::string("and the line gives none")
                        : "not " + (quoted ? given : Quoted(given))) +
         ": nothing set";
}

// The item kinds whose lines carry a value.
bool HasValueInLine(uint8_t kind) {
  switch (kind) {
    case kSwitchItem: case kRadioButtonItem: case kCheckBoxItem: case kMultiCheckItem:
    case kDragItem: case kEditTextItem: case kListItem: case kFramedListItem: case kPaneItem:
      return true;
    default:
      return false;
  }
}

// Why a line that names the item and gives no value plays nothing: a number field or a list
// takes one. Empty for an item that plays without one.
std::string NoValueGiven(DialogRecord* window, int32_t number) {
  const DialogItem* it = qm::dialog::ItemOf(window, number);
  if (it == nullptr || !HasValueInLine(it->Kind)) return {};
  if (IsList(it) && it->ValueType == kByteValue) return NoEntryGiven(window, number);
  switch (it->ValueType) {
    case kLongRealValue: case kRealValue: case kInt32Value: case kInt16Value:
      return NoNumber(window, number, "");
    default:
      return {};
  }
}

// A Boolean written as a word: TRUE or FALSE (T or F, any case; in quotes too). -1 for any other
// word; a value that begins with a digit, or none, is read as a number.
int32_t BooleanWord(const std::string& value) {
  std::string word = Trimmed(value);
  if (word.size() >= 2 && (word[0] == '"' || word[0] == '\'') && word.back() == word[0])
    word = Trimmed(word.substr(1, word.size() - 2));
  const size_t end = word.find_first_of(" ;");
  word = Upper(word.substr(0, end));
  if (word == "T" || word == "TRUE") return 1;
  if (word == "F" || word == "FALSE") return 0;
  return -1;
}

// The value of a line by the addressed item's value type. A value the item cannot take as
// written (a list entry or Boolean word it does not have) leaves the cause in refusal.
void ReadValue(DialogRecord* window, int32_t number, const std::string& value, MacroItem& item,
               std::string& refusal) {
  const DialogItem* it = qm::dialog::ItemOf(window, number);
  MacroValue& v = item.Value;
  const char* text = value.c_str();
  const int high = int(value.size()) - 1;
  switch (it->ValueType) {
    case kLongRealValue:
    case kRealValue:
    case kInt32Value:
    case kInt16Value: {
      // Read as the field reads what the user types; a text that is no number of the field
      // sets nothing (0 would be taken as asked).
      double x = 0;
      if (!qm::dialog::ReadFieldNumber(*it, value, x)) {
        refusal = NoNumber(window, number, value);
        break;
      }
      if (it->ValueType == kLongRealValue || it->ValueType == kRealValue) {
        // The number the field shows, as the user types it there and Get answers it: a field
        // that shows a multiple of its value (the oscilloscope's offset) reads it so in every
        // number format.
        if (it->Scale != 0) x /= it->Scale;
      }
      switch (it->ValueType) {
        case kLongRealValue: v.LReal = x; break;
        case kRealValue: v.Real = float(x); break;
        case kInt32Value:
          v.Int32 = int32_t(std::clamp(std::round(x), -2147483648.0, 2147483647.0));
          break;
        default:
          v.Int32 = 0;
          v.Int16 = int16_t(std::clamp(std::round(x), -32768.0, 32767.0));
          break;
      }
      break;
    }
    case kSet16Value: {
      v.Int32 = 0;
      v.Words[2] = uint16_t(-1);
      if (it->Kind == kMultiCheckItem) {
        int32_t p = 0;
        uint16_t set = 0;
        const bool read = Set16_EncodeNext(text, high, p, set);
        v.Words[0] = set;
        if (read) {
          if (EntryCount(it) == 1) {
            v.Words[2] = 0;
          } else {
            ++p;
            int16_t second = 0;
            (void)Int16_EncodeNext(text, high, p, second);
            v.Words[2] = uint16_t(second);
          }
        }
      } else {
        uint16_t set = 0;
        (void)Set16_Encode(text, high, set);
        v.Words[0] = set;
      }
      break;
    }
    case kBooleanValue: {
      const char c = value.empty() ? '\0' : value[0];
      if (c == '\0' || IsDigit(c)) {
        v.Bytes[0] = c >= '1' && c <= '9' ? 1 : 0;
      } else if (const int32_t word = BooleanWord(value); word >= 0) {
        v.Bytes[0] = uint8_t(word);
      } else {
        // A word that is no Boolean is no FALSE: the item is left as it is.
        refusal = ItemOfWindow("item", window, number) + " takes TRUE or FALSE, not " +
                  Quoted(Trimmed(value)) + ": nothing set";
        v.Bytes[0] = qm::dialog::BoundBoolean(it) ? 1 : 0;
      }
      break;
    }
    case kByteValue: {
      if (IsList(it) && Trimmed(value).empty()) {
        refusal = NoEntryGiven(window, number);
        break;
      }
      if (std::string text; IsList(it) && NamesEntryByText(value, text)) {
        const int32_t index = EntryNamed(window, number, text);
        if (index < 0) refusal = NoEntryNamed(window, number, Trimmed(text));
        v.Int16 = int16_t(index);
        // The entry alone is chosen: the toggles stay as they are.
        const ListPart& list = it->KindPart.List;
        if (HasSecondNumber(it) && list.SecondaryAdr != nullptr)
          v.Words[1] = uint16_t(*list.SecondaryAdr);
        break;
      }
      int32_t p = 0;
      int16_t x = 0;
      const bool read = Int16_EncodeNext(text, high, p, x);
      v.Int16 = x;
      if (read && HasSecondNumber(it) && size_t(p) < value.size() && value[size_t(p)] != ';') {
        size_t q = SkipBlanks(value, size_t(p));
        if (q < value.size() && value[q] == '(') {
          int32_t r = int32_t(q + 1);
          uint16_t second = 0;
          if (Card16_EncodeNext(text, high, r, second)) {
            const size_t close = SkipBlanks(value, size_t(r));
            if (close < value.size() && value[close] == ')') v.Words[1] = second;
          }
        }
      }
      break;
    }
    case kStringValue: {
      std::string s = value.substr(0, kNameMax);
      // Written in double quotes, or in single quotes when it holds a double quote.
      if (s.size() > 1 && (s[0] == '"' || s[0] == '\'') && s.back() == s[0])
        s = s.substr(1, s.size() - 2);
      Assign_Strings(item.Text, 79, s.c_str(), int(s.size()) - 1);
      break;
    }
    default:
      break;
  }
}

// ---- writing a line ------------------------------------------------------------------------------

// A real value in the item's number format, then its unit; nothing for an unknown format.
void AppendRealValue(const DialogItem* it, double value, std::string& line) {
  const std::string text = qm::dialog::RecordedValue(*it, value);
  if (text.empty()) return;
  line += text;
  std::string unit = Text(it->Unit);
  if (!unit.empty() && unit[0] == ' ') unit.erase(0, 1);
  line += unit;
}

// The item's name and, for the kinds that carry one, its value. FALSE when the item cannot be
// named in a macro.
bool AppendMacroItem(DialogRecord* window, const MacroItem& item, std::string& line) {
  if (!IsOpen(window)) return false;
  const DialogItem* it = qm::dialog::ItemOf(window, item.ItemNumber);
  if (it == nullptr || it->MacroFlag == 0 || it->IDName[0] == '\0') return false;
  line += Text(it->IDName);
  if (!HasValueInLine(it->Kind)) return true;
  AlignTo(line, DefMinChars_MacrosTools);
  const MacroValue& v = item.Value;
  switch (it->ValueType) {
    case kLongRealValue:
      AppendRealValue(it, v.LReal, line);
      break;
    case kRealValue:
      AppendRealValue(it, v.Real, line);
      break;
    case kInt32Value:
    case kInt16Value:
      line += Decoded(it->ValueType == kInt32Value ? v.Int32 : v.Int16, 11);
      line += Text(it->Unit);
      break;
    case kSet16Value: {
      const int32_t count = EntryCount(it);
      char bits[40] = "";
      Set16_Decode(v.Words[0], bits, count > 10 ? count + 1 : 11, count);
      line += bits;
      if (it->Kind == kMultiCheckItem && count != 1)
        line += ", " + Decoded(int16_t(v.Words[2]), 0);
      break;
    }
    case kBooleanValue:
      line += v.Bytes[0] != 0 ? "  TRUE" : "  FALSE";
      break;
    case kByteValue:
      line += Decoded(v.Int16, 3);
      if (IsList(it)) {
        if (HasSecondNumber(it)) line += "(" + Decoded(v.Words[1], 5) + ")";
        line += "; ";
        if (v.Int16 >= 0) {
          char entry[80] = "";
          GetListText_ModDialogUt(window, item.ItemNumber, v.Int16 + 1, entry);
          line += entry;
        }
      }
      break;
    case kStringValue: {
      const std::string text = Text(item.Text);
      const size_t dq = text.find('"');
      const size_t sq = text.find('\'');
      const char quote = dq != std::string::npos && (sq == std::string::npos || dq < sq) ? '\'' : '"';
      line += quote + text + quote;
      break;
    }
    default:
      break;
  }
  return true;
}

// A menu selection: "@", the menu and the item name (or number), or the combined item name.
void AppendMenuSelection(const MacroItem& item, std::string& line) {
  const std::string menuName = Text(item.Text);
  if (!CombinedNames_MacEnv) {
    line += "@  " + menuName;
    AlignTo(line, DefMinChars_MacrosTools);
  }
  MenuHandle menu = 0;
  const int32_t number = item.Value.Int32;
  if (MenuExists(menuName, menu) && number >= 1 && number <= kMaxItems_ModMenus) {
    const std::string name = Text(Info_ModMenus[menu].names[number]);
    if (!name.empty()) {
      line += CombinedNames_MacEnv ? name : "\"" + name + "\"";
      return;
    }
  }
  if (CombinedNames_MacEnv) {
    line += menuName;
    AlignTo(line, DefMinChars_MacrosTools);
  }
  line += Decoded(number, 11);
}

// The line of a record, as MacroItemToText_MacrosTools writes it, without a capacity.
bool LineOfItem(const MacroItem& item, std::string& line) {
  line = "  ";
  const std::string name = Text(item.WindowName);
  DialogRecord* window = nullptr;
  if (item.ItemNumber == -1) {
    if (!FindWindow(Upper(name), window) || window == nullptr) return false;
    line += MacroName(window) + "  ";
    char key[80] = "";
    AppendKey_MacrosTools(item.Key, item.Character, item.Modifiers, item.AnyModifiers,
                          item.KeyOnlyInFront, false, key, 79);
    line += key;
    return true;
  }
  if (item.ItemNumber == -2) {
    AppendMenuSelection(item, line);
    return true;
  }
  if (item.ItemNumber < 1) return false;
  if (!FindWindow(Upper(name), window) || !IsOpen(window)) {
    line.clear();
    return true;
  }
  if (!CombinedNames_MacEnv) line += MacroName(window) + "  ";
  return AppendMacroItem(window, item, line);
}

// ---- recording -----------------------------------------------------------------------------------

bool HeldBack(const char* windowName, int high, int32_t item) {
  return !DoExecute_MacrosTools(windowName, high, item);
}

// Installed as the framework's record procedure while a macro is recorded.
void Recorder(DialogRecord* window, int32_t item) {
  if (window == nullptr) return;
  if (item == -2) {
    if (SelectedMenu_ModMenus < 1 || SelectedItem_ModMenus < 1) return;
  } else if (item < 1 || item > window->ItemCount) {
    return;
  }
  MacroItem record{};
  StoreItemValue_ModDialog(window, item, record, true);
  (void)Notify_(record);
  // An action held back leaves the window as it was; one that ran keeps its value, which its
  // procedure has acted on.
  if (HeldBack(window->WindowName, 79, item)) RestoreLastValue_ModDialog(window);
}

// A line whose first word is neither a menu selection nor the name of an open window.
bool NamesUnknownWindow(const std::string& s) {
  size_t pos = 0, start = 0;
  const std::string name = ReadWindowName(s, pos, start);
  if (name.empty()) return false;
  MacroItem menu{};
  if (DecodeMenuSelection(s, name, start, menu, pos)) return false;
  DialogRecord* window = nullptr;
  return !FindWindow(name, window) || !IsOpen(window);
}

// A menu selection with no window to play it through.
void PlayMenuAlone(const MacroItem& item) {
  MenuHandle menu = 0;
  const int32_t number = item.Value.Int32;
  if (item.Text[0] == '\0' || !MenuExists(Text(item.Text), menu)) return;
  if (number < 1 || number > CountItems_ModMenus(menu)) return;
  if (item.AssignCommandKey)
    SetCommandKey_ModMenus(menu, int16_t(number), char(item.Character));
  else
    ExecuteMenuProc_ModMenus(menu, int16_t(number));
}

// ---- macro files ---------------------------------------------------------------------------------

// One line in the combined-names form: window (or menu) word and item word become one word of
// dialog (or menu) name, "_" and combined item name. A window that is not in the dialog chain,
// or a word too long to name one, leaves the line as it is.
std::string ReplaceIDAndName(const std::string& line, bool keepIndent) {
  if (line.empty() || line[0] == ';') return line;
  size_t p = 0;
  while (p < line.size() && line[p] == ' ') ++p;
  const size_t indent = p;
  const bool menuLine = p < line.size() && line[p] == '@';
  if (menuLine) p = SkipBlanks(line, p + 1);
  std::string window;
  while (p < line.size() && line[p] != ' ') window += line[p++];
  p = SkipBlanks(line, p);
  std::string itemWord;
  bool inQuote = false;
  while (p < line.size()) {
    const char c = line[p];
    if (c == '"') {
      ++p;
      if (inQuote) break;
      inQuote = true;
      continue;
    }
    if (!inQuote && (c == ' ' || c == ';')) break;
    if (!inQuote || (c != ' ' && c != ';')) itemWord += c;
    ++p;
  }
  if (window.size() > kNameMax || itemWord.size() > kNameMax) return line;
  std::string rest = line.substr(p);
  std::string head;
  if (menuLine) {
    char name[80] = "";
    if (!itemWord.empty()) {
      MakeMenuName_ModMenus(name, 79, itemWord.c_str(), int(itemWord.size()) - 1, true);
      head = "_" + Text(name);
    }
    if (window.compare(0, 6, "Vantor") == 0) {
      head = "AmplMenu" + head;
    } else {
      name[0] = '\0';
      MakeMenuName_ModMenus(name, 79, window.c_str(), int(window.size()) - 1, true);
      head = Text(name) + head;
    }
  } else {
    DialogRecord* found = nullptr;
    for (DialogRecord* d = RootDialog_ModDialogTools.Next; d != nullptr; d = d->Next)
      if (SameCap(Text(d->WindowName), window)) {
        found = d;
        break;
      }
    if (found == nullptr) return line;
    if (!itemWord.empty()) {
      char name[80] = "";
      (void)MakeDialogName_ModDialog(name, 79, itemWord.c_str(), int(itemWord.size()) - 1, true);
      head = "_" + Text(name);
    }
    head = Text(found->IDName) + head;
  }
  return (keepIndent ? std::string(indent, ' ') : std::string()) + head + rest;
}

// A line whose first word names a window's item with combined names ("Control_Store TRUE"),
// with the window's macro name and the item apart, as without combined names ("N Store TRUE").
// Any other line stays as it is.
std::string SplitIDAndName(const std::string& line) {
  if (line.empty() || line[0] == ';') return line;
  size_t p = 0;
  while (p < line.size() && line[p] == ' ') ++p;
  const size_t indent = p;
  std::string word;
  while (p < line.size() && line[p] != ' ') word += line[p++];
  const size_t cut = word.find('_');
  if (cut == std::string::npos || word.size() > 2 * kNameMax) return line;
  const std::string id = word.substr(0, cut), itemWord = word.substr(cut + 1);
  for (DialogRecord* d = RootDialog_ModDialogTools.Next; d != nullptr; d = d->Next) {
    char name[80] = "";
    (void)MakeDialogName_ModDialog(name, 79, d->IDName, 79, true);
    if (!SameCap(Text(name), id) || d->Items == nullptr) continue;
    for (int32_t i = 1; i <= d->ItemCount; ++i) {
      const DialogItem* item = d->Items[i];
      if (item == nullptr || item->IDName[0] == '\0') continue;
      const std::string own = Text(item->IDName);
      name[0] = '\0';
      (void)MakeDialogName_ModDialog(name, 79, own.c_str(), int(own.size()) - 1, true);
      if (!SameCap(Text(name), itemWord)) continue;
      const bool quoted = own.find(' ') != std::string::npos;
      return std::string(indent, ' ') + Text(d->WindowName) + " " +
             (quoted ? "\"" + own + "\"" : own) + line.substr(p);
    }
  }
  return line;
}

// The input name without its extension, "_", the version and the suffix.
std::string TransformedName(const std::string& input, const std::string& suffix) {
  const size_t slash = input.find_last_of("/:");
  const size_t dot = input.rfind('.');
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  return (hasExtension ? input.substr(0, dot) : input) + "_" +
         std::to_string(MacrosVersion_MacrosTools) + suffix;
}

// The output may be neither a symbolic link nor the input itself.
bool MayWriteOutput(const std::string& input, const std::string& output) {
  const std::string osOutput = qm::ToOSPath(qm::ResolvePath(output.c_str(), int(output.size()) - 1));
  const std::string osInput = qm::ToOSPath(qm::ResolvePath(input.c_str(), int(input.size()) - 1));
  qm::platform::PathInfo info;
  if (qm::platform::StatPath(osOutput, info, false) && info.isLink) return false;
  std::string realInput, realOutput;
  if (osInput == osOutput) return false;
  return !(qm::platform::RealPath(osInput, realInput) &&
           qm::platform::RealPath(osOutput, realOutput) && realInput == realOutput);
}

// ---- links installed into the lower layers ----------------------------------------------------------

// The tool-tip file separates its words by blanks or tabs.
bool FindItemLink(const char* text, int high, DialogRecord*& dialog, int32_t& item) {
  std::string reference = LineOf(text, high);
  std::replace(reference.begin(), reference.end(), '\t', ' ');
  MacroItem record{};
  const bool found =
      GetDialogItem_MacrosTools(reference.c_str(), int(reference.size()) - 1, 0, dialog, record);
  item = found && record.ItemNumber >= 1 ? record.ItemNumber : 0;
  return found && item >= 1;
}

int32_t VersionLink() { return MacrosVersion_MacrosTools; }
int32_t NameColumnLink() { return DefMinChars_MacrosTools; }

void RecordModeLink(bool on, bool (*notify)(const MacroItem&), void (*update)(),
                    void (*relative)(), const char* stopWindow, int high, int32_t stopItem) {
  SetRecordMode_MacrosTools(on, notify, update, relative, stopWindow, high, stopItem);
}

bool ItemToTextLink(const MacroItem& item, char* line, int high) {
  return MacroItemToText_MacrosTools(item, line, high);
}

}  // namespace

void InitModule_MacrosTools() {
  PlaybackActive_MacrosTools = false;
  MacrosVersion_MacrosTools = CombinedNames_MacEnv ? 920 : 900;
  DefMinChars_MacrosTools = CombinedNames_MacEnv ? 30 : 19;
  ExecuteWhileRecord_MacrosTools = true;
  BeforeRecord_ = NoProc_ModDialogUt;
  Notify_ = NoNotify_MacrosTools;
  Update_ = NoProc_ModDialogUt;
  Relative_ = NoProc_ModDialogUt;
  StopWindow_.clear();
  StopItem_ = 0;
  std::fill(std::begin(FunctionKeys_), std::end(FunctionKeys_), 0);
  RecordingActive_ModDialog = false;
  RecordProc_ModDialogTools = NoRecordProc_ModDialogUt;
  qm::dialog::MayExecute = DoExecute_MacrosTools;
  qm::dialog::Macros = {FindItemLink, VersionLink, NameColumnLink, AppendKey_MacrosTools,
                        AlignText_MacrosTools};
  qm::MacroRecorder = {RecordModeLink, ItemToTextLink};
  qm::InstallMacroHooks();
}

// ---- lines and items -----------------------------------------------------------------------------

bool IDtoDialog_MacrosTools(const char* name, int high, DialogRecord*& window) {
  return FindWindow(Upper(LineOf(name, high)), window) && window != nullptr;
}

void AlignText_MacrosTools(char* text, int high, int32_t column) {
  if (text == nullptr || high < 0) return;
  std::string s = Text(text, high);
  AlignTo(s, column, size_t(high) + 1);
  Put(text, high, s);
}

namespace {

// Reads one line as ExtractMacroItem_MacrosTools does; refusal: why the item cannot take the
// line's value as written (empty when it can).
bool Extract(char* line, int high, MacroItem& item, bool keyMode, bool eventMode,
             std::string& refusal) {
  refusal.clear();
  item = MacroItem{};
  const std::string s = LineOf(line, high);
  size_t pos = 0, nameStart = 0;
  const std::string name = ReadWindowName(s, pos, nameStart);
  if (DecodeMenuSelection(s, name, nameStart, item, pos)) return item.ItemNumber != 0;
  item = MacroItem{};
  DialogRecord* window = nullptr;
  if (!FindWindow(name, window) || !IsOpen(window)) return false;
  Assign_Strings(item.WindowName, 79, name.c_str(), int(name.size()) - 1);
  pos = CombinedNames_MacEnv ? nameStart : SkipBlanks(s, pos);

  const ItemToken token = ReadItemToken(s, pos);
  const int32_t number = ItemNamed(window, token, keyMode || eventMode);
  item.ItemNumber = int16_t(number);
  if (number == 0) return false;
  if (!token.separator) {
    // A line cut after a number field or a list gives no value; 0 would be taken as asked.
    refusal = NoValueGiven(window, number);
    return true;
  }

  const std::string value = s.substr(SkipBlanks(s, pos));
  Put(line, high, value);
  if (BeginsCap(value, 0, "KEY")) {
    item.ListSecondKey = value.size() > 3 && value[3] == '2';
    bool recognised = false;
    DecodeKey_MacrosTools(value.c_str(), int(value.size()) - 1, 4, item.Key, item.Character,
                          item.Modifiers, item.AnyModifiers, item.KeyOnlyInFront, recognised);
    item.AssignCommandKey = recognised;
    return true;
  }
  ReadValue(window, number, value, item, refusal);
  return true;
}

}  // namespace

bool ExtractMacroItem_MacrosTools(char* line, int high, MacroItem& item, bool keyMode,
                                  bool eventMode) {
  std::string refusal;
  return Extract(line, high, item, keyMode, eventMode, refusal);
}

bool MacroItemToText_MacrosTools(const MacroItem& item, char* line, int high) {
  std::string text;
  const bool ok = LineOfItem(item, text);
  Put(line, high, ok ? text : std::string());
  return ok;
}

bool GetDialogItem_MacrosTools(const char* line, int high, int32_t start, DialogRecord*& window,
                               MacroItem& item) {
  window = nullptr;
  item = MacroItem{};
  item.ItemNumber = -1;
  const std::string s = LineOf(line, high);
  size_t pos = size_t(std::clamp<int32_t>(start, 0, int32_t(s.size())));
  size_t nameStart = 0;
  const std::string name = ReadWindowName(s, pos, nameStart);
  Assign_Strings(item.WindowName, 79, name.c_str(), int(name.size()) - 1);
  if (DecodeMenuSelection(s, name, nameStart, item, pos))
    return item.ItemNumber == -2 && item.Value.Int32 > 0;
  item.ItemNumber = -1;
  if (name.empty() || name.size() > kNameMax) return false;
  for (DialogRecord* d = RootDialog_ModDialogTools.Next; d != nullptr && window == nullptr;
       d = d->Next)
    if (SameCap(MacroName(d), name)) window = d;
  if (window == nullptr || !window->Open) return false;
  pos = CombinedNames_MacEnv ? nameStart : SkipBlanks(s, pos);
  std::string token;
  while (pos < s.size() && s[pos] != ' ' && s[pos] != ';') token += s[pos++];
  if (token.empty()) return false;
  int32_t number = -1;
  if (std::all_of(token.begin(), token.end(), IsDigit)) {
    int32_t n = 0;
    (void)Integer_Encode(token.c_str(), int(token.size()) - 1, n);
    if (n >= 1 && n <= window->ItemCount) number = n;
  }
  if (number < 0 && token.size() <= kNameMax)
    for (int32_t i = 0; i <= window->ItemCount; ++i) {
      const DialogItem* it = qm::dialog::ItemOf(window, i, true);
      if (it != nullptr && SameCap(Text(it->IDName), token)) {
        number = i;
        break;
      }
    }
  if (number < 0) return false;
  item.ItemNumber = int16_t(number);
  return true;
}

std::string qm::MissingInMacroLine(const char* line, int high, bool keyMode, bool eventMode) {
  if (line == nullptr || high < 0 || line[0] == ';') return {};
  const std::string s = LineOf(line, high);
  if (SkipBlanks(s, 0) >= s.size()) return {};
  size_t pos = 0, nameStart = 0;
  const std::string name = ReadWindowName(s, pos, nameStart);
  std::string why;
  MacroItem menu{};
  if (DecodeMenuSelection(s, name, nameStart, menu, pos, &why)) return why;
  // "@" stands for the first window of the chain only for a menu line played through it.
  if (CombinedNames_MacEnv && name == "@") return AtLineWithCombinedNames(s, pos);
  // The name as the line writes it (without the "_" that ends it with combined names).
  std::string written = s.substr(nameStart, pos - nameStart);
  if (CombinedNames_MacEnv && !written.empty() && written.back() == '_') written.pop_back();
  DialogRecord* window = nullptr;
  if (!FindWindow(name, window) || window == nullptr) return NoWindowNamed(written);
  if (!IsOpen(window)) return "the window " + Quoted(MacroName(window)) + " is not open";
  pos = CombinedNames_MacEnv ? nameStart : SkipBlanks(s, pos);
  const ItemToken token = ReadItemToken(s, pos);
  const bool anyItem = keyMode || eventMode;
  if (ItemNamed(window, token, anyItem) != 0) return {};
  const std::string theWindow = "the window " + Quoted(MacroName(window));
  if (token.text.empty() && !token.quoted)
    return "no item of " + theWindow + " is named; " + ItsItems(window, anyItem);
  // The item is there, but a macro does not play it (a caption, a heading).
  if (const int32_t there = ItemNamed(window, token, true); there != 0)
    return "the item " + Quoted(Text(qm::dialog::ItemOf(window, there)->IDName)) + " of " +
           theWindow + " is not one a macro may name; " + ItsItems(window, anyItem);
  return theWindow + " has no item " + Quoted(token.text) + "; " + ItsItems(window, anyItem);
}

std::string qm::UnusableInMacroLine(const char* line, int high, bool keyMode, bool eventMode) {
  if (line == nullptr || high < 0 || line[0] == ';') return {};
  // Reading a line may cut it to its value: a copy is read.
  std::string copy = LineOf(line, high);
  copy.resize(std::max<size_t>(copy.size(), 1) + 1, '\0');
  MacroItem item{};
  if (!ExtractMacroItem_MacrosTools(copy.data(), int(copy.size()) - 1, item, keyMode, eventMode) ||
      item.AssignCommandKey)
    return {};
  if (item.ItemNumber == -2) {
    const MenuHandle menu = MenuHandle(item.MenuNumber);
    const int32_t number = item.Value.Int32;
    // A CHECK or UNCHECK that finds the mark as asked selects nothing, and needs nothing.
    if (menu < 1 || menu > kMaxMenus_ModMenus || number < 1 || number > CountItems_ModMenus(menu))
      return {};
    AdjustMenus_ModMenus(false);
    if (GetItemEnabled_ModMenus(menu, int16_t(number))) return {};
    const std::string name = Text(Info_ModMenus[menu].names[number]);
    return "the command " + (name.empty() ? std::to_string(number) : Quoted(name)) +
           " of the menu " + Quoted(MenuName(menu)) + " cannot be chosen now";
  }
  DialogRecord* window = nullptr;
  if (item.ItemNumber < 1 || !FindWindow(Text(item.WindowName), window) || !IsOpen(window))
    return {};
  if (IsExecutable_51(window, item.ItemNumber)) return {};
  const DialogItem* it = qm::dialog::ItemOf(window, item.ItemNumber);
  if (it == nullptr) return {};
  const std::string why = !it->Visible || it->TempHidden ? "it is hidden"
                          : !it->Executable             ? "it takes no action"
                                                        : "it is disabled";
  return "the item " + Quoted(Text(it->IDName)) + " of the window " +
         Quoted(MacroName(window)) + " cannot be used now: " + why;
}

// ---- key names -----------------------------------------------------------------------------------

void AppendKey_MacrosTools(KeyCode keyCode, uint8_t character, ModifierSet modifiers,
                           bool anyModifiers, bool frontOnly, bool quoted, char* text, int high) {
  qm::AppendKeyWords(keyCode, character, modifiers, anyModifiers, frontOnly, quoted, text, high);
}

void DecodeKey_MacrosTools(const char* text, int high, int32_t start, KeyCode& keyCode,
                           uint8_t& character, ModifierSet& modifiers, bool& anyModifiers,
                           bool& frontOnly, bool& recognised) {
  qm::ReadKeyWords(text, high, start, keyCode, character, modifiers, anyModifiers, frontOnly,
                   recognised);
}

// ---- recording -----------------------------------------------------------------------------------

bool NoNotify_MacrosTools(const MacroItem&) { return false; }

void SetRecordMode_MacrosTools(bool on, NotifyProc_MacrosTools notify, DialogProc update,
                               DialogProc relative, const char* stopWindow, int high,
                               int32_t stopItem) {
  RecordingActive_ModDialog = on;
  if (PlaybackActive_MacrosTools) {
    AbortExecution_MacrosTools();
    RecordingActive_ModDialog = false;
  } else {
    RelativeChange_ModDialogTools = false;
    WasRelativeChange_ModDialogTools = false;
  }
  SetExecuteMode_MacrosTools();
  if (RecordingActive_ModDialog) {
    StopWindow_ = LineOf(stopWindow, high).substr(0, 7);
    StopItem_ = stopItem;
    Notify_ = notify != nullptr ? notify : NoNotify_MacrosTools;
    Update_ = update != nullptr ? update : NoProc_ModDialogUt;
    Relative_ = relative != nullptr ? relative : NoProc_ModDialogUt;
    Update_();
    Relative_();
  } else {
    // The party that started the recording learns that it ended.
    const DialogProc endedUpdate = Update_;
    const DialogProc endedRelative = Relative_;
    StopWindow_.clear();
    StopItem_ = 0;
    Notify_ = NoNotify_MacrosTools;
    Update_ = NoProc_ModDialogUt;
    Relative_ = NoProc_ModDialogUt;
    endedUpdate();
    endedRelative();
  }
}

void SetExecuteMode_MacrosTools() {
  if (BeforeRecord_ != nullptr) BeforeRecord_();
  RecordProc_ModDialogTools = RecordingActive_ModDialog ? Recorder : NoRecordProc_ModDialogUt;
}

void SetBeforeRecordProc_MacrosTools(BeforeRecordProc_MacrosTools procedure) {
  BeforeRecord_ = procedure != nullptr ? procedure : NoProc_ModDialogUt;
}

bool DoExecute_MacrosTools(const char* windowName, int high, int32_t item) {
  if (!RecordingActive_ModDialog || ExecuteWhileRecord_MacrosTools || item <= 0) return true;
  return item == StopItem_ && !StopWindow_.empty() && LineOf(windowName, high) == StopWindow_;
}

// ---- playback ------------------------------------------------------------------------------------

namespace {

// The window of the recording's stop item: its dialog name as the framework names it when it
// asks whether an action is carried out, or its macro name as the stop window holds it.
bool IsStopWindow(const DialogRecord* window) {
  if (window == nullptr || StopWindow_.empty() || StopItem_ < 1) return false;
  return Text(window->WindowName) == StopWindow_ || MacroName(window).substr(0, 7) == StopWindow_;
}

// The line plays the recording's stop item (not a key assigned to it): while a macro is
// recorded it is the one line that plays, so that a player, a partner on the batch channel
// say, can end the recording as the stop item's click at the screen ends it. The stop item
// is named also where macros do not play it (the record switch is not recorded itself).
bool PlaysStopItem(const char* line, int high, bool keyMode) {
  if (!RecordingActive_ModDialog || line == nullptr || high < 0) return false;
  std::string copy = LineOf(line, high);
  copy.resize(std::max<size_t>(copy.size(), 1) + 1, '\0');
  MacroItem item{};
  if (!ExtractMacroItem_MacrosTools(copy.data(), int(copy.size()) - 1, item, keyMode, true) ||
      item.AssignCommandKey || item.ItemNumber != StopItem_)
    return false;
  DialogRecord* window = nullptr;
  return FindWindow(Text(item.WindowName), window) && IsStopWindow(window);
}

}  // namespace

std::string qm::RecordingStopLine() {
  if (!RecordingActive_ModDialog) return {};
  for (DialogRecord* d = RootDialog_ModDialogTools.Next; d != nullptr; d = d->Next) {
    if (!IsStopWindow(d)) continue;
    const DialogItem* item = qm::dialog::ItemOf(d, StopItem_);
    if (item == nullptr || item->IDName[0] == '\0') return {};
    const std::string name = Text(item->IDName);
    return CombinedNames_MacEnv ? name : MacroName(d) + " " + name;
  }
  return {};
}

bool DoExecuteString_MacrosTools(char* line, int high, bool refuseWhileRecording, bool keyMode,
                                 bool eventMode) {
  if (refuseWhileRecording && RecordingActive_ModDialog) {
    if (!PlaysStopItem(line, high, keyMode)) {
      WriteAlertLine_TermIO(" ## Cannot start macro interpreter while a macro is recording ## ");
      return false;
    }
    eventMode = true;  // the stop item by its name, also without the macro flag
  }
  if (line == nullptr || high < 0 || line[0] == ';') return true;
  MacroItem item{};
  const std::string whole = LineOf(line, high);
  std::string refusal;
  // A line that addresses no item does nothing, unless no window of its name is open.
  if (!Extract(line, high, item, keyMode, eventMode, refusal) || item.ItemNumber == 0) {
    if (!NamesUnknownWindow(whole)) return true;
    WriteAlertLine_TermIO(" ## target dialog not known ## ");
    return false;
  }
  // Menu selections play through the first window; without one, or while it is closed (a
  // closed window plays nothing), they are played alone.
  DialogRecord* window = nullptr;
  if (!FindWindow(Text(item.WindowName), window) || (window == nullptr && item.ItemNumber != -2)) {
    WriteAlertLine_TermIO(" ## target dialog not known ## ");
    return false;
  }
  // A value the item does not have (a list entry's text, a Boolean word) is told and not
  // played: the item would take its first entry, or FALSE, as if that had been asked.
  if (!refusal.empty() && !item.AssignCommandKey) {
    WriteAlertLine_TermIO(refusal);
    return true;
  }
  const bool playing = PlaybackActive_MacrosTools;
  PlaybackActive_MacrosTools = false;
  if (window == nullptr || (item.ItemNumber == -2 && !IsOpen(window))) {
    PlayMenuAlone(item);
  } else {
    StoreItemValue_ModDialog(window, item.ItemNumber, window->LastAction, false);
    PlaybackItem_ModDialog(window, item, true);
  }
  if (!PlaybackActive_MacrosTools) PlaybackActive_MacrosTools = playing;
  return true;
}

bool ExecuteString_MacrosTools(char* line, int high) {
  return DoExecuteString_MacrosTools(line, high, true, false, false);
}

bool ExecuteKeyString_MacrosTools(char* line, int high) {
  return DoExecuteString_MacrosTools(line, high, true, true, false);
}

bool ExecuteEvent_MacrosTools(char* line, int high) {
  return DoExecuteString_MacrosTools(line, high, true, false, true);
}

bool WaitForMacroCompletion_MacrosTools() {
  // A line plays to its end before it returns, so only a flag set by a caller is waited for;
  // the framework's idle pass lets a break end it.
  while (PlaybackActive_MacrosTools) {
    ResetRelativeItem_MacrosTools();
    CallGlobalFilter_ModDialogLoop(0);
  }
  return true;
}

void ResetRelativeItem_MacrosTools() {
  if (Relative_ != nullptr) Relative_();
}

void AbortExecution_MacrosTools() {
  if (!PlaybackActive_MacrosTools) return;
  PlaybackActive_MacrosTools = false;
  SetArrowCursor_Mouse();
  WriteLine_TermIO("Macros playback aborted.");
}

// ---- listings ------------------------------------------------------------------------------------

bool ListPlayback_MacrosTools(const MacroItem& item) {
  char line[80] = "";
  if (!MacroItemToText_MacrosTools(item, line) || line[0] == '\0') return false;
  WriteLine_TermIO(line);
  return true;
}

bool ListMacroItem_MacrosTools(const MacroItem& item) {
  char line[80] = "";
  if (!MacroItemToText_MacrosTools(item, line)) return false;
  if (line[0] != '\0') WriteLine_TermIO(line);
  return true;
}

namespace {

void Emit(std::string line) {
  if (line.size() > 255) line.resize(255);
  WriteLine_TermIO(line);
}

void ListMenus() {
  for (MenuHandle m = 2; m <= kMaxMenus_ModMenus; ++m) {
    const MenuRecord& r = Info_ModMenus[m];
    if (r.menu == 0 || r.names[0][0] == '\0') continue;
    const std::string menuName = Text(r.names[0]);
    for (int16_t i = 1; i <= kMaxItems_ModMenus; ++i) {
      const std::string name = Text(r.names[i]);
      if (name.empty() || name[0] == '-' || r.submenu[i] != 0) continue;
      std::string line = "  ";
      if (CombinedNames_MacEnv) {
        line += name;
      } else {
        line += "@  " + menuName;
        AlignTo(line, DefMinChars_MacrosTools);
        line += "\"" + name + "\"";
      }
      Emit(line);
    }
    WriteLn_TermIO();
  }
}

bool ListedKind(uint8_t kind, bool& withType) {
  switch (kind) {
    case kSwitchItem: case kRadioButtonItem: case kCheckBoxItem: case kMultiCheckItem:
    case kDragItem: case kEditTextItem: case kListItem: case kPaneItem: case kFramedTextItem:
    case kFramedNumberItem: case kFramedBoolItem: case kUserItem:
      withType = true;
      return true;
    case kButtonItem:
      withType = false;
      return true;
    default:
      return false;
  }
}

std::string TypeWord(const DialogItem* it) {
  switch (it->ValueType) {
    case kLongRealValue: case kRealValue: return "real";
    case kInt32Value: case kInt16Value: return "integer";
    case kSet16Value: return "set16";
    case kBooleanValue: return "boolean";
    case kByteValue:
      if (it->Kind == kListItem || it->Kind == kFramedListItem)
        return HasSecondNumber(it) ? "list index + 2. integer" : "list index";
      return "char";
    case kStringValue: return "string";
    default: return "";
  }
}

bool MacroListing_ = false;

void ListWindow(DialogRecord* window) {
  if (!IsOpen(window) || window->WindowName[0] == '\0') return;
  const std::string id = Text(window->WindowName);
  std::string header = ";    DIALOG: \"";
  if (!CombinedNames_MacEnv) header += id + "\" = \"";
  Emit(header + Text(window->IDName) + "\"");
  for (int32_t i = 1; i <= window->ItemCount; ++i) {
    const DialogItem* it = qm::dialog::ItemOf(window, i);
    if (it == nullptr || it->IDName[0] == '\0' || !it->Executable) continue;
    if (MacroListing_ && it->MacroFlag == 0) continue;
    bool withType = false;
    if (!ListedKind(it->Kind, withType)) continue;
    std::string line = "  ";
    if (!CombinedNames_MacEnv) line += id + "  ";
    line += Text(it->IDName);
    if (MacroListing_ && withType) {
      AlignTo(line, DefMinChars_MacrosTools);
      line += TypeWord(it);
    }
    Emit(line);
  }
  WriteLn_TermIO();
}

void ListAll(bool macroItems) {
  MacroListing_ = macroItems;
  Emit(";    MENU items:");
  ListMenus();
  Emit(macroItems ? ";    DIALOG macro items:" : ";    DIALOG items:");
  ForAllDo_ModDialogLoop(ListWindow);
  MacroListing_ = false;
}

}  // namespace

void ListItems_MacrosTools() { ListAll(false); }

void ListMacroItems_MacrosTools() { ListAll(true); }

// ---- macro files ---------------------------------------------------------------------------------

bool LoadMacroHeader_MacrosTools(const char* fileName, int high, int32_t required, bool alert,
                                 bool reportReadError, char* line, int lineHigh, bool& converted,
                                 FileHandle& file) {
  converted = false;
  const std::string name = Text(fileName, high);
  char buffer[257] = {};
  int32_t count = 255;
  bool ok = Open_IOBytes(name, nullptr, ReadMode_IOBase, file);
  if (ok) ok = ReadLine_IOBytes(file, count, buffer);
  if (!ok) {
    const int16_t code = GetError_IOFiles();
    char text[128] = {};
    Message_IOFiles(code, text);
    const std::string message = "Error reading '" + name + "':  " + Text(text);
    if (file.IsOpen) Close_IOBytes(file);
    if (reportReadError || code != -43) WriteLine_TermIO(message);
    if (alert || code != -43) OK_Alert(message);
    return false;
  }
  buffer[std::clamp<int32_t>(count, 0, 255)] = '\0';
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

bool LoadKeys_MacrosTools(const char* fileName, int high, int32_t* keys, int keyCount,
                          bool alert) {
  char header[256] = "";
  bool converted = false;
  FileHandle file;
  if (!LoadMacroHeader_MacrosTools(fileName, high, MacrosVersion_MacrosTools, alert, true, header,
                                   255, converted, file))
    return false;
  std::fill(std::begin(FunctionKeys_), std::end(FunctionKeys_), 0);
  char buffer[256];
  for (;;) {
    int32_t count = 255;
    if (!ReadLine_IOBytes(file, count, buffer)) break;
    buffer[std::clamp<int32_t>(count, 0, 255)] = '\0';
    std::string line(buffer);
    if (line.empty()) continue;
    if (converted) line = ReplaceIDAndName(line, false);
    char played[256] = "";
    Put(played, 255, line);
    if (!ExecuteKeyString_MacrosTools(played)) break;
  }
  Close_IOBytes(file);
  for (int i = 0; keys != nullptr && i < keyCount && i < kFunctionKeys; ++i)
    keys[i] = FunctionKeys_[i];
  return true;
}

void ToOwnNaming_MacrosTools(char* line, int high, bool combined) {
  if (line == nullptr || high < 0 || combined == CombinedNames_MacEnv) return;
  const std::string s = Text(line, high);
  Put(line, high, combined ? SplitIDAndName(s) : ReplaceIDAndName(s, true));
}

void ReplaceNameByID_MacrosTools(char* line, int high) {
  if (line == nullptr || high < 0 || line[0] == '\0' || line[0] == ';') return;
  static const std::pair<std::string_view, std::string_view> kOldNames[] = {
      {"\xCE\xA9", "Ohm"},     {"\xC2\xB5", "u"},      {"AMPLIFIER", "E"}, {"ANALYSIS", "A"},
      {"CALCULATOR", "J"},     {"CONTROL", "N"},       {"MARKERS", "K"},   {"PROTOCOL", "B"},
      {"OSCI", "@"},           {"Replay", "R"}};
  std::string s = Text(line, high);
  for (const auto& [pattern, replacement] : kOldNames) {
    const std::string upper = Upper(s);
    const size_t at = upper.find(Upper(std::string(pattern)));
    if (at != std::string::npos) s.replace(at, pattern.size(), replacement);
  }
  Put(line, high, s);
}

void TransformFile_MacrosTools(const char* fileName, int high, const char* suffix, int suffixHigh,
                               bool keepIndent) {
  const std::string input = LineOf(fileName, high);
  FileHandle in;
  if (!Open_IOBytes(input, nullptr, ReadMode_IOBase, in)) {
    IOError_Alert("Opening input file:");
    return;
  }
  const std::string output = TransformedName(input, LineOf(suffix, suffixHigh));
  if (!MayWriteOutput(input, output)) {
    Result_IOBase = -61;  // write permission refused
    IOError_Alert("Opening output file:");
    Close_IOBytes(in);
    return;
  }
  char ends[3] = "";
  int endCount = 0;
  LineEndMode_To_LineEndChars_IOBase(ends, 2, endCount);
  const std::string lineEnd(ends, size_t(std::clamp(endCount, 0, 2)));
  bool opened = false;
  const bool replaced = qm::ReplaceFile(
      output.c_str(), int(output.size()) - 1, nullptr, 0, [&](FileHandle& out) {
        opened = true;
        char buffer[1024];
        for (;;) {
          int32_t count = 1023;
          if (!ReadLine_IOBytes(in, count, buffer)) break;
          buffer[std::clamp<int32_t>(count, 0, 1023)] = '\0';
          std::string line(buffer);
          if (!line.empty()) line = ReplaceIDAndName(line, keepIndent);
          line += lineEnd;
          int32_t n = int32_t(line.size());
          if (!Write_IOBytes(out, n, line.data()) || n != int32_t(line.size())) return false;
        }
        return true;
      });
  if (!replaced)
    IOError_Alert(std::string_view(opened ? "Writing output file:" : "Opening output file:"));
  Close_IOBytes(in);
}
