#include "LockInCalc.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "Alert.h"
#include "AmplTree.h"
#include "Amplifier.h"
#include "Buffer.h"
#include "DataFile.h"
#include "DataTempFile.h"
#include "DialogUt.h"
#include "Display.h"
#include "LockIn.h"
#include "LockInZorv.h"
#include "Zorvn.h"
#include "ModDialog.h"
#include "ProtRun.h"
#include "Pulsed.h"
#include "SettingsRecord.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimDecode.h"
#include "Strings.h"
#include "TermIO.h"
#include "TextFile.h"
#include "TraceBuffer.h"
#include "Tree.h"
#include "TreeTools.h"
#include "VectorReal.h"
#include "VectorUt.h"

static_assert(sizeof(LockInSettings) <= sizeof Settings_Setup.LockInSettings,
              "the lock-in settings live in the block the settings record keeps for them");

LockInSettings* LockInPtr_LockInCalc =
    reinterpret_cast<LockInSettings*>(Settings_Setup.LockInSettings);
LockInCriticalParams CriticalParams_LockInCalc = {};
bool CalibrationFlag_LockInCalc = false;
uint8_t ExecutionMode_LockInCalc = 0;
uint8_t PLPhaseComp_LockInCalc = 2;
bool ExtendedFields_LockInCalc = false;

namespace {

// The first context of the gap-free chain.
// The contexts of gap-free recording (see below), one per parent channel, and the acquisition's
// counters of samples in segments that are not stored, per trace count.
struct LockInContext;
LockInContext* ContextBase_6 = nullptr;
int32_t* NonStored_7 = nullptr;
void KillContexts_67();

// A computation of the present calibration run failed: the run does not make the
// calibration valid.
bool CalibrationFailed_ = false;

LockInSettings& Set() { return *LockInPtr_LockInCalc; }
StimChannelRecord* Chan(void* p) { return static_cast<StimChannelRecord*>(p); }
StimulationRecord* Stim(void* p) { return static_cast<StimulationRecord*>(p); }
StimChannelRecord* ChannelAt(void* stimulation, int32_t index) {
  return stimulation && index > 0 ? Chan(Get_Tree(stimulation, index)) : nullptr;
}

constexpr double kDegreesPerRadian = 57.29577951308233;

bool IdIs(std::string_view id) {
  const LockInSettings& l = Set();
  return std::string_view(l.LockIn_ID, size_t(Length_Strings(l.LockIn_ID))) == id;
}

void NoControlWindow() {}

// Two cycle durations differ by a microsecond or more. A cycle one microsecond off counts
// however the two durations round in binary.
bool CyclesDiffer(double a, double b) { return !(std::fabs(a - b) < 1e-6 - 1e-12); }

// The defaults; with reset FALSE only those that every reset gives back. The filter keys of
// the amplifier ("LockIn_Vantor...") are never touched.
void DoInitSettings_75(bool reset) {
  LockInSettings& l = Set();
  const bool laterKind = ProgramKind_StimBase > 1;
  if (reset) {
    Assign_Strings(l.LockIn_ID, "LockIn2");
    Clear_Strings(l.LockIn_CalibSequence);
    l.LockIn_IntAttenuation = 1.0;
    l.LockIn_IntPhase = 0;
    l.LockIn_ManualPhaseShift = 0;
    l.LockIn_Cycle = 0;
    l.LockIn_Interval = 1.0;
    l.LockIn_SamplingOffset = 0;
    l.LockIn_ReadChannel = -1;
    l.LockIn_Calibration = laterKind ? 2 : DefaultCalibration_LockInZorv() ? 1 : 0;
    l.LockIn_LMode = laterKind ? 4 : 0;
    l.LockIn_AmplType = Settings_Setup.ActiveAmpl;
    l.LockIn_AmplifierSet = 0xFFFF;
    l.AmplVersion = Settings_Setup.AmplVersion;
    l.LockIn_ParentTrace = 0;
    l.LockIn_ManualAttenuation = 1.0;
    l.LockIn_TotPhaseShift = 0;
    l.LockIn_TotAttenuation = 0;
    ToAmplifierName_Amplifier(l.LockIn_AmplType, l.AmplVersion, l.AmplName,
                              int(sizeof l.AmplName) - 1);
  }
  l.LockIn_WriteFlag = false;
  // The stored doubles just above 4e-9 and 4e-7 are kept as they always were.
  l.LockIn_YRange_CM = 4e-11;
  l.LockIn_YRange_GM = 4.000000000000003e-9;
  l.LockIn_YRange_GS = 4.000000000000001e-7;
  l.LockIn_YRange_RealY = 2e-7;
  l.LockIn_YRange_ImagY = 2e-7;
  l.LockIn_YRange_DC = 4.000000000000003e-9;
  l.LockIn_YRange_RealZ = 1.0;
  l.LockIn_YRange_ImagZ = 1.0;
  l.LockIn_YRange_ImpZ = 1.0;
  l.LockIn_YRange_Phase = 180;
  l.LockIn_YRange_CV = 4e-11;
  l.LockIn_YRange_GP = 4.000000000000001e-7;
  l.LockIn_YRange_AdmitY = 2e-7;
  l.LockIn_CreateCM = !laterKind;
  l.LockIn_CreateGM = l.LockIn_CreateGS = false;
  l.LockIn_CreateRealY = l.LockIn_CreateImagY = laterKind;
  l.LockIn_CreateDC = l.LockIn_CreateAvg = l.LockIn_CreateCV = l.LockIn_CreateGP = false;
  l.LockIn_CreateRealZ = l.LockIn_CreateImagZ = l.LockIn_CreateImpZ = false;
  l.LockIn_CreatePhase = false;
  l.LockIn_Vrev = 0;
  l.LockIn_Skip = 0;
  l.LockIn_SetVrev = l.LockIn_SetSkip = false;
  l.LockIn_CreateAdmitY = false;
  l.LockIn_PhaseRange180 = laterKind;
  l.LockIn_PointsToAverage = 0;
}

// The warning before a measured calibration: how to set up the amplifier and the cell.
void ShowInstructions_73() {
  Beep_Alert();
  const std::string lf(LF_Alert);
  const std::string l1 = "Before calibrating, you should adjust Voffset "
                         "to zero and turn off capacitance compensation.";
  const std::string l2 = "         Recommended settings:" + lf + "resistor: 10 MOhm,";
  const std::string l3 = "V-membrane: -40mV  (1mV if gain=50mV/pA)" + lf +
                         "Sinew. Amplitude: 20mV  (1mV if gain=50mV/pA)";
  const std::string l4 = "Sinewave Duration:  >= 100ms";
  Big_Alert(l1.c_str(), l2.c_str(), l3.c_str(), l4.c_str());
}

// The calibration and PL-phase runs are sequences started like a series of the control
// window; the configuration window steps aside for them.
bool StartRun(void* stimulation) {
  Hide_LockIn();
  qm::LockInCalcHooks().controlToFront();
  return StartSeq_ProtRun(Stim(stimulation), false, true);
}

}  // namespace

namespace qm {
LockInCalcServices& LockInCalcHooks() {
  static LockInCalcServices hooks{NoControlWindow};
  return hooks;
}
}  // namespace qm

// ---- settings and start-up ------------------------------------------------------------------

bool LoadAndStoreParams_LockInCalc() {
  LockInSettings& l = Set();
  ProcessString_TextFile("LockIn_ID", l.LockIn_ID);
  ProcessString_TextFile("LockIn_CalibSequence", l.LockIn_CalibSequence);
  ProcessLongReal_TextFile("LockIn_IntAttenuation", l.LockIn_IntAttenuation);
  ProcessLongReal_TextFile("LockIn_IntPhase", l.LockIn_IntPhase);
  ProcessLongReal_TextFile("LockIn_ManualPhaseShift", l.LockIn_ManualPhaseShift);
  ProcessLongReal_TextFile("LockIn_Cycle", l.LockIn_Cycle);
  ProcessLongReal_TextFile("LockIn_Interval", l.LockIn_Interval);
  ProcessLongReal_TextFile("LockIn_SamplingOffset", l.LockIn_SamplingOffset);
  ProcessInt32_TextFile("LockIn_ReadChannel", l.LockIn_ReadChannel);
  ProcessBool_TextFile("LockIn_WriteFlag", l.LockIn_WriteFlag);
  ProcessByte_TextFile("LockIn_Calibration", l.LockIn_Calibration);
  ProcessByte_TextFile("LockIn_LMode", l.LockIn_LMode);
  ProcessByte_TextFile("LockIn_AmplType", l.LockIn_AmplType);
  ProcessLongReal_TextFile("LockIn_VantorF2Bandw", l.LockIn_VantorF2Bandw);
  ProcessLongReal_TextFile("LockIn_VantorF2Freq", l.LockIn_VantorF2Freq);
  ProcessBool_TextFile("LockIn_VantorStimFiltOn", l.LockIn_VantorStimFiltOn);
  ProcessOrdOfChar_TextFile("LockIn_VantorAmpl", l.LockIn_VantorAmpl);
  ProcessOrdOfChar_TextFile("LockIn_VantorF2Resp", l.LockIn_VantorF2Resp);
  ProcessOrdOfChar_TextFile("LockIn_VantorF1", l.LockIn_VantorF1);
  ProcessOrdOfChar_TextFile("LockIn_VantorMux", l.LockIn_VantorMux);
  ProcessOrdOfChar_TextFile("LockIn_VantorGain", l.LockIn_VantorGain);
  ProcessLongReal_TextFile("LockIn_YRange_CM", l.LockIn_YRange_CM);
  ProcessLongReal_TextFile("LockIn_YRange_GM", l.LockIn_YRange_GM);
  ProcessLongReal_TextFile("LockIn_YRange_GS", l.LockIn_YRange_GS);
  ProcessLongReal_TextFile("LockIn_YRange_RealY", l.LockIn_YRange_RealY);
  ProcessLongReal_TextFile("LockIn_YRange_ImagY", l.LockIn_YRange_ImagY);
  ProcessLongReal_TextFile("LockIn_YRange_DC", l.LockIn_YRange_DC);
  ProcessLongReal_TextFile("LockIn_YRange_CV", l.LockIn_YRange_CV);
  ProcessLongReal_TextFile("LockIn_YRange_GP", l.LockIn_YRange_GP);
  ProcessLongReal_TextFile("LockIn_YRange_AdmitY", l.LockIn_YRange_AdmitY);
  ProcessLongReal_TextFile("LockIn_YRange_RealZ", l.LockIn_YRange_RealZ);
  ProcessLongReal_TextFile("LockIn_YRange_ImagZ", l.LockIn_YRange_ImagZ);
  ProcessLongReal_TextFile("LockIn_YRange_ImpZ", l.LockIn_YRange_ImpZ);
  ProcessLongReal_TextFile("LockIn_YRange_Phase", l.LockIn_YRange_Phase);
  ProcessBool_TextFile("LockIn_CreateCM", l.LockIn_CreateCM);
  ProcessBool_TextFile("LockIn_CreateGM", l.LockIn_CreateGM);
  ProcessBool_TextFile("LockIn_CreateGS", l.LockIn_CreateGS);
  ProcessBool_TextFile("LockIn_CreateRealY", l.LockIn_CreateRealY);
  ProcessBool_TextFile("LockIn_CreateImagY", l.LockIn_CreateImagY);
  ProcessBool_TextFile("LockIn_CreateDC", l.LockIn_CreateDC);
  ProcessBool_TextFile("LockIn_CreateAvg", l.LockIn_CreateAvg);
  ProcessBool_TextFile("LockIn_CreateCV", l.LockIn_CreateCV);
  ProcessBool_TextFile("LockIn_CreateGP", l.LockIn_CreateGP);
  ProcessBool_TextFile("LockIn_CreateAdmitY", l.LockIn_CreateAdmitY);
  ProcessBool_TextFile("LockIn_CreateRealZ", l.LockIn_CreateRealZ);
  ProcessBool_TextFile("LockIn_CreateImagZ", l.LockIn_CreateImagZ);
  ProcessBool_TextFile("LockIn_CreateImpZ", l.LockIn_CreateImpZ);
  ProcessBool_TextFile("LockIn_CreatePhase", l.LockIn_CreatePhase);
  ProcessSet16_TextFile("LockIn_AmplifierSet", l.LockIn_AmplifierSet);
  ProcessLongReal_TextFile("LockIn_Vrev", l.LockIn_Vrev);
  ProcessInt16_TextFile("LockIn_Skip", l.LockIn_Skip);
  ProcessBool_TextFile("LockIn_SetVrev", l.LockIn_SetVrev);
  ProcessBool_TextFile("LockIn_SetSkip", l.LockIn_SetSkip);
  ProcessBool_TextFile("LockIn_PhaseRange180", l.LockIn_PhaseRange180);
  ProcessOrdOfChar_TextFile("LockIn_ParentTrace", l.LockIn_ParentTrace);
  ProcessLongReal_TextFile("LockIn_ManualAttenuation", l.LockIn_ManualAttenuation);
  ProcessLongReal_TextFile("LockIn_TotPhaseShift", l.LockIn_TotPhaseShift);
  ProcessLongReal_TextFile("LockIn_TotAttenuation", l.LockIn_TotAttenuation);
  ProcessInt16_TextFile("LockIn_PointsToAverage", l.LockIn_PointsToAverage);
  return ErrorNumber_TextFile == 0;
}

