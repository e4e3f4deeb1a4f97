// Loading and saving the active board's calibration with questions, file choices and alerts,
// from and to the EEPROM or files.
#include "ZorvFiles.h"

#include <fstream>
#include <vector>

#include "Alert.h"
#include "GLP.h"
#include "RealTime.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "ZorvAmpInit.h"
#include "ZorvAuto.h"
#include "ZorvBase.h"
#include "ZorvMenus.h"
#include "ZorvPanel.h"
#include "ZorvRig.h"
#include "ZorvScaleFiles.h"
#include "ZorvSelect.h"

namespace {

namespace pf = qm::platform;

class ZorvFilesTest : public qm::test::ZorvRig {
 protected:
  void SetUp() override {
    ZorvRig::SetUp();
    InitModule_RealTime();
    pf::ResetResponder();
    qm::ResetAlertScript();
    InitModule_ZorvSelect();
    InitAllModules_ZorvAmpInit();
    qm::SetEepromClock({[] { return Clock()->NowNs() * 1e-9; },
                        [](double s) { Clock()->AdvanceSeconds(s); }});
    std::memset(&State_ZorvTypes, 0, sizeof State_ZorvTypes);
    LoadDefaults_ZorvScale();
    Open();
    State_ZorvTypes.EEPROMKind = 2;
    BoardVersion_ZorvAmpBase = 'Q';
    std::snprintf(SerialNumber_ZorvAmpBase, sizeof SerialNumber_ZorvAmpBase, "402117");
    ZorvBoards_ZorvAmpBase = 1;
  }
  void TearDown() override {
    ScaleFromDisk_ZorvAmpBase = false;
    pf::ResetResponder();
    qm::ResetAlertScript();
    Shutdown_ZorvSelect();
    ZorvRig::TearDown();
  }
  std::string Path(const std::string& name) { return dir_.path() + "/" + name; }
  void WriteScale(const std::string& name, const char* serial, double gain) {
    ScaleRecord s = Scale_ZorvScale;
    s.Ranges[0].Gain = gain;
    char saved[16];
    std::memcpy(saved, SerialNumber_ZorvAmpBase, 16);
    std::snprintf(SerialNumber_ZorvAmpBase, sizeof SerialNumber_ZorvAmpBase, "%s", serial);
    uint8_t* b = nullptr;
    int32_t n = 0;
    ScaleToFile_ZorvScaleFiles(s, b, n);
    std::memcpy(SerialNumber_ZorvAmpBase, saved, 16);
    std::ofstream(Path(name), std::ios::binary).write(reinterpret_cast<const char*>(b), n);
  }
  bool Asked(const std::string& question) {
    const auto& a = qm::AlertsShown();
    return std::find(a.begin(), a.end(), question) != a.end();
  }
};

TEST_F(ZorvFilesTest, TheExtendedRangeOnDiskAsksForItsFile) {
  ScaleFromDisk_ZorvAmpBase = true;
  State_ZorvTypes.VrefX2 = true;
  WriteScale("SCmine.Vantor", "402117", 7.5e6);
  qm::ScriptChoiceAnswer(1);  // Yes
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::OpenFile, Path("SCmine.Vantor")));
  EXPECT_TRUE(AskAndLoadScaleFile_ZorvFiles());
  EXPECT_TRUE(Asked("Load the Extended SCALE file from disk?"));
  EXPECT_EQ(Scale_ZorvScale.Ranges[0].Gain, 7.5e6);
  EXPECT_EQ(State_ZorvTypes.RefGainTrim, Scale_ZorvScale.RefGainTrimDac);
  EXPECT_TRUE(pf::TranscriptContains("Find \"SCALE-402117_Ext.Vantor\" to load:"))
      << pf::TranscriptText();
}

