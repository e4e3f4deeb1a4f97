// Edits of the stored data tree from the Replay window: deleting targets, importing and
// exporting a trace, zero offsets, texts, labels, marking by name and the tree listing.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "Alert.h"
#include "AlertsTold.h"
#include "CursorUt.h"
#include "DataFile.h"
#include "ExpASCII.h"
#include "ExportReaders.h"
#include "FileCalls.h"
#include "Display.h"
#include "IOBytes.h"
#include "InputDialog.h"
#include "OnlineBase.h"
#include "OsciDialog.h"
#include "OsciSceneFixture.h"
#include "ReplayTreeFixture.h"
#include "Pulsed.h"
#include "ReplayLink.h"
#include "ScriptedResponder.h"
#include "Stim.h"
#include "StimBase.h"
#include "Strings.h"
#include "TermIO.h"
#include "TraceBuffer.h"
#include "Tree.h"
#include "TreeDialog.h"
#include "TreeProcs.h"
#include "TreeTools.h"

namespace pf = qm::platform;
using qm::test::ReadFileBytes;
using qm::test::WriteFileBytes;

namespace {

using ReplayEditTest = qm::test::ReplayTreeFixture;

// ---- marking by name, listing, labels ------------------------------------------------------------

TEST(LabelPattern, WildcardsAndCase) {
  struct Case {
    const char* label;
    const char* pattern;
    bool match;
  } cases[] = {
      {"IV", "iv", true},         {"iv", "iv", true},           {"IV-curve", "IV*", true},
      {"iv-curve", "IV*", false}, {"Test-5", "*5", true},       {"5-Test-5", "*5", true},
      {"Test-6", "*5", false},    {"a5b", "*5*", true},         {"anything", "*", false},
      {"x", "**", false},         {"IV", "ivx", false},         {"", "a*", false},
  };
  for (const Case& c : cases) EXPECT_EQ(qm::LabelMatches(c.label, c.pattern), c.match)
      << c.label << " / " << c.pattern;
}

TEST_F(ReplayEditTest, MarkByNameFromTheRootMarksWholeSeriesAndMatchingSweeps) {
  SeriesRecord* iv = AddSeries("IV", 2);
  SeriesRecord* ramp = AddSeries("Ramp", 3);
  Assign_Strings(static_cast<SweepRecord*>(Get_Tree(ramp, 2))->Label, "iv");
  ShowAll();
  Select(tree.DataRoot);
  Assign_Strings(LabelToMark_TreeProcs, "iv");
  MarkByName_TreeProcs();
  EXPECT_TRUE(GetMark_Tree(iv));
  for (void* sweep : {Get_Tree(iv, 1), Get_Tree(iv, 2)}) {
    EXPECT_TRUE(GetMark_Tree(sweep));
    EXPECT_TRUE(GetMark_Tree(Get_Tree(sweep, 2)));
  }
  EXPECT_FALSE(GetMark_Tree(Get_Tree(ramp, 1)));
  EXPECT_TRUE(GetMark_Tree(Get_Tree(ramp, 2)));
  EXPECT_TRUE(GetMark_Tree(Trace(Get_Tree(ramp, 2), 1)));
  EXPECT_FALSE(GetMark_Tree(Get_Tree(ramp, 3)));

  LabelToMark_TreeProcs[0] = '\0';
  MarkByName_TreeProcs();
  EXPECT_TRUE(Alerted("## Mark by Name: no target name defined. ## "));
}

TEST_F(ReplayEditTest, TheListingHasOneLinePerNodeAndAClosingEmptyLine) {
  SeriesRecord* s = AddSeries("IV", 2);
  Assign_Strings(s->Comment, "first try");
  for (void* sweep : {Get_Tree(s, 1), Get_Tree(s, 2)}) {
    void* second = Get_Tree(sweep, 2);
    Delete_Tree(tree.DataTree, second);
  }
  group->Label[0] = '\0';
  const std::vector<std::string> lines = qm::TreeListing(tree);
  ASSERT_EQ(lines.size(), 1u + 1 + 1 + 2 + 2 + 1);
  EXPECT_EQ(lines[0], path);
  EXPECT_EQ(lines[1], "   Group_1: Group  1");
  EXPECT_EQ(lines[2], "      Series_1_1: IV  1 - first try");
  EXPECT_EQ(lines[3], "         Sweep_1_1_1:   1");
  EXPECT_EQ(lines[4], "            Trace_1_1_1_1: Trace1  1");
  EXPECT_EQ(lines[6], "            Trace_1_1_2_1: Trace1  1");
  EXPECT_EQ(lines.back(), "");
}

TEST_F(ReplayEditTest, LabelsAreEditedInAWritableFileAndOnlyShownInAReadOnlyOne) {
  SeriesRecord* s = AddSeries("IV", 1);
  ShowAll();
  Select(s);
  pf::ScriptedAnswer a = pf::AnswerItem(pf::PromptKind::Dialog, 1);
  a.texts = {{4, "Ramp"}};
  pf::QueueAnswer(a);
  TreeLabel_TreeProcs(0);
  EXPECT_STREQ(s->Label, "Ramp");
  EXPECT_TRUE(pf::TranscriptContains("Enter Series Label:"));

  tree.Writable = false;
  pf::QueueAnswer(a);
  TreeLabel_TreeProcs(0);
  EXPECT_STREQ(s->Label, "Ramp");
  EXPECT_TRUE(pf::TranscriptContains("Series Label (read only):"));

  Select(Get_Tree(s, 1));
  TreeText_TreeProcs();
  EXPECT_TRUE(Alerted("This Level does not have a Text."));
  Select(tree.DataRoot);
  TreeLabel_TreeProcs(0);
  EXPECT_TRUE(Alerted("This Level does not have a Label."));
}

// A label the user edits is in the data tree file once the box closes; one the disk does not
// take keeps the old label, and the user reads why.
TEST_F(ReplayEditTest, AnEditedLabelIsInTheTreeFileAtOnceOrTakenBackWithTheCause) {
  SeriesRecord* s = AddSeries("IV", 1);
  ShowAll();
  Select(s);
  const std::string pul = rig.dir.file("cell.pul");
  pf::ScriptedAnswer a = pf::AnswerItem(pf::PromptKind::Dialog, 1);
  a.texts = {{4, "Ramp"}};
  pf::QueueAnswer(a);
  TreeLabel_TreeProcs(0);
  EXPECT_STREQ(s->Label, "Ramp");
  EXPECT_NE(qm::test::ReadFileBytes(pul).find("Ramp"), std::string::npos);

  qm::ResetAlertScript();
  pf::FailFileCall(pf::FileCall::Write, 1, ENOSPC, true);
  a.texts = {{4, "Lost"}};
  pf::QueueAnswer(a);
  TreeLabel_TreeProcs(0);
  pf::ResetFileCalls();
  EXPECT_STREQ(s->Label, "Ramp");
  // The box that asked for the label, then the alert.
  ASSERT_EQ(qm::AlertsShown().size(), 2u);
  const std::string alert = qm::AlertsShown()[1];
  EXPECT_EQ(alert.rfind("The label could not be stored: ", 0), 0u) << alert;
  EXPECT_NE(alert.find("disk full \"" + pul + "\""), std::string::npos) << alert;
  EXPECT_EQ(qm::test::ReadFileBytes(pul).find("Lost"), std::string::npos);
}

// ---- deleting -----------------------------------------------------------------------------------

TEST_F(ReplayEditTest, DeletingPutsTheSelectionOnTheNodeBefore) {
  SeriesRecord* first = AddSeries("IV", 5);
  SeriesRecord* second = AddSeries("Ramp", 3);
  ShowAll();
  Select(Get_Tree(first, 3));
  qm::ScriptChoiceAnswer(1);
  DeleteIt_TreeProcs();
  ASSERT_EQ(Entries_Tree(first), 4);
  EXPECT_EQ(tree.SelectionTarget, Get_Tree(first, 2));
  EXPECT_EQ(static_cast<SweepRecord*>(tree.SelectionTarget)->SweepCount, 2);
  EXPECT_TRUE(tree.Deleted);
  EXPECT_NE(qm::AlertsShown().back().find("Really delete Sweep?"), std::string::npos);
  EXPECT_NE(qm::AlertsShown().back().find("Data in file will be modified."), std::string::npos);

  Select(Get_Tree(second, 1));
  qm::ScriptChoiceAnswer(1);
  DeleteIt_TreeProcs();
  EXPECT_EQ(tree.SelectionTarget, Get_Tree(first, 4));

  // No deletes the nothing.
  Select(Get_Tree(second, 1));
  qm::ScriptChoiceAnswer(2);
  DeleteIt_TreeProcs();
  EXPECT_EQ(Entries_Tree(second), 2);
}

TEST_F(ReplayEditTest, DeletingTheVeryFirstSweepSelectsTheNextOne) {
  SeriesRecord* first = AddSeries("IV", 3);
  ShowAll();
  Select(Get_Tree(first, 1));
  DeleteTarget_TreeProcs();
  ASSERT_EQ(Entries_Tree(first), 2);
  EXPECT_EQ(tree.SelectionTarget, Get_Tree(first, 1));
  EXPECT_EQ(static_cast<SweepRecord*>(tree.SelectionTarget)->SweepCount, 2);
}

TEST_F(ReplayEditTest, DeletingMarkedTracesKeepsTheSweepSelectedAndClearsItsMarks) {
  SeriesRecord* s = AddSeries("IV", 2);
  ShowAll();
  void* sweep = Get_Tree(s, 2);
  SetMark_Tree(Get_Tree(sweep, 1), true);
  SetMark_Tree(sweep, true);
  Select(sweep);
  State_StimBase.MarkedOnly = true;
  qm::ScriptChoiceAnswer(1);
  DeleteIt_TreeProcs();
  State_StimBase.MarkedOnly = false;
  ASSERT_EQ(Entries_Tree(sweep), 1);
  EXPECT_EQ(tree.SelectionTarget, sweep);
  EXPECT_FALSE(GetMark_Tree(sweep));
  EXPECT_FALSE(GetMark_Tree(Get_Tree(sweep, 1)));
  EXPECT_NE(qm::AlertsShown().back().find("marked Target and Children? "), std::string::npos);
}

TEST_F(ReplayEditTest, TheRootQuestionEndsAfterItsLineBreakAndTempDataIsNotAskedFor) {
  SeriesRecord* s = AddSeries("IV", 1);
  ShowAll();
  Select(tree.DataRoot);
  qm::ScriptChoiceAnswer(2);
  DeleteIt_TreeProcs();
  EXPECT_EQ(qm::AlertsShown().back(), std::string("Really delete complete file?") + LF_Alert);
  EXPECT_EQ(Entries_Tree(s), 1);

  // Everything in the temporary data file: deleted without a question, even read-only.
  for (int32_t i = 1; i <= 2; ++i) Trace(Get_Tree(s, 1), i)->InTempFile = true;
  tree.Writable = false;
  Select(s);
  const size_t shown = qm::AlertsShown().size();
  DeleteIt_TreeProcs();
  EXPECT_EQ(qm::AlertsShown().size(), shown);
  EXPECT_EQ(Entries_Tree(group), 0);
}

TEST_F(ReplayEditTest, ReadOnlyAndBusyRefuseToDelete) {
  SeriesRecord* s = AddSeries("IV", 1);
  ShowAll();
  Select(s);
  tree.Writable = false;
  DeleteIt_TreeProcs();
  EXPECT_TRUE(Alerted("Cannot delete: Data file is opend for read-only!"));
  tree.Writable = true;
  State_StimBase.AcquiringSeries = true;
  DeleteIt_TreeProcs();
  State_StimBase.AcquiringSeries = false;
  EXPECT_TRUE(Alerted("Cannot delete while performing another task such as acquiring! "));
  EXPECT_EQ(Entries_Tree(group), 1);
}

// ---- import and export --------------------------------------------------------------------------

class ReplayTraceFileTest : public ReplayEditTest {
 protected:
  void SetUp() override {
    ReplayEditTest::SetUp();
    if (HasFatalFailure()) return;
    series = AddSeries("IV", 1);
    ShowAll();
    trace = Trace(Get_Tree(series, 1), 1);
    Select(trace);
    before = Stored(trace);
  }
  void Import(int32_t kind, const std::string& file) {
    pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::OpenFile, file));
    ImportTrace_TreeProcs(kind);
  }
  // Exports the selected trace to the file name in the folder and gives what the file holds.
  std::string Export(int32_t kind, const std::string& name) {
    const std::string p = ExportOnly(kind, name);
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  std::string ExportOnly(int32_t kind, const std::string& name) {
    const std::string p = rig.dir.file(name);
    pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, p));
    ExportTrace_TreeProcs(kind);
    return p;
  }
  static std::string Lines(int32_t n, const std::string& value) {
    std::string s;
    for (int32_t i = 0; i < n; ++i) s += value + "\n";
    return s;
  }

  SeriesRecord* series = nullptr;
  TraceRecord* trace = nullptr;
  std::vector<float> before;
};

