// The parameters window: its layout in every program kind (tabs, rows, names, columns, size),
// the compact "Marked Items" view, the four write-flag groups with their buttons, the flags in
// the configuration file (written, read back, converted from the old layout, refused when
// damaged), the guard on read-only data and during acquisition, the text editors and the
// solution button without the tell-tale file, and the window's picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Alert.h"
#include "DataTreeRecords.h"
#include "DialogTestRig.h"
#include "Clipboard.h"
#include "DrawPort.h"
#include "FileCalls.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "MacroItem.h"
#include "ModDialog.h"
#include "ModDialogUt.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "SetupFile.h"
#include "SetupProcs.h"
#include "FileIO.h"
#include "HoldWindow.h"
#include "ShowPulsed.h"
#include "SolutionRig.h"
#include "Tree.h"
#include "ShowPulsedBase.h"
#include "ShowPulsedFill.h"
#include "ShowPulsedProcs.h"
#include "StateRecord.h"
#include "TempDir.h"
#include "TermIO.h"
#include "TreeTools.h"

namespace {

// Drives the parameters window through its one global dialog record and checks what reaches the
// items, the flag groups, the files and the console. Tests address items by number or ID name,
// send clicks through the macro playback and read the results from the items and the recorders.
// The fixtures build on one another: the plain one opens the window for a program kind, others add
// a made-up tree or a real data set with sweeps and solutions. Settings and program kind are
// global and have to be set before a window is opened, because the layout is built from them.
DialogRecord* D() { return &Dialog_ShowPulsed; }
// Number 0 stands for the window itself, whose rectangle the tests read as the frame; the last
// argument is true for that number alone.
DialogItem* Item(int32_t n) { return qm::dialog::ItemOf(D(), n, n == 0); }
// Item numbers have gaps that depend on the program kind. A gap shows either as no record or as a
// record of the not-known kind, and both count as absent. Name and Text return an empty string for
// such a number, so comparing them needs no check beforehand.
bool Exists(int32_t n) {
  const DialogItem* i = Item(n);
  return i != nullptr && i->Kind != kNotKnownItem;
}
std::string Name(int32_t n) { return Exists(n) ? std::string(Item(n)->IDName) : ""; }
std::string Text(int32_t n) { return Exists(n) ? std::string(Item(n)->Text) : ""; }
// Searches from 1 upwards and returns the first match. The result 0 means that no item has the
// name; since 0 is also the number of the window, a caller has to test for it before using the
// result.
int32_t ByName(const std::string& name) {
  for (int32_t i = 1; i <= D()->ItemCount; ++i)
    if (Exists(i) && Name(i) == name) return i;
  return 0;
}
// A user's action as a click or a macro reaches the item: the guard first, then the value,
// then the item's procedure.
void Click(int32_t item) {
  MacroItem m{};
  m.ItemNumber = int16_t(item);
  const DialogItem* i = Item(item);
  // Check boxes, switches and panes carry a boolean, and a click asks for the opposite of what the
  // item shows now. Other kinds are played back with the zeroed value, so for them the click only
  // starts the item's procedure.
  if (i != nullptr && (i->Kind == kCheckBoxItem || i->Kind == kSwitchItem || i->Kind == kPaneItem))
    m.Value.Bytes[0] = qm::dialog::BoundBoolean(i) ? 0 : 1;
  PlaybackItem_ModDialog(D(), m, true);
}
// Items are addressed by their ID names, as macros and batch commands address them.
void Click(const char* name) {
  // The name is looked up at each click, since the same row can have another number or be absent
  // in another program kind. A failed assertion leaves only this helper; the test that called it
  // runs on.
  const int32_t item = ByName(name);
  ASSERT_NE(item, 0) << name;
  Click(item);
}
uint8_t* Group(int g) { return FlagGroup_ShowPulsedBase(g); }
std::string Console() { return qm::console_record::Text(); }

// Base of the window tests. It keeps copies of the global settings, state and program kind, and
// lets each test choose the kind and the "SECM" option through Open, so no window exists until a
// test asks for one.
class ShowPulsedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The copies are taken first, because the lines after them overwrite the settings and the
    // state with known values.
    savedSettings_ = Settings_Setup;
    savedState_ = State_StimBase;
    savedKind_ = ProgramKind_StimBase;
    rig_ = std::make_unique<qm::test::DialogTestRig>();
    InitSettings_SetupProcs(false);
    State_StimBase = StateRecord{};
    State_StimBase.ShowAlerts = true;
    Settings_Setup.ShowParamLeft = 20;
    Settings_Setup.ShowParamTop = 60;
    Settings_Setup.ShowParamShow = true;
    qm::ResetAlertScript();
  }
  void TearDown() override {
    // The window is shut down while the rig it was opened under still exists. The module is
    // initialised last, when settings and program kind have their former values again, so that its
    // own state fits them.
    Shutdown_ShowPulsed();
    rig_.reset();
    Settings_Setup = savedSettings_;
    State_StimBase = savedState_;
    ProgramKind_StimBase = savedKind_;
    InitModule_ShowPulsed();
  }
  void Open(ProgramKind kind, bool secm) {
    // Shutting down first lets one test open the window for several kinds in turn. Kind and option
    // are set before the module is initialised, since rows, tabs and window size follow from them.
    Shutdown_ShowPulsed();
    ProgramKind_StimBase = kind;
    Settings_Setup.SECM = secm;
    InitModule_ShowPulsed();
    ASSERT_TRUE(Initialize_ShowPulsed());
    ASSERT_TRUE(D()->Open);
  }
  std::vector<std::string> Tabs() {
    // Tabs are visited in a fixed order of item numbers and missing ones are skipped, so comparing
    // the list checks both which tabs exist and how they follow one another.
    std::vector<std::string> tabs;
    for (int32_t t : {2, 948, 949, 950, 951, 952, 953, 954})
      if (Exists(t)) tabs.push_back(Text(t));
    return tabs;
  }

  // Held by pointer so that the rig is made after the globals are saved and destroyed in TearDown
  // before they are restored.
  std::unique_ptr<qm::test::DialogTestRig> rig_;
  SettingsRecord savedSettings_;
  StateRecord savedState_;
  ProgramKind savedKind_ = 0;
};

// ---- layout -------------------------------------------------------------------------------------

TEST_F(ShowPulsedTest, TabsSizeAndColumnsFollowTheProgramKind) {
  Open(BoardOnlyKind_StimBase, false);
  EXPECT_EQ(Tabs(), (std::vector<std::string>{"Marked Items", "Root Items", "Group Items",
                                              "Series Items", "Sweep Items", "Trace Items"}));
  const Rect frame = Item(0)->ItemRect;
  EXPECT_EQ(frame.right - frame.left, 752);
  EXPECT_EQ(frame.bottom - frame.top, 330);
  // The trace pane's first column ends at "Y-Offset"; "Y-range" opens the second below the
  // control block.
  EXPECT_EQ(Name(450), "TraYOffset");
  // Columns start at 5, 255 and 505, a step of 250. Within a column the title lies 7 further right
  // and the value field 113, which gives 12 for this title and 368 for the value of the row that
  // opens the second column.
  EXPECT_EQ(Item(451)->ItemRect.left, 5 + 7);
  EXPECT_EQ(Name(447), "TraYrange");
  EXPECT_EQ(Item(448)->ItemRect.left, 255 + 7);
  EXPECT_EQ(Item(447)->ItemRect.bottom, 128);
  EXPECT_EQ(Item(447)->ItemRect.left, 255 + 113);
  EXPECT_FALSE(Exists(408));  // no leak rows in kind 3
  EXPECT_FALSE(Exists(417));  // nor recording mode
  EXPECT_FALSE(Exists(459));  // nor bandwidth
  // The series pane is shown, in front, with its tab bold.
  EXPECT_EQ(D()->ActivePane, 3);
  EXPECT_EQ(Item(950)->Style, qm::platform::kFaceBold);
  EXPECT_TRUE(IsVisible_ModDialog(D(), 141));
  EXPECT_FALSE(IsVisible_ModDialog(D(), 393));

  // The second Open replaces the first window. This kind with the scan option has the widest
  // choice: two more tabs than before and a window 28 higher.
  Open(PatchClampKind_StimBase, true);
  EXPECT_EQ(Tabs().size(), 8u);
  EXPECT_EQ(Text(954), "Korrim Items");
  EXPECT_EQ(Item(954)->ItemRect.left, 649);
  const Rect frame0 = Item(0)->ItemRect;
  EXPECT_EQ(frame0.bottom - frame0.top, 358);
  EXPECT_EQ(Item(432)->ItemRect.left, 255 + 113);  // "Zero Offset" opens the second column
  EXPECT_EQ(Item(432)->ItemRect.bottom, 128);
  EXPECT_EQ(Item(510)->ItemRect.left, 505 + 113);  // "X-position" the third
  EXPECT_EQ(Item(684)->ItemRect.left, 255 + 113);  // "PullUp Distance"
  EXPECT_EQ(Name(754), "SecmWithSeries");
  EXPECT_EQ(Text(754), "List with Series");
}

