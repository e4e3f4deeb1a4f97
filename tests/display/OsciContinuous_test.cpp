#include "OsciContinuous.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

#include "Continuous.h"
#include "Display.h"
#include "FastGraph.h"
#include "AppRuntime.h"
#include "DrawPort.h"
#include "GraphBase.h"
#include "Graphics.h"
#include "ModWindow.h"
#include "ModDialog.h"
#include "OsciDialog.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "StimRun.h"
#include "GraphTestWindow.h"
#include "SweepSeriesFixture.h"

namespace qp = qm::platform;

namespace {

constexpr int32_t kWidth = 402, kHeight = 302;  // pixels 1 .. 400 and 1 .. 300 are drawable
constexpr RGBColor kRed{65535, 0, 0};
constexpr RGBColor kDimmed{40000, 40000, 40000};

bool IsWhite(qp::Color16 c) { return c == qp::kWhite16; }
bool IsRed(qp::Color16 c) { return c.red > 60000 && c.green < 2000 && c.blue < 2000; }
bool IsGrey(qp::Color16 c) {
  return c.red > 30000 && c.red < 50000 && c.green == c.red && c.blue == c.red;
}

// A continuous sweep in demo mode drawn into an oscilloscope drawing area (an off-screen
// picture over a screen window): 0.5 s at 0.5 V, then a continuous segment, sampled at 0.1 ms,
// pages of 0.4 s, trace 1 red in a fixed window from -1 to 1.
class OsciContinuousTest : public qm::test::SweepSeriesTest {
 protected:
  void SetUp() override {
    SweepSeriesTest::SetUp();
    screen = std::make_unique<qm::test::GraphTestWindow>(kWidth, kHeight, false);
    offscreen = CreateOffscreenWindow_FastGraph(screen->root);
    SettingsRecord& s = Settings_Setup;
    s.OsciBackRGB = White_Graphics;
    for (int i = 0; i < kTraceSlots_Setup; ++i) {
      s.TraceRGB[i] = i == 1 ? kRed : Black_Graphics;
      s.DimmedTraceRGB[i] = kDimmed;
      s.DrawKind[i] = DrawShow_Display | DrawVector_Display;
      s.FixedYmin[i] = -1;
      s.FixedYmax[i] = 1;
      s.DigBandwidth[i] = 0;
    }
    s.GridMode = 3;
    s.ZeroLine = false;
    s.MultiChannels = 0;
    s.Graph3D = 0;
    s.FixedYScale = true;
    s.AutoYScaling = false;
    s.FixedXWidth = true;
    s.FixedXmin = 0;
    s.FixedXmax = 0.4;
    s.OverlayTraces = s.OverlaySweeps = s.OverlayAll = s.OverlayPages = false;
    s.GrayBackTrace = true;
    InitModule_Display();
    osci.Install(45, 43, screen->root, offscreen);
    InitModule_OsciContinuous();
  }
  void TearDown() override {
    Dialog_OsciDialog = {};
    InitModule_Display();
    screen.reset();
    SweepSeriesTest::TearDown();  // puts the default services back
  }

  void StartSweep() {
    OpenFile();
    StimulationRecord* s = Sequence("Pages", 1e-4, {0.5, 1.0}, {0.5, 0.5});
    Segment(s, 1, 2)->Class = SegmentClass::Continuous;
    Refresh(s);
    ASSERT_TRUE(SetUpDemoSweep(s)) << qm::console_record::Text();
  }
  void EndSweep() {
    bool repeat = false;
    EndOfSeries_StimRun(repeat, true);
    CloseFiles_FileIO(false);
  }
  // The pixel row of y and the column of x in slot 1's window.
  int32_t Row(double y) {
    const DisplayTraceSlot& s = State_StimBase.DisplayTraces[1];
    SetScaling_Graphics(screen->root, s.XMin, s.YBottom, s.XMax, s.YTop);
    int32_t h = 0, v = 0;
    WindowToLocal_Graphics(screen->root, s.XMin, y, h, v);
    return v;
  }
  int32_t Column(double x) {
    const DisplayTraceSlot& s = State_StimBase.DisplayTraces[1];
    SetScaling_Graphics(screen->root, s.XMin, s.YBottom, s.XMax, s.YTop);
    int32_t h = 0, v = 0;
    WindowToLocal_Graphics(screen->root, x, s.YBottom, h, v);
    return h;
  }
  // The pixel at x seconds into the page shown.
  qp::Color16 At(double x, double y) {
    return screen->port->pixel(Column(State_StimBase.DisplayTraces[1].XMin + x), Row(y));
  }
  int32_t Painted() { return screen->CountNot(qp::kWhite16, 0, 0, kWidth, kHeight); }

