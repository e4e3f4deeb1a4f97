#pragma once
// A vavar-generator pool with one sequence whose first channel plays spectroscopy chirps on
// DA-0 and records AD-0 (10 us samples, minimum 4 points per cycle, amplitude 10 mV), the chirp
// module started with its settings at their defaults and spectroscopy switched on, a data tree
// with one sweep, and the scripted responder answering every alert.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Alert.h"
#include "Buffer.h"
#include "Chirp.h"
#include "ITCBase.h"
#include "PgfBase.h"
#include "PgfPool.h"
#include "Pulsed.h"
#include "PulsedFile.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimFile.h"
#include "TermIO.h"
#include "Tree.h"
#include "TreeTools.h"

namespace qm::test {

class ChirpRig : public ::testing::Test {
 protected:
  static constexpr double kDt = 1e-5;
  static constexpr double kAmplitude = 0.01;

  struct Seg {
    SegmentClass kind;
    int32_t points;
  };

  void SetUp() override {
    InitModule_Buffer();
    InitModule_StimFile();
    InitModule_StimBase();
    InitModule_PulsedFile();
    savedKind = ProgramKind_StimBase;
    savedSettings = Settings_Setup;
    ProgramKind_StimBase = PatchClampKind_StimBase;
    NumberDacChannels_ITCBase = 4;
    NumberAdcChannels_ITCBase = 8;
    qm::ResetAlertScript();
    qm::ConsoleAlertLines().clear();
    qm::platform::ResetResponder();
    qm::platform::SetScriptedResponses(true);
    InitModules_Chirp();
    Settings_Setup.SpectroscopyOn = true;
    Settings_Setup.SubtractZero = false;
    tree = Define_Tree("ChirpTest.OR", Levels_Stim, RamSizes_Stim, FileSizes_StimFile,
                       FileToRam_StimFile, RamToFile_StimFile, RecordInit_StimFile);
    ASSERT_NE(tree, nullptr);
    root = Create_Tree(tree, nullptr);
    FillDefaultRoot_PgfPool(root);
    PgfPoolRoot_PgfBase = static_cast<StimRootRecord*>(root);
    s = GenDefStimulus_PgfPool(tree, root, "Chirp");
    ASSERT_NE(s, nullptr);
    s->SampleInterval = kDt;
    s->NumberSweeps = 1;
    s->NumberLeaks = 0;
    s->Flag175 = true;
    StimChannelRecord* c = Channel(1);
    c->DacMode = 1;
    c->DacChannel = 0;
    c->AdcMode = 1;
    c->AdcChannel = 0;
    c->LinkChannel = 1;
    c->CompressionFactor = 1;
    c->StimToDacID |= SpectroscopyBit_Stim;
    c->ChirpMode = 2;
    c->ChirpMinPoints = 4;
    c->ChirpAmplitude = kAmplitude;
    c->ChirpAmplSource = 0;
    c->ChirpSkip = 0;
    c->UseForSpectroscopy = true;
    Segments({{SegmentClass::Chirp, 1024}});
    data = Define_Tree("ChirpData.OR", Levels_Pulsed, RamSizes_Pulsed, FileSizes_PulsedFile,
                       FileToRam_PulsedFile, RamToFile_PulsedFile, RecordInit_PulsedFile);
    ASSERT_NE(data, nullptr);
    void* r = Create_Tree(data, nullptr);
    series = static_cast<SeriesRecord*>(Create_Tree(data, Create_Tree(data, r)));
    sweep = static_cast<SweepRecord*>(Create_Tree(data, series));
    sweep->SweepCount = 1;
  }
  void TearDown() override {
    Shutdown_Chirp();
    Shutdown_Tree(data);
    PgfPoolRoot_PgfBase = nullptr;
    Shutdown_Tree(tree);
    ProgramKind_StimBase = savedKind;
    Settings_Setup = savedSettings;
    State_StimBase = StateRecord{};
    qm::ResetAlertScript();
    qm::platform::ResetResponder();
  }

