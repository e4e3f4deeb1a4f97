#include "Display.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Alert.h"
#include "Buffer.h"
#include "DataFile.h"
#include "DisplayEngineRig.h"
#include "EncodeUt.h"
#include "FastGraph.h"
#include "GraphPoly.h"
#include "GraphTestWindow.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "LongMath.h"
#include "MarkerProcs.h"
#include "ModDialog.h"
#include "OsciDialog.h"
#include "Pulsed.h"
#include "Setup.h"
#include "StimBase.h"
#include "TempDir.h"
#include "TermIO.h"
#include "TraceBuffer.h"
#include "Tree.h"
#include "TreeDefs.h"
#include "TreeTools.h"

namespace qp = qm::platform;
using qm::test::GraphTestWindow;

namespace {

constexpr int32_t kWidth = 402, kHeight = 302;  // pixels 1 .. 400 and 1 .. 300 are drawable
constexpr RGBColor kRed{65535, 0, 0};
constexpr RGBColor kGreen{0, 65535, 0};
constexpr RGBColor kBlue{0, 0, 65535};
constexpr RGBColor kDimmed{40000, 40000, 40000};

bool IsWhite(qp::Color16 c) { return c == qp::kWhite16; }
bool IsBlack(qp::Color16 c) { return c.red < 2000 && c.green < 2000 && c.blue < 2000; }
bool IsRed(qp::Color16 c) { return c.red > 60000 && c.green < 2000 && c.blue < 2000; }
bool IsGreen(qp::Color16 c) { return c.green > 60000 && c.red < 2000 && c.blue < 2000; }

class DisplayTest : public qm::test::DisplayEngineRig {
 protected:
  void SetUp() override {
    qm::ResetAlertScript();
    qm::ConsoleAlertLines().clear();
    StartEngine(kWidth, kHeight, 1000, 16 * 1000, [](SettingsRecord& s) {
      s.GridRGB = kBlue;
      for (int i = 0; i < kTraceSlots_Setup; ++i) {
        s.TraceRGB[i] = i == 1 ? kRed : i == 2 ? kGreen : Black_Graphics;
        s.DimmedTraceRGB[i] = kDimmed;
        s.DispGain[i] = 1;
        s.DispOffset[i] = 0;
      }
      s.GridXdigits = s.GridYdigits = 6;
      s.MultiChannels = 0;
      s.StartTime = 0;
      s.EndTime = 1;
      s.FixedXWidth = s.FixedYScale = s.FreezeZeroLine = false;
    });
    series->PageWidth = 0.1;  // 100 samples of 1 ms
  }

  // A sweep of traces with counts and IDs 1 .. n holding the samples given (1 ms apart).
  SweepRecord* AddSweep(const std::vector<std::vector<float>>& traces) {
    SweepRecord* sweep = nullptr;
    EXPECT_TRUE(AddSweep_TreeTools(tree.DataTree, series, sweep, 0));
    series->NumberSweeps = Entries_Tree(series);
    for (size_t j = 0; j < traces.size(); ++j) {
      TraceRecord* t = nullptr;
      EXPECT_TRUE(AddTrace_TreeTools(tree.DataTree, sweep, t, int32_t(j + 1)));
      held.push_back(traces[j]);
      t->TraceCount = int32_t(j + 1);
      t->XInterval = 0.001;
      t->DataBuffer = held.back().data();
      t->DataPoints = t->LoadedPoints = int32_t(traces[j].size());
      t->YRange = 1;
    }
    return sweep;
  }
  TraceRecord* TraceOf(void* sweep, int32_t i) { return static_cast<TraceRecord*>(Get_Tree(sweep, i)); }
  static std::vector<float> Flat(int32_t n, float v) { return std::vector<float>(size_t(n), v); }

  // The pixel row of a world y in the screen window at the slot's scaling.
  int32_t Row(int32_t slot, double y) {
    const DisplayTraceSlot& s = State_StimBase.DisplayTraces[slot];
    SetScaling_Graphics(screen->root, s.XMin, s.YBottom, s.XMax, s.YTop);
    int32_t h = 0, v = 0;
    WindowToLocal_Graphics(screen->root, s.XMin, y, h, v);
    return v;
  }
  // Rows 1 .. 300 of column h that are not white.
  std::vector<int32_t> DarkRows(int32_t h) {
    std::vector<int32_t> rows;
    for (int32_t v = 1; v < kHeight - 1; ++v)
      if (!IsWhite(screen->port->pixel(h, v))) rows.push_back(v);
    return rows;
  }
  int32_t Painted() { return screen->CountNot(qp::kWhite16, 0, 0, kWidth, kHeight); }
  static std::vector<std::string>& Alerts() { return qm::ConsoleAlertLines(); }

