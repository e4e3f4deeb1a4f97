// The solution base as a partner reaches it through the batch channel: the Solution Base
// window's items answer and change the base before the window was ever opened, and the I/O
// control window's solution lists follow every change of the base (a solution the editor adds,
// renames or deletes, one a save takes over from another program) without waiting for the
// editor's Done.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "ModDialog.h"
#include "SettingsRecord.h"
#include "SolutionPartnerRig.h"
#include "StimBase.h"

namespace {

enum : int32_t { kDone = 1, kDuplicate = 6, kDelete = 7, kNext = 8, kName = 13 };

using Solutions = std::vector<std::pair<int32_t, std::string>>;

class SolutionBaseBySetTest : public qm::test::SolutionPartnerRig {
 protected:
  void SetUp() override {
    SolutionPartnerRig::SetUp();
    Settings_Setup.ExtSols[0] = 1;
    // The base of the start: two solutions in its file, loaded by the program's start.
    StoreFile({{1, "Normal Frog Ringer"}, {2, "Low Ca Ringer"}});
    ASSERT_TRUE(Initialize_SolFile());
    ASSERT_NE(SolBaseTree_SolutionDialog, nullptr);
    StartPartner();
  }
  static void StoreFile(const Solutions& solutions) { StoreBaseFile(BasePath(), solutions); }
  // The user's click on an item of the editor, as the framework plays it.
  static void Click(int32_t item) {
    MacroItem m{};
    m.ItemNumber = int16_t(item);
    m.Value.Bytes[0] = 1;
    PlaybackItem_ModDialog(&Dialog_SolFile, m, true);
  }
  static void Type(int32_t item, const std::string& text) {
    MacroItem m{};
    m.ItemNumber = int16_t(item);
    Assign_Strings(m.Text, text.c_str(), int(text.size()) - 1);
    PlaybackItem_ModDialog(&Dialog_SolFile, m, true);
  }
};

TEST_F(SolutionBaseBySetTest, TheBaseWindowsItemsAnswerAndActBeforeItIsOpened) {
  ASSERT_FALSE(Dialog_SolFile.Shown);
  const std::vector<std::string> before = {"Reply_Get Entries 2 entries",
                                           "Reply_Get Name Normal Frog Ringer",
                                           "Reply_Get Value 1.8000m", "Reply_Get pH 7.2000 "};
  EXPECT_EQ(peer_.Ask({"Get Solution Entries", "Get Solution Name", "Get Solution Value",
                       "Get Solution pH"}),
            before);
  // A Set changes the base's solution the window shows, and marks the base changed.
  EXPECT_EQ(peer_.One("Set Solution Value 0.0003"), "");
  EXPECT_DOUBLE_EQ(BaseAt(1)->NumericValue, 0.0003);
  EXPECT_TRUE(State_StimBase.SolModified);
  EXPECT_EQ(peer_.One("Get Solution Value"), "Reply_Get Value 300.00\xC2\xB5");
  // Stepping hidden moves to the next solution; opening shows that one, as Get answered it.
  EXPECT_EQ(peer_.One("Set Solution Next"), "");
  EXPECT_EQ(peer_.One("Get Solution Name"), "Reply_Get Name Low Ca Ringer");
  Edit_SolFile();
  ASSERT_TRUE(Dialog_SolFile.Shown);
  EXPECT_EQ(qm::solution_dialog::Shown(), BaseAt(2));
  EXPECT_EQ(peer_.One("Get Solution Entries"), "Reply_Get Entries 2 entries");
  // A base loaded anew (another file chosen) is what the hidden window answers next.
  Click(kDone);
  ShutdownSolBase_SolutionDialog();
  StoreFile({{3, "High K"}, {4, "Zero Ca"}, {5, "TTX"}});
  ASSERT_TRUE(Activate_SolFile());
  EXPECT_EQ(peer_.Ask({"Get Solution Entries", "Get Solution Name"}),
            (std::vector<std::string>{"Reply_Get Entries 3 entries", "Reply_Get Name High K"}));
}

TEST_F(SolutionBaseBySetTest, TheIOListsFollowEveryChangeOfTheBase) {
  Edit_SolFile();
  Click(kNext);
  AnswerNumber("4");
  Click(kDuplicate);  // "4: Low Ca Ringer" at position 3; the editor stays open
  ASSERT_EQ(Indexes(SolBaseRoot_SolutionDialog), (std::vector<int32_t>{1, 2, 4}));
  EXPECT_EQ(peer_.One("Set I ExtSol 4"), "");
  EXPECT_EQ(peer_.One("Get I ExtSolList"), "Reply_Get ExtSolList 4: Low Ca Ringer");
  EXPECT_EQ(peer_.One("Set I ExtSol 1"), "");
  EXPECT_EQ(peer_.One("Set I ExtSolList \"4: Low Ca Ringer\""), "");
  EXPECT_EQ(Settings_Setup.ExtSols[0], 4);
  // Renamed in the editor: the list shows the new name at once.
  Type(kName, "Low Ca Ringer 2");
  EXPECT_EQ(peer_.One("Get I ExtSolList"), "Reply_Get ExtSolList 4: Low Ca Ringer 2");
  // Deleted: its entry goes, and the number in use is shown as not in the base.
  qm::ScriptChoiceAnswer(1);
  Click(kDelete);
  EXPECT_EQ(peer_.One("Get I ExtSolList"), "Reply_Get ExtSolList undefined");
  EXPECT_EQ(peer_.One("Set I ExtSolList \"2: Low Ca Ringer\""), "");
  EXPECT_EQ(Settings_Setup.ExtSols[0], 2);
  Click(kDone);
  // A save that takes over what another program saved in the file since: listed at once.
  StoreFile({{1, "Normal Frog Ringer"}, {2, "Low Ca Ringer"}, {5, "Added there"}});
  State_StimBase.ShowAlerts = false;  // a partner's save merges without asking
  State_StimBase.SolModified = true;
  AnswerSave(BasePath());
  ASSERT_TRUE(Save_SolFile());
  State_StimBase.ShowAlerts = true;
  ASSERT_EQ(Indexes(SolBaseRoot_SolutionDialog), (std::vector<int32_t>{1, 2, 5}));
  EXPECT_EQ(peer_.One("Set I ExtSolList \"5: Added there\""), "");
  EXPECT_EQ(Settings_Setup.ExtSols[0], 5);
}

}  // namespace