  StimChannelRecord* Channel(int32_t i) { return static_cast<StimChannelRecord*>(Get_Tree(s, i)); }
  StimSegmentRecord* Segment(int32_t c, int32_t k) {
    return static_cast<StimSegmentRecord*>(Get_Tree(Channel(c), k));
  }
  // The segments of channel 1, each stored, at 0 V, of the given points.
  void Segments(const std::vector<Seg>& list) {
    StimChannelRecord* c = Channel(1);
    while (Entries_Tree(c) < int32_t(list.size())) Create_Tree(tree, c);
    while (Entries_Tree(c) > int32_t(list.size())) {
      void* extra = Get_Tree(c, Entries_Tree(c));
      Delete_Tree(tree, extra);
    }
    for (size_t k = 0; k < list.size(); ++k) {
      StimSegmentRecord* g = Segment(1, int32_t(k + 1));
      g->Class = list[k].kind;
      g->Storage = SegmentStorage::Stored;
      g->Duration = list[k].points * kDt;
      g->Voltage = 0;
      g->VoltageSource = g->DurationSource = 0;
      g->VIncMode = g->TIncMode = IncrementMode::Increase;
      g->DeltaVIncrement = g->DeltaTIncrement = 0;
      g->DeltaVFactor = g->DeltaTFactor = 1;
    }
  }
  // A chirp AD channel of the kind whose LINK is channel `link`.
  StimChannelRecord* AddResultChannel(int16_t kind, int32_t link = 1) {
    auto* c = static_cast<StimChannelRecord*>(Create_Tree(tree, s));
    FillDefaultChannel_PgfPool(c);
    c->DacMode = 0;
    c->AdcMode = 4;
    c->AdcChannel = kind;
    c->LinkChannel = link;
    return c;
  }

  // The unit chirp of one n-point segment as the stimulus generator asks for it.
  std::vector<float> Template(int32_t n) {
    std::vector<float> t(size_t(n), 0.0f);
    int32_t pre = 0;
    MakeChirpTemplate_Chirp(s, Channel(1), Segment(1, 1), 1, n * kDt, n, t.data(), pre);
    return t;
  }

  // A trace of the sweep holding the samples (kept by the rig), with the given trace count.
  TraceRecord* AddTrace(const std::vector<float>& samples, int32_t count) {
    auto* t = static_cast<TraceRecord*>(Create_Tree(data, sweep));
    InitializeTrace_TreeTools(*t, Entries_Tree(sweep));
    kept.push_back(std::make_unique<std::vector<float>>(samples));
    t->TraceCount = count;
    t->AdcChannel = 1;
    t->SecondChannel = 1;
    t->DAChannel = 1;
    t->SourceKind = 1;
    t->RecordingMode = 3;
    t->AverageCount = 1;
    t->XInterval = kDt;
    t->DataBuffer = kept.back()->data();
    t->LoadedPoints = t->DataPoints = int32_t(samples.size());
    t->BufferBytes = t->LoadedPoints * 4;
    return t;
  }
  // A result trace of the kind, as the acquisition appends it for a chirp AD channel: a
  // buffer of `points` zeros.
  TraceRecord* AddResult(int16_t kind, int32_t points) {
    StimChannelRecord* c = AddResultChannel(kind, 1);
    auto* t = AddTrace(std::vector<float>(size_t(points), 0.0f), Entries_Tree(sweep) + 1);
    t->DataKind |= 1u << 2;
    t->SourceKind = 4;
    t->SourceNumber = kind;
    t->AdcChannel = GetEntry_Tree(c);
    t->DAChannel = 1;
    FillTraceFields_Chirp(t, s, c);
    return t;
  }
  static const float* Samples(const TraceRecord* t) {
    return static_cast<const float*>(t->DataBuffer);
  }
  static std::string LastAlertLine() {
    return qm::ConsoleAlertLines().empty() ? "" : qm::ConsoleAlertLines().back();
  }

  TreePtr tree = nullptr;
  void* root = nullptr;
  StimulationRecord* s = nullptr;
  TreePtr data = nullptr;
  SeriesRecord* series = nullptr;
  SweepRecord* sweep = nullptr;
  std::vector<std::unique_ptr<std::vector<float>>> kept;
  ProgramKind savedKind = 0;
  SettingsRecord savedSettings{};
};

}  // namespace qm::test