void InitSettings_LockInCalc() { DoInitSettings_75(false); }

void qm::DefaultLockInSettings() {
  LockInPtr_LockInCalc = reinterpret_cast<LockInSettings*>(Settings_Setup.LockInSettings);
  DoInitSettings_75(true);
}

void InitModule_LockInCalc() {
  LockInPtr_LockInCalc = reinterpret_cast<LockInSettings*>(Settings_Setup.LockInSettings);
  CalibrationFlag_LockInCalc = false;
  PLPhaseComp_LockInCalc = 2;
  ExecutionMode_LockInCalc = 0;
  CriticalParams_LockInCalc.CalibValid = false;
  CriticalParams_LockInCalc.CalculatedValid = false;
  CriticalParams_LockInCalc.PLValid = false;
  ExtendedFields_LockInCalc = false;
  KillContexts_67();
  NonStored_7 = nullptr;
  CalibrationFailed_ = false;
  // The configuration file, read later, overwrites these.
  DoInitSettings_75(true);
}

void Initialize_LockInCalc(bool activated) {
  LockInSettings& l = Set();
  const bool accepted = IdIs("LockIn2") || IdIs("LOCK9.15");
  if (accepted && l.LockIn_AmplType == Settings_Setup.ActiveAmpl) {
    Initialize_LockInZorv(false);
    if (!(l.LockIn_ManualAttenuation > 0)) l.LockIn_ManualAttenuation = 1.0;
  } else {
    DoInitSettings_75(true);
    Initialize_LockInZorv(true);
  }
  if (ProgramKind_StimBase == 0 || ProgramKind_StimBase == 1) {
    ExtendedFields_LockInCalc = true;
    if (activated && State_StimBase.AmplifierKind == 0) l.LockIn_LMode = 1;
    if (l.LockIn_Calibration != 2) l.LockIn_ParentTrace = 0;
  } else {
    ExtendedFields_LockInCalc = false;
  }
  GetLockInParams_LockInZorv();
}

// ---- calibration ------------------------------------------------------------------------------

bool ValidSeries_LockInCalc(void* stimulation, void* stimChannel, void* parentChannel,
                            void* amplifierState, bool paramsValid, bool quiet,
                            int32_t amplIndex) {
  LockInSettings& l = Set();
  LockInCriticalParams& c = CriticalParams_LockInCalc;
  StimChannelRecord* stim = Chan(stimChannel);
  StimulationRecord* s = Stim(stimulation);
  if (l.LockIn_LMode == 0 || !stim || !(stim->UseForLockIn || stim->Flag31) ||
      CalibrationFlag_LockInCalc)
    return true;
  c.CalibValid = true;
  const double cycle = GetLockInCycle_LockIn(stim);
  const double interval = s ? s->SampleInterval : 0;
  const double points = interval > 0 ? std::round(cycle / interval) : 0;

  if (stim->LockInVChannel > 0) {
    if (l.LockIn_Calibration != 2) {
      stim->LockInVChannel = 0;
      Beep_Alert();
      OK_Alert("\"Stimulus trace\" allowed only with manual calibration.");
      return false;
    }
    if (std::fmod(points, 4.0) != 0) {
      Beep_Alert();
      OK_Alert("\"Stimulus trace\" requires that points-per-cycle is a multiple of 4.");
      return false;
    }
  }

  if (l.LockIn_Calibration == 1) {
    const double calibrated =
        c.CalibInterval > 0 ? std::round(c.CalibCycle / c.CalibInterval) : -1;
    if (points != calibrated) c.CalculatedValid = false;
    if (CyclesDiffer(c.CalibCycle, cycle)) {
      c.CalculatedValid = false;
      c.PLValid = false;
      if (PLPhaseComp_LockInCalc == 0) PLPhaseComp_LockInCalc = 2;
    }
  }

  if (CyclesDiffer(l.LockIn_Cycle, cycle)) {
    c.CalibValid = false;
    if (l.LockIn_Calibration == 0) {
      c.PLValid = false;
      if (PLPhaseComp_LockInCalc == 0) PLPhaseComp_LockInCalc = 2;
      // A quiet check only fails; the user is told, and the calculated calibration takes
      // over, when the series is about to be computed.
      if (!quiet) {
        l.LockIn_Calibration = 1;
        c.CalculatedValid = false;
        auto hertz = [](double seconds) {
          return std::isfinite(1 / seconds) ? std::to_string(int64_t(std::llround(1 / seconds)))
                                             : std::string("0");
        };
        const std::string selected = "Selected Sine Frequency:    " + hertz(cycle) + " Hz";
        const std::string calibratedText =
            "Calibrated Sine Frequency: " + hertz(l.LockIn_Cycle) + " Hz";
        Beep_Alert();
        Big_Alert("LockIn ERROR in Sine Frequency. ", selected.c_str(), calibratedText.c_str(),
                  "Calculated Calibration is used!");
      }
    }
  }

  if (l.LockIn_Calibration == 0 && !c.CalibValid) return false;
  if (!paramsValid) return true;
  const int32_t adChannel = parentChannel ? Chan(parentChannel)->AdcChannel : 0;
  if (!ValidZorvParams_LockInZorv(amplifierState, adChannel, paramsValid, quiet, amplIndex))
    return false;
  return l.LockIn_Calibration == 0 ? c.CalibValid : true;
}

void InternalCalibration_LockInCalc() {
  switch (Set().LockIn_Calibration) {
  case 1: CriticalParams_LockInCalc.CalculatedValid = false; break;
  case 0: GetLockInParams_LockInZorv(); break;
  default: break;
  }
}

bool ValidCalibrationSequence_LockInCalc(void* stimulation, bool report) {
  StimulationRecord* s = Stim(stimulation);
  StimChannelRecord* first = ChannelAt(stimulation, 1);
  bool found = false;
  if (s && s->LockInOn && first && IsLockInStimulus_LockIn(first)) {
    void* segment = nullptr;
    int32_t index = 1, points = 0, start = 0;
    uint8_t segmentClass = 0;
    while (!found && GetNextSegment_LockInCalc(s, first, first, segment, 1, index, points, start,
                                               segmentClass))
      found = (segmentClass == uint8_t(SegmentClass::Sine) && first->UseForLockIn) ||
              (segmentClass == uint8_t(SegmentClass::Square) && first->Flag31);
  }
  if (!found && report) {
    Beep_Alert();
    Choice_Alert("There has to be at least one stored Sine Segment in the 1. Channel for a "
                 "calibration!",
                 "OK", "", "", 1);
  }
  return found;
}

void ExternalCalibration_LockInCalc(void* stimulation) {
  LockInSettings& l = Set();
  if (l.LockIn_LMode != 1) {
    Beep_Alert();
    OK_Alert("Please select the LockIn Mode \"Sine + dc\"!");
    return;
  }
  StimChannelRecord* first = ChannelAt(stimulation, 1);
  void* segment = first ? Get_Tree(first, 1) : nullptr;
  if (!segment || !SegmentStored_StimDecode(segment)) {
    Beep_Alert();
    OK_Alert("\"Non-stored\" segments cannot be used.");
    return;
  }
  if (SegmentDuration_StimDecode(1, stimulation, first, segment) < 0.099) {
    Beep_Alert();
    if (!YesNo_Alert("Segment Duration should be > 100 ms for a calibration. Continue anyway?",
                     true))
      return;
  }
  if (!CheckExternalCalibParams_LockInZorv()) return;
  ShowInstructions_73();
  if (!YesNo_Alert("A new external calibration will be performed. Do you want to continue?",
                   true))
    return;
  // Refused before anything of the calibration is taken over.
  if (first->AdcMode != 1) {
    OK_Alert("The 1. trace must use an analog ADC");
    return;
  }
  l.LockIn_Interval = Stim(stimulation)->SampleInterval;
  l.LockIn_Cycle = GetLockInCycle_LockIn(first);
  GetZorvLStateParams_LockInZorv();
  GetLockInParams_LockInZorv();
  ExecutionMode_LockInCalc = 1;
  CalibrationFlag_LockInCalc = true;
  CalibrationFailed_ = false;
  l.LockIn_ReadChannel = first->AdcChannel;
  if (!StartRun(stimulation)) {
    ExecutionMode_LockInCalc = 0;
    CalibrationFlag_LockInCalc = false;
  }
}

void SetPLPhase_LockInCalc(void* stimulation) {
  ExecutionMode_LockInCalc = 2;
  PLPhaseComp_LockInCalc = 1;
  if (!StartRun(stimulation)) {
    ExecutionMode_LockInCalc = 0;
    PLPhaseComp_LockInCalc = 0;
  }
}

void CheckCalibration_LockInCalc() {
  // A run that the user broke off or ended leaves the calibration as it was.
  const uint8_t run = State_StimBase.RunState;
  if (run != 4 && run != 5) {
    if (ExecutionMode_LockInCalc == 2) {
      BringToFront_ModDialog(&Dialog_LockIn);
    } else if (ExecutionMode_LockInCalc == 1) {
      // A run whose sweeps could not be computed ("V-membrane cannot be zero") keeps the
      // calibration from being taken for the new cycle.
      CriticalParams_LockInCalc.CalibValid = !CalibrationFailed_;
      GetLockInParams_LockInZorv();
      BringToFront_ModDialog(&Dialog_LockIn);
    }
  }
  ExecutionMode_LockInCalc = 0;
  PLPhaseComp_LockInCalc = 0;
  CalibrationFlag_LockInCalc = false;
  CalibrationFailed_ = false;
}

// ---- shared with the computation ---------------------------------------------------------

void UpdateVrevAndSkip_LockInCalc(void* stimChannel) {
  StimChannelRecord* c = Chan(stimChannel);
  if (!c) return;
  const LockInSettings& l = Set();
  if (l.LockIn_SetVrev) c->LockInVRev = l.LockIn_Vrev;
  if (l.LockIn_SetSkip) c->LockInSkip = l.LockIn_Skip;
}

