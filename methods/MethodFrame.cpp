/*
 * Starts the four electrochemical methods for the protocol runner and supplies the steps their
 * builds share. StartSequence picks the method by the event's kind, and the three hook procedures
 * pass each sweep end, series end and break on to all four. The build helpers reuse what an
 * earlier start left under the same name: they find or append a record, then cut the surplus
 * children, so repeated starts do not pile up records. For the analysis side the order is
 * PrepareMethod, PrepareFunctions, the method's own settings, then FinishMethod. No state is kept
 * here; it lives in the globals of the pool, online and protocol modules.
 */
#include "MethodFrame.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "Alert.h"
#include "Amplifier.h"
#include "CV_Method.h"
#include "CheckStim.h"
#include "DialogUt.h"
#include "EIS_Method.h"
#include "Graphics.h"
#include "MethodProcs.h"
#include "ModDialog.h"
#include "OCP_Method.h"
#include "OnlineBase.h"
#include "OnlineDialog.h"
#include "OnlineFill.h"
#include "OnlineProcs.h"
#include "PgfBase.h"
#include "PgfDialog.h"
#include "PgfPool.h"
#include "PgfProcs.h"
#include "ProtASCII.h"
#include "ProtBase.h"
#include "ProtRun.h"
#include "ProtTree.h"
#include "SqVoltammetry.h"
#include "StateRecord.h"
#include "StimRecords.h"
#include "StimRun.h"
#include "Strings.h"
#include "Tree.h"
#include "TreeTools.h"

