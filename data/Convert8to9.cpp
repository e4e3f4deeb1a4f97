/*
 * Turns a stimulus file of version 8, alone or with its data file, into trees of the current form
 * and can store them under the old names. Convert_33 drives it: the old stimulus tree is loaded
 * and converted first, then the data tree, whose traces take their timing from the old
 * stimulations, and FixUps_31 finally fills in what needs both. Sweeps name their stimulation by a
 * 1-based index that serves for the old and the new stimulus tree alike, so both must keep the
 * same order. Failures are reported where they occur and travel up as FALSE, which ends the
 * conversion. The old trees live only during the conversion, while the new ones are handed to the
 * caller.
 */
#include "Convert8to9.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "Alert.h"
#include "CheckStim.h"
#include "DialogUt.h"
#include "FileIO.h"
#include "IOFiles.h"
#include "Mouse.h"
#include "PgfPool.h"
#include "Pulsed.h"
#include "PulsedFile.h"
#include "PulsedFileV8.h"
#include "PulsedV8.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "StimDecode.h"
#include "StimDecodeV8.h"
#include "StimFile.h"
#include "StimFileV8.h"
#include "StimRecords.h"
#include "StimV8.h"
#include "Strings.h"
#include "SystemServices.h"
#include "TermIO.h"
#include "TreeFiles.h"
#include "TreeTools.h"