bool GetNextSegment_LockInCalc(void* stimulation, void* channel, void* sourceChannel,
                               void*& segment, int32_t sweepNumber, int32_t& index,
                               int32_t& points, int32_t& start, uint8_t& segmentClass) {
  StimulationRecord* s = Stim(stimulation);
  if (!s || !channel) return false;
  if (s->DataStartSegment > 0 && index <= s->DataStartSegment) index = s->DataStartSegment;
  const StimChannelRecord* source = Chan(sourceChannel);
  const int32_t factor = source && source->CompressionFactor > 1 ? source->CompressionFactor : 1;
  const double spacing = s->SampleInterval * factor;
  for (int32_t k = std::max(index, 1); k <= Entries_Tree(channel); ++k) {
    void* g = Get_Tree(channel, k);
    if (!SegmentStored_StimDecode(g)) continue;
    int32_t before = 0, count = 0;
    SegmentPoints_StimDecode(sweepNumber, stimulation, channel, spacing, k, before, count);
    if (count > 0) {
      segment = g;
      points = count;
      start = before;
      segmentClass = uint8_t(static_cast<StimSegmentRecord*>(g)->Class);
      index = k + 1;
      return true;
    }
  }
  return false;
}

bool IsParentTrace_LockInCalc(void* stimulation, const TraceRecord& trace) {
  if (IsLockInTrace_LockIn(trace)) return false;
  const LockInSettings& l = Set();
  if (l.LockIn_ParentTrace != 0)
    return trace.TraceCount == static_cast<unsigned char>(l.LockIn_ParentTrace);
  // The amplifier's current monitor.
  if (l.LockIn_Calibration != 2) return (trace.DataKind & (1u << 3)) != 0;
  for (int32_t i = 1; i <= Entries_Tree(stimulation); ++i) {
    StimChannelRecord* c = ChannelAt(stimulation, i);
    if (IsLockInChannel_LockIn(c) && c->LinkChannel == trace.AdcChannel) return true;
  }
  return false;
}

// ---- the computation ---------------------------------------------------------------------------

namespace {

// The reference tables and the summed cycle hold one entry per sample of a cycle.
constexpr int32_t kTableSize = 100000;
constexpr double kTwoPi = 6.283185307179585;
constexpr double kPi = 3.141592653589793;
constexpr double kRadiansPerDegree = 0.01745329251994329;
constexpr int32_t kAvgKind = 7;

// The result vectors of a computation, in their order, and the result kind each one feeds.
enum Vector : int32_t { RealY, ImagY, AdmitY, PhaseY, RealZ, ImagZ, ImpZ, CMv, GMv, GSv, DCv,
                        CVv, GPv, VectorCount };
constexpr int16_t kVectorKind[VectorCount] = {4, 5, 10, 11, 12, 13, 14, 1, 2, 3, 6, 8, 9};

// The state of one lock-in computation over a parent trace. Values are in SI units, phases in
// degrees.
struct LockInContext {
  LockInContext* Next;  // the next context of a chain
  StimulationRecord* Stimulation;
  StimChannelRecord* StimChannel;    // the lock-in stimulus
  StimChannelRecord* ParentChannel;  // the AD channel of the parent trace
  SeriesRecord* Series;
  SweepRecord* Sweep;
  TraceRecord* ParentTrace;
  TraceRecord* StimTrace;            // the recorded stimulus as reference, or nil
  int32_t SourceEntry;               // the parent channel's entry: the result traces' link
  int32_t LastChunkStart;
  bool Recompute;                    // stored sweeps are computed again (else acquisition)
  bool AddLeak;                      // the leak subtracted from the stored samples is added back
  bool ChunkMode;
  bool ResultsPending;
  int32_t AmplIndex;
  double CSlow;
  double GSeries;
  double GMembrane;
  double RsFraction;
  double DcCorrReal, DcCorrImag;     // the compensated slow capacitance, added back in mode 1
  bool AmplParamsValid, CSlowOn, RsCompOn;
  bool ImpedanceMode;                // current clamp: the demodulated quantity is an impedance
  AmplStateRecord* AmplState;        // nil: the series has no amplifier states
  LockInParams* SeriesParams;        // the amplifier state's record, or OwnParams
  LockInParams OwnParams;            // the series' own record, for a series without states
  double PLPhase;
  double Attenuation;
  double CalPhase;
  double PLValue1, PLValue2;
  double DrivingForce;               // segment voltage minus reversal potential
  double DcScale;                    // 1 / (points per block x driving force), NaN at 0
  double MeanPhase;
  double OmegaCSlow;
  double Omega;
  double InPhase, Quadrature, Dc;    // of the present block
  double SumInPhase, SumQuadrature, SumDc;
  double SumReal, SumImag, SumDcComp, SumCM, SumGM, SumGS;
  int32_t PointsPerCycle;
  int32_t CyclesPerPoint;
  int32_t PointsPerBlock;
  int32_t ResultCount;               // result points so far: the index of the next one
  int32_t CyclesDone;
  int32_t SkipBlocks;
  int32_t Remainder;
  StimSegmentRecord* Segment;
  int32_t SegmentIndex;              // after a search: the number of the next segment
  int32_t SegmentPoints, SegmentStart;
  uint8_t SegmentClass;
  int32_t SourcePoints;              // samples of the parent (and of its leak) that can be read
  int32_t StimPoints;                // samples of the stimulus trace
  bool Failed;                       // a segment ended the computation with a failure
  double SineTable[kTableSize];
  double CosineTable[kTableSize];
  // The demodulated cycles summed sample by sample (in double precision: a long sweep sums
  // 10^5 cycles and more), and their mean as the Avg trace stores it.
  double AvgCycle[kTableSize];
  float AvgPoints[kTableSize];
  bool AvgIsMean;
  const float* LeakData;
  int32_t ResultCapacity;
  BufferHandle VectorHeap;
  float* Vectors[VectorCount];
  TraceRecord* LinkedTraces[VectorCount];
  // Gap-free recording: a block whose carried samples need the parent's zero offset back is
  // demodulated from this copy (sized once per sweep).
  std::vector<float> Carried;
};

// Never on the stack: it holds four tables of a whole cycle.
LockInContext DefaultContext_8;

float NaN32() { return std::numeric_limits<float>::quiet_NaN(); }
double NaN64() { return std::numeric_limits<double>::quiet_NaN(); }

void InitContext_31(LockInContext& c, bool clearLinks) {
  if (clearLinks) {
    c.Next = nullptr;
    c.Stimulation = nullptr;
    c.StimChannel = nullptr;
    c.ParentChannel = nullptr;
  }
  c.Series = nullptr;
  c.Sweep = nullptr;
  c.ParentTrace = nullptr;
  c.StimTrace = nullptr;
  c.SourceEntry = 0;
  c.LastChunkStart = -1;
  c.Recompute = c.AddLeak = c.ChunkMode = false;
  c.ResultsPending = true;
  c.AmplIndex = 0;
  c.CSlow = c.GSeries = c.GMembrane = c.RsFraction = c.DcCorrReal = c.DcCorrImag = 0;
  c.AmplParamsValid = c.CSlowOn = c.RsCompOn = c.ImpedanceMode = false;
  c.AmplState = nullptr;
  c.SeriesParams = nullptr;
  c.OwnParams = LockInParams{};
  c.PLPhase = c.Attenuation = c.CalPhase = c.PLValue1 = c.PLValue2 = 0;
  c.DrivingForce = c.DcScale = c.MeanPhase = c.OmegaCSlow = c.Omega = 0;
  c.InPhase = c.Quadrature = c.Dc = 0;
  c.SumInPhase = c.SumQuadrature = c.SumDc = 0;
  c.SumReal = c.SumImag = c.SumDcComp = c.SumCM = c.SumGM = c.SumGS = 0;
  c.PointsPerCycle = 0;
  c.CyclesPerPoint = 1;
  c.PointsPerBlock = c.ResultCount = c.CyclesDone = c.SkipBlocks = c.Remainder = 0;
  c.Segment = nullptr;
  c.SegmentIndex = c.SegmentPoints = c.SegmentStart = 0;
  c.SegmentClass = 0;
  c.SourcePoints = c.StimPoints = 0;
  c.Failed = false;
  std::fill(std::begin(c.SineTable), std::end(c.SineTable), NaN64());
  std::fill(std::begin(c.CosineTable), std::end(c.CosineTable), NaN64());
  std::fill(std::begin(c.AvgCycle), std::end(c.AvgCycle), NaN64());
  c.AvgIsMean = false;
  c.LeakData = nullptr;
  c.ResultCapacity = 0;
  c.VectorHeap = nullptr;
  std::fill(std::begin(c.Vectors), std::end(c.Vectors), nullptr);
  std::fill(std::begin(c.LinkedTraces), std::end(c.LinkedTraces), nullptr);
}

// Phases in 0 .. 360 from the arctangent of y / x, unless the settings keep them in -90 .. 90.
double AlignPhase_53(double phase, double x, double y) {
  if (Set().LockIn_PhaseRange180) return phase;
  if (x < 0) phase += 180;
  else if (y < 0) phase += 360;
  while (phase >= 360) phase -= 360;
  return phase;
}

double PhaseOf(double x, double y) {
  return AlignPhase_53(std::atan(y / x) * kDegreesPerRadian, x, y);
}

bool SetupParams_37(LockInContext& c) {
  LockInSettings& l = Set();
  TraceRecord& parent = *c.ParentTrace;
  const int32_t amplifier = static_cast<unsigned char>(parent.AmplIndex);
  c.AmplState =
      static_cast<AmplStateRecord*>(GetState_AmplTree(c.Series->AmplStateRef, amplifier));
  if (c.AmplState) {
    c.SeriesParams = &c.AmplState->LockIn;
    c.AmplIndex = GetAmplIndex_LockInZorv(c.AmplState);
  } else {
    // A series recorded without amplifier states is computed as the lock-in amplifier's, with
    // a calibration record of the computation's own taken from the series.
    c.OwnParams = c.Series->LockIn;
    c.SeriesParams = &c.OwnParams;
    c.AmplIndex = 1;
  }
  c.CSlow = parent.CSlow;
  c.GSeries = parent.GSeries;
  c.ImpedanceMode = parent.RecordingMode == 4;
  if (!(c.GSeries >= 1e-15)) c.GSeries = 1e-15;
  GetZorvComputeParams_LockInZorv(c.AmplState, c.AmplParamsValid, c.RsFraction, c.GMembrane,
                                  c.CSlow, c.GSeries, c.CSlowOn, c.RsCompOn);
  c.Attenuation = CriticalParams_LockInCalc.Attenuation;
  c.CalPhase = CriticalParams_LockInCalc.Phase;
  const double cycle = GetLockInCycle_LockIn(c.StimChannel);
  c.Omega = kTwoPi / cycle;
  c.OmegaCSlow = c.Omega * c.CSlow;
  const double interval = c.Stimulation->SampleInterval;
  const double points = interval > 0 ? std::round(cycle / interval) : 0;
  // The tables hold at most 100000 points: a longer cycle (which the silent sequence check
  // lets through) is refused before anything is written.
  if (!(points >= 1 && points <= kTableSize)) return false;
  c.PointsPerCycle = int32_t(points);
  c.DcCorrReal = c.DcCorrImag = 0;
  if (l.LockIn_LMode == 1 && (!c.AmplParamsValid || c.CSlowOn)) {
    const double r = c.OmegaCSlow / c.GSeries;
    const double f = c.RsCompOn ? 1 - c.RsFraction : 1;
    const double g = c.OmegaCSlow / (1 + r * r * f * f);
    c.DcCorrReal = g * r * f;
    c.DcCorrImag = g;
  }
  StimChannelRecord& stim = *c.StimChannel;
  if (stim.LockInAverage < 1) stim.LockInAverage = 1;
  if (c.Recompute && l.LockIn_PointsToAverage > 0) stim.LockInAverage = l.LockIn_PointsToAverage;
  c.CyclesPerPoint = stim.LockInAverage;
  const int64_t block = int64_t(c.CyclesPerPoint) * c.PointsPerCycle;
  if (block > std::numeric_limits<int32_t>::max()) return false;
  c.PointsPerBlock = int32_t(block);
  if (stim.LockInVChannel > 0) {
    TraceRecord* found = nullptr;
    if (TraceCountToTrace_Display(c.Sweep, stim.LockInVChannel, found) && found)
      c.StimTrace = found;
    else
      WriteAlertLine_TermIO(" ## LockIn: Vmon trace not found ## ");
  }
  return true;
}

}  // namespace