TEST_F(ZorvFilesTest, AFileOfAnotherAmplifierIsExplainedAndRefused) {
  ScaleFromDisk_ZorvAmpBase = true;
  WriteScale("SCother.Vantor", "999999", 7.5e6);
  // The calibration in force, loaded before.
  Scale_ZorvScale.Ranges[1].Gain = 4.9e8;
  Scale_ZorvScale.StimScaleOffset = 131;
  GetDefaultState_ZorvPanel();
  LoadTheState_ZorvPanel();
  const ScaleRecord before = Scale_ZorvScale;
  qm::ScriptChoiceAnswer(1);
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::OpenFile, Path("SCother.Vantor")));
  EXPECT_FALSE(AskAndLoadScaleFile_ZorvFiles());
  const auto& shown = qm::AlertsShown();
  ASSERT_GE(shown.size(), 3u);
  EXPECT_EQ(shown[shown.size() - 2].rfind("The Serial No (999999) in this SCALE file", 0), 0u)
      << shown[shown.size() - 2];
  EXPECT_EQ(shown.back().rfind("Error loading SCALE file:", 0), 0u) << shown.back();
  // The refused file changed nothing of the calibration: every current is still scaled by it.
  for (int r = 0; r < 3; ++r)
    EXPECT_EQ(Scale_ZorvScale.Ranges[r].Gain, before.Ranges[r].Gain) << r;
  EXPECT_EQ(Scale_ZorvScale.StimScaleOffset, 131);
  EXPECT_EQ(Scale_ZorvScale.CCStimScales[1], before.CCStimScales[1]);
  EXPECT_EQ(State_ZorvTypes.CurrentGain, 2 * 4.9e8);
  // A No or a cancelled choice ends quietly.
  qm::ResetAlertScript();
  qm::ScriptChoiceAnswer(2);
  EXPECT_FALSE(AskAndLoadScaleFile_ZorvFiles());
  EXPECT_EQ(qm::AlertsShown().size(), 1u);
}

// Without the extended range's calibration the board goes back to the range whose
// calibration is in force, instead of running the reference x5 with the normal range's
// stimulus and monitor scales.
TEST_F(ZorvFilesTest, AStimulusRangeWithoutItsCalibrationIsNotTaken) {
  ScaleFromDisk_ZorvAmpBase = true;
  HardwareVersion_ZorvAmpBase = 1 << 14;  // the extended stimulus range
  GetDefaultState_ZorvPanel();
  LoadTheState_ZorvPanel();
  AmplifierState& s = State_ZorvTypes;
  ASSERT_TRUE(s.HasExtStimRange);
  SetVHold_ZorvPanel(-0.06);
  const double stimScale = s.StimDacScale, vmonFactor = s.VmonFactor, hold = s.VHold;
  ToggleVrefX2_ZorvMenus();  // no "_Ext" scale file next to the normal one
  EXPECT_EQ(qm::AlertsShown().back(), "Changing Stimulus Range: scale file failed to load!");
  EXPECT_FALSE(s.VrefX2);
  EXPECT_FALSE(SwitchState_ZorvSet[29] & 8);
  EXPECT_FALSE(amp_->Registers(0)[29] & 8);
  EXPECT_EQ(s.StimDacScale, stimScale);
  EXPECT_EQ(s.VmonFactor, vmonFactor);
  EXPECT_EQ(s.VHold, hold);

  // With its file the range is taken, with that file's stimulus scale.
  const double normal = Scale_ZorvScale.StimDacScale;
  Scale_ZorvScale.StimDacScale = 0.5;
  WriteScale("SCALE-402117_Ext.Vantor", "402117", 5e6);
  Scale_ZorvScale.StimDacScale = normal;
  ToggleVrefX2_ZorvMenus();
  EXPECT_TRUE(s.VrefX2);
  EXPECT_TRUE(amp_->Registers(0)[29] & 8);
  EXPECT_EQ(s.StimDacScale, 1 / double(0.5f));
  EXPECT_EQ(s.VmonFactor, 5 * vmonFactor);
}

// The extended range's record in the EEPROM refused as expired (it stays where it was read):
// the board goes back to the normal range with the normal range's calibration.
TEST_F(ZorvFilesTest, AnExpiredStimulusRangeRecordIsNotTaken) {
  HardwareVersion_ZorvAmpBase = 1 << 14;
  GetDefaultState_ZorvPanel();
  LoadTheState_ZorvPanel();
  AmplifierState& s = State_ZorvTypes;
  Scale_ZorvScale.Ranges[1].Gain = 4.75e8;
  SetGain_ZorvPanel(0);
  amp_->Lines(0)->SetLargeContents(228 * 256,
                                   qm::platform::SimAmplifier::ScaleRecordBytes("", 3.0));
  Enforce_GLP = true;
  ToggleVrefX2_ZorvMenus();
  Enforce_GLP = false;
  EXPECT_EQ(qm::AlertsShown().back(), "Changing Stimulus Range: scale file failed to load!");
  EXPECT_FALSE(s.VrefX2);
  EXPECT_FALSE(amp_->Registers(0)[29] & 8);
  EXPECT_EQ(Scale_ZorvScale.Ranges[1].Gain, 4.75e8);
  EXPECT_EQ(s.CurrentGain, 4.75e8);
}

