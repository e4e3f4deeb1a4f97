#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "Alert.h"
#include "Buffer.h"
#include "Display.h"
#include "EncodeUt.h"
#include "FifoWatch.h"
#include "FileCalls.h"
#include "LongMath.h"
#include "ModMenus.h"
#include "Pulsed.h"
#include "PulsedFile.h"
#include "ScriptedResponder.h"
#include "Beep.h"
#include "Setup.h"
#include "StimBase.h"
#include "StimRun.h"
#include "TermIO.h"
#include "TraceBuffer.h"
#include "Tree.h"
#include "TempDir.h"
#include "TraceBufferFixture.h"
#include "TreeDefs.h"
#include "TreeTools.h"

namespace pf = qm::platform;

namespace {

constexpr int32_t kPoints = 16;

class TraceBufferOpsTest : public qm::test::TraceBufferFixture {
protected:
  void SetUp() override {
    InitModule_EncodeUt();
    InitModule_ModMenus();
    StartTraceBuffers(64, 4, true);
    MakeSweep();
  }
  void TearDown() override {
    StopTraceBuffers();
    InitModule_ModMenus();
    std::remove(path.c_str());
  }

  // A sweep of three traces of the constant values 1, 2 and 6, selected in the replay.
  void MakeSweep() {
    sweep = NewSweep(3, 64, kPoints);
    ASSERT_NE(sweep, nullptr);
    const float values[3] = {1, 2, 6};
    for (int32_t j = 1; j <= 3; ++j) {
      std::fill_n(samples[size_t(j - 1)].begin(), kPoints, values[j - 1]);
      TraceOf(j)->TraceCount = j;
      TraceOf(j)->XInterval = 0.001;
    }
    Select(1);
  }
  TraceRecord* TraceOf(int32_t j) {
    return static_cast<TraceRecord*>(Get_Tree(sweep, j));
  }
  void Select(int32_t j) {
    tree.CurrTrace = TraceOf(j);
    tree.CurrLevel = 4;
  }
  // Runs a menu operation on trace j as the user does: select it, choose the item.
  void Operation(int8_t op, int32_t j) {
    Select(j);
    qm::TraceOperationTraceBuffer(op);
  }
  static float Sample(int32_t k, int32_t i = 0) {
    return (*Current_TraceBuffer[i].Samples)[k];
  }
  std::string ItemText(int16_t item) {
    char text[80] = {};
    GetItemText_ModMenus(qm::TraceBufferMenu, item, text, 79);
    return text;
  }
  bool AlertLine(const std::string& line) {
    for (const std::string& l : qm::ConsoleAlertLines())
      if (l.find(line) != std::string::npos) return true;
    return false;
  }
  bool AlertShown(const std::string& text) {
    for (const std::string& a : qm::AlertsShown())
      if (a.find(text) != std::string::npos) return true;
    return false;
  }
  std::string WriteFile(const std::string& bytes) {
    path = dir.file("tbuf_ops_file");
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }

