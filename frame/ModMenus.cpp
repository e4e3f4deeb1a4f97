// frame/ModMenus.cpp
#include "ModMenus.h"

#include <cstring>
#include <string>

#include "ConsoleLink.h"
#include "MacEnv.h"
#include "Menus.h"
#include "Mouse.h"
#include "Strings.h"

namespace pf = qm::platform;

// Keeps a table of the program's menus beside the platform's own and runs the procedure tied to a
// chosen item. Menus are created first, then put in the bar or attached as submenus, and items are
// appended and given procedures. Some setters change only the table, and AdjustMenus_ModMenus
// later carries the enable states to the platform. Mouse choices and command keys arrive in
// ProcessMenuCommand_ModMenus, which hands items to ExecuteMenuProc_ModMenus, where the table
// alone decides whether an item may run. Handles index the table and serve as the platform's menu
// ids, and 0 means no menu.
MenuTable Info_ModMenus;
MenuHandle FileMenu_ModMenus = 0;
MenuHandle EditMenu_ModMenus = 0;
MenuHandle HelpMenu_ModMenus = 0;
MenuHandle SelectedMenu_ModMenus = 0;
int16_t SelectedItem_ModMenus = 0;
// The level the program runs at: an item whose accessLevel is higher is shown disabled and refuses
// to execute.
uint8_t MinAccessLevel_ModMenus = 0;
// Asked before an item's procedure runs; returning false cancels the command, and nullptr skips
// the question.
BeforeProc_ModMenusType BeforeProc_ModMenus = DefBeforeProc_ModMenus;

// AdjustMenus_ModMenus starts at this item in the Help menu; it is 1 once a Help menu exists and 0
// without one.
static int16_t FirstHelpItem_2 = 0;
// Stays 0 while Help is an ordinary menu; its commands then take the normal handle range in
// ProcessMenuCommand_ModMenus.
static int16_t HelpMenuID_3 = 0;
static int16_t QuitItem_4 = 0;      // -1: the application menu carries Quit
static int16_t EnableState_5 = 0;   // 0 all enabled, 1 all but Help disabled, 2 all disabled
static bool QuitItemEnabled_6 = true;
// True while an item's procedure runs, including during procedures started from within another
// one.
static bool InMenuProc_7 = false;

namespace {

// The highest index of an 80-character buffer, not its length; the "high" parameters count the
// same way.
constexpr int kTextHigh = 79;

bool InUse(MenuHandle h) {
  return h >= 1 && h <= kMaxMenus_ModMenus && Info_ModMenus[h].menu != 0;
}
// The upper limit is the table's size, not the menu's current count, so an entry can be filled
// before its item is appended; AppendItem_ModMenus keeps a name found there.
bool ValidItem(MenuHandle h, int16_t item) {
  return InUse(h) && item >= 1 && item <= kMaxItems_ModMenus;
}

// Reads at most high + 1 characters and stops earlier at a zero, so a completely filled buffer
// without a terminator is handled too. Null or a negative high gives an empty string.
std::string Text(const char* s, int high) {
  if (s == nullptr || high < 0) return {};
  return std::string(s, strnlen(s, std::size_t(high) + 1));
}

void EmptyProc() {}

// Resets an entry to "no item": no procedure, not enabled, not selectable, access level 0. The
// entry in texts is left as it is.
void ClearItem(MenuRecord& r, int item) {
  r.procs[item] = nullptr;
  r.submenu[item] = 0;
  r.names[item][0] = 0;
  r.enabled[item] = false;
  r.selectable[item] = false;
  r.commandKey[item] = 0;
  r.accessLevel[item] = 0;
  r.attribute1[item] = 0;
  r.attribute2[item] = 1;
  r.checkMark[item] = false;
}

void ClearRecord(MenuRecord& r) {
  r.menu = 0;
  r.count = 0;
  for (int i = 0; i <= kMaxItems_ModMenus; ++i) ClearItem(r, i);
}

// The platform's enable state of an item (item 0: the menu title).
void ApplyEnable(MenuHandle h, int16_t item, bool requested) {
  const MenuRecord& r = Info_ModMenus[h];
  bool on = requested && r.selectable[item];
  if (item >= 1 && MinAccessLevel_ModMenus < r.accessLevel[item]) on = false;
  pf::EnableMenuItem(r.menu, item, on);
}

void UpdateSystemQuit() {
  // This platform's application menu never carries Quit (QuitItem_4 stays >= 0); the File
  // menu's own Quit item is adjusted with the other items.
}

// Copies each per-item field of the record; a field added to MenuRecord must be added here as
// well, or DeleteItem_ModMenus leaves it behind at the old position.
void MoveItem(MenuRecord& r, int to, int from) {
  std::memcpy(r.names[to], r.names[from], sizeof r.names[to]);
  std::memcpy(r.texts[to], r.texts[from], sizeof r.texts[to]);
  r.procs[to] = r.procs[from];
  r.enabled[to] = r.enabled[from];
  r.submenu[to] = r.submenu[from];
  r.commandKey[to] = r.commandKey[from];
  r.accessLevel[to] = r.accessLevel[from];
  r.attribute1[to] = r.attribute1[from];
  r.attribute2[to] = r.attribute2[from];
  r.checkMark[to] = r.checkMark[from];
  r.selectable[to] = r.selectable[from];
}

}  // namespace