TEST_F(ShowPulsedTest, RowNamesAreUniqueInEveryKindAndBuiltFromTheTitles) {
  // Rows of the first and of all columns, per kind, without and with "SECM".
  const std::map<std::pair<int, bool>, int> rows = {
      {{0, false}, 4 + 6 + 17 + 22 + 39}, {{1, false}, 4 + 6 + 17 + 22 + 39},
      {{2, false}, 4 + 6 + 13 + 20 + 29}, {{3, false}, 4 + 6 + 17 + 20 + 26},
      {{0, true}, 4 + 8 + 17 + 22 + 42 + 34}, {{1, true}, 4 + 8 + 17 + 22 + 42 + 34},
      {{2, true}, 4 + 8 + 13 + 20 + 32 + 34}, {{3, true}, 4 + 8 + 17 + 20 + 29 + 34}};
  // The terms of each sum are the rows of root, group, series, sweep and trace, and with "SECM"
  // the scan rows. For kind 0 they give 4 + 6 + 17 + 22 + 39 = 88; the option adds two group rows,
  // three trace rows and 34 scan rows, which makes 127.
  for (const auto& [key, count] : rows) {
    SCOPED_TRACE("kind " + std::to_string(key.first) + (key.second ? " SECM" : ""));
    // Cleared before Open, so that a "same name" message found below must come from building this
    // very layout.
    qm::console_record::Clear();
    Open(ProgramKind(key.first), key.second);
    std::set<std::string> names;
    for (int32_t i = 1; i <= D()->ItemCount; ++i) {
      if (!Exists(i)) continue;
      // The insertion reports false when the name is already in the set. Clicks by name depend on
      // this uniqueness, since ByName stops at the first match.
      EXPECT_TRUE(names.insert(Name(i)).second) << Name(i) << " twice";
    }
    EXPECT_EQ(Console().find("same name"), std::string::npos) << Console();
    // The list of title items has no stored length here; it ends at the first entry that is not
    // positive.
    int listed = 0;
    while (TitleItemsList_ShowPulsedBase[listed] > 0) ++listed;
    EXPECT_EQ(listed, count);
  }
  Open(PatchClampKind_StimBase, true);
  // A row takes three numbers in sequence: the value, its title and its "LF" item. Their names
  // share one stem made from the level and the title without blanks and punctuation, so "Leak
  // Comp." gives TraLeakComp, and the endings H and LF mark the other two.
  EXPECT_EQ(ByName("TraLeakComp"), 480);
  EXPECT_EQ(ByName("TraLeakCompH"), 481);
  EXPECT_EQ(ByName("TraLeakCompLF"), 482);
  EXPECT_EQ(Text(481), "Leak Comp.");
  EXPECT_EQ(ByName("TraYunit"), 435);
  EXPECT_EQ(ByName("SecmX_slope"), 648);
  EXPECT_EQ(ByName("GrpExpNumber"), 75);
  EXPECT_EQ(ByName("ROOT"), 945);
  EXPECT_EQ(Item(945)->Style, qm::platform::kFaceBold);
  EXPECT_EQ(std::string(Item(462)->Unit), " \xBD");
  EXPECT_EQ(Item(24)->ValueType, kInt32Value);
  EXPECT_EQ(Item(426)->NumberFormat, 3);
  // The same numbers serve another kind under other names, so a number alone does not tell which
  // quantity a row shows. Some rows, such as 489, are left out altogether.
  Open(PotentiostatKind_StimBase, false);
  EXPECT_EQ(Name(417), "TraAmplifierMode");
  EXPECT_EQ(Name(465), "TraOCP");
  EXPECT_EQ(Name(495), "TraSolution");
  EXPECT_FALSE(Exists(489));
  EXPECT_FALSE(Exists(953 + 1));  // no scan tab without "SECM"
}

// ---- the "Marked Items" view -------------------------------------------------------------------

TEST_F(ShowPulsedTest, MarkedItemsViewListsTheFlaggedRowsAndLeavingItRestoresEverything) {
  Open(PatchClampKind_StimBase, false);
  // Every rectangle is noted before the view is changed, because the compact view moves the items
  // themselves and has to bring each one back.
  std::map<int32_t, Rect> before;
  for (int32_t i = 1; i <= D()->ItemCount; ++i)
    if (Exists(i)) before[i] = Item(i)->ItemRect;
  // Only the root level, rows "Date" and "Text".
  uint8_t* flags = FlagsPtr_ShowPulsedBase;
  // The level switches lie three positions apart, from 927 to 945 for the root. With all seven
  // cleared, only what is set below can appear in the view.
  for (int32_t t = 927; t <= 945; t += 3) flags[t] = 0;
  // Clears 42 bytes, positions 21 to 62: the root rows start every three positions and the last
  // starts at 60, so its two following positions are included.
  std::memset(flags + 21, 0, 60 - 21 + 3);
  flags[945] = flags[21] = flags[60] = 1;
  Click("Collaps");
  EXPECT_EQ(D()->ActivePane, 0);
  EXPECT_EQ(WriteFlags_ShowPulsedBase[kCollapsed_ShowPulsedBase], 1);
  // The level's heading stands at 31, just below the tabs. The first row follows 16 further down
  // and the next 14 after that, without gaps for the unflagged rows between them.
  EXPECT_EQ(Item(945)->ItemRect.top, 31);
  EXPECT_EQ(Item(22)->ItemRect.top, 47);
  EXPECT_EQ(Item(61)->ItemRect.top, 61);
  for (int32_t i : {945, 22, 61}) EXPECT_EQ(Item(i)->ItemRect.left, 5) << i;
  EXPECT_TRUE(IsVisible_ModDialog(D(), 21));
  EXPECT_TRUE(IsVisible_ModDialog(D(), 60));
  // Only the titles and values of flagged rows remain. The "LF" boxes and the control block are
  // hidden, though their flags and items still exist.
  EXPECT_FALSE(IsVisible_ModDialog(D(), 23));   // "LF" hidden
  EXPECT_FALSE(IsVisible_ModDialog(D(), 24));   // an unflagged row
  EXPECT_FALSE(IsVisible_ModDialog(D(), 15));   // the control block
  int32_t top = 0, left = 0, height = 0, width = 0;
  GetWindowPos_ModDialog(D(), top, left, height, width);
  EXPECT_EQ(width, 230);
  EXPECT_EQ(height, 80);

  // Back to the series pane: every item where it was, the solution buttons too.
  Click("Collaps");
  EXPECT_EQ(D()->ActivePane, 3);
  // The comparison covers every item noted at the start, not just the rows that were moved, so an
  // item forgotten on the way back is found by its number.
  for (const auto& [i, r] : before) {
    const Rect now = Item(i)->ItemRect;
    EXPECT_TRUE(now.left == r.left && now.top == r.top && now.right == r.right &&
                now.bottom == r.bottom)
        << "item " << i;
  }
  GetWindowPos_ModDialog(D(), top, left, height, width);
  EXPECT_EQ(width, 752);
  EXPECT_EQ(height, 358);

  // No level on: only the tabs' height.
  flags[945] = 0;
  Click("Collaps");
  // Height 31 is the place where the first heading stood above, so nothing is reserved for rows
  // when no level is on.
  GetWindowPos_ModDialog(D(), top, left, height, width);
  EXPECT_EQ(width, 230);
  EXPECT_EQ(height, 31);
}

TEST_F(ShowPulsedTest, CollapsingOnTheSweepPaneComesBackToIt) {
  Open(PatchClampKind_StimBase, false);
  // The view has to remember which pane it was entered from. Starting from pane 4 shows that it
  // does not simply go back to the series pane, with which the window opens.
  Click("SweepPane");
  EXPECT_EQ(D()->ActivePane, 4);
  EXPECT_TRUE(IsVisible_ModDialog(D(), 252));
  Click("Collaps");
  EXPECT_EQ(D()->ActivePane, 0);
  Click("Collaps");
  EXPECT_EQ(D()->ActivePane, 4);
  EXPECT_EQ(Item(951)->Style, qm::platform::kFaceBold);
  EXPECT_EQ(WriteFlags_ShowPulsedBase[kCollapsed_ShowPulsedBase], 0);
}

// ---- flag groups --------------------------------------------------------------------------------

TEST_F(ShowPulsedTest, DefaultFlagsAndTheFourGroups) {
  Open(BoardOnlyKind_StimBase, false);
  const std::set<int32_t> defaults = {942, 63, 75, 939, 141, 144, 156, 159, 162,
                                      936, 252, 255, 267, 270, 933, 393, 396, 414};
  // Checks each row position of the group, not only the expected ones, so a flag set by default
  // without being listed here fails with its position.
  for (int32_t p = 21; p < 1024; ++p)
    EXPECT_EQ(Group(0)[p], defaults.count(p) ? 1 : 0) << "position " << p;
  EXPECT_EQ(Group(0)[0], 1);
  EXPECT_EQ(Group(0)[945], 0);  // the root stays off
  EXPECT_EQ(Group(0)[3], 1);
  EXPECT_EQ(qm::dialog::BoundBoolean(Item(64)), true);  // "Header" of the group level

  // Group 3 edited: its boxes show its own bytes; "Default Flags" fills it.
  Click("Flag3");
  // Choosing a group moves the edit pointer, and the item's boolean is then read from the new
  // group. Which group is chosen is kept in bytes 3 to 6 of group 0, one of them set at a time;
  // "Flag3" sets byte 5.
  EXPECT_EQ(FlagsPtr_ShowPulsedBase, Group(2));
  EXPECT_EQ((std::vector<int>{Group(0)[3], Group(0)[4], Group(0)[5], Group(0)[6]}),
            (std::vector<int>{0, 0, 1, 0}));
  EXPECT_FALSE(qm::dialog::BoundBoolean(Item(64)));
  Click("DefaultFlags");
  EXPECT_EQ(Group(2)[63], 1);
  EXPECT_EQ(Group(2)[945], 0);
  EXPECT_TRUE(qm::dialog::BoundBoolean(Item(64)));
  Click("ClearAllFlags");
  // The positions 21 to 954 hold the row flags and level switches, 934 bytes in all. The lower
  // positions carry window state and are not part of the clearing checked here.
  EXPECT_EQ(std::count(Group(2) + 21, Group(2) + 955, 0), 955 - 21);

  // A title box writes its byte in the group edited.
  Click("SerCountH");  // the series "Count" row's write flag
  // The title item has number 148 and writes flag 147, one below its own number. Group 0 is
  // checked as well, because the change must stay in the group being edited.
  EXPECT_EQ(Group(2)[147], 1);
  EXPECT_EQ(Group(0)[147], 0);

  // Copying "Gr.2" into "Gr.1" leaves group 0's window state alone.
  Click("Flag1");
  // Position 300 marks the source group. Position 63 is on in group 0 by default but off in group
  // 1, so the copy has to overwrite the old flags and not add to them.
  Group(1)[300] = 1;
  Group(0)[kCollapsed_ShowPulsedBase] = 0;
  Group(0)[kInfoBlock_ShowPulsedBase] = 2;
  Click("CopyFlag2");
  EXPECT_EQ(Group(0)[300], 1);
  EXPECT_EQ(Group(0)[63], 0);
  EXPECT_EQ(Group(0)[kInfoBlock_ShowPulsedBase], 2);
  EXPECT_EQ(Group(0)[3], 1);
  EXPECT_EQ(Group(0)[0], 1);

  // "Info to Notebook" on "Gr.3": a pane switch edits group 2.
  Click("GroupPane");
  // The information setting of 2 was put into group 0 above. Changing the pane follows it and
  // makes group 2 the edited one, and byte 5 of group 0 shows that choice.
  EXPECT_EQ(FlagsPtr_ShowPulsedBase, Group(2));
  EXPECT_EQ(Group(0)[5], 1);
}

