/*
 * Records the voltage for a set duration without a stimulus and reduces it to one value. A start
 * corrects the duration, builds the stimulation, puts the amplifier into its OCP mode, adds the
 * event to the method list and sets up the analysis; a step that fails ends it with nil and a
 * method tag of 0. After a sweep, the first analysis result can be handed to the amplifier.
 * Stimulus ranging is switched off as the last step of a start, and the end of the series or a
 * break puts it back.
 */
#include "OCP_Method.h"

#include <cmath>
#include <cstring>
#include <string_view>

#include "Alert.h"
#include "Amplifier.h"
#include "Graphics.h"
#include "MethodFrame.h"
#include "MethodHooks.h"
#include "ModDialog.h"
#include "OnlineProcs.h"
#include "OnlineRun.h"
#include "PgfPool.h"
#include "ProtBase.h"
#include "ProtTree.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "StimRecords.h"
#include "Strings.h"

namespace mf = qm::method_frame;

namespace {

// The amplifier's automatic stimulus ranging as it was when the method started.
bool SavedStimRanging_ = false;
// True only from a completed start to the next reset, so a reset without a start leaves the
// amplifier alone.
bool Saved_ = false;

constexpr const char* kName = "OCP";

void Alert(std::string_view text) { OK_Alert(text); }

// Builds the stimulation "OCP" for duration T (CreateSequence_8).
StimulationRecord* CreateSequence_8(const ValueParams& params) {
  StimulationRecord* s = mf::FindOrAppendStimulation(kName);
  if (s == nullptr) {
    Alert("Open Circuit Potential: creating stimulus failed.");
    return nullptr;
  }
  FillDefaultStimulation_PgfPool(s, kName);
  Assign_Strings(s->AnalysisName, std::string_view(kName));
  s->NumberSweeps = 1;
  s->NumberLeaks = 0;
  s->FilterFactor = 7.0;
  s->GapFreeMode = false;
  s->BreakOnNext = true;

  auto* c = static_cast<StimChannelRecord*>(mf::ChildOrAppend(s, 1));
  if (c == nullptr) {
    Alert("Open Circuit Potential: creating channel failed.");
    return nullptr;
  }
  FillDefaultChannel_PgfPool(c);
  c->DacMode = 0;
  c->DacChannel = 0;
  c->StimToDacID = 0;
  c->CompressionFactor = 1;
  c->CompressionSkip = 0;
  c->CompressionOffset = 0;
  c->CompressionMode = 0;
  c->RelXSegment = 1;
  c->RelYSegment = 1;
  c->LinkChannel = 1;
  c->LeakOn = false;
  c->AdcMode = 1;
  c->AdcChannel = int16_t(Settings_Setup.VoltageIn);
  std::memset(c->AdcUnit, 0, sizeof c->AdcUnit);
  Assign_Strings(c->AdcUnit, std::string_view("V"));
  c->Write = true;
  std::memset(c->BuildInstruction, 0, sizeof c->BuildInstruction);

  // T / 1000 on the interface's clock; the sweep lasts the whole number of those intervals
  // nearest to T.
  const double duration = params.Value;
  // The interval aims at a thousandth of the duration. If 1 ms were rounded to 1.1 ms, a duration
  // of 1 s would become 909 intervals, or 0.9999 s.
  const double interval = mf::RoundedInterval(s, duration / 1000.0);
  s->SampleInterval = interval;
  const double total = std::round(duration / interval) * interval;

  auto* first = static_cast<StimSegmentRecord*>(mf::ChildOrAppend(c, 1));
  if (first == nullptr) {
    Alert("Open Circuit Potential: creating segment failed.");
    return nullptr;
  }
  FillDefaultStimSegment_PgfPool(s, first);
  first->Class = SegmentClass::Constant;
  first->Voltage = 0;
  first->ScanRate = 0;
  int32_t segments = 1;
  // A longer sweep is split into a constant segment of 10 s and a continuous one for the rest: 60
  // s becomes 10 s and 50 s.
  if (total > 10.0) {
    first->Duration = 10.0;
    auto* second = static_cast<StimSegmentRecord*>(mf::ChildOrAppend(c, 2));
    if (second == nullptr) {
      Alert("Open Circuit Potential: creating segment failed.");
      return nullptr;
    }
    // Fetched again, so that the copy does not rely on a pointer taken before the second segment
    // was appended.
    first = static_cast<StimSegmentRecord*>(mf::ChildOrAppend(c, 1));
    *second = *first;
    second->Class = SegmentClass::Continuous;
    second->Duration = total - 10.0;
    segments = 2;
  } else {
    first->Duration = total;
  }
  // The stimulation is reused by name, so a 5 s run after a 60 s run could otherwise keep the
  // second segment of the earlier build.
  mf::DeleteChildrenAfter(c, segments);
  mf::DeleteChildrenAfter(s, 1);
  mf::RedrawEditor(s);

  if (ProgramKind_StimBase == PotentiostatKind_StimBase) {
    char message[256] = "";
    if (!SetAutoSample_Amplifier(s, true, true, message, 255)) {
      // Without a reason the amplifier has no interval of its own: the method keeps its own.
      if (message[0] != '\0') {
        Alert(std::string_view(message, strnlen(message, sizeof message)));
        return nullptr;
      }
    }
  }
  return mf::Validate(s) ? s : nullptr;
}

// Restores the stimulus ranging saved at the start (ResetAfterAcquisition_10).
void ResetAfterAcquisition_10() {
  // Clearing the flag below makes a second call do nothing, so the saved setting is put back once
  // per start.
  if (!Saved_) return;
  (void)SetStimRanging_Amplifier(SavedStimRanging_);
  Saved_ = false;
}

}  // namespace