void InitModule_ModMenus() {
  // Menus left in the platform by an earlier run of the module go with its table.
  for (int h = 1; h <= kMaxMenus_ModMenus; ++h)
    if (Info_ModMenus[h].menu != 0 && h != HelpMenuID_3) pf::DisposeMenu(Info_ModMenus[h].menu);
  BeforeProc_ModMenus = DefBeforeProc_ModMenus;
  FileMenu_ModMenus = EditMenu_ModMenus = HelpMenu_ModMenus = 0;
  SelectedMenu_ModMenus = 0;
  SelectedItem_ModMenus = 0;
  FirstHelpItem_2 = HelpMenuID_3 = QuitItem_4 = 0;
  MinAccessLevel_ModMenus = 0;
  EnableState_5 = 0;
  QuitItemEnabled_6 = true;
  InMenuProc_7 = false;
  // Comes after the disposal above, because clearing the records loses the platform ids that the
  // disposal needs.
  ClearMenuProcs_ModMenus();
}

// Clears the table only; the platform is not told, so its menus have to be disposed of beforehand.
void ClearMenuProcs_ModMenus() {
  for (MenuRecord& r : Info_ModMenus) ClearRecord(r);
}

void CreateMenu_ModMenus(MenuHandle& menu, const char* title, int high) {
  CreateNamedMenu_ModMenus(menu, title, high, title, high);
}

void CreateNamedMenu_ModMenus(MenuHandle& menu, const char* nameSource, int nameHigh,
                              const char* title, int high) {
  // Set first, so the caller holds 0 if the table is full or the platform refuses the menu.
  menu = 0;
  MenuHandle h = 0;
  // The search starts at 2 because id 1 is taken by the menu whose commands open the about box.
  for (MenuHandle i = 2; i <= kMaxMenus_ModMenus; ++i)
    if (Info_ModMenus[i].menu == 0) {
      h = i;
      break;
    }
  if (h == 0) return;
  MenuRecord& r = Info_ModMenus[h];
  MakeMenuName_ModMenus(r.names[0], kTextHigh, nameSource, nameHigh, CombinedNames_MacEnv);
  Assign_Strings(r.texts[0], kTextHigh, title, high);
  for (MenuHandle i = 1; i <= kMaxMenus_ModMenus; ++i) {
    if (i == h || Info_ModMenus[i].menu == 0) continue;
    // A clash with another menu's name is only reported on the console; the menu is still created.
    if (EqualCap_Strings(r.texts[0], kTextHigh, Info_ModMenus[i].names[0], kTextHigh)) {
      qm::WriteConsoleLine(std::string(r.texts[0], strnlen(r.texts[0], kTextHigh + 1)) +
                           " is already used as menu[" + std::to_string(i) + "].");
      break;
    }
  }
  // On failure r.menu is still 0, so the slot counts as free and the next creation can use it.
  if (!pf::CreateMenu(h, Text(r.texts[0], kTextHigh))) {
    r.texts[0][0] = 0;
    r.selectable[0] = false;
    return;
  }
  r.menu = h;
  r.selectable[0] = true;
  r.count = 0;
  menu = h;
}