  // Each test's files in a folder of its own: tests run side by side.
  qm::test::TempDir dir;
  SweepRecord* sweep = nullptr;
  std::string path;
};

// ---- operations ------------------------------------------------------------------------------

TEST_F(TraceBufferOpsTest, AccumulatingGivesTheRunningMeanAndDeaccumulatingRemovesATrace) {
  ASSERT_TRUE(InstallMenu_TraceBuffer());
  for (int32_t j = 1; j <= 3; ++j)
    Operation(3, j);
  for (int32_t k = 0; k < kPoints; ++k)
    ASSERT_FLOAT_EQ(Sample(k), 3.0f) << k;
  EXPECT_EQ(Current_TraceBuffer[0].Points, kPoints);
  EXPECT_EQ(ItemText(19), "Accumulate Trace (3)");

  Operation(4, 3);
  EXPECT_FLOAT_EQ(Sample(0), 1.5f);
  EXPECT_FLOAT_EQ(Sample(kPoints - 1), 1.5f);
  EXPECT_EQ(ItemText(19), "Accumulate Trace (2)");
  EXPECT_TRUE(GetItemEnabled_ModMenus(qm::TraceBufferMenu, 20));
  // The buffer's record took the first source's time base and became a virtual trace.
  EXPECT_EQ(Current_TraceBuffer[0].Trace.TraceCount, 33);
  EXPECT_DOUBLE_EQ(Current_TraceBuffer[0].Trace.XInterval, 0.001);
}

TEST_F(TraceBufferOpsTest, LongSourcesGiveTheStepwiseMeanAtEverySample) {
  // 150 samples: whole blocks of the vectorised loop and a tail.
  constexpr int32_t n = 150;
  State_StimBase.MaxSamplePoints = n;
  InitModule_TraceBuffer();
  qm::SetupTraceBuffers();
  for (int32_t j = 1; j <= 3; ++j) {
    Samples& v = samples[size_t(j - 1)];
    v.assign(n, 0);
    for (int32_t k = 0; k < n; ++k) v[size_t(k)] = float((j * 37 + k * 13) % 11) - 4.75f;
    TraceRecord* t = TraceOf(j);
    t->DataBuffer = v.data();
    t->BufferBytes = 4 * n;
    t->DataPoints = t->LoadedPoints = n;
  }
  // The mean as the buffer stores it: each step rounded to single.
  Samples mean(n, 0);
  for (int32_t c = 1; c <= 3; ++c)
    for (int32_t k = 0; k < n; ++k) {
      const float scaled = float(double(mean[size_t(k)]) * (double(c - 1) / double(c)));
      mean[size_t(k)] =
          float(double(scaled) + double(samples[size_t(c - 1)][size_t(k)]) * (1.0 / double(c)));
    }
  for (int32_t j = 1; j <= 3; ++j) Operation(3, j);
  for (int32_t k = 0; k < n; ++k) ASSERT_EQ(Sample(k), mean[size_t(k)]) << k;
  Operation(4, 3);
  for (int32_t k = 0; k < n; ++k) {
    const float removed = float(double(mean[size_t(k)]) + double(samples[2][size_t(k)]) * (-1.0 / 3.0));
    ASSERT_EQ(Sample(k), float(double(removed) * (3.0 / 2.0))) << k;
  }
}

TEST_F(TraceBufferOpsTest, AddSubtractAndDeaccumulateKeepTheirCounts) {
  struct Step {
    int8_t op;
    int32_t trace;
    float value;   // every sample afterwards
    int32_t count; // AccumulateCount afterwards
  };
  // 0 + 1 = 1 (count 0 -> 1); + 2 = 3 (stays 1); - 1 = 2 (1 -> 0); - 1 = 1 (stays 0);
  // accumulate 6 onto 1 = 7 (count 1); deaccumulate 2 with count 1: 2 - 7 = -5, count 0;
  // deaccumulate with count 0 changes nothing.
  const Step steps[] = {{1, 1, 1, 1},  {1, 2, 3, 1},  {2, 1, 2, 0}, {2, 1, 1, 0},
                        {3, 3, 7, 1},  {4, 2, -5, 0}, {4, 2, -5, 0}};
  for (const Step& s : steps) {
    Operation(s.op, s.trace);
    EXPECT_FLOAT_EQ(Sample(0), s.value) << int(s.op) << " " << s.trace;
    EXPECT_FLOAT_EQ(Sample(kPoints - 1), s.value);
    EXPECT_EQ(Sample(kPoints), 0.0f) << "nothing beyond the source";
    EXPECT_EQ(Current_TraceBuffer[0].AccumulateCount, s.count) << int(s.op);
  }
}

// Sweeps of different length (a segment that grows from sweep to sweep): each point is the
// mean of the traces that hold it, whichever comes first, and taking a trace out again leaves
// the mean of the others at every point.
TEST_F(TraceBufferOpsTest, AccumulatingTracesOfDifferentLengthAveragesEachPointOverItsTraces) {
  constexpr int32_t shortPoints = 10;
  // Trace 1: 10 points of 1; trace 2: 16 of 2; trace 3: 16 of 6.
  TraceOf(1)->DataPoints = TraceOf(1)->LoadedPoints = shortPoints;
  struct Order {
    std::vector<int32_t> traces;
  };
  const Order orders[] = {{{1, 2}}, {{2, 1}}, {{1, 2, 3}}, {{3, 1, 2}}, {{2, 3, 1}}};
  for (const Order& o : orders) {
    qm::ClearTraceBuffer();
    for (int32_t j : o.traces) Operation(3, j);
    std::string label;
    for (int32_t j : o.traces) label += std::to_string(j);
    const bool three = o.traces.size() == 3;
    EXPECT_EQ(Current_TraceBuffer[0].AccumulateCount, int32_t(o.traces.size())) << label;
    EXPECT_EQ(Current_TraceBuffer[0].Points, kPoints) << label;
    for (int32_t k = 0; k < kPoints; ++k) {
      const float want = k < shortPoints ? (three ? 3.0f : 1.5f) : (three ? 4.0f : 2.0f);
      ASSERT_FLOAT_EQ(Sample(k), want) << label << " point " << k;
    }
  }
  // Taken out again: the longer trace leaves the shorter's values where it alone held none.
  Operation(4, 3);  // from 3, 1, 2 .. now 1 and 2
  Operation(4, 2);  // now 1 alone, over its 10 points
  for (int32_t k = 0; k < shortPoints; ++k) EXPECT_FLOAT_EQ(Sample(k), 1.0f) << k;
  EXPECT_EQ(Current_TraceBuffer[0].AccumulateCount, 1);
  Operation(3, 3);  // 1 and 3: 3.5 where both are, 6 past the shorter
  EXPECT_FLOAT_EQ(Sample(0), 3.5f);
  EXPECT_FLOAT_EQ(Sample(shortPoints), 6.0f);
  EXPECT_FLOAT_EQ(Sample(kPoints - 1), 6.0f);
}

// Samples are combined by index, and sample k of a trace lies at k times its interval: a buffer
// holding traces at 1 ms takes no trace at 0.5 ms (its sample k lies at half the time), by any
// of the four operations, and says so naming both intervals; the buffer stays as it was. A
// trace of the buffer's interval is taken as before, and a cleared buffer takes any interval.
TEST_F(TraceBufferOpsTest, TracesOfAnotherSampleIntervalAreNotCombinedByIndex) {
  TraceOf(2)->XInterval = 0.0005;
  for (int8_t op : {int8_t(1), int8_t(2), int8_t(3), int8_t(4)}) {
    SCOPED_TRACE(int(op));
    qm::ClearTraceBuffer();
    qm::ConsoleAlertLines().clear();
    Operation(3, 1);
    Operation(op, 2);
    EXPECT_EQ(Current_TraceBuffer[0].AccumulateCount, 1);
    for (int32_t k = 0; k < kPoints; ++k) ASSERT_FLOAT_EQ(Sample(k), 1.0f) << k;
    static const char* const kDone[] = {"", "added", "subtracted", "accumulated", "deaccumulated"};
    EXPECT_TRUE(AlertLine("Trace Buffer 1 holds traces sampled at 1.0000ms: trace 2, sampled at "
                          "500.00\xB5s, is not " + std::string(kDone[op]) +
                          " (traces are combined point by point only at one sample interval)."))
        << testing::PrintToString(qm::ConsoleAlertLines());
    Operation(3, 3);  // 1 ms, as the buffer's
    EXPECT_FALSE(Current_TraceBuffer[0].Failed);
    EXPECT_FLOAT_EQ(Sample(0), 3.5f);
  }
  qm::ClearTraceBuffer();
  Operation(3, 2);
  Operation(3, 2);
  EXPECT_FALSE(Current_TraceBuffer[0].Failed);
  EXPECT_EQ(Current_TraceBuffer[0].AccumulateCount, 2);
  EXPECT_DOUBLE_EQ(Current_TraceBuffer[0].Trace.XInterval, 0.0005);
}

TEST_F(TraceBufferOpsTest, ShorterSourceLeavesLaterSamplesAndOnlyTheVisibleWindowIsUsed) {
  Operation(1, 3); // 16 samples of 6
  TraceRecord* t = TraceOf(1);
  t->DataPoints = t->LoadedPoints = 4;
  Operation(1, 1);
  EXPECT_FLOAT_EQ(Sample(3), 7.0f);
  EXPECT_FLOAT_EQ(Sample(4), 6.0f);
  EXPECT_EQ(Current_TraceBuffer[0].Points, kPoints);

  // Without the full trace, the window's part of the source lands at the buffer's start.
  Settings_Setup.TBufFullTrace = false;
  qm::ClearTraceBuffer();
  samples[1][10] = 100;
  DisplayTraceSlot& slot = State_StimBase.DisplayTraces[2];
  Select(2);
  ASSERT_TRUE(qm::AllocateTraceBuffer(0));
  Current_TraceBuffer[0].Operation = 1;
  slot.XMin = 0.010; // samples 10 .. 12
  slot.XMax = 0.012;
  // The slot's window is set after the trace is in the slot: load first, then apply.
  ASSERT_TRUE(LoadTrace_Display(tree.CurrSeries, sweep, TraceOf(2), false));
  slot.XMin = 0.010;
  slot.XMax = 0.012;
  qm::ApplyTraceBufferOperation(0, tree.CurrGroup, tree.CurrSeries, sweep, TraceOf(2));
  EXPECT_FALSE(Current_TraceBuffer[0].Failed);
  EXPECT_FLOAT_EQ(Sample(0), 100.0f);
  EXPECT_FLOAT_EQ(Sample(1), 2.0f);
  EXPECT_EQ(Current_TraceBuffer[0].Points, 3);
}

TEST_F(TraceBufferOpsTest, SelectionMustBeATraceOrASweep) {
  tree.CurrLevel = 2;
  qm::TraceOperationTraceBuffer(1);
  EXPECT_TRUE(AlertShown("The selection in the Replay window is neither a Trace nor a Sweep!"));
  EXPECT_EQ(Current_TraceBuffer[0].Points, 0);
  // A sweep selection uses the sweep's trace at SourceTrace.
  tree.CurrLevel = 3;
  Current_TraceBuffer[0].SourceTrace = 3;
  qm::TraceOperationTraceBuffer(1);
  EXPECT_FLOAT_EQ(Sample(0), 6.0f);
}

TEST_F(TraceBufferOpsTest, ClearAllEmptiesEveryBufferAndKeepsTheTarget) {
  Operation(1, 2);
  qm::TraceBufferTarget = 2;
  qm::ClearAllTraceBuffers();
  for (int32_t i = 0; i < Buffers_TraceBuffer; ++i) {
    EXPECT_EQ(Current_TraceBuffer[i].Points, 0) << i;
    EXPECT_NE(*Current_TraceBuffer[i].Samples, nullptr) << i;
  }
  EXPECT_EQ(Sample(0), 0.0f);
  EXPECT_EQ(qm::TraceBufferTarget, 2);
}

// ---- the protocol event ----------------------------------------------------------------------

TEST_F(TraceBufferOpsTest, EventRefusesAnIllegalTargetOrSource) {
  Operation(1, 2);
  const Samples before(*Current_TraceBuffer[0].Samples, *Current_TraceBuffer[0].Samples + 64);
  EXPECT_FALSE(ExecuteEvent_TraceBuffer(1, 0, "", 0, 0, 4, 1, 0, 0, 0, 1, 0, 0));
  EXPECT_TRUE(AlertLine("Illegal target buffer in Trace Buffer event!"));
  EXPECT_EQ(Samples(*Current_TraceBuffer[0].Samples, *Current_TraceBuffer[0].Samples + 64), before);
  EXPECT_EQ(Current_TraceBuffer[0].Points, kPoints);

  qm::TraceBufferTarget = 0;
  EXPECT_FALSE(ExecuteEvent_TraceBuffer(1, 0, "", 0, 19, 1, 1, 0, 0, 0, 0, 0, 0));
  EXPECT_TRUE(AlertLine("Illegal/empty source trace/buffer in Trace Buffer event!"));
  EXPECT_EQ(qm::TraceBufferTarget, 0);
}

TEST_F(TraceBufferOpsTest, EventScalesTheSourceCopyOrTheBuffer) {
  qm::TraceBufferTarget = 0;
  // Add trace 2 (value 2) scaled by 3 and offset 1 before the operation into buffer 2.
  EXPECT_TRUE(ExecuteEvent_TraceBuffer(3, 1, "", 0, 1, 1, 1, 0, 0, 1, 1, 0, 0));
  EXPECT_FLOAT_EQ(Sample(0, 1), 7.0f);
  EXPECT_FLOAT_EQ(Sample(kPoints - 1, 1), 7.0f);
  EXPECT_EQ(Current_TraceBuffer[1].Points, kPoints);
  EXPECT_FLOAT_EQ(samples[1][0], 2.0f) << "the stored source stays as it was";
  EXPECT_DOUBLE_EQ(Settings_Setup.TBufFactor[1], 3.0);
  EXPECT_EQ(qm::TraceBufferTarget, 0) << "the event's target lasts for the event only";
  EXPECT_FALSE(Current_TraceBuffer[1].InEvent);
  EXPECT_TRUE(qm::ConsoleAlertLines().empty());

  // Scale mode 1 scales the buffer after adding: (7 + 6) * 2 - 1.
  ExecuteEvent_TraceBuffer(2, -1, "", 0, 2, 1, 1, 0, 1, 1, 0, 0, 0);
  EXPECT_FLOAT_EQ(Sample(0, 1), 25.0f);
  EXPECT_FLOAT_EQ(samples[2][0], 6.0f);
}

// The Scale dialog is titled with its buffer and reads its two values as every typed number is
// read: SI prefixes count, and a field that is not a whole finite number is refused by the
// dialog (a beep, the field selected, asked again); cancelled, the buffer and the stored values
// stay as they were.
TEST_F(TraceBufferOpsTest, ScaleDialogTakesPrefixedNumbersAndRefusesTheRest) {
  Operation(1, 3);  // buffer 1 holds the constant 6
  ASSERT_FLOAT_EQ(Sample(0), 6.0f);
  auto scale = [](const std::string& factor, const std::string& offset) {
    pf::ScriptedAnswer a = pf::AnswerItem(pf::PromptKind::Dialog, 1);
    a.texts = {{6, factor}, {8, offset}};
    pf::QueueAnswer(a);
    qm::ScaleTraceBuffer();
  };
  scale("5m", "1");
  ASSERT_FALSE(pf::Transcript().empty());
  EXPECT_EQ(pf::Transcript().back().title, "Apply to Trace Buffer 1:");
  const std::vector<std::string>& texts = pf::Transcript().back().texts;
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Scale Factor:"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), "Offset:"), texts.end());
  EXPECT_FLOAT_EQ(Sample(0), 1.03f);
  EXPECT_FLOAT_EQ(Sample(kPoints - 1), 1.03f);
  EXPECT_DOUBLE_EQ(Settings_Setup.TBufFactor[0], 0.005);
  scale("2k", "-30");
  EXPECT_FLOAT_EQ(Sample(0), 2030.0f);

  for (const char* bad : {"12abc", "abc", "1e999", "nan", ""}) {
    const int32_t beeps = pf::BeepCount();
    scale(bad, "0");
    scale("1", bad);
    EXPECT_EQ(pf::BeepCount() - beeps, 2) << bad;
    EXPECT_FLOAT_EQ(Sample(0), 2030.0f) << bad;
    EXPECT_DOUBLE_EQ(Settings_Setup.TBufFactor[0], 2000.0) << bad;
    EXPECT_DOUBLE_EQ(Settings_Setup.TBufOffset[0], -30.0) << bad;
  }

  // The values the dialog proposes read back as they were stored.
  Settings_Setup.TBufFactor[0] = 1e-5;
  Settings_Setup.TBufOffset[0] = -2.5e12;
  pf::QueueAnswer(pf::AnswerItem(pf::PromptKind::Dialog, 1));
  qm::ScaleTraceBuffer();
  EXPECT_DOUBLE_EQ(Settings_Setup.TBufFactor[0], 1e-5);
  EXPECT_DOUBLE_EQ(Settings_Setup.TBufOffset[0], -2.5e12);
}

TEST_F(TraceBufferOpsTest, ReplacingNeedsAWritableFileAndInGLPModeAVirtualTrace) {
  Operation(1, 3);
  TraceRecord* t = TraceOf(1);
  EXPECT_FALSE(qm::ReplaceTraceWithBuffer(t));
  EXPECT_TRUE(AlertLine("Trace cannot be replaced: data file is read-only."));
  tree.DataFile.IsOpen = true;
  tree.Writable = true;
  State_StimBase.GLPMode = true;
  qm::ConsoleAlertLines().clear();
  EXPECT_FALSE(qm::ReplaceTraceWithBuffer(t));
  EXPECT_TRUE(AlertLine("Only \"virtual\" traces can be replaced."));
  // A replace the event names in a sweep without that trace writes nothing and says so.
  qm::ConsoleAlertLines().clear();
  EXPECT_FALSE(ExecuteEvent_TraceBuffer(1, 0, "", 0, 0, 0, 0, 9, 0, 0, 0, 0, 0));
  EXPECT_TRUE(AlertLine("Illegal/empty replaced trace in Trace Buffer event!"));
  EXPECT_FLOAT_EQ(samples[0][0], 1.0f);
  tree.DataFile.IsOpen = false; // not a real file: nothing more to check here
}

// ---- the Buffer menu -------------------------------------------------------------------------

TEST_F(TraceBufferOpsTest, MenuAfterInstallationAndTargetChoice) {
  ASSERT_TRUE(InstallMenu_TraceBuffer());
  const MenuHandle m = qm::TraceBufferMenu;
  EXPECT_EQ(CountItems_ModMenus(m), 29);
  EXPECT_TRUE(GetItemChecked_ModMenus(m, 1));
  EXPECT_FALSE(GetItemChecked_ModMenus(m, 2));
  EXPECT_EQ(ItemText(19), "Accumulate Trace (0)");
  EXPECT_FALSE(GetItemEnabled_ModMenus(m, 20));
  EXPECT_FALSE(GetItemEnabled_ModMenus(m, 15)) << "Export without data";
  EXPECT_TRUE(GetItemEnabled_ModMenus(m, 14)) << "Import";
  EXPECT_EQ(ItemText(23), "  Use");
  EXPECT_TRUE(GetItemChecked_ModMenus(m, 6));

  Operation(1, 3);
  EXPECT_TRUE(GetItemEnabled_ModMenus(m, 15));
  // Choosing the checked buffer again keeps its samples; another buffer becomes the target.
  ExecuteMenuProc_ModMenus(m, 1);
  EXPECT_FLOAT_EQ(Sample(0), 6.0f);
  EXPECT_EQ(Current_TraceBuffer[0].Points, kPoints);
  ExecuteMenuProc_ModMenus(m, 3);
  EXPECT_EQ(qm::TraceBufferTarget, 2);
  EXPECT_TRUE(GetItemChecked_ModMenus(m, 3));
  EXPECT_FALSE(GetItemChecked_ModMenus(m, 1));
  EXPECT_NE(*Current_TraceBuffer[2].Samples, nullptr);
  EXPECT_FALSE(GetItemEnabled_ModMenus(m, 15));

  // Without a target the operations are disabled and the text carries no count.
  qm::TraceBufferTarget = 9;
  UpdateMenu_TraceBuffer();
  EXPECT_EQ(ItemText(19), "Accumulate Trace");
  EXPECT_FALSE(GetItemEnabled_ModMenus(m, 17));
  EXPECT_TRUE(GetItemEnabled_ModMenus(m, 8));
}

// ---- import and export -----------------------------------------------------------------------

TEST_F(TraceBufferOpsTest, TextImportAddsValuesUpToAnEmptyLineAndRefusesBadLines) {
  Operation(1, 1); // 16 samples of 1
  ASSERT_TRUE(qm::ImportTextFile(0, WriteFile("1.5\n-2\n\n7\n").c_str()));
  EXPECT_FLOAT_EQ(Sample(0), 2.5f);
  EXPECT_FLOAT_EQ(Sample(1), -1.0f);
  EXPECT_FLOAT_EQ(Sample(2), 1.0f);
  EXPECT_EQ(Current_TraceBuffer[0].Points, kPoints);

  const Samples before(*Current_TraceBuffer[0].Samples, *Current_TraceBuffer[0].Samples + 64);
  EXPECT_FALSE(qm::ImportTextFile(0, WriteFile("1\r\n2\r\nabc\r\n4\r\n").c_str()));
  EXPECT_TRUE(AlertShown("Conversion error in line 2"));
  EXPECT_EQ(Samples(*Current_TraceBuffer[0].Samples, *Current_TraceBuffer[0].Samples + 64), before);

  // An SI prefix is read; of an overlong line the first 256 characters count, and the next
  // line is read as the next value.
  qm::ClearTraceBuffer();
  const bool read = qm::ImportTextFile(0, WriteFile("2m\n3" + std::string(299, ' ') + "9\n4\n").c_str());
  ASSERT_TRUE(read);
  EXPECT_FLOAT_EQ(Sample(0), 0.002f);
  EXPECT_FLOAT_EQ(Sample(1), 3.0f);
  EXPECT_FLOAT_EQ(Sample(2), 4.0f);
  EXPECT_EQ(Current_TraceBuffer[0].Points, 3);
}

TEST_F(TraceBufferOpsTest, RawImportTakesWholeValuesAndAtMostTheBuffer) {
  const float v[3] = {0.25f, -8.0f, 3.0f};
  std::string bytes(reinterpret_cast<const char*>(v), 10);
  ASSERT_TRUE(qm::ImportRawFile(0, WriteFile(bytes).c_str()));
  EXPECT_EQ(Current_TraceBuffer[0].Points, 2);
  EXPECT_FLOAT_EQ(Sample(0), 0.25f);
  EXPECT_FLOAT_EQ(Sample(1), -8.0f);
  EXPECT_EQ(Sample(2), 0.0f);

  // A file larger than the buffer fills it and no more.
  qm::ClearTraceBuffer();
  ASSERT_TRUE(qm::ImportRawFile(0, WriteFile(std::string(4 * 100, '\0')).c_str()));
  EXPECT_EQ(Current_TraceBuffer[0].Points, 64);
  EXPECT_FALSE(qm::ImportRawFile(0, "/nonexistent/dir/file"));
  EXPECT_TRUE(AlertShown("Error opening file"));
}

// The imports never wait for what stands under the name: a FIFO, a folder and a device are
// refused at once with what they are, and the buffer keeps its samples.
TEST_F(TraceBufferOpsTest, ImportsRefuseWhatIsNoFileWithoutWaiting) {
  Operation(1, 1);
  const Samples before(*Current_TraceBuffer[0].Samples, *Current_TraceBuffer[0].Samples + 64);
  const std::string fifo = dir.file("fifo.txt"), folder = dir.file("folder.txt");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  const std::pair<std::string, std::string> kinds[] = {
      {fifo, "a FIFO (named pipe), not a file"},
      {folder, "a folder, not a file"},
      {"/dev/null", "a device, not a file"},
  };
  for (const auto& [name, cause] : kinds)
    for (bool (*import)(int32_t, const char*) : {&qm::ImportTextFile, &qm::ImportRawFile}) {
      SCOPED_TRACE(name);
      qm::test::FifoWatch watch(fifo);
      EXPECT_FALSE(import(0, name.c_str()));
      EXPECT_FALSE(watch.Stop()) << "the import waited for the other end of the FIFO";
      EXPECT_TRUE(AlertShown("Error opening file: " + name + " (" + cause + ")"));
      EXPECT_EQ(Samples(*Current_TraceBuffer[0].Samples, *Current_TraceBuffer[0].Samples + 64),
                before);
    }
}

TEST_F(TraceBufferOpsTest, RawExportReadsBackBitForBitAndTextExportHasWidth14) {
  Operation(1, 3);
  float* s = *Current_TraceBuffer[0].Samples;
  s[0] = 1.0f / 3.0f;
  s[1] = -1.25e-12f;
  s[2] = 7.0e20f;
  qm::RefreshTraceBuffer(0);
  const Samples written(s, s + kPoints);
  path = dir.file("tbuf_ops_export");
  ASSERT_TRUE(qm::ExportRawFile(0, path.c_str(), 1.0));
  qm::ClearTraceBuffer();
  ASSERT_TRUE(qm::ImportRawFile(0, path.c_str()));
  ASSERT_EQ(Current_TraceBuffer[0].Points, kPoints);
  EXPECT_EQ(std::memcmp(*Current_TraceBuffer[0].Samples, written.data(), 4 * kPoints), 0);

  ASSERT_TRUE(qm::ExportTextFile(0, path.c_str()));
  std::ifstream in(path);
  std::string line;
  std::vector<std::string> lines;
  while (std::getline(in, line))
    lines.push_back(line);
  ASSERT_EQ(lines.size(), size_t(kPoints));
  EXPECT_EQ(lines[0], " 3.3333334E-01");
  EXPECT_EQ(lines[1], "-1.2500000E-12");
  EXPECT_EQ(lines[3], " 6.0000000E+00");
  for (const std::string& l : lines)
    EXPECT_EQ(l.size(), 14u) << l;
}

TEST_F(TraceBufferOpsTest, FilesWithAccentedLettersInTheirNameExportAndImport) {
  Operation(1, 3);
  // "Müller" as the program holds it (Mac Roman) and as the system names the file (UTF-8).
  const std::string held = dir.file("M\x9Fller.asc"), named = dir.file("M\xC3\xBCller.asc");
  const struct {
    const char* kind;
    bool (*write)(const char*);
    bool (*read)(const char*);
  } cases[] = {
      {"text", [](const char* p) { return qm::ExportTextFile(0, p); },
       [](const char* p) { return qm::ImportTextFile(0, p); }},
      {"raw", [](const char* p) { return qm::ExportRawFile(0, p, 1.0); },
       [](const char* p) { return qm::ImportRawFile(0, p); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    qm::ClearTraceBuffer();
    Operation(1, 3);
    ASSERT_TRUE(c.write(held.c_str()));
    EXPECT_TRUE(std::ifstream(named).good());
    qm::ClearTraceBuffer();
    ASSERT_TRUE(c.read(held.c_str()));
    EXPECT_EQ(Current_TraceBuffer[0].Points, kPoints);
    EXPECT_EQ(Sample(kPoints - 1), 6.0f);
    std::remove(named.c_str());
  }
}

TEST_F(TraceBufferOpsTest, TextExportKeepsThePointUnderALocaleWithADecimalComma) {
  const std::string before = std::setlocale(LC_NUMERIC, nullptr);
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr &&
      std::setlocale(LC_NUMERIC, "fr_FR.UTF-8") == nullptr)
    GTEST_SKIP() << "no locale with a decimal comma installed";
  Operation(1, 3);
  (*Current_TraceBuffer[0].Samples)[0] = -1.25e-12f;
  path = dir.file("tbuf_ops_export");
  const bool written = qm::ExportTextFile(0, path.c_str());
  std::setlocale(LC_NUMERIC, before.c_str());
  ASSERT_TRUE(written);
  std::ifstream in(path);
  std::string first, second;
  std::getline(in, first);
  std::getline(in, second);
  EXPECT_EQ(first, "-1.2500000E-12");
  EXPECT_EQ(second, " 6.0000000E+00");
}

// ---- Igor waves and stimulus templates ----------------------------------------------------------

TEST_F(TraceBufferOpsTest, IgorWaveExportReadsBackAndNamesTheWaveAfterTheFile) {
  namespace pf = qm::platform;
  pf::SetScriptedResponses(true);
  Operation(1, 3);
  float* s = *Current_TraceBuffer[0].Samples;
  s[1] = -0.75f;
  s[kPoints - 1] = 1.0e-9f;
  qm::RefreshTraceBuffer(0);
  const Samples written(s, s + kPoints);
  const std::string file = dir.file("my wave.ibw");
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, file));
  qm::ExportTraceBuffer(3);
  EXPECT_STREQ(Current_TraceBuffer[0].ExportName, "my_wave");

