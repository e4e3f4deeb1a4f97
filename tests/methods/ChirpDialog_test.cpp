// The Spectroscopy window: its parent and correction lists, the reference element and log
// compression switches, the refusals of its Compute button and the computation of the marked
// traces below the replay target.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Alert.h"
#include "Chirp.h"
#include "ChirpDialog.h"
#include "ChirpPgf.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "HoldWindow.h"
#include "ReplayTreeFixture.h"
#include "StimRecords.h"
#include "TermIO.h"
#include "Windows.h"
#include "Tree.h"

namespace {

using namespace qm::chirpdialog;

class ChirpDialogTest : public qm::test::ReplayTreeFixture {
 protected:
  void SetUp() override {
    ReplayTreeFixture::SetUp();
    if (HasFatalFailure()) return;
    Settings_Setup.SpectroscopyOn = true;
    Settings_Setup.ChirpShow = true;
    Settings_Setup.ChirpLeft = 940;  // beside the oscilloscope and the Replay window
    Settings_Setup.ChirpTop = 400;
    Settings_Setup.ShownTraces = 4;
    InitModules_Chirp();
    ASSERT_TRUE(Initialize_Chirp());
    qm::AlertsShown().clear();
  }
  void TearDown() override {
    Shutdown_Chirp();
    InitModules_Chirp();
    ReplayTreeFixture::TearDown();
  }
  static DialogItem* Item(int32_t n) { return qm::dialog::ItemOf(&Dialog_Chirp, n); }
  // Runs an item's execute procedure as the framework does after a finished selection.
  static void Run(int32_t n) {
    ActiveSelectionMode_ModDialogTools = kSelectionFinished;
    Item(n)->ExecuteProc();
  }
  static void Choose(int32_t n, uint8_t entry) {
    *static_cast<uint8_t*>(Item(n)->Variable) = entry;
    Run(n);
  }
  static uint8_t Shown(int32_t n) {
    if (Item(n)->UpdateProc) Item(n)->UpdateProc();
    return *static_cast<uint8_t*>(Item(n)->Variable);
  }
  static std::string Entry(int32_t n, int32_t entry) {
    char text[80] = {};
    GetListText_ModDialogUt(&Dialog_Chirp, n, entry, text);
    return text;
  }
  // A spectroscopy stimulation: one 64-point chirp segment at 1 ms, then the rest constant.
  void MakeSpectroscopy() {
    auto* stim = static_cast<StimulationRecord*>(Get_Tree(tree.StimRoot, 1));
    stim->SampleInterval = 0.001;
    stim->Flag175 = true;
    channel->StimToDacID |= SpectroscopyBit_Stim;
    channel->UseForSpectroscopy = true;
    channel->ChirpMode = 2;
    channel->ChirpMinPoints = 4;
    channel->ChirpAmplitude = 0.01;
    channel->LinkChannel = 1;
    channel->CompressionFactor = 1;
    auto* first = static_cast<StimSegmentRecord*>(Get_Tree(channel, 1));
    first->Class = SegmentClass::Chirp;
    first->Duration = 0.064;
    static_cast<StimSegmentRecord*>(Get_Tree(channel, 2))->Duration = 0.006;
  }
};

// The spectroscopy window builds the chirp window of the sequence editor at start-up; it stays
// hidden until the editor's "Chirp Wave" button binds it to a channel.
TEST_F(ChirpDialogTest, TheChirpWindowIsBuiltHiddenAtStartUp) {
  DialogRecord& chirp = qm::chirppgf::Dialog();
  ASSERT_TRUE(chirp.Open);
  EXPECT_FALSE(chirp.Shown);
  EXPECT_FALSE(chirp.MacWindow->visible());
}

TEST_F(ChirpDialogTest, ListsMapToTheSettings) {
  ASSERT_TRUE(Dialog_Chirp.Open);
  EXPECT_TRUE(Dialog_Chirp.Shown);
  EXPECT_STREQ(Item(kCompute)->IDName, "Compute");
  EXPECT_STREQ(Item(kYRangeImpZH)->IDName, "YRangeImpZH");
  // Parent: trace 1 .. 4, "-", "All"; both of the last stand for every trace.
  EXPECT_EQ(Entry(kParent, 1), "Trace 1");
  EXPECT_EQ(Entry(kParent, 5), "-");
  EXPECT_EQ(Entry(kParent, 6), "All");
  Choose(kParent, 2);
  EXPECT_EQ(ChirpSettings_Chirp.ParentTrace, 2);
  Choose(kParent, 4);
  EXPECT_EQ(ChirpSettings_Chirp.ParentTrace, -1);
  Choose(kParent, 1);
  Choose(kParent, 5);
  EXPECT_EQ(ChirpSettings_Chirp.ParentTrace, -1);
  EXPECT_EQ(Shown(kParent), 5);
  ChirpSettings_Chirp.ParentTrace = 3;
  EXPECT_EQ(Shown(kParent), 3);

  // Correction: "None", "-", four traces, a separator, four buffers.
  EXPECT_EQ(Entry(kMode, 1), "None");
  EXPECT_EQ(Entry(kMode, 3), "Trace 1");
  EXPECT_EQ(Entry(kMode, 8), "Buffer 1");
  Choose(kMode, 7);
  EXPECT_EQ(ChirpSettings_Chirp.CorrectionMode, 33);
  EXPECT_EQ(Shown(kMode), 7);
  Choose(kMode, 3);
  EXPECT_EQ(ChirpSettings_Chirp.CorrectionMode, 2);
  Choose(kMode, 1);
  EXPECT_EQ(ChirpSettings_Chirp.CorrectionMode, 0);
  EXPECT_EQ(Shown(kMode), 0);
  Update_ModDialog(&Dialog_Chirp);
  qm::test::HoldWindowForEyes();
}

TEST_F(ChirpDialogTest, ReferenceAndLogCompressionSwitches) {
  ChirpSettings& c = ChirpSettings_Chirp;
  EXPECT_FALSE(Item(kRefUseMeasured)->Enabled);
  EXPECT_FALSE(Item(kRefResistor)->Enabled);
  c.RefElementResistor = 0;
  c.RefElementCorrection = true;
  Run(kRefCorrection);
  EXPECT_EQ(c.RefElementResistor, 10000);
  EXPECT_TRUE(Item(kRefUseMeasured)->Enabled);
  EXPECT_TRUE(Item(kRefUseResistor)->Enabled);
  EXPECT_FALSE(Item(kRefResistor)->Enabled);  // the measured resistance is used
  c.RefElementUseRes = true;
  Run(kRefUseResistor);
  EXPECT_TRUE(Item(kRefResistor)->Enabled);
  EXPECT_TRUE(Item(kRefUseMeasured)->KindPart.Inverse);  // on while the given one is not
  c.RefElementCorrection = false;
  Run(kRefCorrection);
  EXPECT_FALSE(Item(kRefUseResistor)->Enabled);
  EXPECT_FALSE(Item(kRefResistor)->Enabled);

  c.LogCompFactor = 0.5;
  c.LogCompression = true;
  Run(kLogCompression);
  EXPECT_EQ(c.LogCompFactor, 2.0);
  EXPECT_TRUE(Item(kLogCompFactor)->Enabled);
  EXPECT_EQ(Item(kLogCompFactor)->Minimum, 1.0);
  EXPECT_EQ(Item(kLogCompFactor)->Maximum, 2.0);
  c.LogCompression = false;
  Run(kLogCompression);
  EXPECT_FALSE(Item(kLogCompFactor)->Enabled);
  EXPECT_FALSE(Item(kLogCompFactorH)->Enabled);
}

// A factor played into the window (a macro line, a partner's Set line) is taken as it is or
// refused with the factors the item takes; it is never held at a limit without a word.
TEST_F(ChirpDialogTest, APlayedCompressionFactorOutsideItsRangeIsRefusedWithTheRange) {
  ChirpSettings& c = ChirpSettings_Chirp;
  c.LogCompression = true;
  Run(kLogCompression);
  c.LogCompFactor = 1.4;
  const struct {
    double played, kept;
    std::string told;
  } cases[] = {
      {3, 1.4,
       "the item \"LogCompFactor\" of the window \"Spectroscopy\" takes 1.00 to 2.00, not 3.00: "
       "nothing set"},
      {0.5, 1.4,
       "the item \"LogCompFactor\" of the window \"Spectroscopy\" takes 1.00 to 2.00, not 0.50: "
       "nothing set"},
      {1.75, 1.75, ""},
      {2, 2, ""},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.played);
    qm::ConsoleAlertLines().clear();
    DialogPtr_ModDialog = &Dialog_Chirp;
    MacroItem action{};
    action.ItemNumber = int16_t(kLogCompFactor);
    action.Value.LReal = k.played;
    PlaybackItem_ModDialog(&Dialog_Chirp, action, true);
    EXPECT_EQ(c.LogCompFactor, k.kept);
    EXPECT_EQ(qm::ConsoleAlertLines(),
              k.told.empty() ? std::vector<std::string>{} : std::vector<std::string>{k.told});
  }
}

