// The imaging application's messages in the batch command set: the version exchange, ROI
// values and histograms as byte blocks, and the imaging parameters of pool sequences.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

#include "Alert.h"
#include "BatchComm.h"
#include "BatchPeer.h"
#include "CheckStim.h"
#include "DataTreeRecords.h"
#include "DialogTestRig.h"
#include "ITCBase.h"
#include "PgfBase.h"
#include "PgfPool.h"
#include "Photometry.h"
#include "PhotometryPgf.h"
#include "PulsedFile.h"
#include "SettingsRecord.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimFile.h"
#include "StimRecords.h"
#include "TSComm.h"
#include "TempDir.h"
#include "Tree.h"
#include "TreeDefs.h"
#include "TreeTools.h"

namespace {

// Values as the block of a message: 4 bytes each in the order asked, two characters a byte.
template <class T>
std::string Block(const std::vector<T>& values, bool littleEndian = true) {
  std::string text;
  for (T v : values) {
    unsigned char b[4];
    std::memcpy(b, &v, 4);
    if (littleEndian != (std::endian::native == std::endian::little)) std::swap(b[0], b[3]), std::swap(b[1], b[2]);
    for (unsigned char c : b) {
      text += char((c & 15) + 0x20);
      text += char((c >> 4) + 0x20);
    }
  }
  return text;
}

std::string Roi(int32_t offset, int32_t count, const std::string& block, int32_t length = -1,
                int32_t order = 1) {
  return "ImagingSetSeriesROI 1, 1, 0, 1, " + std::to_string(offset) + ", " +
         std::to_string(count) + ", " + std::to_string(order) + ", " +
         std::to_string(length < 0 ? int32_t(block.size()) : length) + "," + block;
}

class ImagingCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = Settings_Setup;
    savedState_ = State_StimBase;
    // A board's channels, for the sequences' checks.
    savedDacs_ = NumberDacChannels_ITCBase;
    savedAdcs_ = NumberAdcChannels_ITCBase;
    NumberDacChannels_ITCBase = 4;
    NumberAdcChannels_ITCBase = 8;
    InitModule_StimBase();
    State_StimBase.RemoteFlag = false;
    State_StimBase.AcquiringSeries = false;
    State_StimBase.ExecutingProtocol = false;
    State_StimBase.CurrTree = nullptr;
    Settings_Setup.ImagingKind = 5;
    InitModules_TSComm();
    InitModule_Photometry();
    InitModule_PhotometryPgf();
    InitModule_StimFile();
    InitModule_PgfBase();
    PgfPoolTree_PgfBase = Define_Tree("ImagingCommandsTest.OR", Levels_Stim, RamSizes_Stim,
                                      FileSizes_StimFile, FileToRam_StimFile, RamToFile_StimFile,
                                      RecordInit_StimFile);
    ASSERT_NE(PgfPoolTree_PgfBase, nullptr);
    void* root = Create_Tree(PgfPoolTree_PgfBase, nullptr);
    FillDefaultRoot_PgfPool(root);
    PgfPoolRoot_PgfBase = static_cast<StimRootRecord*>(root);
    a_ = GenDefStimulus_PgfPool(PgfPoolTree_PgfBase, root, "A");
    // A data tree with group 1 and series 1 that ROI values may go to.
    Body_TreeDefs();
    InitModule_PulsedFile();
    ClearTreeHandle_TreeTools(tree_);
    ASSERT_TRUE(CreateTrees_TreeTools(tree_));
    State_StimBase.CurrTree = &tree_;
    auto* group = static_cast<GroupRecord*>(Get_Tree(tree_.DataRoot, 1));
    group->GroupCount = 1;
    SeriesRecord* series = nullptr;
    ASSERT_TRUE(AddSeries_TreeTools(tree_.DataTree, group, series, 0));
    series->SeriesCount = 1;
    // Its sweep's stimulation has a camera channel of one ROI.
    auto* stim = static_cast<StimulationRecord*>(Create_Tree(tree_.StimTree, tree_.StimRoot));
    auto* camera = static_cast<StimChannelRecord*>(Create_Tree(tree_.StimTree, stim));
    camera->StimToDacID |= ImagingBit_Stim;
    camera->RoiCount = 1;
    SweepRecord* sweep = nullptr;
    ASSERT_TRUE(AddSweep_TreeTools(tree_.DataTree, series, sweep, 0));
    sweep->StimCount = Entries_Tree(tree_.StimRoot);
    ASSERT_TRUE(peer_.Start(dir_.path()));
  }
  void TearDown() override {
    peer_.Stop();
    DeleteTrees_TreeTools(tree_);
    Shutdown_Tree(PgfPoolTree_PgfBase);
    InitModule_PgfBase();
    InitModules_TSComm();
    InitModule_Photometry();
    InitModule_PhotometryPgf();
    Settings_Setup = saved_;
    State_StimBase = savedState_;
    NumberDacChannels_ITCBase = savedDacs_;
    NumberAdcChannels_ITCBase = savedAdcs_;
  }

  qm::test::DialogTestRig rig_;
  qm::test::TempDir dir_;
  qm::test::BatchPeer peer_;
  SettingsRecord saved_;
  StateRecord savedState_;
  int32_t savedDacs_ = 0, savedAdcs_ = 0;
  StimulationRecord* a_ = nullptr;
  TreeHandle tree_{};
};