// ---- the configuration file ---------------------------------------------------------------------

class ShowPulsedSettingsTest : public ShowPulsedTest {
 protected:
  // The tests on the configuration file work on the flag block in memory and do not open the
  // window. The module is initialised once the kind is set and the temporary directory is current.
  void SetUp() override {
    ShowPulsedTest::SetUp();
    ProgramKind_StimBase = BoardOnlyKind_StimBase;
    qm::ClearKeptSectionLines();
    char here[256];
    std::strncpy(here, dir_.path().c_str(), 255);
    // A copy with a length limit writes no ending zero when the source fills it, so the last byte
    // is set by hand.
    here[255] = 0;
    ASSERT_TRUE(SetDirectory_IOFiles(here, 255));
    InitModule_ShowPulsed();
  }
  // Returns whether the reading itself succeeded. The file is closed in either case, so a refused
  // file can be written again under the same name by the next call of Handmade.
  bool Load(const std::string& path) {
    FileHandle file;
    EXPECT_TRUE(Open_IOBytes(path.c_str(), int(path.size()), nullptr, ReadMode_IOBase, file));
    bool touched = false;
    const bool ok = Read_SetupFile(path.c_str(), int(path.size()), file, touched);
    Close_IOBytes(file);
    return ok;
  }
  // Builds a small configuration file around the given flag lines. The version number in its
  // heading decides whether the flags are read as they stand or converted from an older layout.
  // The same file name is used again on each call, so a file must be loaded before the next one is
  // made.
  std::string Handmade(int version, const std::string& lines) {
    const std::string path = dir_.file("hand.set");
    qm::test::WriteFileBytes(path, "CONFIGURATION \"Quellmar\"\nFileVersion " +
                                       std::to_string(version) +
                                       "\nNextMBBufferSize 16\nIsLittleEndian  TRUE\n"
                                       "NeverStored  FALSE\nFileOS 2\n" + lines + "CRC 0\n");
    return path;
  }
  // 128 lines of the block, line l holding bytes 32 (l - 1) .. 32 l - 1.
  static std::string FlagLines(const std::vector<uint8_t>& block, int lines = 128) {
    std::string text;
    for (int l = 1; l <= lines; ++l) {
      text += "WriteFlags" + std::to_string(l) + " ";
      for (int b = 0; b < 32; ++b)
        text += (b ? "," : "") + std::to_string(block[size_t((l - 1) * 32 + b)]);
      text += "\n";
    }
    return text;
  }
  qm::test::TempDir dir_;
};

TEST_F(ShowPulsedSettingsTest, FlagsAreStoredAsNumberedLinesAndReadBackByteForByte) {
  // Steps of 7 pass through all 256 byte values in each run of 256 positions, and neighbours
  // differ. Position 37, for example, holds 259 - 256 = 3.
  for (int32_t i = 0; i < kFlagBlockSize_ShowPulsedBase; ++i)
    WriteFlags_ShowPulsedBase[i] = uint8_t((i * 7) % 256);
  const std::vector<uint8_t> written(WriteFlags_ShowPulsedBase,
                                     WriteFlags_ShowPulsedBase + kFlagBlockSize_ShowPulsedBase);
  const std::string path = dir_.file("flags.set");
  ASSERT_TRUE(qm::StoreSetupFile(path.c_str(), int(path.size())));
  const std::string text = qm::test::ReadFileBytes(path);
  for (int l : {1, 64, 128})
    EXPECT_NE(text.find("WriteFlags" + std::to_string(l) + " "), std::string::npos);
  EXPECT_EQ(text.find("WriteFlags129"), std::string::npos);
  // The block is zeroed so that equal bytes after the load can only come from the file.
  std::memset(WriteFlags_ShowPulsedBase, 0, sizeof WriteFlags_ShowPulsedBase);
  ASSERT_TRUE(Load(path));
  EXPECT_EQ(std::vector<uint8_t>(WriteFlags_ShowPulsedBase,
                                 WriteFlags_ShowPulsedBase + kFlagBlockSize_ShowPulsedBase),
            written);
}

TEST_F(ShowPulsedSettingsTest, OldLayoutsAreConverted) {
  // In the old layout the second group began at 512. Its position 60 therefore stands at 572 in
  // the block and moves to position 141 of the present group 1, just as 36 moves to 63 in group 0.
  std::vector<uint8_t> old(kFlagBlockSize_ShowPulsedBase, 0);
  old[36] = 1;          // group 0: the group "Header" flag of the old layout
  old[512 + 60] = 1;    // group 1: the series "Header"
  old[410] = 1;         // version 933 only: lands on 193
  // The value 9 does not occur in the file, which holds only 0 and 1. After the load, a 9 marks a
  // position the conversion did not write and a 0 one that it did.
  for (int32_t i = 0; i < kFlagBlockSize_ShowPulsedBase; ++i) WriteFlags_ShowPulsedBase[i] = 9;
  ASSERT_TRUE(Load(Handmade(933, FlagLines(old))));
  EXPECT_EQ(Group(0)[63], 1);
  EXPECT_EQ(Group(0)[64], 0);      // inside a converted run
  EXPECT_EQ(Group(1)[141], 1);
  EXPECT_EQ(Group(0)[193], 1);
  EXPECT_EQ(Group(0)[40], 9);      // "new" positions keep their values (36 .. 62 is no run)
  EXPECT_EQ(Group(0)[600], 9);
  EXPECT_EQ(Group(3)[1000], 9);

  for (int32_t i = 0; i < kFlagBlockSize_ShowPulsedBase; ++i) WriteFlags_ShowPulsedBase[i] = 9;
  ASSERT_TRUE(Load(Handmade(932, FlagLines(old))));
  EXPECT_EQ(Group(0)[63], 1);
  EXPECT_EQ(Group(0)[193], 9);     // the extra run is version 933's only
}

TEST_F(ShowPulsedSettingsTest, DamagedFlagLinesAreRefusedAndTheFlagsKept) {
  std::vector<uint8_t> block(kFlagBlockSize_ShowPulsedBase, 1);
  const std::string good = FlagLines(block);
  // Cuts out one line with its line end and puts the given text in its place, so an empty text
  // removes the line completely. The replacement therefore has to bring its own line end.
  auto replaceLine = [&](int line, const std::string& with) {
    std::string text = good;
    const std::string key = "WriteFlags" + std::to_string(line) + " ";
    const size_t at = text.find(key);
    const size_t end = text.find('\n', at);
    return text.replace(at, end - at + 1, with);
  };
  // Built plainly so that each damage is exactly one.
  std::string tooBig = "WriteFlags7 256";
  for (int b = 1; b < 32; ++b) tooBig += ",1";
  std::string thirtyOne = "WriteFlags3 1";
  for (int b = 1; b < 31; ++b) thirtyOne += ",1";
  std::string negative = "WriteFlags9 -1";
  for (int b = 1; b < 32; ++b) negative += ",1";
  std::string thirtyThree = "WriteFlags2 1";
  for (int b = 1; b < 33; ++b) thirtyThree += ",1";
  const std::vector<std::pair<std::string, std::string>> damaged = {
      {"a value above 255", replaceLine(7, tooBig + "\n")},
      {"a missing line", replaceLine(5, "")},
      {"an extra line", good + "WriteFlags129 0\n"},
      {"33 values", replaceLine(2, thirtyThree + "\n")},
      {"31 values", replaceLine(3, thirtyOne + "\n")},
      {"a negative value", replaceLine(9, negative + "\n")},
      {"no number", replaceLine(4, "WriteFlags4 abc\n")},
  };
  for (const auto& [what, lines] : damaged) {
    SCOPED_TRACE(what);
    // The files hold ones and memory holds threes. Counting the threes over the whole block shows
    // that a bad line also keeps the good lines before it from being taken.
    for (int32_t i = 0; i < kFlagBlockSize_ShowPulsedBase; ++i) WriteFlags_ShowPulsedBase[i] = 3;
    qm::ResetAlertScript();
    EXPECT_FALSE(Load(Handmade(1000, lines)));
    EXPECT_EQ(std::count(WriteFlags_ShowPulsedBase,
                         WriteFlags_ShowPulsedBase + kFlagBlockSize_ShowPulsedBase, 3),
              kFlagBlockSize_ShowPulsedBase);
  }
  // A file without the flags leaves them as they are, without an error.
  for (int32_t i = 0; i < kFlagBlockSize_ShowPulsedBase; ++i) WriteFlags_ShowPulsedBase[i] = 3;
  EXPECT_TRUE(Load(Handmade(1000, "")));
  EXPECT_EQ(WriteFlags_ShowPulsedBase[100], 3);
  // The sound lines are taken.
  EXPECT_TRUE(Load(Handmade(1000, good)));
  EXPECT_EQ(WriteFlags_ShowPulsedBase[4095], 1);
}