TEST_F(ChirpDialogTest, ComputeRefusesWithoutFileMarksOrWhileBusy) {
  State_StimBase.AcquiringSeries = true;
  Run(kCompute);
  EXPECT_TRUE(Alerted("Cannot compute while performing another task such as acquiring! "));
  State_StimBase.AcquiringSeries = false;

  AddSeries("Chirps", 2);
  ShowAll();
  Select(Get_Tree(group, 1));
  Run(kCompute);
  EXPECT_EQ(qm::AlertsShown().back(), "There are no marked targets in the tree!");
  EXPECT_FALSE(State_StimBase.MarkedOnly);

  TreeHandle* held = State_StimBase.CurrTree;
  State_StimBase.CurrTree = nullptr;
  Run(kCompute);
  EXPECT_EQ(qm::AlertsShown().back(), "No open data file!");
  State_StimBase.CurrTree = held;
}

TEST_F(ChirpDialogTest, ComputeTakesOnlyTheMarkedTraceOfTheSeries) {
  MakeSpectroscopy();
  ChirpSettings_Chirp.CreateAvg = true;
  ChirpSettings_Chirp.CreateAdmitY = true;
  ChirpSettings_Chirp.ParentTrace = -1;
  SeriesRecord* series = AddSeries("Chirps", 4);
  ShowAll();
  TraceRecord* marked = Trace(Get_Tree(series, 3), 2);
  SetMark_Tree(marked, true);
  Select(series);
  Run(kCompute);
  for (int32_t k = 1; k <= 4; ++k)
    EXPECT_EQ(Entries_Tree(Get_Tree(series, k)), k == 3 ? 4 : 2) << "sweep " << k;
  void* sweep3 = Get_Tree(series, 3);
  EXPECT_TRUE(IsChirpAverage_Chirp(*Trace(sweep3, 3)));
  EXPECT_EQ(Trace(sweep3, 4)->SourceNumber, AdmitYKind_Chirp);
  EXPECT_FALSE(State_StimBase.MarkedOnly);
  EXPECT_FALSE(State_StimBase.MarkedTargetsOnly);
  EXPECT_EQ(State_StimBase.CurrTree->CurrSeries, series);
}

