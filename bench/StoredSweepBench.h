// The scene of the benchmarks that draw or export sweeps stored in a data file: the
// oscilloscope's drawing area, the stimulation state with a scratch vector for the given number
// of samples, the oscilloscope drawn black on white with vectors on every trace, and a data file
// of their own (a header, no groups yet but the tree's first) that the teardown closes and
// removes.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "DataFile.h"
#include "Display.h"
#include "FileCalls.h"
#include "IOBytes.h"
#include "OsciAreaBench.h"
#include "Pulsed.h"
#include "Setup.h"
#include "StimBase.h"
#include "Strings.h"
#include "Tree.h"
#include "TreeDefs.h"
#include "TreeTools.h"

struct StoredSweepBench : OsciAreaBench {
  TreeHandle tree{};
  std::vector<uint8_t> scratch;
  std::string path;

  StoredSweepBench(int32_t width, int32_t height, int32_t maxSamples, size_t scratchPerSample)
      : OsciAreaBench(width, height) {
    State_StimBase = {};
    State_StimBase.MaxSamplePoints = maxSamples;
    scratch.assign(size_t(maxSamples) * scratchPerSample, 0);
    State_StimBase.ScratchVector = scratch.data();
    State_StimBase.ScratchSize = int32_t(scratch.size());
    SettingsRecord& s = Settings_Setup;
    s.OsciBackRGB = White_Graphics;
    for (int i = 0; i < kTraceSlots_Setup; ++i) {
      s.TraceRGB[i] = Black_Graphics;
      s.DrawKind[i] = DrawShow_Display | DrawVector_Display;
      s.DispGain[i] = 1;
    }
    s.GridMode = 1;
    s.EndTime = 1;
    s.OverlayAll = s.OverlaySweeps = s.OverlayTraces = false;
    s.FixedXWidth = false;
  }

  ~StoredSweepBench() {
    DeleteTrees_TreeTools(tree);
    if (!path.empty()) qm::platform::RemovePath(path);
    Dialog_OsciDialog = {};
    State_StimBase = {};
    qm::DisposeRootViewport(root);
    qm::platform::SetCurrentPort(nullptr);
    InitModule_Buffer();
  }

  // The trees made afresh over a new data file at `file`, which becomes the current tree's.
  void OpenDataFile(const std::string& file) {
    Body_TreeDefs();
    ClearTreeHandle_TreeTools(tree);
    CreateTrees_TreeTools(tree);
    State_StimBase.CurrTree = &tree;
    path = file;
    Open_IOBytes(path.c_str(), int(path.size()), nullptr,
                 ReadMode_IOBase | WriteMode_IOBase | CreateMode_IOBase, tree.DataFile);
    DataFileHeader header{};
    WriteHeader_DataFile(header, tree.DataFile, true, false);
    tree.WritePosition = 256;
    tree.Writable = true;
    tree.NativeOrder = true;
  }

  // A REAL trace of `samples` added to `sweep` as trace `count` and its samples stored in the
  // data file; the trace keeps no loaded samples.
  TraceRecord* StoreRealTrace(SweepRecord* sweep, int32_t count, const std::vector<float>& samples,
                              double interval, const char* yUnit, const char* label) {
    TraceRecord* t = nullptr;
    AddTrace_TreeTools(tree.DataTree, sweep, t, count);
    t->TraceCount = count;
    t->XInterval = interval;
    Assign_Strings(t->XUnit, "s");
    Assign_Strings(t->YUnit, yUnit);
    Assign_Strings(t->Label, label);
    t->DataFormat = 2;
    t->DataFactor = 1;
    t->YRange = 1;
    t->DataBuffer = const_cast<float*>(samples.data());
    t->DataPoints = t->LoadedPoints = int32_t(samples.size());
    if (!StoreTrace_DataFile(t, false, false, true)) std::fprintf(stderr, "store failed\n");
    t->DataBuffer = nullptr;
    t->LoadedPoints = 0;
    return t;
  }
};
