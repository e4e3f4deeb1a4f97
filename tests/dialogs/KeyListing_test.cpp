// The command-key listing on the console and in the key file with its backups.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "DialogTestRig.h"
#include "DialogUt.h"
#include "MacEnv.h"
#include "MacrosTools.h"
#include "ModMenus.h"
#include "Setup.h"
#include "StimBase.h"

namespace {

using qm::test::DialogTestRig;
using qm::test::SpecDialog;

// Gives two menus and one dialog a known set of command keys, then checks the text the program
// writes about them. SetUp resets the modules and builds this fixed set, and both tests start from
// it. The first test reads the listing back from the recorded console lines; the second saves it
// to a key file in the rig's folder and compares file contents after repeated saves. The settings
// are global and the second test changes them, so they are copied before a test and put back after
// it.
class KeyListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Settings_Setup;
    InitModule_MacrosTools();
    InitModule_DialogUt();
    InitModule_ModMenus();
    CreateMenu_ModMenus(FileMenu_ModMenus, "File");
    AppendItem_ModMenus(FileMenu_ModMenus, "Open");
    SetCommandKey_ModMenus(FileMenu_ModMenus, 1, 'O');
    CreateMenu_ModMenus(EditMenu_ModMenus, "Edit");
    // The separator takes a number too, so Copy is item 4 and Paste item 5 in the calls below. The
    // last argument is the index of the final character, not the length: 3 for "Undo".
    for (const char* text : {"Undo", "-", "Cut", "Copy", "Paste"})
      AppendItem_ModMenus(EditMenu_ModMenus, text, int(std::strlen(text)) - 1);
    SetCommandKey_ModMenus(EditMenu_ModMenus, 1, 'Z');
    SetCommandKey_ModMenus(EditMenu_ModMenus, 4, 'C');
    // Undo and Copy are listed behind a semicolon, Paste on a plain line; this one different key
    // lets the listing test see both forms.
    SetCommandKey_ModMenus(EditMenu_ModMenus, 5, 'P');  // not the standard V
    ASSERT_TRUE(dlg_.Open("Osci"));
    Assign_Strings(dlg_.record.WindowName, "Oscilloscope");
    DialogRecord* d = &dlg_.record;
    for (int i = 1; i <= 4; ++i) FillProcField_ModDialogUt(d, i, nullptr, nullptr, nullptr);
    SetCommandKey_ModDialogUt(d, 1, 2, 'g', 1, false, true);
    SetListCommandKeys_ModDialogUt(d, 2, 2, 'n', 2, 'p', 1, false, true);
    SetCommandKey_ModDialogUt(d, 3, 1, 'x', 0, false, true);  // code 1: no key
  }
  void TearDown() override {
    InitModule_ModMenus();
    qm::dialog::ResetMacroNotation();
    Settings_Setup = saved_;
  }
  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // Binary mode keeps line ends as they are on disk, so whole files can be compared. A file that
  // can't be opened reads as an empty string.
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Both texts must be on the same line, with the prefix at its very start; an empty part accepts
  // any line with that prefix.
  static bool Has(const std::vector<std::string>& lines, const std::string& prefix,
                  const std::string& part) {
    for (const auto& l : lines)
      if (l.rfind(prefix, 0) == 0 && l.find(part) != std::string::npos) return true;
    return false;
  }

  DialogTestRig rig_;
  SettingsRecord saved_;
  SpecDialog dlg_{{{kButtonItem, "Go", "Go", 10, 30, 60, 20},
                   {kListItem, "Chan", "", 80, 30, 80, 20},
                   {kButtonItem, "Stop", "Stop", 10, 60, 60, 20},
                   {kButtonItem, "Plain", "Plain", 80, 60, 60, 20}},
                  {},
                  [](DialogRecord* d) {
                    CreateMenuList_ModDialogUt(d, 2, "");
                    AddListItem_ModDialogUt(d, 2, "AD-0");
                  }};
};

