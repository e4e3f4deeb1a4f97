// What a partner's Set line answers when the work it plays tells the user something on the
// way: a close that stored the set and gave the strays kept aside their names back did its
// work, and answers as done; what it gave back is told in the notebook.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BatchPeer.h"
#include "DataSetRig.h"
#include "FileIO.h"
#include "ModMenus.h"
#include "Stim.h"
#include "TermIO.h"

namespace {

using qm::test::ReadFileBytes;
using qm::test::WriteFileBytes;

class SetLineRepliesTest : public qm::test::DataSetRig {
 protected:
  void SetUp() override {
    DataSetRig::SetUp();
    InitModule_ModMenus();
    ASSERT_TRUE(peer_.Start(batch_.path()));
  }
  void TearDown() override {
    peer_.Stop();
    InitModule_ModMenus();
    DataSetRig::TearDown();
  }
  void AddStimulation(const std::string& name) {
    auto* stim = static_cast<StimulationRecord*>(Create_Tree(Set().StimTree, Set().StimRoot));
    ASSERT_NE(stim, nullptr);
    Assign_Strings(stim->EntryName, name.c_str());
  }
  qm::test::TempDir batch_;
  qm::test::BatchPeer peer_;
};

TEST_F(SetLineRepliesTest, ACloseThatGaveStraysTheirNamesBackAnswersDone) {
  Settings_Setup.UseBundle = true;
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true)) << qm::console_record::Text();
  AddStimulation("S1");
  AcquireSweep(true, 300, 11, 1);
  CloseFiles_FileIO(true);
  // A file under a name the set's own trees take while it is modified: kept aside at the open,
  // given its name back by the bundling close.
  const std::string stray = "a stray .pul file";
  WriteFileBytes(base + ".pul", stray);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << qm::console_record::Text();
  AcquireSweep(true, 300, 12, 1);

  MenuHandle menu = 0;
  CreateMenu_ModMenus(menu, "Probe");
  AppendItem_ModMenus(menu, "Close");
  SetItemProc_ModMenus(menu, 1, [] { CloseFiles_FileIO(true); });
  AppendMenu_ModMenus(menu);
  qm::console_record::Clear();
  EXPECT_EQ(peer_.Ask({"Set @ Probe Close"}), std::vector<std::string>{});
  EXPECT_EQ(State_StimBase.CurrTree == nullptr || !State_StimBase.CurrTree->DataFile.IsOpen,
            true);
  EXPECT_EQ(ReadFileBytes(base + ".pul"), stray);
  EXPECT_FALSE(Exists(base + "-kept-1.pul"));
  EXPECT_NE(qm::console_record::Text().find("\"cell.pul\""), std::string::npos)
      << qm::console_record::Text();
}

}  // namespace
