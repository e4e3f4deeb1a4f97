// Impedance spectroscopy: the frequency plan, the sequence of one frequency, the run inside its
// REPEAT "EIS", the analysis method "EIS" and the calibration table with its text file; a whole
// run on the simulated ITC-18's Randles cell is checked against the cell's closed form.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "../protocols/ProtTestSetup.h"
#include "Alert.h"
#include "CheckStim.h"
#include "DataFileSetup.h"
#include "EIS_Method.h"
#include "FileIO.h"
#include "IOControls.h"
#include "ITC.h"
#include "ITCBase.h"
#include "LockIn.h"
#include "LockInCalc.h"
#include "MethodHooks.h"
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
#include "ProtTree.h"
#include "ProtocolEvents.h"
#include "SettingsRecord.h"
#include "SimClock.h"
#include "SimItcDevices.h"
#include "StimGen.h"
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

class EisTest : public qm::test::MethodProtocolTest {
 protected:
  void SetUp() override {
    StartRunner("EisTest.OR", "cell.dat", "EisTestPool.OR");
    if (HasFatalFailure()) return;
    InitModules_LockIn();
    Initialize_LockInCalc(false);
    // A run measures with the lock-in, switched on in the configuration.
    Settings_Setup.LockInOn = true;
    LockInPtr_LockInCalc->LockIn_LMode = 4;
    InitModule_EIS_Method();
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  }
  void TearDown() override {
    StopRunner();
    InitModule_EIS_Method();
    qm::ResetAlertScript();
  }

  void MakeAnalysisPool() { MakePool("EisTestOnl.OR"); }
  static AnalysisFunctionRecord* F(AnalysisMethodRecord* m, int32_t n) {
    return static_cast<AnalysisFunctionRecord*>(Get_Tree(m, n));
  }
  static std::string Name(const AnalysisFunctionRecord* f) {
    return std::string(f->Name, strnlen(f->Name, sizeof f->Name));
  }
  static bool Alerted(const std::string& text) {
    for (const std::string& a : qm::AlertsShown())
      if (a == text) return true;
    return false;
  }
  ProtocolEventRecord* Add(ProtocolEventKind kind, int16_t level = 0,
                           const std::function<void(ProtocolEventRecord&)>& edit = nullptr) {
    return qm::test::AddProtocolEvent(kind, level, edit);
  }
  // A REPEAT owned by "EIS" around an EIS event from start to end Hz.
  ProtocolEventRecord* EisInLoop(double start, double end, int32_t perDecade) {
    Add(K::Repeat, 0, [](ProtocolEventRecord& r) {
      Assign_Strings(r.Params.Repeat.Owner, std::string_view("EIS"));
      r.Params.Repeat.RepeatCount = 1;
    });
    ProtocolEventRecord* e = Add(K::Eis, 1, [&](ProtocolEventRecord& r) {
      r.Params.Eis.StartFreq = start;
      r.Params.Eis.EndFreq = end;
      r.Params.Eis.FreqPerDec = perDecade;
      r.Params.Eis.EisRange = 0;
    });
    Add(K::EndRepeat, 1);
    return e;
  }
  static EisParams Params(double start, double end, int32_t perDecade) {
    EisParams p{};
    p.StartFreq = start;
    p.EndFreq = end;
    p.FreqPerDec = perDecade;
    p.EisCycles = 10;
    p.EisSkip = 2;
    p.SineAmpl = 0.01;
    return p;
  }
  void OpenRandlesBoard() {
    qm::test::ScopedEnv sim{"QUELLMAR_SIM", "randles,quiet"};
    qm::platform::ResetSimItcDevices();
    qm::platform::SetSimItcClock(&clock);
    clock.SetAutoStep(20000);
    Settings_Setup.ADBoard = uint8_t(ITC18_ITCBase);
    ASSERT_TRUE(InitInterface_ITC(ITC18_ITCBase)) << ErrorText_ITCBase;
  }

};

TEST_F(EisTest, TheGridSpacesTheFrequenciesEvenlyPerDecade) {
  const struct {
    double start, end;
    int32_t perDecade, count;
    double first, last;
  } cases[] = {
      {100, 1, 10, 19, 100, 1},
      {25000, 10, 10, 32, std::pow(10.0, 40.0 / 9), 10},
      {25000, 1, 100, 436, std::pow(10.0, std::round(std::log10(25000.0) * 99) / 99), 1},
      {1, 100, 10, 19, 1, 100},
      {50, 50, 10, 1, std::pow(10.0, std::round(std::log10(50.0) * 9) / 9), 0},
      {100, 1, 1, 3, 100, 1},  // one per decade: whole decades
  };
  for (const auto& c : cases) {
    const EisGrid g = GetFrequencyGrid_EIS_Method(Params(c.start, c.end, c.perDecade));
    EXPECT_EQ(g.Count, c.count) << c.start << " " << c.perDecade;
    EXPECT_NEAR(std::pow(10.0, g.First), c.first, 1e-9 * c.first) << c.start;
    if (c.count > 1) {
      EXPECT_NEAR(std::pow(10.0, g.First + (g.Count - 1) * g.Step), c.last, 1e-9 * c.last);
      EXPECT_EQ(g.Step < 0, c.start > c.end);
    } else {
      EXPECT_EQ(g.Step, 0.0);
    }
  }
  EXPECT_EQ(FreqPerDecade_to_Integer_EIS_Method(6), 100);
  EXPECT_EQ(FreqPerDecade_to_Integer_EIS_Method(9), 10);
  EXPECT_EQ(FreqPerDecade_to_Enumeration_EIS_Method(20), 4);
  EXPECT_EQ(FreqPerDecade_to_Enumeration_EIS_Method(7), 3);
}