// ---- guard, texts, solutions --------------------------------------------------------------------

class ShowPulsedFileTest : public ShowPulsedTest {
 protected:
  // A tree handle filled by hand stands in for an opened file: it is marked open and read-only and
  // has a root record, but no file lies behind it. The base is set up first because it resets the
  // state that then receives the pointer.
  void SetUp() override {
    ShowPulsedTest::SetUp();
    ClearTreeHandle_TreeTools(tree_);
    tree_.DataFile.IsOpen = true;
    tree_.Writable = false;
    tree_.DataRoot = &root_;
    std::strcpy(root_.RootText, "the root text");
    State_StimBase.CurrTree = &tree_;
  }
  void TearDown() override {
    // The tree belongs to the fixture, so the global pointer is taken away before the window is
    // shut down and the fixture ends.
    State_StimBase.CurrTree = nullptr;
    ShowPulsedTest::TearDown();
  }
  TreeHandle tree_{};
  RootRecord root_{};
  TraceRecord trace_{};  // a selection with a trace enables the fields
};

TEST_F(ShowPulsedFileTest, ReadOnlyDataRefusesValueClicksButShowsTheTexts) {
  Open(PatchClampKind_StimBase, false);
  Target_ShowPulsed(&tree_, nullptr, nullptr, nullptr, &trace_, 0);
  Click("RootPane");
  qm::ResetAlertScript();
  // Clicking a value field is stopped by the guard with an alert, while the text field below may
  // still be opened, since its dialog can show a text without changing it.
  Click("RootEntries");
  EXPECT_EQ(qm::AlertsShown(),
            std::vector<std::string>{"Cannot modify: data file opened read-only."});
  qm::ResetAlertScript();
  Click("RootText");
  for (const std::string& a : qm::AlertsShown())
    EXPECT_EQ(a.find("Cannot modify"), std::string::npos);
  EXPECT_TRUE(qm::platform::TranscriptContains("Root Text (read only):"));
  EXPECT_STREQ(root_.RootText, "the root text");

  // While a series is acquired: values refused with a line, "Marked to File" refused.
  qm::ConsoleAlertLines().clear();
  // Acquisition is checked with the tree still read-only, and its own message is the one given.
  // Both refusals go to the console lines; the list of alerts stays empty, so nothing waits for an
  // answer while data is being recorded.
  State_StimBase.AcquiringSeries = true;
  qm::ResetAlertScript();
  Click("RootEntries");
  Click("MarkedToFile");
  EXPECT_EQ(qm::ConsoleAlertLines(),
            (std::vector<std::string>{"Cannot modify: still executing or acquiring... ",
                                      "Cannot output: still acquiring... "}));
  EXPECT_EQ(qm::AlertsShown(), std::vector<std::string>{});
}

TEST_F(ShowPulsedFileTest, WritableRootTextIsEditedAndShown) {
  tree_.Writable = true;
  Open(PatchClampKind_StimBase, false);
  Target_ShowPulsed(&tree_, nullptr, nullptr, nullptr, &trace_, 0);
  Click("RootPane");
  // The answer fills field 6 of the dialog and then presses item 1. It has to be queued before the
  // click, because the dialog runs inside that click.
  qm::platform::ScriptedAnswer edit =
      qm::platform::AnswerItem(qm::platform::PromptKind::Dialog, 1);
  edit.texts = {{6, "a new root text"}};
  qm::platform::QueueAnswer(edit);
  Click("RootText");
  EXPECT_STREQ(root_.RootText, "a new root text");
  EXPECT_EQ(Text(kRootText_ShowPulsedFill), "a new root text");
}

TEST_F(ShowPulsedFileTest, SolutionButtonsShowOnlyForFilesWithSolutions) {
  Open(PatchClampKind_StimBase, false);
  EXPECT_FALSE(Item(kEditIntSol_ShowPulsedFill)->Visible);
  EXPECT_EQ(Text(490), "Internal Solution");
  const int16_t right = Item(490)->ItemRect.right;
  // Here it only matters that the pointers are not null. The integer is no solution tree, so the
  // test holds only as long as NewFileOpened_ShowPulsed does not look into what they point to.
  int sentinel = 0;
  tree_.SolTree = reinterpret_cast<TreePtr>(&sentinel);
  tree_.SolRoot = &sentinel;
  // The title gives up 46 of its width to make room for the button. The second call shows that
  // this is taken from the original width and not from the width already reduced.
  NewFileOpened_ShowPulsed();
  NewFileOpened_ShowPulsed();  // not shortened twice
  EXPECT_TRUE(Item(kEditIntSol_ShowPulsedFill)->Visible);
  EXPECT_TRUE(Item(kEditExtSol_ShowPulsedFill)->Executable);
  EXPECT_EQ(Text(490), "Int.Sol.");
  EXPECT_EQ(Text(496), "Ext.Sol.");
  EXPECT_EQ(Item(490)->ItemRect.right, right - 46);
  // Without solutions the long titles and the full width return, so a file opened later does not
  // inherit the layout of the one before.
  tree_.SolTree = nullptr;
  tree_.SolRoot = nullptr;
  NewFileOpened_ShowPulsed();
  EXPECT_FALSE(Item(kEditExtSol_ShowPulsedFill)->Visible);
  EXPECT_EQ(Text(496), "External Solution");
  EXPECT_EQ(Item(490)->ItemRect.right, right);
}

TEST_F(ShowPulsedTest, WindowIsHiddenNotClosedAndDrawsItsRows) {
  Open(PatchClampKind_StimBase, false);
  EXPECT_TRUE(D()->Shown);
  // The close request may be refused or merely hide the window; both satisfy this line. The two
  // lines after it settle the matter: the dialog stays open and is no longer shown.
  EXPECT_FALSE(Close_ModDialog(D()) && D()->Open == false);
  EXPECT_TRUE(D()->Open);
  EXPECT_FALSE(D()->Shown);
}

}  // namespace

// ---- changing a trace's solution ---------------------------------------------------------------

namespace {

// A writable data set with solutions 1 and 5 and one series of three sweeps of two traces,
// the parameters window open on the second sweep's first trace.
class ShowPulsedSolutionTest : public qm::test::SolutionRig {
 protected:
  void SetUp() override {
    SolutionRig::SetUp();
    savedKind_ = ProgramKind_StimBase;
    ProgramKind_StimBase = PatchClampKind_StimBase;
    Settings_Setup.SECM = false;
    char here[256];
    std::strncpy(here, dir.path().c_str(), 255);
    here[255] = 0;
    ASSERT_TRUE(SetDirectory_IOFiles(here, 255));
    MakeBase({1, 5});
    Use("cell");
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true)) << qm::console_record::Text();
    ASSERT_TRUE(AddSolution_SolFile(1, 5, true));
    // Only the first pass asks for a new series, so the three sweeps end up in the same one.
    for (int s = 0; s < 3; ++s) {
      SweepRecord* sweep = AcquireSweep(s == 0, 50, s);
      ASSERT_NE(sweep, nullptr);
      // Children are counted from 1. Both traces of each sweep start with internal solution 1 and
      // external solution 5, and each changed record is handed back to the file, from which one of
      // the tests reads it again.
      for (int32_t k = 1; k <= 2; ++k) {
        auto* trace = static_cast<TraceRecord*>(Get_Tree(sweep, k));
        trace->TraceCount = k;
        trace->InternalSolution = 1;
        trace->ExternalSolution = 5;
        ReplaceTrace_FileIO(trace);
      }
    }
  }
  void TearDown() override {
    // The window is shut down before the rig takes the data set away from under it. Removing the
    // tell-tale file is harmless in tests that did not create it: the call then merely returns an
    // error, which is ignored.
    Shutdown_ShowPulsed();
    InitModule_ShowPulsed();
    std::remove(dir.file("AllowAddingSolutions.On").c_str());
    ProgramKind_StimBase = savedKind_;
    SolutionRig::TearDown();
  }
  void OpenWindow() {
    InitModule_ShowPulsed();
    ASSERT_TRUE(Initialize_ShowPulsed());
    // The middle one of three sweeps is the target, so a change meant for the following traces has
    // both a sweep before it, which must stay as it is, and one after it.
    std::vector<SweepRecord*> sweeps = Sweeps();
    ASSERT_EQ(sweeps.size(), 3u);
    void* series = GetParent_Tree(sweeps[1]);
    Target_ShowPulsed(&Set(), GetParent_Tree(series), series, sweeps[1], Get_Tree(sweeps[1], 1),
                      4);
    Click("TracePane");
    ASSERT_TRUE(IsVisible_ModDialog(D(), kEditIntSol_ShowPulsedFill));
  }
  // The answer to the number prompt.
  static void AnswerIndex(const std::string& text) {
    // Puts the text into field 4 of the number prompt and confirms with item 1. Call it before the
    // click that opens the prompt.
    qm::platform::ScriptedAnswer a = qm::platform::AnswerItem(qm::platform::PromptKind::Dialog, 1);
    a.texts = {{4, text}};
    qm::platform::QueueAnswer(a);
  }
  // Collects the index of the k-th trace from each sweep in order, so one comparison shows where a
  // change began and how far it went.
  std::vector<int32_t> InternalOfTrace(int32_t k) {
    std::vector<int32_t> out;
    for (SweepRecord* s : Sweeps())
      out.push_back(static_cast<TraceRecord*>(Get_Tree(s, k))->InternalSolution);
    return out;
  }
  ProgramKind savedKind_ = 0;
};

