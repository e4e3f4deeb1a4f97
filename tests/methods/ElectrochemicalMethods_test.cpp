// The electrochemical method events: the open circuit potential and cyclic voltammetry build
// their sequences and analysis methods, add their event line to the data file's method list
// and give the protocol runner the sequence and the method tag.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Alert.h"
#include "CV_Method.h"
#include "CheckStim.h"
#include "DataFileSetup.h"
#include "EveryCvOption.h"
#include "FileIO.h"
#include "MethodFrame.h"
#include "MethodHooks.h"
#include "MethodProcs.h"
#include "OCP_Method.h"
#include "OnlineBase.h"
#include "OnlineDialog.h"
#include "OnlineFile.h"
#include "OnlineProcs.h"
#include "OnlineRun.h"
#include "ProgramScript.h"
#include "SimItcDevices.h"
#include "SqVoltammetry.h"
#include "ITC.h"
#include "ITCBase.h"
#include "IOControls.h"
#include "OnlineTree.h"
#include "PgfBase.h"
#include "PgfProcs.h"
#include "ProtASCII.h"
#include "ProtBase.h"
#include "ProtProcs.h"
#include "ProtRun.h"
#include "ProtRunLocal.h"
#include "../protocols/ProtTestSetup.h"
#include "ProtTree.h"
#include "ProtocolEvents.h"
#include "SettingsRecord.h"
#include "SimClock.h"
#include "StimRecords.h"
#include "Strings.h"
#include "MethodCellRig.h"
#include "MethodProtocolTest.h"
#include "SweepRoadRig.h"
#include "TempDir.h"
#include "Tree.h"
#include "TreeTools.h"

namespace K = qm::ProtKind;

namespace {

class MethodEventTest : public qm::test::MethodProtocolTest {
 protected:
  void SetUp() override {
    StartRunner("MethodTest.OR", "cell.dat", "MethodTestPool.OR");
    if (HasFatalFailure()) return;
    InitModule_OCP_Method();
    InitModule_CV_Method();
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  }
  void TearDown() override {
    StopRunner();
    qm::ResetAlertScript();
  }

  void MakeAnalysisPool() { MakePool("MethodTestOnl.OR"); }
  static std::vector<std::string> FunctionNames(AnalysisMethodRecord* m) {
    std::vector<std::string> out;
    for (int32_t n = 1; n <= Entries_Tree(m); ++n) {
      auto* f = static_cast<AnalysisFunctionRecord*>(Get_Tree(m, n));
      out.emplace_back(f->Name, strnlen(f->Name, sizeof f->Name));
    }
    return out;
  }
  static AnalysisFunctionRecord* F(AnalysisMethodRecord* m, int32_t n) {
    return static_cast<AnalysisFunctionRecord*>(Get_Tree(m, n));
  }
  static StimSegmentRecord* Seg(StimulationRecord* s, int32_t channel, int32_t n) {
    return static_cast<StimSegmentRecord*>(Get_Tree(Get_Tree(s, channel), n));
  }
  static bool Alerted(const std::string& text) {
    for (const std::string& a : qm::AlertsShown())
      if (a == text) return true;
    return false;
  }
  int32_t Entries() { return GetEntries_MethodProcs(State_StimBase.CurrTree->MethodList); }