// On the ITC-18 the fitted frequencies keep a whole number of samples per cycle, a multiple of
// 4; neighbouring grid points at the top of a fine grid fall onto one fitted frequency, which
// the run measures once.
TEST_F(EisTest, ThePlanMeasuresEveryFittedFrequencyOnce) {
  OpenRandlesBoard();
  const EisParams fine = Params(25000, 1, 100);
  std::set<double> distinct;
  for (int32_t i = 0; i < 436; ++i) {
    const EisCycle c = GetCycleProperties_EIS_Method(fine, i);
    EXPECT_EQ(c.Points % 4, 0) << i;
    EXPECT_NEAR(c.Cycle, c.Points * c.Interval, 1e-15);
    EXPECT_DOUBLE_EQ(c.Frequency, 1.0 / c.Cycle);
    distinct.insert(c.Frequency);
  }
  int32_t count = 0;
  double total = 0;
  PlanFrequencies_EIS_Method(fine, false, count, total);
  EXPECT_EQ(size_t(count), distinct.size());
  EXPECT_LT(count, 436);

  // A 1 kHz cycle of 3 measured and 1 skipped cycles lasts 4 ms: the estimate counts 0.5 s of
  // whole cycles, the sequence's sine segment lasts 1.0 s.
  EisParams one = Params(1000, 1000, 10);
  one.EisCycles = 3;
  one.EisSkip = 1;
  const EisCycle c = GetCycleProperties_EIS_Method(one, 0);
  EXPECT_NEAR(c.Cycle, 1e-3, 1e-12);
  EXPECT_NEAR(c.Duration, 0.5, 1e-9);
  qm::console_record::Clear();
  PlanFrequencies_EIS_Method(one, true, count, total);
  const std::string listed = qm::console_record::Text();
  EXPECT_NE(listed.find("frequency="), std::string::npos) << listed;
  EXPECT_NE(listed.find("Hz,  interval="), std::string::npos) << listed;
  EXPECT_NE(listed.find("s,  ppc= 200,  count=   1,  index=   1"), std::string::npos) << listed;
  Settings_Setup.SkipTimeRangeCheck = true;  // as on the potentiostat: long sweeps are streamed
  EXPECT_EQ(count, 1);
  EXPECT_NEAR(total, 0.75, 1e-9);
  StimulationRecord* s = CreateSequence_EIS_Method(one, 0);
  ASSERT_NE(s, nullptr) << ErrorMessage_CheckStim;
  auto* sine = static_cast<StimSegmentRecord*>(Get_Tree(Get_Tree(s, 1), 2));
  EXPECT_EQ(sine->Class, SegmentClass::Sine);
  EXPECT_NEAR(sine->Duration, 1.0, 1e-12);
}

// The sample clock rounds an interval once more by the number of channels a sweep records.
// A frequency's sequence is built at the interval its channels really get, so the series
// start keeps the interval and the sine keeps a whole number of samples per cycle, a
// multiple of 4.
TEST_F(EisTest, ASequencesIntervalIsTheOneItsSeriesRecordsAt) {
  OpenRandlesBoard();
  Settings_Setup.SkipTimeRangeCheck = true;
  const NearestIntervalProc saved = NearestInterval_CheckStim;
  NearestInterval_CheckStim = NearestSampleInterval_StimGen;  // as the program installs it
  EisParams p = Params(25000, 10, 10);
  p.EisCycles = 1;
  p.EisSkip = 1;
  for (int32_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    StimulationRecord* s = CreateSequence_EIS_Method(p, i);
    ASSERT_NE(s, nullptr) << ErrorMessage_CheckStim;
    const double interval = s->SampleInterval;
    EXPECT_DOUBLE_EQ(NearestSampleInterval_StimGen(*s), interval);
    EXPECT_TRUE(CorrectSampleInterval_CheckStim(s));
    const double points = static_cast<StimChannelRecord*>(Get_Tree(s, 1))->SineCycle / interval;
    EXPECT_NEAR(points, std::round(points), 1e-6);
    EXPECT_EQ(int64_t(std::round(points)) % 4, 0);
  }
  NearestInterval_CheckStim = saved;
}

