/*
 * Checks how a trace's kind and enumerator become a name, and how a recorded trace gets its kind,
 * enumerator and display slot. The name tests go through one helper, while the slot tests build a
 * small data tree, describe six slots in the settings and classify traces added to its sweep. Both
 * depend on the global settings, program kind and stimulation state, so these are set before the
 * calls that read them. Slots already held by other traces of the sweep affect the result, which
 * makes the order of classification part of each expectation.
 */
#include <gtest/gtest.h>

#include <string>

#include "Buffer.h"
#include "DialogUt.h"
#include "Pulsed.h"
#include "PulsedFile.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeTools.h"
#include "IOControls.h"
#include "Photometry.h"
#include "Setup.h"
#include "StimBase.h"
#include "Strings.h"

namespace {

// The buffer is zeroed and one byte longer than the limit passed, so the text stays terminated
// even when the limit is used up.
std::string Name(int32_t kind, int32_t n) {
  char text[128] = {};
  TcKind_to_String_DialogUt(kind, n, text, 127);
  return text;
}

TEST(DialogUtTest, KindNames) {
  Assign_Strings(IO_Digitizer.Adc[3].Name, "Ch3");
  EXPECT_EQ(Name(2, 3), "Ch3");
  EXPECT_EQ(Name(2, 18), "MuxAdc");
  EXPECT_EQ(Name(2, 21), "MuxAdc2");
  EXPECT_EQ(Name(2, 17), "Adc-17");
  EXPECT_EQ(Name(4, 0), "Dig-in (word)");
  // Enumerator 0 is the whole word, so bits are shifted by one: 5 names bit 4.
  EXPECT_EQ(Name(4, 5), "Dig-in 4");
  // Kinds 0 and 5 print the enumerator plus one, so 0 gives 1 here and 2 gives 3 below.
  EXPECT_EQ(Name(0, 0), "Trace 1");
  EXPECT_EQ(Name(5, 2), "Virtual-3");
  EXPECT_EQ(Name(10, 1), "SF-phase");
  // An enumerator out of range and an unknown kind both give "-" instead of failing.
  EXPECT_EQ(Name(10, 9), "-");
  EXPECT_EQ(Name(42, 0), "-");
  // An imaging list entry is named by the photometry module's names (mode 13 of ROI 2).
  InitModule_Photometry();
  char photo[64] = {};
  GetName_Photometry(13, photo, 63);
  EXPECT_EQ(Name(9, 7), std::string(photo) + "_2");
  // The literal pins the text itself, which the comparison with the module's own name cannot do.
  EXPECT_EQ(Name(9, 7), "Image_W3_2");
}

TEST(DialogUtTest, AmplifierAndLeakNames) {
  const int32_t kind = ProgramKind_StimBase;
  Settings_Setup.AmplBoards = 1;
  Settings_Setup.Probes = 1;
  ProgramKind_StimBase = 3;
  EXPECT_EQ(Name(1, 0), "I-mon");
  EXPECT_EQ(Name(1, 3), "V-cel");
  EXPECT_EQ(Name(3, 1), "Leak_V-mon");
  // Enumerators below the base name the leak of a monitor, and those from the base on name single
  // leaks counted from 1: 2 - 2 + 1 = 1.
  EXPECT_EQ(Name(3, 2), "Leak_Single-1");  // leak base 2
  ProgramKind_StimBase = 2;
  EXPECT_EQ(Name(1, 1), "E-mon");
  Settings_Setup.AmplBoards = 2;
  // With two boards the enumerators run in pairs of current and voltage, so 2 is the current of
  // board 2 and 4 lies past the last pair.
  EXPECT_EQ(Name(1, 2), "Imon-2");
  EXPECT_EQ(Name(1, 4), "-");
  ProgramKind_StimBase = kind;
}

// Positions count from 0 and slots from 1. With two shown traces, 0 and 1 are slots 1 and 2,
// position 2 is the divider, which drops the prefix, and buffers follow from 3, so 4 is buffer 2.
TEST(DialogUtTest, MenuPositions) {
  Settings_Setup.ShownTraces = 2;
  Settings_Setup.TcKind[1] = 4;
  Settings_Setup.TcEnumerator[1] = 0;
  Settings_Setup.TcKind[2] = 0;
  Settings_Setup.TcEnumerator[2] = 1;
  char text[128] = {};
  TraceMenuIndex_to_Name_DialogUt(-1, "> ", text, 127);
  EXPECT_STREQ(text, "> undefined");
  TraceMenuIndex_to_Name_DialogUt(0, "> ", text, 127);
  EXPECT_STREQ(text, "> Dig-in (word)");
  TraceMenuIndex_to_Name_DialogUt(1, "", text, 127);
  EXPECT_STREQ(text, "Trace 2");
  TraceMenuIndex_to_Name_DialogUt(2, "> ", text, 127);
  EXPECT_STREQ(text, "-");
  TraceMenuIndex_to_Name_DialogUt(4, "> ", text, 127);
  EXPECT_STREQ(text, "> Buffer 2");
}

TEST(DialogUtTest, AmplifierNamesByAmplifierType) {
  const int32_t kind = ProgramKind_StimBase;
  const auto saved = Settings_Setup;
  const auto state = State_StimBase;
  ProgramKind_StimBase = 3;
  Settings_Setup.AmplType = 1;
  Settings_Setup.Probes = 1;
  State_StimBase.MultiAmplifiers = false;
  EXPECT_EQ(Name(1, 1), "V-mon");
  EXPECT_EQ(Name(1, 2), "-");
  State_StimBase.MultiAmplifiers = true;
  EXPECT_EQ(Name(1, 2), "Imon-2");
  // Pairs again: 21 / 2 is 10 with remainder 1, the voltage of amplifier 11.
  EXPECT_EQ(Name(1, 21), "Vmon-11");
  Settings_Setup.Probes = 2;
  EXPECT_EQ(Name(1, 3), "Vmon- 2");
  ProgramKind_StimBase = kind;
  Settings_Setup = saved;
  State_StimBase = state;
}

// A sweep of the data tree with its parents, and the trace properties of the settings.
class TraceKindsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitModule_Buffer();
    InitModule_PulsedFile();
    saved = Settings_Setup;
    state = State_StimBase;
    // Emptied so that a search of the console text finds only what the current test wrote.
    qm::console_record::Clear();
    // The five levels are root, group, series, sweep and trace. Each record is created under its
    // parent, so the order below is fixed.
    tree = Define_Tree("PulsedBuf.OR", 5, RamSizes_Pulsed, FileSizes_PulsedFile,
                       FileToRam_PulsedFile, RamToFile_PulsedFile, RecordInit_PulsedFile);
    ASSERT_NE(tree, nullptr);
    void* root = Create_Tree(tree, nullptr);
    group = static_cast<GroupRecord*>(Create_Tree(tree, root));
    // The counts 2, 3 and 4 differ so that the sweep label in a report shows their order.
    group->GroupCount = 2;
    series = static_cast<SeriesRecord*>(Create_Tree(tree, group));
    series->SeriesCount = 3;
    sweep = static_cast<SweepRecord*>(Create_Tree(tree, series));
    sweep->SweepCount = 4;
    Settings_Setup.ShownTraces = 6;
    Settings_Setup.AmplBoards = 1;
    Settings_Setup.Probes = 1;
    Settings_Setup.AmplType = 0;
    for (int i = 0; i < 37; ++i) Settings_Setup.TcKind[i] = 0, Settings_Setup.TcEnumerator[i] = 0;
    // Slots: 1 AD 0, 2 AD 0 again, 3 leak of V-mon, 4 free for trace number 4, 5 free, 6 lock-in 0.
    Set(1, 2, 0);
    Set(2, 2, 0);
    Set(3, 3, 1);
    Set(4, 0, 3);
    // This slot waits for trace number 11, which no test adds, so a trace gets it only as a
    // fallback.
    Set(5, 0, 10);
    Set(6, 6, 0);
  }
  void TearDown() override {
    Shutdown_Tree(tree);
    Settings_Setup = saved;
    State_StimBase = state;
  }
  static void Set(int i, int kind, int n) {
    Settings_Setup.TcKind[i] = int8_t(kind);
    Settings_Setup.TcEnumerator[i] = int16_t(n);
  }
  // The record belongs to the tree, which releases it on deletion or shutdown. Traces join the
  // sweep in call order.
  TraceRecord* Add(int number, char sourceKind, int sourceNumber, uint16_t dataKind = 0) {
    auto* t = static_cast<TraceRecord*>(Create_Tree(tree, sweep));
    t->TraceNumber = number;
    t->SourceKind = sourceKind;
    t->SourceNumber = int16_t(sourceNumber);
    t->DataKind = dataKind;
    return t;
  }
  // Passes no stimulation, so a classification that needs one cannot be made. Force finds the slot
  // again even if one is set, and report writes a console line when no slot fits.
  void Classify(TraceRecord* t, bool force = false, bool report = false) {
    Trace_to_TcKind_DialogUt(series, sweep, t, nullptr, force, report);
  }

  SettingsRecord saved{};
  StateRecord state{};
  TreePtr tree = nullptr;
  GroupRecord* group = nullptr;
  SeriesRecord* series = nullptr;
  SweepRecord* sweep = nullptr;
};