TEST_F(ShowPulsedSolutionTest, ANewIndexGoesIntoTheFollowingTracesAndIntoTheFile) {
  // An empty file is enough; it is its presence that allows the change.
  qm::test::WriteFileBytes(dir.file("AllowAddingSolutions.On"), "");
  OpenWindow();
  AnswerIndex("5");
  Click("EditIntSol");
  // The change starts at the target in sweep 2 and goes on through sweep 3, but only in the trace
  // with the same place in its sweep. Sweep 1 and the second traces keep index 1.
  EXPECT_EQ(InternalOfTrace(1), (std::vector<int32_t>{1, 5, 5}));
  EXPECT_EQ(InternalOfTrace(2), (std::vector<int32_t>{1, 1, 1}));
  EXPECT_TRUE(qm::platform::TranscriptContains("Internal Solution: new index:"));
  // Written at once: the set closed without a store and opened read-only holds the change.
  Shutdown_ShowPulsed();
  CloseFiles_FileIO(false);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true)) << qm::console_record::Text();
  EXPECT_EQ(InternalOfTrace(1), (std::vector<int32_t>{1, 5, 5}));
  EXPECT_EQ(InternalOfTrace(2), (std::vector<int32_t>{1, 1, 1}));
}

TEST_F(ShowPulsedSolutionTest, AnIndexTheFileDoesNotHoldIsReported) {
  qm::test::WriteFileBytes(dir.file("AllowAddingSolutions.On"), "");
  OpenWindow();
  qm::ResetAlertScript();
  AnswerIndex("9");
  Click("EditIntSol");
  // The message reports the missing solution but does not stop the change: as the next check
  // shows, index 9 is still entered in the traces.
  EXPECT_EQ(qm::AlertsShown(),
            (std::vector<std::string>{"Internal Solution: new index:",
                                      "Internal Solution with index 9 not found."}));
  EXPECT_EQ(InternalOfTrace(1), (std::vector<int32_t>{1, 9, 9}));
}

TEST_F(ShowPulsedSolutionTest, WithoutTheTellTaleFileTheSolutionIsOnlyShown) {
  OpenWindow();
  AnswerIndex("5");
  Click("EditIntSol");
  EXPECT_FALSE(qm::platform::TranscriptContains("Internal Solution: new index:"));
  EXPECT_EQ(InternalOfTrace(1), (std::vector<int32_t>{1, 1, 1}));
  // The queued answer was not used, because no prompt appeared. It is discarded here so that it
  // cannot answer a dialog of a later test.
  qm::platform::ResetResponder();
}

}  // namespace

namespace {

// The window as drawn: the editable texts on the configured text colour, the row titles with
// their boxes in a pane and as plain texts in the "Marked Items" view.
TEST_F(ShowPulsedTest, TheRowsAreDrawnAsTheirViewAsks) {
  Settings_Setup.TextRGB = RGBColor{0, 40000, 0};
  Open(PatchClampKind_StimBase, false);
  Click("TracePane");  // the fullest pane, for a look by eye
  Update_ModDialog(D());
  qm::test::HoldWindowForEyes();
  Click("RootPane");
  Update_ModDialog(D());
  const qm::platform::DrawPort* port = D()->GraphWin->window;
  const Rect text = Item(kRootText_ShowPulsedFill)->ItemRect;
  // The point lies near the right edge at half height, clear of the short text, so it shows the
  // background. Colour parts have 16 bits and are compared by their upper 8: 40000 becomes 156.
  const qm::platform::Color16 back = port->pixel(text.right - 3, (text.top + text.bottom) / 2);
  EXPECT_EQ((std::vector<int>{back.red >> 8, back.green >> 8, back.blue >> 8}),
            (std::vector<int>{0, 40000 >> 8, 0}));
  const Rect box = Item(22)->KindPart.Boxes.Box;
  auto dark = [&](int32_t h, int32_t v) {
    const qm::platform::Color16 c = port->pixel(h, v);
    return c.red < 20000 && c.green < 20000 && c.blue < 20000;
  };
  EXPECT_TRUE(dark(box.left, (box.top + box.bottom) / 2));

  uint8_t* flags = FlagsPtr_ShowPulsedBase;
  flags[945] = flags[21] = 1;
  Click("Collaps");
  Update_ModDialog(D());
  // The box is read again because the row has moved; the old position would say nothing about the
  // new view. Its left edge is no longer dark, as the title is now plain text.
  const Rect moved = Item(22)->KindPart.Boxes.Box;
  EXPECT_EQ(Item(22)->ItemRect.left, 5);
  EXPECT_FALSE(dark(moved.left, (moved.top + moved.bottom) / 2));
}

}  // namespace

// ---- the window follows the target ---------------------------------------------------------------

namespace {

// Adds a way to point the window at the second sweep for a chosen level, and keeps the records it
// used, so that a test can pass the same ones to the information calls.
class ShowPulsedTargetTest : public ShowPulsedSolutionTest {
 protected:
  void Show(int32_t level, int32_t traceIndex = 1) {
    std::vector<SweepRecord*> sweeps = Sweeps();
    sweep_ = sweeps[1];
    series_ = GetParent_Tree(sweep_);
    group_ = GetParent_Tree(series_);
    // Index 0 gives a target without a trace, while sweep, series and group remain set.
    trace_ = traceIndex > 0 ? Get_Tree(sweep_, traceIndex) : nullptr;
    Target_ShowPulsed(&Set(), group_, series_, sweep_, trace_, level);
  }
  void* group_ = nullptr;
  void* series_ = nullptr;
  void* sweep_ = nullptr;
  void* trace_ = nullptr;
};

TEST_F(ShowPulsedTargetTest, ThePanesShowTheTargetWithItsHeaders) {
  OpenWindow();
  // The counts differ from level to level, so that each number in a header can be traced to its
  // record. They are set before Show, and each header repeats the numbers of the levels above it:
  // 3, then 3_2, then 3_2_5.
  static_cast<GroupRecord*>(GetParent_Tree(GetParent_Tree(Sweeps()[1])))->GroupCount = 3;
  static_cast<SeriesRecord*>(GetParent_Tree(Sweeps()[1]))->SeriesCount = 2;
  Sweeps()[1]->SweepCount = 5;
  Show(4);
  EXPECT_EQ(Text(63), "GROUP_3");
  EXPECT_EQ(Text(141), "SERIES_3_2");
  EXPECT_EQ(Text(252), "SWEEP_3_2_5");
  EXPECT_EQ(Text(393), "TRACE_3_2_5_1");
  EXPECT_EQ(Item(258)->OwnStore.Int32, 5);
  EXPECT_EQ(Item(261)->OwnStore.Int32, 2);  // the sweep's traces
  // An empty user-parameter name shows the default title.
  EXPECT_EQ(Text(283), "User1");
  EXPECT_TRUE(Item(393)->Enabled);
  // The target level's switch carries the "on" colour.
  EXPECT_EQ(Item(933)->Background.red, Settings_Setup.SwitchOnRGB.red);
}

// The fields follow the target while the window is hidden too (a partner's Get reads them): the
// sweep and its solution are the target's, not those of the last target shown.
TEST_F(ShowPulsedTargetTest, AHiddenWindowsFieldsFollowTheTarget) {
  OpenWindow();
  Sweeps()[1]->SweepCount = 5;
  Sweeps()[2]->SweepCount = 6;
  Show(4);
  EXPECT_EQ(Item(258)->OwnStore.Int32, 5);
  EXPECT_EQ(Item(kIntSolution_ShowPulsedFill)->OwnStore.Int32, 1);
  Hide_ModDialog(D());
  ASSERT_FALSE(D()->Drawable);
  // Sweep 3 gets another solution and another count than sweep 2, so fields left over from the
  // earlier target would show 1 and 5 in place of 5 and 6.
  static_cast<TraceRecord*>(Get_Tree(Sweeps()[2], 1))->InternalSolution = 5;
  Target_ShowPulsed(&Set(), GetParent_Tree(GetParent_Tree(Sweeps()[2])),
                    GetParent_Tree(Sweeps()[2]), Sweeps()[2], Get_Tree(Sweeps()[2], 1), 4);
  EXPECT_EQ(Item(258)->OwnStore.Int32, 6);
  EXPECT_EQ(Text(252).substr(Text(252).size() - 2), "_6");
  EXPECT_EQ(Item(kIntSolution_ShowPulsedFill)->OwnStore.Int32, 5);
}

TEST_F(ShowPulsedTargetTest, NoTraceDisablesAndClearsTheFieldsAnInformationLineKeepsThemOff) {
  OpenWindow();
  Show(4);
  ASSERT_GT(Item(402)->OwnStore.Int32, 0);
  // Without a trace the field is both disabled and set back to 0, so no old number stays visible.
  // Level -1 keeps it off even though a trace is given, and a normal target brings it back.
  Show(3, 0);
  EXPECT_FALSE(Item(402)->Enabled);
  EXPECT_EQ(Item(402)->OwnStore.Int32, 0);
  Show(-1);
  EXPECT_FALSE(Item(402)->Enabled);
  Show(4);
  EXPECT_TRUE(Item(402)->Enabled);
}

TEST_F(ShowPulsedTargetTest, InformationLinesFollowTheLevelSwitchOfTheEditedGroup) {
  OpenWindow();
  Show(4);
  uint8_t* edited = FlagsPtr_ShowPulsedBase;
  uint8_t* info = FlagGroup_ShowPulsedBase(0);
  // At the start the edited group and the one for notebook information are the same, so a single
  // set of flags serves both in the first half of the test.
  ASSERT_EQ(edited, info);
  std::memset(info + 21, 0, 954 - 21 + 1);
  info[kTraceTitle_ShowPulsedFill] = 1;
  info[393] = info[402] = 1;
  std::memcpy(Settings_Setup.ASCIISeparator, ", \0\0", 4);
  qm::console_record::Clear();
  TraceInfo_ShowPulsed(nullptr, group_, series_, sweep_, trace_);
  const std::string line = qm::console_record::Text();
  EXPECT_NE(line.find("TRACE_"), std::string::npos) << line;
  // Width 3 in notebook information: no fill blanks before the header, the number after
  // the separator.
  const std::string points = std::to_string(static_cast<TraceRecord*>(trace_)->DataPoints);
  const size_t at = line.find("TRACE_1_1_2_1, ");
  ASSERT_NE(at, std::string::npos) << line;
  EXPECT_NE(line.find(points, at), std::string::npos) << line;
  // Switched off in the edited group: nothing, even though the information group has it on.
  WriteFlags_ShowPulsedBase[kInfoBlock_ShowPulsedBase] = 1;
  // The copy is made while the trace switch is still on, so the information group keeps it on when
  // it is cleared below. From here on, the pointer called info refers to the edited group and no
  // longer to the information group.
  std::memcpy(FlagGroup_ShowPulsedBase(1), info, kFlagGroupSize_ShowPulsedBase);
  info[kTraceTitle_ShowPulsedFill] = 0;
  qm::console_record::Clear();
  TraceInfo_ShowPulsed(nullptr, group_, series_, sweep_, trace_);
  EXPECT_EQ(qm::console_record::Text().find("TRACE_"), std::string::npos);
}

}  // namespace

