#pragma once
// The display engine drawing a data tree into an off-screen picture over a test window: the
// program state with a sample limit, the oscilloscope's drawing area installed, the display
// modules started and a data tree with one series made current.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "DataFile.h"
#include "Display.h"
#include "EncodeUt.h"
#include "FastGraph.h"
#include "GraphTestWindow.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "LongMath.h"
#include "OsciDialog.h"
#include "Pulsed.h"
#include "Setup.h"
#include "StimBase.h"
#include "TempDir.h"
#include "TraceBuffer.h"
#include "Tree.h"
#include "TreeDefs.h"
#include "TreeTools.h"

namespace qm::test {

class DisplayEngineRig : public ::testing::Test {
 protected:
  // A width × height window (pixels 1 .. width - 2 and 1 .. height - 2 drawable), room for
  // `maxPoints` samples and `scratchBytes` of scratch; `more` sets the traces' colours and what
  // else a test needs before the engine starts.
  void StartEngine(int32_t width, int32_t height, int32_t maxPoints, size_t scratchBytes,
                   const std::function<void(SettingsRecord&)>& more) {
    screen = std::make_unique<GraphTestWindow>(width, height);
    offscreen = CreateOffscreenWindow_FastGraph(screen->root);
    InitModule_LongMath();
    InitModule_EncodeUt();
    InitModule_TraceBuffer();
    savedSettings = Settings_Setup;
    savedState = State_StimBase;
    State_StimBase = {};
    State_StimBase.MaxSamplePoints = maxPoints;
    scratch.assign(scratchBytes, 0);
    State_StimBase.ScratchVector = scratch.data();
    State_StimBase.ScratchSize = int32_t(scratch.size());
    SettingsRecord& s = Settings_Setup;
    s.OsciBackRGB = White_Graphics;
    for (int i = 0; i < kTraceSlots_Setup; ++i) {
      s.DrawKind[i] = DrawShow_Display | DrawVector_Display;
      s.AutoGain[i] = 1;
      s.AutoOffset[i] = 0;
      s.DigBandwidth[i] = 0;
    }
    s.GridMode = 3;  // no labels unless a test asks for them
    s.ZeroLine = false;
    s.Graph3D = 0;
    s.AutoYScaling = false;
    s.OverlayTraces = s.OverlaySweeps = s.OverlayAll = s.GrayBackTrace = false;
    s.ShowLeak = s.SubtractZero = false;
    if (more) more(s);
    InitModule_Display();
    qm::SetupTraceBuffers();
    // The oscilloscope's drawing area: an off-screen picture over the screen window.
    osci.Install(40, 35, screen->root, offscreen);
    Body_TreeDefs();
    ClearTreeHandle_TreeTools(tree);
    ASSERT_TRUE(CreateTrees_TreeTools(tree));
    tree.NativeOrder = true;
    tree.Writable = true;
    State_StimBase.CurrTree = &tree;
    group = static_cast<GroupRecord*>(Get_Tree(tree.DataRoot, 1));
    ASSERT_TRUE(AddSeries_TreeTools(tree.DataTree, group, series, 0));
  }
  void TearDown() override {
    if (tree.DataFile.IsOpen) Close_IOBytes(tree.DataFile);
    DeleteTrees_TreeTools(tree);
    Dialog_OsciDialog = {};
    Settings_Setup = savedSettings;
    State_StimBase = savedState;
    InitModule_Display();
    InitModule_TraceBuffer();
    screen.reset();
  }

  // A data file with its header, for traces that go to the file and are read back from it.
  void OpenDataFile() {
    path = dir.file("cell.dat");
    ASSERT_TRUE(Open_IOBytes(path.c_str(), int(path.size()), nullptr,
                             ReadMode_IOBase | WriteMode_IOBase | CreateMode_IOBase,
                             tree.DataFile));
    DataFileHeader header{};
    ASSERT_TRUE(WriteHeader_DataFile(header, tree.DataFile, true, false));
    tree.WritePosition = 256;
  }

  TempDir dir;
  std::string path;
  std::unique_ptr<GraphTestWindow> screen;
  GraphWindow offscreen = nullptr;
  OsciAreaRecord osci;
  TreeHandle tree{};
  GroupRecord* group = nullptr;
  SeriesRecord* series = nullptr;
  std::vector<uint8_t> scratch;
  SettingsRecord savedSettings;
  StateRecord savedState;
};

}  // namespace qm::test