TEST_F(TraceKindsTest, SourcesGiveKindsAndSlots) {
  struct Case {
    char sourceKind;
    int sourceNumber;
    uint16_t dataKind;
    int kind, enumerator;
  };
  // Computed traces share source kind 4 and are told apart by ranges of the source number, each
  // with its own start: 3 gives enumerator 2, 22 gives 1 and 38 gives 7.
  const Case cases[] = {
      {1, 5, 0, 2, 5},      // AD input: its channel
      {2, 0, 0, 4, 0},      // digital word
      {3, 7, 0, 0, 1},      // digital bit without a stimulus source: left unclassified
      {4, 3, 4, 6, 2},      // lock-in result
      {4, 22, 4, 7, 1},     // chirp result
      {4, 38, 4, 9, 7},     // imaging
      {4, 83, 4, 10, 2},    // scanning microscope
      {4, 95, 4, 5, 0},     // other computed trace
  };
  for (const Case& c : cases) {
    TraceRecord* t = Add(1, c.sourceKind, c.sourceNumber, c.dataKind);
    Classify(t);
    EXPECT_EQ(t->Kind, c.kind) << int(c.sourceKind) << " " << c.sourceNumber;
    EXPECT_EQ(t->Enumerator, c.enumerator) << int(c.sourceKind) << " " << c.sourceNumber;
    void* node = t;
    // Removed so that each case starts with an empty sweep.
    Delete_Tree(tree, node);
  }
}