  qm::ClearTraceBuffer();
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::OpenFile, file));
  qm::ImportTraceBuffer(3);
  EXPECT_STREQ(Current_TraceBuffer[0].ImportName, "my wave");
  ASSERT_EQ(Current_TraceBuffer[0].Points, kPoints);
  EXPECT_EQ(std::memcmp(*Current_TraceBuffer[0].Samples, written.data(), 4 * kPoints), 0);
  EXPECT_EQ(Current_TraceBuffer[0].Operation, 5);

  // A wave on a read-only medium (or without write permission) is read as well.
  qm::ClearTraceBuffer();
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::OpenFile, file));
  pf::FailFileCall(pf::FileCall::Open, 1, EROFS);
  qm::ImportTraceBuffer(3);
  pf::ResetFileCalls();
  ASSERT_EQ(Current_TraceBuffer[0].Points, kPoints);
  EXPECT_EQ(std::memcmp(*Current_TraceBuffer[0].Samples, written.data(), 4 * kPoints), 0);

  // Cancelling the chooser changes nothing.
  pf::QueueAnswer(pf::AnswerCancel(pf::PromptKind::OpenFile));
  qm::ImportTraceBuffer(3);
  EXPECT_EQ(std::memcmp(*Current_TraceBuffer[0].Samples, written.data(), 4 * kPoints), 0);
  pf::ResetResponder();
}

