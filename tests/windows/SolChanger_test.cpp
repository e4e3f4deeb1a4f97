// The solution changer on the simulated ITC-18: what each switch puts on the DA lines and the
// digital port, which solution number it changes, the protocol event with its marker, the
// number of positions, the configuration keys, the refusal while the solution base is off, and
// the window's look.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Alert.h"
#include "Amplifier.h"
#include "DrawPort.h"
#include "FileIO.h"
#include "HoldWindow.h"
#include "IOControls.h"
#include "ITC.h"
#include "ITCBase.h"
#include "IOBytes.h"
#include "MacroItem.h"
#include "MarkerProcs.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "PictureCompare.h"
#include "ProtRun.h"
#include "ProtTree.h"
#include "SetupProcs.h"
#include "SimClock.h"
#include "SimDigitalDevice.h"
#include "SimItcDevices.h"
#include "SolChanger.h"
#include "SolutionRig.h"
#include "TermIO.h"
#include "TextFile.h"
#include "ZorvAmpInit.h"

namespace {

namespace qp = qm::platform;
using namespace qm::sol_changer;

// Every value the board puts out, in order: (DA channel, volts) and (-1, digital word).
class OutputLog : public qp::SimLineDevice {
 public:
  void Output(int32_t port, uint16_t word, int64_t) override {
    if (port == qp::kSimDigitalPort) events.emplace_back(-1, double(word));
  }
  uint16_t Input(int32_t, uint16_t loopback, int64_t) override { return loopback; }
  void AnalogOutput(int32_t channel, double volts, int64_t) override {
    events.emplace_back(channel, volts);
  }
  bool UsesAnalogLines() const override { return true; }
  std::vector<std::pair<int32_t, double>> Of(int32_t channel) const {
    std::vector<std::pair<int32_t, double>> out;
    for (const auto& e : events)
      if (e.first == channel) out.push_back(e);
    return out;
  }
  std::vector<std::pair<int32_t, double>> events;
};

class SolChangerTest : public qm::test::SolutionRig {
 protected:
  void SetUp() override {
    SolutionRig::SetUp();
    if (HasFatalFailure()) return;
    savedDigitizer_ = IO_Digitizer;
    qp::ResetSimItcDevices();
    clock_.SetAutoStep(20000);
    qp::SetSimItcClock(&clock_);
    qm::SetAmplifierWait([](double) {});
    ProgramKind_StimBase = BoardOnlyKind_StimBase;
    SettingsRecord& s = Settings_Setup;
    // The configuration's defaults (colours among them), keeping the rig's data file and
    // solution base.
    const SettingsRecord rig = s;
    InitSettings_SetupProcs(false);
    InitAdcAndDac_SetupProcs(false);
    qm::test::DataFileSettings(true, 16);
    s.ShowLevel = 4;
    Use("cell");
    s.SolBaseOn = true;
    std::memcpy(s.SolBaseFile, rig.SolBaseFile, sizeof s.SolBaseFile);
    s.DialogFont = 0;
    s.DialogFontSize = 10;
    s.ADBoard = ITC18_ITCBase;
    s.ADBoardNo = 0;
    SetInitSettings_Amplifier();
    ASSERT_TRUE(InitializeHardware_Amplifier(true, false));
    ASSERT_EQ(Status_ITC(), 1);
    EnableITC_Amplifier = true;
    ProgramKind_StimBase = PatchClampKind_StimBase;
    State_StimBase.MaxDigitalBit = 15;
    log_ = std::make_shared<OutputLog>();
    Board().SetLineDevice(log_);
    for (int32_t& n : s.IntSols) n = 0;
    for (int32_t& n : s.ExtSols) n = 0;
    s.SolChangerShow = true;
    s.SolChangerLeft = 40;
    s.SolChangerTop = 60;
    MakeBase({1, 2, 3, 4, 5, 6, 7, 8});
    InitModule_IOControls();
    InitModule_SolChanger();
    qm::ConsoleAlertLines().clear();
  }
  void TearDown() override {
    ActiveSelectionMode_ModDialogTools = kSelectionNone;
    Shutdown_SolChanger();
    InitModule_SolChanger();
    Shutdown_IOControls();
    InitModule_IOControls();
    if (qp::SimItcBoard* b = qp::FindSimItcBoard(qp::SimItcKind::Itc18, 0))
      b->SetLineDevice(nullptr);
    Shutdown_ITC();
    qp::ResetSimItcDevices();
    qp::SetSimItcClock(nullptr);
    qm::SetAmplifierWait(nullptr);
    IO_Digitizer = savedDigitizer_;
    SolutionRig::TearDown();
  }
  static qp::SimItcBoard& Board() { return *qp::FindSimItcBoard(qp::SimItcKind::Itc18, 0); }
  static double DacVolts(int32_t c) { return Board().DacValue(c) / DacUnitsPerVolt_ITCBase[c]; }
  static DialogItem* Item(int32_t n) { return qm::dialog::ItemOf(&Dialog_SolChanger, n); }
  static bool Visible(int32_t n) { return IsVisible_ModDialog(&Dialog_SolChanger, n); }
  static void Position(int32_t p, uint8_t kind, double volts = 0, int32_t word = 0,
                       int32_t solution = 0, bool internal = false) {
    Positions()[p] = ChangerPosition{volts, solution, word, kind, internal};
  }
  // The user's action, as a click or a macro reaches the item.
  static void Play(int32_t item, void (*set)(MacroItem&)) {
    MacroItem m{};
    m.ItemNumber = int16_t(item);
    set(m);
    PlaybackItem_ModDialog(&Dialog_SolChanger, m, true);
  }
  static bool AlertHas(const std::string& text) {
    for (const std::string& l : qm::ConsoleAlertLines())
      if (l.find(text) != std::string::npos) return true;
    return false;
  }
  static SolChangerParams Event(int32_t position, bool marker, const char* text) {
    SolChangerParams p{};
    p.SolNumber = uint8_t(position);
    p.SetMarker = marker ? 1 : 0;
    std::snprintf(p.MarkerText, sizeof p.MarkerText, "%s", text);
    return p;
  }