MenuHandle CreateHelpMenu_ModMenus() {
  // The platform offers no Help menu of its own: the program's Help menu is an ordinary one.
  MenuHandle h = 0;
  CreateMenu_ModMenus(h, "Help");
  HelpMenu_ModMenus = h;
  if (h != 0) FirstHelpItem_2 = 1;
  return h;
}

MenuHandle CreateHelpMenuWithAboutAsOnlyItem_ModMenus() { return 0; }

void AppendMenu_ModMenus(MenuHandle menu) {
  // The platform keeps a Help menu rightmost, so every other menu lands left of it.
  if (!InUse(menu)) return;
  pf::InsertMenuInBar(Info_ModMenus[menu].menu, 0);
}

// The parent item must already be valid and the submenu created. The item loses its command key,
// and SetCommandKey_ModMenus gives it no new one while the submenu is attached.
void AttachMenu_ModMenus(MenuHandle submenu, MenuHandle parent, int16_t item) {
  if (!InUse(submenu) || !ValidItem(parent, item)) return;
  MenuRecord& r = Info_ModMenus[parent];
  r.submenu[item] = submenu;
  r.commandKey[item] = 0;
  pf::SetMenuItemCommandKey(r.menu, item, 0);
  pf::SetMenuItemSubmenu(r.menu, item, Info_ModMenus[submenu].menu);
  // An item without a procedure is shown disabled, which would make the submenu unreachable; a
  // procedure that does nothing prevents that.
  r.procs[item] = EmptyProc;
}

// Deletes attached submenus first, recursively, and then the menu itself; the caller's handle ends
// as 0. An out-of-range handle is only set to 0.
void DeleteMenu_ModMenus(MenuHandle& menu) {
  if (menu < 1 || menu > kMaxMenus_ModMenus) {
    menu = 0;
    return;
  }
  MenuRecord& r = Info_ModMenus[menu];
  for (int i = r.count; i >= 1; --i)
    if (r.submenu[i] != 0 && r.submenu[i] != menu) {
      MenuHandle sub = r.submenu[i];
      // The submenu is detached from the platform's item before it is disposed of, so the item
      // does not refer to a menu that is gone.
      if (r.menu != 0) pf::SetMenuItemSubmenu(r.menu, int16_t(i), 0);
      DeleteMenu_ModMenus(sub);
      r.submenu[i] = 0;
    }
  if (r.menu != 0) {
    if (menu == HelpMenu_ModMenus) {
      // The caller may have passed HelpMenu_ModMenus itself, in which case this also zeroes menu;
      // the steps below therefore work through r.
      HelpMenu_ModMenus = 0;
      FirstHelpItem_2 = 0;
      HelpMenuID_3 = 0;
    }
    pf::RemoveMenuFromBar(r.menu);
    pf::DisposeMenu(r.menu);
  }
  ClearRecord(r);
  menu = 0;
}