// ---- calibration in use -------------------------------------------------------------------------

namespace {

// On recomputation a measured calibration is the one the series was recorded with, when that
// was valid; else the series must suit the calibration in force.
bool IsValidSeries_38(LockInContext& c) {
  if (CalibrationFlag_LockInCalc || !c.Recompute) return true;
  if (Set().LockIn_Calibration == 0 && c.SeriesParams->CalibValid) {
    c.Attenuation = c.SeriesParams->IntAttenuation;
    c.CalPhase = c.SeriesParams->IntPhase;
    return true;
  }
  return ValidSeries_LockInCalc(c.Stimulation, c.StimChannel, c.ParentChannel, c.AmplState,
                                c.AmplParamsValid, false, c.AmplIndex);
}

// The calculated calibration is asked of the amplifier again when it is out of date.
bool ValidCalibration_39(LockInContext& c) {
  if (Set().LockIn_Calibration != 1 || CalibrationFlag_LockInCalc) return true;
  LockInCriticalParams& k = CriticalParams_LockInCalc;
  if (k.CalculatedValid && ValidAmplIndex_LockInZorv(c.AmplState, c.AmplIndex)) return true;
  if (!CalculatedCalibration_LockInZorv(c.AmplState, c.Stimulation, c.StimChannel,
                                        c.ParentChannel, c.ParentTrace))
    return false;
  c.CalPhase = k.Phase;
  c.Attenuation = k.Attenuation;
  return true;
}

// The piecewise-linear method rotates the admittance by the PL phase and scales it by the PL
// values, which follow from the slow capacitance and the conductances.
bool SetupPWLinear_40(LockInContext& c) {
  LockInSettings& l = Set();
  if (l.LockIn_LMode != 2) return true;
  LockInCriticalParams& k = CriticalParams_LockInCalc;
  LockInParams& series = *c.SeriesParams;
  if (c.Recompute && series.PLUsed) {
    c.PLPhase = series.PLPhase;
    c.PLValue1 = series.PLValue1;
    c.PLValue2 = series.PLValue2;
    return true;
  }
  if (c.Recompute && c.AmplParamsValid && !c.CSlowOn) {
    Beep_Alert();
    OK_Alert("This Series is recorded with CSlow off. It cannot replayed in PL-Mode!");
    c.ResultCount = 0;
    return false;
  }
  if (c.Recompute) PLPhaseComp_LockInCalc = 2;
  c.PLPhase = Settings_Setup.LockInExtPhase.Value;
  c.PLValue1 = k.PLValue1;
  c.PLValue2 = k.PLValue2;
  if (PLPhaseComp_LockInCalc == 0) return true;
  if (c.AmplParamsValid && !c.CSlowOn) {
    c.ResultCount = 0;
    return false;
  }
  double phase;
  if (c.GMembrane != 0)
    phase = 2 * (std::atan(c.OmegaCSlow / c.GMembrane) -
                 std::atan(c.OmegaCSlow / (c.GMembrane + c.GSeries))) *
                kDegreesPerRadian -
            180;
  else
    phase = -2 * std::atan(c.OmegaCSlow / c.GSeries) * kDegreesPerRadian;
  if (std::isfinite(phase)) {
    while (phase > 360) phase -= 360;
    while (phase < 0) phase += 360;
  }
  c.PLPhase = phase;
  const double g = c.GMembrane, gs = c.GSeries;
  c.PLValue1 = k.PLValue1 = (g * g + c.Omega * c.Omega * c.CSlow * c.CSlow) / (gs * gs);
  c.PLValue2 = k.PLValue2 = c.PLValue1 + 1 + 2 * g / gs;
  Settings_Setup.LockInExtPhase.Value = phase;
  k.PLValid = true;
  series.PLUsed = true;
  series.PLPhase = phase;
  series.PLValue1 = c.PLValue1;
  series.PLValue2 = c.PLValue2;
  if (l.LockIn_WriteFlag) {
    WriteString_TermIO("  PL-Phase: ");
    WriteRealFixed_TermIO(phase, 7, 1);
    WriteString_TermIO("\xA1");
    if (PLPhaseComp_LockInCalc == 2) WriteString_TermIO(" recalculated");
    WriteLn_TermIO();
  }
  // A PL-phase run measures the phase and computes no results.
  const bool measuring = PLPhaseComp_LockInCalc == 1;
  PLPhaseComp_LockInCalc = 0;
  return !measuring;
}

}  // namespace

// ---- segments, tables and blocks -------------------------------------------------------------