TEST_F(TraceBufferOpsTest, IgorWavesOfAnotherKindAreRefusedWithTheirMessage) {
  namespace pf = qm::platform;
  pf::SetScriptedResponses(true);
  // A version-2 header (126 bytes) and eight values: version, type code, point count.
  auto wave = [](int16_t version, int16_t type) {
    std::string bytes(126 + 8 * 8, '\0');
    std::memcpy(&bytes[0], &version, 2);
    std::memcpy(&bytes[16], &type, 2);
    const int32_t points = 8;
    std::memcpy(&bytes[58], &points, 4);
    const float one = 1.0f;
    for (int k = 0; k < 8; ++k) std::memcpy(&bytes[size_t(126 + 4 * k)], &one, 4);
    return bytes;
  };
  const struct {
    std::string bytes;
    const char* alert;
  } cases[] = {
      {wave(3, 2), "This IGOR-wave has an unknown format"},
      {wave(2, 4), "This IGOR-wave is not of type 4-byte real (float)"},
      {std::string(1, '\2'), "Error reading wave"},
  };
  auto waveFile = [&](const std::string& bytes) {
    const std::string file = dir.file("wave" + std::to_string(bytes.size()) + ".ibw");
    std::ofstream(file, std::ios::binary) << bytes;
    return file;
  };
  for (const auto& c : cases) {
    qm::AlertsShown().clear();
    pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::OpenFile, waveFile(c.bytes)));
    qm::ImportTraceBuffer(3);
    EXPECT_TRUE(AlertShown(c.alert)) << c.alert;
    EXPECT_EQ(Current_TraceBuffer[0].Points, 0) << c.alert;
    EXPECT_EQ(Sample(0), 0.0f);
  }
  // The same wave with its type code for 4-byte reals is taken.
  pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::OpenFile, waveFile(wave(2, 2))));
  qm::ImportTraceBuffer(3);
  EXPECT_EQ(Current_TraceBuffer[0].Points, 8);
  EXPECT_EQ(Sample(7), 1.0f);
  pf::ResetResponder();
}