TEST_F(EisTest, TheCheckCorrectsTheParametersAndTheLengthTextShowsThePlan) {
  ProtocolEventRecord* e = Add(K::Eis);
  EisParams& p = e->Params.Eis;
  Settings_Setup.ADBoard = uint8_t(ITC16_ITCBase);
  p.StartFreq = 100;
  p.EndFreq = 30000;
  p.EisCycles = 0;
  p.EisSkip = -1;
  p.SineAmpl = 0;
  p.FreqPerDec = 7;
  int32_t count = 0;
  CheckParameters_EIS_Method(p, count);
  EXPECT_EQ(p.EndFreq, 12500.0);
  EXPECT_EQ(p.EisCycles, 1);
  EXPECT_EQ(p.EisSkip, 1);
  EXPECT_EQ(p.SineAmpl, 0.001);
  EXPECT_EQ(p.FreqPerDec, 10);
  EXPECT_EQ(p.Table, 0);  // no current ranges to take a table for
  p.StartFreq = 0;
  CheckParameters_EIS_Method(p, count);
  EXPECT_EQ(p.StartFreq, 0.001);

  char text[81] = "";
  p.StartFreq = 100;
  p.EndFreq = 1;
  p.EisCycles = 3;
  p.EisSkip = 1;
  GetTotLength_EIS_Method(e, text, 80);
  // 19 frequencies, each at least 0.5 s of cycles and 0.25 s between the series.
  EXPECT_EQ(std::string(text).substr(0, 6), "19 -> ");
  EXPECT_EQ(std::strlen(text), 14u) << text;
  // More than 1000 grid points (frequencies outside the limits): nothing is planned.
  p.FreqPerDec = 100;
  p.EndFreq = 1e-9;
  GetTotLength_EIS_Method(e, text, 80);
  EXPECT_STREQ(text, "--:--:--");
  GetTotLength_EIS_Method(nullptr, text, 80);
  EXPECT_STREQ(text, "--:--:--");
}

TEST_F(EisTest, WithoutItsRepeatTheEventAlertsAndAcquiresNothing) {
  MakeAnalysisPool();
  for (const char* owner : {"", "CV"}) {
    Add(K::Repeat, 0, [&](ProtocolEventRecord& r) {
      Assign_Strings(r.Params.Repeat.Owner, std::string_view(owner));
    });
    ProtocolEventRecord* e = Add(K::Eis, 1, [](ProtocolEventRecord& r) {
      r.Params.Eis.StartFreq = 100;
      r.Params.Eis.EndFreq = 1;
    });
    Add(K::EndRepeat, 1);
    qm::AlertsShown().clear();
    int32_t tag = -1;
    EXPECT_EQ(StartSequence_EIS_Method(e, tag), nullptr) << owner;
    EXPECT_EQ(tag, 0);
    EXPECT_TRUE(Alerted("Impedance Spectroscopy: preceding owned REPEAT event not found."));
    EXPECT_EQ(GetEntries_MethodProcs(State_StimBase.CurrTree->MethodList), 0);
    EXPECT_FALSE(Process_Method_Event(e, 0.0));
  }
}

// The first pass sets the loop's count to the planned frequencies and resets the run; every
// pass takes the next frequency and adds its event line to the method list; a pass beyond the
// grid reports and acquires nothing.
TEST_F(EisTest, EveryPassTakesTheNextFrequency) {
  OpenRandlesBoard();
  MakeAnalysisPool();
  ProtocolEventRecord* e = EisInLoop(100, 1, 10);
  auto* loop = static_cast<ProtocolEventRecord*>(Get_Tree(Protocol_ProtBase, 1));
  loop->Params.Repeat.PassCount = 1;
  std::vector<double> frequencies;
  for (int32_t pass = 1; pass <= 19; ++pass) {
    loop->Params.Repeat.PassCount = pass;
    int32_t tag = 0;
    StimulationRecord* s = StartSequence_EIS_Method(e, tag);
    ASSERT_NE(s, nullptr) << pass << " " << qm::console_record::Text() << ErrorMessage_CheckStim;
    EXPECT_EQ(tag, pass);
    EXPECT_EQ(loop->Params.Repeat.RepeatCount, 19);
    auto* c = static_cast<StimChannelRecord*>(Get_Tree(s, 1));
    frequencies.push_back(1.0 / c->SineCycle);
    if (pass == 3) {
      // While the protocol runs, the length text counts the passes and the time left.
      State_StimBase.ExecutingProtocol = true;
      char text[81] = "";
      GetTotLength_EIS_Method(e, text, 80);
      State_StimBase.ExecutingProtocol = false;
      const std::string shown(text);
      EXPECT_EQ(shown.rfind("3 of 19 - 00:", 0), 0u) << shown;
      EXPECT_EQ(shown.substr(shown.size() - 4), " ...") << shown;
    }
    AfterSeriesAcquisition_EIS_Method();
  }
  EXPECT_NEAR(frequencies.front(), 100, 0.5);
  EXPECT_NEAR(frequencies.back(), 1, 0.005);
  for (size_t i = 1; i < frequencies.size(); ++i) EXPECT_LT(frequencies[i], frequencies[i - 1]);
  StimulationRecord* s = FindSequence_PgfProcs("EIS");
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->AnalysisName, "EIS");
  ASSERT_EQ(Entries_Tree(s), 9);
  const int16_t kinds[7] = {4, 5, 10, 11, 12, 13, 14};
  for (int32_t n = 3; n <= 9; ++n) {
    auto* c = static_cast<StimChannelRecord*>(Get_Tree(s, n));
    EXPECT_EQ(c->AdcMode, 4);
    EXPECT_EQ(c->AdcChannel, kinds[n - 3]);
    EXPECT_EQ(c->RelYSegment, 2);
  }
  EXPECT_STREQ(static_cast<StimChannelRecord*>(Get_Tree(s, 6))->AdcUnit, "\xA1");

  loop->Params.Repeat.PassCount = 20;
  int32_t tag = 0;
  EXPECT_EQ(StartSequence_EIS_Method(e, tag), nullptr);
  bool said = false;
  for (const std::string& line : qm::ConsoleAlertLines())
    said = said || line.find("Impedance Spectroscopy: LocFreqIndex >= LocTotCount...") != std::string::npos;
  EXPECT_TRUE(said);
}

