// CV and GP made again from stored Real(Y) and Imag(Y) traces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "LockIn.h"
#include "LockInCV.h"
#include "LockInRig.h"
#include "Pulsed.h"
#include "PulsedFile.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeTools.h"

namespace {

// The values go into SourceNumber and AddResultChannel as they stand, so they must equal the kind
// numbers that ComputeCVSweep_LockInCV looks for.
enum Kind : int16_t { RealY = 4, ImagY = 5, CV = 8, GP = 9 };
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const double kOmega = 2 * M_PI / 1e-3;  // the rig's 1 ms cycle

// Builds a new data tree for each test, from the root down to one sweep, beside the rig's
// stimulus. Add puts traces into the sweep, Run computes on it, and At reads single points back.
class LockInCVTest : public qm::test::LockInRig {
 protected:
  void SetUp() override {
    LockInRig::SetUp();
    InitModule_PulsedFile();
    data = Define_Tree("LockInCV.OR", Levels_Pulsed, RamSizes_Pulsed, FileSizes_PulsedFile,
                       FileToRam_PulsedFile, RamToFile_PulsedFile, RecordInit_PulsedFile);
    ASSERT_NE(data, nullptr);
    void* r = Create_Tree(data, nullptr);
    series = static_cast<SeriesRecord*>(Create_Tree(data, Create_Tree(data, r)));
    sweep = static_cast<SweepRecord*>(Create_Tree(data, series));
    Channel(1)->DacMode = 1;
    Channel(1)->AdcMode = 1;
    Channel(1)->LinkChannel = 1;
    buffers.reserve(32);
    // The alert lines are shared by the whole process, so those of earlier tests are dropped here.
    qm::ConsoleAlertLines().clear();
  }
  void TearDown() override {
    Shutdown_Tree(data);
    LockInRig::TearDown();
  }
  // A result trace of the kind computed from channel `parent`, with its own lock-in channel.
  TraceRecord* Add(int16_t kind, std::vector<float> points, int32_t parent = 1) {
    StimChannelRecord* c = AddResultChannel(kind, parent);
    auto* t = static_cast<TraceRecord*>(Create_Tree(data, sweep));
    InitializeTrace_TreeTools(*t, Entries_Tree(sweep));
    t->DataKind |= 1u << 2;  // computed
    t->SourceKind = 4;
    t->SourceNumber = kind;
    t->DAChannel = parent;
    t->AdcChannel = GetEntry_Tree(c);
    // Moving the vector hands over its heap storage, so the address taken next stays valid as long
    // as buffers holds the points; the trace only borrows them.
    buffers.push_back(std::move(points));
    t->DataBuffer = buffers.back().data();
    t->LoadedPoints = t->DataPoints = int32_t(buffers.back().size());
    t->BufferBytes = t->LoadedPoints * 4;
    return t;
  }
  static float At(TraceRecord* t, int i) { return static_cast<float*>(t->DataBuffer)[i]; }
  void Run() { ComputeCVSweep_LockInCV(series, sweep, s); }
  // Compares only the beginning of each alert line, so a test need not know the text that follows.
  bool Alerted(const std::string& start) const {
    for (const std::string& l : qm::ConsoleAlertLines())
      if (l.rfind(start, 0) == 0) return true;
    return false;
  }

