// Square-wave voltammetry: the parameter check (whole cycles of 100 samples), the "SWV"
// sequence with its trace-arithmetic channels, the "SWV" analysis with its peak functions,
// the editor's derived fields, and a scan on the simulated ITC-18's electrochemical cell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "Alert.h"
#include "DataFileSetup.h"
#include "FileIO.h"
#include "ITC.h"
#include "ITCBase.h"
#include "IOControls.h"
#include "MethodProcs.h"
#include "OnlineBase.h"
#include "OnlineDialog.h"
#include "OnlineFile.h"
#include "OnlineProcs.h"
#include "OnlineRun.h"
#include "OnlineTree.h"
#include "PgfBase.h"
#include "PgfProcs.h"
#include "ProgramScript.h"
#include "ProtBase.h"
#include "ProtProcs.h"
#include "ProtRun.h"
#include "ProtRunLocal.h"
#include "../protocols/ProtTestSetup.h"
#include "ProtTree.h"
#include "ProtocolEvents.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "SimClock.h"
#include "SimItcDevices.h"
#include "SqVoltammetry.h"
#include "StimRecords.h"
#include "Strings.h"
#include "MethodCellRig.h"
#include "MethodProtocolTest.h"
#include "SweepRoadRig.h"
#include "TempDir.h"
#include "Tree.h"
#include "TreeTools.h"

namespace K = qm::ProtKind;
namespace pf = qm::platform;

namespace {

// Adds the square-wave module and an open data file to the base's runner. Most tests call the
// module directly on an event made by SwvEvent; the scan on the cell alone runs the protocol
// itself, and needs the rig, the simulated cell and the online analysis for it.
class SqVoltammetryTest : public qm::test::MethodProtocolTest {
 protected:
  void SetUp() override {
    StartRunner("SwvTest.OR", "swv.dat", "SwvTestPool.OR");
    // A failed ASSERT in StartRunner returns from StartRunner only, so SetUp has to look for it
    // before it starts a module on a runner that is not there.
    if (HasFatalFailure()) return;
    InitModule_SqVoltammetry();
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  }
  // googletest calls this even when SetUp failed. The editor test leaves Event_ProtBase on an
  // event of this test's protocol, so the global is cleared here before another test can follow
  // it.
  void TearDown() override {
    StopRunner();
    Event_ProtBase = nullptr;
    qm::ResetAlertScript();
  }

  // The base keeps the pool in pool_ and StopRunner drops it. SetUp does not call this, so a test
  // can first see what happens with no pool.
  void MakeAnalysisPool() { MakePool("SwvTestOnl.OR"); }
  // Reads the functions in tree order, counting from 1. strnlen stops at the field's size, so a
  // name that fills its field without a terminating zero is not read past its end.
  static std::vector<std::string> FunctionNames(AnalysisMethodRecord* m) {
    std::vector<std::string> out;
    for (int32_t n = 1; n <= Entries_Tree(m); ++n) {
      auto* f = static_cast<AnalysisFunctionRecord*>(Get_Tree(m, n));
      out.emplace_back(f->Name, strnlen(f->Name, sizeof f->Name));
    }
    return out;
  }
  // The number counts from 1 and is the same one that XFunction, YFunction and CursorSource hold:
  // function 1 is I-diff, function 2 the mean potential.
  static AnalysisFunctionRecord* F(AnalysisMethodRecord* m, int32_t n) {
    return static_cast<AnalysisFunctionRecord*>(Get_Tree(m, n));
  }
  static StimChannelRecord* Channel(StimulationRecord* s, int32_t n) {
    return static_cast<StimChannelRecord*>(Get_Tree(s, n));
  }
  // Goes down two levels of the tree, from the sequence to the channel and from there to the
  // segment, both counted from 1.
  static StimSegmentRecord* Seg(StimulationRecord* s, int32_t channel, int32_t n) {
    return static_cast<StimSegmentRecord*>(Get_Tree(Get_Tree(s, channel), n));
  }
  static std::string Alerts() {
    std::string out;
    for (const std::string& a : qm::AlertsShown()) out += a + "\n";
    return out;
  }