// A calibration event needs the loop over the current ranges around its own loop, and an
// amplifier that selects its ranges; this system's amplifiers have none, so the calibration
// protocol that the command builds stops at its first event.
TEST_F(EisTest, ACalibrationStopsWhereTheAmplifierOffersNoRanges) {
  MakeAnalysisPool();
  ProtocolEventRecord* e = EisInLoop(100, 1, 10);
  e->Params.Eis.Calib = 1;
  int32_t tag = 0;
  EXPECT_EQ(StartSequence_EIS_Method(e, tag), nullptr);
  EXPECT_TRUE(Alerted("Impedance Spectroscopy: preceding REPEAT EIS_Calibration event not found."));

  State_StimBase.ExecutingProtocol = true;
  qm::ConsoleAlertLines().clear();
  Calibrate_EIS_Method();
  ASSERT_EQ(qm::ConsoleAlertLines().size(), 1u);
  EXPECT_NE(qm::ConsoleAlertLines()[0].find("Cannot start a Calibration while executing a protocol!"),
            std::string::npos);
  State_StimBase.ExecutingProtocol = false;

  qm::AlertsShown().clear();
  // The program starts a protocol by its pool entry, as the protocol editor does.
  qm::RunServices.execProtocol = [](int32_t entry, char*, int) {
    ActivateProtocol_ProtProcs(static_cast<ProtocolRecord*>(Get_Tree(ProtocolRoot_ProtBase, entry)));
    GetMaxEvents_ProtProcs();
    StartProtocol_ProtRun(0, LastEvent_ProtBase, false, true);
    return true;
  };
  Calibrate_EIS_Method();
  for (int i = 0; i < 1000 && State_StimBase.ExecutingProtocol; ++i) NextProtocol_ProtRun();
  EXPECT_FALSE(State_StimBase.ExecutingProtocol);
  ProtocolRecord* calibration = nullptr;
  ASSERT_TRUE(FindProtocolByName_ProtProcs("EIS_Calibrate", 12, calibration, 0));
  std::vector<std::pair<int, std::string>> events;
  for (int32_t i = 1; i <= Entries_Tree(calibration); ++i) {
    auto* x = static_cast<ProtocolEventRecord*>(Get_Tree(calibration, i));
    events.emplace_back(int(x->Kind), x->Kind == K::Repeat ? std::string(x->Params.Repeat.Owner) : "");
  }
  const std::vector<std::pair<int, std::string>> expected = {
      {int(K::Repeat), "EIS_Calibrate"}, {int(K::Repeat), "EIS"}, {int(K::Eis), ""},
      {int(K::EndRepeat), ""}, {int(K::EndRepeat), ""}};
  EXPECT_EQ(events, expected);
  auto* eis = static_cast<ProtocolEventRecord*>(Get_Tree(calibration, 3));
  EXPECT_EQ(eis->Params.Eis.FreqPerDec, 100);
  EXPECT_EQ(eis->Params.Eis.Calib, 1);
  EXPECT_TRUE(Alerted("Impedance Spectroscopy: this amplifier does not support EIS_Calibration."))
      << qm::console_record::Text();
}

