/*
 * Drives the menu module through its public calls and checks both its own records and the
 * platform's menu state. Small recording procedures are installed as item, quit and before
 * procedures, so a test can tell whether a dispatch reached them and with which selection. Menus,
 * names, access levels and the quit procedure are shared globals, so the fixture resets them
 * around each test. Several tests also call SetUp in mid-body to start again with an empty set of
 * menus.
 */
#include "ModMenus.h"

#include <gtest/gtest.h>

#include <string>

#include "MacEnv.h"
#include "Menus.h"
#include "ScriptedResponder.h"
#include "TermIO.h"

namespace pf = qm::platform;

namespace {

int runs = 0;
MenuHandle ranMenu = 0;
int16_t ranItem = 0;
// Copies the selection while the procedure runs; a test that looked only after the dispatch could
// not rely on it still being set.
void Record() {
  ++runs;
  ranMenu = SelectedMenu_ModMenus;
  ranItem = SelectedItem_ModMenus;
}
int quitRuns = 0;
void QuitItem() { ++quitRuns; }
void QuitEvent() {}

// Installed as BeforeProc_ModMenus: returning false keeps the chosen item from running.
bool refuseAll(MenuHandle, int16_t) { return false; }

struct ModMenusTest : ::testing::Test {
  void SetUp() override {
    pf::ResetMenus();
    pf::ResetResponder();
    CombinedNames_MacEnv = false;
    InitModule_ModMenus();
    runs = 0;
    ranMenu = 0;
    ranItem = 0;
    quitRuns = 0;
  }
  // AddQuitMenu_ModMenus replaces QuitProc_MacEnv, so it is put back here, or a later test would
  // inherit QuitEvent.
  void TearDown() override {
    InitModule_ModMenus();
    CombinedNames_MacEnv = false;
    QuitProc_MacEnv = Terminate_MacEnv;
  }
  // The 80 bytes hold the longest name, 79 characters, and its closing null.
  static std::string Name(MenuHandle m, int16_t item) {
    char n[80];
    GetItemName_ModMenus(m, item, n);
    return n;
  }
};

// Handle 1 is never given out here, as a choice in menu 1 means the about box. The 39 creations
// therefore give 2 to 40, and the next one gives 0.
TEST_F(ModMenusTest, HandlesRunFromTwoAndTheFortiethCreationGivesNone) {
  MenuHandle h = -1;
  for (int i = 1; i <= 39; ++i) {
    CreateMenu_ModMenus(h, "M");
    EXPECT_EQ(h, i + 1);
  }
  CreateMenu_ModMenus(h, "M");
  EXPECT_EQ(h, 0);
  // A freed slot is taken again, lowest first.
  MenuHandle five = 5;
  DeleteMenu_ModMenus(five);
  EXPECT_EQ(five, 0);
  CreateMenu_ModMenus(h, "Again");
  EXPECT_EQ(h, 5);
}

// A plain name is trimmed and ends at a later tab or an opening parenthesis, so "Gain (mV): 5"
// gives "Gain". A combined name is the menu title, an underscore and the text without blanks and
// punctuation. A leading tab does not end the name.
TEST_F(ModMenusTest, ItemNamesPlainAndCombined) {
  struct Case {
    bool combined;
    const char* text;
    const char* name;
  } cases[] = {
      {false, "Page Properties Notebook...", "Page Properties Notebook..."},
      {true, "Page Properties Notebook...", "File_PagePropertiesNotebook"},
      {false, "Open Read Only...", "Open Read Only..."},
      {true, "Open Read Only...", "File_OpenReadOnly"},
      {false, "  File Status  \tF5", "File Status"},
      {true, "\tFile Status", "File_FileStatus"},
      {false, "Gain (mV): 5", "Gain"},
      {true, "Set \"Gain\" [x+y=z]_'", "File_SetGainxyz"},
  };
  for (const Case& c : cases) {
    // SetUp clears CombinedNames_MacEnv, so the case's own setting has to follow it.
    SetUp();
    CombinedNames_MacEnv = c.combined;
    MenuHandle file = 0;
    CreateMenu_ModMenus(file, "File");
    // The last argument is the index of the last character, not the length: 16 for the 17
    // characters of "Open Read Only...".
    AppendItem_ModMenus(file, c.text, int(std::char_traits<char>::length(c.text)) - 1);
    EXPECT_EQ(Name(file, 1), c.name) << c.text;
    char text[80];
    GetItemText_ModMenus(file, 1, text);
    // Only the name is reduced; the text keeps its blanks, tab and punctuation, both in the module
    // and on the platform.
    EXPECT_EQ(std::string(text), c.text);
    EXPECT_EQ(pf::MenuItemText(file, 1), c.text);
  }
  // A long text gives a name of at most 79 characters.
  SetUp();
  MenuHandle m = 0;
  CreateMenu_ModMenus(m, "M");
  const std::string longText(120, 'x');
  AppendItem_ModMenus(m, longText.c_str(), int(longText.size()) - 1);
  EXPECT_EQ(Name(m, 1).size(), 79u);
}

TEST_F(ModMenusTest, ItemsSeparatorsAndTheThirtySecondItem) {
  MenuHandle m = 0;
  CreateMenu_ModMenus(m, "Tools");
  AppendItem_ModMenus(m, "-");
  EXPECT_EQ(Name(m, 1), "");
  SetItemProc_ModMenus(m, 1, Record);
  EnableItem_ModMenus(m, 1, true);
  EXPECT_FALSE(pf::MenuItemEnabled(m, 1));  // a line is never enabled
  EXPECT_FALSE(GetItemEnabled_ModMenus(m, 1));
  // With the line as item 1, these 30 make 31, the most a menu takes; a further append is dropped
  // without changing either count.
  for (int i = 2; i <= 31; ++i) AppendItem_ModMenus(m, "Item");
  EXPECT_EQ(CountItems_ModMenus(m), 31);
  AppendItem_ModMenus(m, "One too many");
  EXPECT_EQ(CountItems_ModMenus(m), 31);
  EXPECT_EQ(pf::CountMenuItems(m), 31);
}

// The key is set as 'C' and pressed as 'c', so case does not matter. Two menus are in the bar so
// that the recorded handle shows the right one was searched out.
TEST_F(ModMenusTest, CommandKeyRunsTheItemWithTheSelectionSet) {
  MenuHandle file = 0, edit = 0;
  CreateMenu_ModMenus(file, "File");
  CreateMenu_ModMenus(edit, "Edit");
  AppendMenu_ModMenus(file);
  AppendMenu_ModMenus(edit);
  AppendItem_ModMenus(edit, "Undo");
  AppendItem_ModMenus(edit, "Copy");
  SetItemProc_ModMenus(edit, 2, Record);
  SetCommandKey_ModMenus(edit, 2, 'C');
  ProcessMenuKey_ModMenus('c');
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(ranMenu, edit);
  EXPECT_EQ(ranItem, 2);
  EXPECT_FALSE(ExecutingMenuProc_ModMenus());
  // Disabled, the item's procedure does not run, neither by key nor executed directly.
  EnableItem_ModMenus(edit, 2, false);
  ProcessMenuKey_ModMenus('C');
  ExecuteMenuProc_ModMenus(edit, 2);
  EXPECT_EQ(runs, 1);
}

TEST_F(ModMenusTest, ExecutionChecksEnableAccessLevelAndTheBeforeProcedure) {
  MenuHandle m = 0;
  CreateMenu_ModMenus(m, "Acquisition");
  AppendItem_ModMenus(m, "Start");
  SetItemProc_ModMenus(m, 1, Record);
  // An item whose level is above MinAccessLevel_ModMenus is refused: 2 against 1 does not run, 2
  // against 2 does.
  Info_ModMenus[m].accessLevel[1] = 2;
  MinAccessLevel_ModMenus = 1;
  ExecuteMenuProc_ModMenus(m, 1);  // as macros and remote commands do
  EXPECT_EQ(runs, 0);
  // Execution checks the level by itself; this call carries the same refusal over to the
  // platform's item.
  AdjustMenus_ModMenus(false);
  EXPECT_FALSE(pf::MenuItemEnabled(m, 1));
  MinAccessLevel_ModMenus = 2;
  ExecuteMenuProc_ModMenus(m, 1);
  EXPECT_EQ(runs, 1);
  BeforeProc_ModMenus = refuseAll;
  ExecuteMenuProc_ModMenus(m, 1);
  EXPECT_EQ(runs, 1);
  // The default procedure is put back first, so that the next refusal can come only from the
  // disabled menu.
  BeforeProc_ModMenus = DefBeforeProc_ModMenus;
  EnableMenu_ModMenus(m, false);  // the whole menu off
  ExecuteMenuProc_ModMenus(m, 1);
  EXPECT_EQ(runs, 1);
  // Out-of-range handles and items do nothing.
  ExecuteMenuProc_ModMenus(0, 1);
  // Handles end at 40 and items at 31, so 41 and 32 are the first values past each range.
  ExecuteMenuProc_ModMenus(41, 1);
  ExecuteMenuProc_ModMenus(m, 32);
  ProcessMenuCommand_ModMenus(0);
  EXPECT_EQ(runs, 1);
}

TEST_F(ModMenusTest, MenuChoicesDispatchAndMenuOneShowsTheAboutBox) {
  MenuHandle m = 0;
  CreateMenu_ModMenus(m, "Display");
  AppendItem_ModMenus(m, "Zoom");
  SetItemProc_ModMenus(m, 1, Record);
  ProcessMenuCommand_ModMenus(pf::MenuResult(m, 1));
  EXPECT_EQ(ranItem, 1);
  // The count is not reset by the fixture, so only its increase is compared.
  const int about = StubAboutShown_MacEnv;
  // For menu 1 the item number plays no part: item 7 was never created, yet the about box is
  // shown.
  ProcessMenuCommand_ModMenus(pf::MenuResult(1, 7));
  EXPECT_EQ(StubAboutShown_MacEnv, about + 1);
  EXPECT_EQ(SelectedMenu_ModMenus, 0);
}

// Quit must stay reachable, so its item runs even with the File menu disabled, unlike the items of
// other menus. Adding it also installs the event procedure as QuitProc_MacEnv.
TEST_F(ModMenusTest, QuitItemIsAddedOnceAndReachableWhileTheFileMenuIsOff) {
  MenuHandle file = 0;
  CreateMenu_ModMenus(file, "File");
  FileMenu_ModMenus = file;
  AppendItem_ModMenus(file, "Open");
  AddQuitMenu_ModMenus(QuitItem, QuitEvent);
  EXPECT_EQ(CountItems_ModMenus(file), 3);  // Open, line, Quit
  EXPECT_TRUE(IsQuitMenu_ModMenus(file, 3));
  char key = 0;
  GetCommandKey_ModMenus(file, 3, key);
  EXPECT_EQ(key, 'Q');
  EXPECT_EQ(QuitProc_MacEnv, &QuitEvent);
  EnableMenu_ModMenus(file, false);
  ExecuteMenuProc_ModMenus(file, 3);
  EXPECT_EQ(quitRuns, 1);

  // A last item already named quit becomes the Quit item.
  SetUp();
  CreateMenu_ModMenus(file, "File");
  FileMenu_ModMenus = file;
  AppendItem_ModMenus(file, "Open");
  // The match ignores case and accepts further words. The item is taken over, so the count stays 2
  // instead of growing by a line and Quit.
  AppendItem_ModMenus(file, "quit program");
  AddQuitMenu_ModMenus(QuitItem, QuitEvent);
  EXPECT_EQ(CountItems_ModMenus(file), 2);
  EXPECT_TRUE(IsQuitMenu_ModMenus(file, 2));

  // With combined names every item name begins with "File_": Quit is always appended.
  SetUp();
  CombinedNames_MacEnv = true;
  CreateMenu_ModMenus(file, "File");
  FileMenu_ModMenus = file;
  // Its name is "File_Quit", which is not recognised as quit, so a line and a new Quit item
  // follow: 1 + 2 = 3.
  AppendItem_ModMenus(file, "Quit");
  AddQuitMenu_ModMenus(QuitItem, QuitEvent);
  EXPECT_EQ(CountItems_ModMenus(file), 3);
}

// Calls to disable everything can nest. Each one hands back a saved value that must go to its own
// ReEnableAll_ModMenus, the inner before the outer. With the second argument true Help stays
// usable; with false its items go off too. Item 0 stands for the menu title.
TEST_F(ModMenusTest, DisableAllKeepsHelpRunnable) {
  MenuHandle tools = 0;
  CreateMenu_ModMenus(tools, "Tools");
  AppendItem_ModMenus(tools, "Run");
  SetItemProc_ModMenus(tools, 1, Record);
  const MenuHandle help = CreateHelpMenu_ModMenus();
  ASSERT_NE(help, 0);
  EXPECT_EQ(HelpMenu_ModMenus, help);
  AppendItem_ModMenus(help, "Manual");
  SetItemProc_ModMenus(help, 1, Record);
  int16_t saved = -1;
  DisableAll_ModMenus(saved, true, false);
  EXPECT_EQ(saved, 0);
  EXPECT_FALSE(pf::MenuItemEnabled(tools, 0));
  EXPECT_TRUE(pf::MenuItemEnabled(help, 0));
  EXPECT_TRUE(pf::MenuItemEnabled(help, 1));
  ExecuteMenuProc_ModMenus(help, 1);
  EXPECT_EQ(runs, 1);
  int16_t inner = -1;
  DisableAll_ModMenus(inner, false, false);
  EXPECT_FALSE(pf::MenuItemEnabled(help, 1));
  EXPECT_TRUE(pf::MenuItemEnabled(help, 0));  // the Help title stays
  ReEnableAll_ModMenus(inner, false);
  ReEnableAll_ModMenus(saved, false);
  EXPECT_TRUE(pf::MenuItemEnabled(tools, 0));
  EXPECT_TRUE(pf::MenuItemEnabled(tools, 1));
}

// Deleting item 1 moves the later ones down with all they carry: "Second" becomes item 1 and keeps
// its check mark, "Recent" becomes item 2 and keeps its submenu.
TEST_F(ModMenusTest, DeletingItemsAndMenusWithSubmenus) {
  MenuHandle m = 0, sub = 0;
  CreateMenu_ModMenus(m, "Protocols");
  CreateMenu_ModMenus(sub, "Recent");
  AppendItem_ModMenus(m, "First");
  AppendItem_ModMenus(m, "Second");
  AppendItem_ModMenus(m, "Recent");
  SetItemProc_ModMenus(m, 2, Record);
  CheckItem_ModMenus(m, 2, true);
  AttachMenu_ModMenus(sub, m, 3);
  EXPECT_TRUE(IsHiarchical_ModMenus(m, 3));
  EXPECT_TRUE(GetItemEnabled_ModMenus(m, 3));
  SetCommandKey_ModMenus(m, 3, 'R');  // an item with a submenu takes no command key
  // Starts as 1 so that the 0 expected below must have been written by the call.
  char key = 1;
  GetCommandKey_ModMenus(m, 3, key);
  EXPECT_EQ(key, 0);
  DeleteItem_ModMenus(m, 1);
  EXPECT_EQ(CountItems_ModMenus(m), 2);
  EXPECT_EQ(Name(m, 1), "Second");
  EXPECT_TRUE(GetItemChecked_ModMenus(m, 1));
  EXPECT_TRUE(IsHiarchical_ModMenus(m, 2));
  EXPECT_EQ(Name(m, 3), "");
  const MenuHandle subHandle = sub;
  // Deleting a menu takes its attached submenus with it, so the submenu's record and platform menu
  // are both gone.
  DeleteMenu_ModMenus(m);
  EXPECT_EQ(m, 0);
  EXPECT_EQ(Info_ModMenus[subHandle].menu, 0);
  EXPECT_FALSE(pf::MenuExists(subHandle));
}

// A repeated title is reported but not refused: the second menu still gets handle 3. Case is
// ignored in the comparison, and the message gives the new title with the handle of the earlier
// menu.
TEST_F(ModMenusTest, ATitleUsedTwiceIsReportedOnTheConsole) {
  qm::console_record::Clear();
  MenuHandle a = 0, b = 0;
  CreateMenu_ModMenus(a, "Window");
  CreateMenu_ModMenus(b, "window");
  EXPECT_EQ(b, 3);
  ASSERT_FALSE(qm::console_record::Lines().empty());
  EXPECT_EQ(qm::console_record::Lines().back(), "window is already used as menu[2].");
}

}  // namespace