  std::vector<std::vector<float>> held;
};

// ---- identity and visibility ------------------------------------------------------------------

TEST_F(DisplayTest, TracesAreFoundByCountAndIDInAnyOrderAndBuffersByTheirNumbers) {
  SweepRecord* sweep = AddSweep({Flat(10, 0), Flat(10, 0), Flat(10, 0)});
  // Stored out of count order: position 1 holds count 3, so the positional guess fails.
  TraceOf(sweep, 1)->TraceCount = 3;
  TraceOf(sweep, 3)->TraceCount = 1;
  TraceOf(sweep, 1)->TraceNumber = 7;
  TraceRecord* t = nullptr;
  ASSERT_TRUE(TraceCountToTrace_Display(sweep, 1, t));
  EXPECT_EQ(t, TraceOf(sweep, 3));
  ASSERT_TRUE(TraceCountToTrace_Display(sweep, 3, t));
  EXPECT_EQ(t, TraceOf(sweep, 1));
  ASSERT_TRUE(TraceIDToTrace_Display(sweep, 7, t));
  EXPECT_EQ(t, TraceOf(sweep, 1));
  EXPECT_FALSE(TraceCountToTrace_Display(sweep, 4, t));
  EXPECT_EQ(t, nullptr);

  int32_t count = 1;
  ASSERT_TRUE(NextTraceByTraceCount_Display(sweep, count, t));
  EXPECT_EQ(count, 2);
  EXPECT_EQ(t, TraceOf(sweep, 2));
  count = 3;
  EXPECT_FALSE(NextTraceByTraceCount_Display(sweep, count, t));

  // Counts 33 .. 36 are the trace buffers: found while they hold data, and loaded from their
  // own samples without the data file.
  EXPECT_FALSE(TraceCountToTrace_Display(sweep, 34, t));
  ASSERT_TRUE(qm::AllocateTraceBuffer(1));
  for (int i = 0; i < 20; ++i) (*Current_TraceBuffer[1].Samples)[i] = float(i);
  Current_TraceBuffer[1].Points = 20;
  qm::RefreshTraceBuffer(1);
  ASSERT_TRUE(TraceCountToTrace_Display(sweep, 34, t));
  EXPECT_EQ(t, Trace_TraceBuffer(1));
  t->TraceCount = 34;  // as a buffer set up for drawing carries it
  EXPECT_TRUE(LoadTrace_Display(series, sweep, t, true));
  EXPECT_EQ(State_StimBase.DisplayTraces[34].Trace, t);
  TraceRecord empty{};
  empty.TraceCount = 35;
  EXPECT_FALSE(LoadTrace_Display(series, sweep, &empty, true));
  empty.TraceCount = 37;
  EXPECT_FALSE(LoadTrace_Display(series, sweep, &empty, false));

  int32_t bytes = 0;
  EXPECT_FALSE(AllocateTempBuffer_Display(37, bytes));
  EXPECT_EQ(Alerts(), std::vector<std::string>{"Display - too may traces to display."});
}

TEST_F(DisplayTest, LeakTracesFollowTheirMainTraceAndParametricXHalvesAreNeverShown) {
  SweepRecord* sweep = AddSweep({Flat(10, 0), Flat(10, 0), Flat(10, 0), Flat(10, 0)});
  TraceRecord* main = TraceOf(sweep, 1);
  TraceRecord* leak = TraceOf(sweep, 2);
  main->LeakTraces = 2;
  main->LeakNumber = 1;
  leak->DataKind |= 2;
  leak->LeakTraces = 1;
  leak->TraceCount = 5;
  EXPECT_EQ(GetScaleIndex_Display(leak), 1);
  EXPECT_EQ(GetScaleIndex_Display(main), 1);
  TraceRecord* found = nullptr;
  ASSERT_TRUE(GetLeakTrace_Display(sweep, main, found));
  EXPECT_EQ(found, leak);
  ASSERT_TRUE(GetLeakToMainTrace_Display(leak, found));
  EXPECT_EQ(found, main);
  EXPECT_TRUE(Alerts().empty());
  leak->LeakNumber = 3;  // one of several single leaks
  EXPECT_TRUE(GetLeakTrace_Display(sweep, main, found));
  main->LeakTraces = 9;
  EXPECT_FALSE(GetLeakTrace_Display(sweep, main, found));
  EXPECT_EQ(Alerts(), (std::vector<std::string>{
                          "Warning - using single leak instead of averaged leak.",
                          "LoadTrace - leak trace not found."}));
  EXPECT_FALSE(GetLeakTrace_Display(sweep, leak, found));  // a leak has no leak: no message
  EXPECT_EQ(Alerts().size(), 2u);

  // The leak is hidden while "ShowLeak" is off and follows its main trace's "Show" bit.
  Settings_Setup.DrawKind[5] = 0;
  EXPECT_FALSE(IsVisible_Display(leak));
  Settings_Setup.ShowLeak = true;
  EXPECT_TRUE(IsVisible_Display(leak));
  Settings_Setup.DrawKind[1] = 0;
  EXPECT_FALSE(IsVisible_Display(leak));
  Settings_Setup.DrawKind[1] = DrawShow_Display;

  TraceRecord* x = TraceOf(sweep, 3);
  TraceRecord* y = TraceOf(sweep, 4);
  x->Ordinary = y->Ordinary = 0;
  y->XTrace = x->TraceNumber;
  EXPECT_TRUE(IsParametricXTrace_Display(x));
  EXPECT_TRUE(IsParametricYTrace_Display(y));
  EXPECT_EQ(GetParametricXTrace_Display(sweep, y), x);
  EXPECT_EQ(GetParametricYTrace_Display(sweep, x), y);
  EXPECT_TRUE(CanBeVisible_Display(x));
  EXPECT_FALSE(IsVisible_Display(x));
  EXPECT_TRUE(IsVisible_Display(y));
  y->Hidden = 1;
  EXPECT_FALSE(IsVisible_Display(y));
}

// ---- loading, paging and the cache ------------------------------------------------------------

TEST_F(DisplayTest, MemoryTracesAreCopiedAsTheyAreButNeverPastTheSlot) {
  SweepRecord* sweep = AddSweep({{1, 2, 3, 4}});
  TraceRecord* t = TraceOf(sweep, 1);
  ASSERT_TRUE(LoadTrace_Display(series, sweep, t, false));
  const DisplayTraceSlot& slot = State_StimBase.DisplayTraces[1];
  EXPECT_EQ(slot.Trace, t);
  EXPECT_EQ(slot.DataOffset, 0);
  EXPECT_EQ(slot.SampleBytes, 8 * 1000);
  EXPECT_EQ(std::vector<float>(slot.Samples, slot.Samples + 4), (std::vector<float>{1, 2, 3, 4}));
  float* const buffer = slot.Samples;

  // A trace holding more than the slot takes: the copy stops at the slot's end.
  std::vector<float> longer(5000, 7.0f);
  std::vector<float> guard(8 * 1000 / 4 + 16, -1.0f);
  t->DataBuffer = longer.data();
  t->LoadedPoints = t->DataPoints = 5000;
  ASSERT_TRUE(LoadTrace_Display(series, sweep, t, false));
  EXPECT_EQ(slot.Samples, buffer);  // allocated once, kept for the run
  EXPECT_EQ(slot.Samples[8 * 1000 / 4 - 1], 7.0f);
  EXPECT_EQ(Alerts(), std::vector<std::string>{});

  // Samples in the trace's own heap are drawn from there; the slot only records the trace.
  BufferHandle heap = Create_Buffer("OwnSamples", 2);
  void* own = nullptr;
  Allocate_Buffer(heap, 16, own);
  std::memcpy(own, std::vector<float>{9, 8, 7, 6}.data(), 16);
  t->DataBuffer = own;
  t->DataHeap = heap;
  t->BufferBytes = 16;
  t->LoadedPoints = t->DataPoints = 4;
  ASSERT_TRUE(LoadTrace_Display(series, sweep, t, false));
  EXPECT_EQ(GetTraceData_Display(series, sweep, t, false), own);
  EXPECT_EQ(slot.Samples[0], 7.0f);
  EXPECT_EQ(slot.Trace, t);
  t->DataHeap = nullptr;
  t->DataBuffer = nullptr;
  Delete_Buffer(heap);
}

TEST_F(DisplayTest, PagesMoveTheXWindowAndAPageBeyondTheTraceHoldsNothing) {
  double start = 0, end = 0;
  PageBounds_Display(series, start, end);
  EXPECT_DOUBLE_EQ(start, 0);
  EXPECT_DOUBLE_EQ(end, 0.1);
  State_Display.PageNumber = 3;
  Settings_Setup.StartTime = 0.5;
  PageBounds_Display(series, start, end);  // a half page wide, the third of them
  EXPECT_DOUBLE_EQ(start, 0.05 + 0.05 * 2);
  EXPECT_DOUBLE_EQ(end, 0.2);
  PageBounds_Display(nullptr, start, end);
  EXPECT_DOUBLE_EQ(start, 2);
  Settings_Setup.FixedXWidth = true;
  Settings_Setup.FixedXmin = -0.01;
  Settings_Setup.FixedXmax = 0.03;
  State_Display.PageNumber = 1;
  PageBounds_Display(series, start, end);  // a fixed window may start before 0
  EXPECT_DOUBLE_EQ(start, -0.01);
  AbsolutePageNumber_Display();
  EXPECT_DOUBLE_EQ(Settings_Setup.FixedXmin, 0);
  EXPECT_DOUBLE_EQ(Settings_Setup.FixedXmax, 0.04);
  Settings_Setup.FixedXWidth = false;
  Settings_Setup.StartTime = 0;

  // 250 samples need 2.5 pages of 100.
  SweepRecord* sweep = AddSweep({std::vector<float>(250, 0.5f)});
  TraceRecord* t = TraceOf(sweep, 1);
  EXPECT_DOUBLE_EQ(GetLastPage_Display(series, sweep), 2.5);
  EXPECT_EQ(GetLastPage_Display(nullptr, sweep), 0);

  // Page 4 starts at sample 300, beyond the trace's end: nothing held, nothing drawn.
  State_Display.PageNumber = 4;
  t->DataBuffer = nullptr;
  t->LoadedPoints = 0;
  ASSERT_TRUE(Trace_Display(group, series, sweep, t, true));
  EXPECT_EQ(t->FirstLoadedPoint, 250);
  EXPECT_EQ(t->LoadedPoints, 0);
  EXPECT_EQ(Painted(), 0);
  int32_t first = -1, count = -1;
  EXPECT_EQ(GetDataRange_Display(t, first, count), 0);
}

// A trace longer than the sample limit is read page by page. The samples read for a page
// include those just beyond its edges, so that the line runs through both edges of the window
// however the page's bounds fall between samples: a zoomed window on a long recording, 40
// samples across 400 pixels, and the pages of a half-second paging.
TEST_F(DisplayTest, APageReadFromALongTraceIsDrawnFromEdgeToEdge) {
  OpenDataFile();
  series->PageWidth = 0.5;
  std::vector<float> ramp(3000);  // 3 s at 1 ms, from -0.9 rising 0.0006 per sample
  for (int i = 0; i < 3000; ++i) ramp[size_t(i)] = -0.9f + 0.0006f * float(i);
  SweepRecord* sweep = AddSweep({ramp});
  TraceRecord* t = TraceOf(sweep, 1);
  t->DataFormat = 2;
  t->TimeOffset = -0.0002;  // the inputs sample a little before the outputs
  ASSERT_TRUE(StoreTrace_DataFile(t, false, false, true));
  t->DataBuffer = nullptr;
  t->LoadedPoints = 0;
  SettingsRecord& s = Settings_Setup;
  struct Case {
    bool fixed;
    double xMin, xMax, page;
  };
  for (const Case& c : {Case{true, 1.2345, 1.2745, 1}, Case{true, 2.1003, 2.1403, 1},
                        Case{false, 0, 0, 3}, Case{false, 0, 0, 4.5}}) {
    s.FixedXWidth = c.fixed;
    s.FixedXmin = c.xMin;
    s.FixedXmax = c.xMax;
    State_Display.PageNumber = c.page;
    FlushTraces_Display();
    Erase_Display(true, true);
    ASSERT_TRUE(Sweep_Display(group, series, sweep, true, false, false));
    ASSERT_GT(t->FirstLoadedPoint, 0);  // read from within the trace, not whole
    double start = 0, end = 0;
    PageBounds_Display(series, start, end);
    // The ramp's value at the first and the last column of the window.
    for (const auto& [h, x] : {std::pair{1, start}, std::pair{400, end}}) {
      const double v = -0.9 + 0.6 * (x - t->TimeOffset);
      const std::vector<int32_t> rows = DarkRows(h);
      ASSERT_FALSE(rows.empty()) << "page " << c.page << " from " << start << ": column " << h;
      EXPECT_LE(std::abs(rows.front() - Row(1, v)), 1) << "page from " << start << ", column " << h;
      EXPECT_TRUE(IsRed(screen->port->pixel(h, rows.front())));
    }
  }
}

// An earlier sweep of a recording has given its memory to the next sweep and keeps its samples
// in the file only: asked for what it holds, a stored trace is read from there.
TEST_F(DisplayTest, AStoredTraceWithoutSamplesIsReadFromTheFile) {
  OpenDataFile();
  std::vector<float> ramp(300);
  for (int i = 0; i < 300; ++i) ramp[size_t(i)] = float(i) / 300;
  SweepRecord* sweep = AddSweep({ramp});
  TraceRecord* t = TraceOf(sweep, 1);
  t->DataFormat = 2;
  ASSERT_TRUE(StoreTrace_DataFile(t, false, false, true));
  t->DataBuffer = nullptr;
  t->LoadedPoints = 0;
  ASSERT_TRUE(LoadTrace_Display(series, sweep, t, false));
  ASSERT_EQ(t->LoadedPoints, 300);
  EXPECT_FLOAT_EQ(State_StimBase.DisplayTraces[t->TraceCount].Samples[150], 0.5f);

  // One that is not stored has nothing the file could give back.
  SetStore_Tree(t, false);
  t->DataBuffer = nullptr;
  ASSERT_TRUE(LoadTrace_Display(series, sweep, t, false));
  EXPECT_EQ(t->LoadedPoints, 0);
}

TEST_F(DisplayTest, AStoredSweepIsReadOnceAndPagedFromItsSlot) {
  OpenDataFile();
  std::vector<float> ramp(300);
  for (int i = 0; i < 300; ++i) ramp[size_t(i)] = float(i) / 300;
  SweepRecord* sweep = AddSweep({ramp, Flat(300, -0.5f)});
  for (int j = 1; j <= 2; ++j) {
    TraceRecord* t = TraceOf(sweep, j);
    t->DataFormat = 2;
    ASSERT_TRUE(StoreTrace_DataFile(t, false, false, true));
    t->DataBuffer = nullptr;  // now only in the file
    t->LoadedPoints = 0;
  }
  ASSERT_TRUE(Sweep_Display(group, series, sweep, true, false, false));
  const int32_t painted = Painted();
  EXPECT_GT(painted, 0);
  // The whole trace fits the sample limit, so it was loaded whole.
  EXPECT_EQ(TraceOf(sweep, 1)->LoadedPoints, 300);
  EXPECT_EQ(State_StimBase.DisplayTraces[1].DataOffset, 0);
  EXPECT_TRUE(State_Display.LastSweepComplete);

  // Without the file the same page and the next are drawn from the slots.
  Close_IOBytes(tree.DataFile);
  Erase_Display(true, true);
  ASSERT_TRUE(Sweep_Display(group, series, sweep, true, false, false));
  EXPECT_EQ(Painted(), painted);
  State_Display.PageNumber = 2;
  EXPECT_TRUE(LoadTrace_Display(series, sweep, TraceOf(sweep, 1), true));
  int32_t first = 0, count = 0;
  GetDataRange_Display(TraceOf(sweep, 1), first, count);
  EXPECT_EQ(first, 100);
  EXPECT_EQ(count, 100);
  EXPECT_NEAR(CenterOffset_Display(TraceOf(sweep, 1), 0.1), 104.5 / 300, 1e-5);
  // A flushed slot has to read again, which now fails.
  FlushTraces_Display();
  EXPECT_EQ(State_StimBase.DisplayTraces[1].DataOffset, -1);
  EXPECT_FALSE(LoadTrace_Display(series, sweep, TraceOf(sweep, 1), true));
}

TEST_F(DisplayTest, WhileFrozenNothingIsDrawnAndTheSlotsKeepTheirContents) {
  SweepRecord* sweep = AddSweep({Flat(100, 0.5f)});
  ASSERT_TRUE(Sweep_Display(group, series, sweep, false, false, false));
  const int32_t painted = Painted();
  ASSERT_GT(painted, 0);
  DialogItem& freeze = osci.items[FreezeItem_OsciDialog];
  freeze.Kind = kSwitchItem;
  freeze.Variable = &freeze.OwnStore;  // the switch keeps its own value
  freeze.OwnStore.Boolean = true;
  EXPECT_EQ(GetOffScreenWindow_Display(), nullptr);
  TraceRecord* t = TraceOf(AddSweep({Flat(100, -0.5f)}), 1);
  EXPECT_TRUE(Trace_Display(group, series, GetParent_Tree(t), t, false));
  EXPECT_TRUE(Sweep_Display(group, series, GetParent_Tree(t), false, false, false));
  EXPECT_EQ(Painted(), painted);
  EXPECT_EQ(State_StimBase.DisplayTraces[1].Trace, TraceOf(sweep, 1));
  EXPECT_EQ(State_Display.LastSweep, sweep);
}

// A chirp's spectrum trace (255 frequencies from 97.65625 Hz on, on an X axis of its own) in a
// sweep of time traces: the oscilloscope's pages are times, which say nothing about frequencies,
// so the spectrum is shown over its own range, first frequency at the left, last at the right,
// alone as a trace target and beside the sweep's time traces; the time traces keep their page.
TEST_F(DisplayTest, ASpectrumTraceIsDrawnOverItsOwnFrequencyRange) {
  OpenDataFile();
  constexpr int32_t kBins = 255;
  constexpr double kF1 = 97.65625;
  std::vector<float> spectrum(kBins);
  for (int32_t i = 0; i < kBins; ++i) spectrum[size_t(i)] = -0.8f + 1.6f * float(i) / (kBins - 1);
  SweepRecord* sweep = AddSweep({Flat(100, 0.9f), spectrum});
  TraceRecord* time = TraceOf(sweep, 1);
  TraceRecord* spec = TraceOf(sweep, 2);
  spec->XInterval = spec->XStart = kF1;
  spec->OwnXAxis = true;
  Assign_Strings(spec->XUnit, "Hz");
  for (TraceRecord* t : {time, spec}) {
    t->DataFormat = 2;
    ASSERT_TRUE(StoreTrace_DataFile(t, false, false, true));
    t->DataBuffer = nullptr;
    t->LoadedPoints = 0;
  }
  // The column of sample i of the spectrum and the rows drawn green there.
  auto column = [&](int32_t i) {
    const DisplayTraceSlot& s = State_StimBase.DisplayTraces[2];
    SetScaling_Graphics(screen->root, s.XMin, s.YBottom, s.XMax, s.YTop);
    int32_t h = 0, v = 0;
    WindowToLocal_Graphics(screen->root, spec->TimeOffset + i * kF1, 0, h, v);
    return h;
  };
  auto expectSpectrum = [&](const char* what) {
    for (int32_t i : {0, 64, 127, 190, kBins - 1}) {
      const int32_t h = column(i);
      ASSERT_GE(h, 1) << what << ": sample " << i;
      ASSERT_LE(h, kWidth - 2) << what << ": sample " << i;
      std::vector<int32_t> green;
      for (int32_t v = 1; v < kHeight - 1; ++v)
        if (IsGreen(screen->port->pixel(h, v))) green.push_back(v);
      ASSERT_FALSE(green.empty()) << what << ": nothing at sample " << i << ", column " << h;
      const int32_t row = Row(2, spectrum[size_t(i)]);
      EXPECT_LE(green.front(), row + 1) << what << ": sample " << i;
      EXPECT_GE(green.back(), row - 1) << what << ": sample " << i;
      // A rising line is a few pixels high in a column, never a column of its own.
      EXPECT_LE(green.back() - green.front(), 4) << what << ": sample " << i;
    }
  };

  ASSERT_TRUE(Trace_Display(group, series, sweep, spec, true));
  EXPECT_EQ(spec->LoadedPoints, kBins);
  expectSpectrum("trace target");

  Erase_Display(true, true);
  FlushTraces_Display();
  ASSERT_TRUE(Sweep_Display(group, series, sweep, true, false, false));
  expectSpectrum("sweep");
  // The time trace keeps its page of 0.1 s: its level reaches across the window.
  for (int32_t h : {2, 200, 390}) EXPECT_TRUE(IsRed(screen->port->pixel(h, Row(1, 0.9)))) << h;
  // Paging goes over the time traces only: the frequencies are no time to page through.
  EXPECT_DOUBLE_EQ(GetLastPage_Display(series, sweep), 1);
}

// ---- Y scaling --------------------------------------------------------------------------------

TEST_F(DisplayTest, AFlatSeriesIsScaledToAThousandthOfTheTraceRangeAroundItsLevel) {
  Settings_Setup.AutoYScaling = true;
  for (int i = 0; i < 3; ++i) {
    TraceRecord* t = TraceOf(AddSweep({Flat(10, 0.2f)}), 1);
    t->YMin = t->YMax = 0.2;
    t->ValidYrange = true;
    t->YRange = 10;
  }
  TraceRecord* t = TraceOf(Get_Tree(series, 3), 1);
  FindSeriesYrange_Display(series, t);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_DOUBLE_EQ(TraceOf(Get_Tree(series, i), 1)->SeriesYMin, 0.2 - 0.01);
    EXPECT_DOUBLE_EQ(TraceOf(Get_Tree(series, i), 1)->SeriesYMax, 0.2 + 0.01);
  }
  // The slot's window then holds the level.
  ASSERT_TRUE(NewSeriesYrange_Display(t));
  EXPECT_LT(State_StimBase.DisplayTraces[1].YBottom, 0.2);
  EXPECT_GT(State_StimBase.DisplayTraces[1].YTop, 0.2);
  // Without any valid range the stored ranges stay.
  for (int i = 1; i <= 3; ++i) TraceOf(Get_Tree(series, i), 1)->ValidYrange = false;
  t->SeriesYMax = 5;
  FindSeriesYrange_Display(series, t);
  EXPECT_EQ(t->SeriesYMax, 5);
}

