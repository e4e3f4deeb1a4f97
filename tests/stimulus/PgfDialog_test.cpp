#include "PgfDialog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <deque>
#include <set>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Alert.h"
#include "CheckStim.h"
#include "DrawPort.h"
#include "Picture.h"
#include "EncodeUt.h"
#include "ITCBase.h"
#include "ModDialog.h"
#include "MacrosTools.h"
#include "ModDialogTools.h"
#include "PgfBase.h"
#include "PgfEditorRig.h"
#include "PgfFill.h"
#include "PgfPool.h"
#include "PgfProcs.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimFile.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeTools.h"
#include "TypedKeys.h"
#include "WindowSwitch.h"

using namespace qm::pgf;

namespace {

std::deque<EventTriple> typed;
void NoReadAgain(TerminalRecord*) {}

class PgfDialogTest : public qm::test::PgfEditorTest {
 protected:
  StimChannelRecord* AddChannel(StimulationRecord* s) {
    auto* c = static_cast<StimChannelRecord*>(Create_Tree(PgfPoolTree_PgfBase, s));
    FillDefaultChannel_PgfPool(c);
    auto* g = static_cast<StimSegmentRecord*>(Create_Tree(PgfPoolTree_PgfBase, c));
    FillDefaultStimSegment_PgfPool(s, g);
    return c;
  }
  std::string Text(int32_t n) { return qm::dialog::Text(editor.Item(n)->Text); }
  std::string Unit(int32_t n) { return qm::dialog::Text(editor.Item(n)->Unit); }
  bool Has(const std::vector<std::string>& v, const std::string& s) {
    for (const std::string& x : v)
      if (x.find(s) != std::string::npos) return true;
    return false;
  }
  int32_t IntValue(int32_t n) {
    const DialogItem* i = editor.Item(n);
    return i->Variable ? *static_cast<const int32_t*>(i->Variable) : i->OwnStore.Int32;
  }

};

TEST_F(PgfDialogTest, ActivationNeedsASequenceOrAnOpenDataFile) {
  Start({"A"});
  ActiveSeqIndex_PgfBase = 3;  // beyond the one sequence
  EXPECT_EQ(GetCurrentSequence_PgfDialog(), nullptr);
  EXPECT_FALSE(AllowToActivate_PgfDialog());
  EXPECT_TRUE(Has(qm::AlertsShown(), "The Stimulation Tree is empty!"));

  State_StimBase.ShowReplaySeq = true;
  State_StimBase.CurrTree = nullptr;
  EXPECT_FALSE(AllowToActivate_PgfDialog());
  EXPECT_TRUE(Has(qm::AlertsShown(), "No data file is open!"));
  State_StimBase.ShowReplaySeq = false;

  ActiveSeqIndex_PgfBase = 1;
  EXPECT_TRUE(AllowToActivate_PgfDialog());
  Assign_Strings(Seq(1)->EntryName, "_Hidden");
  EXPECT_EQ(GetIndexedSequence_PgfDialog(1), nullptr);
  Assign_Strings(Seq(1)->EntryName, "Test");
  EXPECT_EQ(GetIndexedSequence_PgfDialog(1), Seq(1));
}

TEST_F(PgfDialogTest, ReplayModeShowsTheStoredStimulationWithoutChangingIt) {
  Start({"A"});
  // A stored stimulation whose second channel has no DA side and that would lose its break
  // settings in the pool (it does not run continuously).
  StimulationRecord* stored = Seq(1);
  StimChannelRecord* second = AddChannel(stored);
  second->DacMode = 0;
  second->StimToDacID = StimScaleBit_Stim | LockInBit_Stim;
  stored->BreakOnNext = true;
  Chan(stored, 1)->BreakMode = 2;
  std::vector<uint8_t> before(sizeof(StimulationRecord));
  std::memcpy(before.data(), stored, before.size());
  std::vector<uint8_t> channelBefore(sizeof(StimChannelRecord));
  std::memcpy(channelBefore.data(), second, channelBefore.size());

  TreeHandle tree{};
  tree.DataFile.IsOpen = true;
  tree.CurrStim = stored;
  State_StimBase.CurrTree = &tree;
  State_StimBase.ShowReplaySeq = true;
  Activate_PgfDialog();
  for (int32_t hidden : {kSeq0, kLoad, kSave, kExecute, kChecking, kScanRate, kParam0, kNew})
    EXPECT_FALSE(editor.Item(hidden)->Visible) << hidden;
  EXPECT_TRUE(editor.Item(kList)->Visible);
  ActiveChnIndex_PgfBase = 2;
  for (int i = 0; i < 3; ++i) UpdateEverything_PgfBase(true);
  EXPECT_EQ(std::memcmp(before.data(), stored, before.size()), 0);
  EXPECT_EQ(std::memcmp(channelBefore.data(), second, channelBefore.size()), 0);

  ActiveChnIndex_PgfBase = 1;
  UpdateEverything_PgfBase(false);
  EXPECT_TRUE(CheckModification(SegItem(1, kDurOff)));
  EXPECT_TRUE(Has(qm::ConsoleAlertLines(), "Cannot modify a stored pgf-template."));
  EXPECT_EQ(std::memcmp(before.data(), stored, before.size()), 0);
  EXPECT_FALSE(CheckModification(kList));
  EXPECT_FALSE(CheckModification(kCondensedView));
  State_StimBase.ShowReplaySeq = false;
  State_StimBase.CurrTree = nullptr;
}

TEST_F(PgfDialogTest, TheFilterRefusesWhatTheLockAndARunningSeriesForbid) {
  Start({"A", "B"});
  AddChannel(Seq(1));
  UpdateEverything_PgfBase(false);
  State_StimBase.ConfigLocked = true;
  State_StimBase.PgfReadOnly = true;
  EXPECT_TRUE(CheckModification(kSave));
  EXPECT_EQ(qm::ConsoleAlertLines().back(), "Cannot save pgf-template: Configuration is locked.");
  State_StimBase.ConfigLocked = false;
  EXPECT_TRUE(CheckModification(kSave));
  EXPECT_EQ(qm::ConsoleAlertLines().back(), "Cannot save a read-only pgf-template.");
  EXPECT_TRUE(CheckModification(SegItem(1, kAmplOff)));
  EXPECT_EQ(qm::ConsoleAlertLines().back(), "Cannot modify a read-only pgf-template.");
  State_StimBase.PgfReadOnly = false;

  State_StimBase.AcquiringSeries = true;
  EXPECT_FALSE(CheckModification(ChanItem(2, kChanOff)));
  EXPECT_FALSE(CheckModification(kRightSeg));
  EXPECT_TRUE(CheckModification(SegItem(1, kDurOff)));
  EXPECT_EQ(qm::ConsoleAlertLines().back(),
            "Cannot modify pgf-templates: still executing or acquiring... ");
  State_StimBase.AcquiringSeries = false;

  State_StimBase.PgfModified = false;
  EXPECT_FALSE(CheckModification(SegItem(1, kDurOff)));
  EXPECT_TRUE(State_StimBase.PgfModified);
}

TEST_F(PgfDialogTest, TheSequenceRowShowsThePageOfTheScrollOffset) {
  Start({"S1", "S2", "S3", "S4", "S5", "S6", "S7", "S8"});
  SeqScrollOffset_PgfBase = 6;
  ActiveSeqIndex_PgfBase = 1;
  InitSeqMenu_PgfBase(nullptr, false);
  EXPECT_EQ(Text(kSeq0), "S7");
  EXPECT_EQ(Text(kSeq0 + 2), "S8");
  for (int b = 3; b <= 6; ++b) {
    EXPECT_EQ(Text(kSeq0 + 2 * (b - 1)), "") << b;
    EXPECT_EQ(Text(kSeq0 + 2 * (b - 1) + 1), std::to_string(6 + b)) << b;
  }
  EXPECT_EQ(Text(kSeq0 + 1), "7");
  EXPECT_TRUE(qm::dialog::BoundBoolean(editor.Item(kSeq0)));
}

TEST(PgfStoredBytes, UnitsAndLeaks) {
  struct Case {
    int64_t bytes;
    int32_t value;
    const char* unit;
  } cases[] = {{102400, 100, " kb"}, {102399, 102399, " bytes"}, {104857600, 100, " MB"}};
  for (const Case& c : cases) {
    int32_t value = 0;
    const char* unit = "";
    StoredBytesText(c.bytes, value, unit);
    EXPECT_EQ(value, c.value) << c.bytes;
    EXPECT_STREQ(unit, c.unit) << c.bytes;
  }
  StimulationRecord s{};
  s.NumberLeaks = 4;
  StimChannelRecord ad{};
  ad.Write = true;
  ad.LeakStoreMode = 2;
  StimChannelRecord source{};
  source.LeakOn = true;
  EXPECT_EQ(ChannelStoredBytes(s, ad, &source, 1000), 2000 + 2000 * 5);
  ad.LeakStoreMode = 1;
  ad.CompressionMode = 1;  // 4-byte reals
  EXPECT_EQ(ChannelStoredBytes(s, ad, &source, 1000), 8000);
  ad.Write = false;
  EXPECT_EQ(ChannelStoredBytes(s, ad, &source, 1000), 0);
}

TEST_F(PgfDialogTest, CurrentClampRelabelsTheHoldingAndTurnsVoltsIntoAmperes) {
  Settings_Setup.HoldOut = 0;
  const DacQueryProc savedStimDac = IsStimDac_CheckStim;
  IsStimDac_CheckStim = [](int32_t dac) { return dac == 0; };  // the amplifier's stimulus DA
  Start({"A"}, PatchClampKind_StimBase);
  StimChannelRecord* c = Chan(Seq(1), 1);
  c->StimToDacID = StimScaleBit_Stim;
  c->DacMode = 1;
  c->DacChannel = 0;
  Assign_Strings(c->DacUnit, "V");
  StimChannelRecord* other = AddChannel(Seq(1));
  other->StimToDacID = StimScaleBit_Stim;
  other->DacMode = 1;
  other->DacChannel = 0;
  Assign_Strings(other->DacUnit, "mV");

  c->AmplMode = 2;
  other->AmplMode = 2;
  LastSelectedItem_ModDialog = kAmplMode;
  UpdateIfNeeded();
  EXPECT_EQ(qm::dialog::Text(c->DacUnit), "A");
  EXPECT_EQ(qm::dialog::Text(other->DacUnit), "mV");
  EXPECT_EQ(Text(kVholdH), "I-membrane [pA]  (display)");
  EXPECT_GT(editor.Item(kVmemb)->Maximum, 1e30);  // any current

  c->AmplMode = 1;
  LastSelectedItem_ModDialog = kAmplMode;
  UpdateIfNeeded();
  EXPECT_EQ(qm::dialog::Text(c->DacUnit), "V");
  EXPECT_EQ(Text(kVholdH), "V-membrane [mV]  (display)");
  EXPECT_DOUBLE_EQ(editor.Item(kVmemb)->Maximum, 10);
  EXPECT_DOUBLE_EQ(editor.Item(kVmemb)->Scale, 1000);
  IsStimDac_CheckStim = savedStimDac;
}

TEST_F(PgfDialogTest, BreakListAndAutoRange) {
  Start({"A"}, PotentiostatKind_StimBase);
  StimulationRecord* s = Seq(1);
  StimChannelRecord* c = Chan(s, 1);
  s->GapFreeMode = true;  // a continuous series keeps its break settings
  s->BreakOnNext = true;
  UpdateEverything_PgfBase(false);
  DialogItem* list = editor.Item(kCondBreakH);
  ASSERT_NE(list->KindPart.List.SecondaryAdr, nullptr);
  EXPECT_EQ(uint16_t(*list->KindPart.List.SecondaryAdr), 1u << 5);
  // The user chooses "Break if <": the framework toggled bit 2 and records the old set.
  StoreItemValue_ModDialog(&Dialog_PgfDialog, kCondBreakH, Dialog_PgfDialog.LastAction, false);
  LastSelectedItem_ModDialog = kCondBreakH;
  *list->KindPart.List.SecondaryAdr = int16_t((1u << 5) | (1u << 2));
  Execute_ModDialog(&Dialog_PgfDialog, kCondBreakH);
  EXPECT_EQ(c->BreakMode, 2);
  EXPECT_TRUE(s->BreakOnNext);

  // No longer continuous: "break on Next" goes at the next refresh; the break condition on the
  // samples stays, as a sweep read whole checks it too.
  s->GapFreeMode = false;
  UpdateEverything_PgfBase(false);
  EXPECT_EQ(c->BreakMode, 2);
  EXPECT_FALSE(s->BreakOnNext);
  EXPECT_TRUE(editor.Item(kCondBreak)->Enabled);

  for (double interval : {0.5, 1.0}) {
    s->SampleInterval = interval;
    s->TemplateMode = 1;
    qm::ResetAlertScript();
    Execute_ModDialog(&Dialog_PgfDialog, kAutoRange);
    EXPECT_EQ(s->TemplateMode, interval < 1 ? 0 : 1) << interval;
    EXPECT_EQ(Has(qm::AlertsShown(), "Sample Interval must be >= 1.0s for Auto Current Range!"),
              interval < 1);
  }
}

TEST_F(PgfDialogTest, TheWindowShowsTheSequence) {
  Start({"Pulse"});
  Activate_PgfDialog();
  EXPECT_STREQ(static_cast<const char*>(editor.Item(kEntry)->Variable), "Pulse");
  EXPECT_EQ(Text(ChanItem(1, kChanOff)), "Ch-1");
  EXPECT_EQ(Text(ChanItem(2, kChanOff)), "---");
  EXPECT_GT(IntValue(kTotSwpPoint), 0);
  if (const char* out = std::getenv("QM_KEEP_PNG")) {
    EXPECT_TRUE(Dialog_PgfDialog.GraphWin->window->savePng(std::string(out) + "/PgfEditor.png"));
  }
}

// What a user types into the editor's number fields is taken, held at a limit with a word, or
// refused with a word; never changed in silence.
TEST_F(PgfDialogTest, TypedNumbersBeyondTheFieldsLimitsAreToldAtOnce) {
  Start({"Pulse"});
  Activate_PgfDialog();
  StimulationRecord* s = Seq(1);
  qm::test::TypeIntoLineEditor<&typed>(NoReadAgain);
  struct Case {
    int32_t item;
    const char* keys;
    const char* told;  // the last alert line afterwards, "" for none
  };
  const Case cases[] = {
      {kSweepNo, "abc", "\"abc\" is no number: 1 kept."},
      {kSweepNo, "-3", "\"-3\" is below the lowest value: 1 used."},
      {kSweepNo, "100000000", "\"100000000\" is above the highest value: 32767 used."},
      // Too large for any integer, or written with an exponent: still a number too large.
      {kSweepNo, "99999999999", "\"99999999999\" is above the highest value: 32767 used."},
      {kSweepNo, "1e12", "\"1e12\" is above the highest value: 32767 used."},
      {kSweepNo, "2.5", "\"2.5\" is no number: 32767 kept."},
      {kSweepNo, "1.2e1", ""},
      {kSampleInt, "1n", "\"1n\" is below the lowest value: 5.00 \xB5s used."},
      {kSampleInt, "5", "\"5\" is above the highest value: 1.00 s used."},
      {kSampleInt, "abc", "\"abc\" is no number: 1.00 s kept."},
  };
  for (const Case& c : cases) {
    qm::ConsoleAlertLines().clear();
    for (const char* k = c.keys; *k != 0; ++k) typed.push_back(EventTriple{2, uint8_t(*k), 0});
    typed.push_back(EventTriple{2, 13, 0});
    EditText_ModDialog(c.item);
    const auto& lines = qm::ConsoleAlertLines();
    EXPECT_EQ(lines.empty() ? std::string() : lines.front(), c.told) << c.keys;
  }
  EXPECT_EQ(s->NumberSweeps, 12);
  EXPECT_DOUBLE_EQ(s->SampleInterval, 1.0);

  // On an interface whose clock gives 10 us steps a typed 1 us is first held at the field's
  // lowest value, then moved to the interval the interface can give: both are told, in order,
  // so the notebook never names an interval out of nowhere.
  const NearestIntervalProc nearest = NearestInterval_CheckStim;
  NearestInterval_CheckStim = [](const StimulationRecord& r) {
    return std::max(10e-6, std::round(r.SampleInterval / 10e-6) * 10e-6);
  };
  qm::ConsoleAlertLines().clear();
  for (char k : std::string("1u\r")) typed.push_back(EventTriple{2, uint8_t(k), 0});
  EditText_ModDialog(kSampleInt);
  NearestInterval_CheckStim = nearest;
  ASSERT_EQ(qm::ConsoleAlertLines().size(), 2u);
  EXPECT_EQ(qm::ConsoleAlertLines()[0], "\"1u\" is below the lowest value: 5.00 \xB5s used.");
  EXPECT_NE(qm::ConsoleAlertLines()[1].find("Sampling Interval changed from"), std::string::npos);
  EXPECT_DOUBLE_EQ(s->SampleInterval, 10e-6);

  // Escape ends the edit as it was: the field keeps its value.
  for (char k : std::string("77")) typed.push_back(EventTriple{2, uint8_t(k), 0});
  typed.push_back(EventTriple{2, 27, 0});
  EditText_ModDialog(kSweepNo);
  EXPECT_EQ(s->NumberSweeps, 12);
  EXPECT_TRUE(typed.empty());
  InitModule_LineEditor();
}

// A segment's level typed beyond what the DA plays is held at the DA's limit with a word, so
// the field shows the level the sweep has; NaN is refused and the level stays. The holding is
// held alike; an increment takes any value (the sweeps' levels are checked as a whole).
TEST_F(PgfDialogTest, ASegmentLevelBeyondTheDaIsHeldAtItsLimitAsTyped) {
  Start({"Pulse"});
  StimChannelRecord* c = Chan(Seq(1), 1);
  c->StimToDacID = ScalingBit_Stim;  // as the check leaves a DA of the interface
  Settings_Setup.DacTheo[c->DacChannel].ScaleMode = 0;
  Settings_Setup.DacTheo[c->DacChannel].Factor = 1;
  State_StimBase.MaxOutVolts = 10.24;
  UpdateEverything_PgfBase(false);
  Activate_PgfDialog();
  qm::test::TypeIntoLineEditor<&typed>(NoReadAgain);
  auto* segment = static_cast<StimSegmentRecord*>(Get_Tree(c, 1));
  segment->DeltaVIncrement = 0;
  struct Case {
    int32_t item;
    const char* keys;
    const char* told;
    double* value;
    double after;
  };
  const Case cases[] = {
      {SegItem(1, kAmplOff), "-100", "\"-100\" is below the lowest value: -10.24 used.",
       &segment->Voltage, -10.24},
      {SegItem(1, kAmplOff), "nan", "\"nan\" is no number: -10.24 kept.", &segment->Voltage,
       -10.24},
      {SegItem(1, kAmplOff), "3", "", &segment->Voltage, 3},
      {kVmemb, "20", "\"20\" is above the highest value: 10.24 used.", &c->Holding, 10.24},
      {SegItem(1, kVincOff), "-100", "", &segment->DeltaVIncrement, -100},
  };
  for (const Case& k : cases) {
    qm::ConsoleAlertLines().clear();
    for (const char* p = k.keys; *p != 0; ++p) typed.push_back(EventTriple{2, uint8_t(*p), 0});
    typed.push_back(EventTriple{2, 13, 0});
    EditText_ModDialog(k.item);
    const auto& lines = qm::ConsoleAlertLines();
    EXPECT_EQ(lines.empty() ? std::string() : lines.front(), k.told) << k.keys;
    EXPECT_DOUBLE_EQ(*k.value, k.after) << k.keys;
  }
  // The field shows the level the record holds.
  ConvertToString_ModDialogTools(SegItem(1, kAmplOff));
  EXPECT_NE(std::string(editor.Item(SegItem(1, kAmplOff))->Text).find("3.000"), std::string::npos)
      << editor.Item(SegItem(1, kAmplOff))->Text;
  InitModule_LineEditor();
}

TEST_F(PgfDialogTest, ARepeatedFailureSwitchesCheckingOff) {
  Start({"A"});
  StimulationRecord* s = Seq(1);
  auto* g = static_cast<StimSegmentRecord*>(Get_Tree(Chan(s, 1), 1));
  const double duration = g->Duration;
  UpdateEverything_PgfBase(false);
  // The user types a duration the sequence cannot take; undoing it makes the sequence valid.
  const int32_t dur = SegItem(1, kDurOff);
  StoreItemValue_ModDialog(&Dialog_PgfDialog, dur, Dialog_PgfDialog.LastAction, false);
  g->Duration = 1e5;
  LastSelectedItem_ModDialog = dur;
  qm::ResetAlertScript();
  UpdateIfNeeded();
  EXPECT_TRUE(CheckingEnabled_PgfBase) << ErrorMessage_CheckStim;
  EXPECT_DOUBLE_EQ(g->Duration, duration);
  EXPECT_FALSE(Has(qm::AlertsShown(), "Checking disabled because of multiple errors !"));

  // A second channel on the same DA output stays wrong whatever is undone.
  StimChannelRecord* second = AddChannel(s);
  second->DacChannel = Chan(s, 1)->DacChannel;
  second->AdcChannel = 1;
  LastSelectedItem_ModDialog = dur;
  UpdateIfNeeded();
  EXPECT_FALSE(CheckingEnabled_PgfBase);
  EXPECT_TRUE(Has(qm::AlertsShown(), "Checking disabled because of multiple errors !"));
}

TEST_F(PgfDialogTest, TheTitleNamesThePoolFileOrTheDataFileAndSequence) {
  Assign_Strings(Settings_Setup.PgfFile, "/data/pools/Patch.pgf");
  Start({"IV"});
  SetTitle_PgfBase();
  EXPECT_EQ(qm::dialog::Text(ItemVector_PgfDialog[0]->Text), "Vavar Generator File:  Patch");
  TreeHandle tree{};
  tree.DataFile.IsOpen = true;
  tree.CurrStim = Seq(1);
  Assign_Strings(tree.DataFileName, "/data/cell7.dat");
  State_StimBase.CurrTree = &tree;
  State_StimBase.ShowReplaySeq = true;
  SetTitle_PgfBase();
  EXPECT_EQ(qm::dialog::Text(ItemVector_PgfDialog[0]->Text),
            "PGF-Template of Series:  cell7 / IV");
  State_StimBase.ShowReplaySeq = false;
  State_StimBase.CurrTree = nullptr;
}

TEST_F(PgfDialogTest, DrawModeSixClearsTheCartoon) {
  Start({"A"});
  auto* g = static_cast<StimSegmentRecord*>(Get_Tree(Chan(Seq(1), 1), 1));
  ASSERT_NE(g, nullptr);
  g->Voltage = 0.05;
  Activate_PgfDialog();
  const Rect r = editor.Item(kPgfWindow)->ItemRect;
  auto colours = [&r]() {
    qm::platform::DrawPort& port = *Dialog_PgfDialog.GraphWin->window;
    const qm::platform::Color16 first = port.pixel(r.left + 2, r.top + 2);
    int32_t other = 0;
    for (int32_t v = r.top + 2; v < r.bottom - 2; ++v)
      for (int32_t h = r.left + 2; h < r.right - 2; ++h) other += port.pixel(h, v) == first ? 0 : 1;
    return other;
  };
  Settings_Setup.PgfPictMode = 0;
  UpdateCartoon_PgfBase();
  EXPECT_GT(colours(), 0);
  Settings_Setup.PgfPictMode = 6;
  UpdateCartoon_PgfBase();
  EXPECT_EQ(colours(), 0);
}

// Every text of the window ends inside its item, in the full and the condensed view: each
// item is drawn into a recorded picture, and each text the picture holds, measured in the font
// it was recorded with, ends at or before the item's right edge. The compression-mode lists of
// the channel rows and the store list of the last segment column are one letter wide by design
// and show only the start of their text.
class PgfDialogTextFitTest : public PgfDialogTest,
                             public ::testing::WithParamInterface<ProgramKind> {
 protected:
  int32_t ExpectTextsFit() {
    namespace qp = qm::platform;
    std::set<int32_t> narrow = {SegItem(6, kStoreOff)};
    for (int r = 1; r <= 4; ++r) narrow.insert(ChanItem(r, kChanCompMOff));
    qp::DrawPort& port = *Dialog_PgfDialog.GraphWin->window;
    const std::unique_ptr<qp::DrawPort> measure = qp::MakeImagePort(8, 8);
    auto u16 = [](const std::vector<uint8_t>& b, size_t at) { return int(b[at] << 8 | b[at + 1]); };
    int32_t texts = 0;
    for (int32_t n = 1; n <= kItemCount; ++n) {
      DialogItem* item = editor.Item(n);
      if (item == nullptr || item->DrawProc == nullptr || narrow.count(n) != 0 ||
          !IsVisible_ModDialog(&Dialog_PgfDialog, n) || item->ItemRect.left >= 10000)
        continue;
      EXPECT_TRUE(port.beginPicture(port.bounds()));
      DialogPtr_ModDialog = &Dialog_PgfDialog;
      item->DrawProc(n);
      if (n == SegItem(1, kStoreOff) && item->Variable != nullptr) {
        // Every entry of the segment's store list.
        auto* entry = static_cast<uint8_t*>(item->Variable);
        const uint8_t was = *entry;
        for (uint8_t e = 0; e <= 4; ++e) {
          *entry = e;
          item->DrawProc(n);
        }
        *entry = was;
      }
      const std::unique_ptr<qp::Picture> picture = port.endPicture();
      if (picture == nullptr) {
        ADD_FAILURE() << "no picture of item " << n;
        continue;
      }
      const std::vector<uint8_t>& b = picture->bytes();
      qp::Rect frame{};
      std::vector<qp::PictOp> ops;
      std::string error;
      EXPECT_TRUE(qp::ParsePicture(b.data(), b.size(), frame, ops, error)) << error;
      const qp::PortState start{};
      measure->setTextFont(start.textFont);
      measure->setTextSize(start.textSize);
      measure->setTextFace(start.textFace);
      for (const qp::PictOp& op : ops) {
        if (op.opcode == 0x0003) measure->setTextFont(int16_t(u16(b, op.offset)));
        if (op.opcode == 0x000D) measure->setTextSize(int16_t(u16(b, op.offset)));
        if (op.opcode == 0x0004) measure->setTextFace(b[op.offset]);
        if (op.opcode != 0x0028) continue;  // a text at a point
        const int32_t h = int16_t(u16(b, op.offset + 2));
        const std::string text(reinterpret_cast<const char*>(&b[op.offset + 5]), b[op.offset + 4]);
        ++texts;
        EXPECT_LE(h + measure->textWidth(text), item->ItemRect.right)
            << "item " << n << " " << qm::dialog::Text(item->IDName) << ": \"" << text << "\"";
      }
    }
    return texts;
  }
};

TEST_P(PgfDialogTextFitTest, EveryTextFitsItsItem) {
  Settings_Setup.ShowPgfLeaks = true;
  Start({"A"}, GetParam());
  auto* g = static_cast<StimSegmentRecord*>(Get_Tree(Chan(Seq(1), 1), 1));
  ASSERT_NE(g, nullptr);
  g->DeltaVIncrement = -0.01;
  g->DeltaTIncrement = -0.01;
  Activate_PgfDialog();
  {
    SCOPED_TRACE("full view");
    EXPECT_GT(ExpectTextsFit(), 100);
  }
  ShowViewItems_PgfFill(false, true, false, true);
  {
    SCOPED_TRACE("condensed view");
    EXPECT_GT(ExpectTextsFit(), 50);
  }
  ShowViewItems_PgfFill(true, false, false, true);
}

INSTANTIATE_TEST_SUITE_P(ProgramKinds, PgfDialogTextFitTest,
                         ::testing::Values(BoardOnlyKind_StimBase, PatchClampKind_StimBase,
                                           PotentiostatKind_StimBase));

}  // namespace