namespace {

// The vectors are allocated for the sweep's largest point count, every point NaN.
bool AllocateBuffer_59(LockInContext& c, float*& vector) {
  void* block = nullptr;
  Allocate_Buffer(c.VectorHeap, int64_t(c.ResultCapacity) * int64_t(sizeof(float)), block);
  vector = static_cast<float*>(block);
  if (!vector) return false;
  std::fill(vector, vector + c.ResultCapacity, NaN32());
  return true;
}

void DeallocateVectors_61(LockInContext& c) {
  for (float*& v : c.Vectors) {
    if (!v) continue;
    void* block = v;
    Deallocate_Buffer(c.VectorHeap, int64_t(c.ResultCapacity) * int64_t(sizeof(float)), block);
    v = nullptr;
  }
}

bool AllocateVectors_60(LockInContext& c) {
  const int32_t most = MaxSweepPoints_StimDecode(c.Stimulation);
  // At least one point, so that a sweep shorter than a block is not taken for a failure.
  c.ResultCapacity = std::max(most / c.PointsPerBlock, 1);
  c.VectorHeap = qm::MainRecordHeap();
  static constexpr Vector kOrder[VectorCount] = {RealY, ImagY, AdmitY, PhaseY, RealZ,
                                                 ImagZ, ImpZ,  GPv,    CVv,    GSv,
                                                 GMv,   CMv,   DCv};
  for (Vector v : kOrder)
    if (!AllocateBuffer_59(c, c.Vectors[v])) {
      // Nothing of a failed computation stays allocated.
      DeallocateVectors_61(c);
      return false;
    }
  return true;
}

// The samples of the sweep's leak, added back on recomputation when the stored samples had it
// subtracted.
void GetLeakTrace_47(LockInContext& c) {
  c.LeakData = nullptr;
  if (!c.AddLeak) return;
  TraceRecord* leak = nullptr;
  if (!GetLeakTrace_Display(c.Sweep, c.ParentTrace, leak) || !leak) return;
  const float* samples = GetTraceData_Display(c.Series, c.Sweep, leak, true);
  if (!samples) return;
  c.LeakData = samples;
  // Only the samples that both hold are read.
  c.SourcePoints = std::min(c.SourcePoints, std::max(leak->LoadedPoints, 0));
}

// The cycles that the lock-in demodulates: the square wave's where the channel has lock-in
// square segments, else the sine's.
bool SegmentIsCyclic_41(uint8_t segmentClass, const StimChannelRecord* channel) {
  if (channel->Flag31) return segmentClass == uint8_t(SegmentClass::Square);
  return segmentClass == uint8_t(SegmentClass::Sine);
}

bool NextSegment_42(LockInContext& c, StimSegmentRecord* segment, TraceRecord* trace,
                    bool& cyclic) {
  const int32_t sweepNumber = c.Sweep->SweepCount;
  if (!segment) {
    void* found = nullptr;
    if (!GetNextSegment_LockInCalc(c.Stimulation, c.StimChannel, c.ParentChannel, found,
                                   sweepNumber, c.SegmentIndex, c.SegmentPoints, c.SegmentStart,
                                   c.SegmentClass))
      return false;
    c.Segment = static_cast<StimSegmentRecord*>(found);
    cyclic = SegmentIsCyclic_41(c.SegmentClass, c.StimChannel);
  } else {
    cyclic = SegmentIsCyclic_41(uint8_t(segment->Class), c.StimChannel);
    const int32_t entry = GetEntry_Tree(segment);
    if (entry == c.SegmentIndex) return false;  // still the same segment
    c.Segment = segment;
    c.SegmentIndex = entry;
    c.SegmentClass = uint8_t(segment->Class);
    SegmentPoints_StimDecode(sweepNumber, c.Stimulation, c.StimChannel,
                             trace ? trace->XInterval : c.Stimulation->SampleInterval, entry,
                             c.SegmentStart, c.SegmentPoints);
  }
  if (!c.ChunkMode) {
    // Whole blocks of the samples there are; less than a block ends the walk.
    if (c.SegmentStart < 0) c.SegmentStart = 0;
    if (int64_t(c.SegmentStart) + c.SegmentPoints > c.SourcePoints)
      c.SegmentPoints = std::max(c.SourcePoints - c.SegmentStart, 0);
    c.SegmentPoints -= c.SegmentPoints % c.PointsPerBlock;
    if (c.SegmentPoints < c.PointsPerBlock) return false;
  }
  StimChannelRecord& stim = *c.StimChannel;
  c.DrivingForce =
      SegmentVoltage_StimDecode(sweepNumber, c.Stimulation, &stim, c.Segment, stim.Holding) -
      stim.LockInVRev;
  if (c.DrivingForce != 0) {
    c.DcScale = 1.0 / c.PointsPerBlock / c.DrivingForce;
  } else {
    c.DcScale = NaN64();
    if (CalibrationFlag_LockInCalc) {
      Beep_Alert();
      OK_Alert("External Calibration not successful! V-membrane cannot be zero.");
      c.Failed = true;
      CalibrationFailed_ = true;
      return false;
    }
  }
  return true;
}

// The reference waves of one cycle, scaled so that a current of the stimulus' own amplitude
// and phase demodulates to an admittance of 1 / (attenuation).
void CalculateCoeffs_46(LockInContext& c) {
  LockInSettings& l = Set();
  double phase, a;
  if (CalibrationFlag_LockInCalc) {
    phase = 0;
    a = 1;
  } else if (l.LockIn_Calibration == 2) {
    phase = l.LockIn_ManualPhaseShift;
    a = l.LockIn_ManualAttenuation;
  } else {
    phase = c.CalPhase + l.LockIn_ManualPhaseShift + (l.LockIn_LMode == 2 ? c.PLPhase : 0);
    a = c.Attenuation * l.LockIn_ManualAttenuation;
  }
  l.LockIn_TotPhaseShift = phase;
  l.LockIn_TotAttenuation = a;
  c.SeriesParams->TotPhaseShift = phase;
  c.SeriesParams->TotAttenuation = a;
  const int32_t n = c.PointsPerCycle;
  if (c.SegmentClass == uint8_t(SegmentClass::Square)) {
    // The fundamental of a sampled square wave, and its half-sample delay.
    phase += 180.0 / n;
    a = 4 * a / n / std::sin(kPi / n);
  }
  a *= GetLockInTheoAmplitude_LockIn(c.StimChannel);
  if ((ProgramKind_StimBase == 0 || ProgramKind_StimBase == 1) && c.StimChannel->AmplMode == 2)
    a *= 1.000000000000001e-9;
  if (a == 0) a = 1;
  double theta = phase * kRadiansPerDegree;
  const double step = kTwoPi / n;
  for (int32_t i = 0; i < n; ++i) {
    c.SineTable[i] = std::sin(theta) / a;
    c.CosineTable[i] = std::cos(theta) / a;
    theta += step;
  }
}

void DoFeed_48(LockInContext& c, int32_t from, int32_t n) {
  if (from < 0 || n <= 0) return;
  const int32_t to = std::min<int64_t>(int64_t(from) + n, c.ResultCapacity);
  for (float* v : c.Vectors)
    if (v)
      for (int32_t i = from; i < to; ++i) v[i] = NaN32();
}

void FeedDefault_49(LockInContext& c, int32_t n) {
  if (n <= 0 || c.ResultCapacity <= 0) return;
  const int32_t r = c.ResultCount % c.ResultCapacity;
  if (int64_t(r) + n <= c.ResultCapacity) DoFeed_48(c, r, n);
}

void AdjustCounter_50(LockInContext& c, int32_t n) { c.ResultCount += n; }

// The first cycles of a cyclic segment are skipped: their points stay NaN.
void DoSkipAverages_51(LockInContext& c) {
  const int32_t skip = c.StimChannel->LockInSkip;
  if (skip <= 0) return;
  c.SkipBlocks = int32_t((int64_t(skip) + c.CyclesPerPoint - 1) / c.CyclesPerPoint);
  FeedDefault_49(c, c.SkipBlocks);
  AdjustCounter_50(c, c.SkipBlocks);
}

void SkipNonCyclic_52(LockInContext& c, int32_t n) {
  if (n != 0 && !CalibrationFlag_LockInCalc) FeedDefault_49(c, n);
}

// One block against the reference tables, or against the recorded stimulus (stimulus not
// nil: rs at the sample, rc a quarter cycle before it). The sums come back through the outs.
template <bool kLeak, bool kStimulus>
void Demodulate(LockInContext& c, const float* p, const float* leak, const float* s,
                double add, double stimulusZero, double& inPhase, double& quadrature,
                double& dc, double& amplitude) {
  const int32_t n = c.PointsPerCycle;
  const double* sine = c.SineTable;
  const double* cosine = c.CosineTable;
  double* avg = c.AvgCycle;
  const float* q = kStimulus ? s - n / 4 : nullptr;
  double x = 0, y = 0, d = 0, a = 0;
  for (int32_t k = 0; k < c.CyclesPerPoint; ++k) {
    for (int32_t j = 0; j < n; ++j) {
      double v = double(p[j]) + add;
      if constexpr (kLeak) v += double(leak[j]);
      double rs, rc;
      if constexpr (kStimulus) {
        rs = double(s[j]) - stimulusZero;
        rc = double(q[j]) - stimulusZero;
        a += std::fabs(rs);
      } else {
        rs = sine[j];
        rc = cosine[j];
      }
      x += v * rs;
      y += v * rc;
      d += v;
      avg[j] += v;
    }
    p += n;
    if constexpr (kLeak) leak += n;
    if constexpr (kStimulus) {
      s += n;
      q += n;
    }
  }
  inPhase = x;
  quadrature = y;
  dc = d;
  amplitude = a;
}

// The common case, that of acquisition (no leak added back, no recorded reference, no zero
// offset). Two samples go through each operation at once, as pairs of doubles, and the sums
// run in two pairs (samples 4k, 4k+1 and 4k+2, 4k+3 apart), so that each addition waits on a
// quarter as many before it and a sweep costs about as much as one plain multiply-accumulate.
using Pair = double __attribute__((vector_size(16)));

inline Pair LoadPair(const double* at) {
  Pair v;
  std::memcpy(&v, at, sizeof v);
  return v;
}
inline void StorePair(double* at, Pair v) { std::memcpy(at, &v, sizeof v); }
inline Pair Widen(const float* at) { return Pair{double(at[0]), double(at[1])}; }

void DemodulatePlain(LockInContext& c, const float* p, double& inPhase, double& quadrature,
                     double& dc) {
  const int32_t n = c.PointsPerCycle;
  const double* __restrict sine = c.SineTable;
  const double* __restrict cosine = c.CosineTable;
  double* __restrict avg = c.AvgCycle;
  Pair x0 = {0, 0}, x1 = {0, 0}, y0 = {0, 0}, y1 = {0, 0}, d0 = {0, 0}, d1 = {0, 0};
  double xr = 0, yr = 0, dr = 0;
  for (int32_t k = 0; k < c.CyclesPerPoint; ++k, p += n) {
    int32_t j = 0;
    for (; j + 3 < n; j += 4) {
      const Pair v0 = Widen(p + j), v1 = Widen(p + j + 2);
      x0 += v0 * LoadPair(sine + j);
      x1 += v1 * LoadPair(sine + j + 2);
      y0 += v0 * LoadPair(cosine + j);
      y1 += v1 * LoadPair(cosine + j + 2);
      d0 += v0;
      d1 += v1;
      StorePair(avg + j, LoadPair(avg + j) + v0);
      StorePair(avg + j + 2, LoadPair(avg + j + 2) + v1);
    }
    for (; j < n; ++j) {
      const double v = p[j];
      xr += v * sine[j];
      yr += v * cosine[j];
      dr += v;
      avg[j] += v;
    }
  }
  const Pair x = x0 + x1, y = y0 + y1, d = d0 + d1;
  inPhase = (x[0] + x[1]) + xr;
  quadrature = (y[0] + y[1]) + yr;
  dc = (d[0] + d[1]) + dr;
}

void NextAverage_56(LockInContext& c, const float* source, const float* stimulus,
                    int64_t& offset) {
  const LockInSettings& l = Set();
  const int32_t n = c.PointsPerCycle;
  const float* p = source + offset;
  const float* leak = c.LeakData ? c.LeakData + offset : nullptr;
  // The recorded stimulus serves only where the whole block and the quarter cycle before it
  // lie within its samples; elsewhere the tables do.
  const bool reference = stimulus && offset >= n / 4 &&
                         offset + c.PointsPerBlock <= int64_t(c.StimPoints);
  const float* s = reference ? stimulus + offset : nullptr;
  const double stimulusZero = reference && !c.Recompute ? c.StimTrace->ZeroData : 0.0;
  // Recomputed samples had the zero offset subtracted when they were loaded: it is added back
  // so that they are the samples the acquisition computed with.
  const double add =
      Settings_Setup.SubtractZero && c.Recompute ? c.ParentTrace->ZeroData : 0.0;
  double x = 0, y = 0, d = 0, a = 0;
  if (leak) {
    if (reference) Demodulate<true, true>(c, p, leak, s, add, stimulusZero, x, y, d, a);
    else Demodulate<true, false>(c, p, leak, s, add, stimulusZero, x, y, d, a);
  } else if (reference) {
    Demodulate<false, true>(c, p, leak, s, add, stimulusZero, x, y, d, a);
  } else if (add != 0) {
    Demodulate<false, false>(c, p, leak, s, add, stimulusZero, x, y, d, a);
  } else {
    DemodulatePlain(c, p, x, y, d);
  }
  const double k = 2.0 / c.PointsPerBlock;
  if (reference) {
    const double m = a * k * kPi / 4;  // the reference amplitude
    x = x * k / (m * m);
    y = y * k / (m * m);
    const double r = std::sqrt(x * x + y * y) / l.LockIn_ManualAttenuation;
    double psi = PhaseOf(x, y);
    psi = (psi + 90 + l.LockIn_ManualPhaseShift) * kRadiansPerDegree;
    x = r * std::sin(psi);
    y = r * std::cos(psi);
    d = d / c.PointsPerBlock;  // the mean current
  } else {
    x *= k;
    y *= k;
    d *= c.DcScale;  // the mean current over the driving force: a conductance
  }
  c.InPhase = x;
  c.Quadrature = y;
  c.Dc = d;
  c.SumDc += d;
  c.SumInPhase += x;
  c.SumQuadrature += y;
  if (l.LockIn_LMode == 1) {
    c.InPhase += c.DcCorrReal;
    c.Quadrature += c.DcCorrImag;
  }
  c.CyclesDone += c.CyclesPerPoint;
  offset += c.PointsPerBlock;
}

// The series-resistance compensation of the amplifier taken out of the admittance.
void Zorv_RS_Compensation_57(LockInContext& c, double& x, double& y, double& d) {
  if (!(c.AmplParamsValid && c.CSlowOn && c.RsCompOn)) return;
  const double a = c.RsFraction / c.GSeries;
  d = d / (1 + a * d);
  const double b = 1 + a * x;
  const double q = b * b + (a * y) * (a * y);
  const double compensated = (x * b + a * y * y) / q;
  y = (y * b - a * y * compensated) / q;
  x = compensated;
}

void FeedVectors_58(LockInContext& c, int32_t i) {
  const LockInSettings& l = Set();
  const double x0 = c.InPhase, y0 = c.Quadrature;
  const double m2 = x0 * x0 + y0 * y0;
  const double phase = PhaseOf(x0, y0);
  const double magnitude = std::sqrt(m2);
  double value[VectorCount];
  if (!c.ImpedanceMode) {
    value[RealY] = x0;
    value[ImagY] = y0;
    value[AdmitY] = magnitude;
    value[RealZ] = x0 / m2;
    value[ImagZ] = y0 / m2;
    value[ImpZ] = 1 / magnitude;
  } else {
    value[RealY] = x0 / m2;
    value[ImagY] = y0 / m2;
    value[AdmitY] = 1 / magnitude;
    value[RealZ] = x0;
    value[ImagZ] = y0;
    value[ImpZ] = magnitude;
  }
  value[PhaseY] = phase;
  double cm = NaN64(), gm = NaN64(), gs = NaN64();
  const double w = c.Omega;
  switch (l.LockIn_LMode) {
    case 1: {
      Zorv_RS_Compensation_57(c, c.InPhase, c.Quadrature, c.Dc);
      const double x = c.InPhase, y = c.Quadrature, d = c.Dc;
      gs = x + y * y / (x - d);
      gm = d * gs / (gs - d);
      cm = (1 / w) * gs * gs / (gs - d) * (x - d) / y;
      break;
    }
    case 2:
      cm = (c.Quadrature / w) * c.PLValue2;
      gm = c.InPhase * c.PLValue2;
      gs = -(c.InPhase * c.PLValue2) / c.PLValue1;
      break;
    case 3:
      cm = c.Quadrature / w;
      gm = c.InPhase;
      break;
    default: break;
  }
  value[CMv] = cm;
  value[GMv] = gm;
  value[GSv] = gs;
  value[DCv] = c.Dc;
  value[CVv] = c.Quadrature != 0 ? m2 / (w * c.Quadrature) : NaN64();
  value[GPv] = c.InPhase != 0 ? m2 / c.InPhase : NaN64();
  c.SumReal += c.InPhase;
  c.SumImag += c.Quadrature;
  c.SumDcComp += c.Dc;
  c.SumCM += cm;
  c.SumGM += gm;
  c.SumGS += gs;
  if (i < 0 || i >= c.ResultCapacity) return;  // never past a vector
  for (int32_t v = 0; v < VectorCount; ++v)
    if (c.Vectors[v]) c.Vectors[v][i] = float(value[v]);
}

void TerminalReport_43(LockInContext& c) {
  const LockInSettings& l = Set();
  if (!l.LockIn_WriteFlag) return;
  const LockInCriticalParams& k = CriticalParams_LockInCalc;
  auto eng = [](double v) { WriteEngineering_TermIO(v, 8, 7); };
  auto text = [](std::string_view t) { WriteString_TermIO(t); };
  const bool calibrating = CalibrationFlag_LockInCalc;
  if (calibrating) {
    Flush_TermIO();
    WriteLine_TermIO("             LockIn External Calibration:");
  }
  const std::string_view unit = c.ImpedanceMode ? "\xBD " : "S ";
  text("  A: ");
  eng(c.SumInPhase);
  text(unit);
  text("  B: ");
  eng(c.SumQuadrature);
  text(unit);
  if (l.LockIn_LMode == 1) {
    text("  b: ");
    eng(c.ImpedanceMode ? 1 / c.SumDc : c.SumDc);
    text(unit);
  }
  if (!calibrating) {
    text("  Phase:");
    WriteRealFixed_TermIO(c.MeanPhase, 6, 1);
    text("\xA1");
  }
  WriteLn_TermIO();
  if (calibrating) {
    text("  Rcal:");
    eng(1 / c.SumDc);
    text("\xBD ");
    text("  Int. Phase:");
    WriteRealFixed_TermIO(k.Phase, 6, 1);
    text("\xA1");
    text("   Att.:");
    WriteRealFixed_TermIO(k.Attenuation, 6, 3);
    WriteLn_TermIO();
    WriteLn_TermIO();
    Beep_Alert();
    qm::WriteNoticeLine("External Calibration successful!");
    return;
  }
  if (ProgramKind_StimBase == 0 || ProgramKind_StimBase == 1) {
    bool written = true;
    switch (l.LockIn_LMode) {
      case 1:
        text("  RS:");
        eng(1 / c.SumGS);
        text("\xBD ");
        if (c.DrivingForce != 0) {
          text("  RM:");
          eng(1 / c.SumGM);
          text("\xBD ");
        } else {
          text("  RM: (hold=0) ");
        }
        text("  CM:");
        WriteEngineering_TermIO(c.SumCM, 8, 8);
        text("F ");
        break;
      case 3:
        text("  GM:");
        eng(c.SumGM);
        text("S");
        text("  CM:");
        eng(c.SumCM);
        text("F");
        break;
      case 2:
        text("  dGS:");
        eng(c.SumGS);
        text("S");
        text("  dGM:");
        eng(c.SumGM);
        text("S");
        text("  dCM:");
        eng(c.SumCM);
        text("F");
        break;
      default: written = false; break;
    }
    if (written && State_StimBase.MultiAmplifiers) {
      text("  Ampl-");
      WriteInt_TermIO(c.AmplIndex, 0);
    }
  }
  WriteLn_TermIO();
}

// The sums become means; a calibration run takes its attenuation and phase from them.
void ComputeResultsOnce_72(LockInContext& c) {
  const int32_t blocks = c.CyclesDone / c.CyclesPerPoint;
  if (blocks > 0) {
    if (Set().LockIn_LMode == 1) {
      c.SumInPhase = c.SumInPhase / blocks + c.DcCorrReal;
      c.SumQuadrature = c.SumQuadrature / blocks + c.DcCorrImag;
    }
    c.SumDc /= blocks;
    c.SumReal /= blocks;
    c.SumImag /= blocks;
    c.SumDcComp /= blocks;
    c.SumCM /= blocks;
    c.SumGM /= blocks;
    c.SumGS /= blocks;
  }
  // MakeResults_62
  c.MeanPhase = PhaseOf(c.SumInPhase, c.SumQuadrature);
  if (CalibrationFlag_LockInCalc) {
    c.SumReal = c.SumInPhase;
    c.SumImag = c.SumQuadrature;
    c.SumDcComp = c.SumDc;
    LockInSettings& l = Set();
    l.LockIn_IntAttenuation =
        std::sqrt(c.SumInPhase * c.SumInPhase + c.SumQuadrature * c.SumQuadrature) / c.SumDc;
    l.LockIn_IntPhase = c.MeanPhase;
    CriticalParams_LockInCalc.Attenuation = l.LockIn_IntAttenuation;
    CriticalParams_LockInCalc.Phase = l.LockIn_IntPhase;
  }
  TerminalReport_43(c);
}

}  // namespace