namespace {

// An old two-character unit, or fallback when it is empty.
void TakeUnit_1(char (&unit)[8], const char (&old)[4], const char* fallback) {
  // Takes at most two characters and adds the terminator itself, so the old field needs none. "mV"
  // stays "mV"; a field that starts with a zero byte gives the fallback, whatever its second byte
  // holds.
  char text[3] = {old[0], old[0] ? old[1] : '\0', '\0'};
  std::snprintf(unit, sizeof unit, "%s", text[0] ? text : fallback);
}

// The old sequence's increment mode as a current mode; logarithmic steps only where the old
// factor form applies, i.e. where the factor is not 1.
IncrementMode MapIncrementMode_2(uint8_t oldMode, bool logarithmic) {
  // Old modes outside 1 to 4 count as 0. The logarithmic modes lie five above the linear ones: old
  // mode 2 gives 2 when linear and 7 when logarithmic.
  const int linear = (oldMode >= 1 && oldMode <= 4) ? oldMode : 0;
  return static_cast<IncrementMode>(logarithmic ? linear + 5 : linear);
}

// Adds one old segment to the new channel c. Channel 1 receives timing and voltage, the second
// channel the timing with a zero voltage. A sine or square segment also marks the stimulation and
// the channel for lock-in, so t and c are changed here too.
bool ConvertSegment_3(const StimV8SequenceRecord& s, const StimV8SegmentRecord& old,
                      StimulationRecord* t, StimChannelRecord* c, int32_t channel,
                      TreePtr tree) {
  auto* g = static_cast<StimSegmentRecord*>(Create_Tree(tree, c));
  if (!g) {
    WriteLine_TermIO("  -> Error allocating StimSegment ! ");
    return false;
  }
  // The defaults come first because the assignments below replace only part of them; called later,
  // this would wipe out the converted values.
  FillDefaultStimSegment_PgfPool(t, g);
  // Both channels take the old segment's timing, so that the second channel lasts the whole
  // sweep just as the first does.
  g->Duration = old.Duration;
  g->DeltaTFactor = old.DurationFactor;
  g->DurationSource = 0;
  // The old DurationIncrement has two meanings. With the scan-rate flag it is the segment's scan
  // rate and the increment becomes 1.0; without the flag it is the increment and the scan rate is
  // 0.
  if (s.Flags & ScanRatesBit_StimV8) {
    g->ScanRate = old.DurationIncrement;
    g->DeltaTIncrement = 1.0;
  } else {
    g->ScanRate = 0;
    g->DeltaTIncrement = old.DurationIncrement;
  }
  // Duration and voltage choose their form separately, each by its own factor. With FactorForm
  // set, old mode 2, a duration factor of 1.0 and a voltage factor of 2.0, TIncMode becomes 2 and
  // VIncMode becomes 7.
  g->TIncMode = MapIncrementMode_2(s.IncrementMode, s.FactorForm && old.DurationFactor != 1.0);
  g->Storage = SegmentStorage::Stored;
  if (channel == 1) {
    g->VoltageSource = old.IsHolding ? 1 : 0;
    // Old class 2 has no class of its own any more: it becomes a constant segment that is not
    // stored. A class not listed here becomes a stored constant segment.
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
    // Ramps, sines and squares become constant segments here, since the second channel has no
    // waveform of its own. Continuous and not-stored segments keep that property, so both channels
    // agree on which part of the sweep is recorded.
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

// Builds one input channel of a stimulation: settings common to both channels, then those of
// channel 1 or 2, then a new segment for each old one. FALSE leaves the part built so far in the
// tree; the callers give up the whole conversion then.
bool ConvertChannel_4(StimV8SequenceRecord* sp, StimulationRecord* t, int32_t channel,
                      TreePtr tree) {
  const StimV8SequenceRecord& s = *sp;
  auto* c = static_cast<StimChannelRecord*>(Create_Tree(tree, t));
  if (!c) {
    WriteLine_TermIO("  -> Error allocating StimChannel ! ");
    return false;
  }
  FillDefaultChannel_PgfPool(c);
  // Old modes 2 and 3 fall together as a current output with AmplMode 2. For the second channel
  // the unit chosen here is replaced by "V" further down, while AmplMode stays.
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
    // Input numbers below 8 are taken as they are; from 8 on, the input comes from the present
    // setup, so the result then depends on the settings at the time of the conversion.
    c->AdcChannel = s.AdChannel1 < 8 ? s.AdChannel1 : Settings_Setup.CurrentIn;
    TakeUnit_1(c->AdcUnit, s.AdUnit1, "A");
    // Reads the unit just set, so it must follow TakeUnit_1. An empty old unit has become "A" by
    // then and counts as a current.
    c->ZeroSegment = (c->AdcUnit[0] == 'A' && ProgramKind_StimBase == 0) ? 1 : 0;
    c->Holding = 0;  // set from the series holding when the data tree is converted
    c->LeakSize = s.LeakSize;
    c->LeakHold = s.LeakHolding;
    c->LeakAlternate = s.LeakAlternate;
    c->AltLeakAverage = s.AltLeakAverage != 0;
    c->LeakHoldMode = 0;
    c->LeakOn = s.NumberLeaks > 0;
    c->LeakStoreMode = s.NumberLeaks > 0 ? 1 : 0;
    // The bits are added to the zero set above. Mode 1 gives scaling and relative, mode 0 scaling
    // alone, and other modes neither.
    if (s.VoltageMode == 1) c->StimToDacID |= StimScaleBit_Stim | RelativeBit_Stim;
    if (s.VoltageMode == 0) c->StimToDacID |= StimScaleBit_Stim;
    if (s.FileTemplate) c->StimToDacID |= FileTemplateBit_Stim;
    // The old sequence holds one cycle and one amplitude for its sine and square segments:
    // they play that cycle, as a lock-in wave or as a simple wave of the common frequency. Only
    // an old sequence without a cycle has each segment play one cycle over its own duration.
    if ((s.Flags & LockInBit_StimV8) || s.LockInOn != 0) {
      c->StimToDacID |= LockInBit_Stim;
      c->SineMode = c->SquareMode = 2;
    } else {
      c->SineMode = c->SquareMode = s.LockInCycle > 0 ? 0 : 1;
    }
    c->DacMode = 1;
    c->DigitalBit = 0;
    c->DacChannel = s.DaChannel > 3 ? Settings_Setup.HoldOut : s.DaChannel;
    c->SineCycle = c->SquareCycle = s.LockInCycle;
    // The old sequence has a single amplitude, which therefore serves the sine and both halves of
    // the square wave.
    c->SineAmplitude = c->SquarePosAmpl = c->SquareNegAmpl = s.LockInAmplitude;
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
  // Runs after the loop because the channel has its segments only then.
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

// Converts old trigger i, counted from 0, into an output channel with a time course of its own: a
// wait, the pulse and one closing sample. Trigger 0 looks for channel 2 and trigger 1 for channel
// 3. An input channel already at that place is reused: it keeps its input settings and gets the
// trigger as its output.
bool ConvertTrigger_6(StimV8SequenceRecord* sp, StimulationRecord* t, int32_t i,
                      TreePtr tree) {
  const StimV8Trigger& trig = sp->Triggers[i];
  // The low byte selects the output: 0 to 3 are analog channels (mode 1), 5 to 12 the digital bits
  // 0 to 7 (mode 3), and 16 the test trigger of the setup. The value 7 thus gives mode 3 with bit
  // 2. Other values leave mode 0, meaning no output.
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
    // Without an output and without a channel at this place there is nothing to convert, which
    // counts as success.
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
  // The three segments below do not match the segment times of channel 1, so the channel must
  // follow its own.
  c->OwnSegTime = true;
  // Deletes from the last segment to the first, so that the numbers of those still to be deleted
  // do not shift.
  for (int32_t k = Entries_Tree(c); k >= 1; --k) {
    void* g = Get_Tree(c, k);
    Delete_Tree(tree, g);
  }
  int32_t before = 0, points = 0;
  // Yields the number of samples before the trigger's segment, from which the wait is computed.
  // With 100 samples before it, an interval of 0.0001 s and a trigger time of 0.002 s, the wait
  // lasts 0.012 s.
  GetSegmentIndex_StimDecodeV8(1, sp, trig.Segment, before, points);
  const double dt = sp->SampleInterval;
  // The order of the calls is the order in time: zero up to the trigger, the amplitude for its
  // duration, then one sample at zero so that the output does not end on the pulse.
  return AddTriggerSegment_5(tree, t, c, before * dt + trig.Time, 0.0) &&
         AddTriggerSegment_5(tree, t, c, trig.Duration, trig.Amplitude) &&
         AddTriggerSegment_5(tree, t, c, dt, 0.0);
}

// Creates the stimulation for one old sequence, with its channels below it. The sequence is only
// read; it is passed as a plain pointer because the tree and decoding calls take it that way.
bool ConvertStimulus_11(StimV8SequenceRecord* sp, void* newRoot, TreePtr tree) {
  const StimV8SequenceRecord& s = *sp;
  auto* t = static_cast<StimulationRecord*>(Create_Tree(tree, newRoot));
  if (!t) {
    WriteLine_TermIO("  -> Error allocating Stimulus ! ");
    return false;
  }
  char name[16];
  // The precision limits how far the old text is read as well as what is written, so a text of 14
  // characters without a terminator is handled. Text2 becomes the name, Text1 the entry text.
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
  // The first old trigger has two uses: it marks the start of the data here and becomes an output
  // channel below.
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
  // The input channels must exist before the triggers are converted, since ConvertTrigger_6 finds
  // its channel by position and would otherwise take the place of the second input.
  if (!ConvertChannel_4(sp, t, 1, tree)) return false;
  if (s.AdChannelCount >= 2 && !ConvertChannel_4(sp, t, 2, tree)) return false;
  // The current form keeps two trigger outputs; a third old trigger is dropped.
  const int triggers = s.TriggerCount < 2 ? s.TriggerCount : 2;
  for (int i = 0; i < triggers; ++i)
    if (!ConvertTrigger_6(sp, t, i, tree)) return false;
  return true;
}

}  // namespace

// Converts the sequences one by one in their old order. The first failure ends the loop: leaving
// out a single sequence would shift the following ones and make the sweeps' indices point at the
// wrong stimulation. newRoot may already be set when the result is FALSE.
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

// Starts the modules of the old format, from which the two loaders below take their record sizes
// and record readers.
void InitOldModules_Convert8to9() {
  InitModule_PulsedFileV8();
  InitModule_PulsedV8();
  InitModule_StimFileV8();
  InitModule_StimV8();
}

// ---- version questions and the conversion of old file pairs ------------------------------

namespace {

constexpr int32_t ConvertibleVersion_13 = 8;
// Also the version written into the root of a converted data tree.
constexpr int32_t PresentVersion_13 = 1000;

// TRUE means that the file is to be converted. Version 8 passes without a question, and so do
// versions 1 to 7 when silent is set. The rest is put to the user even when silent: 9 as newer,
// 1000 as present, 0 or 1001 as unknown. The range test stands first, so that the last branch sees
// only 9 to 999.
bool VersionQuestion_14(int32_t v, const char* label, bool silent) {
  if (v == ConvertibleVersion_13) return true;
  const std::string l(label ? label : "");
  const std::string n = std::to_string(v);
  std::string text;
  if (v < 1 || v > PresentVersion_13) {
    text = "WARNING - Unknown '" + l + "'-version: " + n;
  } else if (v == PresentVersion_13) {
    text = "File with present '" + l + "'-version: " + n + LF_Alert;
  } else if (v < ConvertibleVersion_13) {
    if (silent) return true;
    text = "WARNING - Older '" + l + "'-version: " + n;
  } else {
    text = "WARNING - Newer '" + l + "'-version: " + n;
  }
  Beep_Alert();
  return Choice_Alert(text, "Convert", "Skip", "", 2) == 1;
}

void Failed_15(const std::string& text) {
  OK_Alert(text);
  WriteLine_TermIO("  -> " + text);
}

// The message is read up to the size of its buffer at most, so a text that fills it completely
// needs no terminator.
std::string TreeError_16() { return std::string(Error_Tree, strnlen(Error_Tree, sizeof Error_Tree)); }

// The root version of an old tree file as its first 16 bits, in the file's byte order; -1 when
// the file cannot be read (the load that follows reports why).
int32_t PeekVersion_17(const char* path) {
  int32_t levels = 0, sizes[MaxLevels_Tree] = {};
  bool swap = false;
  uint8_t block[2] = {};
  int32_t blockSize = 2;
  // The tree file calls take the index of the path's last character instead of its length, hence
  // the -1. Only two bytes of the root record are requested; if fewer arrive, there is no version
  // to read.
  if (LoadInfo_TreeFiles(path, int(std::strlen(path)) - 1, nullptr, levels, sizes, MaxLevels_Tree,
                         swap, block, blockSize) != 0 ||
      blockSize < 2)
    return -1;
  // The bytes are first put together as this machine would read them, then exchanged if the file
  // has the other byte order. On a little-endian machine the bytes 0, 8 of a swapped file read as
  // 2048 and become 8. The result is signed, so a value from 32768 up turns negative and the
  // caller treats it like an unreadable version.
  const uint16_t raw = uint16_t(block[0] | block[1] << 8);
  const uint16_t native = IsLittleEndian() ? raw : uint16_t(raw << 8 | raw >> 8);
  return int16_t(swap ? uint16_t(native << 8 | native >> 8) : native);
}

// The four trees of one conversion; the old ones are released at the end, the new ones belong
// to the caller.
struct Conversion_18 {
  TreePtr oldStim = nullptr, oldPulsed = nullptr;
  void* oldStimRoot = nullptr;
  void* oldPulsedRoot = nullptr;
  // Runs at the end of the inner block in Convert_33, after a failure as well. The converters must
  // therefore copy what they need from the old records and keep no pointers into them.
  ~Conversion_18() {
    if (oldStim) Shutdown_Tree(oldStim);
    if (oldPulsed) Shutdown_Tree(oldPulsed);
  }
};

// Loads the old stimulus file into c and, once the file is accepted, defines the empty tree for
// the converted one. With versionAsked the caller has already settled the version and no question
// appears here. On FALSE the old tree stays in c, which releases it.
bool LoadOldStim_19(Conversion_18& c, const char* path, const char* label, const char* heap,
                    bool versionAsked, TreePtr& stimTree) {
  c.oldStim = Define_Tree("OldStimBuf.OR", Levels_StimV8, RamSizes_StimV8, FileSizes_StimFileV8,
                          FileToRam_StimFileV8, RamToFile_StimFileV8, RecordInit_StimFile);
  if (!c.oldStim) {
    OK_Alert("Could not define StimTree: " + TreeError_16());
    return false;
  }
  WriteString_TermIO(std::string_view(path));
  // The question is asked once, here, before the records are read; the old reader then takes
  // the version as answered.
  const int32_t peeked = PeekVersion_17(path);
  bool asked = false;
  // If the version cannot be read in advance, asked stays FALSE and the question is put after the
  // load, with the version from the loaded root.
  if (peeked >= 0) {
    asked = true;
    if (!versionAsked && !VersionQuestion_14(peeked, label, false)) {
      WriteLine_TermIO(" - V" + std::to_string(peeked) + "..  ");
      WriteLine_TermIO("  -> NOT converted ! ");
      return false;
    }
    AcceptVersionOnce_PulsedFileV8(peeked, "pgf");
  }
  int32_t levels = 0, sizes[Levels_StimV8] = {};
  const int32_t code = Load_TreeFiles(path, int(std::strlen(path)) - 1, nullptr, c.oldStim, levels,
                                      sizes, Levels_StimV8, c.oldStimRoot);
  // Ends the acceptance given above. It stands before the test of the load result so that it also
  // runs after a failed load and does not leave the answer in force for another file.
  AcceptVersionOnce_PulsedFileV8(-1, "");
  if (code != 0) {
    WriteLn_TermIO();
    Failed_15("Error loading StimTree - " + TreeError_16());
    return false;
  }
  if (!c.oldStimRoot) {
    WriteLn_TermIO();
    Failed_15("StimRoot not allocated!");
    return false;
  }
  const int32_t version = static_cast<StimV8RootRecord*>(c.oldStimRoot)->Version;
  const int32_t shown = asked ? peeked : version;
  WriteLine_TermIO(" - V" + std::to_string(shown) + "..  ");
  if (!asked && !versionAsked && !VersionQuestion_14(version, label, false)) {
    WriteLine_TermIO("  -> NOT converted ! ");
    return false;
  }
  stimTree = Define_Tree(heap, int(std::strlen(heap)) - 1, Levels_Stim, RamSizes_Stim, Levels_Stim,
                         FileSizes_StimFile, Levels_Stim, FileToRam_StimFile, RamToFile_StimFile,
                         RecordInit_StimFile);
  if (!stimTree) {
    Failed_15("Could not define StimTree: " + TreeError_16());
    return false;
  }
  return true;
}

// The counterpart of LoadOldStim_19 for the data file. It puts no version question of its own and
// just prints the version found in the root. The new tree is defined last, so dataTree is still
// null if the old file cannot be loaded.
bool LoadOldPulsed_20(Conversion_18& c, const char* path, TreePtr& dataTree) {
  c.oldPulsed = Define_Tree("OldPulsedBuf.OR", Levels_PulsedV8, RamSizes_PulsedV8,
                            FileSizes_PulsedFileV8, FileToRam_PulsedFileV8, RamToFile_PulsedFileV8,
                            RecordInit_PulsedFile);
  if (!c.oldPulsed) {
    Failed_15("Could not define PulsedTree - " + TreeError_16());
    return false;
  }
  WriteString_TermIO(std::string_view(path));
  int32_t levels = 0, sizes[Levels_PulsedV8] = {};
  if (Load_TreeFiles(path, int(std::strlen(path)) - 1, nullptr, c.oldPulsed, levels, sizes,
                     Levels_PulsedV8, c.oldPulsedRoot) != 0) {
    WriteLn_TermIO();
    Failed_15("Error loading PulsedTree - " + TreeError_16());
    return false;
  }
  if (!c.oldPulsedRoot) {
    WriteLn_TermIO();
    Failed_15("PulsedRoot not allocated!");
    return false;
  }
  WriteLine_TermIO(" - V" +
                   std::to_string(static_cast<V8RootRecord*>(c.oldPulsedRoot)->Version) + "..  ");
  dataTree = Define_Tree("NewPulsedBuf.OR", Levels_Pulsed, RamSizes_Pulsed, FileSizes_PulsedFile,
                         FileToRam_PulsedFile, RamToFile_PulsedFile, RecordInit_PulsedFile);
  if (!dataTree) {
    Failed_15("Could not define PulsedTree - " + TreeError_16());
    return false;
  }
  return true;
}

// Copies at most N - 1 characters and fills the rest with zeros, so the target is terminated and
// no leftover bytes reach a stored file. The source may fill its field without a terminator.
template <size_t N, size_t M> void CopyText_21(char (&target)[N], const char (&source)[M]) {
  std::memset(target, 0, N);
  std::memcpy(target, source, std::min(N - 1, size_t(strnlen(source, M))));
}

// A series value's description: the name in its first 32 characters, the unit in its last 8.
void SetSeriesValue_22(SeriesRecord& s, int k, double value, std::string_view name,
                       std::string_view unit) {
  // The name may take 31 characters and the unit 7, so that each part keeps a closing zero: the
  // name lies in bytes 0 to 31, the unit in 32 to 39.
  s.SeUserParams[k] = value;
  char* d = s.SeUserParamDescr[k];
  std::memset(d, 0, 40);
  std::memcpy(d, name.data(), std::min<size_t>(31, name.size()));
  std::memcpy(d + 32, unit.data(), std::min<size_t>(7, unit.size()));
}

// The view points into the old record and copies nothing, so it must not outlive that record.
template <size_t N> std::string_view Field_22(const char (&text)[N]) {
  return std::string_view(text, strnlen(text, N));
}

// Indices count from 1. Zero, an index past the last stimulation or a missing root gives null,
// which the callers must expect.
StimV8SequenceRecord* OldStimulation_23(void* oldStimRoot, int32_t index) {
  if (!oldStimRoot || index < 1 || index > Entries_Tree(oldStimRoot)) return nullptr;
  return static_cast<StimV8SequenceRecord*>(Get_Tree(oldStimRoot, index));
}

// Looks at the first character only, so YUnit must be set before. It adds its bit to DataKind,
// which must therefore already have its base value; other units leave label and bits as they are.
void LabelByUnit_24(TraceRecord& t) {
  if (t.YUnit[0] == 'A') {
    Assign_Strings(t.Label, "Current");
    t.DataKind |= 1u << 3;
  } else if (t.YUnit[0] == 'V') {
    Assign_Strings(t.Label, "Voltage");
    t.DataKind |= 1u << 4;
  }
}

void TakeYUnit_25(TraceRecord& t, const char (&unit)[4], const char* fallback) {
  char text[3] = {unit[0], unit[0] ? unit[1] : '\0', '\0'};
  std::snprintf(t.YUnit, sizeof t.YUnit, "%s", text[0] ? text : fallback);
}

// The samples of a sweep lie in the file as main, leak, second, photo, whereas the traces are
// added to the tree as main, second, photo, leak. The offsets follow the file order, the trace
// numbers the tree order.
enum class TraceKind_26 { Main, Second, Photo, Leak };

// Describes one trace of an old sweep; the samples themselves stay in the data file and the trace
// only points at them. Values common to all kinds are set first, then the second switch replaces
// those that differ. stim and newStimulation may be null, and leakPartner matters for the main
// trace alone.
bool ConvertTrace_27(TreePtr tree, SeriesRecord* series, SweepRecord* sweep,
                     const V8SeriesRecord& os, const V8SweepRecord& ow,
                     StimV8SequenceRecord* stim, void* newStimulation, TraceKind_26 kind,
                     int32_t leakPartner) {
  const int64_t n = ow.PointsPerTrace;
  // A sample takes two bytes. With 1000 points, a data offset of 5000 and both leak and second
  // trace stored, main starts at 5000, leak at 7000, second at 9000 and photo at 11000. The sums
  // are made in 64 bits so that the range test below sees an overflow.
  const int64_t step = 2 * n;
  int64_t offset = ow.DataOffset;
  switch (kind) {
    case TraceKind_26::Main: break;
    case TraceKind_26::Leak: offset += step; break;
    case TraceKind_26::Second: offset += ow.LeakStored ? 2 * step : step; break;
    case TraceKind_26::Photo:
      offset += step * (1 + (ow.LeakStored ? 1 : 0) + (ow.SecondStored ? 1 : 0));
      break;
  }
  const int64_t points = kind == TraceKind_26::Photo ? ow.PhotometryCount : n;
  // A damaged sweep whose samples could not lie in a file the trace record can address is not
  // converted at all, rather than pointing at samples that belong to another trace.
  if (n < 0 || points < 0 || ow.DataOffset < 0 || offset > INT32_MAX) {
    WriteLine_TermIO("  -> Error allocating PulsedTrace ! ");
    return false;
  }
  TraceRecord* t = nullptr;
  if (!AddTrace_TreeTools(tree, sweep, t, 0)) {
    WriteLine_TermIO("  -> Error allocating PulsedTrace ! ");
    return false;
  }
  t->Data = int32_t(offset);
  t->DataPoints = int32_t(points);
  t->AverageCount = ow.AverageCount;
  // Assigned, not added: the cases below add their bits to it and must come later.
  t->DataKind = (ow.Flags & (1u << 4)) ? 1 : 0;
  t->RecordingMode = os.RecordingMode;
  t->AmplIndex = 1;
  t->DataFormat = (ow.Flags & (1u << 3)) ? ow.DataFormat : 0;
  t->Ordinary = 1;
  t->DataFactor = 1.0;
  t->RawOffset = t->TimeOffset = t->ZeroData = 0;
  Assign_Strings(t->YUnit, "V");
  t->XInterval = stim ? stim->SampleInterval : 0;
  t->XStart = stim ? t->XInterval * DataDelay_StimDecodeV8(1, stim) : 0;
  Assign_Strings(t->XUnit, "s");
  t->YOffset = 0;
  t->Bandwidth = 1000000.0;
  t->PipetteResistance = os.PipetteResistance;
  t->CellPotential = os.CellPotential;
  t->SealResistance = ProgramKind_StimBase == 2 ? os.PipettePressure : os.SealResistance;
  t->CSlow = ow.CSlow;
  t->GSeries = ow.GSeries;
  t->RsValue = ow.RsValue;
  t->MConductance = ow.MConductance;
  t->Aux248 = t->Aux256 = t->Aux280 = 0;
  t->SourceKind = 1;
  t->DAChannel = 1;
  t->AdcChannel = 1;
  t->SecondChannel = 0;
  t->InternalSolution = os.InternalSolution;
  t->ExternalSolution = os.ExternalSolution;
  // Zero without a stimulation, so the tests for a positive value below also guard the use of
  // stim. With an interval of 100 us and two interleaved inputs, the second trace is shifted by 50
  // us.
  const int32_t interleave = stim ? stim->AdCount : 0;
  switch (kind) {
    case TraceKind_26::Main:
      t->DataFactor = ow.DataFactor;
      t->ZeroData = ow.ZeroOffset;
      TakeYUnit_25(*t, os.YUnit, "A");
      LabelByUnit_24(*t);
      if (ow.LeakStored) {
        t->LeakNumber = 1;
        t->LeakTraces = leakPartner;
      }
      t->Bandwidth = os.Bandwidth;
      break;
    case TraceKind_26::Leak:
      Assign_Strings(t->Label, "Leak_1");
      t->DataKind |= 1u << 1;
      t->DataFactor = ow.DataFactor;
      // The leak trace holds the sum of all leak pulses' averaging: 2 averages with 4 leaks count
      // as 8.
      t->AverageCount = ow.AverageCount * (stim ? stim->NumberLeaks : 1);
      TakeYUnit_25(*t, os.YUnit, "A");
      t->LeakTraces = 1;
      t->LeakNumber = 0;
      t->Bandwidth = os.Bandwidth;
      break;
    case TraceKind_26::Second:
      t->AdcChannel = 2;
      t->DataFactor = ow.DataFactor2;
      if (interleave > 0) t->TimeOffset = stim->SampleInterval / interleave;
      TakeYUnit_25(*t, os.YUnit2, "V");
      LabelByUnit_24(*t);
      break;
    case TraceKind_26::Photo:
      Assign_Strings(t->Label, "Photo");
      t->DataFormat = 2;
      if (interleave > 0) t->TimeOffset = 2 * stim->SampleInterval / interleave;
      break;
  }
  // Needs the final DataFactor and so follows the switch. A main trace with a factor of 0.001 gets
  // a range of 32.768; the photo trace keeps the factor 1.0 and gets 10.24.
  t->YRange = (kind == TraceKind_26::Photo ? 10.24 : 32768.0) * t->DataFactor;
  t->WorkFactor = t->DataFactor;
  t->WorkOffset = 0;
  Trace_to_TcKind_DialogUt(series, sweep, t, newStimulation, true, false);
  return true;
}

// Creates the sweep and its traces. The stimulation is looked up in the old tree for timing and in
// the new one, under the same index, for the trace settings; without it the traces are still made,
// with zero intervals.
bool ConvertSweep_28(TreePtr tree, SeriesRecord* series, const V8SeriesRecord& os,
                     const V8SweepRecord& ow, void* oldStimRoot, void* newStimRoot) {
  SweepRecord* w = nullptr;
  if (!AddSweep_TreeTools(tree, series, w, ow.SweepNumber)) {
    WriteLine_TermIO("  -> Error allocating PulsedSweep ! ");
    return false;
  }
  if (ow.Label[0]) CopyText_21(w->Label, ow.Label);
  StimV8SequenceRecord* stim = OldStimulation_23(oldStimRoot, ow.StimIndex);
  // A sweep whose stimulation is missing from the old stimulus file names none, so that it
  // cannot be taken for a stimulation merged in later.
  w->StimCount = stim ? ow.StimIndex : 0;
  if (!stim)
    WriteAlertLine_TermIO("  -> Sweep " + std::to_string(ow.SweepNumber) +
                          " refers to a stimulation the stimulus file does not hold. ");
  w->SweepCount = ow.SweepNumber;
  w->Time = ow.SweepTime;
  w->Timer = ow.Timer;
  w->SwUserParams[0] = ow.UserParam1;
  w->SwUserParams[1] = ow.UserParam2;
  w->Temperature = os.Temperature;
  w->Unstored = os.SeriesValueF;
  void* newStimulation = stim ? Get_Tree(newStimRoot, ow.StimIndex) : nullptr;
  // The leak trace is appended last, so its number is the main trace's plus the traces between.
  int32_t mainNumber = 1;
  for (int32_t i = 1; i <= Entries_Tree(w); ++i)
    mainNumber = std::max(mainNumber, static_cast<TraceRecord*>(Get_Tree(w, i))->TraceNumber + 1);
  // Repeats the conditions of the calls below, so order and conditions must change together. In an
  // empty sweep with second and photo trace, main is 1, second 2, photo 3 and leak 4, which is 1 +
  // 1 + 1 + 1.
  const int32_t leakPartner =
      mainNumber + 1 + (ow.SecondStored ? 1 : 0) + (ow.PhotometryCount > 0 ? 1 : 0);
  if (!ConvertTrace_27(tree, series, w, os, ow, stim, newStimulation, TraceKind_26::Main,
                       leakPartner))
    return false;
  if (ow.SecondStored && !ConvertTrace_27(tree, series, w, os, ow, stim, newStimulation,
                                          TraceKind_26::Second, 0))
    return false;
  if (ow.PhotometryCount > 0 && !ConvertTrace_27(tree, series, w, os, ow, stim, newStimulation,
                                                 TraceKind_26::Photo, 0))
    return false;
  if (ow.LeakStored && !ConvertTrace_27(tree, series, w, os, ow, stim, newStimulation,
                                        TraceKind_26::Leak, 0))
    return false;
  return true;
}

bool ConvertSeries_29(TreePtr tree, GroupRecord* group, const V8SeriesRecord& os, void* oldSeries,
                      void* oldStimRoot, void* newStimRoot) {
  SeriesRecord* s = nullptr;
  if (!AddSeries_TreeTools(tree, group, s, 0)) {
    WriteLine_TermIO("  -> Error allocating PulsedSeries ! ");
    return false;
  }
  // Name and planned number of sweeps come from the stimulation of the first sweep. A series
  // without sweeps, or whose stimulation is missing, keeps what AddSeries_TreeTools gave it.
  const auto* firstSweep = static_cast<const V8SweepRecord*>(Get_Tree(oldSeries, 1));
  if (StimV8SequenceRecord* stim =
          firstSweep ? OldStimulation_23(oldStimRoot, firstSweep->StimIndex) : nullptr) {
    CopyText_21(s->Label, stim->Text2);
    s->NumberSweeps = stim->NumberSweeps;
  }
  CopyText_21(s->Comment, os.Comment);
  s->Time = os.SeriesTime;
  SetSeriesValue_22(*s, 0, os.UserValue1, Field_22(os.UserName1), Field_22(os.UserUnit1));
  SetSeriesValue_22(*s, 1, os.UserValue2, Field_22(os.UserName2), Field_22(os.UserUnit2));
  if (os.BackgroundNoise > 0)
    SetSeriesValue_22(*s, 2, os.BackgroundNoise, "BackgroundNoise", "A");
  // For program kind 2 the pressure goes into the traces' SealResistance instead, in
  // ConvertTrace_27.
  if ((ProgramKind_StimBase == 0 || ProgramKind_StimBase == 1) && os.PipettePressure > 0)
    SetSeriesValue_22(*s, 3, os.PipettePressure, "PipettePressure", "cm");
  s->LockIn.IntPhase = os.LockInValues[0];
  s->LockIn.IntAttenuation = os.LockInValues[1];
  s->LockIn.PLPhase = os.LockInValues[2];
  s->LockIn.PLValue1 = os.LockInValues[3];
  s->LockIn.PLValue2 = os.LockInValues[4];
  s->LockIn.CalibValid = os.LockInCalibrationValid != 0;
  s->LockIn.PLUsed = os.LockInPiecewiseLinear != 0;
  // Copies the part both forms have room for, which relies on the two layouts agreeing from their
  // start.
  std::memcpy(&s->AmplState, os.AmplState, std::min(sizeof s->AmplState, sizeof os.AmplState));
  for (int32_t k = 1; k <= Entries_Tree(oldSeries); ++k) {
    const auto* ow = static_cast<const V8SweepRecord*>(Get_Tree(oldSeries, k));
    if (!ow || !ConvertSweep_28(tree, s, os, *ow, oldStimRoot, newStimRoot)) return false;
  }
  return true;
}

bool ConvertPulsed_30(TreePtr tree, void* oldRoot, void*& newRoot, void* oldStimRoot,
                      void* newStimRoot) {
  auto* r = static_cast<RootRecord*>(Create_Tree(tree, nullptr));
  // Set before the test, so that the caller sees null after a failed creation and the partly
  // filled root after a later failure.
  newRoot = r;
  if (!r) {
    WriteLine_TermIO("  -> Error allocating PulsedRoot ! ");
    return false;
  }
  const auto& o = *static_cast<const V8RootRecord*>(oldRoot);
  *r = RootRecord{};
  r->Version = PresentVersion_13;
  CopyText_21(r->VersionName, o.VersionText);
  CopyText_21(r->SecondText, o.SecondText);
  CopyText_21(r->RootText, o.RootText);
  r->StartTime = o.CreationTime;
  r->MaxSamples = State_StimBase.MaxSamplePoints;
  for (int32_t g = 1; g <= Entries_Tree(oldRoot); ++g) {
    void* oldGroup = Get_Tree(oldRoot, g);
    const auto& og = *static_cast<const V8GroupRecord*>(oldGroup);
    GroupRecord* group = nullptr;
    if (!AddGroup_TreeTools(tree, r, group, og.ExperimentNumber, 0)) {
      WriteLine_TermIO("  -> Error allocating PulsedGroup ! ");
      return false;
    }
    CopyText_21(group->Label, og.Label);
    CopyText_21(group->Text, og.Text);
    for (int32_t s = 1; s <= Entries_Tree(oldGroup); ++s) {
      void* oldSeries = Get_Tree(oldGroup, s);
      if (!ConvertSeries_29(tree, group, *static_cast<const V8SeriesRecord*>(oldSeries), oldSeries,
                            oldStimRoot, newStimRoot))
        return false;
    }
  }
  return true;
}

// The stimulation of a series' first sweep: the holding of the old series goes into its
// current channels, and its page width into the series.
void FixUps_31(void* oldRoot, void* newRoot, void* newStimRoot) {
  // Runs after both conversions because it writes from the data tree into the stimulations and
  // back. This pass reads the old series, where the holding is found. If several series use one
  // stimulation, the holding of the last of them remains.
  for (int32_t g = 1; g <= Entries_Tree(oldRoot); ++g) {
    void* oldGroup = Get_Tree(oldRoot, g);
    for (int32_t s = 1; s <= Entries_Tree(oldGroup); ++s) {
      const auto* os = static_cast<const V8SeriesRecord*>(Get_Tree(oldGroup, s));
      const auto* ow = static_cast<const V8SweepRecord*>(Get_Tree(const_cast<V8SeriesRecord*>(os), 1));
      if (!ow || ow->StimIndex < 1 || ow->StimIndex > Entries_Tree(newStimRoot)) continue;
      void* t = Get_Tree(newStimRoot, ow->StimIndex);
      const double holding = SeriesHolding_StimDecodeV8(os);
      for (int32_t c = 1; c <= Entries_Tree(t); ++c) {
        auto* channel = static_cast<StimChannelRecord*>(Get_Tree(t, c));
        if (channel->AdcUnit[0] == 'A') channel->Holding = holding;
      }
    }
  }
  for (int32_t g = 1; g <= Entries_Tree(newRoot); ++g) {
    void* group = Get_Tree(newRoot, g);
    for (int32_t s = 1; s <= Entries_Tree(group); ++s) {
      auto* series = static_cast<SeriesRecord*>(Get_Tree(group, s));
      auto* w = static_cast<SweepRecord*>(Get_Tree(series, 1));
      // A StimCount of 0 marks a sweep whose stimulation was missing, so such a series keeps its
      // page width, as does one without sweeps.
      if (!w || w->StimCount < 1 || w->StimCount > Entries_Tree(newStimRoot)) continue;
      series->PageWidth = PageWidth_StimDecode(Get_Tree(newStimRoot, w->StimCount));
    }
  }
}

// exp.pul becomes exp_v8.pul, and the new tree is stored as exp.pul.
bool RenameAndStore_32(TreePtr tree, const char* path) {
  const std::string p(path);
  const size_t dot = p.find_last_of('.');
  const size_t slash = p.find_last_of('/');
  // The dot counts only when it lies after the last slash, so a dot in a folder name is not taken
  // for an extension: "a.b/exp" becomes "a.b/exp_v8", while "a.b/exp.pgf" becomes
  // "a.b/exp_v8.pgf".
  const std::string moved = dot != std::string::npos && (slash == std::string::npos || dot > slash)
                                ? p.substr(0, dot) + "_v8." + p.substr(dot + 1)
                                : p + "_v8";
  std::string failure;
  // The old file must be out of the way before the new one is stored under its name. If renaming
  // fails, nothing is stored; if storing fails, the old data remain under the new name.
  if (!Rename_IOFiles(p, moved)) {
    char message[81] = {};
    Message_IOFiles(GetError_IOFiles(), message);
    failure = "Error renaming file - " + std::string(message, strnlen(message, sizeof message));
  } else if (Store_TreeFiles(path, int(p.size()) - 1, nullptr, tree, true) != 0) {
    failure = "Error storing file - " + TreeError_16();
  }
  if (failure.empty()) return true;
  Failed_15(failure);
  return false;
}

// Runs a whole conversion. A null dataTree means the stimulus file alone; pulPath and dataRoot are
// used only together with it. After FALSE the output trees may be set and partly filled, and they
// still belong to the caller.
bool Convert_33(const char* pgfPath, const char* pulPath, const char* stimHeap,
                const char* label, bool versionAsked, TreePtr& stimTree, void*& stimRoot, TreePtr* dataTree,
                void** dataRoot, bool store) {
  const CursorShape cursor = GetCursorShape_Mouse();
  stimTree = nullptr;
  stimRoot = nullptr;
  if (dataTree) *dataTree = nullptr;
  if (dataRoot) *dataRoot = nullptr;
  SetWaitCursor_Mouse();
  bool ok;
  {
    // The block bounds the life of the old trees: the data conversion still reads the old
    // stimulations and FixUps_31 the old series, so c must last until both are done.
    Conversion_18 c;
    ok = pgfPath && LoadOldStim_19(c, pgfPath, label, stimHeap, versionAsked, stimTree) &&
         ConvertStimRoot_12(c.oldStimRoot, stimTree, stimRoot);
    if (ok && dataTree) {
      ok = pulPath && LoadOldPulsed_20(c, pulPath, *dataTree) &&
           ConvertPulsed_30(*dataTree, c.oldPulsedRoot, *dataRoot, c.oldStimRoot, stimRoot);
      if (ok) FixUps_31(c.oldPulsedRoot, *dataRoot, stimRoot);
    }
    // Storing waits until FixUps_31 has put the holding into the stimulations, otherwise the
    // stored file would lack it. The stimulus file goes first; if the data file then fails, the
    // stimulus file has already been replaced.
    if (ok && store) {
      ok = RenameAndStore_32(stimTree, pgfPath);
      if (ok && dataTree) ok = RenameAndStore_32(*dataTree, pulPath);
    }
  }
  if (ok) WriteLine_TermIO("  successfully converted ! ");
  // Reached on success and failure alike, since the steps above record their result in ok instead
  // of returning.
  SetCursorShape_Mouse(cursor);
  return ok;
}

}  // namespace

bool IsOldPgfVersion_Convert8to9(int32_t version, const char* label, bool silent) {
  return VersionQuestion_14(version, label, silent);
}

bool IsOldPulVersion_Convert8to9(int32_t version, const char* label, bool silent) {
  return VersionQuestion_14(version, label, silent);
}

// Converts a pair of files. The version question is left to LoadOldStim_19, which asks it for the
// stimulus file.
bool PulAndPgf_Convert8to9(const char* pgfPath, const char* pulPath, TreePtr& stimTree,
                           void*& stimRoot, TreePtr& dataTree, void*& dataRoot, bool store) {
  return Convert_33(pgfPath, pulPath, "NewStimBuf.OR", "Stim", false, stimTree, stimRoot, &dataTree,
                    &dataRoot, store);
}

// Converts a stimulus file without data, so the channels' holding stays 0 and is not taken from a
// series. A caller that has already put the version question passes versionAsked to avoid a second
// one.
bool Pgf_Convert8to9(const char* pgfPath, TreePtr& stimTree, void*& stimRoot, bool store,
                     const char* heapName, bool versionAsked) {
  return Convert_33(pgfPath, nullptr, heapName ? heapName : "NewPoolBuf.OR", "PGF", versionAsked,
                    stimTree,
                    stimRoot, nullptr, nullptr, store);
}