TEST_F(ImagingCommandsTest, VersionsAreToldAndChecked) {
  EXPECT_EQ(peer_.One("ImagingGetVersion"), "Reply_ImagingGetVersion  1, 9");
  // The application's answer: a major version 1 passes whatever the minor, 0 is too old.
  EXPECT_EQ(peer_.One("Reply_ImagingGetVersion  1, 2"), "");
  EXPECT_EQ(Settings_Setup.ImagingKind, 5);
  EXPECT_EQ(peer_.One("Reply_ImagingGetVersion  1"),
            "error_syntax: Reply_ImagingGetVersion  the minor version is missing: "
            "\"Reply_ImagingGetVersion \"");
  EXPECT_EQ(peer_.One("Reply_ImagingGetVersion  0, 5"), "");
  EXPECT_EQ(qm::AlertsShown().back(), "Ozvane Version: 0x5 is too old. Required is at least 1x9.");
  EXPECT_EQ(Settings_Setup.ImagingKind, 0);
  // With imaging off an answer is not checked.
  qm::ResetAlertScript();
  EXPECT_EQ(peer_.One("Reply_ImagingGetVersion  0, 1"), "");
  EXPECT_TRUE(qm::AlertsShown().empty());
}

TEST_F(ImagingCommandsTest, RoiValuesArriveAsBlocksCheckedBeforeTheyAreTaken) {
  State_StimBase.AcquiringSeries = true;  // the values wait in the buffer
  const std::vector<float> three{1.5f, -2.25f, 1e6f};
  EXPECT_EQ(peer_.One(Roi(0, 3, Block(three))), "Reply_ImagingSetSeriesROI  Done");
  ASSERT_EQ(Roi_Photometry.Pending, 3);
  EXPECT_EQ(std::vector<float>(Roi_Photometry.Values, Roi_Photometry.Values + 3), three);
  // The other byte order is turned around.
  EXPECT_EQ(peer_.One(Roi(3, 3, Block(three, false), -1, 0)), "Reply_ImagingSetSeriesROI  Done");
  EXPECT_EQ(std::vector<float>(Roi_Photometry.Values + 3, Roi_Photometry.Values + 6), three);

  // Refused before anything is taken: a stated length that is not the block's, a value count
  // beyond the block, bad numbers, no block; each with its cause.
  const auto refused = [](const std::string& word, const std::string& cause) {
    return "error_" + word + ": Reply_ImagingSetSeriesROI  " + cause + ": \"ImagingSetSeriesROI \"";
  };
  struct Case {
    std::string line, reply;
  };
  const Case cases[] = {
      {Roi(6, 3, Block(three), 25),
       refused("range",
               "the block holds 24 characters (its length says 25) for 3 values of 4 bytes")},
      {Roi(6, 2000, Block(three)),
       refused("range",
               "the block holds 24 characters (its length says 24) for 2000 values of 4 bytes")},
      {Roi(6, 7, Block(three)),
       refused("range",
               "the block holds 24 characters (its length says 24) for 7 values of 4 bytes")},
      {"ImagingSetSeriesROI 1, 1, 2, 1, 6, 3, 1, 24," + Block(three),
       refused("range", "argument 3 takes 0 to 1, not 2")},
      {"ImagingSetSeriesROI 1, 1, 0, 7, 6, 3, 1, 24," + Block(three),
       refused("range", "argument 4 takes 0 to 6, not 7")},
      {"ImagingSetSeriesROI 1, 1, 0, 1, 6, 3, 1, 24,", refused("syntax", "the block is missing")},
      {"ImagingSetSeriesROI 1, 1, 0, 1, 6", refused("syntax", "argument 6 is missing")},
  };
  for (const Case& c : cases) EXPECT_EQ(peer_.One(c.line), c.reply) << c.line.substr(0, 40);
  EXPECT_EQ(Roi_Photometry.Pending, 6);

  // The photometry module's refusals come back with their reason.
  EXPECT_EQ(peer_.One(Roi(7, 3, Block(three))),
            "Reply_ImagingSetSeriesROI  failed (offset conflict)");
  std::vector<float> many(194, 4.0f);
  EXPECT_EQ(peer_.One(Roi(6, 194, Block(many))), "Reply_ImagingSetSeriesROI  Done");
  ASSERT_EQ(Roi_Photometry.Pending, 200);
  EXPECT_EQ(peer_.One(Roi(200, 56, Block(std::vector<float>(56, 5.0f)))),
            "Reply_ImagingSetSeriesROI  failed (buffer overflow)");
  EXPECT_EQ(peer_.One(Roi(200, 55, Block(std::vector<float>(55, 5.0f)))),
            "Reply_ImagingSetSeriesROI  Done");
  EXPECT_EQ(Roi_Photometry.Pending, 255);
}