namespace {
int switchedTo = -1;
void SwitchedTo1() { switchedTo = 1; }
void SwitchedTo2() { switchedTo = 2; }
}  // namespace

// The "Switch to" list brings forward the window of the entry chosen, not the one after it.
TEST_F(PgfDialogTest, TheSwitchListBringsTheChosenWindowForward) {
  Start({"IV"});
  InitModule_WindowSwitch();
  SetSwitchProc_WindowSwitch(1, "Oscilloscope", nullptr, SwitchedTo1);
  SetSwitchProc_WindowSwitch(2, "Notebook", nullptr, SwitchedTo2);
  DialogItem* list = qm::dialog::ItemOf(&Dialog_PgfDialog, 307);
  ASSERT_NE(list, nullptr);
  ASSERT_NE(list->Variable, nullptr);
  ASSERT_NE(list->ExecuteProc, nullptr);
  for (const uint8_t entry : {uint8_t(1), uint8_t(2)}) {
    *static_cast<uint8_t*>(list->Variable) = entry;
    list->ExecuteProc();
    EXPECT_EQ(switchedTo, entry);
  }
  InitModule_WindowSwitch();
}

// The "Switch to" list is out of sight in normal use, in sight while items are configured or
// a macro is recorded, and out of sight again afterwards.
TEST_F(PgfDialogTest, TheSwitchListShowsOnlyWhileConfiguringOrRecording) {
  Start({"IV"});
  const DialogItem* list = qm::dialog::ItemOf(&Dialog_PgfDialog, 307);
  ASSERT_NE(list, nullptr);
  const Rect hidden = list->ItemRect;
  EXPECT_LT(hidden.right, 0);
  DoBroadcast_ModDialog(5);
  EXPECT_EQ(list->ItemRect.left, -hidden.right);
  EXPECT_EQ(list->ItemRect.right, -hidden.left);
  DoBroadcast_ModDialog(6);
  EXPECT_EQ(list->ItemRect.left, hidden.left);
  EXPECT_EQ(list->ItemRect.right, hidden.right);
}