// ---- parameter tables ---------------------------------------------------------------------------

namespace {

namespace pf = qm::platform;

// The tables of the writable data set: one group, one series of three sweeps of two traces.
class ShowPulsedTableTest : public ShowPulsedSolutionTest {
 protected:
  void SetUp() override {
    ShowPulsedSolutionTest::SetUp();
    savedSettings_ = Settings_Setup;
    std::memcpy(Settings_Setup.ASCIISeparator, ", \0\0", 4);
  }
  void TearDown() override {
    ShowPulsedSolutionTest::TearDown();
    Settings_Setup = savedSettings_;
  }
  SettingsRecord savedSettings_;
  // The replay selection at level (0 root .. 4 trace) on sweep 2's first trace.
  void Select(int32_t level) {
    // Sets the tree's own selection, from which the table buttons work; the window's target is set
    // separately by Target_ShowPulsed. All records down to the trace are filled in at each level,
    // so a test that needs a gap must make it afterwards.
    TreeHandle& t = Set();
    SweepRecord* sweep = Sweeps()[1];
    t.CurrSweep = sweep;
    t.CurrSeries = GetParent_Tree(sweep);
    t.CurrGroup = GetParent_Tree(t.CurrSeries);
    t.CurrTrace = Get_Tree(sweep, 1);
    t.CurrLevel = level;
  }
  // The edited group with only these level switches (and title flags) and header rows on.
  void Levels(std::initializer_list<int32_t> switches, bool titles) {
    // The byte after a level switch turns on its title line. The header rows of all five levels
    // are set each time, so it is the level switches alone that decide which records appear.
    uint8_t* f = FlagsPtr_ShowPulsedBase;
    std::memset(f + 21, 0, 954 - 21 + 1);
    for (int32_t s : switches) {
      f[s] = 1;
      f[s + 1] = titles ? 1 : 0;
    }
    for (int32_t header : {21, 63, 141, 252, 393}) f[header] = 1;
  }
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < text.size()) {
      // Both line end characters separate, and empty pieces are dropped. Text from the notebook,
      // from a file and from a pair of both characters thus gives the same list.
      size_t end = text.find_first_of("\r\n", at);
      if (end == std::string::npos) end = text.size();
      if (end > at) lines.push_back(text.substr(at, end - at));
      at = end + 1;
    }
    return lines;
  }
  // The lines' first fields, trimmed ("SWEEP_1_1_2", a title, ...).
  static std::vector<std::string> Heads(const std::vector<std::string>& lines) {
    std::vector<std::string> heads;
    for (const std::string& l : lines) {
      // A line of blanks, "SWEEP_1_1_2" and further fields gives just that header; a line without
      // a comma is taken whole. Quotes stay on, which lets a test tell titles from records.
      const size_t b = l.find_first_not_of(' ');
      const size_t e = l.find(',', b);
      heads.push_back(l.substr(b, e == std::string::npos ? std::string::npos : e - b));
    }
    return heads;
  }
  std::string Notebook(int32_t button) {
    qm::console_record::Clear();
    Click(button);
    return qm::console_record::Text();
  }
  std::string ToFile(int32_t button, const std::string& name) {
    const std::string path = dir.file(name);
    // The file dialog runs inside the click, so its answer is queued first. The special return
    // text tells a file that was not created from one that is empty.
    pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, path));
    Click(button);
    return std::filesystem::exists(path) ? qm::test::ReadFileBytes(path) : std::string("<none>");
  }
};

TEST_F(ShowPulsedTableTest, ASeriesTableListsItsSweepsAndTracesWithTitlesOncePerLevel) {
  OpenWindow();
  Select(2);
  Levels({kSeriesTitle_ShowPulsedFill, kSweepTitle_ShowPulsedFill, kTraceTitle_ShowPulsedFill},
         true);
  const std::string sweepTitle = Text(253), traceTitle = Text(394);
  const std::vector<std::string> heads = Heads(Lines(Notebook(kTargetToBook_ShowPulsedFill)));
  // Ten records need five title lines, fifteen lines in all: one title each for the series and the
  // sweeps, and one for the traces of each sweep, because a sweep line comes between two groups of
  // traces.
  const std::vector<std::string> expected = {
      "\"" + Text(142) + "\"", "SERIES_1_1",
      "\"" + sweepTitle + "\"", "SWEEP_1_1_1", "\"" + traceTitle + "\"", "TRACE_1_1_1_1",
      "TRACE_1_1_1_2", "SWEEP_1_1_2", "\"" + traceTitle + "\"", "TRACE_1_1_2_1",
      "TRACE_1_1_2_2", "SWEEP_1_1_3", "\"" + traceTitle + "\"", "TRACE_1_1_3_1",
      "TRACE_1_1_3_2"};
  EXPECT_EQ(heads, expected);
  EXPECT_FALSE(State_StimBase.MarkedOnly);
  EXPECT_FALSE(State_StimBase.MarkedTargetsOnly);
  // The file gets the same lines, each ended by the line end.
  const std::string file = ToFile(kTargetToFile_ShowPulsedFill, "cell.asc");
  // The notebook table is written a second time, since it has to be taken after the file for the
  // console to hold nothing else.
  qm::console_record::Clear();
  Click(kTargetToBook_ShowPulsedFill);
  EXPECT_EQ(Lines(file), Lines(qm::console_record::Text()));
  EXPECT_EQ(file.back(), '\n');
  EXPECT_EQ(file.find('\r'), std::string::npos);
}

TEST_F(ShowPulsedTableTest, MarkedAndRootTablesDescendThroughWhatTheyDoNotList) {
  OpenWindow();
  // A marked trace in an unmarked sweep: its line, no sweep line.
  Select(0);
  Levels({kRootTitle_ShowPulsedFill, kGroupTitle_ShowPulsedFill, kSeriesTitle_ShowPulsedFill,
          kSweepTitle_ShowPulsedFill, kTraceTitle_ShowPulsedFill},
         false);
  // Only the trace is marked. The walk has to go down through an unmarked group, series and sweep
  // to reach it, without writing lines for them.
  SetMark_Tree(Get_Tree(Sweeps()[2], 2), true);
  EXPECT_EQ(Heads(Lines(ToFile(kMarkedToFile_ShowPulsedFill, "marked.asc"))),
            (std::vector<std::string>{"TRACE_1_1_3_2"}));
  EXPECT_FALSE(State_StimBase.MarkedOnly);
  // The root with only the trace switch on: every trace of the file.
  Levels({kTraceTitle_ShowPulsedFill}, false);
  const std::vector<std::string> heads = Heads(Lines(Notebook(kTargetToBook_ShowPulsedFill)));
  EXPECT_EQ(heads, (std::vector<std::string>{"TRACE_1_1_1_1", "TRACE_1_1_1_2", "TRACE_1_1_2_1",
                                             "TRACE_1_1_2_2", "TRACE_1_1_3_1", "TRACE_1_1_3_2"}));
}