TEST_F(ChirpDialogTest, EscapeHidesAndTheOptionGuardsOpening) {
  KeyCode key = 2;
  uint8_t character = 27;
  ModifierSet modifiers = 0;
  Dialog_Chirp.Procs.NotProcessed(key, character, modifiers);
  EXPECT_FALSE(Dialog_Chirp.Shown);
  Configure_Chirp();
  EXPECT_TRUE(Dialog_Chirp.Shown);

  Settings_Setup.SpectroscopyOn = false;
  Configure_Chirp();
  EXPECT_EQ(qm::AlertsShown().back(),
            "The Spectroscopy Option in the Configuration Window has not been activated yet!");
  State_StimBase.ExecutingProtocol = true;
  qm::ConsoleAlertLines().clear();
  Configure_Chirp();
  EXPECT_TRUE(Alerted("has not been activated yet!"));
  State_StimBase.ExecutingProtocol = false;

  // Shutting the chirp module down takes both windows; starting it builds them anew.
  Shutdown_Chirp();
  EXPECT_FALSE(Dialog_Chirp.Open);
  EXPECT_FALSE(qm::chirppgf::Dialog().Open);
  Settings_Setup.SpectroscopyOn = true;
  ASSERT_TRUE(Initialize_Chirp());
  EXPECT_TRUE(qm::chirppgf::Dialog().Open);
}

}  // namespace
