// Replay and export events on an open data file: stepping the replay selection, marked-only
// steps, export targets written relative to the selection and the automatic export name.
#include <gtest/gtest.h>

#include <string>

#include "DataSetRig.h"
#include "DialogUt.h"
#include "ExpBase.h"
#include "FileIO.h"
#include "ProtBase.h"
#include "ProtRunProcs.h"
#include "Pulsed.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeProcs.h"
#include "TreeTools.h"

namespace {

class ProtReplayTest : public qm::test::DataSetRig {
protected:
  void SetUp() override {
    DataSetRig::SetUp();
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true)) << qm::console_record::Text();
    // Group 1: three series of one sweep; group 2: one series.
    for (int i = 0; i < 3; ++i) AcquireSweep(true, 50, i + 1);
    ASSERT_TRUE(NewGroup_FileIO());
    AcquireSweep(true, 50, 9);
    FileName_ExpBase[0] = '\0';
    // Selections follow a tree view; any non-nil view stands for the Replay window's.
    Set().TreeView = &Set();
  }
  void TearDown() override {
    FileName_ExpBase[0] = '\0';
    Set().TreeView = nullptr;
    DataSetRig::TearDown();
  }
  void* GroupAt(int32_t g) { return Get_Tree(Set().DataRoot, g); }
  void* SeriesAt(int32_t g, int32_t s) { return Get_Tree(GroupAt(g), s); }
  void Select(void* node) { NewSelection_TreeProcs(node, false); }
  static ValueParams Step(uint8_t level, uint8_t direction, bool marked) {
    ValueParams p{};
    p.ValueTarget = level;
    p.ValueSource = direction;
    p.Marked = marked ? 1 : 0;
    return p;
  }
};

}  // namespace

TEST_F(ProtReplayTest, ReplayStepsToTheNextSeriesOrTheNextMarkedOne) {
  Select(SeriesAt(1, 1));
  ASSERT_EQ(Set().CurrSeries, SeriesAt(1, 1));

  ValueParams marked = Step(3, 2, true);
  marked.ValueOp = 1;
  ReplayEvent_ProtRunProcs(marked);
  EXPECT_FALSE(ReplayNewSelection_ProtBase);
  EXPECT_EQ(Set().CurrSeries, SeriesAt(1, 1));

  SetMark_Tree(SeriesAt(1, 3), true);
  ReplayEvent_ProtRunProcs(marked);
  EXPECT_TRUE(ReplayNewSelection_ProtBase);
  EXPECT_EQ(Set().CurrSeries, SeriesAt(1, 3));

  ValueParams back = Step(3, 0, false);
  ReplayEvent_ProtRunProcs(back);
  EXPECT_TRUE(ReplayNewSelection_ProtBase);
  EXPECT_EQ(Set().CurrSeries, SeriesAt(1, 2));

  ValueParams none = Step(0, 2, false);
  ReplayEvent_ProtRunProcs(none);
  EXPECT_FALSE(ReplayNewSelection_ProtBase);
  EXPECT_EQ(Set().CurrSeries, SeriesAt(1, 2));
}

TEST_F(ProtReplayTest, ExportTargetsCountFromTheSelection) {
  Settings_Setup.ExportTarget = 0;
  Select(GroupAt(1));
  TextParams p{};
  Assign_Strings(p.Text2, "+1");
  EXPECT_TRUE(ExportEvent_ProtRunProcs(p));
  EXPECT_EQ(Set().CurrGroup, GroupAt(2));

  Assign_Strings(p.Text2, "1, 3");
  EXPECT_TRUE(ExportEvent_ProtRunProcs(p));
  EXPECT_EQ(Set().CurrSeries, SeriesAt(1, 3));
  Assign_Strings(p.Text2, "0, -1");
  EXPECT_TRUE(ExportEvent_ProtRunProcs(p));
  EXPECT_EQ(Set().CurrSeries, SeriesAt(1, 2));

  for (const char* bad : {"   ", "7", "1, x"}) {
    Assign_Strings(p.Text2, bad);
    EXPECT_FALSE(ExportEvent_ProtRunProcs(p)) << bad;
    EXPECT_EQ(qm::ConsoleAlertLines().back(), "Export event: error defining target.");
  }
  EXPECT_EQ(Set().CurrSeries, SeriesAt(1, 2));
}

TEST_F(ProtReplayTest, WithoutANameTheExportIsNamedAfterTheDataFileAndTheTarget) {
  Settings_Setup.ExportTarget = 0;
  void* sweep = Get_Tree(SeriesAt(1, 2), 1);
  Select(sweep);
  ASSERT_EQ(Set().CurrLevel, 3);
  TextParams p{};
  EXPECT_TRUE(ExportEvent_ProtRunProcs(p));
  char expected[256] = "";
  Assign_Strings(expected, Set().DataFilePath);
  StripExtension_IOBase(expected);
  Concat_Strings(expected, "_");
  AppendTargetID_DialogUt(expected, 255, GroupAt(1), SeriesAt(1, 2), sweep, nullptr);
  EXPECT_STREQ(FileName_ExpBase, expected);
  EXPECT_TRUE(IsProtExport_ExpBase);
  EXPECT_FALSE(State_StimBase.ExportFullSweeps);
}