TEST_F(ReplayTraceFileTest, AsciiImportNeedsEveryPointAndIgnoresExtraLines) {
  Import(1, WriteFile("short.asc", Lines(99, "2")));
  EXPECT_TRUE(Alerted("File has fewer points than Trace"));
  EXPECT_EQ(Stored(trace), before);

  std::string bad = Lines(6, "1") + "abc\r\n" + Lines(93, "1");
  Import(1, WriteFile("bad.asc", bad));
  EXPECT_TRUE(Alerted("Conversion error in line 7"));
  EXPECT_EQ(Stored(trace), before);

  Import(1, WriteFile("long.asc", std::string(300, '1') + "\n" + Lines(99, "1")));
  EXPECT_TRUE(Alerted("Conversion error in line 1"));
  EXPECT_EQ(Stored(trace), before);

  Import(1, WriteFile("milli.asc", Lines(100, "1.5m") + "junk\n"));
  const std::vector<float> after = Stored(trace);
  ASSERT_EQ(after.size(), 100u);
  for (float v : after) EXPECT_FLOAT_EQ(v, 0.0015f);
}

TEST_F(ReplayTraceFileTest, BinaryAndWaveImports) {
  std::vector<float> v(100);
  for (int i = 0; i < 100; ++i) v[size_t(i)] = float(i) * 0.5f;
  const std::string bytes(reinterpret_cast<const char*>(v.data()), 400);
  Import(2, WriteFile("short.bin", bytes.substr(0, 396)));
  EXPECT_TRUE(Alerted("File has fewer points than Trace"));
  EXPECT_EQ(Stored(trace), before);
  Import(2, WriteFile("exact.bin", bytes));
  EXPECT_EQ(Stored(trace), v);

  // A version 2 wave of 8-byte reals: type code 4 at offset 16, 100 points at 58.
  std::string wave(126 + 800 + 16, '\0');
  wave[0] = 2;
  wave[16] = 4;
  wave[58] = 100;
  Import(3, WriteFile("double.ibw", wave));
  EXPECT_TRUE(Alerted("This IGOR-wave is not of type 4-byte real (float)"));
  EXPECT_EQ(Stored(trace), v);
}