TEST_F(DisplayTest, AutoScalingKeepsTheWindowWithinTwoPercentAndFollowsDataBeyond) {
  Settings_Setup.AutoYScaling = true;
  TraceRecord* t = TraceOf(AddSweep({Flat(10, 0)}), 1);
  t->SeriesYMin = -1;
  t->SeriesYMax = 1;
  DisplayTraceSlot& slot = State_StimBase.DisplayTraces[1];
  ASSERT_TRUE(NewSeriesYrange_Display(t));
  EXPECT_DOUBLE_EQ(slot.YBottom, -1.04);
  EXPECT_DOUBLE_EQ(slot.YTop, 1.04);
  struct Case {
    double min, max;
    bool rescaled;
  } cases[] = {
      {-1.0, 1.0, false},    // the data lie inside by the margin
      {-1.03, 1.03, false},  // still inside the window
      {-1.01, 1.02, false},  // narrower, but by less than the margin
      {-1.05, 1.0, true},    // below the window
      {-0.5, 0.5, true},     // far narrower
  };
  for (const Case& c : cases) {
    slot.YBottom = -1.04;
    slot.YTop = 1.04;
    t->SeriesYMin = c.min;
    t->SeriesYMax = c.max;
    EXPECT_EQ(NewSeriesYrange_Display(t), c.rescaled) << c.min << " " << c.max;
  }
  // The zoom and centre of the series range.
  Settings_Setup.AutoGain[1] = 2;
  Settings_Setup.AutoOffset[1] = 0.5;
  t->SeriesYMin = 0;
  t->SeriesYMax = 4;
  ASSERT_TRUE(NewSeriesYrange_Display(t));
  EXPECT_DOUBLE_EQ(slot.YTop, 4 - 1 - 1 + 0.04);
  EXPECT_DOUBLE_EQ(slot.YBottom, 0 + 1 - 1 - 0.04);
  t->SeriesYMax = NaN_LongMath;
  EXPECT_FALSE(NewSeriesYrange_Display(t));
}