// Adds the item at count + 1 and does nothing once the menu is full. A text beginning with '-'
// becomes a separator, whatever follows the dash.
void AppendItem_ModMenus(MenuHandle menu, const char* text, int high) {
  if (!InUse(menu)) return;
  MenuRecord& r = Info_ModMenus[menu];
  const int item = r.count + 1;
  if (item > kMaxItems_ModMenus) return;
  const bool separator = text != nullptr && high >= 0 && text[0] == '-';
  if (separator) {
    ClearItem(r, item);
    Assign_Strings(r.texts[item], kTextHigh, "-");
    pf::AppendMenuItem(r.menu, "-");
  } else {
    // A name already in the entry is kept. Otherwise it is built from the text: with combined
    // names, "Save As..." in the menu "File" becomes "File_SaveAs".
    if (r.names[item][0] == 0) {
      if (CombinedNames_MacEnv) {
        char part[80];
        MakeMenuName_ModMenus(part, kTextHigh, text, high, true);
        Assign_Strings(r.names[item], kTextHigh, r.names[0], kTextHigh);
        Concat_Strings(r.names[item], kTextHigh, "_");
        Concat_Strings(r.names[item], kTextHigh, part, kTextHigh);
      } else {
        MakeMenuName_ModMenus(r.names[item], kTextHigh, text, high, false);
      }
    }
    Assign_Strings(r.texts[item], kTextHigh, text, high);
    // A placeholder first, then the text itself, so no character of it is taken as markup.
    pf::AppendMenuItem(r.menu, " ");
    pf::SetMenuItemText(r.menu, int16_t(item), Text(r.texts[item], kTextHigh));
  }
  r.count = item;
  // Must be set before the enable call below, which reads it and would otherwise leave the new
  // item disabled.
  r.selectable[item] = !separator;
  EnableItem_ModMenus(menu, int16_t(item), r.selectable[item]);
}

void DeleteItem_ModMenus(MenuHandle menu, int16_t item) {
  if (!ValidItem(menu, item)) return;
  MenuRecord& r = Info_ModMenus[menu];
  if (item > r.count) return;
  pf::DeleteMenuItem(r.menu, item);
  --r.count;
  // Moves the following entries down by one: deleting item 2 of 4 puts 3 into 2 and 4 into 3. The
  // loop runs to the end of the table, so entries filled in ahead of their items move too.
  for (int i = item; i < kMaxItems_ModMenus; ++i) MoveItem(r, i, i + 1);
  ClearItem(r, kMaxItems_ModMenus);
}

void AppendAbout_ModMenus(MenuHandle menu, const char* name, int high) {
  if (!InUse(menu)) return;
  // Appended as plain "About" so that the item's name is made from that word; the text set
  // afterwards adds the program's name without changing the item name.
  AppendItem_ModMenus(menu, "About");
  const int16_t item = int16_t(Info_ModMenus[menu].count);
  char text[80] = "About ";
  Concat_Strings(text, name, high);
  SetItemText_ModMenus(menu, item, text, kTextHigh);
  SetItemProc_ModMenus(menu, item, AboutLogo_MacEnv);
}

// Changes only the visible text; the name that identifies the item stays the same.
void SetItemText_ModMenus(MenuHandle menu, int16_t item, const char* text, int high) {
  if (!ValidItem(menu, item)) return;
  MenuRecord& r = Info_ModMenus[menu];
  Assign_Strings(r.texts[item], kTextHigh, text, high);
  pf::SetMenuItemText(r.menu, item, Text(r.texts[item], kTextHigh));
}

void GetItemText_ModMenus(MenuHandle menu, int16_t item, char* text, int high) {
  if (!ValidItem(menu, item)) {
    Clear_Strings(text, high);
    return;
  }
  Assign_Strings(text, high, Info_ModMenus[menu].texts[item], kTextHigh);
}

void GetMenuText_ModMenus(MenuHandle menu, char* text, int high) {
  if (!InUse(menu)) {
    Clear_Strings(text, high);
    return;
  }
  Assign_Strings(text, high, Info_ModMenus[menu].texts[0], kTextHigh);
}

