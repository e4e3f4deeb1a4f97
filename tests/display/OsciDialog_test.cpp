#include "OsciDialog.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Beep.h"
#include "Cursors.h"
#include "CursorUt.h"
#include "DataFile.h"
#include "DialogTestRig.h"
#include "Display.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "ModDialogTools.h"
#include "OnlineBase.h"
#include "OsciBase.h"
#include "OsciProcs.h"
#include "Pulsed.h"
#include "ScriptedResponder.h"
#include "Setup.h"
#include "SetupProcs.h"
#include "StimBase.h"
#include "TermIO.h"
#include "TraceBuffer.h"
#include "Tree.h"
#include "TreeDefs.h"
#include "TreeTools.h"

namespace qp = qm::platform;
using namespace qm::osci;

namespace {

bool IsRed(qp::Color16 c) { return c.red > 60000 && c.green < 2000 && c.blue < 2000; }

// A program clock that moves on by itself each time it is read, so that a held page arrow
// repeats without waiting.
double fakeNow = 0;
double FakeClock() { return fakeNow += 0.05; }
void NoPause() {}

class OsciDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
      s.DimmedTraceRGB[i] = RGBColor{40000, 40000, 40000};
      s.DrawKind[i] = DrawShow_Display | DrawVector_Display;
      s.DispGain[i] = 1;
      s.DispOffset[i] = 0;
      s.AutoGain[i] = 1;
      s.AutoOffset[i] = 0;
      s.FixedYmin[i] = -1;
      s.FixedYmax[i] = 1;
      s.DigBandwidth[i] = 0;
    }
    s.GridMode = 3;
    s.GridXdigits = s.GridYdigits = 6;
    s.ZeroLine = false;
    s.MultiChannels = 0;
    s.Graph3D = 0;
    s.StartTime = 0;
    s.EndTime = 1;
    s.FixedXWidth = s.FixedYScale = s.AutoYScaling = s.FreezeZeroLine = false;
    s.OverlayTraces = s.OverlaySweeps = s.OverlayAll = s.OverlayPages = false;
    s.TBufScale[0] = s.TBufScale[1] = s.TBufScale[2] = s.TBufScale[3] = 0;
    InitModule_Display();
    InitModule_CursorUt();
    qm::SetupTraceBuffers();
    OnlineFunction_OnlineBase = nullptr;
    qm::OsciPageClock = FakeClock;
    qm::OsciPagePause = NoPause;

    Body_TreeDefs();
    ClearTreeHandle_TreeTools(tree);
    ASSERT_TRUE(CreateTrees_TreeTools(tree));
    tree.NativeOrder = true;
    tree.Writable = true;
    State_StimBase.CurrTree = &tree;
    group = static_cast<GroupRecord*>(Get_Tree(tree.DataRoot, 1));
    ASSERT_TRUE(AddSeries_TreeTools(tree.DataTree, group, series, 0));
    series->PageWidth = 0.1;  // 100 samples of 1 ms
  }
  void TearDown() override {
    Shutdown_OsciDialog();
    InitModule_OsciDialog();
    if (tree.DataFile.IsOpen) Close_IOBytes(tree.DataFile);
    DeleteTrees_TreeTools(tree);
    Settings_Setup = savedSettings;
    State_StimBase = savedState;
    InitModule_Display();
    InitModule_CursorUt();
    InitModule_TraceBuffer();
    OnlineFunction_OnlineBase = nullptr;
    qp::ClearPointerScript();
  }

  void Open() {
    InitModule_OsciDialog();
    ASSERT_TRUE(Initialize_OsciDialog());
    DialogPtr_ModDialog = &Dialog_OsciDialog;
  }

  void OpenDataFile() {
    path = rig.dir.file("cell.dat");
    ASSERT_TRUE(Open_IOBytes(path.c_str(), int(path.size()), nullptr,
                             ReadMode_IOBase | WriteMode_IOBase | CreateMode_IOBase,
                             tree.DataFile));
    DataFileHeader header{};
    ASSERT_TRUE(WriteHeader_DataFile(header, tree.DataFile, true, false));
    tree.WritePosition = 256;
    Assign_Strings(tree.DataFileName, "cell.dat");
  }

  // A sweep of traces with counts 1 .. n, 1 ms apart, stored in the open data file.
  SweepRecord* AddSweep(const std::vector<std::vector<float>>& traces, double range = 1) {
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
      t->YRange = range;
      t->DataFormat = 2;
      if (tree.DataFile.IsOpen) {
        EXPECT_TRUE(StoreTrace_DataFile(t, false, false, true));
        t->DataBuffer = nullptr;
        t->LoadedPoints = 0;
      }
    }
    return sweep;
  }
  static std::vector<float> Flat(int32_t n, float v) { return std::vector<float>(size_t(n), v); }
  static std::vector<float> Ramp(int32_t n, float from, float to) {
    std::vector<float> r(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) r[size_t(i)] = from + (to - from) * float(i) / float(n - 1);
    return r;
  }
  TraceRecord* TraceOf(void* sweep, int32_t i) {
    return static_cast<TraceRecord*>(Get_Tree(sweep, i));
  }
  void Select(void* sweep, int32_t level) {
    tree.CurrGroup = group;
    tree.CurrSeries = series;
    tree.CurrSweep = sweep;
    tree.CurrTrace = TraceOf(sweep, 1);
    tree.CurrLevel = level;
    tree.LastDisplayKind = level;
  }
  bool Show(void* sweep) { return Sweep_Display(group, series, sweep, true, false, false); }

  // The item a macro names, 0 when there is none.
  int32_t Named(const std::string& name) {
    for (int32_t i = 1; i <= Dialog_OsciDialog.ItemCount; ++i)
      if (name == ItemVector_OsciBase[i]->IDName) return i;
    return 0;
  }
  DialogItem& ItemNamed(const std::string& name) {
    const int32_t n = Named(name);
    EXPECT_NE(n, 0) << name;
    return *ItemVector_OsciBase[n];
  }
  // Plays an action on a named item as a macro does; modifiers as held with it.
  void Play(const std::string& name, MacroValue value = {}, ModifierSet modifiers = 0) {
    MacroItem action{};
    action.ItemNumber = int16_t(Named(name));
    ASSERT_NE(action.ItemNumber, 0) << name;
    action.Value = value;
    action.Modifiers = modifiers;
    PlaybackItem_ModDialog(&Dialog_OsciDialog, action, true);
  }
  void Press(const std::string& name, ModifierSet modifiers = 0) { Play(name, {}, modifiers); }
  void Switch(const std::string& name, bool on) {
    MacroValue v{};
    v.Bytes[0] = on ? 1 : 0;
    Play(name, v);
  }
  void Type(const std::string& name, double value) {
    MacroValue v{};
    v.LReal = value;
    Play(name, v);
  }
  double Field(const std::string& name) { return ItemNamed(name).OwnStore.LReal; }

  qp::DrawPort& Port() { return *Dialog_OsciDialog.GraphWin->window; }
  // Pixels of the drawing area that are not its background.
  int32_t Painted() {
    const Rect r = ItemVector_OsciBase[kOsciWindow]->ItemRect;
    int32_t n = 0;
    for (int32_t v = r.top + 2; v < r.bottom - 2; ++v)
      for (int32_t h = r.left + 2; h < r.right - 2; ++h) n += Port().pixel(h, v) == qp::kWhite16 ? 0 : 1;
    return n;
  }
  static std::vector<std::string>& Alerts() { return qm::ConsoleAlertLines(); }

  qm::test::DialogTestRig rig;
  std::string path;
  TreeHandle tree{};
  GroupRecord* group = nullptr;
  SeriesRecord* series = nullptr;
  std::vector<std::vector<float>> held;
  std::vector<uint8_t> scratch;
  SettingsRecord savedSettings;
  StateRecord savedState;
};

TEST_F(OsciDialogTest, Smoke) {
  Open();
  OpenDataFile();
  SweepRecord* sweep = AddSweep({Ramp(100, -0.8f, 0.8f), Flat(100, 0.25f)});
  Select(sweep, 3);
  ASSERT_TRUE(Show(sweep));
  UpdateStatistics_OsciDialog(group, series, sweep, nullptr, 1);
  SetTitle_OsciDialog(series);
  Update_ModDialog(&Dialog_OsciDialog);
  if (const char* shot = std::getenv("QM_OSCI_SHOT")) Port().savePng(shot);
  EXPECT_GT(Painted(), 0);
}

}  // namespace