TEST_F(DisplayTest, FixedAndPlainScalingOfASlot) {
  TraceRecord* t = TraceOf(AddSweep({Flat(10, 0)}), 1);
  DisplayTraceSlot& slot = State_StimBase.DisplayTraces[1];
  t->YRange = 2;
  t->YOffset = 0.5;
  Settings_Setup.DispGain[1] = 4;
  Settings_Setup.DispOffset[1] = 0.25;
  SetYScaling_Display(series, t, true, false);
  EXPECT_DOUBLE_EQ(slot.YTop, 1.5 / 4 - 1);
  EXPECT_DOUBLE_EQ(slot.YBottom, -2.5 / 4 - 1);
  Settings_Setup.FreezeZeroLine = true;  // the offset is divided by the zoom
  SetYScaling_Display(series, t, true, false);
  EXPECT_DOUBLE_EQ(slot.YTop, 1.5 / 4 - 0.25);
  Settings_Setup.FixedYScale = true;
  Settings_Setup.AutoYScaling = true;  // the fixed mode is tested first
  Settings_Setup.FixedYmin[1] = -3;
  Settings_Setup.FixedYmax[1] = 7;
  SetYScaling_Display(series, t, true, false);
  EXPECT_EQ(slot.YBottom, -3);
  EXPECT_EQ(slot.YTop, 7);
}