// A file to import from a read-only medium (or without write permission) is read.
TEST_F(ReplayTraceFileTest, ImportReadsAFileThatCannotBeWritten) {
  std::vector<float> v(100);
  for (int i = 0; i < 100; ++i) v[size_t(i)] = float(i) * 0.25f;
  const std::string p = WriteFile("archived.bin", std::string(reinterpret_cast<const char*>(v.data()), 400));
  pf::FailFileCall(pf::FileCall::Open, 1, EROFS);
  Import(2, p);
  pf::ResetFileCalls();
  EXPECT_FALSE(Alerted("Error opening file"));
  EXPECT_EQ(Stored(trace), v);
}

TEST_F(ReplayTraceFileTest, ImportRefusesReadOnlyFilesAndNonTraceSelections) {
  tree.Writable = false;
  ImportTrace_TreeProcs(1);
  EXPECT_TRUE(Alerted("File is read-only!"));
  tree.Writable = true;
  Select(series);
  ImportTrace_TreeProcs(1);
  EXPECT_TRUE(Alerted("The selection in the Replay window is not a Trace!"));
}

TEST_F(ReplayTraceFileTest, ExportsWriteThePointsOfThePageShown) {
  const std::string bin = Export(2, "all.bin");
  ASSERT_EQ(bin.size(), 400u);
  EXPECT_EQ(std::memcmp(bin.data(), before.data(), 400), 0);

  Settings_Setup.StartTime = 0.2;  // the page from 20 to 50 ms
  Settings_Setup.EndTime = 0.5;
  const std::string part = Export(2, "part.bin");
  ASSERT_EQ(part.size(), 30u * 4);
  EXPECT_EQ(std::memcmp(part.data(), before.data() + 20, 30 * 4), 0);

  const std::string asc = Export(1, "part.asc");
  EXPECT_EQ(std::count(asc.begin(), asc.end(), '\n'), 30);

  // A current monitor trace is written in nA as a template of the patch-clamp program only.
  trace->DataKind |= 1u << 3;
  ProgramKind_StimBase = PatchClampKind_StimBase;
  std::string tpl = Export(4, "imon.tpl");
  ASSERT_EQ(tpl.size(), 120u);
  float first = 0;
  std::memcpy(&first, tpl.data(), 4);
  EXPECT_FLOAT_EQ(first, before[20] * 1e9f);
  ProgramKind_StimBase = PotentiostatKind_StimBase;
  tpl = Export(4, "imon2.tpl");
  std::memcpy(&first, tpl.data(), 4);
  EXPECT_FLOAT_EQ(first, before[20]);
  ProgramKind_StimBase = BoardOnlyKind_StimBase;
}