TEST_F(EisTest, TheAnalysisMethodIsRebuiltWithItsFunctionsAndGraphs) {
  ProtocolEventRecord* e = EisInLoop(100, 1, 10);
  EXPECT_FALSE(CreateAnalysis_EIS_Method(e));
  EXPECT_TRUE(Alerted("Impedance Spectroscopy: Analysis pool has not been created."));
  MakeAnalysisPool();
  // A method "eis" edited by the user: 20 functions, graph 3 shown in window 2, graph 6 in 0.
  auto* old = static_cast<AnalysisMethodRecord*>(Create_Tree(pool_, OnlineRoot_OnlineBase));
  FillDefaultMethod_OnlineProcs(OnlineRoot_OnlineBase, old);
  Assign_Strings(old->Name, std::string_view("eis"));
  for (int i = 0; i < 20; ++i) FillDefaultFunction_OnlineProcs(
      static_cast<AnalysisFunctionRecord*>(Create_Tree(pool_, old)), 10);
  Assign_Strings(old->Graphs[7].Header, std::string_view("mine"));
  OnlineRoot_OnlineBase->GraphWindow[2] = 2;
  OnlineRoot_OnlineBase->GraphWindow[5] = 0;
  OnlineRoot_OnlineBase->GraphWindow[3] = 5;
  // No trace properties: the traces take the free counts in slot order.
  Settings_Setup.ShownTraces = 12;
  for (int i = 0; i <= 12; ++i) Settings_Setup.TcKind[i] = 0, Settings_Setup.TcEnumerator[i] = 0;
  e->Params.Eis.EisState.Flag = 1;  // debug: the sine extremes go to the notebook

  ASSERT_TRUE(CreateAnalysis_EIS_Method(e));
  AnalysisMethodRecord* m = Method("EIS");
  ASSERT_EQ(m, old);
  EXPECT_EQ(Entries_Tree(OnlineRoot_OnlineBase), 1);
  EXPECT_STREQ(m->Name, "EIS");
  const char* names[13] = {"f",     "log(f)", "AdmitY", "log(AdmitY)", "RealY", "ImagY",   "Phase",
                           "RealZ", "ImagZ",  "ImpZ",   "log(ImpZ)",   "Sine-max", "Sine-min"};
  const int kinds[13] = {68, 34, 10, 34, 10, 10, 10, 10, 10, 10, 34, 8, 9};
  ASSERT_EQ(Entries_Tree(m), 13);
  for (int32_t n = 1; n <= 13; ++n) {
    EXPECT_EQ(Name(F(m, n)), names[n - 1]) << n;
    EXPECT_EQ(F(m, n)->Kind, kinds[n - 1]) << n;
  }
  EXPECT_EQ(F(m, 2)->RightOperand, 1);
  EXPECT_EQ(F(m, 4)->RightOperand, 3);
  EXPECT_EQ(F(m, 11)->RightOperand, 10);
  // Current 1, voltage 2, then Real(Y) .. Imp|Z| on 3 .. 9 (AdmitY is slot 4: count 5).
  EXPECT_EQ(F(m, 1)->TraceCount, 1);
  EXPECT_EQ(F(m, 5)->TraceCount, 3);
  EXPECT_EQ(F(m, 6)->TraceCount, 4);
  EXPECT_EQ(F(m, 3)->TraceCount, 5);
  EXPECT_EQ(F(m, 10)->TraceCount, 9);
  EXPECT_EQ(F(m, 12)->CursorMode, 1);
  EXPECT_FALSE(F(m, 13)->DoFit);
  EXPECT_TRUE(F(m, 13)->ToNotebook);
  const char* headers[5] = {"Nyquist Plot (Impedance)", "Bode Plot (Impedance)",
                            "Bode Plot (Phase)", "Nyquist Plot (Admittance)",
                            "Bode Plot (Admittance)"};
  const int axes[5][2] = {{8, 9}, {2, 11}, {2, 7}, {5, 6}, {2, 4}};
  for (int g = 0; g < 5; ++g) {
    EXPECT_STREQ(m->Graphs[g].Header, headers[g]);
    EXPECT_TRUE(m->Graphs[g].Active);
    EXPECT_EQ(m->Graphs[g].Entries[0].XFunction, axes[g][0]);
    EXPECT_EQ(m->Graphs[g].Entries[0].YFunction, axes[g][1]);
  }
  EXPECT_EQ(m->Graphs[7].Header[0], '\0');  // the other graphs as in a new method
  EXPECT_EQ(OnlineRoot_OnlineBase->GraphWindow[2], 2);
  EXPECT_EQ(OnlineRoot_OnlineBase->GraphWindow[3], 1);
  EXPECT_EQ(OnlineRoot_OnlineBase->GraphWindow[5], 0);

  // The monitors are amplifier 1's while amplifier 2 is active: its current and voltage
  // monitors (entries 2 and 3 of the trace properties) are not taken.
  for (const auto& [count, index] : {std::pair{2, 2}, std::pair{3, 3}, std::pair{5, 0},
                                     std::pair{6, 1}}) {
    Settings_Setup.TcKind[count] = 1;
    Settings_Setup.TcEnumerator[count] = int16_t(index);
  }
  State_StimBase.AmplifierIndex = 1;
  ASSERT_TRUE(CreateAnalysis_EIS_Method(e));
  EXPECT_EQ(F(m, 1)->TraceCount, 5);
  EXPECT_EQ(F(m, 12)->TraceCount, 5);
  EXPECT_EQ(F(m, 13)->TraceCount, 5);
}