// A macro recorded in the editor: a click on a sequence's button, then a field. Played line by
// line with nothing between them (a protocol's events, a partner's block, the editor behind
// another window), the selection has acted before the next line: the field edits the sequence
// selected, and only its button is on.
TEST_F(PgfDialogTest, APlayedSelectionLineSelectsBeforeTheNextLineActs) {
  Start({"Test", "SQ", "SQR"});
  for (int32_t i = 1; i <= 3; ++i) Seq(i)->NumberSweeps = 3;
  UpdateEverything_PgfBase(false);
  const auto play = [](const char* text) {
    char line[256] = "";
    Assign_Strings(line, std::string_view(text));
    return ExecuteString_MacrosTools(line);
  };
  for (const char* order : {"forward", "back"}) {
    SCOPED_TRACE(order);
    const bool forward = std::string(order) == "forward";
    ASSERT_TRUE(play(forward ? "P Seq2 TRUE" : "P Seq1 TRUE"));
    ASSERT_TRUE(play(forward ? "P SweepNo 2" : "P SweepNo 5"));
    EXPECT_EQ(GetCurrentSequence_PgfDialog(), Seq(forward ? 3 : 2));
    const std::vector<int32_t> sweeps = {Seq(1)->NumberSweeps, Seq(2)->NumberSweeps,
                                         Seq(3)->NumberSweeps};
    const std::vector<int32_t> expected =
        forward ? std::vector<int32_t>{3, 3, 2} : std::vector<int32_t>{3, 5, 2};
    EXPECT_EQ(sweeps, expected);
    for (int32_t b = 0; b < 3; ++b)
      EXPECT_EQ(qm::dialog::BoundBoolean(editor.Item(kSeq0 + 2 * b)), b == (forward ? 2 : 1))
          << "button " << b;
  }
}