// What the folder holds: each name with its bytes, or where its link leads, or what else it is.
std::map<std::string, std::string> Snapshot(const std::string& folder) {
  namespace fs = std::filesystem;
  std::map<std::string, std::string> all;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    const fs::file_status st = e.symlink_status();
    if (fs::is_symlink(st)) all[name] = "link " + fs::read_symlink(e.path()).string();
    else if (fs::is_regular_file(st)) all[name] = ReadFileBytes(e.path().string());
    else all[name] = "other";
  }
  return all;
}

// The trace exports of the Replay menu write only a plain file of the chosen name: a link, a
// FIFO or a file of several names there (a link or hard link to the open data file among them)
// is refused with the name and the cause, and nothing changes anywhere. (The file choice takes
// only the export's own extension, so no other spelling names the open data set's files.)
TEST_F(ReplayTraceFileTest, TraceExportsNeverWriteThroughALinkOrOverTheOpenDataFile) {
  namespace fs = std::filesystem;
  qm::test::TempDir elsewhere;
  const std::string victim = elsewhere.file("victim.txt");
  WriteFileBytes(victim, "not to be written\n");
  const std::string dat = path;
  const std::string datBytes = ReadFileBytes(dat);
  struct Kind {
    const char* what;
    std::function<bool(const std::string&)> make;
    const char* cause;
  };
  const Kind kinds[] = {
      {"link to the open data file", [&](const std::string& at) { return ::symlink(dat.c_str(), at.c_str()) == 0; },
       "is a symbolic link, not a plain file of its own"},
      {"link to a file elsewhere", [&](const std::string& at) { return ::symlink(victim.c_str(), at.c_str()) == 0; },
       "is a symbolic link, not a plain file of its own"},
      {"link to nothing", [&](const std::string& at) { return ::symlink(elsewhere.file("none").c_str(), at.c_str()) == 0; },
       "is a symbolic link, not a plain file of its own"},
      {"hard link to the open data file", [&](const std::string& at) { return ::link(dat.c_str(), at.c_str()) == 0; },
       "has 2 names (hard links)"},
      {"FIFO", [&](const std::string& at) { return ::mkfifo(at.c_str(), 0600) == 0; },
       "is a FIFO (named pipe), not a plain file of its own"},
  };
  const char* names[] = {"ev.asc", "ev.bin", "ev.ibw", "ev.tpl"};
  const auto refused = [&](int32_t kind, const std::string& name, const std::string& cause) {
    const auto here = Snapshot(rig.dir.path()), there = Snapshot(elsewhere.path());
    qm::AlertsShown().clear();
    qm::ConsoleAlertLines().clear();
    qm::ScriptChoiceAnswer(2);  // "Replace" when asked
    ExportOnly(kind, name);
    EXPECT_TRUE(Alerted("\"" + rig.dir.file(name) + "\" " + cause)) << name;
    EXPECT_EQ(Snapshot(rig.dir.path()), here);
    EXPECT_EQ(Snapshot(elsewhere.path()), there);
  };
  for (int32_t kind = 1; kind <= 4; ++kind) {
    const std::string name = names[kind - 1];
    for (const Kind& k : kinds) {
      SCOPED_TRACE(name + ": " + k.what);
      const std::string at = rig.dir.file(name);
      ASSERT_TRUE(k.make(at));
      refused(kind, name, k.cause);
      fs::remove(at);
    }
  }
  EXPECT_EQ(ReadFileBytes(dat), datBytes);
  EXPECT_EQ(ReadFileBytes(victim), "not to be written\n");
  // A plain name of its own is still written.
  EXPECT_EQ(Export(2, "own.bin").size(), 400u);
}

