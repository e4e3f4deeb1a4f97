// The editor's item procedures, called as the framework calls them: a stand-in editor window
// whose items are bound to the current event's fields, the value before the user's change kept
// as the window's last action, and the selection state set.
#include <gtest/gtest.h>

#include <string>

#include "Alert.h"
#include "DialogTestRig.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ProtBase.h"
#include "ProtFile.h"
#include "ProtProcs.h"
#include "ProtTree.h"
#include "ScriptedResponder.h"
#include "StimBase.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"

namespace pf = qm::platform;
namespace K = qm::ProtKind;
using qm::test::SpecDialog;

namespace {

class ProtItemsTest : public ::testing::Test {
protected:
  void SetUp() override {
    InitModule_ProtTree();
    InitModule_ProtFile();
    InitEvents_ProtProcs();
    pf::SetScriptedResponses(true);
    savedState_ = State_StimBase;
    State_StimBase.ExecutingProtocol = false;
    ActiveSelectionMode_ModDialogTools = kSelectionFinished;
    ASSERT_TRUE(AllocateProtocol_ProtProcs());
    Assign_Strings(Protocol_ProtBase->Name, "Main");
    ASSERT_TRUE(editor_.Open("Ed"));
  }
  void TearDown() override {
    Shutdown_Tree(ProtocolTree_ProtBase);
    InitEvents_ProtProcs();
    State_StimBase = savedState_;
    ActiveSelectionMode_ModDialogTools = 0;
  }

  // Makes an event of the kind the current one.
  static ProtocolEventRecord* Make(ProtocolEventKind kind) {
    int32_t index = 0;
    bool wasEmpty = false;
    EXPECT_TRUE(InsertItem_ProtProcs(kind, true, index, wasEmpty));
    DoScroll_ProtProcs(CurrentEvent_ProtBase);
    return Event_ProtBase;
  }
  // Binds editor item 1 to a byte field of the event.
  void BindByte(uint8_t* field) {
    DialogItem& it = editor_.Item(1);
    it.ValueType = kByteValue;
    it.Variable = field;
    it.Executable = it.Enabled = it.Visible = true;
    it.Minimum = 0;
    it.Maximum = 255;
  }
  // The user sets the byte: the framework keeps the value before, then the new one is stored.
  void Choose(uint8_t* field, uint8_t value) {
    DialogRecord* d = &editor_.record;
    StoreItemValue_ModDialog(d, 1, d->LastAction, false);
    *field = value;
    DialogPtr_ModDialog = d;
  }

  qm::test::DialogTestRig rig_;
  SpecDialog editor_{{{kFramedNumberItem, "Op", "", 10, 30, 120, 20}}};
  StateRecord savedState_{};
};

}  // namespace

TEST_F(ProtItemsTest, TheInputOperationKeepsATitleOnceTyped) {
  ProtocolEventRecord* e = Make(K::SetDac);
  SetDacParams& p = e->Params.SetDac;
  BindByte(&p.DacOp);
  Choose(&p.DacOp, 26);
  SetDacOp_ProtProcs();
  EXPECT_EQ(p.DacOp, 26);
  EXPECT_STREQ(p.DacText, "-- title --");

  Assign_Strings(p.DacText, "Holding:");
  Choose(&p.DacOp, 26);
  SetDacOp_ProtProcs();
  EXPECT_STREQ(p.DacText, "Holding:");

  p.DacSource = 40;
  Choose(&p.DacOp, 16);  // a user value: the operand is limited to the 32 values
  SetDacOp_ProtProcs();
  EXPECT_EQ(p.DacOp, 16);
  EXPECT_STREQ(p.DacText, "");
  EXPECT_EQ(p.DacSource, 0);

  // The same rule for value events: leaving the input clears the title.
  ProtocolEventRecord* v = Make(K::Value);
  ValueParams& q = v->Params.Value;
  BindByte(&q.ValueOp);
  Choose(&q.ValueOp, 28);
  SetValOp1_ProtProcs();
  EXPECT_STREQ(q.ValueText, "-- title --");
  Choose(&q.ValueOp, 0);
  SetValOp1_ProtProcs();
  EXPECT_EQ(q.ValueOp, 0);
  EXPECT_STREQ(q.ValueText, "");

  // Nothing happens while the user still holds the popup.
  ActiveSelectionMode_ModDialogTools = kStillSelecting;
  Choose(&q.ValueOp, 28);
  SetValOp1_ProtProcs();
  EXPECT_STREQ(q.ValueText, "");
}

TEST_F(ProtItemsTest, FileBoxesExcludeEachOtherButNotClose) {
  FileParams& f = Make(K::File)->Params.File;
  f.NewExperiment = f.UpdateFile = f.FileStatus = f.CloseFile = 1;
  f.NewGroup = 1;
  DoNewGroup_ProtProcs();
  EXPECT_EQ(f.NewGroup, 1);
  EXPECT_EQ(f.NewExperiment + f.UpdateFile + f.FileStatus, 0);
  EXPECT_EQ(f.CloseFile, 1);
  f.FileStatus = 1;
  DoFileStatus_ProtProcs();
  EXPECT_EQ(f.NewGroup, 0);
  EXPECT_EQ(f.FileStatus, 1);
}

TEST_F(ProtItemsTest, ChainListsAskBeyondTheirEntriesAndRefuseTheProtocolItself) {
  ASSERT_TRUE(AllocateProtocol_ProtProcs());
  Assign_Strings(Protocol_ProtBase->Name, "Other");
  ScrollProtocol_ProtProcs(5, 1, 0);
  TextParams& t = Make(K::Chain)->Params.Text;

  pf::ScriptedAnswer one = pf::AnswerItem(pf::PromptKind::Dialog, 1);
  one.texts = {{4, "1"}};
  pf::QueueAnswer(one);
  DoProtList_ProtProcs(40);
  EXPECT_TRUE(pf::TranscriptContains("Index of Protocole to select:"));
  EXPECT_EQ(qm::AlertsShown().back(), "A Protocol cannot chain to itself.");
  EXPECT_STREQ(t.Text, "");

  DoProtList_ProtProcs(2);
  EXPECT_STREQ(t.Text, "Other");
  DoProtList_ProtProcs(9);
  EXPECT_EQ(qm::ConsoleAlertLines().back(), "Protocol-9 not found.");

  Assign_Strings(t.Text, "  Main ");
  FindProtocol_ProtProcs();
  EXPECT_EQ(qm::AlertsShown().back(), "A Protocol cannot chain to itself.");
}

TEST_F(ProtItemsTest, DigitalOutputsAndIfChannelsStayInRange) {
  State_StimBase.MaxDigitalBit = 7;
  DigitalParams& d = Make(K::SetOneDig)->Params.Digital;
  d.DigBit = 12;
  CheckDigNumber_ProtProcs();
  EXPECT_EQ(d.DigBit, 7);

  IfParams& p = Make(K::If)->Params.If;
  ASSERT_EQ(Event_ProtBase->Kind, K::If);
  p.IfLeftSource = 1;  // digital input
  p.IfLeftChannel = 12;
  p.IfOperator = 4;
  DoIfLSource_ProtProcs();
  EXPECT_EQ(p.IfLeftChannel, 7);
  EXPECT_EQ(p.IfOperator, 4);
  p.IfLeftSource = 13;  // batch input allows "contains" and "contains not" only
  DoIfLSource_ProtProcs();
  EXPECT_EQ(p.IfOperator, 0);
  DoIfRSource_ProtProcs(6);
  EXPECT_EQ(p.IfRightSource, 17);
  EXPECT_EQ(UpdateIfRSource_ProtProcs(), 6);
}
