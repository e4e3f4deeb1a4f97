// The chirp parameters window of the vavar-generator editor: the spectroscopy defaults and
// their validation, the minimum points, Cancel, Done's cleaning of chirp AD channels, and the
// refusals at opening.
#include <gtest/gtest.h>

#include <string>

#include "Alert.h"
#include "Chirp.h"
#include "ChirpPgf.h"
#include "ModDialogTools.h"
#include "HoldWindow.h"
#include "PgfEditorRig.h"
#include "StimRecords.h"

namespace {

using namespace qm::chirppgf;

class ChirpPgfTest : public qm::test::PgfEditorTest {
 protected:
  void SetUp() override {
    PgfEditorTest::SetUp();
    InitModule_ChirpPgf();
    Start({"Chirp"});
    Settings_Setup.SpectroscopyOn = true;
    s = Seq(1);
    s->SampleInterval = 1e-5;
    c = Chan(s, 1);
    c->DacMode = 1;
    c->ChirpMode = 0;
    c->ChirpStartFreq = 100;
    c->ChirpEndFreq = 1000;
    c->ChirpMinPoints = 10;
    c->ChirpAmplitude = 0.01;
    Segments(SegmentClass::Chirp, 1024);
    qm::AlertsShown().clear();
  }
  void TearDown() override {
    Shutdown_ChirpPgf();
    InitModule_ChirpPgf();
    PgfEditorTest::TearDown();
  }
  // Every segment of channel 1 of the class, `points` samples long.
  void Segments(SegmentClass kind, int32_t points) {
    for (int32_t k = 1; k <= Entries_Tree(c); ++k) {
      auto* g = static_cast<StimSegmentRecord*>(Get_Tree(c, k));
      g->Class = kind;
      g->Duration = points * s->SampleInterval;
    }
  }
  static DialogItem* Item(int32_t n) { return qm::dialog::ItemOf(&Dialog(), n); }
  // A user's change of an item: the framework remembers the old value, then runs the item.
  template <typename T>
  static void Change(int32_t n, T value) {
    StoreItemValue_ModDialog(&Dialog(), n, Dialog().LastAction, false);
    *static_cast<T*>(Item(n)->Variable) = value;
    ActiveSelectionMode_ModDialogTools = kSelectionFinished;
    Item(n)->ExecuteProc();
  }
  StimulationRecord* s = nullptr;
  StimChannelRecord* c = nullptr;
};

TEST_F(ChirpPgfTest, SpectroscopyModeTakesItsDefaultsAndValidation) {
  CheckingEnabled_PgfBase = false;
  PgfExtension_ChirpPgf();
  ASSERT_TRUE(InPgfExtension_ChirpPgf);
  ASSERT_TRUE(Dialog().Shown);
  EXPECT_EQ(SegmentPoints(), 1024);
  EXPECT_FALSE(Checking());
  EXPECT_TRUE(Item(kStartFreq)->Visible);
  EXPECT_FALSE(Item(kStartFreqShow)->Visible);

  Change<uint8_t>(kMode, 2);
  EXPECT_EQ(c->ChirpMode, 2);
  EXPECT_DOUBLE_EQ(c->ChirpEndFreq, 50000);
  EXPECT_DOUBLE_EQ(c->ChirpStartFreq, 48.828125);
  EXPECT_EQ(c->ChirpMinPoints, 2);
  EXPECT_NE(c->StimToDacID & SpectroscopyBit_Stim, 0);
  // The frequencies are derived in this mode: shown, not edited.
  EXPECT_FALSE(Item(kStartFreq)->Visible);
  EXPECT_TRUE(Item(kStartFreqShow)->Visible);
  EXPECT_TRUE(Item(kSkip)->Visible);

  // Checking on: the chirp rules are violated, the user lets the window adapt the channel.
  qm::ScriptChoiceAnswer(1);
  Change<bool>(kCheck, true);
  EXPECT_DOUBLE_EQ(c->ChirpStartFreq, 97.65625);
  EXPECT_DOUBLE_EQ(c->ChirpEndFreq, 50000);
  Update_ModDialog(&Dialog());
  qm::test::HoldWindowForEyes();

  // Chosen again, the mode keeps the frequencies it has.
  Change<bool>(kCheck, false);
  c->ChirpStartFreq = 200;
  Change<uint8_t>(kMode, 2);
  EXPECT_EQ(c->ChirpStartFreq, 200);

  // Cancel puts the fields back; the spectroscopy bit is not part of the copy.
  DoCancel_ChirpPgf();
  EXPECT_FALSE(InPgfExtension_ChirpPgf);
  EXPECT_FALSE(Dialog().Shown);
  EXPECT_EQ(c->ChirpMode, 0);
  EXPECT_EQ(c->ChirpStartFreq, 100);
  EXPECT_EQ(c->ChirpEndFreq, 1000);
  EXPECT_EQ(c->ChirpMinPoints, 10);
  EXPECT_NE(c->StimToDacID & SpectroscopyBit_Stim, 0);
  EXPECT_TRUE(Dialog().ModalAborted);
}

TEST_F(ChirpPgfTest, MinimumPointsSetTheFrequencyOrAPowerOfTwo) {
  CheckingEnabled_PgfBase = false;
  PgfExtension_ChirpPgf();
  Change<double>(kMinPoints, 10.0);
  EXPECT_DOUBLE_EQ(c->ChirpEndFreq, 10000);
  EXPECT_EQ(c->ChirpStartFreq, 100);
  c->ChirpStartFreq = 1000;
  c->ChirpEndFreq = 100;
  Change<double>(kMinPoints, 20.0);
  EXPECT_DOUBLE_EQ(c->ChirpStartFreq, 5000);
  EXPECT_EQ(c->ChirpEndFreq, 100);

  c->ChirpMode = 2;
  for (auto [entered, kept] : {std::pair{3.0, 4.0}, {5.0, 8.0}, {8.0, 8.0}, {2.4, 2.0}}) {
    Change<double>(kMinPoints, entered);
    EXPECT_EQ(c->ChirpMinPoints, kept) << entered;
  }
  // A stored sequence cannot be edited.
  State_StimBase.PgfReadOnly = true;
  EXPECT_FALSE(Dialog().Procs.ExecuteCheck(kMinPoints));
  EXPECT_EQ(qm::ConsoleAlertLines().back(), "Cannot modify a read-only pgf-template.");
  EXPECT_TRUE(Dialog().Procs.ExecuteCheck(kCancel));
}

TEST_F(ChirpPgfTest, DoneTurnsOrphanedChirpChannelsIntoOrdinaryOnes) {
  auto* ad = static_cast<StimChannelRecord*>(Create_Tree(PgfPoolTree_PgfBase, s));
  FillDefaultChannel_PgfPool(ad);
  ad->DacMode = 0;
  ad->AdcMode = 4;
  ad->AdcChannel = AdmitYKind_Chirp;
  ad->LinkChannel = 1;
  ad->CompressionMode = 4;
  ASSERT_TRUE(IsChirpChannel_Chirp(ad));
  CheckingEnabled_PgfBase = false;
  PgfExtension_ChirpPgf();
  Dialog().Procs.Close(0);  // the close box is Done
  EXPECT_FALSE(Dialog().Shown);
  EXPECT_TRUE(InPgfExtension_ChirpPgf);  // for the editor's next activation to clear
  EXPECT_EQ(ad->AdcMode, 0);
  EXPECT_EQ(ad->AdcChannel, 0);
  EXPECT_EQ(ad->CompressionMode, 0);
}

TEST_F(ChirpPgfTest, OpeningRefusals) {
  Settings_Setup.SpectroscopyOn = false;
  PgfExtension_ChirpPgf();
  EXPECT_FALSE(ItemEnabled_ModDialogUt(&Dialog(), kMode, 3));
  EXPECT_TRUE(ItemEnabled_ModDialogUt(&Dialog(), kMode, 2));
  DoCancel_ChirpPgf();

  Segments(SegmentClass::Constant, 1024);
  qm::AlertsShown().clear();
  PgfExtension_ChirpPgf();
  ASSERT_FALSE(qm::AlertsShown().empty());
  EXPECT_EQ(qm::AlertsShown().back(), "This channel has no Chirp segments.");
  EXPECT_FALSE(InPgfExtension_ChirpPgf);
}

TEST_F(ChirpPgfTest, AmplitudeFollowsTheScaleOfTheChannel) {
  ProgramKind_StimBase = PatchClampKind_StimBase;
  c->StimToDacID |= StimScaleBit_Stim;
  c->AmplMode = 2;
  State_StimBase.AmplifierKind = 3;
  c->ChirpAmplitude = 2.5;  // nA
  CheckingEnabled_PgfBase = false;
  PgfExtension_ChirpPgf();
  EXPECT_STREQ(Item(kAmplH)->Text, "Amplitude [\xB5" "A]");
  EXPECT_DOUBLE_EQ(Item(kAmpl)->Scale, 0.001);
  c->AmplMode = 1;
  DoCancel_ChirpPgf();
  PgfExtension_ChirpPgf();
  EXPECT_STREQ(Item(kAmplH)->Text, "Amplitude [mV]");
  Change<double>(kAmpl, 0.02);
  EXPECT_EQ(c->ChirpAmplitude, 0.02);
}

}  // namespace
