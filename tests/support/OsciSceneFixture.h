#pragma once
// Tests of the windows that draw into the oscilloscope (the oscilloscope itself, the Replay
// window): the program state with a small sample limit, the oscilloscope's place and traces in
// the settings, the display modules started, and an empty data tree made current.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "CursorUt.h"
#include "DialogTestRig.h"
#include "Display.h"
#include "Graphics.h"
#include "OnlineBase.h"
#include "Pulsed.h"
#include "Setup.h"
#include "SetupProcs.h"
#include "StimBase.h"
#include "TraceBuffer.h"
#include "TreeDefs.h"
#include "TreeTools.h"

namespace qm::test {

class OsciSceneFixture : public ::testing::Test {
 protected:
  // `more` sets what a test needs beyond the shared settings, before the display modules start.
  void StartOsciScene(const std::function<void(SettingsRecord&)>& more) {
    savedSettings = Settings_Setup;
    savedState = State_StimBase;
    State_StimBase = {};
    State_StimBase.MaxSamplePoints = 1000;
    scratch.assign(16 * 1000, 0);
    State_StimBase.ScratchVector = scratch.data();
    State_StimBase.ScratchSize = int32_t(scratch.size());
    InitModule_TraceBuffer();
    InitSettings_SetupProcs(false);  // the configured colours and fonts
    SettingsRecord& s = Settings_Setup;
    s.OsciLeft = 20;
    s.OsciTop = 40;
    s.OsciWidth = 425;
    s.OsciHeight = 307;
    s.OsciShow = true;
    s.OsciBackRGB = White_Graphics;
    s.ShownTraces = 2;
    for (int i = 0; i < kTraceSlots_Setup; ++i) {
      s.TraceRGB[i] = i == 1 ? RGBColor{65535, 0, 0} : i == 2 ? RGBColor{0, 0, 65535}
                                                              : Black_Graphics;
      s.DrawKind[i] = DrawShow_Display | DrawVector_Display;
      s.DispGain[i] = 1;
      s.DispOffset[i] = 0;
      s.FixedYmin[i] = -1;
      s.FixedYmax[i] = 1;
    }
    s.MultiChannels = 0;
    s.Graph3D = 0;
    s.StartTime = 0;
    s.EndTime = 1;
    s.FixedXWidth = s.FixedYScale = s.AutoYScaling = false;
    s.OverlayTraces = s.OverlaySweeps = s.OverlayAll = s.OverlayPages = false;
    if (more) more(s);
    InitModule_Display();
    InitModule_CursorUt();
    qm::SetupTraceBuffers();
    OnlineFunction_OnlineBase = nullptr;

    Body_TreeDefs();
    ClearTreeHandle_TreeTools(tree);
    ASSERT_TRUE(CreateTrees_TreeTools(tree));
    tree.NativeOrder = true;
    tree.Writable = true;
    State_StimBase.CurrTree = &tree;
  }

  qm::test::DialogTestRig rig;
  std::string path;
  TreeHandle tree{};
  GroupRecord* group = nullptr;
  std::vector<std::vector<float>> held;
  std::vector<uint8_t> scratch;
  SettingsRecord savedSettings;
  StateRecord savedState;
};

}  // namespace qm::test