// ---- result traces -------------------------------------------------------------------------------

namespace {

// The mean cycle, as the Avg trace stores it; formed once per computation.
const float* MeanCycle(LockInContext& c) {
  if (!c.AvgIsMean) {
    const double scale = 1.0 / c.CyclesDone;
    for (int32_t j = 0; j < c.PointsPerCycle; ++j) c.AvgPoints[j] = float(c.AvgCycle[j] * scale);
    c.AvgIsMean = true;
  }
  return c.AvgPoints;
}

int32_t Clamped(int64_t n) {
  return int32_t(std::clamp<int64_t>(n, std::numeric_limits<int32_t>::min(),
                                     std::numeric_limits<int32_t>::max()));
}

void CopyTraceFields_32(LockInContext& c, TraceRecord& t, int32_t kind) {
  const TraceRecord& parent = *c.ParentTrace;
  t.SourceKind = 4;
  t.SourceNumber = int16_t(kind);
  t.XStart = parent.XStart;
  t.DataFormat = 2;
  t.RecordingMode = parent.RecordingMode;
  t.AmplIndex = parent.AmplIndex;
  t.DAChannel = c.SourceEntry;
  t.SecondChannel = c.SourceEntry;
  t.DataKind |= 1u << 2;
  qm::CopyAmplifierValues(t, parent);
  if (kind != kAvgKind) {
    t.AverageCount = Clamped(int64_t(c.CyclesPerPoint) * parent.AverageCount);
    t.XInterval = GetLockInCycle_LockIn(c.StimChannel) * c.CyclesPerPoint;
    // Each point sits at the middle of its block.
    t.TimeOffset = parent.TimeOffset + t.XInterval / 2;
  } else {
    t.AverageCount = Clamped(int64_t(c.CyclesDone) * parent.AverageCount);
    t.XInterval = parent.XInterval;
    t.TimeOffset = parent.TimeOffset;
    t.DataFactor = 1.0;
    t.RawOffset = 0;
    t.ZeroData = parent.ZeroData;
    t.YRange = parent.YRange;
    t.ValidYrange = parent.ValidYrange;
    t.YOffset = parent.YOffset;
    t.YMin = parent.YMin;
    t.YMax = parent.YMax;
    GetDataFactor_Amplifier(t);
  }
}

// Acquisition: the results into the trace's own buffer, at most as many as it holds.
void CopyToTargetTrace_36(LockInContext& c, TraceRecord& t) {
  const int32_t kind = t.SourceNumber;
  float* buffer = static_cast<float*>(t.DataBuffer);
  if (!buffer) return;
  if (kind == kAvgKind) {
    const int32_t room = t.BufferBytes > 0 ? t.BufferBytes / int32_t(sizeof(float)) : t.LoadedPoints;
    const int32_t n = std::clamp(c.PointsPerCycle, 0, std::max(room, 0));
    const float* mean = MeanCycle(c);
    std::copy(mean, mean + n, buffer);
    t.DataPoints = t.LoadedPoints = n;
    return;
  }
  int32_t v = -1;
  for (int32_t i = 0; i < VectorCount; ++i)
    if (kVectorKind[i] == kind) v = i;
  if (v < 0 || !c.Vectors[v]) return;
  // A point stands for a whole block of the parent's samples: none lies beyond the sweep.
  int32_t have = std::max(t.LoadedPoints, 0);
  if (c.PointsPerBlock > 0 && !c.ChunkMode)
    have = std::min(have, std::max(c.SourcePoints, 0) / c.PointsPerBlock);
  const int32_t n = std::max(std::min({c.ResultCount, have, c.ResultCapacity}), 0);
  if (n > 0) Copy_VectorReal(c.Vectors[v], buffer, n);
  // A point without a result holds no value.
  std::fill(buffer + n, buffer + std::max(have, n), NaN32());
  t.DataPoints = t.LoadedPoints = std::max(have, n);
}

void ComputeZero_33(LockInContext& c, TraceRecord& t) {
  auto* channel = static_cast<StimChannelRecord*>(GetSelfChannel_LockIn(t, c.Stimulation));
  if (channel)
    ComputeZeroData_VectorUt(c.Sweep, &t, c.Stimulation, channel->ZeroSegment, 0, 1);
}

bool CopyResultToTraces_45(LockInContext& c) {
  for (int32_t i = 1; i <= Entries_Tree(c.Sweep); ++i) {
    auto* t = static_cast<TraceRecord*>(Get_Tree(c.Sweep, i));
    if (!t || !IsLockInTrace_LockIn(*t) || t->DAChannel != c.SourceEntry || !t->DataBuffer)
      continue;
    const int32_t kind = t->SourceNumber;
    CopyTraceFields_32(c, *t, kind);
    CopyToTargetTrace_36(c, *t);
    SetYrange_LockInCalc(*t);
    ComputeYrange_LockInCalc(*t);
    if (kind != kAvgKind) ComputeZero_33(c, *t);
  }
  return true;
}

bool CreateAndStoreTrace_34(LockInContext& c, TraceRecord* t, const float* data, int32_t kind) {
  const int32_t n = kind == kAvgKind ? c.PointsPerCycle : std::min(c.ResultCount, c.ResultCapacity);
  // A sweep that gave no point has nothing to store: a trace stays as it was.
  if (n <= 0) return true;
  bool useTemp = false;
  if (!UseIt_DataTempFile(useTemp)) return false;
  bool inPlace = !(useTemp && (!t || !t->InTempFile));
  const bool created = !t;
  if (t) {
    if (t->DataPoints < n) inPlace = false;
    DeallocateTrace_DataFile(t);
  } else {
    inPlace = false;
    TreeHandle* h = State_StimBase.CurrTree;
    if (!h || !AddTrace_TreeTools(h->DataTree, c.Sweep, t, 0) || !t) {
      WriteAlertLine_TermIO("LockIn: could not create Trace");
      return false;
    }
  }
  CopyTraceFields_32(c, *t, kind);
  GetLabel_LockIn(*t, kind);
  if (created) {
    // Classified once it is known as a lock-in result.
    Fill_TcKind_DialogUt(t);
    SetMark_Tree(t, GetMark_Tree(c.Sweep));
  }
  t->DataPoints = t->LoadedPoints = n;
  t->DataBuffer = const_cast<float*>(data);
  t->DataHeap = nullptr;
  t->BufferBytes = n * int32_t(sizeof(float));
  t->FirstLoadedPoint = 0;
  t->InTempFile = useTemp;
  SetYrange_LockInCalc(*t);
  ComputeYrange_LockInCalc(*t);
  if (kind != kAvgKind) ComputeZero_33(c, *t);
  const bool stored = StoreTrace_DataFile(t, inPlace, true, true);
  if (!stored) WriteAlertLine_TermIO("LockIn: could not store Trace");
  // The samples stay the computation's.
  t->DataBuffer = nullptr;
  t->LoadedPoints = 0;
  t->BufferBytes = 0;
  return stored;
}

bool FindCreateAndStoreTrace_35(LockInContext& c, const float* data, int32_t kind, bool create) {
  TraceRecord* found = nullptr;
  for (int32_t i = 1; i <= Entries_Tree(c.Sweep) && !found; ++i) {
    auto* t = static_cast<TraceRecord*>(Get_Tree(c.Sweep, i));
    if (t && IsLockInTrace_LockIn(*t) && t->SourceNumber == kind && t->DAChannel == c.SourceEntry)
      found = t;
  }
  if (found || create) return CreateAndStoreTrace_34(c, found, data, kind);
  return true;
}

bool CreateResultTraces_44(LockInContext& c) {
  const LockInSettings& l = Set();
  struct Entry {
    int32_t kind;
    Vector vector;  // VectorCount: the mean cycle
    bool create;
  };
  const Entry entries[] = {
      {4, RealY, l.LockIn_CreateRealY},   {5, ImagY, l.LockIn_CreateImagY},
      {10, AdmitY, l.LockIn_CreateAdmitY}, {11, PhaseY, l.LockIn_CreatePhase},
      {12, RealZ, l.LockIn_CreateRealZ},  {13, ImagZ, l.LockIn_CreateImagZ},
      {14, ImpZ, l.LockIn_CreateImpZ},    {1, CMv, l.LockIn_CreateCM},
      {2, GMv, l.LockIn_CreateGM},        {3, GSv, l.LockIn_CreateGS},
      {6, DCv, l.LockIn_CreateDC},        {kAvgKind, VectorCount, l.LockIn_CreateAvg},
      {8, CVv, l.LockIn_CreateCV},        {9, GPv, l.LockIn_CreateGP},
  };
  for (const Entry& e : entries) {
    const float* data = e.vector == VectorCount ? MeanCycle(c) : c.Vectors[e.vector];
    if (!FindCreateAndStoreTrace_35(c, data, e.kind, e.create)) return false;
  }
  return true;
}

// One result point per block: the lock-in channels' records say so.
void FixupCompressionFactor_63(LockInContext& c) {
  for (int32_t i = 1; i <= Entries_Tree(c.Stimulation); ++i) {
    StimChannelRecord* channel = ChannelAt(c.Stimulation, i);
    if (IsLockInChannel_LockIn(channel) && channel->AdcChannel != kAvgKind)
      channel->CompressionFactor = c.PointsPerBlock;
  }
}

}  // namespace