void GetItemName_ModMenus(MenuHandle menu, int16_t item, char* name, int high) {
  if (!ValidItem(menu, item)) {
    Clear_Strings(name, high);
    return;
  }
  Assign_Strings(name, high, Info_ModMenus[menu].names[item], kTextHigh);
}

void GetMenuName_ModMenus(MenuHandle menu, char* name, int high) {
  if (!InUse(menu)) {
    Clear_Strings(name, high);
    return;
  }
  Assign_Strings(name, high, Info_ModMenus[menu].names[0], kTextHigh);
}

int32_t CountItems_ModMenus(MenuHandle menu) { return InUse(menu) ? Info_ModMenus[menu].count : 0; }

// A null procedure also marks the item as not enabled, any other as enabled. The platform shows
// the change at the next AdjustMenus_ModMenus.
void SetItemProc_ModMenus(MenuHandle menu, int16_t item, MenuProc_ModMenus proc) {
  if (!ValidItem(menu, item)) return;
  Info_ModMenus[menu].procs[item] = proc;
  Info_ModMenus[menu].enabled[item] = proc != nullptr;
}

// Records the wish and passes it to the platform at once. An item that still has no procedure is
// disabled again by the next AdjustMenus_ModMenus.
void EnableItem_ModMenus(MenuHandle menu, int16_t item, bool enable) {
  if (!ValidItem(menu, item)) return;
  Info_ModMenus[menu].enabled[item] = enable;
  ApplyEnable(menu, item, enable);
}

// Changes the table only: execution obeys it immediately, the display after the next
// AdjustMenus_ModMenus.
void EnableMenu_ModMenus(MenuHandle menu, bool enable) {
  if (!InUse(menu)) return;
  Info_ModMenus[menu].selectable[0] = enable;
}

// Decides whether an item may execute: it needs its enabled and selectable flags, a procedure, an
// enabled menu and a sufficient access level. EnableState_5 plays no part here; it governs what
// AdjustMenus_ModMenus passes to the platform.
bool GetItemEnabled_ModMenus(MenuHandle menu, int16_t item) {
  if (!ValidItem(menu, item)) return false;
  const MenuRecord& r = Info_ModMenus[menu];
  const bool ready = r.enabled[item] && r.selectable[item] && r.procs[item] != nullptr;
  bool menuOn = r.selectable[0];
  // Quit stays reachable while the File menu as a whole is disabled.
  if (menu == FileMenu_ModMenus && item == r.count && ready) menuOn = true;
  return menuOn && ready && MinAccessLevel_ModMenus >= r.accessLevel[item];
}

void CheckItem_ModMenus(MenuHandle menu, int16_t item, bool check) {
  if (!ValidItem(menu, item)) return;
  Info_ModMenus[menu].checkMark[item] = check;
  pf::CheckMenuItem(Info_ModMenus[menu].menu, item, check);
}

bool GetItemChecked_ModMenus(MenuHandle menu, int16_t item) {
  return ValidItem(menu, item) && Info_ModMenus[menu].checkMark[item];
}

void SetCommandKey_ModMenus(MenuHandle menu, int16_t item, char key) {
  if (!ValidItem(menu, item)) return;
  MenuRecord& r = Info_ModMenus[menu];
  if (r.submenu[item] != 0) return;
  r.commandKey[item] = key;
  pf::SetMenuItemCommandKey(r.menu, item, uint8_t(key));
}

void GetCommandKey_ModMenus(MenuHandle menu, int16_t item, char& key) {
  key = ValidItem(menu, item) ? Info_ModMenus[menu].commandKey[item] : char(0);
}

bool IsHiarchical_ModMenus(MenuHandle menu, int16_t item) {
  return ValidItem(menu, item) && Info_ModMenus[menu].submenu[item] != 0;
}