TEST_F(ShowPulsedTableTest, FailuresAreReportedOnceAndClearTheWalkFlags) {
  OpenWindow();
  Levels({kTraceTitle_ShowPulsedFill}, false);
  // No trace in the selection.
  Select(3);
  // The selection is made complete and then loses its trace. The refusal must come before output
  // starts, so the console may not hold even one trace header.
  Set().CurrTrace = nullptr;
  qm::console_record::Clear();
  Click(kTargetToBook_ShowPulsedFill);
  EXPECT_NE(Console().find("Cannot write: no valid selection in Tree!"), std::string::npos);
  EXPECT_EQ(Console().find("TRACE_"), std::string::npos);
  // The file cannot be opened.
  Select(0);
  // Makes the first opening fail with an access error. The reset after the call matters, as the
  // tables written later need working file calls.
  pf::FailFileCall(pf::FileCall::Open, 1, EACCES, true);
  qm::console_record::Clear();
  EXPECT_EQ(ToFile(kTargetToFile_ShowPulsedFill, "refused.asc"), "<none>");
  pf::ResetFileCalls();
  EXPECT_NE(Console().find("Problems opening ASCII file."), std::string::npos);
  // The disk is full: one report, the walk flags cleared.
  SetMark_Tree(Get_Tree(Sweeps()[2], 2), true);
  pf::FailFileCall(pf::FileCall::Write, 1, ENOSPC, true);
  qm::console_record::Clear();
  ToFile(kMarkedToFile_ShowPulsedFill, "full.asc");
  pf::ResetFileCalls();
  const std::string c = Console();
  const size_t first = c.find("Problems generating Parameter Table.");
  ASSERT_NE(first, std::string::npos) << c;
  // Searching on from just behind the first message proves that there is no second one, although
  // several levels of the walk pass the failure upwards.
  EXPECT_EQ(c.find("Problems generating Parameter Table.", first + 1), std::string::npos);
  EXPECT_FALSE(State_StimBase.MarkedOnly);
  EXPECT_FALSE(State_StimBase.MarkedTargetsOnly);
}

// The fields of one written line: separated by the separator outside quotes, fill blanks
// dropped, quotes taken off.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  std::string field;
  bool quoted = false;
  auto close = [&] {
    // Fill blanks are removed first and the quotes after that, so blanks inside the quotes
    // survive. A field of blanks alone becomes an empty text and keeps its place in the list.
    const size_t b = field.find_first_not_of(' ');
    const size_t e = field.find_last_not_of(' ');
    std::string f = b == std::string::npos ? "" : field.substr(b, e - b + 1);
    if (f.size() >= 2 && f.front() == '"' && f.back() == '"') f = f.substr(1, f.size() - 2);
    out.push_back(f);
    field.clear();
  };
  for (size_t i = 0; i < line.size(); ++i) {
    // The quote sign changes the state and is still added to the field, to be taken off in close.
    // A line with "a, b" in quotes followed by 12 therefore gives two fields, not three.
    if (line[i] == '"') quoted = !quoted;
    if (!quoted && line.compare(i, 2, ", ") == 0) {
      close();
      // Together with the step of the loop this passes over both characters of the separator.
      ++i;
      continue;
    }
    field += line[i];
  }
  close();
  return out;
}

// The record lines read by their titles: a title line names the columns of the lines of its
// level that follow it (the level is the header's stem, "SWEEP" of "SWEEP_1_1_2").
using Titled = std::map<std::string, std::string>;
std::map<std::string, Titled> ReadByTitles(const std::vector<std::string>& lines) {
  std::map<std::string, Titled> records;
  std::map<std::string, std::vector<std::string>> titles;
  std::vector<std::string> pending;
  for (const std::string& l : lines) {
    std::vector<std::string> f = Fields(l);
    if (l[l.find_first_not_of(' ')] == '"' && f.front() == "Header") {
      // A title line does not say which level it belongs to, so it waits until the next record
      // line shows its header. From then on it names the columns of that level until another title
      // line replaces it.
      pending = std::move(f);
      continue;
    }
    const std::string level = f.front().substr(0, f.front().find('_'));
    if (!pending.empty()) titles[level] = std::move(pending);
    pending.clear();
    const std::vector<std::string>& t = titles[level];
    // A missing or additional separator changes the number of fields, so this finds a shifted line
    // before its values are compared under the wrong titles.
    EXPECT_EQ(f.size(), t.size()) << l;
    Titled& r = records[f.front()];
    for (size_t i = 0; i < f.size() && i < t.size(); ++i) r[t[i]] = f[i];
  }
  return records;
}

// Every column of a table with titles, at the series, sweep and trace levels, holds the field
// its title names: each record's fields set apart from one another and read back by title.
TEST_F(ShowPulsedTableTest, EveryTitledColumnHoldsTheFieldItsTitleNames) {
  Settings_Setup.ScientUnits = true;
  Settings_Setup.NotebookDigits = 16;  // ten significant digits
  OpenWindow();
  SweepRecord* sweep = Sweeps()[1];
  auto* series = static_cast<SeriesRecord*>(GetParent_Tree(sweep));
  auto* trace = static_cast<TraceRecord*>(Get_Tree(sweep, 1));
  std::strcpy(series->Label, "ser-label");
  std::strcpy(series->Comment, "the comment");
  std::strcpy(series->MethodName, "the method");
  std::strcpy(series->Username, "the user");
  // The record says 7 while the series holds three sweeps. "Number Sweeps" and "Entries" must
  // therefore differ, which shows that the second is counted from the tree.
  series->NumberSweeps = 7;
  for (int32_t j = 0; j < 6; ++j) series->SeUserParams[j] = 10.5 + j;
  std::strcpy(sweep->Label, "swp-label");
  sweep->StimCount = 4;
  sweep->Temperature = 21.25;
  for (int32_t i = 0; i < 10; ++i) sweep->SwUserParams[i] = 100.25 + i;
  sweep->RMSNoise = 3.5e-12;
  sweep->PipPressure = 0.75;
  // Written as sixteen binary digits with the highest first: 0x0005 ends in 101, and 0x0300 has
  // its two ones in the upper byte.
  sweep->DigitalIn = 0x0005;
  sweep->DigitalOut = 0x0300;
  std::strcpy(trace->Label, "tra-label");
  trace->AverageCount = 3;
  trace->LeakNumber = 4;
  trace->LeakTraces = 5;
  trace->RecordingMode = 3;
  trace->DataFactor = 1.25e-3;
  trace->TimeOffset = 0.0125;
  std::strcpy(trace->YUnit, "A");
  std::strcpy(trace->XUnit, "s");
  trace->XStart = 0.002;
  trace->YOffset = 1.5e-12;
  trace->YRange = 2.5e-9;
  trace->YMin = -1.25e-9;
  trace->YMax = 2.25e-9;
  trace->ZeroData = 6.5e-12;
  trace->Bandwidth = 2900;
  trace->DAChannel = 2;
  trace->AdcChannel = 6;
  trace->Holding = -0.07;
  trace->PipetteResistance = 4.5e6;
  trace->CellPotential = -0.065;
  trace->SealResistance = 2.5e9;
  trace->CSlow = 1.75e-11;
  // The record stores a conductance but the column shows a resistance, so the table has to form
  // the reciprocal and give back 8e6.
  trace->GSeries = 1.0 / 8e6;
  trace->RsValue = 0.45;
  trace->GLeak = 1.5e-9;
  trace->MConductance = 2.75e-9;
  Select(2);
  Levels({kSeriesTitle_ShowPulsedFill, kSweepTitle_ShowPulsedFill, kTraceTitle_ShowPulsedFill},
         true);
  // Switches on each write flag from the series header to the end of the trace rows. The step of 3
  // leaves the LF flags between them off, so each record stays on one line.
  for (int32_t r = 141; r <= 603; r += 3) FlagsPtr_ShowPulsedBase[r] = 1;
  const std::map<std::string, Titled> records =
      ReadByTitles(Lines(ToFile(kTargetToFile_ShowPulsedFill, "titled.asc")));

  std::string text;
  auto number = [](const std::string& s) { return std::strtod(s.c_str(), nullptr); };
  auto check = [&](const std::string& header, const std::map<std::string, std::string>& texts,
                   const std::map<std::string, double>& reals) {
    ASSERT_TRUE(records.count(header)) << header;
    const Titled& got = records.at(header);
    std::set<std::string> titles;
    for (const auto& [title, value] : got) titles.insert(title);
    std::set<std::string> expected;
    for (const auto& [title, value] : texts) expected.insert(title);
    for (const auto& [title, value] : reals) expected.insert(title);
    // The sets of titles must be equal, so a column too many fails just as a missing one does. The
    // lists checked below have 17 titles for the series, 22 for the sweep and 39 for the trace,
    // the same as the row counts of this kind.
    EXPECT_EQ(titles, expected) << header;
    for (const auto& [title, value] : texts) {
      if (got.count(title)) {
        EXPECT_EQ(got.at(title), value) << header << " " << title;
      }
    }
    for (const auto& [title, value] : reals) {
      if (got.count(title)) {
        // The tolerance is relative, because the values run from about 1e-12 to 1e9. For an
        // expected 0 it becomes 0, and the field has to be exactly that.
        EXPECT_NEAR(number(got.at(title)), value, 1e-9 * std::fabs(value))
            << header << " " << title << ": " << got.at(title);
      }
    }
  };

  std::string date, time, timer;
  TimeToDate_ShowPulsedProcs(series->Time, date);
  TimeOfDay_ShowPulsedProcs(series->Time, time);
  auto* first = static_cast<SweepRecord*>(Get_Tree(series, 1));
  // A series has a start time but takes its timer from its first sweep: the difference between
  // that sweep's timer and time is added to the start of the series.
  TimeOfDay_ShowPulsedProcs(series->Time + first->Timer - first->Time, timer);
  check("SERIES_1_1",
        {{"Header", "SERIES_1_1"}, {"Label", "ser-label"}, {"User Name", "the user"},
         {"Date", date}, {"Time", time}, {"Timer", timer}, {"Method", "the method"},
         {"Comment", "the comment"}},
        {{"Count", 1}, {"Entries", 3}, {"Number Sweeps", 7}, {"Aux1", 10.5}, {"Aux2", 11.5},
         {"Aux3", 12.5}, {"Aux4", 13.5}, {"Aux5", 14.5}, {"Aux6", 15.5}});

  std::string sweepTime, sweepTimer;
  TimeOfDay_ShowPulsedProcs(sweep->Time, sweepTime);
  TimeOfDay_ShowPulsedProcs(sweep->Timer, sweepTimer);
  std::map<std::string, double> sweepReals = {
      {"Count", 2}, {"Entries", 2}, {"Stim. Count", 4}, {"Temperature", 21.25},
      {"RMS-Noise", 3.5e-12}, {"Pipette Pressure", 0.75}};
  for (int32_t i = 0; i < 10; ++i) sweepReals["User" + std::to_string(i + 1)] = 100.25 + i;
  check("SWEEP_1_1_2",
        {{"Header", "SWEEP_1_1_2"}, {"Label", "swp-label"}, {"Time", sweepTime},
         {"Timer", sweepTimer}, {"Digital In", "0000000000000101"},
         {"Digital Out", "0000001100000000"}},
        sweepReals);

  std::string kind, format, mode;
  // The expected texts come from the decoders themselves. This test is about the right column; the
  // wording of the codes is checked elsewhere.
  DecodeDataKind_ShowPulsedProcs(*trace, kind);
  DecodeDataFormat_ShowPulsedProcs(trace->DataFormat, format);
  DecodeMode_ShowPulsedProcs(trace->RecordingMode, mode);
  check("TRACE_1_1_2_1",
        {{"Header", "TRACE_1_1_2_1"}, {"Label", "tra-label"},
         {"File Offset", std::to_string(trace->Data)}, {"Recording Mode", mode},
         {"Amplifier", ""}, {"Data Kind", kind}, {"Data Format", format}, {"Y-unit", "A"},
         {"X-unit", "s"}, {"Int.Sol.", "S1"}, {"Ext.Sol.", "S5"}},
        {{"Count", 1}, {"Data Points", trace->DataPoints}, {"Average Count", 3},
         {"Leak Count", 4}, {"Leak Traces", 5}, {"Data Factor", 1.25e-3},
         {"Time Offset", 0.0125}, {"X-interval", trace->XInterval}, {"X-start", 0.002},
         {"Y-Offset", 1.5e-12}, {"Y-range", 2.5e-9}, {"Y-min", -1.25e-9}, {"Y-max", 2.25e-9},
         {"Zero Offset", 6.5e-12}, {"Bandwidth", 2900}, {"DA Channel", 2}, {"AD Channel", 6},
         {"Holding", -0.07}, {"Pip. Resistance", 4.5e6}, {"Cell Potential", -0.065},
         {"Seal Resistance", 2.5e9}, {"C-slow", 1.75e-11}, {"R-series", 8e6},
         {"Rs-value", 0.45}, {"Leak Comp.", 1.5e-9}, {"M-conductance", 2.75e-9},
         {"Int. Sol. Value", 0}, {"Ext. Sol. Value", 0}});
}