TEST_F(ImagingCommandsTest, HistogramCountsMustLieWithinTheirBlock) {
  const std::string block = Block(std::vector<int32_t>{1, 2, 3, 4});
  const std::string head = "ImagingSetHisto 1, 1, 6, 0, 2, ";
  const auto refused = [](const std::string& word, const std::string& cause) {
    return "error_" + word + ": Reply_ImagingSetHisto  " + cause + ": \"ImagingSetHisto \"";
  };
  // 2 histograms of 3 bins need 24 bytes, the block holds 16.
  EXPECT_EQ(peer_.One(head + "2, 1, 3, 100, 1, 32," + block),
            refused("range", "the block holds 32 characters (its length says 32) for 6 values "
                             "of 4 bytes"));
  EXPECT_EQ(peer_.One(head + "2, 1, 2, 100, 1, 31," + block),
            refused("range", "the block holds 32 characters (its length says 31) for 4 values "
                             "of 4 bytes"));
  EXPECT_EQ(peer_.One(head + "0, 1, 2, 100, 1, 32," + block),
            refused("range", "argument 6 takes 1 to 2147483647, not 0"));
  EXPECT_EQ(peer_.One(head + "2, 1, 2, x, 1, 32," + block),
            refused("syntax", "argument 9 takes a number, not \"x\""));
}