// The name ends at the first tab, '(' or ':', so "Open (recent)" gives "Open". In combined form
// blanks and the listed punctuation are dropped as well, which leaves '_' free as the separator
// between menu and item name.
void MakeMenuName_ModMenus(char* name, int nameHigh, const char* text, int high, bool combined) {
  if (name == nullptr || nameHigh < 0) return;
  const std::string t = Text(text, high);
  std::string out;
  std::size_t i = 0;
  while (i < t.size() && (t[i] == ' ' || t[i] == '\t')) ++i;
  for (; i < t.size(); ++i) {
    const char c = t[i];
    if (c == '\t' || c == '(' || c == ':') break;
    if (combined && std::strchr(" \"'+.=[]_", c) != nullptr) continue;
    out.push_back(c);
  }
  if (!combined)
    while (!out.empty() && out.back() == ' ') out.pop_back();
  if (out.size() > 79) out.resize(79);
  Assign_Strings(name, nameHigh, out.c_str(), int(out.size()));
}

// Passes the table's state to the platform for menus from handle 2 on. A menu whose title is off
// keeps its items' last platform state, because only the title is switched.
void AdjustMenus_ModMenus(bool redraw) {
  for (MenuHandle h = 2; h <= kMaxMenus_ModMenus; ++h) {
    if (Info_ModMenus[h].menu == 0) continue;
    MenuRecord& r = Info_ModMenus[h];
    bool title = EnableState_5 == 0 && r.selectable[0];
    bool doItems = title;
    int first = 1;
    if (h == HelpMenu_ModMenus) {
      first = FirstHelpItem_2 > 1 ? FirstHelpItem_2 : 1;
      title = EnableState_5 != 2 && r.selectable[0];
      doItems = title;
      // When Help is off its items are disabled one by one and the title stays on, so the menu can
      // still be opened but offers nothing to choose.
      if (!title) {
        for (int i = first; i <= r.count; ++i) ApplyEnable(h, int16_t(i), false);
        doItems = false;
        title = true;
      }
    }
    if (doItems)
      for (int i = first; i <= r.count; ++i) {
        const bool on = r.enabled[i] && r.selectable[i] && r.procs[i] != nullptr;
        ApplyEnable(h, int16_t(i), on);
        if (on) title = true;
      }
    pf::EnableMenuItem(r.menu, 0, title);
  }
  UpdateSystemQuit();
  if (redraw) pf::DrawMenuBar();
}

// Returns the previous state so that calls can nest. With Help kept, the state goes from 0 to 1;
// an inner call without Help saves 1 and sets 2; ReEnableAll_ModMenus with 1 and then 0 undoes
// both, in reverse order.
void DisableAll_ModMenus(int16_t& savedState, bool keepHelp, bool redraw) {
  savedState = EnableState_5;
  EnableState_5 = keepHelp ? 1 : 2;
  AdjustMenus_ModMenus(redraw);
}

void ReEnableAll_ModMenus(int16_t savedState, bool redraw) {
  EnableState_5 = savedState == 2 ? 2 : (savedState == 1 ? 1 : 0);
  AdjustMenus_ModMenus(redraw);
}

// Makes sure the File menu ends in a Quit item, unless the platform carries one, and installs
// quitProc for the desktop's quit request in either case.
void AddQuitMenu_ModMenus(MenuProc_ModMenus itemProc, MenuProc_ModMenus quitProc) {
  QuitItem_4 = 0;
  if (pf::SystemMenuCarriesQuit()) {
    QuitItem_4 = -1;
  } else if (InUse(FileMenu_ModMenus)) {
    MenuRecord& r = Info_ModMenus[FileMenu_ModMenus];
    QuitItem_4 = int16_t(r.count);
    char head[4] = {0, 0, 0, 0};
    if (r.count >= 1) Assign_Strings(head, 3, r.names[r.count], kTextHigh);
    // A last item whose name already begins with "quit" is reused. Otherwise, after 5 items, a
    // separator becomes item 6 and Quit item 7; an empty menu gets Quit as item 1 without a
    // separator.
    if (r.count < 1 || !EqualCap_Strings(head, "QUIT")) {
      if (r.count > 0) {
        AppendItem_ModMenus(FileMenu_ModMenus, "-");
        ++QuitItem_4;
      }
      AppendItem_ModMenus(FileMenu_ModMenus, "Quit");
      ++QuitItem_4;
    }
    SetItemProc_ModMenus(FileMenu_ModMenus, QuitItem_4, itemProc);
    SetCommandKey_ModMenus(FileMenu_ModMenus, QuitItem_4, 'Q');
  }
  QuitProc_MacEnv = quitProc;
}