// A trace's solution values are those of the set's solutions, in the pane and in the table.
TEST_F(ShowPulsedTableTest, SolutionValuesAreThoseOfTheSetsSolutions) {
  Settings_Setup.ScientUnits = true;
  Settings_Setup.NotebookDigits = 12;
  OpenWindow();
  SolutionRecord* internal = nullptr;
  SolutionRecord* external = nullptr;
  // Locate gives a pointer to the record inside the set, so the values assigned below change the
  // set's own solutions. They are set before the window gets its target, which is when the pane
  // fetches them.
  ASSERT_TRUE(Locate_SolFile(Set().SolRoot, 1, internal));
  ASSERT_TRUE(Locate_SolFile(Set().SolRoot, 5, external));
  internal->NumericValue = 0.0018;
  external->NumericValue = 0.0025;
  Select(4);
  TreeHandle& t = Set();
  Target_ShowPulsed(&t, t.CurrGroup, t.CurrSeries, t.CurrSweep, t.CurrTrace, 4);
  EXPECT_DOUBLE_EQ(Item(492)->OwnStore.LReal, 0.0018);
  EXPECT_DOUBLE_EQ(Item(498)->OwnStore.LReal, 0.0025);
  Levels({kTraceTitle_ShowPulsedFill}, true);
  FlagsPtr_ShowPulsedBase[492] = FlagsPtr_ShowPulsedBase[498] = 1;
  const std::map<std::string, Titled> records =
      ReadByTitles(Lines(Notebook(kTargetToBook_ShowPulsedFill)));
  ASSERT_TRUE(records.count("TRACE_1_1_2_1"));
  const Titled& line = records.at("TRACE_1_1_2_1");
  EXPECT_NEAR(std::strtod(line.at(Text(493)).c_str(), nullptr), 0.0018, 1e-9);
  EXPECT_NEAR(std::strtod(line.at(Text(499)).c_str(), nullptr), 0.0025, 1e-9);
}

TEST_F(ShowPulsedTableTest, CopyPutsThePaneFieldsOnTheClipboardAsTitledLines) {
  OpenWindow();  // the trace pane is active
  Select(4);
  // Trace switch off in the information group: the trace pane's copy still lists its fields.
  uint8_t* info = FlagGroup_ShowPulsedBase(0);
  std::memset(info + 21, 0, 954 - 21 + 1);
  // Two rows are on, the header and the data points, but the level switch at
  // kTraceTitle_ShowPulsedFill stays off. Copy must list the fields of the active pane all the
  // same and leave that switch as it found it.
  info[393] = info[402] = 1;
  Copy_ShowPulsed();
  std::vector<uint8_t> data;
  ASSERT_EQ(pf::GetClipboardFlavor(pf::kFlavorText, data), pf::kClipboardOk);
  // The clipboard delivers bytes with a length and not a C string, so the text is built from the
  // range.
  const std::string text(data.begin(), data.end());
  const std::string points = std::to_string(static_cast<TraceRecord*>(Get_Tree(Sweeps()[1], 1))->DataPoints);
  EXPECT_NE(text.find(Text(394) + ":\tTRACE_1_1_2_1\r"), std::string::npos) << text;
  EXPECT_NE(text.find(Text(403) + ":\t" + points + "\r"), std::string::npos) << text;
  // Fields only, no fill blanks; the switch is back off.
  EXPECT_EQ(text.find("  "), std::string::npos) << text;
  EXPECT_EQ(info[kTraceTitle_ShowPulsedFill], 0);
}

}  // namespace

namespace {

class ShowPulsedScanTest : public ShowPulsedTableTest {
 protected:
  void SetUp() override {
    ShowPulsedTableTest::SetUp();
    // The base has just turned the option off, so it is turned on after it; OpenWindow runs later
    // and builds the scan rows from it.
    Settings_Setup.SECM = true;
  }
};

TEST_F(ShowPulsedScanTest, AScanSeriesWritesItsScanLineAndFillsTheScanPane) {
  OpenWindow();
  auto* series = static_cast<SeriesRecord*>(GetParent_Tree(Sweeps()[1]));
  // Four bytes are copied, the three letters and their ending zero. This signature is what makes
  // the series count as a scan.
  std::memcpy(series->Scan.Tag, "SCM", 4);
  series->Scan.ScanMode = 3;
  series->Scan.MatrixXIndex = 7;
  Select(2);
  Levels({kSeriesTitle_ShowPulsedFill}, false);
  FlagsPtr_ShowPulsedBase[753] = 1;                              // the scan line with the series
  FlagsPtr_ShowPulsedBase[kScanTitle_ShowPulsedFill + 1] = 1;    // its titles
  FlagsPtr_ShowPulsedBase[606] = FlagsPtr_ShowPulsedBase[702] = 1;
  std::string mode;
  DecodeScanMode_ShowPulsedProcs(3, mode);
  const std::vector<std::string> lines = Lines(Notebook(kTargetToBook_ShowPulsedFill));
  // One series line, the scan titles and the scan values. The series has no title line, because
  // Levels was called without titles and only the scan's title flag was added.
  ASSERT_EQ(lines.size(), 3u) << Notebook(kTargetToBook_ShowPulsedFill);
  EXPECT_EQ(Heads(lines)[0], "SERIES_1_1");
  EXPECT_NE(lines[1].find("\"" + Text(607) + "\""), std::string::npos) << lines[1];
  EXPECT_EQ(Heads({lines[2]})[0], mode);
  EXPECT_NE(lines[2].find(", "), std::string::npos);
  // Row 702 is the last one switched on, so its value, the 7 entered above, ends the line.
  EXPECT_EQ(lines[2].substr(lines[2].size() - 1), "7");
  // The pane: a depth scan increments along Z.
  Target_ShowPulsed(&Set(), Set().CurrGroup, series, Sweeps()[1], Get_Tree(Sweeps()[1], 1), 2);
  EXPECT_EQ(Text(679), "Z Increment");
  EXPECT_EQ(Text(606), mode);
  // Without the signature the series has no scan line.
  series->Scan.Tag[0] = 0;
  // The first byte alone spoils the signature. The scan flags are still on, yet only the series
  // line remains.
  EXPECT_EQ(Lines(Notebook(kTargetToBook_ShowPulsedFill)).size(), 1u);
}

}  // namespace
