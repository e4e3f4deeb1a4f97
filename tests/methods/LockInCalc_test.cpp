/*
 * Checks the lock-in settings, the test of a series against its calibration, the calibration runs
 * and the filter formulas. The settings behind L() and the flags of the module are global, so each
 * test sets the values it depends on before it calls the module. The settings go through defaults,
 * a file and Initialize_LockInCalc, which decides whether loaded values may stay. A series check
 * then compares them with the stimulus channel and may change the calibration kind. Runs are
 * followed through a hook that records the flags at the moment of the start, since a refused start
 * puts them back. The filter tests need none of this state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Alert.h"
#include "EncodeUt.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "LockIn.h"
#include "LockInCalc.h"
#include "LockInRig.h"
#include "ProtRun.h"
#include "Pulsed.h"
#include "SettingsRecord.h"
#include "SetupFile.h"
#include "SetupProcs.h"
#include "Stim.h"
#include "StimBase.h"
#include "TempDir.h"
#include "TermIO.h"
#include "Tree.h"

namespace {

using LockInCalcTest = qm::test::LockInRig;

// ---- defaults and start-up -------------------------------------------------------------------

TEST_F(LockInCalcTest, DefaultsFollowTheProgramKind) {
  for (ProgramKind kind : {PatchClampKind_StimBase, PotentiostatKind_StimBase}) {
    ProgramKind_StimBase = kind;
    Settings_Setup.ActiveAmpl = 4;
    Settings_Setup.AmplVersion = 0;
    // Put in before the reset, so that the check below can tell a kept value from a default.
    L().LockIn_VantorGain = 'x';
    InitModule_LockInCalc();
    const bool later = kind > 1;
    EXPECT_STREQ(L().LockIn_ID, "LockIn2");
    EXPECT_EQ(L().LockIn_IntAttenuation, 1.0);
    EXPECT_EQ(L().LockIn_Interval, 1.0);
    EXPECT_EQ(L().LockIn_ReadChannel, -1);
    EXPECT_EQ(L().LockIn_Calibration, later ? 2 : 0);
    EXPECT_EQ(L().LockIn_LMode, later ? 4 : 0);
    EXPECT_EQ(L().LockIn_AmplType, 4);
    EXPECT_STREQ(L().AmplName, "Zorv");
    EXPECT_EQ(L().LockIn_AmplifierSet, 0xFFFF);
    EXPECT_EQ(L().LockIn_ManualAttenuation, 1.0);
    // The comparison is exact, so the literals carry the last digits of the stored doubles; a
    // plain 4e-9 is a different double and would fail.
    EXPECT_EQ(L().LockIn_YRange_GM, 4.000000000000003e-9);
    EXPECT_EQ(L().LockIn_YRange_GS, 4.000000000000001e-7);
    EXPECT_EQ(L().LockIn_YRange_Phase, 180);
    EXPECT_EQ(L().LockIn_CreateCM, !later);
    EXPECT_EQ(L().LockIn_CreateRealY, later);
    EXPECT_EQ(L().LockIn_PhaseRange180, later);
    EXPECT_EQ(L().LockIn_VantorGain, 'x');  // the amplifier's filter keys are kept
    EXPECT_EQ(PLPhaseComp_LockInCalc, 2);
    EXPECT_FALSE(ExtendedFields_LockInCalc);
  }
  // "Set Defaults" gives back only what every reset gives back.
  L().LockIn_IntPhase = 3;
  L().LockIn_YRange_CM = 1;
  L().LockIn_WriteFlag = true;
  // This resets less than InitModule_LockInCalc: the phase of 3 stays, while the range returns to
  // 4e-11 and the write flag is cleared.
  InitSettings_LockInCalc();
  EXPECT_EQ(L().LockIn_IntPhase, 3);
  EXPECT_EQ(L().LockIn_YRange_CM, 4e-11);
  EXPECT_FALSE(L().LockIn_WriteFlag);
}

TEST_F(LockInCalcTest, SettingsOfAnotherIdOrAmplifierAreReplacedByTheDefaults) {
  Settings_Setup.ActiveAmpl = 4;
  // Settings are kept only when both the id is a known one and the amplifier equals ActiveAmpl,
  // here 4. The last case has a good id and fails on the amplifier alone.
  struct Case {
    const char* id;
    uint8_t amplifier;
    bool kept;
  };
  const Case cases[] = {
      {"LockIn2", 4, true}, {"LOCK9.15", 4, true}, {"LockIn1", 4, false}, {"", 4, false},
      {"LockIn2", 3, false},
  };
  for (const Case& k : cases) {
    // Starts each case from the defaults, so that nothing kept by the case before can decide it.
    InitModule_LockInCalc();
    Assign_Strings(L().LockIn_ID, k.id);
    L().LockIn_AmplType = k.amplifier;
    L().LockIn_IntPhase = 12;
    // An attenuation of 0 is replaced by 1 even in settings that are kept, so this check has one
    // result for all cases.
    L().LockIn_ManualAttenuation = 0;
    // With calibration 2, the manual one, a kept parent trace of 3 survives; the block after the
    // loop shows that calibration 0 clears it.
    L().LockIn_Calibration = 2;
    L().LockIn_ParentTrace = 3;
    Initialize_LockInCalc(false);
    EXPECT_EQ(L().LockIn_IntPhase, k.kept ? 12 : 0) << k.id;
    EXPECT_STREQ(L().LockIn_ID, k.kept ? k.id : "LockIn2");
    EXPECT_EQ(L().LockIn_ManualAttenuation, 1.0) << k.id;
    EXPECT_EQ(L().LockIn_ParentTrace, k.kept ? 3 : 0) << k.id;
    EXPECT_TRUE(ExtendedFields_LockInCalc);
  }
  // Outside manual calibration the parent trace is the linked one; switched on with an
  // amplifier of kind 0, the mode becomes "Sine + DC". Kinds 2 and 3 have the small set.
  L().LockIn_Calibration = 0;
  L().LockIn_ParentTrace = 3;
  State_StimBase.AmplifierKind = 0;
  Initialize_LockInCalc(true);
  EXPECT_EQ(L().LockIn_ParentTrace, 0);
  EXPECT_EQ(L().LockIn_LMode, 1);
  ProgramKind_StimBase = BoardOnlyKind_StimBase;
  // With the small set the mode is left at 4 on switching on, yet ExtendedMode_LockIn answers
  // false for it.
  L().LockIn_LMode = 4;
  Initialize_LockInCalc(true);
  EXPECT_FALSE(ExtendedFields_LockInCalc);
  EXPECT_EQ(L().LockIn_LMode, 4);
  // The 9 shows that the out value is written on a false result too: it comes back as 0.
  int32_t mode = 9;
  EXPECT_FALSE(ExtendedMode_LockIn(mode));
  EXPECT_EQ(mode, 0);
}

// The configuration file: the keys in their order, read back as written.
class LockInSettingsFileTest : public LockInCalcTest {
 protected:
  void SetUp() override {
    LockInCalcTest::SetUp();
    InitModule_EncodeUt();
    // Kept section lines and the mark of a damaged file outlive a test, and would otherwise reach
    // the next file that is stored.
    qm::ClearKeptSectionLines();
    qm::ForgetDamagedSetupFile();
    ASSERT_TRUE(SetDirectory_IOFiles(dir.path()));
    InitSettings_SetupProcs(false);
    // Must stand between the two resets: the lock-in defaults take their amplifier type from
    // ActiveAmpl, and Initialize_LockIn later compares the two.
    Settings_Setup.ActiveAmpl = 4;
    InitModule_LockInCalc();
  }
  // Writes the current settings to a file in the test's own directory and returns its path; a
  // failed write is reported but does not stop the test.
  std::string Store(const std::string& name) {
    const std::string path = dir.file(name);
    EXPECT_TRUE(qm::StoreSetupFile(path.c_str(), int(path.size())));
    return path;
  }
  // Reads a file back into the global settings. The result is held until the file is closed, so
  // the handle is released after a failed read as well.
  bool Load(const std::string& path) {
    FileHandle file;
    EXPECT_TRUE(Open_IOBytes(path.c_str(), int(path.size()), nullptr, ReadMode_IOBase, file));
    bool touched = false;
    const bool ok = Read_SetupFile(path.c_str(), int(path.size()), file, touched);
    Close_IOBytes(file);
    return ok;
  }
  // Picks the lines that start with the lock-in prefix, in file order, so keys of other sections
  // do not disturb the comparison.
  static std::vector<std::string> LockInLines(const std::string& bytes) {
    std::vector<std::string> lines;
    std::istringstream in(bytes);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("LockIn_", 0) == 0) lines.push_back(line);
    return lines;
  }
  qm::test::TempDir dir;
};

TEST_F(LockInSettingsFileTest, TheKeysAreWrittenInTheirOrderAndReadBack) {
  L().LockIn_LMode = 2;
  L().LockIn_YRange_GP = 1.25e-6;
  L().LockIn_AmplifierSet = 0x0005;
  L().LockIn_ParentTrace = 7;
  L().LockIn_VantorMux = 'M';
  L().LockIn_Skip = -3;
  Assign_Strings(L().LockIn_CalibSequence, "Calib");
  const std::string bytes = qm::test::ReadFileBytes(Store("a.set"));
  // The order is part of the file format under test: moving, adding or dropping a key has to be
  // matched here.
  const char* const order[] = {
      "LockIn_ID", "LockIn_CalibSequence", "LockIn_IntAttenuation", "LockIn_IntPhase",
      "LockIn_ManualPhaseShift", "LockIn_Cycle", "LockIn_Interval", "LockIn_SamplingOffset",
      "LockIn_ReadChannel", "LockIn_WriteFlag", "LockIn_Calibration", "LockIn_LMode",
      "LockIn_AmplType", "LockIn_VantorF2Bandw", "LockIn_VantorF2Freq",
      "LockIn_VantorStimFiltOn", "LockIn_VantorAmpl", "LockIn_VantorF2Resp", "LockIn_VantorF1",
      "LockIn_VantorMux", "LockIn_VantorGain", "LockIn_YRange_CM", "LockIn_YRange_GM",
      "LockIn_YRange_GS", "LockIn_YRange_RealY", "LockIn_YRange_ImagY", "LockIn_YRange_DC",
      "LockIn_YRange_CV", "LockIn_YRange_GP", "LockIn_YRange_AdmitY", "LockIn_YRange_RealZ",
      "LockIn_YRange_ImagZ", "LockIn_YRange_ImpZ", "LockIn_YRange_Phase", "LockIn_CreateCM",
      "LockIn_CreateGM", "LockIn_CreateGS", "LockIn_CreateRealY", "LockIn_CreateImagY",
      "LockIn_CreateDC", "LockIn_CreateAvg", "LockIn_CreateCV", "LockIn_CreateGP",
      "LockIn_CreateAdmitY", "LockIn_CreateRealZ", "LockIn_CreateImagZ", "LockIn_CreateImpZ",
      "LockIn_CreatePhase", "LockIn_AmplifierSet", "LockIn_Vrev", "LockIn_Skip",
      "LockIn_SetVrev", "LockIn_SetSkip", "LockIn_PhaseRange180", "LockIn_ParentTrace",
      "LockIn_ManualAttenuation", "LockIn_TotPhaseShift", "LockIn_TotAttenuation",
      "LockIn_PointsToAverage"};
  const std::vector<std::string> lines = LockInLines(bytes);
  // Stops the test on a different count, since the loop below indexes order with the position in
  // lines.
  ASSERT_EQ(lines.size(), std::size(order));
  for (size_t i = 0; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].substr(0, lines[i].find(' ')), order[i]) << i;
  EXPECT_EQ(lines[0], "LockIn_ID \"LockIn2\"");

  const LockInSettings written = L();
  // Fills the record with a pattern, so that a field the reader skips cannot pass by still holding
  // the value that was written.
  std::memset(&L(), 0x11, sizeof(LockInSettings));
  ASSERT_TRUE(Load(dir.file("a.set")));
  EXPECT_STREQ(L().LockIn_ID, "LockIn2");
  EXPECT_STREQ(L().LockIn_CalibSequence, "Calib");
  EXPECT_EQ(L().LockIn_LMode, 2);
  // Reals are kept to ten significant digits.
  EXPECT_NEAR(L().LockIn_YRange_GM, written.LockIn_YRange_GM, 1e-18);
  EXPECT_EQ(L().LockIn_YRange_GP, 1.25e-6);
  EXPECT_EQ(L().LockIn_AmplifierSet, 0x0005);
  EXPECT_EQ(L().LockIn_ParentTrace, 7);
  EXPECT_EQ(L().LockIn_VantorMux, 'M');
  EXPECT_EQ(L().LockIn_Skip, -3);
  EXPECT_EQ(L().LockIn_ReadChannel, -1);
  EXPECT_EQ(L().LockIn_ManualAttenuation, 1.0);
  // A file written again is the same file.
  const std::string again = qm::test::ReadFileBytes(Store("b.set"));
  // Compares the text up to the last checksum line, which is left out on both sides.
  EXPECT_EQ(again.substr(0, again.rfind("CRC ")), bytes.substr(0, bytes.rfind("CRC ")));
}

// The accepted old id has eight characters, one more than the current seven, so a reader that cut
// it at seven would leave an id that is not recognised and lose the settings.
TEST_F(LockInSettingsFileTest, AnOldIdOfEightCharactersIsReadWholeAndAccepted) {
  L().LockIn_IntPhase = 5;
  std::string bytes = qm::test::ReadFileBytes(Store("a.set"));
  const std::string id = "LockIn_ID \"LockIn2\"";
  bytes.replace(bytes.find(id), id.size(), "LockIn_ID \"LOCK9.15\"");
  // The stored checksum belongs to the text before the edit. The line is replaced by one with 0,
  // and the load below has to accept it.
  bytes = bytes.substr(0, bytes.rfind("CRC ")) + "CRC 0\n";
  qm::test::WriteFileBytes(dir.file("old.set"), bytes);
  ASSERT_TRUE(Load(dir.file("old.set")));
  EXPECT_STREQ(L().LockIn_ID, "LOCK9.15");
  Initialize_LockIn(false);
  EXPECT_STREQ(L().LockIn_ID, "LOCK9.15");
  // The phase survives only because the id was accepted and the amplifier type in the file is
  // still 4; the defaults would have given 0.
  EXPECT_EQ(L().LockIn_IntPhase, 5);
}

// ---- the frequency check --------------------------------------------------------------------

TEST_F(LockInCalcTest, AnotherFrequencyThanTheCalibratedOneSwitchesToTheCalculatedCalibration) {
  StimChannelRecord* c = Channel(1);
  L().LockIn_LMode = 1;
  L().LockIn_Calibration = 0;
  L().LockIn_Cycle = 1e-3;
  // The channel's sine cycle equals the calibrated 1 ms, so the check passes silently and marks
  // the calibration as valid.
  EXPECT_TRUE(ValidSeries_LockInCalc(s, c, nullptr, nullptr, false, false, 1));
  EXPECT_TRUE(CriticalParams_LockInCalc.CalibValid);
  EXPECT_EQ(Shown(), 0u);

  // One microsecond more than 1 ms, about 999 Hz against 1000 Hz, already counts as another
  // frequency.
  c->SineCycle = 1e-3 + 1e-6;
  CriticalParams_LockInCalc.PLValid = true;
  PLPhaseComp_LockInCalc = 0;
  // The quiet check answers false and leaves the calibration kind alone, but it does drop the
  // validity flags and sets the phase compensation from 0 back to 2.
  EXPECT_FALSE(ValidSeries_LockInCalc(s, c, nullptr, nullptr, false, true, 1));  // quiet
  EXPECT_EQ(Shown(), 0u);
  EXPECT_EQ(L().LockIn_Calibration, 0);
  EXPECT_FALSE(CriticalParams_LockInCalc.CalibValid);
  EXPECT_FALSE(CriticalParams_LockInCalc.PLValid);
  EXPECT_EQ(PLPhaseComp_LockInCalc, 2);

  c->SineCycle = 1 / 1200.0;
  // The same mismatch without the quiet argument is repaired instead of refused: the user is told,
  // the kind becomes 1, and the series counts as valid.
  EXPECT_TRUE(ValidSeries_LockInCalc(s, c, nullptr, nullptr, false, false, 1));
  ASSERT_EQ(Shown(), 1u);
  EXPECT_EQ(Last(),
            "LockIn ERROR in Sine Frequency. \nSelected Sine Frequency:    1200 Hz\n"
            "Calibrated Sine Frequency: 1000 Hz\nCalculated Calibration is used!");
  EXPECT_EQ(L().LockIn_Calibration, 1);
  // The switch leaves the calculated values marked as stale, so they have to be computed before
  // use.
  EXPECT_FALSE(CriticalParams_LockInCalc.CalculatedValid);
  // Off, without lock-in segments or during a calibration run nothing is checked.
  L().LockIn_Calibration = 0;
  // The 1200 Hz mismatch still stands and the kind is 0 again, so a check would show a second
  // alert; the count of 1 at the end proves that none ran.
  CalibrationFlag_LockInCalc = true;
  EXPECT_TRUE(ValidSeries_LockInCalc(s, c, nullptr, nullptr, false, false, 1));
  CalibrationFlag_LockInCalc = false;
  c->UseForLockIn = false;
  EXPECT_TRUE(ValidSeries_LockInCalc(s, c, nullptr, nullptr, false, false, 1));
  EXPECT_EQ(Shown(), 1u);
}

TEST_F(LockInCalcTest, TheCalculatedCalibrationIsRenewedForAnotherCycle) {
  StimChannelRecord* c = Channel(1);
  L().LockIn_LMode = 1;
  L().LockIn_Calibration = 1;
  L().LockIn_Cycle = 1e-3;
  // The calculated values belong to a cycle and a sample interval together. Here both agree with
  // the series, 1 ms at 10 microseconds or 100 points, so the flag stays.
  CriticalParams_LockInCalc.CalibCycle = 1e-3;
  CriticalParams_LockInCalc.CalibInterval = 1e-5;
  CriticalParams_LockInCalc.CalculatedValid = true;
  EXPECT_TRUE(ValidSeries_LockInCalc(s, c, nullptr, nullptr, false, false, 1));
  EXPECT_TRUE(CriticalParams_LockInCalc.CalculatedValid);
  // The frequency is unchanged, but a cycle now has 50 points instead of 100, which is enough to
  // make the calculated values stale.
  s->SampleInterval = 2e-5;  // the same cycle in other points
  EXPECT_TRUE(ValidSeries_LockInCalc(s, c, nullptr, nullptr, false, false, 1));
  EXPECT_FALSE(CriticalParams_LockInCalc.CalculatedValid);
  InternalCalibration_LockInCalc();
  EXPECT_FALSE(CriticalParams_LockInCalc.CalculatedValid);
}

TEST_F(LockInCalcTest, AStimulusTraceAsReferenceNeedsManualCalibrationAndFourthCycles) {
  StimChannelRecord* c = Channel(1);
  L().LockIn_LMode = 1;
  L().LockIn_Cycle = 1e-4;
  // At a sample interval of 10 microseconds this cycle has 10 points, which is not a multiple of
  // 4. The series is refused, but the selected reference channel stays at 2.
  c->SineCycle = 1e-4;  // 10 points
  c->LockInVChannel = 2;
  L().LockIn_Calibration = 2;
  EXPECT_FALSE(ValidSeries_LockInCalc(s, c, nullptr, nullptr, false, false, 1));
  EXPECT_EQ(Last(), "\"Stimulus trace\" requires that points-per-cycle is a multiple of 4.");
  EXPECT_EQ(c->LockInVChannel, 2);
  // Now 12 points, a multiple of 4. Both cycles are changed together, so that no difference in
  // frequency can decide the result.
  c->SineCycle = L().LockIn_Cycle = 1.2e-4;
  EXPECT_TRUE(ValidSeries_LockInCalc(s, c, nullptr, nullptr, false, false, 1));
  L().LockIn_Calibration = 0;
  EXPECT_FALSE(ValidSeries_LockInCalc(s, c, nullptr, nullptr, false, false, 1));
  EXPECT_EQ(Last(), "\"Stimulus trace\" allowed only with manual calibration.");
  // Unlike a wrong point count, the wrong kind of calibration also resets the reference channel to
  // 0.
  EXPECT_EQ(c->LockInVChannel, 0);
}

// ---- calibration runs ---------------------------------------------------------------------

class LockInRunTest : public LockInCalcTest {
 protected:
  // Prepares a stimulus that passes the checks of a measured calibration: mode 1, a segment of 0.2
  // s, and an analog input on channel 3. Each test then spoils one value or starts the run.
  void SetUp() override {
    LockInCalcTest::SetUp();
    L().LockIn_LMode = 1;
    Segment(1, 1)->Duration = 0.2;
    Channel(1)->AdcMode = 1;
    Channel(1)->AdcChannel = 3;
    seen = {};
    // Called when a run hands over control, after its flags are set and before the refused start
    // clears them. It is the only place where the tests can see the flags of a running
    // calibration.
    qm::LockInCalcHooks().controlToFront = [] {
      seen.calls++;
      seen.mode = ExecutionMode_LockInCalc;
      seen.flag = CalibrationFlag_LockInCalc;
      seen.plComp = PLPhaseComp_LockInCalc;
    };
    // No acquisition in the analysis program: every start is refused.
    ProgramKind_StimBase = AnalysisKind_StimBase;
  }
  void TearDown() override {
    // The hook is global, so it is replaced by an empty one to keep later tests from writing into
    // seen.
    qm::LockInCalcHooks().controlToFront = [] {};
    LockInCalcTest::TearDown();
  }
  // The flags as they stood at the last start, with the number of starts since SetUp.
  struct Seen {
    int calls;
    uint8_t mode;
    bool flag;
    uint8_t plComp;
  };
  // Static because the hook captures nothing; for the same reason SetUp has to clear it before
  // each test.
  static inline Seen seen{};
};

TEST_F(LockInRunTest, AMeasuredCalibrationIsRefusedWithItsReason) {
  struct Case {
    const char* reason;
    // Each fault is taken back after its case, so that the next case fails for its own reason
    // alone.
    std::function<void(bool)> set;  // TRUE: the fault, FALSE: back to the good value
  };
  const Case cases[] = {
      {"Please select the LockIn Mode \"Sine + dc\"!",
       [&](bool on) { L().LockIn_LMode = on ? 3 : 1; }},
      {"\"Non-stored\" segments cannot be used.",
       [&](bool on) {
         Segment(1, 1)->Storage = on ? SegmentStorage::NotStored : SegmentStorage::Stored;
       }},
      {"The 1. trace must use an analog ADC", [&](bool on) { Channel(1)->AdcMode = on ? 4 : 1; }},
  };
  for (const Case& k : cases) {
    k.set(true);
    // Clears the alerts and the answers left over from the case before, since a refused run need
    // not use them up.
    qm::ResetAlertScript();
    qm::ScriptChoiceAnswer(1);  // the instructions
    qm::ScriptChoiceAnswer(1);  // continue
    ExternalCalibration_LockInCalc(s);
    EXPECT_EQ(Last(), k.reason);
    EXPECT_EQ(seen.calls, 0);
    // The cycle is still 0, so the refusal came before any value of the series was copied into the
    // settings.
    EXPECT_EQ(L().LockIn_Cycle, 0) << "nothing taken over";
    EXPECT_EQ(ExecutionMode_LockInCalc, 0);
    k.set(false);
  }
}

TEST_F(LockInRunTest, AMeasuredCalibrationWarnsInstructsAsksAndThenStartsItsSequence) {
  // A short segment: "No" ends it.
  Segment(1, 1)->Duration = 0.05;
  // The answer 2 is "No". With 50 ms the question about the duration comes first, and refusing it
  // ends the call before the instructions.
  qm::ScriptChoiceAnswer(2);
  ExternalCalibration_LockInCalc(s);
  EXPECT_EQ(Last(), "Segment Duration should be > 100 ms for a calibration. Continue anyway?");
  EXPECT_EQ(seen.calls, 0);

  // The instructions, then "No" to the run.
  Segment(1, 1)->Duration = 0.2;
  qm::ResetAlertScript();
  qm::ScriptChoiceAnswer(1);
  qm::ScriptChoiceAnswer(2);
  ExternalCalibration_LockInCalc(s);
  // Exactly two alerts, the instructions and the question: at 0.2 s the warning about the duration
  // does not appear.
  ASSERT_EQ(Shown(), 2u);
  EXPECT_EQ(qm::AlertsShown()[0],
            "Before calibrating, you should adjust Voffset to zero and turn off capacitance "
            "compensation.\n         Recommended settings:\rresistor: 10 MOhm,\n"
            "V-membrane: -40mV  (1mV if gain=50mV/pA)\rSinew. Amplitude: 20mV  (1mV if "
            "gain=50mV/pA)\nSinewave Duration:  >= 100ms");
  EXPECT_EQ(Last(), "A new external calibration will be performed. Do you want to continue?");
  EXPECT_EQ(seen.calls, 0);

  // "Yes": the calibration's cycle and interval are taken over and the run starts; the
  // refused start is undone.
  qm::ResetAlertScript();
  qm::ScriptChoiceAnswer(1);
  qm::ScriptChoiceAnswer(1);
  ExternalCalibration_LockInCalc(s);
  // Both questions were answered with "Yes", so the start is reached once, with mode 1 and the
  // calibration flag on.
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.mode, 1);
  EXPECT_TRUE(seen.flag);
  // The values taken from the series stay in the settings after the refused start; only the
  // execution mode and the calibration flag are put back. The read channel of 3 is the AdcChannel
  // given in SetUp.
  EXPECT_EQ(L().LockIn_Cycle, 1e-3);
  EXPECT_EQ(L().LockIn_Interval, 1e-5);
  EXPECT_EQ(L().LockIn_ReadChannel, 3);
  EXPECT_EQ(ExecutionMode_LockInCalc, 0);
  EXPECT_FALSE(CalibrationFlag_LockInCalc);
}

// This run asks nothing. It uses mode 2 and holds the phase compensation at 1 during the start,
// and both return to 0 when the start is refused.
TEST_F(LockInRunTest, APLPhaseRunIsUndoneWhenItsSequenceDoesNotStart) {
  SetPLPhase_LockInCalc(s);
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.mode, 2);
  EXPECT_EQ(seen.plComp, 1);
  EXPECT_EQ(ExecutionMode_LockInCalc, 0);
  EXPECT_EQ(PLPhaseComp_LockInCalc, 0);
}

TEST_F(LockInRunTest, TheEndOfTheSeriesEndsTheRunAndABreakLeavesTheCalibrationInvalid) {
  struct Case {
    uint8_t runState;
    bool valid;
  };
  // Run state 0 is a normal end and makes the calibration valid; 4 and 5 stand for a break. The
  // flags of the run are cleared in all three cases.
  for (const Case& k : {Case{0, true}, Case{4, false}, Case{5, false}}) {
    // Starts as invalid, so that a true value can only come from the call below.
    CriticalParams_LockInCalc.CalibValid = false;
    ExecutionMode_LockInCalc = 1;
    CalibrationFlag_LockInCalc = true;
    PLPhaseComp_LockInCalc = 1;
    State_StimBase.RunState = k.runState;
    CheckCalibration_LockIn();
    EXPECT_EQ(CriticalParams_LockInCalc.CalibValid, k.valid) << int(k.runState);
    EXPECT_EQ(ExecutionMode_LockInCalc, 0);
    EXPECT_FALSE(CalibrationFlag_LockInCalc);
    EXPECT_EQ(PLPhaseComp_LockInCalc, 0);
  }
}

TEST_F(LockInCalcTest, ACalibrationSequenceNeedsAStoredLockInSegmentInItsFirstChannel) {
  EXPECT_TRUE(ValidCalibrationSequence_LockInCalc(s, true));
  EXPECT_EQ(Shown(), 0u);
  // A square segment counts as a lock-in segment only while Flag31 of its channel is set, as the
  // two calls here show. The second argument decides whether a refusal is also shown to the user.
  Segment(1, 1)->Class = SegmentClass::Square;  // the channel has no lock-in square
  EXPECT_FALSE(ValidCalibrationSequence_LockInCalc(s, false));
  EXPECT_EQ(Shown(), 0u);
  Channel(1)->Flag31 = true;
  EXPECT_TRUE(ValidCalibrationSequence_LockInCalc(s, true));
  // The channel still has its square segment and the flag, so this refusal is due to the storage
  // alone.
  Segment(1, 1)->Storage = SegmentStorage::NotStored;
  EXPECT_FALSE(ValidCalibrationSequence_LockInCalc(s, true));
  EXPECT_EQ(Last(),
            "There has to be at least one stored Sine Segment in the 1. Channel for a "
            "calibration!");
}

TEST_F(LockInCalcTest, TheNextSegmentIsTheNextStoredOneWithDataPoints) {
  // Three segments result: a stored sine of 1000 points, one that is not stored, and a stored
  // constant one of 5 ms, or 500 points at 10 microseconds.
  auto* g2 = static_cast<StimSegmentRecord*>(Create_Tree(tree, Channel(1)));
  *g2 = *Segment(1, 1);
  g2->Storage = SegmentStorage::NotStored;
  auto* g3 = static_cast<StimSegmentRecord*>(Create_Tree(tree, Channel(1)));
  *g3 = *Segment(1, 1);
  g3->Class = SegmentClass::Constant;
  g3->Duration = 0.005;
  void* segment = nullptr;
  // The index is both input and output: it names the segment to begin with and comes back as the
  // one after the segment found, so repeated calls walk through the channel.
  int32_t index = 1, points = 0, start = 0;
  uint8_t cls = 0;
  ASSERT_TRUE(GetNextSegment_LockInCalc(s, Channel(1), Channel(1), segment, 1, index, points,
                                        start, cls));
  EXPECT_EQ(segment, Segment(1, 1));
  EXPECT_EQ(points, 1000);
  EXPECT_EQ(start, 0);
  EXPECT_EQ(cls, uint8_t(SegmentClass::Sine));
  EXPECT_EQ(index, 2);
  ASSERT_TRUE(GetNextSegment_LockInCalc(s, Channel(1), Channel(1), segment, 1, index, points,
                                        start, cls));
  EXPECT_EQ(segment, g3);
  EXPECT_EQ(points, 500);
  // The segment that is not stored adds nothing to the start: the third one begins at 1000,
  // directly after the points of the first.
  EXPECT_EQ(start, 1000);
  EXPECT_EQ(index, 4);
  // The index is 4 and there are three segments, so the walk ends with false.
  EXPECT_FALSE(GetNextSegment_LockInCalc(s, Channel(1), Channel(1), segment, 1, index, points,
                                         start, cls));
  // The data start segment comes first.
  s->DataStartSegment = 3;
  index = 1;
  // Although the index is 1 again, the call passes over the stored first segment, because it lies
  // before the data start.
  ASSERT_TRUE(GetNextSegment_LockInCalc(s, Channel(1), Channel(1), segment, 1, index, points,
                                        start, cls));
  EXPECT_EQ(segment, g3);
}

TEST_F(LockInCalcTest, TheParentTraceIsGivenByCountByMonitorOrByALink) {
  // The second argument is the parent link, 2, which the manual case below compares with the
  // trace's AdcChannel.
  StimChannelRecord* result = AddResultChannel(1, 2);
  TraceRecord t{};
  t.TraceCount = 4;
  t.AdcChannel = 2;
  // A parent trace other than 0 is compared with the trace count: 4 matches and 3 does not,
  // whatever the channel links say.
  L().LockIn_ParentTrace = 4;
  EXPECT_TRUE(IsParentTrace_LockInCalc(s, t));
  L().LockIn_ParentTrace = 3;
  EXPECT_FALSE(IsParentTrace_LockInCalc(s, t));
  L().LockIn_ParentTrace = 0;
  L().LockIn_Calibration = 0;
  EXPECT_FALSE(IsParentTrace_LockInCalc(s, t));
  // With parent trace 0 and calibration 0 the monitor bit decides; the matching link alone was not
  // enough one step earlier.
  t.DataKind = 1u << 3;  // the current monitor
  EXPECT_TRUE(IsParentTrace_LockInCalc(s, t));
  // In manual calibration with parent trace 0 the link decides: the result channel points to 2,
  // the trace's own channel, until it is changed to 1.
  L().LockIn_Calibration = 2;
  t.DataKind = 0;
  EXPECT_TRUE(IsParentTrace_LockInCalc(s, t));
  result->LinkChannel = 1;
  EXPECT_FALSE(IsParentTrace_LockInCalc(s, t));
  t.DataKind = 1u << 2;  // a lock-in trace itself is never a parent
  t.SourceNumber = 1;
  // The count matches again, so the false result comes from the trace's own kind, which goes
  // before every other rule.
  L().LockIn_ParentTrace = 4;
  EXPECT_FALSE(IsParentTrace_LockInCalc(s, t));
}

// ---- filter corrections ------------------------------------------------------------------------

TEST(LockInFilters, CornerValuesOfTheFilterFormulas) {
  EXPECT_EQ(BesselPhase4P_LockInCalc(0), 0);
  EXPECT_EQ(BesselAtt4P_LockInCalc(0), 1);
  // At the corner the real parts of both sections are 0 and only the damping terms are left. Their
  // product, 1.848 times 0.765, is about 1.414, so the attenuation is about 0.707.
  EXPECT_DOUBLE_EQ(ButterworthAtt_LockInCalc(1), 1 / std::sqrt(1.848 * 1.848 * 0.765 * 0.765));
  EXPECT_DOUBLE_EQ(ButterworthPhase_LockInCalc(1), 180.0);  // both sections at 90 degrees
  EXPECT_EQ(GeneralPhase_LockInCalc(1e-4, 1, 1, 0, 0), 0);
  EXPECT_EQ(GeneralAtt_LockInCalc(1e-4, 1, 1, 0, 0), 1);
  // A second-order section alone at w = 1 / (2a): 1 - a^2 w^2 = 0.75 and 2 a b w = 0.5.
  const double a = 1e-4, f = 0.5 / (a * 6.283185307179585);
  // With a times omega at 0.5 the attenuation is 1 / sqrt(0.5625 + 0.25), about 1.109, and the
  // phase is atan(2/3), about 33.7 degrees. A value above 1 is right for this weak damping.
  EXPECT_NEAR(GeneralAtt_LockInCalc(a, 0.5, 2, 0, f), 1 / std::sqrt(0.75 * 0.75 + 0.25), 1e-12);
  EXPECT_NEAR(GeneralPhase_LockInCalc(a, 0.5, 2, 0, f), std::atan(0.5 / 0.75) * 57.29577951308233,
              1e-9);
  for (int32_t type : {1, 2, 3, 4, 0}) {
    // The starting value of -1 shows that both results are written for each type, even at
    // frequency 0.
    double phase = -1, attenuation = -1;
    BesselPhaseAndAtt5P_LockInCalc(0, type, phase, attenuation);
    EXPECT_EQ(phase, 0) << type;
    EXPECT_EQ(attenuation, 1) << type;
  }
  // Any type but 1 to 3 takes the fourth set of parts.
  double p4 = 0, a4 = 0, p0 = 0, a0 = 0;
  BesselPhaseAndAtt5P_LockInCalc(1000, 4, p4, a4);
  // Equality is exact because both types must run through the same constants; a merely similar set
  // would fail.
  BesselPhaseAndAtt5P_LockInCalc(1000, -2, p0, a0);
  EXPECT_EQ(p4, p0);
  EXPECT_EQ(a4, a0);
  // Type 3 has no first-order stage: at 1 kHz the two sections and the 3920 ohm stage.
  double phase = 0, attenuation = 0;
  BesselPhaseAndAtt5P_LockInCalc(1000, 3, phase, attenuation);
  const double K = 157.9136704174297, P = 6.283185307179585;
  // A and B are the real parts of the two sections at 1000 Hz, and A1 and B1 their imaginary
  // parts. The factors 37520 and 20630 are the sums 4320 + 33200 and 2430 + 18200. C is the
  // tangent of the last stage's phase.
  const double A = 1 - 1e6 * K * 4320 * 33200 * 1e-10 * 5e-11, A1 = 1000 * P * 5e-11 * 37520;
  const double B = 1 - 1e6 * K * 2430 * 18200 * 2.700000000000001e-10 * 5e-11,
               B1 = 1000 * P * 5e-11 * 20630;
  const double C = 1000 * P * 3920 * 1e-10;
  // Stages in series add their phases, while the attenuations below are multiplied. The factor
  // 57.29577951308233 turns radians into degrees.
  EXPECT_NEAR(phase, (std::atan(A1 / A) + std::atan(B1 / B) + std::atan(C)) * 57.29577951308233,
              1e-12);
  EXPECT_NEAR(attenuation,
              1 / std::sqrt(1 + 1e6 * K * 3920.0 * 3920.0 * 1e-20) / std::sqrt(A * A + A1 * A1) /
                  std::sqrt(B * B + B1 * B1),
              1e-12);
}

}  // namespace
