// A recording into a folder whose volume fills up in the middle of a series, in ordinary sweeps
// (each flushed to the tree files), continuous sweeps and a gap-free stream, with the volume
// full at different moments of a sweep's storing. The series stops; closing meets the full
// volume too. Once room is made, the set opens for modification with every sweep shown before
// the failure, each whole, no sweep without points, and no temporary file left beside it.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "Buffer.h"
#include "DataFile.h"
#include "DataFileSetup.h"
#include "FileCalls.h"
#include "FileIO.h"
#include "GapFree.h"
#include "Pulsed.h"
#include "SettingsRecord.h"
#include "Stim.h"
#include "StimBase.h"
#include "Strings.h"
#include "SweepRoadRig.h"
#include "SweepSeriesFixture.h"
#include "TermIO.h"
#include "Tree.h"

namespace {

namespace pf = qm::platform;

enum class Kind { Ordinary, Continuous, GapFree };

struct Case {
  Kind kind;
  int64_t room;  // bytes the volume lets the set's files grow by
};

std::string KindName(Kind k) {
  return k == Kind::Ordinary ? "Ordinary" : k == Kind::Continuous ? "Continuous" : "GapFree";
}
void PrintTo(const Case& c, std::ostream* os) { *os << KindName(c.kind) << " " << c.room; }

std::string Name(const ::testing::TestParamInfo<Case>& i) {
  return KindName(i.param.kind) + std::to_string(i.param.room);
}

class FillingDiskTest : public qm::test::SweepSeriesTest, public ::testing::WithParamInterface<Case> {
 protected:
  void TearDown() override {
    pf::ResetFileCalls();
    if (GetParam().kind == Kind::GapFree) Shutdown_GapFree();
    SweepSeriesTest::TearDown();
  }
};

TEST_P(FillingDiskTest, EverySweepShownBeforeTheVolumeFilledReopensWhole) {
  const Case& c = GetParam();
  const std::string volume = dir.file("volume") + "/";
  ASSERT_TRUE(std::filesystem::create_directory(volume));
  qm::test::SetDataFile(volume + "cell.dat");
  pf::LimitFolderSpace(volume, c.room);
  OpenBoard();
  OpenFile();
  Settings_Setup.FileFlush = 2;
  // 0.5 V on DA-0, looped back to AD-0: every stored point reads 0.5 V.
  StimulationRecord* s = c.kind == Kind::Continuous ? Sequence("Fill", 1e-4, {0.5, 0.5}, {0.5, 0.5})
                                                     : Sequence("Fill", 1e-4, {0.05, 0.05}, {0.5, 0.5});
  s->NumberSweeps = c.kind == Kind::Continuous ? 40 : 400;
  if (c.kind == Kind::GapFree) {
    InitModule_GapFree();
    const std::string temp = dir.file("tmp");
    ASSERT_TRUE(pf::MakeFolder(temp));
    Assign_Strings(Settings_Setup.TempPath, temp);
    s->GapFreeMode = true;
  }
  Refresh(s);
  int32_t shown = 0;
  for (int series = 1; series <= 2; ++series) {
    qm::test::SweepRoadRig rig(&clock);
    const auto r = rig.Run(s, {});
    EXPECT_TRUE(r.stepFailed || r.setupFailed) << "series " << series;
    shown += r.sweepsDisplayed;
  }
  ASSERT_GT(shown, 0);
  // The user closes the set while the volume is still full, makes room and opens it again.
  CloseFiles_FileIO(true);
  pf::ResetFileCalls();
  qm::console_record::Clear();
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true)) << qm::console_record::Text();
  EXPECT_TRUE(Set().Writable) << qm::console_record::Text();
  int32_t sweeps = 0;
  BufferHandle heap = Create_Buffer("Filled", 2);
  for (int32_t g = 1; g <= Entries_Tree(Set().DataRoot); ++g) {
    void* group = Get_Tree(Set().DataRoot, g);
    for (int32_t e = 1; e <= Entries_Tree(group); ++e) {
      void* series = Get_Tree(group, e);
      EXPECT_GT(Entries_Tree(series), 0) << "series " << e;
      for (int32_t w = 1; w <= Entries_Tree(series); ++w) {
        void* sweep = Get_Tree(series, w);
        ++sweeps;
        ASSERT_EQ(Entries_Tree(sweep), 1) << "sweep " << w;
        auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, 1));
        ASSERT_GT(t->DataPoints, 0) << "sweep " << w;
        t->DataBuffer = nullptr;
        ASSERT_TRUE(LoadRawTrace_DataFile(sweep, t, heap, t->DataPoints, 0, true, false)) << w;
        const auto* v = static_cast<const float*>(t->DataBuffer);
        int32_t wrong = 0;
        for (int32_t i = 0; i < t->LoadedPoints; ++i) wrong += std::fabs(v[i] - 0.5) > 1.0 / 3200;
        EXPECT_EQ(wrong, 0) << "sweep " << w;
        DeallocateTrace_DataFile(t);
      }
    }
  }
  Delete_Buffer(heap);
  // A continuous sweep cut short by the full volume keeps what reached the file.
  EXPECT_GE(sweeps, shown);
  EXPECT_LE(sweeps, shown + (c.kind == Kind::Continuous ? 1 : 0));
  for (const auto& entry : std::filesystem::directory_iterator(volume)) {
    const std::string name = entry.path().filename().string();
    EXPECT_EQ(name.rfind("cell.", 0), 0u) << name;
    EXPECT_EQ(name.find("damaged"), std::string::npos) << name;
  }
}

std::vector<Case> Cases() {
  std::vector<Case> out;
  // Around 60 sweeps' samples and trees, then in steps that meet each write of a sweep.
  for (int32_t k = 0; k < 6; ++k) out.push_back({Kind::Ordinary, 150000 + k * 997});
  for (int32_t k = 0; k < 3; ++k) out.push_back({Kind::Continuous, 150000 + k * 7919});
  for (int32_t k = 0; k < 4; ++k) out.push_back({Kind::GapFree, 150000 + k * 1301});
  return out;
}

INSTANTIATE_TEST_SUITE_P(Moments, FillingDiskTest, ::testing::ValuesIn(Cases()), Name);

}  // namespace
