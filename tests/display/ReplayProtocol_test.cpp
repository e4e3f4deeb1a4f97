// What a running protocol asks of the oscilloscope and the Replay window: the wipe when a
// protocol starts, the SetOsci switches, labelling the selected sweep and asking whether it is
// the last sweep of its series.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Display.h"
#include "Graphics.h"
#include "OsciBase.h"
#include "OsciDialog.h"
#include "ProtBase.h"
#include "ProtProcs.h"
#include "ProtRun.h"
#include "ProtTree.h"
#include "ProtocolEvents.h"
#include "Pulsed.h"
#include "ReplayTreeFixture.h"
#include "Setup.h"
#include "StimBase.h"
#include "Strings.h"
#include "Tree.h"
#include "TreeProcs.h"

namespace K = qm::ProtKind;

namespace {

class ReplayProtocolTest : public qm::test::ReplayTreeFixture {
 protected:
  void SetUp() override {
    ReplayTreeFixture::SetUp();
    if (HasFatalFailure()) return;
    Settings_Setup.WriteEvents = false;
    Settings_Setup.WipeAtStart = false;
    InitEvents_ProtProcs();
    InitModule_ProtRun();
    ASSERT_TRUE(AllocateProtocol_ProtProcs());
    Assign_Strings(Protocol_ProtBase->Name, "Main");
    series = AddSeries("IV", 3);
    ShowAll();
  }
  void TearDown() override {
    StopProtocol_ProtRun();
    Shutdown_Tree(ProtocolTree_ProtBase);
    InitEvents_ProtProcs();
    InitModule_ProtRun();
    qm::ResetRunnerServices();
    ReplayTreeFixture::TearDown();
  }

  ProtocolEventRecord* Add(ProtocolEventKind kind, int16_t level = 0,
                           const std::function<void(ProtocolEventRecord&)>& edit = nullptr) {
    return qm::test::AddProtocolEvent(kind, level, edit);
  }
  ProtocolEventRecord* LabelSelected(const char* text, int16_t level = 0) {
    return Add(K::SweepLabel, level, [&](ProtocolEventRecord& e) {
      e.Params.Text.Flag1 = 1;
      Assign_Strings(e.Params.Text.Text, std::string_view(text));
    });
  }
  // Runs the current protocol from its first event to its end, as the editor's Run does.
  void RunProtocol() {
    StartProtocol_ProtRun(0, LastEvent_ProtBase, false, true);
    for (int i = 0; i < 100 && State_StimBase.ExecutingProtocol; ++i) NextProtocol_ProtRun();
    EXPECT_FALSE(State_StimBase.ExecutingProtocol);
  }
  // One SetOsci event as the runner dispatches it.
  void SetOsci(const std::function<void(SetOsciParams&)>& edit) {
    ProtocolEventRecord* e = Add(K::SetOsci, 0, [&](ProtocolEventRecord& ev) { edit(ev.Params.SetOsci); });
    char reply[256] = "";
    EXPECT_TRUE(Process_NonBlocking_Event_ProtRun(Protocol_ProtBase, e, "", -1, false, reply, 255));
  }
  SweepRecord* Sweep(int32_t k) { return static_cast<SweepRecord*>(Get_Tree(series, k)); }
  // Selects the sweep and shows it in the oscilloscope (trace 1 is drawn red).
  void Show(int32_t k) {
    Select(Sweep(k));
    ShowTarget_TreeProcs();
    ASSERT_GT(RedPixels(), 50);
  }
  // Pixels of the oscilloscope's off-screen picture in the colour of trace 1.
  static int32_t RedPixels() {
    GraphWindow w = GetOffScreenWindow_Display();
    if (!w) return 0;
    int32_t n = 0;
    for (int32_t v = w->top; v < w->bottom; ++v)
      for (int32_t h = w->left; h < w->right; ++h) {
        const qm::platform::Color16 c = w->window->pixel(h, v);
        n += c.red > 60000 && c.green < 2000 && c.blue < 2000 ? 1 : 0;
      }
    return n;
  }

  SeriesRecord* series = nullptr;
};

TEST_F(ReplayProtocolTest, WipeAtStartWipesTheOscilloscopeWhenAProtocolStarts) {
  Add(K::Empty);
  Show(2);
  RunProtocol();
  EXPECT_GT(RedPixels(), 50);  // the switch is off: the sweep stays

  Settings_Setup.WipeAtStart = true;
  RunProtocol();
  EXPECT_EQ(RedPixels(), 0);
}

TEST_F(ReplayProtocolTest, SetOsciWipesFlushesAndSetsTheOverlays) {
  Show(1);
  ASSERT_NE(State_StimBase.DisplayTraces[1].Trace, nullptr);
  ASSERT_NE(std::string(ItemVector_OsciBase[0]->Text).find("cell.dat / IV"), std::string::npos);
  SetOsci([](SetOsciParams& p) { p.Zero = 1; });
  EXPECT_TRUE(Settings_Setup.SubtractZero);
  // The shown traces are dropped so that they are read again with the new subtraction.
  EXPECT_EQ(State_StimBase.DisplayTraces[1].Trace, nullptr);
  EXPECT_EQ(std::string(ItemVector_OsciBase[0]->Text).find(" / IV"), std::string::npos);

  SetOsci([](SetOsciParams& p) { p.WipeOsci = 1; });
  EXPECT_EQ(RedPixels(), 0);

  // Overlaying series overlays sweeps and traces too, as the oscilloscope's own switch does.
  Settings_Setup.OverlayTraces = Settings_Setup.OverlaySweeps = Settings_Setup.OverlayAll = false;
  SetOsci([](SetOsciParams& p) { p.Series = 1; });
  EXPECT_TRUE(Settings_Setup.OverlayAll);
  EXPECT_TRUE(Settings_Setup.OverlaySweeps);
  EXPECT_TRUE(Settings_Setup.OverlayTraces);
}

TEST_F(ReplayProtocolTest, ALabelEventLabelsTheSelectedSweep) {
  LabelSelected("washed");
  Select(Sweep(2));
  RunProtocol();
  EXPECT_STREQ(Sweep(2)->Label, "washed");
  EXPECT_STREQ(Sweep(1)->Label, "");
  EXPECT_STREQ(Sweep(3)->Label, "");

  // A file open for reading only keeps its labels, as with the Replay window's own command.
  tree.Writable = false;
  Select(Sweep(3));
  RunProtocol();
  EXPECT_STREQ(Sweep(3)->Label, "");
  EXPECT_TRUE(Alerted("read only"));
}

TEST_F(ReplayProtocolTest, IfLastSweepIsTrueOnlyForTheLastSweepOfTheSelectedSeries) {
  Add(K::If, 0, [](ProtocolEventRecord& e) { e.Params.If.IfLeftSource = 9; });
  LabelSelected("last", 1);
  Add(K::EndIf, 1);
  struct Case {
    int32_t sweep;
    const char* label;
  } cases[] = {{1, ""}, {2, ""}, {3, "last"}};
  for (const Case& c : cases) {
    Select(Sweep(c.sweep));
    RunProtocol();
    EXPECT_STREQ(Sweep(c.sweep)->Label, c.label) << "sweep " << c.sweep;
  }
}

}  // namespace
