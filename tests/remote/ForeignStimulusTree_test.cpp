// A set whose stimulus tree is not the one its data tree was stored with, made from two real
// recordings: the data file and data tree of a set of the series SA, SB and SC (0.1, 0.2 and
// 0.3 V) beside the stimulus tree of a set that holds only SA and SC, as a folder copied without
// the ready trees of an unfinished store leaves it, or a bundle whose header lists no stimulus
// tree of its own beside a stray one. A partner opens it, selects and exports with the
// stimulus: every series left without its stimulus is named, no sweep finds another's, no
// export answered "Done" holds a stimulus level that was not played in its sweep, and the set
// is not opened for modification. A bundle that holds its own stimulus tree keeps it, whatever
// file stands beside it. So with another set's stimulus tree cut short beside the data tree: the
// records before the cut are not taken for the series' own. And another set's data tree beside
// the data file, with the set's own stimulus tree, is not shown over the samples at all. What
// tells is what the sets wrote, never what their series are called: a set's own stimulus tree
// is taken whatever labels its series were given, in either bundling.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "BatchPeer.h"
#include "DialogTestRig.h"
#include "ExpBase.h"
#include "Export.h"
#include "ExportReaders.h"
#include "PartnerExports.h"
#include "PgfBase.h"
#include "PgfDialog.h"
#include "WindowSwitch.h"
#include "ReplayRecordingRig.h"
#include "StimFile.h"
#include "StoreEdits.h"
#include "TempDir.h"
#include "TreeFiles.h"

namespace {

namespace fs = std::filesystem;
using qm::test::ReadFileBytes;
using qm::test::WriteFileBytes;

class ForeignStimulusTreeTest : public qm::test::PartnerExportsTest {
 protected:
  void SetUp() override {
    saved_ = Settings_Setup;
    qm::test::PrepareReplayRecording(scratch_, "ForeignStimulus.OR", false);
    qm::test::PartnerSweepExportSettings(true);
    qm::test::SetDataFile(rig_.dir.file("d.dat"));  // the folder of the partner's names
    ASSERT_TRUE(qm::test::StartReplayRecording("ForeignStimulusPool.OR", pool_, poolRoot_));
    StartPartner();
  }
  void TearDown() override { Stop(); }