void SetYrange_LockInCalc(TraceRecord& trace) {
  const LockInSettings& l = Set();
  switch (trace.SourceNumber) {
    case 1: trace.YRange = l.LockIn_YRange_CM; break;
    case 2: trace.YRange = l.LockIn_YRange_GM; break;
    case 3: trace.YRange = l.LockIn_YRange_GS; break;
    case 4: trace.YRange = l.LockIn_YRange_RealY; break;
    case 5: trace.YRange = l.LockIn_YRange_ImagY; break;
    case 6: trace.YRange = l.LockIn_YRange_DC; break;
    case 8: trace.YRange = l.LockIn_YRange_CV; break;
    case 9: trace.YRange = l.LockIn_YRange_GP; break;
    case 10: trace.YRange = l.LockIn_YRange_AdmitY; break;
    case 11: trace.YRange = l.LockIn_YRange_Phase; break;
    case 12: trace.YRange = l.LockIn_YRange_RealZ; break;
    case 13: trace.YRange = l.LockIn_YRange_ImagZ; break;
    case 14: trace.YRange = l.LockIn_YRange_ImpZ; break;
    default: break;  // the Avg trace keeps its range
  }
}

bool ComputeYrange_LockInCalc(TraceRecord& trace) {
  trace.ValidYrange = false;
  GetTraceYrange_DataFile(trace, static_cast<const float*>(trace.DataBuffer), trace.LoadedPoints);
  return trace.ValidYrange;
}

bool Compute_LockInCalc(void* stimulation, void* stimChannel, void* parentChannel, void* series,
                        void* sweep, TraceRecord* parentTrace, bool recompute) {
  if (!stimulation || !stimChannel || !parentChannel || !series || !sweep || !parentTrace ||
      !parentTrace->DataBuffer)
    return false;
  LockInContext& c = DefaultContext_8;
  InitContext_31(c, true);
  c.Stimulation = Stim(stimulation);
  c.StimChannel = Chan(stimChannel);
  c.ParentChannel = Chan(parentChannel);
  c.Series = static_cast<SeriesRecord*>(series);
  c.Sweep = static_cast<SweepRecord*>(sweep);
  c.ParentTrace = parentTrace;
  c.Recompute = recompute;
  c.ChunkMode = false;
  c.SourceEntry = GetEntry_Tree(parentChannel);
  c.AddLeak = recompute && Settings_Setup.SubtractLeak;
  if (!SetupParams_37(c) || !IsValidSeries_38(c) || !ValidCalibration_39(c) ||
      !SetupPWLinear_40(c) || !AllocateVectors_60(c))
    return false;

  c.SegmentIndex = 1;
  const auto* source = static_cast<const float*>(parentTrace->DataBuffer);
  c.SourcePoints = std::max(parentTrace->LoadedPoints, 0);
  const float* stimulus = nullptr;
  if (c.StimTrace) {
    stimulus = static_cast<const float*>(c.StimTrace->DataBuffer);
    if (!stimulus) stimulus = GetTraceData_Display(c.Series, c.Sweep, c.StimTrace, true);
    c.StimPoints = stimulus ? std::max(c.StimTrace->LoadedPoints, 0) : 0;
  }
  c.SumInPhase = c.SumQuadrature = c.SumDc = 0;
  GetLeakTrace_47(c);
  std::fill(c.AvgCycle, c.AvgCycle + c.PointsPerCycle, 0.0);

  bool cyclic = false;
  while (NextSegment_42(c, nullptr, parentTrace, cyclic)) {
    int32_t n;
    if (cyclic) {
      CalculateCoeffs_46(c);
      DoSkipAverages_51(c);
      n = c.SegmentPoints / c.PointsPerBlock - c.SkipBlocks;
      int64_t offset = c.SegmentStart + int64_t(c.SkipBlocks) * c.PointsPerBlock;
      for (int32_t i = c.ResultCount; i < c.ResultCount + n; ++i) {
        NextAverage_56(c, source, stimulus, offset);
        FeedVectors_58(c, i);
      }
      // A calibration run evaluates the first cyclic segment only.
      if (CalibrationFlag_LockInCalc) break;
    } else {
      n = c.SegmentPoints / c.PointsPerBlock;
      SkipNonCyclic_52(c, n);
    }
    c.ResultCount += n;
  }
  if (c.Failed) {
    // A calibration that cannot be made leaves the calibration and the results as they were.
    DeallocateVectors_61(c);
    return false;
  }
  ComputeResultsOnce_72(c);
  // The lock-in means CM, GM, GS and the mean phase of the parent.
  parentTrace->Aux248 = c.SumCM;
  parentTrace->Aux256 = c.SumGM;
  parentTrace->Aux280 = c.SumGS;
  parentTrace->Aux264 = c.MeanPhase;

  bool result;
  if (recompute) {
    result = CreateResultTraces_44(c);
    FixupCompressionFactor_63(c);
  } else {
    result = CopyResultToTraces_45(c);
  }
  DeallocateVectors_61(c);
  return result;
}

// ---- gap-free recording ------------------------------------------------------------------------
//
// One context per parent channel lives from the series set-up to its end. Its result vectors are
// the sample buffers of the sweep's linked lock-in traces, so that every block is written
// straight into the traces; an incomplete block at a chunk's end is carried: its samples are
// read again, from the parent's buffer just before the next chunk.

namespace {

void KillContexts_67() {
  while (ContextBase_6) {
    LockInContext* next = ContextBase_6->Next;
    delete ContextBase_6;
    ContextBase_6 = next;
  }
}

// The parent channel's link must be a lock-in stimulus put out on its DA channel, and the parent
// must have no context yet: several lock-in channels of one parent share one.
bool NewLockInParent_70(void* stimulation, StimChannelRecord* parent,
                        StimChannelRecord*& stimChannel) {
  stimChannel = nullptr;
  if (!parent || parent->AdcMode != 1) return false;
  StimChannelRecord* linked = ChannelAt(stimulation, parent->LinkChannel);
  if (!linked || !IsLockInStimulus_LockIn(linked) || linked->DacMode != 1) return false;
  for (LockInContext* c = ContextBase_6; c; c = c->Next)
    if (c->ParentChannel == parent) return false;
  stimChannel = linked;
  return true;
}

bool NewContext_66(void* stimulation, StimChannelRecord* stimChannel,
                   StimChannelRecord* parentChannel) {
  if (!stimulation || !stimChannel || !parentChannel) return false;
  auto* c = new (std::nothrow) LockInContext;
  if (!c) return false;
  InitContext_31(*c, true);
  c->Stimulation = Stim(stimulation);
  c->StimChannel = stimChannel;
  c->ParentChannel = parentChannel;
  c->SourceEntry = GetEntry_Tree(parentChannel);
  LockInContext** end = &ContextBase_6;
  while (*end) end = &(*end)->Next;
  *end = c;
  return true;
}

bool TraceLinked_71(const LockInContext& c, const TraceRecord& t) {
  return GetTraceADSource_StimDecode(t, c.Stimulation) == c.ParentChannel &&
         c.ParentChannel->AdcMode == 1 && IsParentTrace_LockInCalc(c.Stimulation, t);
}

// The linked result traces of the context's parent channel in its sweep, each with a buffer.
template <typename Visit>
void ForLinkedTraces(LockInContext& c, Visit visit) {
  if (!c.Sweep) return;
  for (int32_t i = 1; i <= Entries_Tree(c.Sweep); ++i) {
    auto* t = static_cast<TraceRecord*>(Get_Tree(c.Sweep, i));
    if (t && IsLockInTrace_LockIn(*t) && t->DAChannel == c.SourceEntry && t->DataBuffer)
      visit(*t);
  }
}

int32_t VectorOfKind(int32_t kind) {
  for (int32_t v = 0; v < VectorCount; ++v)
    if (kVectorKind[v] == kind) return v;
  return -1;
}

// The capacity is the smallest linked buffer's, so that no block is written past any of them.
void LinkVectors_64(LockInContext& c) {
  c.SourceEntry = GetEntry_Tree(c.ParentChannel);
  bool first = true;
  ForLinkedTraces(c, [&](TraceRecord& t) {
    const int32_t points = std::max(t.BufferBytes, 0) / int32_t(sizeof(float));
    int32_t capacity = points - points % c.PointsPerBlock;
    if (capacity <= 0) capacity = points;
    c.ResultCapacity = first ? capacity : std::min(c.ResultCapacity, capacity);
    first = false;
    const int32_t v = VectorOfKind(t.SourceNumber);
    if (v >= 0) {
      c.Vectors[v] = static_cast<float*>(t.DataBuffer);
      c.LinkedTraces[v] = &t;
    }
    SetYrange_LockInCalc(t);
  });
}

// Carries and skips: on TRUE, offset is the first sample of the whole blocks to compute (an
// index into the parent's buffer, before chunkStart when carried samples are used) and count
// their samples.
bool AdjustSourcePoints_69(LockInContext& c, bool stored, int32_t chunkStart, int32_t& count,
                           int64_t& offset) {
  const int32_t block = c.PointsPerBlock;
  int64_t total = int64_t(count) + c.Remainder;
  const int64_t carried = c.Remainder;
  int64_t start = chunkStart;
  if (c.SkipBlocks > 0) {
    const int64_t s = int64_t(c.SkipBlocks) * block;
    if (total <= s) {
      count = 0;
      c.Remainder = int32_t(total % block);
      c.SkipBlocks -= int32_t(total / block);
      return false;
    }
    total -= s;
    c.SkipBlocks = 0;
    start += s;
  }
  c.Remainder = int32_t(total % block);
  total -= c.Remainder;
  if (total == 0) {
    count = 0;
    return false;
  }
  start -= carried;
  if (start < 0 && stored) {
    WriteAlertLine_TermIO("LockInCalc: illegal data address for LockIn trace!");
    count = 0;
    return false;
  }
  const int64_t size = std::max(c.ParentTrace->BufferBytes, 0) / int32_t(sizeof(float));
  if (start + total > size) total = std::max<int64_t>(size - start, 0);
  count = int32_t(total);
  offset = start;
  return true;
}

void KeepNonStored_68(LockInContext& c, int32_t n) {
  if (n == 0 || !NonStored_7) return;
  for (const TraceRecord* t : c.LinkedTraces)
    if (t && t->TraceCount >= 1 && t->TraceCount <= 32)
      NonStored_7[t->TraceCount] += n * c.PointsPerBlock;
}

void StoreTraces_65(LockInContext& c) {
  if (!c.ParentTrace) {
    Beep_Alert();
    WriteLine_TermIO(
        "LockIn Error: The selected Parent Trace is not valid.Please check your settings in "
        "the LockIn Configuration dialog");
    return;
  }
  TraceRecord& parent = *c.ParentTrace;
  parent.Aux248 = c.SumCM;
  parent.Aux256 = c.SumGM;
  parent.Aux280 = c.SumGS;
  parent.Aux264 = c.MeanPhase;
  ForLinkedTraces(c, [&](TraceRecord& t) {
    const int32_t kind = t.SourceNumber;
    CopyTraceFields_32(c, t, kind);
    if (kind == kAvgKind) CopyToTargetTrace_36(c, t);
  });
}

LockInContext* ContextOfTrace(const TraceRecord* trace) {
  for (LockInContext* c = ContextBase_6; c; c = c->Next)
    if (c->ParentTrace && (c->ParentTrace == trace || c->StimTrace == trace)) return c;
  return nullptr;
}

}  // namespace