  // A scan from `from` to `to` at `rate` V/s with the square wave's period `tau`.
  ProtocolEventRecord* SwvEvent(double from, double to, double rate, double tau,
                                const std::function<void(SqrVoltammParams&)>& edit = nullptr) {
    // The returned pointer is the event in the protocol, not a copy, so a test sees through it
    // what the parameter check corrected. The edit runs last and can override each default set
    // here.
    return qm::test::AddProtocolEvent(K::SqrVoltamm, 0, [&](ProtocolEventRecord& e) {
      SqrVoltammParams& p = e.Params.SqrVoltamm;
      p.SwvFrom = from;
      p.SwvTo = to;
      p.SwvRate = rate;
      p.SwvTau = tau;
      p.SwvAmpl = 0.025;
      // The window is given in fractions of a half cycle. From 0.5 to 1.0 it takes the last 25 of
      // the 50 samples in each half.
      p.SwvLeft = 0.5;
      p.SwvRight = 1.0;
      p.SwvCycles = 1;
      // Only the raw current is asked for.
      p.IMon = 1;
      // These start at 0, so a 1 found in IDiff or EMean after the check was put there by the
      // check.
      p.EMon = p.ISub = p.IForw = p.IRev = p.IDiff = p.EMean = 0;
      if (edit) edit(p);
    });
  }

};

// Every cycle of the square wave is 100 samples and a scan is whole cycles; what cannot be a
// scan is made one, and the sampling window keeps at least 2 % of a half cycle.
TEST_F(SqVoltammetryTest, TheCheckMakesWholeCyclesOfAHundredSamples) {
  // In the first case 0.5 V at 0.1 V/s lasts 5 s, which is 500 periods of 0.01 s. A period of 1e-5
  // s is raised to 5e-4 s, which makes the sample interval 5e-6 s. Equal ends are replaced by a
  // scan from 0 to 0.1 V at 1 V/s with one period of 0.1 s. A window starting at 0.97 must reach
  // 0.97 + 0.02 = 0.99. A downward scan gets a negative rate.
  const struct {
    const char* what;
    double from, to, rate, tau, left, right;
    double wantFrom, wantTo, wantRate, wantTau, wantInterval, wantScan, wantRight;
  } cases[] = {
      {"500 cycles", 0, 0.5, 0.1, 0.01, 0.5, 1.0, 0, 0.5, 0.1, 0.01, 1e-4, 5.0, 1.0},
      {"shortest period", 0, 0.005, 0.1, 1e-5, 0.5, 1.0, 0, 0.005, 0.1, 5e-4, 5e-6, 0.05, 1.0},
      {"no span", 0.2, 0.2, 0.1, 0.01, 0.5, 1.0, 0, 0.1, 1.0, 0.1, 1e-3, 0.1, 1.0},
      {"narrow window", 0, 0.5, 0.1, 0.01, 0.97, 0.98, 0, 0.5, 0.1, 0.01, 1e-4, 5.0, 0.99},
      {"downwards", 0.5, 0, 0.1, 0.01, 0.5, 1.0, 0.5, 0, -0.1, 0.01, 1e-4, 5.0, 1.0},
  };
  for (const auto& c : cases) {
    ProtocolEventRecord* e = SwvEvent(c.from, c.to, c.rate, c.tau, [&](SqrVoltammParams& p) {
      p.SwvLeft = c.left;
      p.SwvRight = c.right;
    });
    // A reference into the event: the check corrects the parameters in place, so the comparisons
    // below read its results, not the values entered.
    SqrVoltammParams& p = e->Params.SqrVoltamm;
    StimulationRecord* s = CheckParameters_SqVoltammetry(p, true);
    ASSERT_NE(s, nullptr) << c.what << "\n" << Alerts();
    EXPECT_NEAR(p.SwvFrom, c.wantFrom, 1e-12) << c.what;
    EXPECT_NEAR(p.SwvTo, c.wantTo, 1e-12) << c.what;
    EXPECT_NEAR(p.SwvRate, c.wantRate, 1e-9) << c.what;
    EXPECT_NEAR(p.SwvTau, c.wantTau, 1e-12) << c.what;
    EXPECT_NEAR(p.SwvRight, c.wantRight, 1e-12) << c.what;
    EXPECT_NEAR(s->SampleInterval, c.wantInterval, 1e-15) << c.what;
    EXPECT_NEAR(Seg(s, 1, 1)->Duration, c.wantScan, 1e-9) << c.what;
    // The period is compared with the sample interval rather than with SwvTau, which ties the two
    // together: 100 samples to a cycle in each case.
    EXPECT_NEAR(Channel(s, 1)->SquareCycle, 100 * s->SampleInterval, 1e-15) << c.what;
    EXPECT_EQ(p.IDiff, 1) << c.what;
    EXPECT_EQ(p.EMean, 1) << c.what;
  }
  EXPECT_EQ(Entries_Tree(PgfPoolRoot_PgfBase), 1);  // one "SWV" sequence, rebuilt each time
}

// A zero scan rate is asked for; Cancel builds nothing.
TEST_F(SqVoltammetryTest, AZeroScanRateIsAskedFor) {
  ProtocolEventRecord* e = SwvEvent(0, 0.5, 0, 0.01);
  // The answer is queued before the call because the dialog opens, and is answered, inside
  // CheckParameters.
  pf::QueueAnswer(pf::AnswerCancel(pf::PromptKind::Dialog));
  EXPECT_EQ(CheckParameters_SqVoltammetry(e->Params.SqrVoltamm, true), nullptr);
  EXPECT_TRUE(pf::TranscriptContains("Scan Rate cannot be zero"));
  // After Cancel the rate is still the 0 that was entered; no default has been slipped in.
  EXPECT_EQ(e->Params.SqrVoltamm.SwvRate, 0.0);
}

// Only I-mon asked for: the check still makes the difference and mean traces, so all six
// channels are there, each with what trace arithmetic needs to make its points.
TEST_F(SqVoltammetryTest, TheSequenceComputesTheDifferenceAndMeanTraces) {
  ProtocolEventRecord* e = SwvEvent(0, 0.5, 0.1, 0.1, [](SqrVoltammParams& p) {
    p.SwvCycles = 3;
    p.SwvKeep = 1;
    p.SwvAlt = 1;
  });
  // The scan has 50 cycles: 0.5 V at 0.1 V/s takes 5 s, and each cycle takes 0.1 s.
  StimulationRecord* s = CheckParameters_SqVoltammetry(e->Params.SqrVoltamm, true);
  ASSERT_NE(s, nullptr) << Alerts();
  EXPECT_STREQ(s->EntryName, "SWV");
  EXPECT_STREQ(s->AnalysisName, "SWV");
  EXPECT_TRUE(s->GapFreeMode);
  EXPECT_EQ(s->NumberSweeps, 3);
  EXPECT_EQ(s->FilterFactor, 3.0);
  ASSERT_EQ(Entries_Tree(s), 6);
  // The trace counts are taken from the module after the check, so the build texts below are put
  // together from them and hold no fixed numbers.
  const int32_t* id = TraceIds_SqVoltammetry;
  auto n = [](int32_t v) { return std::to_string(v); };
  // The result channels make one point of 100 samples, a whole cycle. The window covers half of a
  // 50-sample half cycle, 25 samples, so 100 - 25 = 75 are skipped. The forward current is offset
  // by -50, half a cycle away from the reverse one. I-diff subtracts the two by their trace
  // counts.
  const struct {
    int16_t adcMode, adc;
    const char* unit;
    bool stored;
    int32_t factor, skip, offset;
    std::string build;
  } want[6] = {
      {1, 0, "A", true, 1, 0, 0, ";Tcount=" + n(id[0]) + ",Flush"},
      {1, 1, "V", false, 1, 0, 0, ";Tcount=" + n(id[1])},
      {1, 0, "A", false, 100, 75, -50, ";Name=\"I-forward\",Tcount=" + n(id[2]) + ",TcKind(11,0)"},
      {1, 0, "A", false, 100, 75, 0, ";Name=\"I-reverse\",Tcount=" + n(id[3]) + ",TcKind(11,1)"},
      {4, 91, "A", true, 100, 0, 0,
       "T" + n(id[2]) + "-T" + n(id[3]) + ";Name=\"I-diff\",Tcount=" + n(id[4]) +
           ",TcKind(11,2),Yrange(" + n(id[0]) + ",1)"},
      {1, 1, "V", true, 100, 0, 0,
       ";Name=\"E-mean\",Tcount=" + n(id[5]) + ",TcKind(11,3),Yrange(" + n(id[1]) + ",1)"},
  };
  // The table counts from 0, the tree from 1.
  for (int32_t t = 0; t < 6; ++t) {
    const StimChannelRecord* c = Channel(s, t + 1);
    EXPECT_EQ(c->AdcMode, want[t].adcMode) << t;
    EXPECT_EQ(c->AdcChannel, want[t].adc) << t;
    EXPECT_STREQ(c->AdcUnit, want[t].unit) << t;
    EXPECT_EQ(c->Write, want[t].stored) << t;
    EXPECT_EQ(c->CompressionFactor, want[t].factor) << t;
    EXPECT_EQ(c->CompressionMode, t >= 2 ? 3 : 0) << t;
    EXPECT_EQ(c->CompressionSkip, want[t].skip) << t;
    EXPECT_EQ(c->CompressionOffset, want[t].offset) << t;
    EXPECT_EQ(std::string(c->BuildInstruction), want[t].build) << t;
    // The first channel alone drives an output; the other five only record or compute.
    EXPECT_EQ(c->DacMode, t == 0 ? 1 : 0) << t;
    ASSERT_EQ(Entries_Tree(const_cast<StimChannelRecord*>(c)), 2) << t;
  }
  // Six different trace counts, none of them 0.
  for (int32_t a = 0; a < 6; ++a) {
    // The counts must differ, since the "T…-T…" formula and the analysis functions pick their
    // traces by them; two equal ones would make the difference ambiguous.
    EXPECT_GT(id[a], 0);
    for (int32_t b = a + 1; b < 6; ++b) EXPECT_NE(id[a], id[b]);
  }
  // The stimulus: a square wave of ±25 mV stepping 10 mV a cycle, then the end potential.
  const StimChannelRecord* da = Channel(s, 1);
  EXPECT_TRUE(da->SetLastSegAmpl);
  EXPECT_EQ(da->SquareCycle, 0.1);
  EXPECT_EQ(da->SquarePosAmpl, 0.025);
  EXPECT_EQ(da->SquareNegAmpl, -0.025);
  EXPECT_EQ(da->SquareDurFactor, 0.5);
  // The step per cycle is rate times period: 0.1 V/s × 0.1 s = 0.01 V.
  EXPECT_NEAR(da->SquareIncrement, 0.01, 1e-12);
  EXPECT_EQ(Seg(s, 1, 1)->Class, SegmentClass::Square);
  EXPECT_EQ(Seg(s, 1, 1)->Voltage, 0.0);
  EXPECT_NEAR(Seg(s, 1, 1)->Duration, 5.0, 1e-9);
  EXPECT_EQ(Seg(s, 1, 2)->Class, SegmentClass::Constant);
  EXPECT_EQ(Seg(s, 1, 2)->Voltage, 0.5);
  EXPECT_EQ(Seg(s, 1, 2)->Duration, 0.0);
  // Alternating scans run back the other way every second sweep.
  EXPECT_EQ(Seg(s, 1, 1)->DeltaVFactor, -1.0);
  // The change between sweeps has the size of the span, 0.5 V, with opposite signs for the scan
  // segment and the end potential.
  EXPECT_EQ(Seg(s, 1, 1)->DeltaVIncrement, -0.5);
  EXPECT_EQ(Seg(s, 1, 2)->DeltaVIncrement, 0.5);

  // Fewer traces asked for leave fewer channels, and the channels after them go.
  e->Params.SqrVoltamm.SwvCycles = 0;
  ASSERT_NE(CheckParameters_SqVoltammetry(e->Params.SqrVoltamm, true), nullptr);
  // A scan count of 0 is raised to 1, so the sequence keeps at least one sweep.
  EXPECT_EQ(e->Params.SqrVoltamm.SwvCycles, 1);
  EXPECT_EQ(Entries_Tree(s), 6);
}

TEST_F(SqVoltammetryTest, TheResultTracesMakeOnePointPerCycle) {
  ProtocolEventRecord* e = SwvEvent(0, 0.5, 0.1, 0.1);
  StimulationRecord* s = CheckParameters_SqVoltammetry(e->Params.SqrVoltamm, true);
  ASSERT_NE(s, nullptr);
  TraceRecord trace{};
  // This bit has to be set for a trace to count as a square-wave result; further down the same
  // source number is refused without it.
  trace.DataKind = 1u << 2;
  trace.DAChannel = 1;
  for (int16_t kind : {91, 92, 7}) {
    trace.SourceNumber = kind;
    // Cleared on every pass, so a bandwidth left by the kind before cannot pass for a result. One
    // point per 0.1 s cycle gives 1 / 0.1 = 10; kind 7 is refused and must stay at 0.
    trace.Bandwidth = 0;
    EXPECT_EQ(IsSWVTrace_SqVoltammetry(trace), kind != 7);
    FillTraceFields_SqVoltammetry(&trace, s);
    EXPECT_EQ(trace.Bandwidth, kind != 7 ? 10.0 : 0.0) << kind;
  }
  trace.DataKind = 0;
  trace.SourceNumber = 91;
  EXPECT_FALSE(IsSWVTrace_SqVoltammetry(trace));
  char names[128] = "";
  // Kinds 0 to 3 are the second numbers of the TcKind entries in the sequence's build texts, so
  // names and channels have to keep the same order. Kind 5 is past the last name and gives "-".
  // The limit of 127 leaves a byte of the buffer for the terminating zero.
  for (int32_t k = 0; k <= 5; ++k) {
    AppendName_SqVoltammetry(k, names, 127);
    Concat_Strings(names, " ");
  }
  EXPECT_STREQ(names, "I-forward I-reverse I-diff E-mean I-sub - ");
}

TEST_F(SqVoltammetryTest, TheAnalysisHasItsPeaksOnlyWhenAsked) {
  ProtocolEventRecord* e = SwvEvent(0, 0.5, 0.1, 0.1, [](SqrVoltammParams& p) {
    p.Peak1Low = 0.1;
    p.Peak1High = 0.2;
    p.Peak2Low = 0.3;
    p.Peak2High = 0.45;
  });
  // No analysis pool exists yet; the call must fail with an alert instead of building into
  // nothing.
  EXPECT_FALSE(CreateAnalysis_SqVoltammetry(e));
  EXPECT_NE(Alerts().find("Square Wave Voltametry: Analysis pool has not been created."),
            std::string::npos);
  MakeAnalysisPool();
  // The sequence comes first: the functions built below refer to its trace counts.
  ASSERT_NE(CheckParameters_SqVoltammetry(e->Params.SqrVoltamm, true), nullptr);
  const int32_t* id = TraceIds_SqVoltammetry;

  SqrVoltammParams& p = e->Params.SqrVoltamm;
  // Mode 3 gives both peaks, each with its own cursors; mode 1 a single peak over the whole scan;
  // mode 0 none.
  p.PeakMode = 3;
  ProgramKind_StimBase = PatchClampKind_StimBase;  // potentials named "V-", the potentiostat's "E-"
  ASSERT_TRUE(CreateAnalysis_SqVoltammetry(e)) << Alerts();
  // Found as "swv" here and as "SWV" in the scan test, so the lookup has to ignore case.
  AnalysisMethodRecord* m = Method("swv");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(FunctionNames(m), (std::vector<std::string>{"I-diff", "V-mean", "V-peak1", "I-peak1",
                                                         "V-peak2", "I-peak2"}));
  EXPECT_EQ(F(m, 1)->TraceCount, id[4]);
  EXPECT_EQ(F(m, 2)->TraceCount, id[5]);
  EXPECT_STREQ(m->Graphs[0].Header, "Square Wave Voltammogram");
  EXPECT_EQ(m->Graphs[0].Entries[0].XFunction, 2);
  EXPECT_EQ(m->Graphs[0].Entries[0].YFunction, 1);
  // Functions 3 and 5 are the peak potentials, each followed by its peak current. The current
  // takes its cursors from the potential before it, and the potential reads the mean trace as its
  // right operand, so moving a function in the list would break these numbers.
  for (int32_t f : {3, 5}) {
    EXPECT_EQ(F(m, f)->Kind, 53) << f;
    EXPECT_EQ(F(m, f)->RightOperand, id[5]) << f;
    EXPECT_EQ(F(m, f + 1)->Kind, 7) << f;
    EXPECT_EQ(F(m, f + 1)->CursorSource, f) << f;
    for (int32_t g : {f, f + 1}) {
      EXPECT_EQ(F(m, g)->TraceCount, id[4]) << g;
      EXPECT_EQ(F(m, g)->CursorMode, 1) << g;
      EXPECT_EQ(F(m, g)->Baseline, 0) << g;
      EXPECT_TRUE(F(m, g)->ToNotebook) << g;
    }
  }
  // The cursors as fractions of the scan.
  EXPECT_NEAR(F(m, 3)->LeftBound, 0.2, 1e-12);
  // A cursor is (potential - start) / span. With a scan from 0 to 0.5 V, 0.1 V becomes 0.2, 0.2 V
  // becomes 0.4, 0.3 V becomes 0.6 and 0.45 V becomes 0.9.
  EXPECT_NEAR(F(m, 4)->RightBound, 0.4, 1e-12);
  EXPECT_NEAR(F(m, 5)->LeftBound, 0.6, 1e-12);
  EXPECT_NEAR(F(m, 6)->RightBound, 0.9, 1e-12);

  p.PeakMode = 1;
  ASSERT_TRUE(CreateAnalysis_SqVoltammetry(e));
  // The method is rebuilt in place: m, fetched before, now shows four functions instead of six.
  // The potentials are still named "V-" because the program kind has not been changed back.
  EXPECT_EQ(FunctionNames(m), (std::vector<std::string>{"I-diff", "V-mean", "V-peak", "I-peak"}));
  EXPECT_EQ(F(m, 3)->Baseline, 2);
  EXPECT_EQ(F(m, 3)->LeftBound, 0.0);
  EXPECT_EQ(F(m, 3)->RightBound, 1.0);

  p.PeakMode = 0;
  ProgramKind_StimBase = PotentiostatKind_StimBase;
  ASSERT_TRUE(CreateAnalysis_SqVoltammetry(e));
  EXPECT_EQ(FunctionNames(m), (std::vector<std::string>{"I-diff", "E-mean"}));
  // Three successful builds leave one method in the pool, not three.
  EXPECT_EQ(Entries_Tree(OnlineRoot_OnlineBase), 1);
}

// The editor's derived fields: an increment entered sets the period, a frequency entered too;
// the cursors stay inside the scan, the left one below the right one.
TEST_F(SqVoltammetryTest, TheEditorsDerivedFieldsSetThePeriod) {
  ProtocolEventRecord* e =
      SwvEvent(0, 0.5, 0.1, 0.01, [](SqrVoltammParams& p) { p.SwvCycles = 2; });
  // The editor's procedures take no argument and work on this global event, so it has to be set
  // before the first of them.
  Event_ProtBase = e;
  SqrVoltammParams& p = e->Params.SqrVoltamm;
  PotIncrement_SqVoltammetry = 0.01;
  // The period is increment / rate: 0.01 V / 0.1 V/s = 0.1 s.
  CheckPotIncrement_SqVoltammetry();
  EXPECT_NEAR(p.SwvTau, 0.1, 1e-12);
  // Zeroed so that the update has to work the increment out again from the period.
  PotIncrement_SqVoltammetry = 0;
  UpdatePotIncrement_SqVoltammetry();
  EXPECT_NEAR(PotIncrement_SqVoltammetry, 0.01, 1e-12);
  UpdateTotLength_SqVoltammetry();
  // Two scans of 5 s each.
  EXPECT_NEAR(TotLength_SqVoltammetry, 10.0, 1e-9);

  WaveFrequence_SqVoltammetry = 20;
  CheckWaveFrequence_SqVoltammetry();
  // The period is the inverse of the frequency: 1 / 20 = 0.05 s.
  EXPECT_NEAR(p.SwvTau, 0.05, 1e-12);
  UpdateWaveFrequence_SqVoltammetry();
  EXPECT_NEAR(WaveFrequence_SqVoltammetry, 20, 1e-9);

  p.SwvLeft = 0.9;
  p.SwvRight = 0.5;
  CheckSampleLeft_SqVoltammetry();
  // The edge just edited stays and the other one gives way, to a distance of 0.02: 0.9 + 0.02
  // here, and 0.3 - 0.02 = 0.28 when the right edge is the one edited.
  EXPECT_NEAR(p.SwvRight, 0.92, 1e-12);
  p.SwvRight = 0.3;
  CheckSampleRight_SqVoltammetry();
  EXPECT_NEAR(p.SwvLeft, 0.28, 1e-12);

  p.Peak1Low = 0.4;
  p.Peak1High = 0.2;
  CheckCursorLeft_SqVoltammetry();
  EXPECT_EQ(p.Peak1Low, 0.4);
  // The same rule holds for the peak cursors with a gap of 1 mV: 0.4 + 0.001.
  EXPECT_NEAR(p.Peak1High, 0.401, 1e-12);
  p.Peak1Low = -1;
  p.Peak1High = 0.9;
  CheckCursorRight_SqVoltammetry();
  // Cursors outside the scan are brought to its ends, -1 to 0 and 0.9 to 0.5.
  EXPECT_EQ(p.Peak1Low, 0.0);
  EXPECT_EQ(p.Peak1High, 0.5);
  // Without an event the getters give 0 and do not read through the null pointer.
  EXPECT_EQ(GetTotLength_SqVoltammetry(nullptr), 0.0);
  EXPECT_EQ(GetWaveFrequence_SqVoltammetry(nullptr), 0.0);
  EXPECT_EQ(GetPotIncrement_SqVoltammetry(nullptr), 0.0);
}

// A scan of 50 cycles on the simulated ITC-18's Randles cell (100 Ω in series with 1 kΩ
// parallel to 10 µF): in the second half of each half cycle the double layer has charged, so
// the forward and reverse currents differ by 2 × amplitude / (Rs + Rct); the mean potential
// steps by the increment of 10 mV.
TEST_F(SqVoltammetryTest, AScanOnTheCellGivesTheClosedFormDifferenceCurrent) {
  qm::test::OpenRandlesCell(clock);
  if (HasFatalFailure()) return;
  MakeAnalysisPool();
  ASSERT_TRUE(Initialize_OnlineRun());

  DriveRunnerByRig();
  InitModule_SqVoltammetry();  // the rig put the sweep road back to its defaults
  ProtocolEventRecord* e = SwvEvent(0, 0.5, 0.1, 0.1);
  EXPECT_TRUE(RunProtocolToEnd());
  void* root = State_StimBase.CurrTree->DataRoot;
  void* group = Get_Tree(root, Entries_Tree(root));
  // Each failure here prints the console and the alerts, as a run that stored nothing usually
  // explains itself there.
  ASSERT_EQ(Entries_Tree(group), 1) << qm::console_record::Text() << Alerts();
  auto* series = static_cast<SeriesRecord*>(Get_Tree(group, 1));
  ASSERT_EQ(Entries_Tree(series), 1);
  EXPECT_STREQ(series->MethodName, "SWV");
  EXPECT_EQ(series->MethodIndex, 1);

  OnlineMethod_OnlineBase = Method("SWV");
  ASSERT_NE(OnlineMethod_OnlineBase, nullptr);
  void* sweep = Get_Tree(series, 1);
  TraceRecord* diff = nullptr;
  TraceRecord* mean = nullptr;
  size_t diffAt = 0, meanAt = 0;
  // The traces are found by label, since channels that are not stored shift the positions. The
  // index kept is t - 1, because the samples read back count from 0.
  for (int32_t t = 1; t <= Entries_Tree(sweep); ++t) {
    auto* trace = static_cast<TraceRecord*>(Get_Tree(sweep, t));
    if (std::string(trace->Label) == "I-diff") {
      diff = trace;
      diffAt = size_t(t - 1);
    }
    if (std::string(trace->Label) == "E-mean") {
      mean = trace;
      meanAt = size_t(t - 1);
    }
  }
  ASSERT_NE(diff, nullptr) << qm::console_record::Text();
  ASSERT_NE(mean, nullptr);
  EXPECT_TRUE(IsSWVTrace_SqVoltammetry(*diff));
  // One point per cycle: 5 s / 0.1 s = 50.
  EXPECT_EQ(diff->DataPoints, 50);
  EXPECT_EQ(mean->DataPoints, 50);
  EXPECT_NEAR(diff->Bandwidth, 10.0, 1e-9);

  const std::vector<std::vector<float>> samples = qm::test::Reopened();
  // Guards the indexing below: an index past the end of the vector would be undefined behaviour,
  // not a test failure.
  ASSERT_GT(samples.size(), std::max(diffAt, meanAt));
  // 0.05 V / 1100 Ω is about 45.5 µA. The double layer charges through 100 Ω parallel to 1 kΩ,
  // about 91 Ω, so with 10 µF its time constant is about 0.9 ms. Sampling starts 25 ms into each
  // 50 ms half cycle, when no charging current worth the 0.5 % tolerance is left.
  const double expected = 2 * 0.025 / (100.0 + 1000.0);
  const std::vector<float>& iDiff = samples[diffAt];
  const std::vector<float>& vMean = samples[meanAt];
  ASSERT_EQ(iDiff.size(), 50u);
  ASSERT_EQ(vMean.size(), 50u);
  for (size_t k = 0; k < iDiff.size(); ++k)
    EXPECT_NEAR(std::fabs(iDiff[k]), expected, 0.005 * expected) << k;
  // Only the steps are compared, not the absolute potentials, so the loop starts at the second
  // point.
  for (size_t k = 1; k < vMean.size(); ++k)
    EXPECT_NEAR(vMean[k] - vMean[k - 1], 0.01, 1e-4) << k;

  // Opened again, the series' entry is still the event that acquired it.
  root = State_StimBase.CurrTree->DataRoot;
  group = Get_Tree(root, Entries_Tree(root));
  series = static_cast<SeriesRecord*>(Get_Tree(group, Entries_Tree(group)));
  ProtocolEventRecord back{};
  // Fills a blank event from what was stored with the series; the run's own event serves as the
  // reference.
  ASSERT_TRUE(MethodeTagToEvent_MethodProcs(series, back));
  EXPECT_EQ(back.Kind, K::SqrVoltamm);
  EXPECT_EQ(back.Params.SqrVoltamm.SwvTo, e->Params.SqrVoltamm.SwvTo);
  EXPECT_EQ(back.Params.SqrVoltamm.SwvRate, e->Params.SqrVoltamm.SwvRate);
  EXPECT_EQ(back.Params.SqrVoltamm.SwvTau, e->Params.SqrVoltamm.SwvTau);
  EXPECT_EQ(back.Params.SqrVoltamm.SwvAmpl, 0.025);
  Shutdown_OnlineRun();
}

}  // namespace