  std::unique_ptr<qm::test::GraphTestWindow> screen;
  GraphWindow offscreen = nullptr;
  qm::test::OsciAreaRecord osci;
};

TEST_F(OsciContinuousTest, APageFillsFromTheLeftAndTheNextStartsOverTheGreyedOne) {
  StartSweep();
  EXPECT_EQ(Painted(), 0);
  // Half a page: the trace reaches the middle of the window, the right half is empty.
  for (int i = 0; i < 20; ++i) ASSERT_FALSE(ReadNow_Continuous(100));
  EXPECT_EQ(Run_Continuous.UpdatesDone, 4);
  EXPECT_TRUE(Dialog_OsciDialog.NeedsUpdate);
  EXPECT_TRUE(IsRed(At(0.02, 0.5)));
  EXPECT_TRUE(IsRed(At(0.18, 0.5)));
  EXPECT_TRUE(IsWhite(At(0.3, 0.5)));
  EXPECT_TRUE(IsWhite(At(0.1, 0.0)));
  // The full page turns it over: without overlaid pages the next one starts on a clear window.
  for (int i = 0; i < 25; ++i) ASSERT_FALSE(ReadNow_Continuous(100));
  EXPECT_EQ(Run_Continuous.Page, 2);
  EXPECT_EQ(State_Display.PageNumber, 2);

  EXPECT_TRUE(IsRed(At(0.02, 0.5)));
  EXPECT_TRUE(IsWhite(At(0.3, 0.5)));
  EndSweep();

  // With overlaid pages the last page stays, dimmed, under the new one.
  Settings_Setup.OverlayPages = true;
  qm::test::SetDataFile(dir.file("second") + ".dat");
  StartSweep();
  for (int i = 0; i < 45; ++i) ASSERT_FALSE(ReadNow_Continuous(100));
  EXPECT_EQ(Run_Continuous.Page, 2);
  EXPECT_TRUE(IsRed(At(0.02, 0.5)));
  EXPECT_TRUE(IsGrey(At(0.3, 0.5)));
  EndSweep();
}

TEST_F(OsciContinuousTest, CentringMovesTheTraceToTheMiddleAndTheLastPageStaysInItsSlot) {
  StartSweep();
  for (int i = 0; i < 20; ++i) ASSERT_FALSE(ReadNow_Continuous(100));
  ASSERT_TRUE(IsRed(At(0.1, 0.5)));
  EXPECT_TRUE(AutoCenter_Continuous(true));
  // The window is centred on the mean, 0.5: erased now, the trace in the middle row after the
  // next update.
  EXPECT_NEAR(Settings_Setup.FixedYmin[1] + Settings_Setup.FixedYmax[1], 1.0, 1e-6);
  EXPECT_EQ(Painted(), 0);
  for (int i = 0; i < 5; ++i) ASSERT_FALSE(ReadNow_Continuous(100));
  EXPECT_EQ(Row(0.5), Row(0.5 * (Settings_Setup.FixedYmin[1] + Settings_Setup.FixedYmax[1])));
  EXPECT_TRUE(IsRed(At(0.22, 0.5)));
  EXPECT_NEAR(State_StimBase.DisplayTraces[1].YBottom, -0.5, 1e-6);

  // At the sweep's end the page's points are copied into the slot, so that it can be drawn
  // again after the acquisition buffers are gone.
  State_StimBase.RunState = 4;
  EXPECT_TRUE(ReadNow_Continuous(0));
  double now = 1000;
  bool busy = false;
  ASSERT_TRUE(ResumeMainOrLeak_StimRun(now, busy, true, true)) << qm::console_record::Text();
  TraceRecord* t = TraceAt(1);
  ASSERT_TRUE(Displayed_Continuous());
  const DisplayTraceSlot& slot = State_StimBase.DisplayTraces[1];
  EXPECT_EQ(slot.Trace, t);
  ASSERT_NE(slot.Samples, nullptr);
  EXPECT_FLOAT_EQ(slot.Samples[0], 0.5f);
  State_StimBase.RunState = 0;
  EndSweep();
}

}  // namespace