// A trace export that cannot be written whole leaves an earlier file as it was and no file
// where none stood, and says which file and why.
TEST_F(ReplayTraceFileTest, AFailedTraceExportLeavesNoFileAndTellsTheCause) {
  const char* extensions[] = {".asc", ".bin", ".ibw", ".tpl"};
  for (int32_t kind = 1; kind <= 4; ++kind) {
    for (const bool stood : {true, false}) {
      SCOPED_TRACE(std::to_string(kind) + (stood ? " over an earlier file" : " where none stood"));
      const std::string name = (stood ? "earlier" : "new") + std::string(extensions[kind - 1]);
      if (stood) WriteFile(name, "kept\n");
      const auto before = Snapshot(rig.dir.path());
      qm::AlertsShown().clear();
      qm::ConsoleAlertLines().clear();
      pf::FailFileCall(pf::FileCall::Write, 1, ENOSPC);
      qm::ScriptChoiceAnswer(2);  // "Replace"
      ExportOnly(kind, name);
      pf::ResetFileCalls();
      EXPECT_TRUE(Alerted("\"" + rig.dir.file(name) + "\": disk full"));
      EXPECT_EQ(Snapshot(rig.dir.path()), before);
    }
  }
}

// The Igor wave starts at the X of its first point: the page's start for a time trace, the
// X-start for a trace on an axis of its own (a spectrum over frequency). Read back by a reader
// of the published wave format.
TEST_F(ReplayTraceFileTest, TheIgorWaveStartsAtTheXOfItsFirstPoint) {
  if (!qm::test::HaveIbwReader()) GTEST_SKIP() << "python3 missing: the wave is not read back";
  Settings_Setup.StartTime = 0.2;  // the page from 20 to 50 ms
  Settings_Setup.EndTime = 0.5;
  Export(3, "page.ibw");
  qm::test::IbwFields f = qm::test::ReadIbw(rig.dir.file("page.ibw"));
  ASSERT_EQ(f["version"], "2") << f["error"];
  EXPECT_EQ(f["npnts"], "30");
  EXPECT_NEAR(std::stod(f["hsA"]), 0.001, 1e-12);
  EXPECT_NEAR(std::stod(f["hsB"]), 0.020, 1e-12);
  std::vector<double> data = qm::test::JsonNumbers(f["data"]);
  ASSERT_EQ(data.size(), 30u);
  EXPECT_EQ(data[0], before[20]);

  // The program's page samples, which take a trace on an axis of its own whole.
  struct Links {
    Links() { qm::ReplayLinks.pageSamples = GetDataOffsets_ExpASCII; }
    ~Links() { qm::ResetReplayLinks(); }
  } links;
  Settings_Setup.StartTime = 0;
  Settings_Setup.EndTime = 1;
  trace->OwnXAxis = true;
  trace->XStart = 100;
  trace->XInterval = 2;
  Assign_Strings(trace->XUnit, "Hz");
  ShowAll();
  Select(trace);
  Export(3, "spectrum.ibw");
  f = qm::test::ReadIbw(rig.dir.file("spectrum.ibw"));
  ASSERT_EQ(f["version"], "2") << f["error"];
  EXPECT_EQ(f["npnts"], "100");
  EXPECT_EQ(f["xUnits"], "\"Hz\"");
  EXPECT_NEAR(std::stod(f["hsA"]), 2, 1e-12);
  EXPECT_NEAR(std::stod(f["hsB"]), 100, 1e-12);
}