  ProtocolEventRecord* Add(ProtocolEventKind kind, int16_t level = 0,
                           const std::function<void(ProtocolEventRecord&)>& edit = nullptr) {
    return qm::test::AddProtocolEvent(kind, level, edit);
  }
  // A CV event of 0 V start between the reversal potentials at v V/s.
  ProtocolEventRecord* CvEvent(double rev1, double rev2, double v, int32_t cycles,
                               int16_t level = 0) {
    return Add(K::Cv, level, [&](ProtocolEventRecord& e) {
      CvParams& c = e.Params.Cv;
      c.CvStart = 0;
      c.CvRev1 = rev1;
      c.CvRev2 = rev2;
      c.CvRate = v;
      c.CvCycles = cycles;
      c.AMin = 0.2;
      c.AMax = 0.4;
      c.CMin = -0.2;
      c.CMax = -0.4;
    });
  }

};

TEST_F(MethodEventTest, TheOcpSequenceRecordsTheVoltageInputForTheDuration) {
  ProtocolEventRecord* e = Add(K::Ocp);
  const struct {
    double duration;
    std::vector<std::pair<SegmentClass, double>> segments;
  } cases[] = {
      {10.5, {{SegmentClass::Constant, 10.0}, {SegmentClass::Continuous, 0.5}}},
      {10.0, {{SegmentClass::Constant, 10.0}}},
      {0.0005, {{SegmentClass::Constant, 0.001}}},
  };
  for (const auto& c : cases) {
    e->Params.Value.Value = c.duration;
    StimulationRecord* s = CheckParameters_OCP_Method(e->Params.Value, true);
    std::string alerts;
    for (const std::string& a : qm::AlertsShown()) alerts += a + "\n";
    ASSERT_NE(s, nullptr) << c.duration << "\n" << alerts << ErrorMessage_CheckStim;
    EXPECT_GE(e->Params.Value.Value, 0.001);
    EXPECT_STREQ(s->EntryName, "OCP");
    EXPECT_STREQ(s->AnalysisName, "OCP");
    EXPECT_EQ(s->NumberSweeps, 1);
    EXPECT_TRUE(s->BreakOnNext);
    EXPECT_FALSE(s->GapFreeMode);
    ASSERT_EQ(Entries_Tree(s), 1);
    auto* channel = static_cast<StimChannelRecord*>(Get_Tree(s, 1));
    EXPECT_EQ(channel->DacMode, 0);
    EXPECT_EQ(channel->AdcChannel, 1);
    EXPECT_STREQ(channel->AdcUnit, "V");
    ASSERT_EQ(size_t(Entries_Tree(channel)), c.segments.size()) << c.duration;
    for (size_t k = 0; k < c.segments.size(); ++k) {
      EXPECT_EQ(Seg(s, 1, int32_t(k + 1))->Class, c.segments[k].first);
      EXPECT_NEAR(Seg(s, 1, int32_t(k + 1))->Duration, c.segments[k].second, 1e-9);
    }
  }
  // The sequence is reused, not appended again.
  EXPECT_EQ(Entries_Tree(PgfPoolRoot_PgfBase), 1);
}

TEST_F(MethodEventTest, TheOcpAnalysisIsRebuiltWithItsThreeFunctions) {
  ProtocolEventRecord* e = Add(K::Ocp, 0, [](ProtocolEventRecord& r) { r.Params.Value.Value = 2; });
  EXPECT_FALSE(CreateAnalysis_OCP_Method(e));
  EXPECT_TRUE(Alerted("Open Circuit Potential: Analysis pool has not been created."));

  MakeAnalysisPool();
  ProgramKind_StimBase = PatchClampKind_StimBase;  // the monitor named "V-mon"
  ASSERT_TRUE(CreateAnalysis_OCP_Method(e));
  AnalysisMethodRecord* m = Method("ocp");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(FunctionNames(m), (std::vector<std::string>{"OCP-value", "V-mon", "time"}));
  EXPECT_EQ(F(m, 1)->Kind, 10);
  EXPECT_EQ(F(m, 1)->CursorMode, 1);
  EXPECT_EQ(F(m, 1)->LeftBound, 0.95);
  EXPECT_EQ(F(m, 1)->RightBound, 1.0);
  EXPECT_EQ(F(m, 2)->Kind, 39);
  EXPECT_EQ(F(m, 3)->Kind, 47);
  EXPECT_STREQ(m->Graphs[0].Header, "Open Circuit Potential");
  EXPECT_EQ(m->Graphs[0].XScaling.Max, 2.0);
  EXPECT_EQ(m->Graphs[0].Entries[0].XFunction, 3);
  EXPECT_EQ(m->Graphs[0].Entries[0].YFunction, 2);

  // A fourth function goes; on the potentiostat the monitor is "E-mon".
  ASSERT_NE(Create_Tree(pool_, m), nullptr);
  ProgramKind_StimBase = PotentiostatKind_StimBase;
  ASSERT_TRUE(CreateAnalysis_OCP_Method(e));
  EXPECT_EQ(Entries_Tree(OnlineRoot_OnlineBase), 1);
  EXPECT_EQ(FunctionNames(m), (std::vector<std::string>{"OCP-value", "E-mon", "time"}));
}

// The amplifiers of this system refuse the OCP mode: the event builds its sequence, shows the
// amplifier's alert and starts nothing.
TEST_F(MethodEventTest, AnOcpEventStopsAtTheAmplifiersRefusal) {
  MakeAnalysisPool();
  ProtocolEventRecord* e = Add(K::Ocp, 0, [](ProtocolEventRecord& r) { r.Params.Value.Value = 1; });
  int32_t tag = -1;
  EXPECT_EQ(StartSequence_OCP_Method(e, tag), nullptr);
  EXPECT_EQ(tag, 0);
  EXPECT_TRUE(Alerted("Set OCP: cannot set OCP mode. The amplifiers this program drives have no "
                      "open circuit mode: the OCP event cannot run."));
  EXPECT_NE(FindSequence_PgfProcs("OCP"), nullptr);
  EXPECT_EQ(Entries(), 0);
  // Through the runner the event fails, so the protocol stops.
  EXPECT_FALSE(Process_Method_Event(e, 0.0));
}

// The board-only program offers no electrochemical methods: a protocol file holding their
// events still loads them unchanged, and running one is refused with its name and the reason
// before anything is built or recorded.
TEST_F(MethodEventTest, TheBoardOnlyProgramRefusesTheMethodEventsWithTheReason) {
  MakeAnalysisPool();
  const std::vector<std::pair<ProtocolEventRecord*, std::string>> events = {
      {CvEvent(0.5, -0.5, 1, 1), "Cyclic Voltammetry"},
      {Add(K::Ocp), "Open Circuit Potential"},
      {Add(K::SqrVoltamm), "Square Wave Voltammetry"},
      {Add(K::Eis), "Impedance Spectroscopy"}};
  ProgramKind_StimBase = BoardOnlyKind_StimBase;
  const std::string path = dir.file("methods.pro");
  ASSERT_TRUE(Save_ProtASCII(path.c_str(), int(path.size()) - 1, ProtocolRoot_ProtBase));
  int heap = 0;
  TreePtr tree = qm::DefineSparePoolTree(heap);
  ProtocolRootRecord* root = nullptr;
  ASSERT_TRUE(Read_ProtASCII(path.c_str(), int(path.size()) - 1, tree, root));
  void* loaded = Get_Tree(root, 1);
  ASSERT_EQ(Entries_Tree(loaded), int32_t(events.size()));
  for (int32_t i = 1; i <= Entries_Tree(loaded); ++i)
    EXPECT_EQ(static_cast<ProtocolEventRecord*>(Get_Tree(loaded, i))->Kind,
              events[size_t(i - 1)].first->Kind);
  Shutdown_Tree(tree);

  for (const auto& [event, name] : events) {
    qm::AlertsShown().clear();
    EXPECT_FALSE(Process_Method_Event(event, 0.0)) << name;
    EXPECT_TRUE(Alerted(name + ": this program runs no electrochemical methods; they need the "
                               "potentiostat program, whose Configuration sets their stimulus "
                               "and monitor channels."))
        << name;
  }
  EXPECT_EQ(Entries(), 0);
  for (const char* sequence : {"CV", "OCP", "SWV", "EIS"})
    EXPECT_EQ(FindSequence_PgfProcs(sequence), nullptr) << sequence;
  EXPECT_EQ(Entries_Tree(OnlineRoot_OnlineBase), 0);
}

TEST_F(MethodEventTest, TheCvChecksCorrectTheScanRateAndRefuseCloseReversals) {
  ProtocolEventRecord* e = CvEvent(0.5, 0.5005, 0.1, 1);
  EXPECT_EQ(CheckParameters_CV_Method(e->Params.Cv, true, false), nullptr);
  EXPECT_TRUE(Alerted("Cyclic Voltammetry: Reversal difference must be >= 1mV."));
  EXPECT_EQ(e->Params.Cv.CvDur, 0.0);

  CvParams& c = CvEvent(0.8, -0.2, -0.1, 1)->Params.Cv;
  qm::AlertsShown().clear();
  StimulationRecord* s = CheckParameters_CV_Method(c, true, false);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(qm::AlertsShown().empty());
  EXPECT_EQ(c.CvRate, 0.1);
  EXPECT_NEAR(s->SampleInterval, 1e-3, 1e-12);
  EXPECT_FALSE(s->GapFreeMode);
  EXPECT_TRUE(s->UseScanRates);
  ASSERT_EQ(Entries_Tree(s), 2);
  ASSERT_EQ(Entries_Tree(Get_Tree(s, 1)), 6);
  EXPECT_NEAR(Seg(s, 1, 3)->Duration, 10.0, 1e-9);
  EXPECT_NEAR(Seg(s, 1, 4)->Duration, 10.0, 1e-9);
  EXPECT_EQ(Seg(s, 1, 3)->Voltage, -0.2);
  EXPECT_EQ(Seg(s, 1, 3)->ScanRate, 0.1);
  EXPECT_EQ(Seg(s, 1, 4)->Voltage, 0.8);
  EXPECT_EQ(Seg(s, 1, 4)->ScanRate, -0.1);
  EXPECT_EQ(Seg(s, 1, 6)->Voltage, 0.0);  // back to the start
  EXPECT_EQ(Seg(s, 1, 6)->Storage, SegmentStorage::LastSweep);
  EXPECT_GT(c.CvDur, 20.0);
  // The peak ranges follow the scan direction: the first leg falls here.
  EXPECT_GT(c.AMin, c.AMax);
  EXPECT_LT(c.CMin, c.CMax);

  c.CvRate = 0;
  EXPECT_EQ(CheckParameters_CV_Method(c, false, false), nullptr);
  EXPECT_TRUE(Alerted("Cyclic Voltammetry: Scan rate must be >= 1us."));
  EXPECT_EQ(c.CvRate, 1e-6);
  c.CvRate = 0.1;
  c.CvCycles = 3;
  c.EndCycle = 1;
  s = CheckParameters_CV_Method(c, true, false);
  ASSERT_NE(s, nullptr);
  EXPECT_TRUE(s->GapFreeMode);
  EXPECT_EQ(s->NumberSweeps, 3);
  EXPECT_EQ(Entries_Tree(Get_Tree(s, 1)), 7);
  EXPECT_EQ(Entries_Tree(PgfPoolRoot_PgfBase), 1);
}

TEST_F(MethodEventTest, TheCvAnalysisFindsThePeaksOnTheirLegs) {
  MakeAnalysisPool();
  ProtocolEventRecord* e = CvEvent(-0.5, 0.5, 1, 1);
  ASSERT_TRUE(CreateAnalysis_CV_Method(e));
  AnalysisMethodRecord* m = Method("CV");
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(FunctionNames(m), (std::vector<std::string>{"I-mon", "E-mon", FunctionNames(m)[2],
                                                         "I-Peak_a", "E-Peak_a", "I-Peak_c",
                                                         "E-Peak_c", "CV-max", "CV-min"}));
  // Rising from -0.5 V to 0.5 V on segment 3: 0.2 V lies at 70 %, 0.4 V at 90 %.
  EXPECT_EQ(F(m, 4)->YSegmentOffset, 0);
  EXPECT_NEAR(F(m, 4)->LeftBound, 0.7, 1e-12);
  EXPECT_NEAR(F(m, 4)->RightBound, 0.9, 1e-12);
  EXPECT_EQ(F(m, 5)->CursorSource, 4);
  EXPECT_EQ(F(m, 5)->LeftBound, F(m, 4)->LeftBound);
  // Falling on segment 4: -0.2 V at 70 %, -0.4 V at 90 %.
  EXPECT_EQ(F(m, 6)->YSegmentOffset, 1);
  EXPECT_NEAR(F(m, 6)->LeftBound, 0.7, 1e-12);
  EXPECT_NEAR(F(m, 6)->RightBound, 0.9, 1e-12);
  EXPECT_EQ(F(m, 7)->CursorSource, 6);
  EXPECT_EQ(F(m, 8)->CursorMode, 1);
  EXPECT_EQ(F(m, 3)->Kind, 6);
}

// Auto ranging counts only inside a REPEAT whose owner is exactly "CV".
TEST_F(MethodEventTest, OnlyARepeatNamedCVCollectsTheCurrentExtremes) {
  MakeAnalysisPool();
  for (const char* owner : {"cv", "CV"}) {
    ProtocolEventRecord* repeat = Add(K::Repeat, 0, [&](ProtocolEventRecord& r) {
      Assign_Strings(r.Params.Repeat.Owner, std::string_view(owner));
      r.Params.Repeat.RepeatCount = 5;
      r.Params.Repeat.PassCount = 1;
    });
    ProtocolEventRecord* e = CvEvent(0.5, -0.5, 1, 1, 1);
    e->Params.Cv.CvRange = 1;
    Add(K::EndRepeat, 1);
    int32_t tag = 0;
    ASSERT_NE(StartSequence_CV_Method(e, tag), nullptr) << owner;
    const bool counts = std::string(owner) == "CV";
    EXPECT_EQ(repeat->Params.Repeat.RepeatSpare, counts ? 1 : 0) << owner;
    EXPECT_EQ(repeat->Params.Repeat.RepeatCount, counts ? 1 : 5) << owner;
    if (counts) {
      EXPECT_EQ(std::bit_cast<uint64_t>(e->Params.Cv.CvIMax), 0xFFEFFFFFFFFFFFF6ull);
      EXPECT_EQ(std::bit_cast<uint64_t>(e->Params.Cv.CvIMin), 0x7FEFFFFFFFFFFFF6ull);
    }
    EXPECT_EQ(e->Params.Cv.CvKeep, 0);
  }
}

// After the series the amplifier keeps its range (it never changes it here): the REPEAT "CV"
// ends after the pass that ran; the hooks do nothing while no protocol runs.
TEST_F(MethodEventTest, TheCvRepeatEndsWhenTheAmplifierKeepsItsRange) {
  MakeAnalysisPool();
  ProtocolEventRecord* repeat = Add(K::Repeat, 0, [](ProtocolEventRecord& r) {
    Assign_Strings(r.Params.Repeat.Owner, std::string_view("CV"));
    r.Params.Repeat.PassCount = 1;
  });
  ProtocolEventRecord* e = CvEvent(0.5, -0.5, 1, 1, 1);
  e->Params.Cv.CvRange = 1;
  Add(K::EndRepeat, 1);
  int32_t tag = 0;
  ASSERT_NE(StartSequence_CV_Method(e, tag), nullptr);
  CvParams* cv = nullptr;
  RepeatParams* loop = nullptr;
  EXPECT_FALSE(GetPrecedingRepeatEvent_CV_Method(cv, loop));
  AfterSeriesAcquisition_CV_Method();
  EXPECT_EQ(repeat->Params.Repeat.RepeatSpare, 1);

  State_StimBase.ExecutingProtocol = true;
  Event_ProtBase = e;
  ASSERT_TRUE(GetPrecedingRepeatEvent_CV_Method(cv, loop));
  EXPECT_EQ(cv, &e->Params.Cv);
  EXPECT_EQ(loop, &repeat->Params.Repeat);
  // A sweep without results leaves the extremes where they were.
  e->Params.Cv.CvIMax = 1e-3;
  AfterSweepAcquisition_CV_Method();
  EXPECT_EQ(e->Params.Cv.CvIMax, 1e-3);
  repeat->Params.Repeat.PassCount = 3;
  AfterSeriesAcquisition_CV_Method();
  EXPECT_EQ(repeat->Params.Repeat.RepeatSpare, 0);
  EXPECT_EQ(repeat->Params.Repeat.RepeatCount, 3);
  EXPECT_FALSE(GetPrecedingRepeatEvent_CV_Method(cv, loop));
  State_StimBase.ExecutingProtocol = false;
  Event_ProtBase = nullptr;
}

// The event's line is the series' method entry and parses back into the same event.
TEST_F(MethodEventTest, ACvStartAddsItsEventLineToTheMethodList) {
  MakeAnalysisPool();
  ProtocolEventRecord* e = CvEvent(0.5, -0.5, 1, 3);
  int32_t tag = 0;
  StimulationRecord* s = StartSequence_CV_Method(e, tag);
  ASSERT_NE(s, nullptr) << qm::console_record::Text();
  EXPECT_EQ(tag, 1);
  EXPECT_EQ(Entries(), 1);
  ASSERT_NE(Method("CV"), nullptr);
  SeriesRecord series{};
  EXPECT_FALSE(MethodeTagToEvent_MethodProcs(&series, *e));
  Assign_Strings(series.MethodName, std::string_view("CV"));
  series.MethodIndex = tag;
  ProtocolEventRecord back{};
  ASSERT_TRUE(MethodeTagToEvent_MethodProcs(&series, back));
  EXPECT_EQ(back.Kind, K::Cv);
  EXPECT_EQ(back.Params.Cv.CvRev1, 0.5);
  EXPECT_EQ(back.Params.Cv.CvRev2, -0.5);
  EXPECT_EQ(back.Params.Cv.CvRate, 1.0);
  EXPECT_EQ(back.Params.Cv.CvCycles, 3);
  EXPECT_NEAR(back.Params.Cv.CvDur, e->Params.Cv.CvDur, 1e-6 * e->Params.Cv.CvDur);
}

// A CV of three cycles on the simulated ITC-18's electrochemical cell, run by the protocol
// runner: one gap-free series of three sweeps carrying its method entry. The current at the
// reversal potentials has its closed form: the resistive part through the solution and the
// charge-transfer resistance, and the double layer's charging current at the scan rate v, of
// which the share (Rct / (Rs + Rct))^2 reaches the monitor once the charging has settled.
TEST_F(MethodEventTest, ACvOfThreeCyclesRecordsTheCellsClosedFormCurrents) {
  qm::test::OpenRandlesCell(clock);
  if (HasFatalFailure()) return;
  MakeAnalysisPool();
  ASSERT_TRUE(Initialize_OnlineRun());

  DriveRunnerByRig();
  InitModule_CV_Method();  // the rig put the sweep road back to its defaults
  ProtocolEventRecord* e = CvEvent(0.5, -0.5, 1.0, 3);
  EXPECT_TRUE(RunProtocolToEnd());
  void* root = State_StimBase.CurrTree->DataRoot;
  void* group = Get_Tree(root, Entries_Tree(root));
  ASSERT_EQ(Entries_Tree(group), 1) << qm::console_record::Text();
  auto* series = static_cast<SeriesRecord*>(Get_Tree(group, 1));
  EXPECT_EQ(Entries_Tree(series), 3);
  EXPECT_STREQ(series->MethodName, "CV");
  EXPECT_EQ(series->MethodIndex, 1);
  StimulationRecord* stimulation = FindSequence_PgfProcs("CV");
  ASSERT_NE(stimulation, nullptr);
  EXPECT_TRUE(stimulation->GapFreeMode);

  OnlineMethod_OnlineBase = Method("CV");
  ASSERT_NE(OnlineMethod_OnlineBase, nullptr);
  const double rs = 100, rct = 1000, cdl = 10e-6, v = 1.0;
  const double expected = 0.5 / (rs + rct) + v * cdl * std::pow(rct / (rs + rct), 2);
  for (int32_t w = 1; w <= Entries_Tree(series); ++w) {
    void* sweep = Get_Tree(series, w);
    OfflineAnalysis_OnlineRun(series, sweep, Get_Tree(State_StimBase.CurrTree->StimRoot, 1),
                              w == 1, true);
    EXPECT_NEAR(GetLastResult_OnlineRun(3), -1.0, 1e-9) << "sweep " << w;
    EXPECT_NEAR(GetLastResult_OnlineRun(8), expected, 0.005 * expected) << "sweep " << w;
    EXPECT_NEAR(GetLastResult_OnlineRun(9), -expected, 0.005 * expected) << "sweep " << w;
  }

  // Closed and opened again, the series' entry is still the event that acquired it.
  CloseFiles_FileIO(true);
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true));
  root = State_StimBase.CurrTree->DataRoot;
  group = Get_Tree(root, Entries_Tree(root));
  series = static_cast<SeriesRecord*>(Get_Tree(group, Entries_Tree(group)));
  ProtocolEventRecord back{};
  ASSERT_TRUE(MethodeTagToEvent_MethodProcs(series, back));
  EXPECT_EQ(back.Kind, K::Cv);
  EXPECT_EQ(back.Params.Cv.CvRev1, e->Params.Cv.CvRev1);
  EXPECT_EQ(back.Params.Cv.CvRev2, e->Params.Cv.CvRev2);
  EXPECT_EQ(back.Params.Cv.CvRate, e->Params.Cv.CvRate);
  EXPECT_EQ(back.Params.Cv.CvCycles, 3);

  // A damaged method list: the data file opens read-only, after the message that names it;
  // for modification it is refused, so that no store writes the shorter list over the file.
  CloseFiles_FileIO(true);
  const std::string mth = dir.file("cell.mth");
  std::string bytes = qm::test::ReadFileBytes(mth);
  ASSERT_GT(bytes.size(), 8u);
  qm::test::WriteFileBytes(mth, bytes.substr(0, bytes.size() - 8));
  const auto said = [](const std::string& text) {
    for (const std::string& line : qm::ConsoleAlertLines())
      if (line.find(text) != std::string::npos) return true;
    return false;
  };
  qm::ConsoleAlertLines().clear();
  EXPECT_FALSE(OpenFiles_FileIO(true, false, 4, true));
  EXPECT_TRUE(said("cannot be opened for modification"));
  qm::ConsoleAlertLines().clear();
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 5, true));
  EXPECT_TRUE(said("\"cell.mth\": Loading methods: entry 1 has a damaged length"));
  EXPECT_EQ(Entries(), 0);
  EXPECT_EQ(qm::test::ReadFileBytes(mth), bytes.substr(0, bytes.size() - 8));
  Shutdown_OnlineRun();
}