TEST_F(TraceBufferOpsTest, TemplateExportScalesOnlyACurrentMonitorOfThePatchClampPrograms) {
  namespace pf = qm::platform;
  pf::SetScriptedResponses(true);
  const ProgramKind savedKind = ProgramKind_StimBase;
  const struct {
    ProgramKind kind;
    bool imon;
    double factor;
  } cases[] = {
      {PatchClampKind_StimBase, true, 999999999.9999996},
      {AnalysisKind_StimBase, true, 999999999.9999996},
      {BoardOnlyKind_StimBase, true, 1.0},
      {PatchClampKind_StimBase, false, 1.0},
  };
  for (const auto& c : cases) {
    ProgramKind_StimBase = c.kind;
    qm::ClearTraceBuffer();
    TraceRecord* source = TraceOf(2);
    source->DataKind = uint16_t(c.imon ? source->DataKind | 8u : source->DataKind & ~8u);
    Operation(1, 2);
    const std::string file =
        dir.file("stim" + std::to_string(int(c.kind)) + (c.imon ? "i" : "") + ".tpl");
    pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, file));
    qm::ExportTraceBuffer(4);
    std::ifstream in(file, std::ios::binary);
    Samples read(kPoints);
    in.read(reinterpret_cast<char*>(read.data()), 4 * kPoints);
    ASSERT_EQ(in.gcount(), 4 * kPoints);
    EXPECT_EQ(read[0], float(2.0 * c.factor)) << int(c.kind) << " " << c.imon;
  }
  ProgramKind_StimBase = savedKind;
  pf::ResetResponder();
}