// Every value of a run comes from the lock-in: with it off, or its mode "Off", the run says so
// before it starts and makes nothing.
TEST_F(EisTest, ARunWithTheLockInOffIsRefusedBeforeItStarts) {
  MakeAnalysisPool();
  ProtocolEventRecord* e = EisInLoop(100, 1, 10);
  auto* loop = static_cast<ProtocolEventRecord*>(Get_Tree(Protocol_ProtBase, 1));
  struct Case {
    bool on;
    uint8_t mode;
    const char* alert;
  };
  const Case cases[] = {
      {false, 4,
       "Impedance Spectroscopy: the lock-in is off. Switch on \"LockIn\" in the Configuration "
       "window's Hardware pane to run it."},
      {true, 0,
       "Impedance Spectroscopy: the lock-in's mode is \"Off\". Choose a mode in the LockIn "
       "Configuration window to run it."}};
  for (const Case& c : cases) {
    Settings_Setup.LockInOn = c.on;
    LockInPtr_LockInCalc->LockIn_LMode = c.mode;
    qm::AlertsShown().clear();
    int32_t tag = -1;
    EXPECT_EQ(StartSequence_EIS_Method(e, tag), nullptr);
    EXPECT_EQ(tag, 0);
    EXPECT_TRUE(Alerted(c.alert)) << c.alert;
    EXPECT_EQ(FindSequence_PgfProcs("EIS"), nullptr);
    EXPECT_EQ(loop->Params.Repeat.RepeatCount, 1);
    EXPECT_EQ(GetEntries_MethodProcs(State_StimBase.CurrTree->MethodList), 0);
  }
}

// A run from 100 Hz to 1 Hz on the simulated potentiostat's Randles cell: 19 series in a new
// group, each carrying the event's line; at each series' frequency the impedance and the phase
// are those of Z = Rs + Rct / (1 + j w Rct Cdl).
class EisRunTest : public EisTest, public ::testing::WithParamInterface<bool> {};

TEST_P(EisRunTest, ARunMeasuresTheRandlesCellsImpedance) {
  const bool theoretical = GetParam();
  ProgramKind_StimBase = PotentiostatKind_StimBase;
  OpenRandlesBoard();
  // The DA output drives the cell at a tenth of its volts; AD-0 reads the current monitor
  // (10 V/mA), AD-4 the potential monitor (ten times the cell's potential).
  Settings_Setup.DacTheo[0].ScaleMode = 0;
  Settings_Setup.DacTheo[0].Factor = 10;
  Settings_Setup.VoltageIn = 4;
  for (const auto& [adc, factor] : {std::pair{0, 1e-4}, std::pair{4, 0.1}}) {
    IO_Digitizer.Adc[adc].Factor = factor;
    ParamDescriptor& scale = Settings_Setup.AdcTheo[adc];
    scale.Source = 16;
    scale.Value = scale.EnteredValue = factor;
    scale.Offset = 0;
  }
  Settings_Setup.SubtractZero = false;
  Settings_Setup.SubtractLeak = false;
  State_StimBase.MaxInVolts = 10.24;  // the break level: 95 % of the current input's range
  Settings_Setup.OnlineControl = 0;
  Settings_Setup.OnlineResults = 32;
  Settings_Setup.OnlineSweeps = 1024;
  Settings_Setup.OnlineMaxSwp = 100;
  LockInSettings& l = *LockInPtr_LockInCalc;
  l.LockIn_LMode = 4;  // basic spectroscopy
  l.LockIn_Calibration = 2;
  l.LockIn_ManualAttenuation = 1;
  l.LockIn_ManualPhaseShift = 0;
  MakeAnalysisPool();
  ASSERT_TRUE(Initialize_OnlineRun());

  const NearestIntervalProc savedNearest = NearestInterval_CheckStim;
  NearestInterval_CheckStim = NearestSampleInterval_StimGen;  // as the program installs it
  DriveRunnerByRig();
  // The rig put the sweep road back to its defaults.
  qm::InstallLockInHooks();
  InitModule_EIS_Method();
  void* root = State_StimBase.CurrTree->DataRoot;
  const int32_t groupsBefore = Entries_Tree(root);
  ProtocolEventRecord* e = EisInLoop(100, 1, 10);
  e->Params.Eis.SineAmpl = 0.01;
  e->Params.Eis.EisCycles = 3;
  e->Params.Eis.EisSkip = 1;
  e->Params.Eis.TheoStim = theoretical ? 1 : 0;
  EXPECT_TRUE(RunProtocolToEnd(2000000));
  std::string alerts;
  for (const std::string& a : qm::AlertsShown()) alerts += a + "\n";
  root = State_StimBase.CurrTree->DataRoot;
  // The run starts a new group; the file layer hands out its empty last group for it.
  ASSERT_EQ(Entries_Tree(root), std::max(groupsBefore, 1)) << qm::console_record::Text() << alerts;
  void* group = Get_Tree(root, Entries_Tree(root));
  ASSERT_EQ(Entries_Tree(group), 19) << qm::console_record::Text();

  OnlineMethod_OnlineBase = Method("EIS");
  ASSERT_NE(OnlineMethod_OnlineBase, nullptr);
  const double rs = 100, rct = 1000, cdl = 10e-6;
  for (int32_t k = 1; k <= 19; ++k) {
    auto* series = static_cast<SeriesRecord*>(Get_Tree(group, k));
    EXPECT_STREQ(series->MethodName, "EIS");
    ProtocolEventRecord back{};
    ASSERT_TRUE(MethodeTagToEvent_MethodProcs(series, back)) << k;
    EXPECT_EQ(back.Kind, K::Eis);
    EXPECT_EQ(back.Params.Eis.StartFreq, 100.0);
    EXPECT_EQ(back.Params.Eis.TheoStim, theoretical ? 1 : 0);
    ASSERT_EQ(Entries_Tree(series), 1);
    OfflineAnalysis_OnlineRun(series, Get_Tree(series, 1),
                              Get_Tree(State_StimBase.CurrTree->StimRoot, k), true, true);
    const double f = GetLastResult_OnlineRun(1);
    ASSERT_TRUE(f > 0.9 && f < 101) << k << " f=" << f;
    const std::complex<double> z =
        rs + rct / (1.0 + std::complex<double>(0, 2 * M_PI * f * rct * cdl));
    // Each current reading is the mean over its frame of a DA output held for the frame: at
    // 200 samples a cycle that staircase shows the continuous impedance within 0.1 %, even
    // where a frame lasts five of the cell's time constants.
    EXPECT_NEAR(GetLastResult_OnlineRun(8), z.real(), 0.005 * z.real()) << "f=" << f;
    EXPECT_NEAR(GetLastResult_OnlineRun(9), -z.imag(), 0.005 * -z.imag()) << "f=" << f;
    EXPECT_NEAR(GetLastResult_OnlineRun(7), -std::arg(z) * 180 / M_PI, 0.2) << "f=" << f;
  }
  NearestInterval_CheckStim = savedNearest;
  Shutdown_OnlineRun();
}

