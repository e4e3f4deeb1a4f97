// A sequence that the controlling program makes, renames or deletes through the batch channel
// shows in the control window's row of sequence buttons at once, as the editor's own New
// shows it: the buttons' texts and their drawing follow the pool.
#include <gtest/gtest.h>

#include <string>

#include "BatchComm.h"
#include "BatchPeer.h"
#include "ControlDialog.h"
#include "ControlWindowRig.h"
#include "DialogTestRig.h"
#include "ITCBase.h"
#include "LoginLink.h"
#include "MacrosTools.h"
#include "PgfBase.h"
#include "PgfPool.h"
#include "ProtBase.h"
#include "ProtFile.h"
#include "ProtProcs.h"
#include "ProtRun.h"
#include "ProtTree.h"
#include "RealTime.h"
#include "SettingsRecord.h"
#include "SetupProcs.h"
#include "StimBase.h"
#include "StimFile.h"
#include "TSComm.h"
#include "TempDir.h"
#include "Tree.h"
#include "WindowSwitch.h"

namespace qp = qm::platform;

namespace {

constexpr int32_t PgButton(int32_t n) { return 17 + 2 * (n - 1); }

class BatchSequenceRowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedKind_ = ProgramKind_StimBase;
    qm::test::PrepareControlWindow();
    // The sequence checks of NewSequence: an interface of four DA and eight AD channels.
    savedDacs_ = NumberDacChannels_ITCBase;
    savedAdcs_ = NumberAdcChannels_ITCBase;
    savedMinSampling_ = MinSamplingTime_ITCBase;
    NumberDacChannels_ITCBase = 4;
    NumberAdcChannels_ITCBase = 8;
    MinSamplingTime_ITCBase = 5e-6;
    InitModule_StimFile();
    InitModule_PgfBase();
    ActiveSeqIndex_PgfBase = 1;
    SeqScrollOffset_PgfBase = 0;
    InitModule_MacrosTools();
    InitModule_WindowSwitch();
    InitModule_ProtRun();
    InitModule_ControlDialog();
    InitModules_TSComm();
    qm::ResetLogin();
    ASSERT_TRUE(GenDefPool_PgfPool());  // one sequence, "Test"
    ASSERT_TRUE(Initialize_ControlDialog());
    ASSERT_TRUE(peer_.Start(dir_.path()));
  }
  void TearDown() override {
    peer_.Stop();
    InitModules_TSComm();
    qm::ResetLogin();
    Shutdown_ControlDialog();
    Shutdown_Tree(ProtocolTree_ProtBase);
    InitEvents_ProtProcs();
    Shutdown_PgfPool();
    InitModule_PgfBase();
    InitModule_RealTime();
    NumberDacChannels_ITCBase = savedDacs_;
    NumberAdcChannels_ITCBase = savedAdcs_;
    MinSamplingTime_ITCBase = savedMinSampling_;
    ProgramKind_StimBase = savedKind_;
  }

  static std::string Text(int32_t n) {
    return qm::dialog::Text(ItemVector_ControlDialog[n]->Text);
  }
  // The button's pixels as the window drew them, to see a change of its text.
  static std::vector<qp::Color16> Pixels(int32_t n) {
    qp::DrawPort* port = Dialog_ControlDialog.GraphWin->window;
    std::vector<qp::Color16> pixels;
    if (port == nullptr) return pixels;
    const Rect& r = ItemVector_ControlDialog[n]->ItemRect;
    for (int y = r.top + 1; y < r.bottom - 1; ++y)
      for (int x = r.left + 1; x < r.right - 1; ++x) pixels.push_back(port->pixel(x, y));
    return pixels;
  }

  qm::test::DialogTestRig rig_;
  qm::test::TempDir dir_;
  qm::test::BatchPeer peer_;
  ProgramKind savedKind_ = 0;
  int32_t savedDacs_ = 0, savedAdcs_ = 0;
  double savedMinSampling_ = 0;
};

TEST_F(BatchSequenceRowTest, APartnersSequencesShowInTheRowAtOnce) {
  ASSERT_EQ(Text(PgButton(1)), "Test");
  ASSERT_EQ(Text(PgButton(2)), "");
  const std::vector<qp::Color16> empty = Pixels(PgButton(2));
  ASSERT_FALSE(empty.empty());

  // Made: a copy of "Test" with three segments.
  EXPECT_EQ(peer_.One("NewSequence \"Test\" Day 0.1 0 3 3 0.005,-0.07, 0.01,0.01, 0.005,-0.07"),
            "Reply_NewSequence  Done");
  EXPECT_EQ(Text(PgButton(2)), "Day");
  const std::vector<qp::Color16> named = Pixels(PgButton(2));
  EXPECT_TRUE(named != empty) << "the button of \"Day\" is drawn as before";
  EXPECT_EQ(Text(PgButton(1)), "Test");

  // Renamed: its record replaced through a block with another name.
  const std::string record = peer_.One("GetSeqBlock 2,1,1,1");
  const std::string head = "Reply_GetSeqBlock   ";
  ASSERT_EQ(record.rfind(head, 0), 0u) << record;
  const size_t comma = record.find(',', head.size() + 3);
  ASSERT_NE(comma, std::string::npos);
  std::string block = record.substr(comma + 1);
  std::string bytes(block.size() / 2, '\0');
  for (size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = char((block[2 * i] - 0x20) + 16 * (block[2 * i + 1] - 0x20));
  // The name field of the record: "Day" and zeros.
  const size_t at = bytes.find(std::string("Day\0", 4));
  ASSERT_NE(at, std::string::npos);
  bytes.replace(at, 5, std::string("Night", 5));
  for (size_t i = 0; i < bytes.size(); ++i) {
    const auto b = uint8_t(bytes[i]);
    block[2 * i] = char((b & 15) + 0x20);
    block[2 * i + 1] = char((b >> 4) + 0x20);
  }
  EXPECT_EQ(peer_.One("SetSeqBlock 2,1,1,1 " + record.substr(head.size(), comma - head.size()) +
                      "," + block),
            "Reply_SetSeqBlock  1, Done");
  EXPECT_EQ(Text(PgButton(2)), "Night");
  EXPECT_TRUE(Pixels(PgButton(2)) != named) << "the button of \"Night\" is drawn as before";

  // Deleted: the row is back to the pool's one sequence.
  EXPECT_EQ(peer_.One("DeleteSequence Night"), "Reply_DeleteSequence  Done");
  EXPECT_EQ(Text(PgButton(2)), "");
  EXPECT_TRUE(Pixels(PgButton(2)) == empty) << "the empty button is not drawn as before";
  EXPECT_EQ(Text(PgButton(1)), "Test");
}

}  // namespace