// ---- zero offset --------------------------------------------------------------------------------

class ReplayZeroTest : public ReplayEditTest {
 protected:
  // Answers the zero-offset dialog with trace, left, right and segment.
  static void Answer(int t, int left, int right, int segment) {
    pf::ScriptedAnswer a = pf::AnswerItem(pf::PromptKind::Dialog, 1);
    a.texts = {{6, std::to_string(t)}, {8, std::to_string(left)}, {10, std::to_string(right)},
               {12, std::to_string(segment)}};
    pf::QueueAnswer(a);
  }
};

TEST_F(ReplayZeroTest, TheWholeSegmentIsAveragedForTheChosenTraceCount) {
  SeriesRecord* s = AddSeries("IV", 2);
  ShowAll();
  SetMark_Tree(s, true);
  Select(s);
  Answer(1, 50, 50, 2);  // refused: the dialog comes back
  Answer(1, 0, 100, 2);
  ZeroOffset_TreeProcs();
  EXPECT_TRUE(Alerted("Left bound must be < right bound!"));
  EXPECT_DOUBLE_EQ(Trace(Get_Tree(s, 1), 1)->ZeroData, 1 + 5);
  EXPECT_DOUBLE_EQ(Trace(Get_Tree(s, 2), 1)->ZeroData, 2 + 5);
  EXPECT_DOUBLE_EQ(Trace(Get_Tree(s, 1), 2)->ZeroData, 0.25);  // another trace count
  EXPECT_EQ(channel->ZeroSegment, 2);

  Answer(1, 0, 100, 3);
  ZeroOffset_TreeProcs();
  EXPECT_DOUBLE_EQ(Trace(Get_Tree(s, 2), 1)->ZeroData, 2 + 9);
  EXPECT_EQ(channel->ZeroSegment, 3);

  Answer(1, 0, 100, -1);
  ZeroOffset_TreeProcs();
  EXPECT_DOUBLE_EQ(Trace(Get_Tree(s, 1), 1)->ZeroData, 0.0);
  EXPECT_EQ(channel->ZeroSegment, 3);
  EXPECT_FALSE(Settings_Setup.SubtractLeak);
}