// When QuitItem_4 is 0 or -1, or there is no File menu, the item check in EnableItem_ModMenus
// turns the call into no change.
void EnableQuitMenu_ModMenus(bool enable) {
  QuitItemEnabled_6 = enable;
  EnableItem_ModMenus(FileMenu_ModMenus, QuitItem_4, enable);
  UpdateSystemQuit();
}

bool IsQuitMenu_ModMenus(MenuHandle menu, int16_t item) {
  return menu != 0 && menu == FileMenu_ModMenus && item > 0 && item == QuitItem_4;
}

// The menu id is in the upper 16 bits and the item in the lower: 131075 is 2 * 65536 + 3, item 3
// of menu 2. A result of 0 runs nothing and only clears the title highlight.
void ProcessMenuCommand_ModMenus(int32_t result) {
  const int32_t id = result / 65536;
  const int16_t item = int16_t(result % 65536);
  // Cleared up front, so both stay 0 if the command is refused and no earlier choice is mistaken
  // for this one.
  SelectedMenu_ModMenus = 0;
  SelectedItem_ModMenus = 0;
  if (id == 1) {
    AdjustMenus_ModMenus(false);
    AboutLogo_MacEnv();
  } else if (HelpMenu_ModMenus != 0 && HelpMenuID_3 != 0 && id == HelpMenuID_3) {
    ExecuteMenuProc_ModMenus(HelpMenu_ModMenus, item);
  } else if (id >= 2 && id <= kMaxMenus_ModMenus) {
    ExecuteMenuProc_ModMenus(MenuHandle(id), item);
  }
  pf::HiliteMenuTitle(0);
}

void ProcessMenuKey_ModMenus(char key) {
  // A key of 0 marks items without a command key, so it must not be looked up.
  if (key == 0) return;
  ProcessMenuCommand_ModMenus(pf::MenuForCommandKey(uint8_t(key)));
}

// The adjustment refreshes the platform's display before the check. The selected menu and item are
// set only after the check and BeforeProc_ModMenus have agreed, so the procedure can read which
// item started it.
void ExecuteMenuProc_ModMenus(MenuHandle menu, int16_t item) {
  AdjustMenus_ModMenus(false);
  // The item must be enabled and the access level must reach the item's; the same check
  // holds for macros and remote commands, which execute items through here.
  if (!GetItemEnabled_ModMenus(menu, item)) return;
  if (BeforeProc_ModMenus != nullptr && !BeforeProc_ModMenus(menu, item)) return;
  SelectedMenu_ModMenus = menu;
  SelectedItem_ModMenus = item;
  const CursorShape saved = GetCursorShape_Mouse();
  // A procedure may execute another item; putting back the old value rather than false keeps the
  // flag true until the outermost procedure returns.
  const bool outer = InMenuProc_7;
  InMenuProc_7 = true;
  SetArrowCursor_Mouse();
  // The procedure cannot be null here, as GetItemEnabled_ModMenus has already required one.
  Info_ModMenus[menu].procs[item]();
  SetCursorShape_Mouse(saved);
  InMenuProc_7 = outer;
}

bool ExecutingMenuProc_ModMenus() { return InMenuProc_7; }

bool DefBeforeProc_ModMenus(MenuHandle, int16_t) { return true; }