// ---- drawing ----------------------------------------------------------------------------------

TEST_F(DisplayTest, ASweepIsDrawnOffScreenAndReachesTheScreenInOneCopy) {
  std::vector<float> ramp(100);
  for (int i = 0; i < 100; ++i) ramp[size_t(i)] = -0.8f + 0.016f * float(i);
  SweepRecord* sweep = AddSweep({Flat(100, 0.5f), ramp});
  ASSERT_TRUE(LoadTracesAndDrawGrids_Display(series, sweep, false, false, false));
  EXPECT_EQ(Painted(), 0);  // grids set up off screen only
  ASSERT_TRUE(Sweep_Display(group, series, sweep, false, false, false));
  // Trace 1 (red) lies at 0.5 across the page; trace 2 (green) rises under it.
  const int32_t row = Row(1, 0.5);
  EXPECT_TRUE(IsRed(screen->port->pixel(200, row)));
  int32_t greens = 0;
  for (int32_t h = 1; h <= 400; ++h)
    for (int32_t v : DarkRows(h)) greens += IsGreen(screen->port->pixel(h, v)) ? 1 : 0;
  EXPECT_GT(greens, 100);
  EXPECT_EQ(State_Display.LastTrace, TraceOf(sweep, 1));  // the first trace is drawn last
  EXPECT_TRUE(Dialog_OsciDialog.NeedsUpdate);

  // Drawn again as the last sweep over a cleared screen gives the same picture.
  const int32_t painted = Painted();
  Erase_Display(true, true);
  EXPECT_EQ(Painted(), 0);
  LastSweep_Display();
  EXPECT_EQ(Painted(), painted);
}

TEST_F(DisplayTest, ThreeChannelsAreStackedInBandsWithBlackSeparators) {
  Settings_Setup.MultiChannels = 3;
  // Every trace spans the whole window; each is clipped to its own band.
  std::vector<float> zigzag(100);
  for (int i = 0; i < 100; ++i) zigzag[size_t(i)] = i % 2 ? 0.95f : -0.95f;
  SweepRecord* sweep = AddSweep({zigzag, zigzag, zigzag});
  Settings_Setup.TraceRGB[3] = kBlue;
  ASSERT_TRUE(Sweep_Display(group, series, sweep, false, false, false));
  const int32_t top = Row(1, 1), bottom = Row(1, -1);
  const int32_t third = (bottom - top) / 3;
  auto colourRows = [&](bool (*is)(qp::Color16)) {
    int32_t lo = kHeight, hi = -1;
    for (int32_t h = 10; h <= 390; ++h)
      for (int32_t v : DarkRows(h))
        if (is(screen->port->pixel(h, v))) lo = std::min(lo, v), hi = std::max(hi, v);
    return std::pair<int32_t, int32_t>(lo, hi);
  };
  auto [redTop, redBottom] = colourRows(IsRed);
  EXPECT_GE(redTop, top - 1);
  EXPECT_LE(redBottom, top + third + 1);  // slot 1 in the top third
  auto [blueTop, blueBottom] = colourRows([](qp::Color16 c) {
    return c.blue > 60000 && c.red < 2000 && c.green < 2000;
  });
  EXPECT_GE(blueTop, bottom - third - 1);  // slot 3 in the bottom third
  EXPECT_LE(blueBottom, bottom + 1);
  // The separators at the tops of bands 2 and 3 are black across the window.
  for (int32_t k : {2, 3}) {
    const int32_t v = Row(1, -1 + (4.0 - k) * 2 / 3);
    int32_t black = 0, white = 0;
    for (int32_t h = 5; h <= 395; ++h) {
      black += IsBlack(screen->port->pixel(h, v)) ? 1 : 0;
      white += IsWhite(screen->port->pixel(h, v)) ? 1 : 0;
    }
    EXPECT_EQ(white, 0) << k;  // the traces cross it here and there
    EXPECT_GT(black, 300) << k;
  }
}