bool SetupContinuous_LockInCalc(void* stimulation, int32_t* nonStored, int32_t) {
  KillContexts_67();
  NonStored_7 = nullptr;
  if (!stimulation || Set().LockIn_LMode == 0) return false;
  bool failed = false;
  for (int32_t i = 1; i <= Entries_Tree(stimulation) && !failed; ++i) {
    StimChannelRecord* channel = ChannelAt(stimulation, i);
    if (!IsLockInChannel_LockIn(channel)) continue;
    // Only a lock-in channel's link is asked for: another channel without one takes no part.
    StimChannelRecord* parent = ChannelAt(stimulation, channel->LinkChannel);
    if (!parent) {
      failed = true;
      break;
    }
    StimChannelRecord* stimChannel = nullptr;
    if (NewLockInParent_70(stimulation, parent, stimChannel) &&
        !NewContext_66(stimulation, stimChannel, parent))
      failed = true;
  }
  if (failed || !ContextBase_6) {
    KillContexts_67();
    return false;
  }
  NonStored_7 = nonStored;
  return true;
}

bool InitContinuousSweep_LockInCalc(void* stimulation, void* sweep, void* series) {
  for (LockInContext* c = ContextBase_6; c; c = c->Next) {
    InitContext_31(*c, false);
    c->Series = static_cast<SeriesRecord*>(series);
    c->Sweep = static_cast<SweepRecord*>(sweep);
    c->SourceEntry = GetEntry_Tree(c->ParentChannel);
    for (int32_t i = 1; sweep && i <= Entries_Tree(sweep) && !c->ParentTrace; ++i) {
      auto* t = static_cast<TraceRecord*>(Get_Tree(sweep, i));
      if (t && TraceLinked_71(*c, *t)) c->ParentTrace = t;
    }
    if (!c->ParentTrace || !c->Series) continue;
    FillTraceParams_Zorvn(stimulation, c->ParentTrace, c->ParentChannel,
                          c->ParentChannel->AdcChannel);
    if (!SetupParams_37(*c) || !IsValidSeries_38(*c) || !ValidCalibration_39(*c) ||
        !SetupPWLinear_40(*c)) {
      KillContexts_67();
      return false;
    }
    std::fill(c->AvgCycle, c->AvgCycle + c->PointsPerCycle, 0.0);
    c->Carried.resize(size_t(c->PointsPerBlock));
    LinkVectors_64(*c);
    c->ChunkMode = true;
  }
  return true;
}

void ComputeChunk_LockInCalc(void* stimulation, void* segment, int32_t chunkStart,
                             int32_t chunkCount, TraceRecord* trace) {
  if (!trace || chunkStart < 0) return;
  LockInContext* found = ContextOfTrace(trace);
  if (!found || !found->ChunkMode) return;
  LockInContext& c = *found;
  const float* stimulus = nullptr;
  if (trace == c.StimTrace) {
    stimulus = static_cast<const float*>(c.StimTrace->DataBuffer);
    // The recorded stimulus serves as far as it is converted.
    c.StimPoints = chunkStart + chunkCount;
  } else if (!IsParentTrace_LockInCalc(stimulation, *trace)) {
    return;
  }
  if (c.StimTrace && c.LastChunkStart < chunkStart) {
    // The first of the chunk's two traces: the other one computes it.
    c.LastChunkStart = chunkStart;
    return;
  }
  const auto* source = static_cast<const float*>(c.ParentTrace->DataBuffer);
  if (!source) return;
  auto* g = static_cast<StimSegmentRecord*>(segment);
  bool cyclic = false;
  if (NextSegment_42(c, g, c.ParentTrace, cyclic)) {
    c.Remainder = 0;
    if (cyclic) {
      CalculateCoeffs_46(c);
      DoSkipAverages_51(c);
    }
  } else if (g) {
    cyclic = SegmentIsCyclic_41(uint8_t(g->Class), c.StimChannel);
  }
  const bool stored = g && SegmentStored_StimDecode(g);
  int32_t count = std::max(chunkCount, 0);
  int64_t offset = 0;
  if (!AdjustSourcePoints_69(c, stored, chunkStart, count, offset)) return;
  int32_t n = count / c.PointsPerBlock;
  if (!stored) {
    KeepNonStored_68(c, n);
    n = 0;
  } else if (!cyclic) {
    SkipNonCyclic_52(c, n);
  } else {
    // Carried samples were taken before this chunk: where the display has taken the zero
    // offset off them since, it is put back for their block.
    const double zero = c.ParentTrace->ZeroData;
    for (int32_t i = c.ResultCount; i < c.ResultCount + n; ++i) {
      if (Settings_Setup.SubtractZero && zero != 0 && offset < chunkStart) {
        float* copy = c.Carried.data();
        const int64_t before = chunkStart - offset;
        for (int32_t j = 0; j < c.PointsPerBlock; ++j)
          copy[j] = j < before ? float(double(source[offset + j]) + zero) : source[offset + j];
        int64_t local = 0;
        NextAverage_56(c, copy, nullptr, local);
        offset += c.PointsPerBlock;
      } else {
        NextAverage_56(c, source, stimulus, offset);
      }
      FeedVectors_58(c, i);
    }
  }
  AdjustCounter_50(c, n);
}

void ClearChunks_LockInCalc() {
  if (!ContextBase_6 || !ContextBase_6->ChunkMode) return;
  for (LockInContext* c = ContextBase_6; c; c = c->Next) {
    c->SourceEntry = GetEntry_Tree(c->ParentChannel);
    ForLinkedTraces(*c, [&](TraceRecord& t) {
      const int32_t room = std::max(t.BufferBytes, 0) / int32_t(sizeof(float));
      std::fill_n(static_cast<float*>(t.DataBuffer), std::clamp(c->ResultCapacity, 0, room),
                  NaN32());
    });
  }
}

void ComputeResults_LockInCalc() {
  for (LockInContext* c = ContextBase_6; c; c = c->Next) {
    if (!c->ResultsPending) continue;
    if (c->ParentTrace) ComputeResultsOnce_72(*c);
    StoreTraces_65(*c);
    c->ResultsPending = false;
  }
}

void ContinuousSweepDone_LockInCalc() { ComputeResults_LockInCalc(); }

void FinishContinuous_LockInCalc() {
  KillContexts_67();
  NonStored_7 = nullptr;
}

bool ChunkResults_LockInCalc(const TraceRecord* trace, int32_t& results, TraceRecord*& parent) {
  results = 0;
  parent = nullptr;
  if (!trace) return false;
  for (LockInContext* c = ContextBase_6; c; c = c->Next) {
    if (!c->ChunkMode || trace->DAChannel != c->SourceEntry) continue;
    for (const TraceRecord* t : c->LinkedTraces)
      if (t == trace) {
        results = std::clamp(c->ResultCount, 0, c->ResultCapacity);
        parent = c->ParentTrace;
        return true;
      }
  }
  return false;
}

// ---- filter corrections ------------------------------------------------------------------------

double BesselPhase4P_LockInCalc(double x) {
  const double a = x / 1.432, b = x / 1.606;
  return (std::atan(1.916 * a / (1 - a * a)) + std::atan(1.241 * b / (1 - b * b))) *
         kDegreesPerRadian;
}

double BesselAtt4P_LockInCalc(double x) {
  const double a = x / 1.432, b = x / 1.606;
  const double p = (1 - a * a) * (1 - a * a) + (1.916 * a) * (1.916 * a);
  const double q = (1 - b * b) * (1 - b * b) + (1.241 * b) * (1.241 * b);
  return 1 / std::sqrt(p * q);
}

double ButterworthPhase_LockInCalc(double x) {
  const double y = x / (1 - x * x);
  return (std::atan(1.848 * y) + std::atan(0.765 * y)) * kDegreesPerRadian;
}

double ButterworthAtt_LockInCalc(double x) {
  const double r = (1 - x * x) * (1 - x * x);
  return 1 / std::sqrt((r + (1.848 * x) * (1.848 * x)) * (r + (0.765 * x) * (0.765 * x)));
}

double GeneralPhase_LockInCalc(double a, double b, double c, double d, double f) {
  const double w = 6.283185307179585 * f;
  return (std::atan(2 * a * b * w / (1 - a * a * b * c * w * w)) + std::atan(w * d)) *
         kDegreesPerRadian;
}

double GeneralAtt_LockInCalc(double a, double b, double c, double d, double f) {
  const double w = 6.283185307179585 * f;
  const double real = 1 - a * a * b * c * w * w;
  return 1 / std::sqrt((real * real + 4 * a * a * b * b * w * w) * (1 + (w * d) * (w * d)));
}

void BesselPhaseAndAtt5P_LockInCalc(double f, int32_t filterType, double& phase,
                                    double& attenuation) {
  struct Parts {
    double r1, r2, c1, c2, r3, r4, c3, c4, c5, tau;
  };
  // The stored values of the parts, as the filters were built.
  static constexpr Parts kParts[4] = {
      {4320, 33200, 2.700000000000001e-10, 1.32e-10, 4990, 1500, 4.699999999999999e-10, 5e-11,
       2.2e-10, 1.5e-6},
      {15000, 15000, 2.2e-9, 5.999999999999997e-11, 2430, 2430, 2.2e-9, 5.999999999999997e-11,
       3.3e-10, 1.5e-6},
      {4320, 33200, 1e-10, 5e-11, 2430, 18200, 2.700000000000001e-10, 5e-11, 1e-10, 0},
      {2210, 10000, 2.700000000000001e-9, 3.200000000000002e-10, 2000, 18200, 1e-9,
       8.699999999999999e-10, 2.700000000000001e-10, 1e-5},
  };
  const Parts& p = kParts[filterType >= 1 && filterType <= 3 ? filterType - 1 : 3];
  // The real parts take 16 pi squared and the imaginary parts 2 pi; the parts' values above
  // were chosen with these factors.
  constexpr double K = 157.9136704174297, P = 6.283185307179585, R5 = 3920;
  const double a = 1 - f * f * K * p.r1 * p.r2 * p.c1 * p.c2;
  const double a1 = f * P * p.c2 * (p.r1 + p.r2);
  const double b = 1 - f * f * K * p.r3 * p.r4 * p.c3 * p.c4;
  const double b1 = f * P * p.c4 * (p.r3 + p.r4);
  phase = (std::atan(a1 / a) + std::atan(b1 / b) + std::atan(f * P * R5 * p.c5) +
           std::atan(P * f * p.tau)) *
          kDegreesPerRadian;
  attenuation = 1 / std::sqrt(1 + f * f * K * R5 * R5 * p.c5 * p.c5) *
                (1 / std::sqrt(a * a + a1 * a1)) * (1 / std::sqrt(b * b + b1 * b1)) *
                (1 / std::sqrt(1 + (P * f * p.tau) * (P * f * p.tau)));
}