// The search goes from a free slot with the same kind and enumerator, to the one showing the
// trace's number, to the first free slot of kind 0, to any free slot, and ends at 0. Each trace
// below uses up a slot, so the steps cannot be reordered.
TEST_F(TraceKindsTest, SlotPassesAndTheSecondMatchTakesTheNextSlot) {
  TraceRecord* a = Add(1, 1, 0);
  TraceRecord* b = Add(2, 1, 0);
  TraceRecord* c = Add(3, 1, 0);
  TraceRecord* lock = Add(4, 4, 1, 4);
  Classify(a);
  Classify(b);
  EXPECT_EQ(a->TraceCount, 1);
  EXPECT_EQ(b->TraceCount, 2);  // the same kind and enumerator, the next matching slot
  Classify(lock);
  EXPECT_EQ(lock->TraceCount, 6);
  Classify(c, false, true);  // both AD 0 slots are taken: reported, then the first free one
  EXPECT_EQ(c->TraceCount, 4);
  EXPECT_NE(qm::console_record::Text().find("  ### Unassigned trace \"\" in sweep_2_3_4 ##  "),
            std::string::npos);
  TraceRecord* d = Add(4, 1, 9);
  Classify(d);  // number 4 matches slot 4's free slot, but it is taken: first free kind 0
  EXPECT_EQ(d->TraceCount, 5);
  TraceRecord* e = Add(5, 1, 9);
  Classify(e);
  EXPECT_EQ(e->TraceCount, 3);  // no free slot of kind 0: the first free slot at all
  TraceRecord* f = Add(6, 1, 9);
  Classify(f);
  EXPECT_EQ(f->TraceCount, 0);  // every slot used
}