TEST_F(ImagingCommandsTest, SequencesArePrimedAndTheirParametersRead) {
  EXPECT_EQ(peer_.One("ImagingPrimeSeq C ET1=0"), "Reply_ImagingPrimeSeq  not_found");
  EXPECT_EQ(peer_.One("ImagingGetParams C"), "Reply_ImagingGetParams  not_found");
  const std::string noKey =
      "error_syntax: Reply_ImagingPrimeSeq  no parameter \"XY=\"; the parameters are WL1=, WL2=, "
      "WL3=, SWT=, ET1=, ET2=, ET3=, ROT=, CT=, AL=, RP=, BIN=, ROWS=, ROI= and RANGE=: "
      "\"ImagingPrimeSeq \"";
  EXPECT_EQ(peer_.One("ImagingPrimeSeq A XY= 1"), noKey);
  EXPECT_EQ(peer_.One("ImagingPrimeSeq A ET1="),
            "error_syntax: Reply_ImagingPrimeSeq  the value of ET1= is missing: "
            "\"ImagingPrimeSeq \"");
  EXPECT_EQ(peer_.One("ImagingPrimeSeq \"\" ET1=0"),
            "error_syntax: Reply_ImagingPrimeSeq  the sequence's name is empty: "
            "\"ImagingPrimeSeq \"");
  // A range given before a wrong key is taken, nothing else.
  EXPECT_EQ(peer_.One("ImagingPrimeSeq A RANGE=250 XY= 1"), noKey);
  EXPECT_DOUBLE_EQ(Params_Photometry().RoiRange, 250);

  // All exposures 0 take the imaging part out of the sequence; keys in any case.
  auto* first = static_cast<StimChannelRecord*>(Get_Tree(a_, 1));
  first->StimToDacID |= ImagingBit_Stim;
  first->SegmentsPerCycle = 2;
  first->DacMode = 1;
  EXPECT_EQ(peer_.One("ImagingPrimeSeq A et1=0 Et2=0 ET3=0"), "Reply_ImagingPrimeSeq  Done");
  EXPECT_EQ(first->StimToDacID & ImagingBit_Stim, 0);
  const std::string reply = peer_.One("ImagingGetParams A");
  ASSERT_EQ(reply.rfind("Reply_ImagingGetParams  \"A\",", 0), 0u) << reply;
  // Eight reals of 12 characters each with its comma, then five whole numbers.
  const std::string values = reply.substr(std::strlen("Reply_ImagingGetParams  \"A\","));
  ASSERT_GE(values.size(), 8u * 13u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(values[size_t(13 * i + 12)], ',') << values;
  EXPECT_EQ(std::count(values.begin() + 104, values.end(), ','), 4) << values;
}

// With imaging off there is no camera or light source to lay out: a prime is refused with its
// cause and leaves the sequence as it was. Taking the imaging part out of a sequence gives back
// one that records: a sequence primed where the camera's output met the stimulus output, and
// refused by its checks for it, passes them again once the part is out.
TEST_F(ImagingCommandsTest, WithImagingOffAPrimeIsRefusedAndARemovalGivesTheSequenceBack) {
  bool warn = false;  // checked, as a loaded pool is
  ASSERT_TRUE(Check_CheckStim(PgfPoolTree_PgfBase, a_, warn, false, false)) << ErrorMessage_CheckStim;
  auto* channel = static_cast<StimChannelRecord*>(Get_Tree(a_, 1));
  const StimChannelRecord kept = *channel;
  const auto unchanged = [&] {
    return Entries_Tree(a_) == 1 && Entries_Tree(channel) == 3 &&
           std::memcmp(channel, &kept, sizeof kept) == 0;
  };
  Settings_Setup.ImagingKind = 0;
  EXPECT_EQ(peer_.One("ImagingPrimeSeq A WL1= 340 ET1= 0.01 CT= 0.1 RP= 1"),
            "Reply_ImagingPrimeSeq  failed (imaging is off)");
  EXPECT_TRUE(unchanged());
  EXPECT_EQ(peer_.One("ImagingSetSeqROI A 3"), "Reply_ImagingSetSeqROI  failed (imaging is off)");

  Settings_Setup.ImagingKind = 5;
  Params_Photometry().CameraTrigger = channel->DacChannel;
  EXPECT_EQ(peer_.One("ImagingPrimeSeq A WL1= 340 ET1= 0.01 CT= 0.1 RP= 1"),
            "Reply_ImagingPrimeSeq  Done");
  EXPECT_EQ(Entries_Tree(a_), 2);
  EXPECT_FALSE(a_->Valid) << "the camera and the stimulus on one output";
  EXPECT_EQ(peer_.One("ImagingSetSeqROI A 3"), "Reply_ImagingSetSeqROI  Done");

  Settings_Setup.ImagingKind = 0;
  EXPECT_EQ(peer_.One("ImagingPrimeSeq A ET1= 0 ET2= 0 ET3= 0"), "Reply_ImagingPrimeSeq  Done");
  EXPECT_TRUE(unchanged());
  EXPECT_TRUE(a_->Valid) << ErrorMessage_CheckStim;
}

TEST_F(ImagingCommandsTest, SequenceRoisRangeOverlapAndBinningModes) {
  EXPECT_EQ(peer_.One("ImagingSetSeqROI C 3"), "Reply_ImagingSetSeqROI  not_found");
  EXPECT_EQ(peer_.One("ImagingSetSeqROI A -1"),
            "error_syntax: Reply_ImagingSetSeqROI  the number of ROIs takes 0 to 2147483647, not "
            "-1: \"ImagingSetSeqROI \"");
  // "A" has no camera channel.
  EXPECT_EQ(peer_.One("ImagingSetSeqROI A 3"),
            "Reply_ImagingSetSeqROI  failed (the sequence has no imaging channel)");

  EXPECT_EQ(peer_.One("ImagingSetRange 5.5"), "");
  EXPECT_DOUBLE_EQ(Params_Photometry().RoiRange, 5.5);
  EXPECT_EQ(peer_.One("ImagingSetRange x"),
            "error_syntax: Reply_ImagingSetRange  the range takes a number, not \"x\": "
            "\"ImagingSetRange \"");

  EXPECT_EQ(peer_.One("ImagingSetOverlapReadout 0"), "Reply_ImagingSetOverlapReadout 0, Done");
  EXPECT_FALSE(IsOverlapReadout_PhotometryPgf());
  EXPECT_EQ(peer_.One("ImagingSetOverlapReadout 1"), "Reply_ImagingSetOverlapReadout 1, Done");
  EXPECT_TRUE(IsOverlapReadout_PhotometryPgf());
  const std::string failed = peer_.One("ImagingSetOverlapReadout 2");
  EXPECT_NE(failed.find("ImagingSetOverlapReadout failed"), std::string::npos) << failed;
  EXPECT_EQ(failed.rfind("error_range", 0), 0u) << failed;
  EXPECT_TRUE(IsOverlapReadout_PhotometryPgf());

  const std::string second = BinningLabel_PhotometryPgf(1);
  EXPECT_EQ(peer_.One("ImagingUpdateBinningModes 2 Binning8x"),
            "Reply_ImagingUpdateBinningModes 2, Done");
  EXPECT_STREQ(BinningLabel_PhotometryPgf(0), "Binning");
  EXPECT_EQ(BinningLabel_PhotometryPgf(1), second);
  EXPECT_EQ(BinningCount_PhotometryPgf(), 2);
  EXPECT_EQ(peer_.One("ImagingUpdateBinningModes 6"),
            "error_range: argument 1 takes 0 to 5, not 6: \"ImagingUpdateBinningModes \"");
}

}  // namespace