// On a set open read-only the offsets are recomputed for the view, in memory only: whoever
// asked (a partner's Set line too) reads that they are not stored.
TEST_F(ReplayZeroTest, OffsetsRecomputedOnASetOpenReadOnlyAreToldNotStored) {
  SeriesRecord* s = AddSeries("IV", 1);
  ShowAll();
  SetMark_Tree(s, true);
  Select(s);
  tree.Writable = false;
  const size_t before = qm::AlertRecord().size();
  Answer(1, 0, 100, 2);
  ZeroOffset_TreeProcs();
  tree.Writable = true;
  EXPECT_DOUBLE_EQ(Trace(Get_Tree(s, 1), 1)->ZeroData, 1 + 5);
  const std::string name = path.substr(path.rfind('/') + 1);
  EXPECT_TRUE(qm::test::ToldSince(
      before, "not stored: the data file \"" + name + "\" is open read-only",
      qm::AlertKind::LeftOut, qm::test::Match::Whole))
      << name;
}

// A sweep on show with the zero offset subtracted holds its samples less the old offset: the
// new offset is still taken from the recorded values.
TEST_F(ReplayZeroTest, TheOffsetOfASweepOnShowWithSubtractionIsTakenFromTheRecordedValues) {
  SeriesRecord* s = AddSeries("IV", 1);
  Settings_Setup.SubtractZero = true;
  ShowAll();
  void* sweep = Get_Tree(s, 1);
  ASSERT_DOUBLE_EQ(Trace(sweep, 1)->ZeroData, 0.25);
  Select(sweep);
  ASSERT_TRUE(ShowSelection_TreeProcs(false));
  SetMark_Tree(s, true);
  Select(s);
  Answer(1, 0, 100, 2);
  ZeroOffset_TreeProcs();
  EXPECT_DOUBLE_EQ(Trace(sweep, 1)->ZeroData, 1 + 5);
  EXPECT_TRUE(Settings_Setup.SubtractZero);
  Settings_Setup.SubtractZero = false;
}

TEST_F(ReplayZeroTest, WithoutMarksOnlyTheMessageIsWritten) {
  SeriesRecord* s = AddSeries("IV", 1);
  ShowAll();
  Select(s);
  Answer(1, 0, 100, 2);
  ZeroOffset_TreeProcs();
  EXPECT_TRUE(Alerted("There are no Marked Targets in the Replay Tree! "));
  EXPECT_EQ(pf::PendingAnswers(), 1u);
  EXPECT_DOUBLE_EQ(Trace(Get_Tree(s, 1), 1)->ZeroData, 0.25);
}