// A CV and a square-wave scan with every option of their lines, whose lines run past 255
// characters, recorded on the simulated cell: each series' method entry is the whole line,
// in the ".mth" file beside the data file (read here byte by byte: an Int32 little-endian length,
// then the entry) and read back by the program into the same event, the flags at the end too.
TEST_F(MethodEventTest, LongMethodLinesAreStoredAndReadBackWhole) {
  qm::test::OpenRandlesCell(clock);
  if (HasFatalFailure()) return;
  MakeAnalysisPool();
  ASSERT_TRUE(Initialize_OnlineRun());
  DriveRunnerByRig();
  InitModule_CV_Method();  // the rig put the sweep road back to its defaults
  InitModule_SqVoltammetry();
  ProtocolEventRecord* cv = Add(K::Cv, 0, [](ProtocolEventRecord& e) {
    qm::test::SetEveryCvOption(e.Params.Cv);
    e.Params.Cv.CvCycles = 2;
  });
  ProtocolEventRecord* swv = Add(K::SqrVoltamm, 0, [](ProtocolEventRecord& e) {
    SqrVoltammParams& p = e.Params.SqrVoltamm;
    p.SwvFrom = -0.01234567;
    p.SwvTo = 0.1234567;
    p.SwvRate = 0.1234567;
    p.SwvKeep = 1;
    p.SwvAmpl = -0.01234567;
    p.SwvTau = 0.01234567;
    p.SwvLeft = 0.1234567;
    p.SwvRight = 0.9876543;
    p.IMon = p.EMon = p.ISub = p.IForw = p.IRev = p.IDiff = p.EMean = p.SwvAlt = 1;
    p.SwvCycles = 2;
    p.PeakMode = 3;
    p.Peak1Low = -0.001234567;
    p.Peak1High = 0.01234567;
    p.Peak2Low = 0.02345678;
    p.Peak2High = 0.1234567;
  });
  ASSERT_TRUE(RunProtocolToEnd());
  std::string alerts;
  for (const std::string& a : qm::AlertsShown()) alerts += a + "\n";
  ASSERT_EQ(Entries(), 2) << qm::console_record::Text() << alerts;
  const auto line = [](ProtocolEventRecord* e) {
    char text[kProtocolLineChars + 1] = "";
    EXPECT_TRUE(DecodeEvent_ProtASCII(e, 1, 0, text, kProtocolLineChars, true));
    return std::string(text);
  };
  const std::string lines[] = {line(cv), line(swv)};
  EXPECT_GT(lines[0].size(), 255u) << lines[0];
  EXPECT_GT(lines[1].size(), 255u) << lines[1];
  EXPECT_NE(lines[0].find("EndCycle, Dur="), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("Peak2="), std::string::npos) << lines[1];

  CloseFiles_FileIO(true);
  const std::string mth = qm::test::ReadFileBytes(dir.file("cell.mth"));
  std::vector<std::string> stored;
  for (size_t at = 0; at + 4 <= mth.size();) {
    uint32_t length = 0;
    for (int b = 3; b >= 0; --b) length = length << 8 | uint8_t(mth[at + size_t(b)]);
    ASSERT_LE(at + 4 + length, mth.size());
    stored.emplace_back(mth.c_str() + at + 4, strnlen(mth.c_str() + at + 4, length));
    at += 4 + length;
  }
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0], lines[0]);
  EXPECT_EQ(stored[1], lines[1]);

  ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true));
  void* root = State_StimBase.CurrTree->DataRoot;
  void* group = Get_Tree(root, Entries_Tree(root));
  ASSERT_EQ(Entries_Tree(group), 2) << qm::console_record::Text();
  for (int32_t n = 1; n <= 2; ++n) {
    auto* series = static_cast<SeriesRecord*>(Get_Tree(group, n));
    EXPECT_EQ(series->MethodIndex, n);
    ProtocolEventRecord back{};
    ASSERT_TRUE(MethodeTagToEvent_MethodProcs(series, back)) << n;
    EXPECT_EQ(line(&back), lines[n - 1]);
  }
  Shutdown_OnlineRun();
}

}  // namespace
