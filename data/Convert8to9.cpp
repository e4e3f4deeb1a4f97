#include "Convert8to9.h"

#include <cstdio>

#include "CheckStim.h"
#include "FileIO.h"
#include "PgfPool.h"
#include "PulsedFileV8.h"
#include "PulsedV8.h"
#include "SettingsRecord.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimDecodeV8.h"
#include "StimV8.h"
#include "Strings.h"
#include "TermIO.h"

// stub: until Convert8to9 is built
bool PulAndPgf_Convert8to9(const char*, const char*, TreePtr& stimTree, void*& stimRoot,
                           TreePtr& dataTree, void*& dataRoot, bool) {
  stimTree = dataTree = nullptr;
  stimRoot = dataRoot = nullptr;
  AlertOK_FileIO("Version-8 files cannot be converted by this version.", false);
  return false;
}

namespace {

// An old two-character unit, or fallback when it is empty.
void TakeUnit_1(char (&unit)[8], const char (&old)[4], const char* fallback) {
  char text[3] = {old[0], old[0] ? old[1] : '\0', '\0'};
  std::snprintf(unit, sizeof unit, "%s", text[0] ? text : fallback);
}

// The old sequence's increment mode as a current mode; logarithmic steps only where the old
// factor form applies, i.e. where the factor is not 1.
IncrementMode MapIncrementMode_2(uint8_t oldMode, bool logarithmic) {
  const int linear = (oldMode >= 1 && oldMode <= 4) ? oldMode : 0;
  return static_cast<IncrementMode>(logarithmic ? linear + 5 : linear);
}

bool ConvertSegment_3(const StimV8SequenceRecord& s, const StimV8SegmentRecord& old,
                      StimulationRecord* t, StimChannelRecord* c, int32_t channel,
                      TreePtr tree) {
  auto* g = static_cast<StimSegmentRecord*>(Create_Tree(tree, c));
  if (!g) {
    WriteLine_TermIO("  -> Error allocating StimSegment ! ");
    return false;
  }
  FillDefaultStimSegment_PgfPool(t, g);
  // Both channels take the old segment's timing, so that the second channel lasts the whole
  // sweep just as the first does.
  g->Duration = old.Duration;
  g->DeltaTFactor = old.DurationFactor;
  g->DurationSource = 0;
  if (s.Flags & ScanRatesBit_StimV8) {
    g->ScanRate = old.DurationIncrement;
    g->DeltaTIncrement = 1.0;
  } else {
    g->ScanRate = 0;
    g->DeltaTIncrement = old.DurationIncrement;
  }
  g->TIncMode = MapIncrementMode_2(s.IncrementMode, s.FactorForm && old.DurationFactor != 1.0);
  g->Storage = SegmentStorage::Stored;
  if (channel == 1) {
    g->VoltageSource = old.IsHolding ? 1 : 0;
    switch (old.Class) {
      case 1: g->Class = SegmentClass::Ramp; break;
      case 2:
        g->Class = SegmentClass::Constant;
        g->Storage = SegmentStorage::NotStored;
        break;
      case 3: g->Class = SegmentClass::Continuous; break;
      case 4:
      case 5:
        g->Class = old.Class == 4 ? SegmentClass::Sine : SegmentClass::Square;
        t->LockInOn = true;
        c->UseForLockIn = true;
        break;
      default: g->Class = SegmentClass::Constant; break;
    }
    g->Voltage = old.Voltage;
    g->DeltaVFactor = old.VoltageFactor;
    g->DeltaVIncrement = old.VoltageIncrement;
    g->VIncMode =
        MapIncrementMode_2(s.IncrementMode, s.FactorForm && old.VoltageFactor != 1.0);
  } else {
    g->Class = old.Class == 3 ? SegmentClass::Continuous : SegmentClass::Constant;
    if (old.Class == 2) g->Storage = SegmentStorage::NotStored;
    g->VIncMode = IncrementMode::Increase;
    g->Voltage = 0;
    g->VoltageSource = 0;
    g->DeltaVFactor = 1.0;
    g->DeltaVIncrement = 0;
  }
  return true;
}

bool ConvertChannel_4(StimV8SequenceRecord* sp, StimulationRecord* t, int32_t channel,
                      TreePtr tree) {
  const StimV8SequenceRecord& s = *sp;
  auto* c = static_cast<StimChannelRecord*>(Create_Tree(tree, t));
  if (!c) {
    WriteLine_TermIO("  -> Error allocating StimChannel ! ");
    return false;
  }
  FillDefaultChannel_PgfPool(c);
  switch (s.AmplifierMode) {
    case 1: Assign_Strings(c->DacUnit, "V"); c->AmplMode = 1; break;
    case 2:
    case 3: Assign_Strings(c->DacUnit, "A"); c->AmplMode = 2; break;
    default: Assign_Strings(c->DacUnit, "V"); c->AmplMode = 0; break;
  }
  c->Write = !(s.AdStoreMode == 1 || s.AdStoreMode == 2);
  c->OwnSegTime = false;
  c->SetLastSegAmpl = s.HoldingMode == 3;
  c->CompressionMode = 0;
  c->CompressionSkip = 0;
  c->CompressionOffset = 0;
  c->CompressionFactor = 1;
  c->LinkChannel = 1;
  c->RelXSegment = s.RelXSegment;
  c->RelYSegment = s.RelYSegment;
  c->StimToDacID = 0;
  c->BreakLevel = 0;
  c->BreakMode = 0;
  if (channel == 1) {
    c->AdcMode = 1;
    c->AdcChannel = s.AdChannel1 < 8 ? s.AdChannel1 : Settings_Setup.CurrentIn;
    TakeUnit_1(c->AdcUnit, s.AdUnit1, "A");
    c->ZeroSegment = (c->AdcUnit[0] == 'A' && ProgramKind_StimBase == 0) ? 1 : 0;
    c->Holding = 0;  // set from the series holding when the data tree is converted
    c->LeakSize = s.LeakSize;
    c->LeakHold = s.LeakHolding;
    c->LeakAlternate = s.LeakAlternate;
    c->AltLeakAverage = s.AltLeakAverage != 0;
    c->LeakHoldMode = 0;
    c->LeakOn = s.NumberLeaks > 0;
    c->LeakStoreMode = s.NumberLeaks > 0 ? 1 : 0;
    if (s.VoltageMode == 1) c->StimToDacID |= StimScaleBit_Stim | RelativeBit_Stim;
    if (s.VoltageMode == 0) c->StimToDacID |= StimScaleBit_Stim;
    if (s.FileTemplate) c->StimToDacID |= FileTemplateBit_Stim;
    if ((s.Flags & LockInBit_StimV8) || s.LockInOn != 0) {
      c->StimToDacID |= LockInBit_Stim;
      c->SineMode = 2;
    } else {
      c->SineMode = 1;
    }
    c->DacMode = 1;
    c->DigitalBit = 0;
    c->DacChannel = s.DaChannel > 3 ? Settings_Setup.HoldOut : s.DaChannel;
    c->SineCycle = c->SquareCycle = s.LockInCycle;
    c->SineAmplitude = s.LockInAmplitude;
    c->LockInVRev = s.LockInVRev;
    c->LockInSkip = s.LockInSkip;
  } else {
    if (s.AdChannelCount <= 1) {
      c->AdcMode = 0;
      c->AdcChannel = 0;
    } else {
      c->AdcMode = 1;
      c->AdcChannel = s.AdChannel2 < 8 ? s.AdChannel2 : Settings_Setup.VoltageIn;
    }
    TakeUnit_1(c->AdcUnit, s.AdUnit2, "V");
    c->DacMode = 0;
    c->DacChannel = 0;
    c->DigitalBit = 0;
    Assign_Strings(c->DacUnit, "V");
    c->ZeroSegment = 0;
  }
  for (int32_t k = 1; k <= Entries_Tree(sp); ++k) {
    const auto* old = static_cast<const StimV8SegmentRecord*>(Get_Tree(sp, k));
    if (!old || !ConvertSegment_3(s, *old, t, c, channel, tree)) return false;
  }
  ComputeChannelIsFixed_CheckStim(t, c);
  return true;
}

// Adds a constant trigger segment; FALSE when it cannot be created.
bool AddTriggerSegment_5(TreePtr tree, StimulationRecord* t, StimChannelRecord* c,
                         double duration, double voltage) {
  auto* g = static_cast<StimSegmentRecord*>(Create_Tree(tree, c));
  if (!g) {
    WriteLine_TermIO("  -> Error allocating StimSegment ! ");
    return false;
  }
  FillDefaultStimSegment_PgfPool(t, g);
  g->Duration = duration;
  g->Voltage = voltage;
  return true;
}

bool ConvertTrigger_6(StimV8SequenceRecord* sp, StimulationRecord* t, int32_t i,
                      TreePtr tree) {
  const StimV8Trigger& trig = sp->Triggers[i];
  const int output = trig.DaBitsLow & 0xFF;
  int mode = 0, channel = 0, value = 0;
  if (output == 16) {
    mode = Settings_Setup.TestTrigMode;
    channel = Settings_Setup.TestTrigChannel;
    value = Settings_Setup.TestTrigBit;
  } else if (output >= 5 && output <= 12) {
    mode = 3;
    value = output - 5;
  } else if (output >= 0 && output <= 3) {
    mode = 1;
    channel = output;
  }
  auto* c = static_cast<StimChannelRecord*>(Get_Tree(t, i + 2));
  if (!c) {
    if (mode == 0) return true;
    c = static_cast<StimChannelRecord*>(Create_Tree(tree, t));
    if (!c) {
      WriteLine_TermIO("  -> Error allocating StimChannel ! ");
      return false;
    }
    FillDefaultChannel_PgfPool(c);
    c->Write = false;
    c->AdcMode = 0;
    c->AdcChannel = 0;
    Assign_Strings(c->AdcUnit, "V");
    c->ZeroSegment = 0;
    c->CompressionMode = 0;
    c->CompressionFactor = 1;
    c->CompressionSkip = 0;
    c->CompressionOffset = 0;
    c->LinkChannel = 1;
    c->RelXSegment = 1;
    c->RelYSegment = 1;
  }
  c->AmplMode = 0;
  c->SetLastSegAmpl = false;
  c->StimToDacID = 0;
  c->DacMode = uint8_t(mode);
  c->DacChannel = int16_t(channel);
  c->DigitalBit = int16_t(value);
  Assign_Strings(c->DacUnit, "V");
  c->OwnSegTime = true;
  for (int32_t k = Entries_Tree(c); k >= 1; --k) {
    void* g = Get_Tree(c, k);
    Delete_Tree(tree, g);
  }
  int32_t before = 0, points = 0;
  GetSegmentIndex_StimDecodeV8(1, sp, trig.Segment, before, points);
  const double dt = sp->SampleInterval;
  return AddTriggerSegment_5(tree, t, c, before * dt + trig.Time, 0.0) &&
         AddTriggerSegment_5(tree, t, c, trig.Duration, trig.Amplitude) &&
         AddTriggerSegment_5(tree, t, c, dt, 0.0);
}

bool ConvertStimulus_11(StimV8SequenceRecord* sp, void* newRoot, TreePtr tree) {
  const StimV8SequenceRecord& s = *sp;
  auto* t = static_cast<StimulationRecord*>(Create_Tree(tree, newRoot));
  if (!t) {
    WriteLine_TermIO("  -> Error allocating Stimulus ! ");
    return false;
  }
  char name[16];
  std::snprintf(name, sizeof name, "%.14s", s.Text2);
  FillDefaultStimulation_PgfPool(t, name);
  std::snprintf(t->EntryText, sizeof t->EntryText, "%.14s", s.Text1);
  t->SampleInterval = s.SampleInterval;
  t->SweepInterval = s.SweepInterval;
  t->LeakDelay = s.LeakDelay;
  t->FilterFactor = s.FilterFactor;
  t->NumberSweeps = s.NumberSweeps;
  t->NumberLeaks = s.NumberLeaks;
  t->Averages = 0;
  if (s.TriggerCount > 0) {
    t->DataStartSegment = s.Triggers[0].Segment;
    t->DataStartTime = s.Triggers[0].Time;
  } else {
    t->DataStartSegment = 0;
    t->DataStartTime = 0;
  }
  t->TriggerMode = s.TriggerMode;
  t->UseScanRates = (s.Flags & ScanRatesBit_StimV8) != 0;
  t->NoStartWait = s.NoStartWait;
  if (s.AdCount != 0) {
    t->AdcCount = s.AdCount;
    t->DacCount = s.DaCount;
  } else {
    t->AdcCount = s.AdChannelCount;
    t->DacCount = GetAdcChannels_StimDecodeV8(sp);
  }
  if (!ConvertChannel_4(sp, t, 1, tree)) return false;
  if (s.AdChannelCount >= 2 && !ConvertChannel_4(sp, t, 2, tree)) return false;
  // The current form keeps two trigger outputs; a third old trigger is dropped.
  const int triggers = s.TriggerCount < 2 ? s.TriggerCount : 2;
  for (int i = 0; i < triggers; ++i)
    if (!ConvertTrigger_6(sp, t, i, tree)) return false;
  return true;
}

}  // namespace

bool ConvertStimRoot_12(void* oldRoot, TreePtr newTree, void*& newRoot) {
  newRoot = Create_Tree(newTree, nullptr);
  if (!newRoot) {
    WriteLine_TermIO("  -> Error allocating StimRoot ! ");
    return false;
  }
  FillDefaultRoot_PgfPool(newRoot);
  for (int32_t k = 1; k <= Entries_Tree(oldRoot); ++k) {
    auto* s = static_cast<StimV8SequenceRecord*>(Get_Tree(oldRoot, k));
    if (!s || !ConvertStimulus_11(s, newRoot, newTree)) return false;
  }
  return true;
}

void InitOldModules_Convert8to9() {
  InitModule_PulsedV8();
  InitModule_PulsedFileV8();
}