TEST_F(TraceKindsTest, ExistingKindEnumeratorAndCountAreKeptUnlessForced) {
  TraceRecord* t = Add(1, 1, 0);
  // The preset kind disagrees with the AD source on purpose. Had forcing derived the kind anew,
  // the trace would be AD 0 in slot 1 instead of lock-in 0 in slot 6.
  t->Kind = 6;
  t->Enumerator = 0;
  t->TraceCount = 3;
  Classify(t);
  EXPECT_EQ(t->TraceCount, 3);
  Classify(t, true);
  EXPECT_EQ(t->Kind, 6);  // kind and enumerator kept, only the count is found again
  EXPECT_EQ(t->TraceCount, 6);
}

TEST_F(TraceKindsTest, LeakTracesFollowTheirMainMonitorTrace) {
  TraceRecord* main = Add(1, 1, 0, 16);  // voltage monitor
  main->Kind = 1;
  main->Enumerator = 1;
  main->TraceCount = 2;
  TraceRecord* leak = Add(2, 1, 0, 2);
  // Refers to the main trace by its number. The leak takes over that trace's enumerator 1, which
  // slot 3 shows, although its source is the same AD channel.
  leak->LeakTraces = 1;
  Classify(leak);
  EXPECT_EQ(leak->Kind, 3);
  EXPECT_EQ(leak->Enumerator, 1);
  EXPECT_EQ(leak->TraceCount, 3);
  // Single leaks count up from the leak base (2 with one board).
  TraceRecord* l1 = Add(3, 1, 0, 2);
  l1->LeakNumber = 1;
  TraceRecord* l2 = Add(4, 1, 0, 2);
  l2->LeakNumber = 2;
  Classify(l1);
  Classify(l2);
  // The base plus the leak number less one: 2 + 1 - 1 = 2.
  EXPECT_EQ(l1->Enumerator, 2);
  EXPECT_EQ(l2->Enumerator, 3);
  TraceRecord* orphan = Add(5, 1, 0, 2);
  // No trace has number 9, so the kind is still leak but the enumerator stays 0.
  orphan->LeakTraces = 9;
  Classify(orphan);
  EXPECT_EQ(orphan->Kind, 3);
  EXPECT_EQ(orphan->Enumerator, 0);
}

TEST_F(TraceKindsTest, FillUsesTheSweepsStimulationAndForces) {
  TreeHandle h{};
  // The handle lives only as long as the test body. TearDown puts the former pointer back with the
  // rest of the state.
  State_StimBase.CurrTree = &h;
  TraceRecord* t = Add(1, 2, 0);
  // A preset slot that would be kept without force; ending in slot 4 shows that it was searched
  // again.
  t->TraceCount = 5;
  Fill_TcKind_DialogUt(t);
  EXPECT_EQ(t->Kind, 4);
  EXPECT_EQ(t->TraceCount, 4);  // no slot shows the word: the first free slot of kind 0
  // A null trace has to be accepted without effect.
  Fill_TcKind_DialogUt(nullptr);
}

TEST_F(TraceKindsTest, AmplifierTraceSlots) {
  Set(2, 1, 0);
  Set(3, 1, 3);
  State_StimBase.AmplifierIndex = 0;
  // With -1 the amplifier comes from the state, and the flag picks current or voltage. Index 0
  // with current is enumerator 0, in slot 2; index 1 with voltage is 1 * 2 + 1 = 3, in slot 3.
  EXPECT_EQ(AmplTrace_to_TraceID_DialogUt(-1, true), 2);
  EXPECT_EQ(AmplTrace_to_TraceID_DialogUt(-1, false), 1);  // V-mon 1 not shown: 1
  State_StimBase.AmplifierIndex = 1;
  EXPECT_EQ(AmplTrace_to_TraceID_DialogUt(-1, false), 3);
  EXPECT_EQ(AmplTrace_to_TraceID_DialogUt(10, true), 5);  // the free slot showing trace 11
}

}  // namespace