  qp::ManualSimClock clock_;
  IODigitizer savedDigitizer_;
  std::shared_ptr<OutputLog> log_;
};

TEST_F(SolChangerTest, SwitchingReleasesTheOtherPositionsAndDrivesTheChosenOne) {
  Position(1, 3, 1.0);
  Position(2, 3, 2.0);
  Position(3, 1, 5.0);
  Position(4, 13 + 4);
  Position(5, 13 + 4);
  Position(6, 11, 0, 255);
  ASSERT_TRUE(Initialize_SolChanger());
  // Creating the window released every output: DA 1 of position 3 is at 0 V.
  EXPECT_NEAR(DacVolts(1), 0, 1e-3);
  EXPECT_EQ(Current(), 0);

  SwitchTo(1);
  EXPECT_NEAR(DacVolts(3), 1.0, 1e-3);
  log_->events.clear();
  // From 1 V to 2 V on the shared channel without passing 0 V.
  SwitchTo(2);
  EXPECT_NEAR(DacVolts(3), 2.0, 1e-3);
  for (const auto& e : log_->Of(3)) EXPECT_NEAR(e.second, 2.0, 1e-3);
  // "Off" sets the shared channel to 0 V.
  log_->events.clear();
  SwitchTo(0);
  ASSERT_FALSE(log_->Of(3).empty());
  for (const auto& e : log_->Of(3)) EXPECT_NEAR(e.second, 0, 1e-3);
  EXPECT_NEAR(DacVolts(3), 0, 1e-3);

  // Both bit positions use bit 4: switching to the second clears it (twice), then sets it.
  SwitchTo(4);
  EXPECT_EQ(Board().DigitalOutWord() & 0x10, 0x10);
  log_->events.clear();
  SwitchTo(5);
  const auto words = log_->Of(-1);
  ASSERT_GE(words.size(), 2u);
  EXPECT_EQ(int(words.front().second) & 0x10, 0);
  EXPECT_EQ(int(words.back().second) & 0x10, 0x10);

  // The digital word is never cleared by switching to a DA position.
  SwitchTo(6);
  EXPECT_EQ(Board().DigitalOutWord(), 255);
  SwitchTo(2);
  EXPECT_EQ(Board().DigitalOutWord() & 0xEF, 255 & 0xEF);
  EXPECT_NEAR(DacVolts(3), 2.0, 1e-3);
  // The radio buttons follow.
  for (int32_t p = 0; p < ShownCount(); ++p)
    EXPECT_EQ(*static_cast<bool*>(Item(kSet + p)->Variable), p == 2) << p;
}

TEST_F(SolChangerTest, APositionSetsTheInternalOrExternalSolutionItNames) {
  Position(1, 9, 0, 0, 3, true);
  Position(2, 9, 0, 0, 5, false);
  Settings_Setup.IntSols[0] = 7;
  Settings_Setup.ExtSols[0] = 8;
  ASSERT_TRUE(Initialize_SolChanger());
  // Position 0 on creation changed neither.
  EXPECT_EQ(Settings_Setup.IntSols[0], 7);
  EXPECT_EQ(Settings_Setup.ExtSols[0], 8);
  SwitchTo(1);
  EXPECT_EQ(Settings_Setup.IntSols[0], 3);
  EXPECT_EQ(Settings_Setup.ExtSols[0], 8);
  SwitchTo(2);
  EXPECT_EQ(Settings_Setup.IntSols[0], 3);
  EXPECT_EQ(Settings_Setup.ExtSols[0], 5);
  SwitchTo(0);
  EXPECT_EQ(Settings_Setup.IntSols[0], 3);
  EXPECT_EQ(Settings_Setup.ExtSols[0], 5);

  // The I/O window shows the number the changer set.
  Settings_Setup.ShowSol = 1;
  Settings_Setup.IOParamShow = true;
  ASSERT_TRUE(Initialize_IOControls());
  SwitchTo(1);
  EXPECT_EQ(Settings_Setup.IntSols[0], 3);
  DialogItem* intSol = nullptr;
  for (int32_t i = 1; i <= Dialog_IOControls.ItemCount; ++i)
    if (std::string(Dialog_IOControls.Items[i]->IDName) == "IntSol") intSol = Dialog_IOControls.Items[i];
  ASSERT_NE(intSol, nullptr);
  EXPECT_EQ(*static_cast<int32_t*>(intSol->Variable), 3);
}

TEST_F(SolChangerTest, ATypedSolutionNotInTheBaseIsRefusedAndTheListFollowsAKnownOne) {
  Position(1, 9, 0, 0, 2);
  ASSERT_TRUE(Initialize_SolChanger());
  EXPECT_EQ(*static_cast<uint8_t*>(Item(kSolList + 1)->Variable), 1);  // "2: S2"
  Play(kSolIndex + 1, [](MacroItem& m) { m.Value.Int32 = 4; });
  EXPECT_EQ(Positions()[1].Solution, 4);
  EXPECT_EQ(*static_cast<uint8_t*>(Item(kSolList + 1)->Variable), 3);
  // Typed by the user: the framework keeps the value before the change for an undo.
  StoreItemValue_ModDialog(&Dialog_SolChanger, kSolIndex + 1, Dialog_SolChanger.LastAction,
                           false);
  Play(kSolIndex + 1, [](MacroItem& m) { m.Value.Int32 = 77; });
  EXPECT_TRUE(AlertHas("Solution not found in Solution Base."));
  EXPECT_EQ(Positions()[1].Solution, 4);
  // Choosing in the list sets the number.
  Play(kSolList + 1, [](MacroItem& m) { m.Value.Int16 = 5; });
  EXPECT_EQ(Positions()[1].Solution, 6);
}

TEST_F(SolChangerTest, TheProtocolEventSwitchesAndMarksButNotWhileASeriesIsAcquired) {
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  Position(1, 3, 1.5, 0, 2);
  char error[128] = {};
  // Before the window exists nothing happens.
  ASSERT_NE(qm::RunServices.solChanger, nullptr);
  qm::RunServices.solChanger(Event(1, true, "early"), error, 127);
  EXPECT_EQ(GetEntries_MarkerProcs(), 0);
  ASSERT_TRUE(Initialize_SolChanger());

  // Position 9 with 9 positions shown (0 to 8) is not there.
  qm::RunServices.solChanger(Event(9, true, "beyond"), error, 127);
  EXPECT_EQ(GetEntries_MarkerProcs(), 0);
  EXPECT_EQ(Current(), 0);

  // The marker is set also for a position whose output is "off".
  qm::RunServices.solChanger(Event(4, true, "wash"), error, 127);
  ASSERT_EQ(GetEntries_MarkerProcs(), 1);
  double time = 0;
  int32_t number = -1;
  MarkerKind kind = 0;
  char text[80] = {};
  ASSERT_TRUE(GetMarkerInfo_MarkerProcs(0, time, number, kind, text));
  EXPECT_EQ(int(kind), 1);
  EXPECT_STREQ(text, "wash");
  EXPECT_EQ(Current(), 4);

  // While a series is acquired: no marker, no switch, the console says why.
  State_StimBase.AcquiringSeries = true;
  qm::RunServices.solChanger(Event(1, true, "drug"), error, 127);
  State_StimBase.AcquiringSeries = false;
  EXPECT_TRUE(AlertHas("Cannot change solutions while acquiring a Series!"));
  EXPECT_EQ(GetEntries_MarkerProcs(), 1);
  EXPECT_EQ(Current(), 4);
  EXPECT_NEAR(DacVolts(3), 0, 1e-3);
  EXPECT_EQ(Settings_Setup.ExtSols[0], 0);

  // Without a file the marker fails with the marker module's text; the switch happens.
  CloseFiles_FileIO(false);
  error[0] = '\0';
  qm::RunServices.solChanger(Event(1, true, "drug"), error, 127);
  EXPECT_STREQ(error, "Markers: adding failed, no file open");
  EXPECT_EQ(Current(), 1);
  EXPECT_NEAR(DacVolts(3), 1.5, 1e-3);
  EXPECT_EQ(Settings_Setup.ExtSols[0], 2);
}

TEST_F(SolChangerTest, TheNumberOfPositionsSetsRowsAndHeight) {
  for (const auto& [stored, shown] : std::vector<std::pair<int32_t, int32_t>>{
           {0, 9}, {18, 9}, {-3, 9}, {5, 5}, {17, 17}}) {
    StoredCount() = stored;
    ASSERT_TRUE(Initialize_SolChanger());
    EXPECT_EQ(ShownCount(), shown) << stored;
    int32_t top = 0, left = 0, height = 0, width = 0;
    GetWindowPos_ModDialog(&Dialog_SolChanger, top, left, height, width);
    EXPECT_EQ(height, 16 * shown + 49) << stored;
    Shutdown_SolChanger();
    InitModule_SolChanger();
  }
  Position(1, 3, 1.0);
  Position(2, 11, 0, 7);
  ASSERT_TRUE(Initialize_SolChanger());
  // The rows: position 0 without a solution, voltage and word only for their kinds, nothing
  // from the shown count on.
  EXPECT_TRUE(Visible(kSet));
  EXPECT_FALSE(Visible(kSolIndex));
  EXPECT_TRUE(Visible(kSolIndex + 8));
  EXPECT_FALSE(Visible(kSet + 9));
  EXPECT_FALSE(Visible(kSolutionH + 9));
  EXPECT_TRUE(Visible(kSolutionH + 8));
  EXPECT_FALSE(Visible(kDacKind + 1));  // the Configure pane is hidden
  ShowPane(kConfigure);
  EXPECT_TRUE(Visible(kDacKind + 1));
  EXPECT_TRUE(Visible(kDacVolt + 1));
  EXPECT_FALSE(Visible(kDigValue + 1));
  EXPECT_FALSE(Visible(kDacVolt + 2));
  EXPECT_TRUE(Visible(kDigValue + 2));
  EXPECT_FALSE(Visible(kSet + 1));
  EXPECT_TRUE(Visible(kInternal + 1));
  EXPECT_FALSE(Visible(kInternal));

  // "1 Solution": positions 0 and 1 in a window 81 high; the count is stored.
  ActiveSelectionMode_ModDialogTools = kSelectionFinished;
  Play(kSolutionCount, [](MacroItem& m) { m.Value.Int16 = 0; });
  EXPECT_EQ(ShownCount(), 2);
  EXPECT_EQ(StoredCount(), 2);
  int32_t top = 0, left = 0, height = 0, width = 0;
  GetWindowPos_ModDialog(&Dialog_SolChanger, top, left, height, width);
  EXPECT_EQ(height, 81);
  EXPECT_TRUE(Visible(kDacKind + 1));
  EXPECT_FALSE(Visible(kDacKind + 2));
}

TEST_F(SolChangerTest, TheConfigurationKeysReadBackAsWritten) {
  StoredCount() = 12;
  for (int32_t p = 0; p < kPositions; ++p)
    Position(p, uint8_t(p % 3 == 0 ? 9 : p % 3 == 1 ? 2 : 13 + p % 16), 0.125 * p,
             p == 16 ? 65535 : 100 * p, 1000 + p, p % 2 == 1);
  std::vector<ChangerPosition> written(Positions(), Positions() + kPositions);
  const std::string path = dir.file("changer.set");
  FileHandle file{};
  ASSERT_TRUE(Open_IOBytes(path.c_str(), int(path.size()) - 1, nullptr, 1 | 2 | 8, file));
  InitVariables_TextFile(file, true);
  EXPECT_TRUE(ProcessSettings_SolChanger(true));
  Close_IOBytes(file);
  const std::string text = qm::test::ReadFileBytes(path);
  EXPECT_NE(text.find("SolChanger_Solutions 12"), std::string::npos) << text;
  for (const char* key : {"SolChanger_Kind", "SolChanger_Volt", "SolChanger_Digital",
                          "SolChanger_Internal", "SolChanger_SolIndex"})
    EXPECT_NE(text.find(key), std::string::npos) << key;

  InitModule_SolChanger();
  ASSERT_TRUE(Open_IOBytes(path.c_str(), int(path.size()) - 1, nullptr, 1, file));
  InitVariables_TextFile(file, false);
  EXPECT_TRUE(ProcessSettings_SolChanger(false));
  Close_IOBytes(file);
  EXPECT_EQ(StoredCount(), 12);
  for (int32_t p = 0; p < kPositions; ++p) {
    const ChangerPosition& a = Positions()[p];
    const ChangerPosition& b = written[size_t(p)];
    EXPECT_EQ(a.Kind, b.Kind) << p;
    EXPECT_DOUBLE_EQ(a.Voltage, b.Voltage) << p;
    EXPECT_EQ(a.Digital, b.Digital) << p;
    EXPECT_EQ(a.Internal, b.Internal) << p;
    EXPECT_EQ(a.Solution, b.Solution) << p;
  }
}

// With the solution base off (its window may be open: the base is loaded), the changer asks
// to switch it on: Cancel leaves it off and the changer hidden, Activate switches it on as the
// configuration's switch does and brings the changer forward.
TEST_F(SolChangerTest, ToFrontWhileTheSolutionBaseIsOffOffersToSwitchItOn) {
  for (const char* answer : {"Cancel", "Activate"}) {
    SCOPED_TRACE(answer);
    const bool activate = answer == std::string("Activate");
    Settings_Setup.SolChangerShow = false;
    Settings_Setup.SolBaseOn = false;
    qm::AlertsShown().clear();
    qp::QueueAnswer(qp::AnswerButton(qp::PromptKind::Dialog, answer));
    ToFront_SolChanger();
    ASSERT_TRUE(Dialog_SolChanger.Open);
    ASSERT_FALSE(qm::AlertsShown().empty());
    EXPECT_EQ(qm::AlertsShown().front(),
              "\"Solution Base\" must be activated in the Configuration Window previously!");
    EXPECT_EQ(Settings_Setup.SolBaseOn, activate);
    EXPECT_EQ(Dialog_SolChanger.Shown, activate);
  }
  // Switched on, nothing is asked.
  qm::AlertsShown().clear();
  ToFront_SolChanger();
  EXPECT_TRUE(Dialog_SolChanger.Shown);
  EXPECT_TRUE(qm::AlertsShown().empty());
}

// A new base made through Windows > Solution Base, then Windows > Solution Changer with the
// base off, by the data file open at that moment. "Activate" switches the base on unless a data
// file without solutions is open for read-write; that refusal names the way out, and following
// it (File > Close) the changer's "Activate" then works.
TEST_F(SolChangerTest, ANewBaseIsActivatedFromTheChangerOrTheRefusalNamesTheWayOut) {
  const std::string asked =
      "\"Solution Base\" must be activated in the Configuration Window previously!";
  const std::string refused =
      "Cannot turn it ON, if a data file is open for read-write!\r"
      "   Close the data file (File > Close) or open it\r"
      "   read-only (File > Open Read Only...), then\r"
      "   turn \"Solution Base\" on again.";
  enum class File { None, NewWithoutSolutions, ReadOnlyWithoutSolutions };
  struct Row {
    const char* what;
    File file;
    bool refused;
  };
  const Row rows[] = {
      {"no data file", File::None, false},
      {"a new data file without solutions", File::NewWithoutSolutions, true},
      {"that file opened read-only", File::ReadOnlyWithoutSolutions, false},
  };
  ASSERT_TRUE(Initialize_SolutionDialog());
  // The I/O control window shows the solution rows; their lists of the base's solutions come
  // with the base switched on.
  Settings_Setup.ShowSol = 1;
  auto baseLists = [] {
    int32_t n = 0;
    for (int32_t i = 1; i <= Dialog_IOControls.ItemCount; ++i)
      if (const DialogItem* item = qm::dialog::ItemOf(&Dialog_IOControls, i))
        n += std::string(item->IDName) == "ExtSolList" ? 1 : 0;
    return n;
  };
  auto open = [](uint8_t mode) {
    return OpenFiles_FileIO(true, false, mode, true) ||
           (ADD_FAILURE() << "open " << int(mode) << qm::console_record::Text(), false);
  };
  auto activate = [] {
    qp::QueueAnswer(qp::AnswerButton(qp::PromptKind::Dialog, "Activate"));
    ToFront_SolChanger();
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    CloseFiles_FileIO(true);
    HandleDone_SolutionDialog();
    ShutdownSolBase_SolutionDialog();
    SetBasePath("");
    Settings_Setup.SolBaseOn = false;
    Settings_Setup.SolChangerShow = false;
    Shutdown_SolChanger();
    InitModule_SolChanger();
    Shutdown_IOControls();
    InitModule_IOControls();
    ASSERT_TRUE(Initialize_IOControls());
    ASSERT_EQ(baseLists(), 0);
    Use(std::string("cell-") + std::to_string(int(row.file)));
    if (row.file != File::None) {
      ASSERT_TRUE(open(2));
    }
    if (row.file == File::ReadOnlyWithoutSolutions) {
      AcquireSweep(true, 50, 1);
      CloseFiles_FileIO(true);
      ASSERT_TRUE(open(5));
    }
    qm::ResetAlertScript();
    // Windows > Solution Base: none is defined yet, "Create New" makes one and shows it.
    qp::QueueAnswer(qp::AnswerButton(qp::PromptKind::Dialog, "Create New"));
    Edit_SolFile();
    ASSERT_NE(SolBaseTree_SolutionDialog, nullptr);
    EXPECT_TRUE(Dialog_SolFile.Shown);
    // Windows > Solution Changer, "Activate".
    activate();
    std::vector<std::string> expected = {"No Solution Base defined yet:", asked};
    if (row.refused) expected.push_back(refused);
    EXPECT_EQ(qm::AlertsShown(), expected);
    EXPECT_EQ(Settings_Setup.SolBaseOn, !row.refused);
    EXPECT_EQ(Dialog_SolChanger.Shown, !row.refused);
    EXPECT_EQ(baseLists(), row.refused ? 0 : 1);
    if (!row.refused) continue;
    // The way out: File > Close, then the changer again.
    DoClose_FileIO();
    ASSERT_FALSE(State_StimBase.CurrTree != nullptr && State_StimBase.CurrTree->DataFile.IsOpen);
    qm::ResetAlertScript();
    activate();
    EXPECT_EQ(qm::AlertsShown(), std::vector<std::string>{asked});
    EXPECT_TRUE(Settings_Setup.SolBaseOn);
    EXPECT_TRUE(Dialog_SolChanger.Shown);
    EXPECT_EQ(baseLists(), 1);
  }
  EXPECT_EQ(qp::PendingAnswers(), 0u);
}

// The window as drawn, against the picture it was checked by eye with.
TEST_F(SolChangerTest, TheWindowLooksAsItsReferencePicture) {
  if (std::system("command -v compare > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "ImageMagick's compare is not installed";
  for (int32_t p = 1; p <= 4; ++p) Position(p, 9, 0, 0, p);
  StoredCount() = 5;
  ASSERT_TRUE(Initialize_SolChanger());
  SwitchTo(2);
  Update_ModDialog(&Dialog_SolChanger);
  qm::test::HoldWindowForEyes();
  const std::string drawn = dir.file("SolChanger.png");
  ASSERT_TRUE(Dialog_SolChanger.GraphWin->window->savePng(drawn));
  const std::string reference = std::string(QM_FIXTURES_DIR) + "/SolChanger.png";
  if (const char* out = std::getenv("QM_WRITE_REFERENCE")) {
    ASSERT_TRUE(Dialog_SolChanger.GraphWin->window->savePng(out));
    GTEST_SKIP() << "reference written to " << out;
  }
  EXPECT_TRUE(qm::test::LikeReference(reference, drawn, 40));
}

}  // namespace