INSTANTIATE_TEST_SUITE_P(Stimulus, EisRunTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Theoretical" : "EMon"; });

// ---- the calibration table ----

TEST_F(EisTest, TheCalibrationFileReadsBackIntoTheTable) {
  std::vector<std::string> lines;
  const double frequencies[4] = {1000, 500, 100, 10};
  for (int i = 0; i < 4; ++i)
    lines.push_back(CalibrationLine_EIS_Method(
        i + 1, frequencies[i], {-1.5 - i, -2.5 - i, -3.5 - i}, {0.99, 0.98, 0.97 - 0.01 * i}));
  EXPECT_EQ(lines[0].size(), size_t(15 + 22 * 3));
  EXPECT_EQ(lines[0].back(), ' ');
  EXPECT_EQ(lines[0].substr(0, 15), "  1  1.000E+03 ");
  EXPECT_EQ(CalibrationLine_EIS_Method(2, NAN, {INFINITY}, {1}).substr(4, 11), "       NAN ");

  const std::string path = dir.file("Amp_000000.EIS");
  ASSERT_TRUE(StoreCalibrationFile_EIS_Method(path, lines));
  ASSERT_TRUE(LoadCalibrationFile_EIS_Method(path, 3));
  for (int row = 0; row < 4; ++row) {
    EXPECT_NEAR(CalibrationValue_EIS_Method(row, 0), frequencies[row], 1e-9);
    EXPECT_NEAR(CalibrationValue_EIS_Method(row, 3), -3.5 - row, 1e-9);
    EXPECT_NEAR(CalibrationValue_EIS_Method(row, 13), 0.97 - 0.01 * row, 1e-9);
    for (int range = 4; range <= 10; ++range) {  // missing ranges repeat range 3
      EXPECT_EQ(CalibrationValue_EIS_Method(row, range), CalibrationValue_EIS_Method(row, 3));
      EXPECT_EQ(CalibrationValue_EIS_Method(row, 10 + range),
                CalibrationValue_EIS_Method(row, 13));
    }
  }
  for (int row : {4, 200, 511})  // rows after the last line repeat it
    EXPECT_EQ(CalibrationValue_EIS_Method(row, 0), 10.0);

  // A frequency 0.1 % below a calibrated one takes its row, 0.2 % below the next lower one.
  EXPECT_EQ(CalibrationRow_EIS_Method(500 / 1.001), 1);
  EXPECT_EQ(CalibrationRow_EIS_Method(500 * 0.998), 2);
  EXPECT_EQ(CalibrationRow_EIS_Method(10), 3);
  EXPECT_EQ(CalibrationValue_EIS_Method(CalibrationRow_EIS_Method(1), 0), 10.0);

  // The correction of a frequency and range; a range index past the table takes range 10.
  EisParams p = Params(100, 1, 10);
  p.Table = 1;
  GetCalibrationCorrection_EIS_Method(p, 100, 1);
  EXPECT_NEAR(LockInPtr_LockInCalc->LockIn_ManualPhaseShift, -4.5, 1e-9);
  EXPECT_NEAR(LockInPtr_LockInCalc->LockIn_ManualAttenuation, 0.98, 1e-9);
  GetCalibrationCorrection_EIS_Method(p, 10, 12);
  EXPECT_NEAR(LockInPtr_LockInCalc->LockIn_ManualPhaseShift, -6.5, 1e-9);
  LockInPtr_LockInCalc->LockIn_ManualPhaseShift = 0;
  p.Table = 0;
  GetCalibrationCorrection_EIS_Method(p, 10, 1);
  EXPECT_EQ(LockInPtr_LockInCalc->LockIn_ManualPhaseShift, 0.0);

  // CR LF line ends and prefixed numbers read as well.
  qm::test::WriteFileBytes(path, "  1 1k 2 0.5 \r\n  2 100 3 500m \r\n");
  ASSERT_TRUE(LoadCalibrationFile_EIS_Method(path, 1));
  EXPECT_EQ(CalibrationValue_EIS_Method(0, 0), 1000.0);
  EXPECT_EQ(CalibrationValue_EIS_Method(1, 11), 0.5);
}

TEST_F(EisTest, AMalformedCalibrationFileIsNotUsed) {
  const std::string path = dir.file("bad.EIS");
  std::vector<std::string> lines;
  for (int i = 1; i <= 6; ++i)
    lines.push_back(CalibrationLine_EIS_Method(i == 6 ? 7 : i, 1000.0 / i, {1}, {1}));
  const struct {
    std::string bytes;
    const char* alert;
  } cases[] = {
      {"", "Error loading EIS Calibration table: counter encode error."},
      {"  1 1000 2 \n", "Error loading EIS Calibration table: attenuation mismatch."},
      {"  1 1000 \n", "Error loading EIS Calibration table: phase encode error."},
      {"  1 \n", "Error loading EIS Calibration table: frequency mismatch."},
      {"one 1000 1 1\n", "Error loading EIS Calibration table: counter encode error."},
  };
  EisParams p = Params(100, 1, 10);
  p.Table = 1;
  for (const auto& c : cases) {
    qm::test::WriteFileBytes(path, c.bytes);
    qm::AlertsShown().clear();
    EXPECT_FALSE(LoadCalibrationFile_EIS_Method(path, 1)) << c.bytes;
    EXPECT_TRUE(Alerted(c.alert)) << c.bytes;
  }
  ASSERT_TRUE(StoreCalibrationFile_EIS_Method(path, lines));
  qm::AlertsShown().clear();
  EXPECT_FALSE(LoadCalibrationFile_EIS_Method(path, 1));
  EXPECT_TRUE(Alerted("Error loading EIS Calibration tabel: counter mismatch."));
  LockInPtr_LockInCalc->LockIn_ManualPhaseShift = 7;
  GetCalibrationCorrection_EIS_Method(p, 1000, 0);
  EXPECT_EQ(LockInPtr_LockInCalc->LockIn_ManualPhaseShift, 7.0);

  qm::ConsoleAlertLines().clear();
  EXPECT_FALSE(LoadCalibrationFile_EIS_Method(dir.file("missing.EIS"), 1));
  ASSERT_FALSE(qm::ConsoleAlertLines().empty());
  EXPECT_EQ(qm::ConsoleAlertLines().front().rfind("Error loading EIS Calibration file: \"", 0), 0u);
}

// The amplifier's name and serial number name the file; characters that could lead out of the
// folder become "_".
TEST_F(EisTest, TheCalibrationFileIsNamedAfterTheAmplifier) {
  Assign_Strings(State_StimBase.AmplifierName, std::string_view("../Amp 1"));
  std::memset(Settings_Setup.SerialString, 0, sizeof Settings_Setup.SerialString);
  Assign_Strings(Settings_Setup.SerialString, std::string_view("12/3"));
  std::memset(Settings_Setup.CommonPath, 0, sizeof Settings_Setup.CommonPath);
  Assign_Strings(Settings_Setup.CommonPath, std::string_view("/lab/common/"));
  std::string name, path;
  CalibrationName_EIS_Method(name, path);
  EXPECT_EQ(name, ".._Amp_1_12_3.EIS");
  EXPECT_EQ(path, "/lab/common/.._Amp_1_12_3.EIS");
  // In this system the amplifier offers no current range: nothing is loaded.
  LoadCalibration_EIS_Method(nullptr);
  EXPECT_TRUE(qm::AlertsShown().empty());
}

}  // namespace