TEST_F(ZorvFilesTest, AProbePositionTakesItsCalibrationFromFiles) {
  State_ZorvTypes.Selector = 2;
  MaxSelectors_ZorvAmpBase = 4;
  qm::ScriptChoiceAnswer(2);
  EXPECT_FALSE(AskAndLoadCFastFile_ZorvFiles());
  EXPECT_TRUE(Asked("Load the C-FAST table from disk?"));
  qm::ScriptChoiceAnswer(2);
  EXPECT_FALSE(AskAndLoadScaleFile_ZorvFiles());
  EXPECT_TRUE(Asked("Load the SCALE file from disk?"));
}

TEST_F(ZorvFilesTest, SavingForcedToDiskWritesTheRecordAndTheFile) {
  ScaleFromDisk_ZorvAmpBase = true;
  Scale_ZorvScale.Ranges[2].Gain = 4.25e10;
  std::snprintf(Scale_ZorvScale.CalibrationDate, 16, "01-Dec-2026");
  qm::ScriptChoiceAnswer(1);
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, Path("saved.Vantor")));
  EXPECT_TRUE(AskAndSaveScaleFile_ZorvFiles());
  EXPECT_TRUE(Asked("Save the modified SCALE file to disk?"));
  EXPECT_EQ(qm::AlertsShown().back(), "SCALE record saved.");
  std::ifstream in(Path("saved.Vantor"), std::ios::binary | std::ios::ate);
  EXPECT_EQ(int(in.tellg()), 2330);
  // The EEPROM record took it too.
  ScaleFromDisk_ZorvAmpBase = false;
  Scale_ZorvScale.Ranges[2].Gain = 0;
  EXPECT_TRUE(LoadScaleFile_ZorvFiles());
  EXPECT_EQ(Scale_ZorvScale.Ranges[2].Gain, double(4.25e10f));
}

// A table saved under a chosen name never replaces a file the program holds, under any
// spelling: refused with the name and the cause before replacing is asked, nothing written.
TEST_F(ZorvFilesTest, ATableIsNotSavedOverAFileTheProgramHolds) {
  ScaleFromDisk_ZorvAmpBase = true;
  State_StimBase.ShowAlerts = true;
  const std::string pool = Path("Pool.pro");
  std::ofstream(pool) << "protocols\n";
  char kept[256] = {};
  std::memcpy(kept, Settings_Setup.ProtocolFile, sizeof kept);
  std::snprintf(Settings_Setup.ProtocolFile, sizeof Settings_Setup.ProtocolFile, "%s", pool.c_str());
  for (const std::string& name : {pool, Path("./Pool.pro"), Path("/Pool.pro")}) {
    SCOPED_TRACE(name);
    qm::ResetAlertScript();
    qm::ScriptChoiceAnswer(1);  // Yes, to disk
    pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, name));
    EXPECT_FALSE(AskAndSaveScaleFile_ZorvFiles());
    ASSERT_GE(qm::AlertsShown().size(), 2u);
    EXPECT_EQ(qm::AlertsShown()[1].rfind("The amplifier table file \"" + name +
                                          "\" is the protocol pool file", 0), 0u)
        << qm::AlertsShown()[1];
    EXPECT_FALSE(Asked("Replace existing \"" + name + "\" ?"));
  }
  std::ifstream in(pool);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "protocols\n");
  std::memcpy(Settings_Setup.ProtocolFile, kept, sizeof kept);
  State_StimBase.ShowAlerts = false;
}

TEST_F(ZorvFilesTest, ACFastFileLoadedHereIsMarkedForUse) {
  State_ZorvTypes.EEPROMKind = 1;
  static CFastTable t;
  t.Words[3] = 2.5f;
  uint8_t* b = nullptr;
  int32_t n = 0;
  CFastToFile_ZorvScaleFiles(t, b, n);
  std::ofstream(Path("CFAST-402117.Vantor"), std::ios::binary)
      .write(reinterpret_cast<const char*>(b), n);
  CFastFileLoaded_ZorvAmpInit = false;
  std::snprintf(ScaleFileName_ZorvAmpInit, 256, "%s", Path("SCALE-402117.Vantor").c_str());
  EXPECT_TRUE(LoadCFastFile_ZorvFiles());
  EXPECT_TRUE(CFastFileLoaded_ZorvAmpInit);
  EXPECT_EQ(CFastTable_ZorvAuto.Words[3], 2.5f);
}

}  // namespace