TEST_F(DisplayTest, TheThreeDColourScaleRunsFromBlackToRed) {
  struct Case {
    double value;
    RGBColor colour;
  } cases[] = {{-1, {0, 0, 0}},           {-2, {0, 0, 0}},           {-0.6, {0, 0, 65535}},
               {-0.2, {0, 65535, 65535}}, {0.2, {0, 65535, 0}},      {0.6, {65535, 65535, 0}},
               {1, {65535, 0, 0}},        {3, {65535, 0, 0}}};
  for (const Case& c : cases) {
    const RGBColor got = qm::DisplayColorOfValue(c.value, -1, 1);
    EXPECT_NEAR(got.red, c.colour.red, 2) << c.value;
    EXPECT_NEAR(got.green, c.colour.green, 2) << c.value;
    EXPECT_NEAR(got.blue, c.colour.blue, 2) << c.value;
  }
  // In a colour window a sample at the top is a red strip, one at the bottom a black one.
  Settings_Setup.Graph3D = Graph3DColor_Display;
  std::vector<float> steps(100, -1.0f);
  for (int i = 50; i < 100; ++i) steps[size_t(i)] = 0.999f;
  SweepRecord* sweep = AddSweep({steps});
  ASSERT_TRUE(Sweep_Display(group, series, sweep, false, false, false));
  const int32_t middle = (Row(1, 1) + Row(1, -1)) / 2;
  EXPECT_TRUE(IsBlack(screen->port->pixel(100, middle)));
  EXPECT_TRUE(IsRed(screen->port->pixel(300, middle)));
}

TEST_F(DisplayTest, OverlaidSweepsGreyTheLastOneAndANewSeriesErases) {
  Settings_Setup.OverlaySweeps = true;
  Settings_Setup.GrayBackTrace = true;
  SweepRecord* first = AddSweep({Flat(100, 0.5f)});
  SweepRecord* second = AddSweep({Flat(100, -0.5f)});
  ASSERT_TRUE(Sweep_Display(group, series, first, false, false, false));
  ASSERT_TRUE(Sweep_Display(group, series, second, false, false, false));
  EXPECT_FALSE(IsWhite(screen->port->pixel(200, Row(1, 0.5))));
  EXPECT_FALSE(IsRed(screen->port->pixel(200, Row(1, 0.5))));  // dimmed
  EXPECT_TRUE(IsRed(screen->port->pixel(200, Row(1, -0.5))));
  // A sweep of another series starts a fresh picture.
  SeriesRecord* next = nullptr;
  ASSERT_TRUE(AddSeries_TreeTools(tree.DataTree, group, next, 0));
  next->PageWidth = 0.1;
  SeriesRecord* saved = series;
  series = next;
  SweepRecord* third = AddSweep({Flat(100, 0.0f)});
  ASSERT_TRUE(Sweep_Display(group, series, third, false, false, false));
  series = saved;
  EXPECT_TRUE(IsWhite(screen->port->pixel(200, Row(1, 0.5))));
  EXPECT_TRUE(IsWhite(screen->port->pixel(200, Row(1, -0.5))));
  EXPECT_TRUE(IsRed(screen->port->pixel(200, Row(1, 0))));
}

// ---- labels and markers -----------------------------------------------------------------------

TEST(DisplayLabels, GridValuesAndNumbersWithUnits) {
  InitModule_EncodeUt();
  char text[80];
  qm::DisplayGridValueText(0.04, 0.5, "V", 6, text, 79);  // within a tenth of the step
  EXPECT_STREQ(text, "   0.0 V");
  qm::DisplayGridValueText(-0.04, 0.1, "V", 6, text, 79);
  EXPECT_STREQ(text, " -40.0 mV");
  qm::DisplayNumberWithUnit(0.01, "V", 6, text, 79);
  EXPECT_STREQ(text, "10.0 mV");
  qm::DisplayNumberWithUnit(2, "s", 6, text, 79);
  EXPECT_STREQ(text, "2.00 s");
  qm::DisplayNumberWithUnit(0.01, "V", 3, text, 79);  // too few digits still gives a number
  EXPECT_STREQ(text, "10.0 mV");
  // Beyond the prefix letters the number stays in exponent form, its digits whole.
  qm::DisplayNumberWithUnit(1e30, "V", 6, text, 79);
  EXPECT_STREQ(text, "1.00E+30 V");
  qm::DisplayNumberWithUnit(-2e-27, "A", 6, text, 79);
  EXPECT_STREQ(text, "-2.00E-27 A");
}

TEST_F(DisplayTest, LabelsOnlyGivesEveryTraceItsOwnScaleBarColumn) {
  Settings_Setup.GridMode = 0;
  SweepRecord* sweep = AddSweep({Flat(100, 5), Flat(100, 5)});  // samples off the window
  ASSERT_TRUE(Sweep_Display(group, series, sweep, false, false, false));
  // The vertical bars stand in two columns: red for trace 1, green for trace 2, green right.
  int32_t redLeft = kWidth, greenLeft = kWidth;
  for (int32_t h = 1; h <= 400; ++h)
    for (int32_t v : DarkRows(h)) {
      if (IsRed(screen->port->pixel(h, v))) redLeft = std::min(redLeft, h);
      if (IsGreen(screen->port->pixel(h, v))) greenLeft = std::min(greenLeft, h);
    }
  ASSERT_LT(redLeft, kWidth);
  ASSERT_LT(greenLeft, kWidth);
  EXPECT_GT(greenLeft, redLeft + 10);
}