  // DA-0 / AD-0 at 1 ms: 10 ms at 0 V, 20 ms at `level` V, 10 ms at 0 V in every sweep; the
  // sequence, and so its series, is named `name`.
  StimulationRecord* Plan(const char* name, int32_t sweeps, double level) {
    StimulationRecord* s = qm::test::StepsStimulus(pool_, poolRoot_, sweeps, 0.0);
    Assign_Strings(s->EntryName, name);
    auto* c = static_cast<StimChannelRecord*>(Get_Tree(s, 1));
    static_cast<StimSegmentRecord*>(Get_Tree(c, 2))->Voltage = level;
    ComputeChannelIsFixed_CheckStim(s, c);
    return s;
  }
  // A new set of that name (or the set there, `fresh` false) recorded on the sweep road, one
  // series of each plan, closed again.
  void Record(const std::string& name, bool bundle,
              const std::vector<std::tuple<const char*, int32_t, double>>& plans,
              bool fresh = true) {
    Settings_Setup.UseBundle = bundle;
    qm::test::SetDataFile(rig_.dir.file(name + ".dat"));
    ASSERT_TRUE(OpenFiles_FileIO(true, false, fresh ? 2 : 4, true)) << qm::console_record::Text();
    for (const auto& [label, sweeps, level] : plans) {
      qm::test::SweepRoadRig road;
      qm::test::SweepRoadRig::Options o;
      o.demo = true;
      const qm::test::SweepRoadRig::Result r = road.Run(Plan(label, sweeps, level), o);
      ASSERT_FALSE(r.setupFailed || r.stepFailed) << qm::console_record::Text();
    }
    CloseFiles_FileIO(true);
    Settings_Setup.UseBundle = false;
  }
  // The series of the open set, over all groups.
  static int32_t SeriesShown() {
    const TreeHandle& t = *State_StimBase.CurrTree;
    int32_t n = 0;
    for (int32_t g = 1; g <= Entries_Tree(t.DataRoot); ++g) n += Entries_Tree(Get_Tree(t.DataRoot, g));
    return n;
  }
  // d: SA, SB, SC; e: SA, SC.
  void RecordBoth(bool bundle) {
    Record("d", bundle, {{"SA", 3, 0.1}, {"SB", 12, 0.2}, {"SC", 3, 0.3}});
    Record("e", false, {{"SA", 3, 0.1}, {"SC", 3, 0.3}});
    if (HasFatalFailure()) return;
    qm::test::SetDataFile(rig_.dir.file("d.dat"));
  }
  std::map<std::string, std::string> Folder() {
    std::map<std::string, std::string> out;
    for (const auto& e : fs::directory_iterator(rig_.dir.path()))
      if (e.is_regular_file()) out[e.path().filename().string()] = ReadFileBytes(e.path());
    return out;
  }
  static bool Told(const std::string& text) {
    for (const std::string& l : qm::ConsoleAlertLines())
      if (l.find(text) != std::string::npos) return true;
    return qm::console_record::Text().find(text) != std::string::npos;
  }
  // The sweeps of the open set that find a stimulation.
  static int32_t SweepsWithAStimulation() {
    const TreeHandle& t = *State_StimBase.CurrTree;
    int32_t n = 0;
    for (int32_t g = 1; g <= Entries_Tree(t.DataRoot); ++g) {
      void* group = Get_Tree(t.DataRoot, g);
      for (int32_t s = 1; s <= Entries_Tree(group); ++s) {
        void* series = Get_Tree(group, s);
        for (int32_t w = 1; w <= Entries_Tree(series); ++w) {
          auto* sweep = static_cast<SweepRecord*>(Get_Tree(series, w));
          if (Get_Tree(t.StimRoot, sweep->StimCount) != nullptr) ++n;
        }
      }
    }
    return n;
  }
  // The partner gives series 1-`series` the label, as a person at the Replay window or a
  // protocol's Series event does.
  void Label(int32_t series, const std::string& label) {
    void* group = Get_Tree(State_StimBase.CurrTree->DataRoot, 1);
    auto* record = static_cast<SeriesRecord*>(Get_Tree(group, series));
    ASSERT_NE(record, nullptr);
    Assign_Strings(record->Label, label.c_str());
    std::string cause;
    EXPECT_TRUE(StoreRecord_StoreEdits(record, cause)) << cause;
  }
  // The stimulus tree file rewritten as a build that marked no stimulus tree wrote it.
  void AsAnOlderBuildWroteIt(const std::string& pgf) {
    TreePtr tree = Define_Tree("OlderBuild.OR", 4, RamSizes_Stim, FileSizes_StimFile,
                               FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
    ASSERT_NE(tree, nullptr);
    int32_t levels = 0, sizes[MaxLevels_Tree] = {};
    void* root = nullptr;
    ASSERT_EQ(Load_TreeFiles(pgf.c_str(), int(pgf.size()) - 1, nullptr, tree, levels, sizes,
                             MaxLevels_Tree, root),
              0);
    std::memset(static_cast<StimRootRecord*>(root)->RootText, 0,
                sizeof static_cast<StimRootRecord*>(root)->RootText);
    EXPECT_EQ(Store_TreeFiles(pgf.c_str(), int(pgf.size()) - 1, nullptr, tree, true), 0);
    Reset_TreeFiles(tree);
    Shutdown_Tree(tree);
  }
  // The partner exports sweep 1 of series 1-`series` with the stimulus in the format; the
  // export answers "Done" (naming what it left out), and every stimulus value it holds is what
  // that sweep played: 0 V, then `played` V from 10 to 30 ms. `known` tells whether it must
  // hold the stimulus at all.
  void ExpectExport(int32_t series, int8_t format, const std::string& file, double played,
                    bool known) {
    SCOPED_TRACE(file);
    Settings_Setup.ExportTarget = format;
    EXPECT_EQ(peer_.One("SetTarget 1," + std::to_string(series) + ",1,1,3 TRUE FALSE"),
              "Reply_SetTarget  Done");
    qm::ConsoleAlertLines().clear();
    // An export without the stimulus says so in its answer, not in the notebook alone.
    const std::string leftOut =
        "the stimulus of 1 sweep(s) is not known and is left out: Series_1_" +
        std::to_string(series);
    const std::string reply = peer_.One("Export OVERWRITE " + file);
    if (known)
      EXPECT_EQ(reply, "Reply_Export Done");
    else
      EXPECT_EQ(reply.substr(0, 19 + leftOut.size()), "Reply_Export Done, " + leftOut);
    EXPECT_EQ(Told("Export: " + leftOut), !known) << qm::console_record::Text();
    const std::string expect =
        "import numpy, sys\n"
        "def check(stimulus, played, known):\n"
        "    assert len(stimulus) == 40, len(stimulus)\n"
        "    level = numpy.array([played if 10 <= i < 30 else 0.0 for i in range(40)])\n"
        "    held = ~numpy.isnan(stimulus)\n"
        "    assert held.all() if known else not held.any(), stimulus\n"
        "    assert (numpy.abs(stimulus[held] - level[held]) < 1e-6).all(), stimulus\n";
    const std::string args =
        rig_.dir.file(file) + " " + std::to_string(played) + " " + (known ? "1" : "0");
    if (format == 0)
      Check("numpy",
            expect + "rows = numpy.genfromtxt(sys.argv[1], delimiter=',')\n"
                     "assert rows.shape == (40, 4), rows.shape\n"
                     "check(rows[:, 3], float(sys.argv[2]), sys.argv[3] == '1')\n",
            args);
    else
      Check("scipy",
            expect + "import scipy.io\n"
                     "m = scipy.io.loadmat(sys.argv[1])\n"
                     "waves = [v for k, v in m.items() if not k.startswith('__')]\n"
                     "assert len(waves) == 1 and waves[0].shape == (40, 3), waves\n"
                     "check(waves[0][:, 2], float(sys.argv[2]), sys.argv[3] == '1')\n",
            args);
  }
  // Opened by the partner: read-only with all 18 sweeps, every series named as left without
  // its stimulus (`why` first), no sweep finding a stimulation, and exports of SB's and SC's
  // sweeps without any; a request to modify is refused with the cause, the files untouched.
  void ExpectEverySeriesWithoutItsStimulus(const std::string& why) {
    const auto files = Folder();
    qm::ConsoleAlertLines().clear();
    qm::console_record::Clear();
    const std::string opened = peer_.One("OpenFile READ d.dat");
    ASSERT_NE(State_StimBase.CurrTree, nullptr);
    EXPECT_FALSE(State_StimBase.CurrTree->Writable);
    const std::string told = why +
                             " 18 sweep(s) are shown without their stimulus: Series_1_1 \"SA\" "
                             "(3 sweeps), Series_1_2 \"SB\" (12 sweeps), Series_1_3 \"SC\" "
                             "(3 sweeps).";
    // The partner is told as well: it would count on each series' stimulus.
    EXPECT_EQ(opened.rfind("Reply_OpenFile  Done, Opened without what could not be read: ", 0), 0u)
        << opened;
    EXPECT_NE(opened.find(told), std::string::npos) << opened;
    EXPECT_TRUE(Told(told)) << qm::console_record::Text();
    EXPECT_EQ(SweepsWithAStimulation(), 0);
    ExpectExport(2, 0, "sb.asc", 0.2, false);
    ExpectExport(2, 2, "sb.mat", 0.2, false);
    ExpectExport(3, 0, "sc.asc", 0.3, false);
    ExpectExport(1, 0, "sa.asc", 0.1, false);
    for (const char* e : {"sb.asc", "sb.mat", "sc.asc", "sa.asc"}) fs::remove(rig_.dir.file(e));
    qm::ConsoleAlertLines().clear();
    qm::console_record::Clear();
    const std::string refused = peer_.One("OpenFile MODIFY d.dat");
    EXPECT_NE(refused.find("error_open_failed"), std::string::npos) << refused;
    EXPECT_TRUE(Told("cannot be opened for modification")) << qm::console_record::Text();
    EXPECT_TRUE(Told(told)) << qm::console_record::Text();
    EXPECT_TRUE(Folder() == files);
  }
};

TEST_F(ForeignStimulusTreeTest, ADataTreeBesideAnotherStoresStimulusTreeShowsNoStimulusAsItsOwn) {
  RecordBoth(false);
  ASSERT_FALSE(HasFatalFailure());
  // Recorded whole, each series exports its own stimulus.
  EXPECT_EQ(peer_.One("OpenFile READ d.dat"), "");
  EXPECT_EQ(SweepsWithAStimulation(), 18);
  ExpectExport(2, 0, "own.asc", 0.2, true);
  WriteFileBytes(rig_.dir.file("d.pgf"), ReadFileBytes(rig_.dir.file("e.pgf")));
  ExpectEverySeriesWithoutItsStimulus(
      "\"d.pgf\" is not the stimulus tree \"d.pul\" was stored with: its sweeps name 3 stimulus "
      "records, it holds 2.");
}

TEST_F(ForeignStimulusTreeTest, AStrayStimulusTreeBesideABundleIsTakenOnlyAfterTheSameCheck) {
  RecordBoth(true);
  ASSERT_FALSE(HasFatalFailure());
  std::string bundle = ReadFileBytes(rig_.dir.file("d.dat"));
  ASSERT_EQ(bundle.substr(0, 4), "DAT2");
  WriteFileBytes(rig_.dir.file("d.pgf"), ReadFileBytes(rig_.dir.file("e.pgf")));
  // The bundle's own stimulus tree is the one: the file beside it is not read.
  EXPECT_EQ(peer_.One("OpenFile READ d.dat"), "");
  EXPECT_EQ(SweepsWithAStimulation(), 18);
  ExpectExport(2, 0, "own.asc", 0.2, true);
  // A bundle whose header lists only the samples and the data tree takes its stimulus tree from
  // the file beside it, which must agree with the data tree as a set's own file must.
  const int32_t items = 2;
  std::memcpy(bundle.data() + 48, &items, 4);
  WriteFileBytes(rig_.dir.file("d.dat"), bundle);
  ExpectEverySeriesWithoutItsStimulus(
      "\"d.pgf\" is not the stimulus tree \"d.dat (.pul)\" was stored with: its sweeps name 3 "
      "stimulus records, it holds 2.");
}

// The stimulus tree of another set (SZ at 0.5 V, SW at 0.6 V), cut short inside its second
// stimulation, beside the data tree of SA, SB and SC: its first record is not SA's stimulus.
TEST_F(ForeignStimulusTreeTest, ACutStimulusTreeOfAnotherSetIsNotTakenUpToTheCut) {
  RecordBoth(false);
  Record("f", false, {{"SZ", 3, 0.5}, {"SW", 3, 0.6}});
  ASSERT_FALSE(HasFatalFailure());
  qm::test::SetDataFile(rig_.dir.file("d.dat"));
  const std::string other = ReadFileBytes(rig_.dir.file("f.pgf"));
  // The root and SZ whole; SW's record and part of its channel.
  WriteFileBytes(rig_.dir.file("d.pgf"), other.substr(0, other.size() - 454));
  ExpectEverySeriesWithoutItsStimulus(
      "The records before the damage are not those \"d.pul\" was stored with: the two were made "
      "for sets begun at different times.");
  // Show PGF-Template of SA's first sweep shows no template, and says why.
  EXPECT_EQ(peer_.One("SetTarget 1,1,1,1,3 TRUE FALSE"), "Reply_SetTarget  Done");
  // (Asked as the menu asks it: from the editor's own mode, before the replay template is.)
  qm::ResetAlertScript();
  State_StimBase.ShowReplaySeq = false;
  EXPECT_FALSE(ToReplayPGF_WindowSwitch());
  EXPECT_FALSE(State_StimBase.ShowReplaySeq);
  bool told = false;
  for (const std::string& shown : qm::AlertsShown())
    told = told || shown.find("The stimulus of the selected target is not known") != std::string::npos;
  EXPECT_TRUE(told);
  EXPECT_TRUE(Told("\"d.pgf\" was cut short; its stimulus records from there on are missing."))
      << qm::console_record::Text();
}

// The whole stimulus tree of another set of as many series of the same sequences (SA, SB, SC,
// at 0.5, 0.6 and 0.7 V): every count and name agrees, but the tree carries the other set's
// mark, so none of its stimulations is taken as a series' own.
TEST_F(ForeignStimulusTreeTest, AnotherSetsStimulusTreeOfTheSameSequencesIsNotTakenAsTheSetsOwn) {
  RecordBoth(false);
  Record("g", false, {{"SA", 3, 0.5}, {"SB", 12, 0.6}, {"SC", 3, 0.7}});
  ASSERT_FALSE(HasFatalFailure());
  qm::test::SetDataFile(rig_.dir.file("d.dat"));
  WriteFileBytes(rig_.dir.file("d.pgf"), ReadFileBytes(rig_.dir.file("g.pgf")));
  ExpectEverySeriesWithoutItsStimulus(
      "\"d.pgf\" is not the stimulus tree \"d.pul\" was stored with: the two were made for "
      "sets begun at different times.");
}

// A set's series labelled by the user or by a protocol's Series events, with words of their own
// ("cell 1 control"), in small letters, with a part of their sequence's name or with another
// sequence's: the set opens for modification with every sweep's own stimulus, bundled or not,
// also after its bundling was switched back and forth, and so does a set whose stimulus tree
// an older build wrote without a mark.
TEST_F(ForeignStimulusTreeTest, ASetOpensWithItsOwnStimulusWhateverItsSeriesAreCalled) {
  using Plans = std::vector<std::tuple<const char*, int32_t, double>>;
  const Plans three = {{"SA", 3, 0.1}, {"SB", 4, 0.2}, {"SC", 3, 0.3}};
  struct Case {
    const char* name;
    bool bundle;  // recorded and labelled bundled
    Plans plans;
    std::vector<std::string> labels;  // empty: left as recorded
    std::vector<bool> then;           // the bundling of each opening for modification after
    bool olderBuild;
  };
  const Case cases[] = {
      {"k1", false, three, {"cell 1 control", "after drug", "washout"}, {}, false},
      {"k2", false, {{"IVcurve", 3, 0.1}, {"Ramp", 3, 0.2}}, {"iv cell 1", "IV"}, {}, false},
      {"k3", true, {{"IV", 3, 0.1}, {"Ramp", 3, 0.2}}, {"Ramp", ""}, {true, false, true}, false},
      {"k4", true, three, {"cell-1", "cell-2", "cell-3"}, {false, false, true, false}, false},
      {"k5", false, three, {"cell 1 control", "after drug", "washout"}, {}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Record(c.name, c.bundle, c.plans);
    ASSERT_FALSE(HasFatalFailure());
    const std::string dat = std::string(c.name) + ".dat";
    Settings_Setup.UseBundle = c.bundle;
    ASSERT_EQ(peer_.One("OpenFile MODIFY " + dat), "");
    for (size_t i = 0; i < c.labels.size(); ++i)
      if (!c.labels[i].empty()) Label(int32_t(i + 1), c.labels[i]);
    CloseFiles_FileIO(true);
    if (c.olderBuild) AsAnOlderBuildWroteIt(rig_.dir.file(std::string(c.name) + ".pgf"));
    for (const bool bundle : c.then) {
      Settings_Setup.UseBundle = bundle;
      EXPECT_EQ(peer_.One("OpenFile MODIFY " + dat), "") << qm::console_record::Text();
      CloseFiles_FileIO(true);
    }
    EXPECT_EQ(fs::exists(rig_.dir.file(std::string(c.name) + ".pgf")),
              !(c.then.empty() ? c.bundle : c.then.back()));
    qm::ConsoleAlertLines().clear();
    qm::console_record::Clear();
    EXPECT_EQ(peer_.One("OpenFile MODIFY " + dat), "");
    ASSERT_NE(State_StimBase.CurrTree, nullptr);
    EXPECT_TRUE(State_StimBase.CurrTree->Writable);
    int32_t sweeps = 0;
    for (const auto& plan : c.plans) sweeps += std::get<1>(plan);
    EXPECT_EQ(SweepsWithAStimulation(), sweeps);
    EXPECT_FALSE(Told("is not the stimulus tree")) << qm::console_record::Text();
    EXPECT_FALSE(Told("without their stimulus")) << qm::console_record::Text();
    // The last series' sweep exports what it played.
    const int32_t last = int32_t(c.plans.size());
    ExpectExport(last, 0, std::string(c.name) + ".asc", std::get<2>(c.plans.back()), true);
    CloseFiles_FileIO(true);
    Settings_Setup.UseBundle = false;
  }
}

// A set whose data tree a stop of the program kept from the disk opens as an empty one begun
// when its data file was; what is recorded into it then opens again with its stimulus.
TEST_F(ForeignStimulusTreeTest, ASetOpenedWithoutItsDataTreeKeepsTheStimulusRecordedSince) {
  Record("h", false, {{"SA", 3, 0.1}});
  ASSERT_FALSE(HasFatalFailure());
  fs::remove(rig_.dir.file("h.pul"));
  Record("h", false, {{"SB", 3, 0.2}}, false);
  ASSERT_FALSE(HasFatalFailure());
  qm::ConsoleAlertLines().clear();
  qm::console_record::Clear();
  EXPECT_EQ(peer_.One("OpenFile MODIFY h.dat"), "");
  EXPECT_EQ(SweepsWithAStimulation(), 3);
  EXPECT_FALSE(Told("is not the stimulus tree")) << qm::console_record::Text();
  CloseFiles_FileIO(true);
}

// A bundled set whose every series the user labelled anew keeps its own stimulus tree, which
// came inside the bundle with its data tree: the set opens for modification and every sweep
// finds what it played.
TEST_F(ForeignStimulusTreeTest, ABundleWhoseSeriesTheUserLabelledKeepsItsStimulus) {
  Record("d", true, {{"SA", 3, 0.1}, {"SB", 3, 0.2}, {"SC", 3, 0.3}});
  ASSERT_FALSE(HasFatalFailure());
  qm::test::SetDataFile(rig_.dir.file("d.dat"));
  Settings_Setup.UseBundle = true;
  ASSERT_TRUE(OpenFiles_FileIO(true, false, 4, true));
  void* group = Get_Tree(State_StimBase.CurrTree->DataRoot, 1);
  ASSERT_EQ(Entries_Tree(group), 3);
  for (int32_t i = 1; i <= 3; ++i) {
    auto* series = static_cast<SeriesRecord*>(Get_Tree(group, i));
    const std::string label = "cell-" + std::to_string(i);
    Assign_Strings(series->Label, label.c_str());
    std::string cause;
    ASSERT_TRUE(StoreRecord_StoreEdits(series, cause)) << cause;
  }
  CloseFiles_FileIO(true);
  qm::ConsoleAlertLines().clear();
  qm::console_record::Clear();
  EXPECT_EQ(peer_.One("OpenFile MODIFY d.dat"), "");
  ASSERT_NE(State_StimBase.CurrTree, nullptr);
  EXPECT_TRUE(State_StimBase.CurrTree->Writable);
  EXPECT_EQ(SweepsWithAStimulation(), 9);
  EXPECT_FALSE(Told("is not the stimulus tree")) << qm::console_record::Text();
}

// The data tree of a set of SA and SC (3 sweeps each) beside the data file, stimulus tree and
// markers of a set of SA, SB and SC: its second series' samples are SB's, and it names SB's
// stimulation. Nothing of that tree is shown over the samples, every series of it is named, the
// set is not opened for modification and nothing of the folder changes.
TEST_F(ForeignStimulusTreeTest, AnotherSetsDataTreeIsNotShownOverTheSamples) {
  RecordBoth(false);
  ASSERT_FALSE(HasFatalFailure());
  WriteFileBytes(rig_.dir.file("d.pul"), ReadFileBytes(rig_.dir.file("e.pul")));
  const auto files = Folder();
  qm::ConsoleAlertLines().clear();
  qm::console_record::Clear();
  const std::string opened = peer_.One("OpenFile READ d.dat");
  EXPECT_EQ(opened.rfind("Reply_OpenFile  Done, Opened without what could not be read: \"d.pul\" "
                         "is not the data tree",
                         0),
            0u)
      << opened;
  ASSERT_NE(State_StimBase.CurrTree, nullptr);
  EXPECT_FALSE(State_StimBase.CurrTree->Writable);
  EXPECT_EQ(SeriesShown(), 0);
  const std::string told[] = {
      "\"d.pul\" is not the data tree \"d.dat\" was stored with: Series_1_2 \"SC\" sweep 1: "
      "its trace 1 lists values from ",
      "\"d.pgf\" contradicts it: the two were made for sets begun at different times. None of "
      "its 6 sweep(s) is shown: Series_1_1 \"SA\" (3 sweeps), Series_1_2 \"SC\" (3 sweeps)."};
  for (const std::string& line : told) EXPECT_TRUE(Told(line)) << qm::console_record::Text();
  EXPECT_NE(peer_.One("SetTarget 1,2,1,1,3 TRUE FALSE"), "Reply_SetTarget  Done");
  qm::ConsoleAlertLines().clear();
  qm::console_record::Clear();
  const std::string refused = peer_.One("OpenFile MODIFY d.dat");
  EXPECT_NE(refused.find("error_open_failed"), std::string::npos) << refused;
  EXPECT_NE(refused.find("None of its 6 sweep(s) is shown"), std::string::npos) << refused;
  EXPECT_TRUE(Told("cannot be opened for modification")) << qm::console_record::Text();
  EXPECT_TRUE(Folder() == files);
}

}  // namespace