TEST_F(KeyListingTest, ListingOfMenuAndDialogKeys) {
  // Leaves an unfinished line on the console. The header is searched for as a whole line, so it is
  // found only if the listing starts on a fresh one.
  WriteString_TermIO("pending");
  ListKeys_DialogUt();
  const std::vector<std::string>& all = qm::console_record::Lines();
  auto start = std::find(all.begin(), all.end(), "MACRO-FILE 900");
  ASSERT_NE(start, all.end());
  // The length test avoids reading past the end when the header is the last line; "?" then makes
  // the check fail.
  EXPECT_EQ(all.end() - start > 1 ? *(start + 1) : "?", "");
  const std::vector<std::string> lines(start, all.end());
  EXPECT_TRUE(Has(lines, "; MACRO-FILE -> Menu Keys", ""));
  EXPECT_TRUE(Has(lines, "  @  File", "\"Open\""));
  EXPECT_TRUE(Has(lines, ";     the standard keys should not be changed:", ""));
  EXPECT_TRUE(Has(lines, "; @  Edit", "\"Copy\""));  // the standard Copy key stays as it is
  EXPECT_TRUE(Has(lines, "; @  Edit", "\"Undo\""));
  EXPECT_TRUE(Has(lines, "  @  Edit", "\"Paste\""));
  EXPECT_TRUE(Has(lines, "; Oscilloscope -> Osci", ""));
  // Item keys in the word form, which reads back to the same key and modifiers.
  EXPECT_TRUE(Has(lines, "  Oscilloscope  Go", "Key Char g command"));
  EXPECT_TRUE(Has(lines, "  Oscilloscope  Chan", "Key Char n"));
  EXPECT_TRUE(Has(lines, "  Oscilloscope  Chan", "Key2 Char p"));
  // Stop was given code 1 and Plain no key at all, so neither may appear.
  EXPECT_FALSE(Has(lines, "  Oscilloscope  Stop", ""));
  EXPECT_FALSE(Has(lines, "  Oscilloscope  Plain", ""));
  // Names align at their columns.
  for (const auto& l : lines)
    if (l.rfind("  @  File", 0) == 0) {
      // Columns count from 0: the nine characters of the prefix are followed by ten more before
      // the quote at 19.
      EXPECT_EQ(l.find("\"Open\""), 19u);
      EXPECT_EQ(l.find("Key "), 44u);
    }
  EXPECT_TRUE(lines.back().empty());
}

TEST_F(KeyListingTest, SavingKeepsEveryPreviousListing) {
  const std::string folder = rig_.dir.path();
  Assign_Strings(Settings_Setup.CommonPath, folder.c_str(), int(folder.size()) - 1);
  Assign_Strings(ProgramName_StimBase, "Quellmar");
  const std::string key = folder + "/Quellmar.key";
  // The temporary stream closes at the end of this statement, so the backup is on disk before the
  // first save.
  std::ofstream(folder + "/Quellmar.k00") << "an older backup\n";

  SaveKeys_DialogUt();
  const std::string first = Read(key);
  EXPECT_EQ(first.rfind("MACRO-FILE 900\n\n", 0), 0u);
  // A key for Plain makes the second listing differ from the first, so the checks can tell the new
  // file from its backup.
  SetCommandKey_ModDialogUt(&dlg_.record, 4, 2, 'q', 1, false, true);
  SaveKeys_DialogUt();
  const std::string second = Read(key);
  EXPECT_NE(second.find("Plain"), std::string::npos);
  EXPECT_EQ(Read(folder + "/Quellmar.k00"), "an older backup\n");
  // Number 00 was taken, so the previous listing went to the next free one.
  EXPECT_EQ(Read(folder + "/Quellmar.k01"), first);
  EXPECT_TRUE(qm::AlertsShown().empty());

  // With every backup name taken nothing is saved.
  for (int i = 2; i <= 99; ++i) {
    // Adding 100 and dropping the first digit keeps two digits: 2 gives "102", then "02". With 00
    // and 01 present, all hundred names are now in use.
    const std::string n = std::to_string(100 + i).substr(1);
    std::ofstream(folder + "/Quellmar.k" + n) << "x";
  }
  SaveKeys_DialogUt();
  ASSERT_FALSE(qm::AlertsShown().empty());
  EXPECT_EQ(qm::AlertsShown().back(), "Keys not saved. Could not rename old key file.");
  EXPECT_EQ(Read(key), second);
}

}  // namespace