TEST_F(DisplayTest, AGridLabelsTheStepAndTheZeroLineIsDrawn) {
  Settings_Setup.GridMode = 2;
  Settings_Setup.ZeroLine = true;
  SweepRecord* sweep = AddSweep({Flat(100, 5)});
  ASSERT_TRUE(Sweep_Display(group, series, sweep, false, false, false));
  // Dotted grid lines and the solid zero line, all in the grid colour.
  const int32_t zero = Row(1, 0);
  int32_t blue = 0;
  for (int32_t h = 5; h <= 395; ++h) blue += screen->port->pixel(h, zero).blue > 60000 ? 1 : 0;
  EXPECT_GT(blue, 380);
  int32_t dotted = 0;
  const int32_t gridRow = Row(1, 0.4);
  for (int32_t h = 100; h <= 300; ++h) dotted += IsWhite(screen->port->pixel(h, gridRow)) ? 0 : 1;
  EXPECT_GT(dotted, 20);
  EXPECT_LT(dotted, 190);
}

// Values too long for every other grid line are thinned further: along the label row no run of
// ink is wider than one value, so none runs into the next, and none is cut at the right edge.
TEST_F(DisplayTest, GridValuesAlongXNeverRunIntoEachOther) {
  Settings_Setup.GridMode = 2;
  Settings_Setup.GridXdigits = 12;
  SweepRecord* sweep = AddSweep({Flat(100, 5)});
  ASSERT_TRUE(Sweep_Display(group, series, sweep, false, false, false));
  const DisplayTraceSlot& s = State_StimBase.DisplayTraces[1];
  const int32_t baseline = Row(1, s.YBottom + 0.03 * (s.YTop - s.YBottom));
  // The widest value and a blank in pixels.
  SetScaling_Graphics(offscreen, 0, 0, kWidth, kHeight);
  double widest = 0;
  char text[80];
  for (double x = 0.01; x < 0.1; x += 0.01) {
    qm::DisplayGridValueText(x, 0.01, "s", 12, text, 79);
    widest = std::max(widest, TextWidth_Graphics(offscreen, text, int(std::strlen(text))));
  }
  const double blank = TextWidth_Graphics(offscreen, " ", 1);
  ASSERT_GT(widest, 4 * (kWidth - 2) / 10.0 / 2);  // wider than two grid steps of 10 ms
  // Columns with grid-blue ink in the label row, the vertical grid lines left out.
  auto column = [&](double x) {
    int32_t h = 0, v = 0;
    SetScaling_Graphics(screen->root, s.XMin, s.YBottom, s.XMax, s.YTop);
    WindowToLocal_Graphics(screen->root, x, s.YBottom, h, v);
    return h;
  };
  std::vector<bool> ink(kWidth, false);
  for (int32_t h = 1; h < kWidth - 1; ++h)
    for (int32_t v = baseline - 14; v <= baseline + 3; ++v)
      if (screen->port->pixel(h, v).blue > 60000 && screen->port->pixel(h, v).red < 2000)
        ink[size_t(h)] = true;
  for (double x = 0; x <= 0.1; x += 0.01)
    for (int32_t d = -1; d <= 1; ++d)
      if (int32_t h = column(x) + d; h >= 0 && h < kWidth) ink[size_t(h)] = false;
  // Runs of ink that gaps narrower than two blanks do not separate.
  int32_t runs = 0, start = -1, last = -1;
  for (int32_t h = 0; h < kWidth; ++h) {
    if (!ink[size_t(h)]) continue;
    if (start < 0 || h - last > 2 * blank) {
      if (start >= 0) {
        EXPECT_LE(last - start, widest + 2) << start;
      }
      start = h;
      ++runs;
    }
    last = h;
  }
  ASSERT_GE(start, 0);
  EXPECT_LE(last - start, widest + 2) << start;
  EXPECT_GE(runs, 2);
  // The value at the right edge would be cut there: it is left out.
  EXPECT_LT(last, kWidth - 6);
}

TEST_F(DisplayTest, AMarkerBeforeTheWindowDrawsNoLineButKeepsItsLabelInside) {
  SweepRecord* sweep = AddSweep({Flat(100, 5)});
  sweep->Time = 1000;
  OpenDataFile();
  char error[128];
  int32_t index = 0;
  ASSERT_TRUE(AddMarker_MarkerProcs(0, 0, 1000.02, "early", 5, index, error)) << error;
  // Slot 1 shows 0 .. 0.1 s of the sweep; the window is drawn shifted by an X start of 0.05,
  // so the marker at 0.02 s lies left of it.
  DisplayTraceSlot& slot1 = State_StimBase.DisplayTraces[1];
  slot1.XMin = 0;
  slot1.XMax = 0.1;
  SetScaling_Graphics(offscreen, 0.05, -1, 0.15, 1);
  DrawEventMarkers_Display(sweep, offscreen, Black_Graphics);
  Update_FastGraph(offscreen);
  int32_t firstColumn = kWidth, tallest = 0;
  for (int32_t h = 1; h <= 400; ++h) {
    const auto rows = DarkRows(h);
    if (!rows.empty()) firstColumn = std::min(firstColumn, h);
    tallest = std::max<int32_t>(tallest, int32_t(rows.size()));
  }
  ASSERT_LT(firstColumn, kWidth);
  EXPECT_LE(firstColumn, 6);        // the label starts at the left edge
  EXPECT_LT(tallest, kHeight / 4);  // no line crosses the window
  // A marker inside the window gets its line over the whole height.
  ASSERT_TRUE(AddMarker_MarkerProcs(0, 3, 1000.1, "late", 4, index, error)) << error;
  DrawEventMarkers_Display(sweep, offscreen, Black_Graphics);
  Update_FastGraph(offscreen);
  int32_t h = 0, v = 0;
  WindowToLocal_Graphics(offscreen, 0.1, 0, h, v);
  EXPECT_GT(int32_t(DarkRows(h).size()), kHeight - 10);
}

TEST_F(DisplayTest, AParametricPairIsDrawnAsOneCurveAndItsXHalfNeverAlone) {
  std::vector<float> xs(100), ys(100, 0.5f);
  for (int i = 0; i < 100; ++i) xs[size_t(i)] = 0.001f * float(i);  // X values across the page
  SweepRecord* sweep = AddSweep({Flat(100, 5), Flat(100, 5), xs, ys});
  TraceRecord* x = TraceOf(sweep, 3);
  TraceRecord* y = TraceOf(sweep, 4);
  x->Ordinary = y->Ordinary = 0;
  y->XTrace = x->TraceNumber;
  ASSERT_TRUE(Sweep_Display(group, series, sweep, false, false, false));
  // The Y half: a horizontal line at 0.5 over the X values.
  int32_t dark = 0;
  const int32_t row = Row(4, 0.5);
  for (int32_t h = 5; h <= 390; ++h) dark += IsWhite(screen->port->pixel(h, row)) ? 0 : 1;
  EXPECT_GT(dark, 370);
  // The X half drawn over time would rise through the middle of the window.
  EXPECT_TRUE(IsWhite(screen->port->pixel(200, Row(3, 0.05))));
}