namespace qm::method_frame {

namespace {

void Alert(std::string_view text) { OK_Alert(text); }

// The length is bounded by the field's size, so a text that fills the field without a terminating
// zero is still read only to its end.
std::string Text(const char* field, size_t capacity) {
  return std::string(field, strnlen(field, capacity));
}

// The master pool: the analysis pool of the ".onl" file, kept aside while the data file's
// assigned pool is in use.
TreePtr MasterPool() {
  return MasterPool_OnlineBase != nullptr ? MasterPool_OnlineBase : OnlinePool_OnlineBase;
}
// The choice tests the pool, not the root, exactly as MasterPool does, so that the root and the
// pool always come from the same pair. Mixing them would append nodes with the wrong tree.
AnalysisRootRecord* MasterRoot() {
  return MasterPool_OnlineBase != nullptr ? MasterRoot_OnlineBase : OnlineRoot_OnlineBase;
}

// Graph 1 of the method is shown in graph window 1 unless it already is in window 1 or 2.
void AssignGraph1(AnalysisRootRecord* root) {
  if (root == nullptr) return;
  if (root->GraphWindow[0] != 1 && root->GraphWindow[0] != 2) root->GraphWindow[0] = 1;
}

}  // namespace

// ---- the runner's entries ------------------------------------------------------------------

std::string Refusal(const ProtocolEventRecord& event) {
  // The Thales workstation's events run only through its link.
  if (std::string thales = qm::ThalesLinkRefusal(event); !thales.empty()) return thales;
  // The board-only program has no potentiostat: the channels these methods record on (the
  // configuration's stimulus DA and its current and potential inputs) are not offered in its
  // Configuration window, so a run would record zeros on channels the user never chose. A
  // protocol file holding such events still loads and keeps them; running one is refused.
  if (ProgramKind_StimBase != BoardOnlyKind_StimBase) return std::string();
  const char* name = event.Kind == qm::ProtKind::SqrVoltamm ? "Square Wave Voltammetry"
                     : event.Kind == qm::ProtKind::Ocp      ? "Open Circuit Potential"
                     : event.Kind == qm::ProtKind::Cv       ? "Cyclic Voltammetry"
                     : event.Kind == qm::ProtKind::Eis      ? "Impedance Spectroscopy"
                                                            : nullptr;
  // Other kinds have no name here and are not refused: the empty string means that there is no
  // objection.
  if (name == nullptr) return std::string();
  return std::string(name) +
         ": this program runs no electrochemical methods; they need the potentiostat "
         "program, whose Configuration sets their stimulus and monitor channels.";
}

StimulationRecord* StartSequence(ProtocolEventRecord* event, int32_t& method) {
  // Cleared before any return, so a start that fails leaves tag 0. Entries of the method list
  // count from 1, so 0 never names one.
  method = 0;
  if (event == nullptr) return nullptr;
  // The board-only program builds no sequence for any kind. The alert appears only when Refusal
  // has a text, so an event of another kind ends here silently.
  if (ProgramKind_StimBase == BoardOnlyKind_StimBase) {
    if (const std::string refusal = Refusal(*event); !refusal.empty()) Alert(refusal);
    return nullptr;
  }
  switch (event->Kind) {
  case qm::ProtKind::SqrVoltamm:
    return StartSequence_SqVoltammetry(event, method);
  case qm::ProtKind::Ocp:
    return StartSequence_OCP_Method(event, method);
  case qm::ProtKind::Cv:
    return StartSequence_CV_Method(event, method);
  case qm::ProtKind::Eis:
    return StartSequence_EIS_Method(event, method);
  default:
    return nullptr;
  }
}

// All four are called whichever method is running, because the frame does not track that. A new
// method needs its call here and in the two procedures below, a case in StartSequence and a name
// in Refusal.
void AfterSweepAcquisition() {
  AfterSweepAcquisition_CV_Method();
  AfterSweepAcquisition_EIS_Method();
  AfterSweepAcquisition_OCP_Method();
  AfterSweepAcquisition_SqVoltammetry();
}

void AfterSeriesAcquisition() {
  AfterSeriesAcquisition_CV_Method();
  AfterSeriesAcquisition_EIS_Method();
  AfterSeriesAcquisition_OCP_Method();
  AfterSeriesAcquisition_SqVoltammetry();
}

void AfterBreak() {
  AfterBreak_CV_Method();
  AfterBreak_EIS_Method();
  AfterBreak_OCP_Method();
  AfterBreak_SqVoltammetry();
}

// The sweep road reports the end of sweeps and series, while the protocol runner asks for
// sequences and reports breaks. Both get the frame's procedures, never those of a single method.
void Install() {
  SweepRoad().AfterSweepAcquisition = AfterSweepAcquisition;
  SweepRoad().AfterSeriesAcquisition = AfterSeriesAcquisition;
  RunServices.methodSequence = StartSequence;
  RunServices.methodsAfterBreak = AfterBreak;
}

// ---- the start frame ---------------------------------------------------------------------

void PrepareStart() {
  (void)SweepRoad().ActivateStore();
  (void)SetAutoFilter_Amplifier(true);
}

void ShowCorrectedParameters() {
  if (!State_StimBase.ExecutingProtocol) RunServices.updateEvents();
}

// Decodes the event before it looks for the data file's list, so an event that cannot be written
// as text gives the caller's own message. Nothing is added to the list unless both steps succeed.
bool AddToMethodList(ProtocolEventRecord* event, const char* decodeError, int32_t& tag) {
  tag = 0;
  // The whole line is the entry: a method line with every option passes 255 characters.
  char line[kProtocolLineChars + 1] = "";
  if (!DecodeEvent_ProtASCII(event, 1, 0, line, kProtocolLineChars, true)) {
    Alert(decodeError);
    return false;
  }
  char message[256] = "";
  TreeHandle* set = State_StimBase.CurrTree;
  if (set == nullptr || set->MethodList == nullptr) {
    Alert("Methods: Add - NIL handle");
    return false;
  }
  // One more than the text length is passed so that the terminating zero belongs to the entry: a
  // line of 300 characters goes in as 301 bytes. An empty line still counts 1 byte, and so still
  // gets an index, where a length of 0 would be accepted without adding anything.
  const int32_t length = int32_t(strnlen(line, kProtocolLineChars));
  if (!AddMethod_MethodProcs(set->MethodList, line, length + 1, tag, message)) {
    Alert(Text(message, sizeof message));
    return false;
  }
  return true;
}

// ---- the stimulus pool -------------------------------------------------------------------

StimulationRecord* FindOrAppendStimulation(const char* name) {
  // An existing stimulation is returned as it stands, without new defaults, so the caller must set
  // every field it relies on and cut surplus children itself.
  if (StimulationRecord* found = FindSequence_PgfProcs(name)) return found;
  if (PgfPoolTree_PgfBase == nullptr || PgfPoolRoot_PgfBase == nullptr) return nullptr;
  void* node = Create_Tree(PgfPoolTree_PgfBase, PgfPoolRoot_PgfBase);
  if (node == nullptr) return nullptr;
  auto* s = static_cast<StimulationRecord*>(node);
  FillDefaultStimulation_PgfPool(s, name);
  // A method's sequence is rebuilt at every start: the pool file does not keep it.
  if (!DebugOn_Amplifier()) SetStore_Tree(node, false);
  return s;
}

// Appends until child n exists: with 1 child present and n = 3 it creates children 2 and 3 and
// returns the third. If a creation fails, those already appended stay. New nodes get no defaults
// here.
void* ChildOrAppend(void* parent, int32_t n) {
  if (parent == nullptr || PgfPoolTree_PgfBase == nullptr) return nullptr;
  while (Entries_Tree(parent) < n)
    if (Create_Tree(PgfPoolTree_PgfBase, parent) == nullptr) return nullptr;
  return Get_Tree(parent, n);
}

void DeleteChildrenAfter(void* parent, int32_t n) {
  if (parent == nullptr || PgfPoolTree_PgfBase == nullptr) return;
  // Deletes from the end, so the numbers of the children that stay do not shift: with 5 children
  // and n = 2 it removes 5, 4 and 3. The count is read again on each pass.
  while (Entries_Tree(parent) > n) {
    void* last = Get_Tree(parent, Entries_Tree(parent));
    Delete_Tree(PgfPoolTree_PgfBase, last);
  }
}

void RedrawEditor(StimulationRecord* stimulation) {
  if (Dialog_PgfDialog.Open && !State_StimBase.AcquiringSeries &&
      !State_StimBase.ExecutingProtocol && GetCurrentSequence_PgfDialog() == stimulation)
    UpdateWindow_PgfDialog();
}

double RoundedInterval(StimulationRecord* stimulation, double interval) {
  // A short recording that asks for an interval below what the interface can sample gets the
  // shortest the interface can: the nearest realisable interval is never below it.
  stimulation->SampleInterval = interval;
  // The rounding works on the record, which is why the requested interval is written there first;
  // the caller takes the rounded value from the return. A result that is zero, negative or not
  // finite is discarded and the request is returned unchanged.
  const double rounded = NearestInterval_CheckStim(*stimulation);
  return rounded > 0 && std::isfinite(rounded) ? rounded : interval;
}

bool Validate(StimulationRecord* stimulation) {
  bool warnVoltage = true;
  const bool valid = Check_CheckStim(PgfPoolTree_PgfBase, stimulation, warnVoltage, true, false);
  // The verdict is stored in the record as well as returned, replacing that of the previous check.
  // Call this after the last change to the stimulation, or Valid describes an older state.
  stimulation->Valid = valid;
  return valid;
}

// ---- the analysis method -----------------------------------------------------------------

AnalysisMethodRecord* PrepareMethod(const char* name, const AnalysisMessages& messages,
                                    bool& isNew) {
  isNew = false;
  TreePtr pool = MasterPool();
  AnalysisRootRecord* root = MasterRoot();
  AnalysisMethodRecord* method = nullptr;
  int32_t index = 0;
  // The name is passed with the index of its last character, not its length: a name of 4
  // characters gives 3.
  if (root != nullptr)
    NameToMethod_OnlineDialog(name, int(std::strlen(name)) - 1, root, method, index);
  if (method == nullptr) {
    // Only appending needs the pools, so a method that was found is used without this check.
    if (pool == nullptr || root == nullptr || OnlinePool_OnlineBase == nullptr) {
      Alert(messages.noPool);
      return nullptr;
    }
    method = static_cast<AnalysisMethodRecord*>(Create_Tree(pool, root));
    if (method == nullptr) {
      Alert(messages.noMethod);
      return nullptr;
    }
    isNew = true;
  }
  // A found method is reset as well, so settings from an earlier start or from the user do not
  // survive. The name is written after the defaults, into a cleared field, so that nothing of a
  // longer old name remains behind it.
  FillDefaultMethod_OnlineProcs(root, method);
  std::memset(method->Name, 0, sizeof method->Name);
  Assign_Strings(method->Name, std::string_view(name));
  // Both roots are set because the analysis in use may differ from the master. Without a separate
  // master pool they are the same record, and the second call changes nothing.
  AssignGraph1(OnlineRoot_OnlineBase);
  AssignGraph1(root);
  return method;
}

bool PrepareFunctions(AnalysisMethodRecord* method, int32_t count,
                      const AnalysisMessages& messages) {
  TreePtr pool = MasterPool();
  for (int32_t n = 1; n <= count; ++n) {
    if (Entries_Tree(method) >= n) continue;
    if (Create_Tree(pool, method) == nullptr) {
      // The table has entries 0 to 15, so functions from 16 on, and those without a text of their
      // own, report entry 0.
      const char* text = n < 16 && messages.noFunction[n] != nullptr && messages.noFunction[n][0]
                             ? messages.noFunction[n]
                             : messages.noFunction[0];
      Alert(text);
      return false;
    }
  }
  return true;
}

AnalysisFunctionRecord* Function(AnalysisMethodRecord* method, int32_t n) {
  return static_cast<AnalysisFunctionRecord*>(Get_Tree(method, n));
}

void FinishMethod(AnalysisMethodRecord* method, int32_t count, bool isNew) {
  TreePtr pool = MasterPool();
  const bool activeHere = OnlineMethod_OnlineBase == method;
  // Taken before the deletions. With count = 3 and active function 5, functions 5 and 4 go, and
  // the selection returns to function 1 with the list scrolled to its top.
  const bool activeDeleted = activeHere && ActiveFunctionIndex_OnlineBase > count;
  while (Entries_Tree(method) > count) {
    void* last = Get_Tree(method, Entries_Tree(method));
    // The global pointer is cleared before its node is deleted, so that it never points at a freed
    // function. It is set again below if this method is the active one.
    if (last == OnlineFunction_OnlineBase) OnlineFunction_OnlineBase = nullptr;
    Delete_Tree(pool, last);
  }
  for (int32_t n = 1; n <= count; ++n)
    if (AnalysisFunctionRecord* f = Function(method, n)) FunctionName_OnlineFill(*f);
  if (activeDeleted) {
    ActiveFunctionIndex_OnlineBase = 1;
    FunctionScrollOffset_OnlineBase = 0;
  }
  // The index is raised to at least 1 because functions count from 1; an index of 0 would name
  // none.
  if (activeHere && OnlineFunction_OnlineBase == nullptr)
    OnlineFunction_OnlineBase = Function(method, std::max(1, ActiveFunctionIndex_OnlineBase));
  if (Dialog_OnlineDialog.Open && (activeHere || isNew)) {
    SetOnline_OnlineProcs();
    Update_ModDialog(&Dialog_OnlineDialog);
  }
}

// The position counts from 1 and the lookup from 0, so the first trace of the sweep is passed as
// 0.
int16_t AmplifierTrace(bool current, int32_t position) {
  return int16_t(AmplTrace_to_TraceID_DialogUt(position - 1, current));
}

// ---- the running protocol ------------------------------------------------------------------

ProtocolEventRecord* RunningEvent() {
  return State_StimBase.ExecutingProtocol ? Event_ProtBase : nullptr;
}

// Unlike RunningEvent this also answers while no protocol runs, so a non-null result does not mean
// that the event is being executed.
ProtocolEventRecord* CurrentEventOf(uint8_t kind) {
  ProtocolEventRecord* e = Event_ProtBase;
  return e != nullptr && e->Kind == kind ? e : nullptr;
}

}  // namespace qm::method_frame