TEST_F(TraceBufferOpsTest, FailedExportLeavesTheEarlierFile) {
  Operation(1, 3);
  path = WriteFile("earlier");
  // A full disk makes the write fail before the rename: the report names the file and why.
  qm::platform::FailFileCall(qm::platform::FileCall::Write, 1, ENOSPC);
  EXPECT_FALSE(qm::ExportTextFile(0, path.c_str()));
  qm::platform::ResetFileCalls();
  std::ifstream in(path);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), "earlier");
  ASSERT_FALSE(qm::AlertsShown().empty());
  EXPECT_EQ(qm::AlertsShown().back(), "Error writing file \"" + path + "\": disk full");
}

// The buffer's exports write only a plain file of the chosen name: a link (to a file elsewhere
// or to nothing), a FIFO or a file of several names there is refused with the name and the
// cause, and nothing changes anywhere.
TEST_F(TraceBufferOpsTest, ExportsNeverWriteThroughALink) {
  namespace fs = std::filesystem;
  namespace pf = qm::platform;
  pf::SetScriptedResponses(true);
  Operation(1, 3);
  qm::test::TempDir elsewhere;
  const std::string victim = elsewhere.file("victim.txt");
  qm::test::WriteFileBytes(victim, "not to be written\n");
  const std::string other = dir.file("other.txt");
  qm::test::WriteFileBytes(other, "nor this\n");
  const struct {
    const char* what;
    std::function<bool(const std::string&)> make;
    const char* cause;
  } kinds[] = {
      {"link to a file elsewhere", [&](const std::string& at) { return ::symlink(victim.c_str(), at.c_str()) == 0; },
       "is a symbolic link, not a plain file of its own"},
      {"link to nothing", [&](const std::string& at) { return ::symlink(elsewhere.file("none").c_str(), at.c_str()) == 0; },
       "is a symbolic link, not a plain file of its own"},
      {"hard link", [&](const std::string& at) { return ::link(other.c_str(), at.c_str()) == 0; },
       "has 2 names (hard links)"},
      {"FIFO", [&](const std::string& at) { return ::mkfifo(at.c_str(), 0600) == 0; },
       "is a FIFO (named pipe), not a plain file of its own"},
  };
  const char* names[] = {"ev.asc", "ev.bin", "ev.ibw", "ev.tpl"};
  for (int32_t kind = 1; kind <= 4; ++kind) {
    for (const auto& k : kinds) {
      SCOPED_TRACE(std::string(names[kind - 1]) + ": " + k.what);
      const std::string at = dir.file(names[kind - 1]);
      ASSERT_TRUE(k.make(at));
      qm::AlertsShown().clear();
      qm::ScriptChoiceAnswer(2);  // "Replace" when asked
      pf::QueueAnswer(pf::AnswerFile(pf::PromptKind::SaveFile, at));
      qm::ExportTraceBuffer(kind);
      bool told = false;
      for (const std::string& alert : qm::AlertsShown())
        told = told || alert.find("\"" + at + "\" " + k.cause) != std::string::npos;
      EXPECT_TRUE(told);
      // What stood there still stands.
      EXPECT_EQ(fs::symlink_status(at).type(), k.what[0] == 'l'   ? fs::file_type::symlink
                                               : k.what[0] == 'F' ? fs::file_type::fifo
                                                                  : fs::file_type::regular);
      fs::remove(at);
    }
  }
  EXPECT_EQ(qm::test::ReadFileBytes(victim), "not to be written\n");
  EXPECT_EQ(qm::test::ReadFileBytes(other), "nor this\n");
  EXPECT_FALSE(fs::exists(elsewhere.file("none")));
  pf::ResetResponder();
}

} // namespace