StimulationRecord* CheckParameters_OCP_Method(ValueParams& params, bool build) {
  // The negated comparison also catches a NaN duration, which a plain "less than" test would let
  // through.
  if (!(params.Value >= 0.001)) params.Value = 0.001;
  // Without build the result is nil even when the duration is fine, so it tells such a caller
  // nothing.
  return build ? CreateSequence_8(params) : nullptr;
}

bool CreateAnalysis_OCP_Method(ProtocolEventRecord* event) {
  mf::AnalysisMessages messages{};
  messages.noPool = "Open Circuit Potential: Analysis pool has not been created.";
  messages.noMethod = "Open Circuit Potential: Error creating analysis method. ";
  messages.noFunction[0] = "Open Circuit Potential: Error creating analysis function 1. ";
  messages.noFunction[1] = "Open Circuit Potential: Error creating analysis function 1. ";
  messages.noFunction[2] = "Open Circuit Potential: Error creating analysis function 2. ";
  messages.noFunction[3] = "Open Circuit Potential: Error creating analysis function 3. ";
  bool isNew = false;
  AnalysisMethodRecord* m = mf::PrepareMethod(kName, messages, isNew);
  if (m == nullptr || !mf::PrepareFunctions(m, 3, messages)) return false;

  AnalysisGraphRecord& g = m->Graphs[0];
  Assign_Strings(g.Header, std::string_view("Open Circuit Potential"));
  g.Active = true;
  g.XScaling.ScaleMode = 0;
  g.XScaling.Min = 0;
  // The axis ends at the duration the event holds, so the parameter check has to run before this.
  g.XScaling.Max = event->Params.Value.Value;
  g.XScaling.ZeroLine = g.XScaling.NiceValues = g.XScaling.Labels = false;
  g.YScaling.ScaleMode = 2;
  g.YScaling.ZeroLine = false;
  g.YScaling.NiceValues = g.YScaling.Labels = true;
  GraphEntryRecord& e = g.Entries[0];
  // Function numbers, not indexes: the graph draws function 2, the voltage, over function 3, the
  // time. Function 1 is not plotted.
  e.XFunction = 3;
  e.YFunction = 2;
  e.Color = Black_Graphics;
  e.MarkerType = 0;
  e.EntryOn = e.TraceColor = true;

  AnalysisFunctionRecord* value = mf::Function(m, 1);
  FillDefaultFunction_OnlineProcs(value, 10);
  value->CursorMode = 1;
  Assign_Strings(value->UserName, std::string_view("OCP-value"));
  value->ToNotebook = true;
  // The bounds are fractions of the sweep: for 10 s the value comes from 9.5 s to 10 s, when the
  // potential has had the longest time to settle.
  value->LeftBound = 0.95;
  value->RightBound = 1.0;
  value->TraceCount = mf::AmplifierTrace(false, 1);
  AnalysisFunctionRecord* monitor = mf::Function(m, 2);
  FillDefaultFunction_OnlineProcs(monitor, 39);
  monitor->DoFit = false;
  Assign_Strings(monitor->UserName, std::string_view(ProgramKind_StimBase == PotentiostatKind_StimBase
                                                         ? "E-mon"
                                                         : "V-mon"));
  AnalysisFunctionRecord* time = mf::Function(m, 3);
  FillDefaultFunction_OnlineProcs(time, 47);
  time->DoFit = false;
  Assign_Strings(time->UserName, std::string_view("time"));
  monitor->TraceCount = time->TraceCount = value->TraceCount;
  mf::FinishMethod(m, 3, isNew);
  return true;
}

