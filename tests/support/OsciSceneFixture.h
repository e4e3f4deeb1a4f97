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
#include "IOBytes.h"
#include "OnlineBase.h"
#include "OsciDialog.h"
#include "Pulsed.h"
#include "Setup.h"
#include "SetupProcs.h"
#include "StimBase.h"
#include "TempBuffer.h"
#include "TraceBuffer.h"
#include "Cursors.h"
#include "TreeDefs.h"
#include "TreeDialog.h"
#include "TreeProcs.h"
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
    // The lent sample arrays of an earlier test lived in a pool the rig has since released.
    InitModule_TempBuffer();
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

  // Closes what a scene opened (the Replay window, the oscilloscope, the data file and its
  // trees) and puts the settings, the state and the display modules back as they were.
  void EndOsciScene() {
    Shutdown_TreeDialog();
    InitModule_TreeDialog();
    Shutdown_OsciDialog();
    InitModule_OsciDialog();
    if (tree.DataFile.IsOpen) Close_IOBytes(tree.DataFile);
    // The lent arrays go back while their pool is still there (the rig releases it after this),
    // and forget the traces of the trees just deleted.
    Shutdown_TempBuffer();
    DeleteTrees_TreeTools(tree);
    Settings_Setup = savedSettings;
    State_StimBase = savedState;
    InitModule_Display();
    InitModule_CursorUt();
    InitModule_TraceBuffer();
    OnlineFunction_OnlineBase = nullptr;
    Replaying_TreeProcs = false;
    qm::platform::ClearPointerScript();
  }

  // The Replay window beside the oscilloscope, every level shown, sweeps traced, no AutoShow.
  static void ReplayWindowSettings(SettingsRecord& s) {
    s.GridMode = 0;
    s.TreeLeft = 460;
    s.TreeTop = 40;
    s.TreeWidth = 440;
    s.TreeHeight = 300;
    s.TreeShow = true;
    s.LowShow = 0;
    s.HighShow = 4;
    s.Tracing = SweepLevel_Pulsed;
    s.ShowLevel = 4;
    s.AutoShow = false;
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