  TreePtr data = nullptr;
  SeriesRecord* series = nullptr;
  SweepRecord* sweep = nullptr;
  std::vector<std::vector<float>> buffers;
};

TEST_F(LockInCVTest, CvAndGpFollowTheAdmittanceAndZerosAndNaNsGiveNaN) {
  Add(RealY, {2e-9f, 0, 2e-9f, kNaN});
  Add(ImagY, {3e-9f, 3e-9f, 0, 3e-9f});
  TraceRecord* cv = Add(CV, {7, 7, 7, 7});
  TraceRecord* gp = Add(GP, {7, 7, 7, 7});
  Run();
  // The squared admittance of point 0 is 2e-9 squared plus 3e-9 squared, 13e-18. CV divides it by
  // omega times Imag(Y), giving about 6.9e-13, and GP by Real(Y), giving 6.5e-9. The tolerance is
  // relative because the points are floats.
  const double m2 = 13e-18;
  EXPECT_NEAR(At(cv, 0), m2 / (kOmega * 3e-9), 1e-6 * m2 / (kOmega * 3e-9));
  EXPECT_NEAR(At(gp, 0), m2 / 2e-9, 1e-6 * m2 / 2e-9);
  EXPECT_NEAR(At(cv, 1), 9e-18 / (kOmega * 3e-9), 1e-15);  // Real(Y) 0: CV is still defined
  EXPECT_TRUE(std::isnan(At(gp, 1)));                       // Real(Y) 0
  EXPECT_TRUE(std::isnan(At(cv, 2)));                       // Imag(Y) 0
  EXPECT_NEAR(At(gp, 2), 2e-9, 1e-15);
  EXPECT_TRUE(std::isnan(At(cv, 3)));                       // NaN in, NaN out
  EXPECT_TRUE(std::isnan(At(gp, 3)));
}

TEST_F(LockInCVTest, TheLaterRealTraceOfOneSourceIsUsedAndOtherSourcesAreNot) {
  Add(RealY, {1e-9f});
  Add(ImagY, {1e-9f});
  // The pair that counts is 2e-9 and 1e-9, with a squared sum of 5e-18 and a GP of 2.5e-9. The
  // first Real(Y) trace would give 2e-9 and the one of the other parent 5.2e-9, both far outside
  // the tolerance.
  Add(RealY, {2e-9f});
  // Results of another parent channel do not count.
  StimChannelRecord* other = static_cast<StimChannelRecord*>(Create_Tree(tree, s));
  FillDefaultChannel_PgfPool(other);
  Add(RealY, {5e-9f}, GetEntry_Tree(other));
  TraceRecord* gp = Add(GP, {0});
  Run();
  EXPECT_NEAR(At(gp, 0), 5e-18 / 2e-9, 1e-15);
}

TEST_F(LockInCVTest, AMissingImagTraceIsReportedAndLeavesTheTraceAsItWas) {
  Add(RealY, {1e-9f, 1e-9f});
  TraceRecord* cv = Add(CV, {7, 7});
  Run();
  EXPECT_TRUE(Alerted("LockIn Imaginary Trace not found for: "));
  EXPECT_FALSE(Alerted("LockIn Real Trace not found for: "));
  // The 7 put in beforehand stays: a trace without one of its inputs is not filled with NaN.
  EXPECT_EQ(At(cv, 0), 7.0f);
  EXPECT_EQ(At(cv, 1), 7.0f);
}

TEST_F(LockInCVTest, PointsBeyondTheShorterInputAreNaNAndOtherTracesStayAsTheyWere) {
  TraceRecord* re = Add(RealY, {1e-9f, 1e-9f, 1e-9f});
  Add(ImagY, {1e-9f});
  TraceRecord* cv = Add(CV, {7, 7, 7, 7});
  Run();
  EXPECT_FALSE(std::isnan(At(cv, 0)));
  // Points 1 and 2 have no Imag(Y) value and point 3 has neither input, so only point 0 can be
  // computed.
  for (int i = 1; i < 4; ++i) EXPECT_TRUE(std::isnan(At(cv, i))) << i;
  EXPECT_EQ(At(re, 2), 1e-9f);

  // A sweep without CV and GP traces is not changed.
  SweepRecord* other = static_cast<SweepRecord*>(Create_Tree(data, series));
  // Add and Run work on the member sweep, so the swap turns both to the new, empty one.
  std::swap(sweep, other);
  TraceRecord* r2 = Add(RealY, {4e-9f});
  TraceRecord* i2 = Add(ImagY, {5e-9f});
  const SweepRecord before = *sweep;
  qm::ConsoleAlertLines().clear();
  Run();
  EXPECT_EQ(At(r2, 0), 4e-9f);
  EXPECT_EQ(At(i2, 0), 5e-9f);
  EXPECT_EQ(std::memcmp(&before, sweep, sizeof before), 0);
  EXPECT_TRUE(qm::ConsoleAlertLines().empty());
}

}  // namespace