// The display may show a trace filtered, less a reference series or less a trace buffer; the
// zero offset is a property of the recorded samples and is taken from them all the same.
TEST_F(ReplayZeroTest, TheOffsetIsTakenFromTheRecordedValuesWhateverTheDisplaySubtractsOrFilters) {
  SeriesRecord* s = AddSeries("IV", 1);
  SeriesRecord* reference = AddSeries("Ref", 1, 100);
  ShowAll();
  void* sweep = Get_Tree(s, 1);
  SettingsRecord& set = Settings_Setup;
  const SettingsRecord saved = set;
  struct Case {
    const char* what;
    void (*apply)(SettingsRecord&);
  };
  // Trace buffer 1 holds 0.5 everywhere; trace count 1 subtracts it.
  ASSERT_TRUE(qm::AllocateTraceBuffer(0));
  for (int i = 0; i < 100; ++i) (*Current_TraceBuffer[0].Samples)[i] = 0.5f;
  Current_TraceBuffer[0].Points = 100;
  const Case cases[] = {
      {"digital filter", [](SettingsRecord& c) { c.DigBandwidth[1] = 50; }},
      {"trace buffer", [](SettingsRecord& c) {
         c.SubTBuffers = true;
         c.DrawKind[1] = uint16_t((c.DrawKind[1] & ~(7u << 11)) | (1u << 11));
       }},
      {"reference series", [](SettingsRecord& c) {
         c.SubRefSeries = true;
         c.DrawKind[1] = uint16_t(c.DrawKind[1] | (1u << 10));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    tree.ReferenceSeries = reference;
    c.apply(set);
    Select(sweep);
    ASSERT_TRUE(ShowSelection_TreeProcs(false));
    SetMark_Tree(s, true);
    Select(s);
    Answer(1, 0, 100, 1);  // the first segment: 30 samples of 1 + 1
    ZeroOffset_TreeProcs();
    EXPECT_DOUBLE_EQ(Trace(sweep, 1)->ZeroData, 2.0);
    Trace(sweep, 1)->ZeroData = 0.25;
    tree.ReferenceSeries = nullptr;
    set.DigBandwidth[1] = saved.DigBandwidth[1];
    set.SubRefSeries = saved.SubRefSeries;
    set.DrawKind[1] = saved.DrawKind[1];
    set.SubTBuffers = saved.SubTBuffers;
  }
}

// Random segments, compressions, samples and bounds: the recomputed offset is the mean of the
// samples from the segment's first point plus the whole part of its point count times the
// left percentage, for the whole part of its point count times the percentages' difference,
// cut at the trace's end; worked out here in whole numbers.
TEST_F(ReplayZeroTest, RandomBoundsAverageTheSamplesTheyName) {
  SeriesRecord* s = AddSeries("IV", 1);
  ShowAll();
  void* sweep = Get_Tree(s, 1);
  TraceRecord* trace = Trace(sweep, 1);
  std::mt19937 rng(1214);
  auto pick = [&](int a, int b) { return std::uniform_int_distribution<int>(a, b)(rng); };
  int checked = 0;
  // Segment durations in 0.1 ms, the compression, the segment and the bounds in percent.
  auto check = [&](const std::vector<int>& tenths, int compression, int segment, int left,
                   int right) {
    const double dx = 0.001 * compression;
    for (int k = 1; k <= 3; ++k)
      static_cast<StimSegmentRecord*>(Get_Tree(channel, k))->Duration = tenths[size_t(k - 1)] * 1e-4;
    std::vector<float> v(100);
    for (float& x : v) x = float(pick(-1000, 1000));
    SetSamples(trace, v);
    trace->XInterval = dx;
    trace->ZeroData = 0.25;
    // Points at the trace's spacing, rounded to the nearest: before the segment and in it.
    int before = 0;
    for (int k = 1; k < segment; ++k) before += tenths[size_t(k - 1)];
    const int first = int(std::lround(before * 1e-4 / dx));
    const int count = int(std::lround(tenths[size_t(segment - 1)] * 1e-4 / dx));
    const int start = first + count * left / 100;
    int n = count * (right - left) / 100;
    if (start + n > 100) n = 100 - start;
    double expected = 0.25;
    if (n > 0) {
      double sum = 0;
      for (int i = start; i < start + n; ++i) sum += v[size_t(i)];
      expected = sum / n;
      ++checked;
    }
    SetMark_Tree(s, true);
    Select(s);
    Answer(1, left, right, segment);
    ZeroOffset_TreeProcs();
    EXPECT_NEAR(trace->ZeroData, expected, 1e-9)
        << "segment " << segment << " of " << count << " points from " << first << ", "
        << left << " .. " << right << " %";
  };
  // 18 .. 58 % of 20 points are 8 points, though 20 x (0.58 - 0.18) falls just short of 8.
  check({200, 400, 400}, 1, 1, 18, 58);
  for (int trial = 0; trial < 60; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    std::vector<int> tenths;
    for (int k = 1; k <= 3; ++k) tenths.push_back(pick(20, 500));
    const int compression = pick(1, 3), segment = pick(1, 3);
    int left = pick(0, 99), right = pick(1, 100);
    if (left > right) std::swap(left, right);
    if (left == right) continue;
    check(tenths, compression, segment, left, right);
  }
  EXPECT_GT(checked, 30);
}

}  // namespace