StimulationRecord* StartSequence_OCP_Method(ProtocolEventRecord* event, int32_t& method) {
  method = 0;
  if (event == nullptr) return nullptr;
  mf::PrepareStart();
  StimulationRecord* s = CheckParameters_OCP_Method(event->Params.Value, true);
  // Comes before the nil test, so a corrected duration is shown even if the build failed.
  mf::ShowCorrectedParameters();
  if (s == nullptr) return nullptr;
  if (!SetOCPMode_Amplifier()) return nullptr;
  // The tag stays in a local until every step has succeeded; the caller's method remains 0 if the
  // analysis fails.
  int32_t tag = 0;
  if (!mf::AddToMethodList(event, "Open Circuit Potential: Error decoding event.", tag))
    return nullptr;
  if (!CreateAnalysis_OCP_Method(event)) return nullptr;
  // Kept last, so that the earlier returns have no ranging to restore. The call switches ranging
  // off and hands back the setting it replaces.
  SavedStimRanging_ = SetStimRanging_Amplifier(false);
  Saved_ = true;
  method = tag;
  return s;
}

void AfterSweepAcquisition_OCP_Method() {
  ProtocolEventRecord* e = mf::RunningEvent();
  // Only a running event of this kind whose ValueOp is set passes its value on. Result 1 is the
  // "OCP-value" function, so that function has to stay first in the analysis method.
  if (e == nullptr || e->Kind != qm::ProtKind::Ocp || e->Params.Value.ValueOp == 0) return;
  SetOCPValue_Amplifier(GetLastResult_OnlineRun(1));
}

// The end of the series and a break share one reset; whichever comes first restores the ranging.
void AfterSeriesAcquisition_OCP_Method() { ResetAfterAcquisition_10(); }

void AfterBreak_OCP_Method() { ResetAfterAcquisition_10(); }

void CheckInput_OCP_Method() {
  const auto mode = GetSelectionMode_ModDialog();
  // Nothing is corrected while the user is still selecting. A finished selection also rebuilds the
  // sequence; other modes only correct the duration.
  if (mode == kStillSelecting || Event_ProtBase == nullptr || Event_ProtBase->Kind != qm::ProtKind::Ocp) return;
  (void)CheckParameters_OCP_Method(Event_ProtBase->Params.Value, mode == kSelectionFinished);
  mf::ShowCorrectedParameters();
}

void InitModule_OCP_Method() {
  Saved_ = false;
  SavedStimRanging_ = false;
  qm::InstallMethodFrameHooks();
}
