/*
 * Exports an open data set into the old V8 files and checks the records, the sample bytes and the
 * errors. AddSweep stores real samples in the rig's data file, and Export walks root, groups,
 * series and sweeps, building the old pulse and stimulus trees while the samples are written to
 * the target. The round trip then merges the exported files back into the open file and compares
 * samples. Settings_Setup and the export's file handle are global, so the fixture saves the one
 * and closes the other.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "AlertsTold.h"
#include "Convert8to9.h"
#include "Convert9to8.h"
#include "DataFileV8.h"
#include "DataSetRig.h"
#include "ExpBase.h"
#include "FileMerge.h"
#include "PgfPool.h"
#include "PulsedFileV8.h"
#include "PulsedV8.h"
#include "Stim.h"
#include "StimFile.h"
#include "StimFileV8.h"
#include "StimV8.h"
#include "TreeFiles.h"

namespace {

using qm::test::ReadFileBytes;

// An open data file whose sweeps hold a main trace (count 1, in A), a second trace (count 2, in
// V) and the main trace's leak trace, all int16, exported the way the old-format export calls
// the conversions.
class Convert9to8Test : public qm::test::DataSetRig {
 protected:
  // The rig's own setup comes first, since the file names, the open tree handle and the folder
  // used below come from it. OpenFiles_FileIO has to succeed before a stimulation can be generated
  // into the stimulus tree of the open set.
  void SetUp() override {
    DataSetRig::SetUp();
    InitModule_StimFile();
    InitOldModules_Convert8to9();
    // Saved before the first change and put back in TearDown, because the settings outlive the
    // test and one case below sets ExpTrace1 to a trace that does not exist.
    savedSettings = Settings_Setup;
    // The numbers select traces by their TraceCount, so they have to agree with the counts
    // AddSweep assigns.
    Settings_Setup.ExpTrace1 = 1;
    Settings_Setup.ExpTrace2 = 2;
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true)) << qm::console_record::Text();
    stimulation = GenDefStimulus_PgfPool(Set().StimTree, Set().StimRoot, "IV");
    ASSERT_NE(stimulation, nullptr);
    stimulation->SampleInterval = 1e-4;
    channel = static_cast<StimChannelRecord*>(Get_Tree(stimulation, 1));
    channel->Holding = -0.06;
    oldPulsed = Define_Tree("ExportPul.OR", Levels_PulsedV8, RamSizes_PulsedV8,
                            FileSizes_PulsedFileV8, FileToRam_PulsedFileV8,
                            RamToFile_PulsedFileV8, RecordInit_PulsedFile);
    oldStim = Define_Tree("ExportStim.OR", Levels_StimV8, RamSizes_StimV8, FileSizes_StimFileV8,
                          FileToRam_StimFileV8, RamToFile_StimFileV8, RecordInit_StimFile);
    // With no source root this only creates the old stimulus root, below which the series
    // conversions later put their sequences.
    ASSERT_TRUE(ConvertStimRoot_Convert9to8(nullptr, oldStim, oldStimRoot));
    target = dir.file("exp.dat");
  }
  // A test that stops between opening and closing the target leaves it open, so it is closed here
  // before the rig is taken down. The rig's TearDown runs last, mirroring the setup.
  void TearDown() override {
    if (IOHandle_ExpBase.IsOpen) Close_DataFileV8();
    Shutdown_Tree(oldPulsed);
    Shutdown_Tree(oldStim);
    Settings_Setup = savedSettings;
    DataSetRig::TearDown();
  }
  // One sweep of main, second and leak trace with samples from seed.
  SweepRecord* AddSweep(bool newSeries, int32_t points, int32_t seed) {
    // Works on the last group and on its last series, and starts a new series if asked to or if
    // the group has none yet.
    TreeHandle& t = Set();
    auto* group = static_cast<GroupRecord*>(Get_Tree(t.DataRoot, Entries_Tree(t.DataRoot)));
    auto* series = static_cast<SeriesRecord*>(Get_Tree(group, Entries_Tree(group)));
    if (newSeries || !series) {
      EXPECT_TRUE(AddSeries_TreeTools(t.DataTree, group, series, 0));
    }
    SweepRecord* sweep = nullptr;
    EXPECT_TRUE(AddSweep_TreeTools(t.DataTree, series, sweep, 0));
    sweep->StimCount = 1;
    for (int k = 0; k < 3; ++k) {
      TraceRecord* trace = nullptr;
      EXPECT_TRUE(AddTrace_TreeTools(t.DataTree, sweep, trace, 0));
      std::vector<float> v(static_cast<size_t>(points));
      for (int32_t i = 0; i < points; ++i) v[size_t(i)] = Sample(seed, k, i);
      // The trace only borrows the vector, which ends with this pass of the loop. The pointer is
      // therefore cleared again after storing, together with LoadedPoints; otherwise the record
      // would keep a dangling buffer.
      trace->DataBuffer = v.data();
      trace->DataPoints = trace->LoadedPoints = points;
      trace->XInterval = 1e-4;
      trace->DAChannel = 1;
      trace->AdcChannel = k == 1 ? 2 : 1;
      trace->RecordingMode = 3;
      Assign_Strings(trace->YUnit, k == 1 ? "V" : "A");
      EXPECT_TRUE(StoreTrace_DataFile(trace, false, false, true));
      trace->DataBuffer = nullptr;
      trace->LoadedPoints = 0;
    }
    AppendSweep_FileIO(group, series, sweep, false);
    // The traces refer to each other by their place in the sweep: trace 1 names 3 as its leak
    // trace and trace 3 names 1 as its main trace. Count 0 keeps the leak trace from being picked
    // as export trace 1 or 2. The DataKind bit is added to the flags already there.
    Trace(sweep, 1)->TraceCount = 1;
    Trace(sweep, 2)->TraceCount = 2;
    Trace(sweep, 1)->LeakTraces = 3;
    Trace(sweep, 1)->LeakNumber = 1;
    Trace(sweep, 3)->TraceCount = 0;
    Trace(sweep, 3)->DataKind |= 2u;
    Trace(sweep, 3)->LeakTraces = 1;
    return sweep;
  }
  // Takes any node pointer, so that results of Get_Tree can be passed on directly; k counts from
  // 1.
  static TraceRecord* Trace(void* sweep, int32_t k) {
    return static_cast<TraceRecord*>(Get_Tree(sweep, k));
  }
  SeriesRecord* FirstSeries() {
    return static_cast<SeriesRecord*>(Get_Tree(Get_Tree(Set().DataRoot, 1), 1));
  }
  // The export's calling order over every group, series and sweep of the open file.
  bool Export() {
    // The target is opened first because the sweeps write their samples while the trees are being
    // built. Each level hands its old record down as the parent of the next, so parents have to be
    // converted before their children. The first failure clears ok, which ends all the loops.
    if (!Open_DataFileV8(target.c_str())) return false;
    bool ok = ConvertPulsedRoot_Convert9to8(static_cast<RootRecord*>(Set().DataRoot), oldPulsed,
                                            oldRoot);
    for (int32_t g = 1; ok && g <= Entries_Tree(Set().DataRoot); ++g) {
      auto* group = static_cast<GroupRecord*>(Get_Tree(Set().DataRoot, g));
      V8GroupRecord* og = nullptr;
      ok = ConvertPulsedGroup_Convert9to8(group, oldPulsed, oldRoot, og);
      for (int32_t s = 1; ok && s <= Entries_Tree(group); ++s) {
        auto* series = static_cast<SeriesRecord*>(Get_Tree(group, s));
        StimV8SequenceRecord* q = nullptr;
        V8SeriesRecord* os = nullptr;
        ok = ConvertPulsedSeries_Convert9to8(series, oldPulsed, og, oldStim, oldStimRoot, q, os);
        for (int32_t w = 1; ok && w <= Entries_Tree(series); ++w) {
          auto* sweep = static_cast<SweepRecord*>(Get_Tree(series, w));
          V8SweepRecord* ow = nullptr;
          // The samples can be stored only after the sweep is converted, since the storing needs
          // the old record ow that the conversion yields.
          ok = ConvertPulsedSweep_Convert9to8(sweep, oldPulsed, os, q, ow) &&
               StoreSweepData_DataFileV8(sweep, ow);
        }
      }
    }
    // Close_DataFileV8 stands on the left of the && so that the file is closed even if a
    // conversion has failed.
    ok = Close_DataFileV8() && ok;
    const std::string pul = dir.file("exp.pul"), pgf = dir.file("exp.pgf");
    // The tree files are written only after a complete conversion. The size less one is the index
    // of the last character, not the length, and a result of 0 means success.
    return ok && Store_TreeFiles(pul.c_str(), int(pul.size()) - 1, nullptr, oldPulsed, true) == 0 &&
           Store_TreeFiles(pgf.c_str(), int(pgf.size()) - 1, nullptr, oldStim, true) == 0;
  }
  // Reads the first series of the first group, so it is valid only once an export has filled
  // oldRoot.
  V8SeriesRecord* OldSeries() {
    return static_cast<V8SeriesRecord*>(Get_Tree(Get_Tree(oldRoot, 1), 1));
  }
  V8SweepRecord* OldSweep(int32_t k) {
    return static_cast<V8SweepRecord*>(Get_Tree(OldSeries(), k));
  }
  SettingsRecord savedSettings{};
  StimulationRecord* stimulation = nullptr;
  StimChannelRecord* channel = nullptr;
  TreePtr oldPulsed = nullptr, oldStim = nullptr;
  void* oldStimRoot = nullptr;
  V8RootRecord* oldRoot = nullptr;
  std::string target;
};

// Exported and converted back by the merge, every sample and the trace layout come back.
TEST_F(Convert9to8Test, RoundTripKeepsEverySample) {
  AddSweep(true, 300, 1);
  AddSweep(false, 300, 2);
  SeriesRecord* series = FirstSeries();
  std::strcpy(series->SeUserParamDescr[0], "Osmolarity");
  // One description array holds two texts, the name at its start and the unit from character 32.
  // The old unit field keeps just the first character, so "mV" is expected as "m" below.
  std::strcpy(series->SeUserParamDescr[0] + 32, "mV");
  series->SeUserParams[0] = 290;
  // Taken before the export, as the reference both for the unchanged open file and for the merged
  // copy.
  const std::vector<float> original = AllSamples();
  ASSERT_TRUE(Export()) << qm::console_record::Text();
  EXPECT_EQ(OldSweep(1)->DataOffset, 0);
  // A point takes 6 bytes, three traces of 2 bytes each. The first sweep thus fills 1800 bytes,
  // the second starts at 1800, and the whole file has 3600.
  EXPECT_EQ(OldSweep(2)->DataOffset, 6 * 300);
  EXPECT_TRUE(OldSweep(1)->LeakStored);
  EXPECT_TRUE(OldSweep(1)->SecondStored);
  EXPECT_EQ(OldSweep(2)->StimIndex, 1);
  EXPECT_EQ(ReadFileBytes(target).size(), 2u * 6 * 300);
  EXPECT_STREQ(OldSeries()->UserUnit1, "m");
  EXPECT_STREQ(OldSeries()->UserName1, "Osmolarity");
  EXPECT_STREQ(OldSeries()->YUnit2, "V");
  EXPECT_DOUBLE_EQ(OldSeries()->Holding, -0.06);  // recording mode 3 keeps the sign

  // The open file's records are unchanged by the export.
  EXPECT_EQ(AllSamples(), original);
  ASSERT_TRUE(Merge_FileMerge(dir.file("exp.pul").c_str())) << qm::console_record::Text();
  std::vector<float> merged = AllSamples();
  // The merge appends to the open file, so the samples double and the second half has to equal the
  // original. For the same reason sweeps[2] is the first merged sweep, after the two original
  // ones.
  ASSERT_EQ(merged.size(), 2 * original.size());
  EXPECT_EQ(std::vector<float>(merged.begin() + long(original.size()), merged.end()), original);
  std::vector<SweepRecord*> sweeps = Sweeps();
  TraceRecord* main = Trace(sweeps[2], 1);
  EXPECT_STREQ(main->Label, "Current");
  EXPECT_EQ(main->LeakTraces, 3);
  EXPECT_STREQ(Trace(sweeps[2], 2)->Label, "Voltage");
  EXPECT_STREQ(Trace(sweeps[2], 3)->Label, "Leak_1");
}

// The channel holds -0.06 in every case. Modes 0 and 1 turn the sign and give 0.06, while mode 3
// keeps it.
TEST_F(Convert9to8Test, HoldingFollowsTheRecordingMode) {
  AddSweep(true, 50, 1);
  struct Case {
    uint8_t mode;
    double holding;
  } cases[] = {{0, 0.06}, {1, 0.06}, {3, -0.06}};
  V8GroupRecord* og = nullptr;
  // Root and group are converted once, and each case then adds another old series to that group.
  // No target file is opened, because no samples are stored here.
  ASSERT_TRUE(ConvertPulsedRoot_Convert9to8(static_cast<RootRecord*>(Set().DataRoot), oldPulsed,
                                            oldRoot));
  ASSERT_TRUE(ConvertPulsedGroup_Convert9to8(static_cast<GroupRecord*>(Get_Tree(Set().DataRoot, 1)),
                                             oldPulsed, oldRoot, og));
  for (const Case& c : cases) {
    SCOPED_TRACE(int(c.mode));
    Trace(Get_Tree(FirstSeries(), 1), 1)->RecordingMode = c.mode;
    StimV8SequenceRecord* q = nullptr;
    V8SeriesRecord* os = nullptr;
    ASSERT_TRUE(
        ConvertPulsedSeries_Convert9to8(FirstSeries(), oldPulsed, og, oldStim, oldStimRoot, q, os));
    EXPECT_DOUBLE_EQ(os->Holding, c.holding);
    EXPECT_EQ(os->RecordingMode, c.mode);
  }
}

// A second trace that cannot share the old sweep is left out, told as what the export did
// without (no error: the files are written whole); a trace the old format cannot hold ends the
// export with an error.
TEST_F(Convert9to8Test, TracesTheOldFormatCannotHold) {
  struct Case {
    const char* name;
    // A plain function pointer is enough: the changes reach the sweep through the parameter and
    // the settings as a global, so the lambdas capture nothing.
    void (*change)(SweepRecord*);
    bool exports;
    const char* message;
  } cases[] = {
      {"other interval", [](SweepRecord* w) { Trace(w, 2)->XInterval = 2e-4; }, true,
       "Brisel v8.6 Export: the 2. trace differs in its X-interval: series \"S\" is exported "
       "without it"},
      {"other link", [](SweepRecord* w) { Trace(w, 2)->DAChannel = 2; }, true,
       "Brisel v8.6 Export: the 2. trace must have the same LINK channel: series \"S\" is "
       "exported without it"},
      {"real32 samples", [](SweepRecord* w) { Trace(w, 1)->DataFormat = 2; }, false,
       "Brisel v8.6 Export: only int16 format can be converted"},
      {"int32 samples", [](SweepRecord* w) { Trace(w, 1)->DataFormat = 1; }, false,
       "Brisel v8.6 Export: Dataformat \"int32\" is not supported in v8.60!"},
      {"raw offset", [](SweepRecord* w) { Trace(w, 2)->RawOffset = 0.25; }, false,
       "Brisel v8.6 Export: only traces without a raw offset can be converted"},
      {"no first trace", [](SweepRecord*) { Settings_Setup.ExpTrace1 = 9; }, false,
       "Brisel v8.6 Export: could not get selected first trace"},
  };
  SweepRecord* sweep = AddSweep(true, 50, 1);
  Assign_Strings(static_cast<SeriesRecord*>(GetParent_Tree(sweep))->Label, "S");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Whole copies of the two records, put back after each case, so that a change such as the
    // other data format does not reach the next one. ExpTrace1 lies outside them and is reset
    // separately.
    TraceRecord first = *Trace(sweep, 1), second = *Trace(sweep, 2);
    qm::ConsoleAlertLines().clear();
    // A fresh old tree for each case makes OldSeries and OldSweep, which read the first entries,
    // show this export and not an earlier one.
    Shutdown_Tree(oldPulsed);
    oldPulsed = Define_Tree("ExportPul.OR", Levels_PulsedV8, RamSizes_PulsedV8,
                            FileSizes_PulsedFileV8, FileToRam_PulsedFileV8,
                            RamToFile_PulsedFileV8, RecordInit_PulsedFile);
    c.change(sweep);
    // Marks how many alerts exist already, so that ToldSince looks only at those of this export. A
    // failure must be told exactly when the export fails; a left-out second trace is told, but not
    // as a failure.
    const size_t told = qm::AlertRecord().size();
    EXPECT_EQ(Export(), c.exports);
    EXPECT_TRUE(AnyLineHas(c.message)) << qm::console_record::Text();
    EXPECT_EQ(qm::test::ToldSince(told, "", qm::AlertKind::Failure), !c.exports);
    if (c.exports) {
      // The sweep is exported without the second trace, so neither the stored flag nor a second
      // unit may remain in the old records.
      EXPECT_FALSE(OldSweep(1)->SecondStored);
      EXPECT_EQ(OldSeries()->YUnit2[0], 0);
    }
    *Trace(sweep, 1) = first;
    *Trace(sweep, 2) = second;
    Settings_Setup.ExpTrace1 = 1;
  }
}

TEST_F(Convert9to8Test, TheOpenFilesOwnNamesAreRefusedAsTarget) {
  AddSweep(true, 50, 1);
  // Brings the files on disk up to date before their bytes are taken as the reference.
  DoUpdate_FileIO();
  const std::string before = ReadFileBytes(base + ".dat");
  for (const char* ext : {".dat", ".pul", ".pgf"}) {
    SCOPED_TRACE(ext);
    qm::ConsoleAlertLines().clear();
    EXPECT_FALSE(Open_DataFileV8((base + ext).c_str()));
    EXPECT_TRUE(AnyLineHas("the open data file cannot be the target of its own export"));
    // A refused target must not leave the export handle open, or TearDown and later exports would
    // find a file in use.
    EXPECT_FALSE(IOHandle_ExpBase.IsOpen);
  }
  // The size and the content must be the same as before, which shows that the refusal comes before
  // the file is truncated or written.
  EXPECT_EQ(ReadFileBytes(base + ".dat"), before);
  // A folder that does not exist: the file system's reason follows the message.
  EXPECT_FALSE(Open_DataFileV8(dir.file("missing/exp.dat").c_str()));
  EXPECT_TRUE(AnyLineHas("Brisel v8.6 Export: error opening file: "));
}

}  // namespace
