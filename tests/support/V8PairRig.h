#pragma once
// A file set of the older program generation, written the way it stores one: a ".pgf" with
// old stimulus sequences, a ".pul" with the old data tree and a headerless ".dat" of int16
// samples in this processor's byte order. Every sample tells sweep, trace and point apart.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "PulsedFile.h"
#include "PulsedFileV8.h"
#include "PulsedV8.h"
#include "StimFile.h"
#include "StimFileV8.h"
#include "StimV8.h"
#include "SystemServices.h"
#include "TempDir.h"
#include "Tree.h"
#include "TreeFiles.h"

namespace qm::test {

struct V8Pair {
  TreePtr stim = nullptr, pulsed = nullptr;
  void* stimRoot = nullptr;
  V8RootRecord* root = nullptr;
  std::vector<uint8_t> dat;  // the raw-data file

  V8Pair() {
    InitModule_PulsedV8();
    InitModule_PulsedFileV8();
    InitModule_StimV8();
    InitModule_StimFileV8();
    stim = Define_Tree("V8PairStim.OR", Levels_StimV8, RamSizes_StimV8, FileSizes_StimFileV8,
                       FileToRam_StimFileV8, RamToFile_StimFileV8, RecordInit_StimFile);
    pulsed = Define_Tree("V8PairPul.OR", Levels_PulsedV8, RamSizes_PulsedV8,
                         FileSizes_PulsedFileV8, FileToRam_PulsedFileV8, RamToFile_PulsedFileV8,
                         RecordInit_PulsedFile);
    stimRoot = Create_Tree(stim, nullptr);
    static_cast<StimV8RootRecord*>(stimRoot)->Version = 8;
    root = static_cast<V8RootRecord*>(Create_Tree(pulsed, nullptr));
    root->Version = 8;
    std::strcpy(root->VersionText, "v8.65");
    std::strcpy(root->RootText, "an old experiment");
    root->CreationTime = 3.0e9;
  }
  ~V8Pair() {
    Shutdown_Tree(stim);
    Shutdown_Tree(pulsed);
  }

  // An old sequence: sample interval 100 us, two inputs ("A" and "V"), a holding segment, a
  // step and a tail.
  StimV8SequenceRecord* AddSequence(const char* name, int32_t sweeps = 2) {
    auto* s = static_cast<StimV8SequenceRecord*>(Create_Tree(stim, stimRoot));
    std::snprintf(s->Text2, sizeof s->Text2, "%s", name);
    std::snprintf(s->Text1, sizeof s->Text1, "%s", "old");
    s->SampleInterval = 1e-4;
    s->FilterFactor = 5;
    s->NumberSweeps = sweeps;
    s->NumberLeaks = 4;
    s->AdChannelCount = 2;
    std::memcpy(s->AdUnit1, "A", 2);
    std::memcpy(s->AdUnit2, "V", 2);
    s->AdCount = 2;
    const double segments[3][2] = {{-0.07, 0.005}, {0.01, 0.02}, {-0.07, 0.005}};
    for (const auto& g : segments) {
      auto* seg = static_cast<StimV8SegmentRecord*>(Create_Tree(stim, s));
      seg->Voltage = g[0];
      seg->Duration = g[1];
      seg->VoltageFactor = seg->DurationFactor = 1.0;
    }
    return s;
  }
  V8GroupRecord* AddGroup(const char* label, int32_t experiment) {
    auto* g = static_cast<V8GroupRecord*>(Create_Tree(pulsed, root));
    std::snprintf(g->Label, sizeof g->Label, "%s", label);
    g->ExperimentNumber = experiment;
    return g;
  }
  V8SeriesRecord* AddSeries(V8GroupRecord* group) {
    auto* s = static_cast<V8SeriesRecord*>(Create_Tree(pulsed, group));
    s->SeriesTime = 3.0e9 + 60;
    s->Bandwidth = 3000;
    s->Holding = 0.07;
    s->RecordingMode = 0;  // the holding is kept negated in this mode
    s->Temperature = 22.5;
    s->SeriesValueF = 1.25;
    std::memcpy(s->YUnit, "A", 2);
    std::memcpy(s->YUnit2, "V", 2);
    std::snprintf(s->Comment, sizeof s->Comment, "%s", "first cell");
    std::snprintf(s->UserName1, sizeof s->UserName1, "%s", "Osmolarity");
    std::memcpy(s->UserUnit1, "m", 2);
    s->UserValue1 = 290;
    return s;
  }
  // A sweep whose traces lie back to back at the end of the raw-data file: main, leak, second
  // and photometry samples as the flags say.
  V8SweepRecord* AddSweep(V8SeriesRecord* series, int32_t stimIndex, int32_t points, bool leak,
                          bool second, int32_t photo, double factor = 0.5) {
    auto* w = static_cast<V8SweepRecord*>(Create_Tree(pulsed, series));
    w->StimIndex = stimIndex;
    w->SweepNumber = Entries_Tree(series);
    w->AverageCount = 1;
    w->LeakStored = leak;
    w->SecondStored = second;
    w->PointsPerTrace = w->DataPoints = points;
    w->DataFactor = factor;
    w->DataFactor2 = 2 * factor;
    w->PhotometryCount = photo;
    w->Flags = uint16_t(0x0008 | (IsLittleEndian() ? 0x0010 : 0));
    w->Timer = 10.0 * w->SweepNumber;
    if (dat.size() < 4000) dat.resize(4000, 0);  // room for a data file header before the first
    w->DataOffset = int32_t(dat.size());
    const int traces = 1 + (leak ? 1 : 0) + (second ? 1 : 0);
    for (int k = 0; k < traces; ++k)
      for (int32_t p = 0; p < points; ++p) PutInt16(Raw(w->DataOffset, k, p));
    for (int32_t p = 0; p < photo; ++p) {
      float f = float(p) * 0.25f;
      const auto* b = reinterpret_cast<const uint8_t*>(&f);
      dat.insert(dat.end(), b, b + 4);
    }
    return w;
  }
  // The raw sample k-th trace of the sweep at data offset `offset` holds at point p.
  static int16_t Raw(int32_t offset, int k, int32_t p) {
    return int16_t((offset / 2 + k * 1000 + p * 3) % 30000 - 15000);
  }
  void PutInt16(int16_t v) {
    const auto* b = reinterpret_cast<const uint8_t*>(&v);
    dat.insert(dat.end(), b, b + 2);
  }
  // Writes base.pgf, base.pul and base.dat.
  void Write(const std::string& base) {
    const std::string pgf = base + ".pgf", pul = base + ".pul", d = base + ".dat";
    ASSERT_EQ(Store_TreeFiles(pgf.c_str(), int(pgf.size()) - 1, nullptr, stim, true), 0);
    ASSERT_EQ(Store_TreeFiles(pul.c_str(), int(pul.size()) - 1, nullptr, pulsed, true), 0);
    WriteFileBytes(d, std::string(dat.begin(), dat.end()));
  }
};

}  // namespace qm::test