TEST_F(DisplayTest, ThreeDOverlaysShiftEachLaterSweepToTheRight) {
  Settings_Setup.Graph3D = Graph3DOn_Display;
  Settings_Setup.OverlaySweeps = true;
  Settings_Setup.GraphdX = 0.5;
  Settings_Setup.GraphdY = 0;
  SweepRecord* first = AddSweep({Flat(50, 0.5f)});  // the first half of the page
  SweepRecord* second = AddSweep({Flat(50, 0.5f)});
  ASSERT_TRUE(Sweep_Display(group, series, first, false, false, false));
  const int32_t row = Row(1, 0.5);
  EXPECT_TRUE(IsWhite(screen->port->pixel(300, row)));
  ASSERT_TRUE(Sweep_Display(group, series, second, false, false, false));
  EXPECT_TRUE(IsRed(screen->port->pixel(100, row)));  // the first sweep stays
  EXPECT_TRUE(IsRed(screen->port->pixel(300, row)));  // the second lies half a page right
}

TEST_F(DisplayTest, TraceBuffersAreDrawnOverTheGridAndRemovedInTheBackground) {
  SweepRecord* sweep = AddSweep({Flat(100, 0.5f)});
  ASSERT_TRUE(Sweep_Display(group, series, sweep, false, false, false));
  ASSERT_TRUE(qm::AllocateTraceBuffer(0));
  for (int i = 0; i < 100; ++i) (*Current_TraceBuffer[0].Samples)[i] = 0.25f;
  Current_TraceBuffer[0].Points = 100;
  qm::AdoptTraceRecord(0, TraceOf(sweep, 1));  // as a copy of trace 1 would
  qm::RefreshTraceBuffer(0);
  ASSERT_EQ(Trace_TraceBuffer(0)->TraceCount, 33);
  Settings_Setup.TraceRGB[33] = kGreen;
  DrawTBuffer_Display(series, sweep, 0, false);
  const int32_t row = Row(33, 0.25);
  EXPECT_TRUE(IsGreen(screen->port->pixel(200, row)));
  EXPECT_TRUE(IsRed(screen->port->pixel(200, Row(1, 0.5))));
  EXPECT_EQ(Settings_Setup.DrawKind[33], DrawShow_Display | DrawVector_Display);  // restored
  DrawTBuffer_Display(series, sweep, 0, true);
  EXPECT_TRUE(IsWhite(screen->port->pixel(200, row)));
  EXPECT_TRUE(IsRed(screen->port->pixel(200, Row(1, 0.5))));
}

TEST_F(DisplayTest, TheLastSeriesIsDrawnAgainAndMarkedOnlySkipsUnmarkedTargets) {
  Settings_Setup.OverlaySweeps = true;
  OpenDataFile();
  SweepRecord* first = AddSweep({Flat(100, 0.5f)});
  SweepRecord* second = AddSweep({Flat(100, -0.5f)});
  for (SweepRecord* sweep : {first, second}) {
    TraceRecord* t = TraceOf(sweep, 1);
    t->DataFormat = 2;
    ASSERT_TRUE(StoreTrace_DataFile(t, false, false, true));
  }
  ASSERT_TRUE(Sweep_Display(group, series, second, false, false, false));
  Erase_Display(true, true);
  ASSERT_TRUE(LastSeries_Display());  // read from the file
  EXPECT_TRUE(IsRed(screen->port->pixel(200, Row(1, 0.5))));
  EXPECT_TRUE(IsRed(screen->port->pixel(200, Row(1, -0.5))));
  EXPECT_EQ(State_Display.LastSweep, second);
  EXPECT_TRUE(State_Display.LastSweepComplete);

  Erase_Display(true, true);
  State_Display.ShowMarkedOnly = true;
  SetMark_Tree(first, true);
  SetMark_Tree(TraceOf(first, 1), true);
  EXPECT_TRUE(Sweep_Display(group, series, second, false, false, false));
  EXPECT_TRUE(Trace_Display(group, series, second, TraceOf(second, 1), false));
  EXPECT_EQ(Painted(), 0);
  // The first sweep's samples went with slot 1 to the second sweep: they come from the file.
  ASSERT_TRUE(Sweep_Display(group, series, first, false, false, false));
  EXPECT_TRUE(IsRed(screen->port->pixel(200, Row(1, 0.5))));
  EXPECT_TRUE(IsWhite(screen->port->pixel(200, Row(1, -0.5))));
}

TEST_F(DisplayTest, LabelColumnsAreSizedForAtLeastFiveDigits) {
  Settings_Setup.GridMode = 0;
  SweepRecord* sweep = AddSweep({Flat(100, 5), Flat(100, 5)});
  auto picture = [&](int16_t digits) {
    Settings_Setup.GridXdigits = digits;
    Erase_Display(true, true);
    EXPECT_TRUE(Sweep_Display(group, series, sweep, false, false, false));
    std::vector<bool> dark;
    for (int32_t v = 0; v < kHeight; ++v)
      for (int32_t h = 0; h < kWidth; ++h) dark.push_back(!IsWhite(screen->port->pixel(h, v)));
    return dark;
  };
  const auto five = picture(5);
  EXPECT_EQ(picture(3), five);
  EXPECT_NE(picture(9), five);
}

TEST_F(DisplayTest, WipeEmptiesTheStatisticsAndTheTestScaleWarningShowsOnlyRealScaling) {
  SweepRecord* sweep = AddSweep({Flat(100, 0.5f)});
  ASSERT_TRUE(Sweep_Display(group, series, sweep, false, false, false));
  std::strcpy(osci.items[StatisticsItem_OsciDialog].Text, "1_1_1 of 1");
  Wipe_Display();
  EXPECT_STREQ(osci.items[StatisticsItem_OsciDialog].Text, "");
  EXPECT_EQ(Painted(), 0);
  EXPECT_TRUE(State_Display.Erased);
  for (const DisplayTraceSlot& slot : State_StimBase.DisplayTraces) EXPECT_FALSE(slot.Drawn);

  State_Display.TestVavarMode = 1;
  State_Display.TestScaleFactor = 1.05;  // within a tenth of 1: no warning
  TestVavarWarning_Display();
  EXPECT_EQ(Painted(), 0);
  State_Display.TestScaleFactor = 2;
  TestVavarWarning_Display();
  int32_t red = 0;
  for (int32_t v = 1; v < kHeight / 4; ++v)
    for (int32_t h = kWidth * 3 / 4; h < kWidth - 1; ++h) red += IsRed(screen->port->pixel(h, v)) ? 1 : 0;
  EXPECT_GT(red, 10);
  EXPECT_EQ(Painted(), red);  // only there
}

}  // namespace

