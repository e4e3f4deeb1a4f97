#include "PgfPool.h"

#include <cstdio>
#include <cstring>

#include "Setup.h"
#include "Stim.h"
#include "StimBase.h"
#include "Strings.h"

void FillDefaultRoot_PgfPool(void* record) {
  if (!record) return;
  auto& root = *static_cast<StimRootRecord*>(record);
  root = StimRootRecord{};
  root.Version = 1000;
  root.ExtendedParams = 1;
  root.MaxSamples = State_StimBase.MaxSamplePoints;
  Assign_Strings(root.VersionText, TextVersion_StimBase);
  // Named here rather than left empty: a data file's stimulus tree is made from this root too,
  // and its listings should show the same names as the pool's.
  for (int i = 0; i < ParamNameCount_Stim; ++i)
    std::snprintf(root.ParamNames[i], sizeof root.ParamNames[i], "p%d", i + 1);
}

void FillDefaultStimulation_PgfPool(StimulationRecord* stimulation, const char* name) {
  if (!stimulation) return;
  StimulationRecord& s = *stimulation;
  s = StimulationRecord{};
  std::snprintf(s.EntryName, sizeof s.EntryName, "%s", name ? name : "");
  s.SampleInterval = 5e-5;
  s.LeakDelay = 0.01;
  s.NumberSweeps = 1;
  s.NumberLeaks = 4;
  s.NoStartWait = true;
  s.Valid = true;
}

void FillDefaultChannel_PgfPool(StimChannelRecord* channel) {
  if (!channel) return;
  StimChannelRecord& c = *channel;
  c = StimChannelRecord{};
  if (ProgramKind_StimBase <= PotentiostatKind_StimBase) {
    c.DacChannel = Settings_Setup.HoldOut;
    c.AdcChannel = Settings_Setup.CurrentIn;
    c.StimToDacID = StimScaleBit_Stim;
  }
  c.DacMode = 1;
  c.AmplMode = 1;
  Assign_Strings(c.DacUnit, "V");
  c.LeakHold = -0.12;
  c.LeakSize = 0.25;
  c.SineAmplitude = 0.01;
  c.SquarePosAmpl = 0.01;
  c.ChirpAmplitude = 0.01;
  c.LockInSkip = 1;
  c.LockInAverage = 1;
  c.LinkChannel = 1;
  c.AdcMode = 1;
  c.Write = true;
  Assign_Strings(c.AdcUnit, "A");
  c.RelXSegment = 1;
  c.RelYSegment = 1;
  c.CompressionFactor = 1;
  c.ChannelIsFixed = true;
}

void FillDefaultStimSegment_PgfPool(const StimulationRecord* stimulation,
                                    StimSegmentRecord* segment) {
  if (!segment) return;
  StimSegmentRecord& g = *segment;
  g = StimSegmentRecord{};
  g.Storage = SegmentStorage::Stored;
  g.TIncMode = IncrementMode::LogIncrease;
  g.DeltaVFactor = 1;
  g.DeltaTFactor = 1;
  g.Duration = 0.01;
  if (stimulation && 2 * stimulation->SampleInterval > 0.01)
    g.Duration = 2 * stimulation->SampleInterval;
}

StimulationRecord* GenDefStimulus_PgfPool(TreePtr tree, void* root, const char* name) {
  auto* s = static_cast<StimulationRecord*>(Create_Tree(tree, root));
  if (!s) return nullptr;
  FillDefaultStimulation_PgfPool(s, name);
  auto* c = static_cast<StimChannelRecord*>(Create_Tree(tree, s));
  if (!c) return nullptr;
  FillDefaultChannel_PgfPool(c);
  for (int i = 0; i < 3; ++i) {
    auto* g = static_cast<StimSegmentRecord*>(Create_Tree(tree, c));
    if (!g) return nullptr;
    FillDefaultStimSegment_PgfPool(s, g);
  }
  return s;
}

// stub: until PgfPool is built
bool LoadDefPool_PgfPool(bool) { return true; }

// stub: until PgfPool is built
void Shutdown_PgfPool() {}
