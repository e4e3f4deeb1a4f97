#include "OnlineDialog.h"

#include <cstring>

#include "Alert.h"
#include "DialogUt.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "OnlineBase.h"
#include "OnlineFile.h"
#include "OnlineFill.h"
#include "OnlineGraphs.h"
#include "OnlineProcs.h"
#include "OnlineRun.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "Strings.h"
#include "TellTaleFile.h"

using namespace qm::online;

DialogRecord GraphDialog1_OnlineDialog = {};
DialogRecord GraphDialog2_OnlineDialog = {};
DialogRecord Dialog_OnlineDialog = {};

namespace {

// The series name proposed when a graph is stored as data, one per graph.
char seriesNames_[Graphs_OnlineTree][32];
double equationResult_ = 0.0;

DialogRecord* D() { return &Dialog_OnlineDialog; }

DialogItem* ItemAt(int32_t item) {
  DialogItem* i = qm::dialog::ItemOf(D(), item);
  return i && i->Kind != kNotKnownItem ? i : nullptr;
}

void Bind(int32_t item, void* variable, DialogProc execute, DialogProc update) {
  if (ItemAt(item)) FillProcField_ModDialogUt(D(), item, variable, execute, update);
}

void ResetVariables() {
  InitModule_OnlineBase();
  std::memset(seriesNames_, 0, sizeof seriesNames_);
  equationResult_ = 0.0;
  State_StimBase.OnlineReadOnly = State_StimBase.ConfigLocked;
  UseAssignedPool_OnlineBase = Exists_TellTaleFile("EnableAssignedPool.On");
}

}  // namespace

void qm::online::BindItems() {
  AnalysisFunctionRecord* f = OnlineFunction_OnlineBase;
  Bind(kLeftOp, f ? &f->LeftOperand : nullptr, nullptr, nullptr);
  Bind(kRightOp, f ? &f->RightOperand : nullptr, nullptr, nullptr);
  Bind(kConstant, f ? &f->Constant : nullptr, nullptr, nullptr);
  Bind(kXOffs, f ? &f->XSegmentOffset : nullptr, nullptr, nullptr);
  Bind(kYOffs, f ? &f->YSegmentOffset : nullptr, nullptr, nullptr);
  Bind(kLBound, f ? &f->LeftBound : nullptr, nullptr, nullptr);
  Bind(kRBound, f ? &f->RightBound : nullptr, nullptr, nullptr);
  Bind(kAvgPoints, f ? &f->LeftOperand : nullptr, nullptr, nullptr);
  Bind(kNotebook, f ? &f->ToNotebook : nullptr, nullptr, nullptr);
  Bind(kDoFit, f ? &f->DoFit : nullptr, nullptr, nullptr);
}

void SetMinValue_OnlineDialog(int32_t, double, bool) {}
void SetMaxValue_OnlineDialog(int32_t, double, bool) {}
void SetMatrixLimits_OnlineDialog() { SetMatrixLimits_OnlineFill(); }
void UpdateActiveGraph_OnlineDialog() {}
void SetCursor_OnlineDialog() {}
void CopyCursors_OnlineDialog() {}
void UpdateBounds_OnlineDialog() {}
void ResetOnlineControl_OnlineDialog() {}
void CleanAssignedPool_OnlineDialog() {}

bool AnalysisFound_OnlineDialog(const char* name, int high) {
  // While the assigned pool is in use the analysis pool is kept as the master.
  AnalysisRootRecord* root = MasterRoot_OnlineBase ? MasterRoot_OnlineBase : OnlineRoot_OnlineBase;
  if (!root || !name) return false;
  for (int32_t i = 1; i <= Entries_Tree(root); ++i) {
    auto* m = static_cast<AnalysisMethodRecord*>(Get_Tree(root, i));
    if (EqualCap_Strings(m->Name, 31, name, high)) return true;
  }
  return false;
}

void InitModules_OnlineDialog() {
  ResetVariables();
  ClearRecord_ModDialogUt(D());
  InitModule_OnlineFile();
}

bool Load_OnlineDialog(bool useSelector) { return Load_OnlineProcs(useSelector); }

bool Initialize_OnlineDialog() {
  SettingsRecord& s = Settings_Setup;
  if (!Initialize_OnlineGraphs()) return false;
  const int16_t height = int16_t(DialogHeight_OnlineFill());
  if (!InitializeRecord_ModDialogUt(D(), ItemVector_OnlineBase, true, true, "Analysis", "Analysis",
                                    s.DialogFont, s.DialogFontSize, ItemCount_OnlineBase,
                                    s.OnlineLeft, int16_t(s.OnlineTop + height), kWindowWidth,
                                    height, 900)) {
    OK_Alert("Cannot setup Analysis Dialog");
    return false;
  }
  if (!Initialize_ModDialog(D(), 0, FillDialog_OnlineFill, CreateMenuLists_OnlineFill, true, true,
                            false, s.OnlineShow, false, "Analysis")) {
    OK_Alert("Cannot initialize Analysis Dialog");
    return false;
  }
  DialogRecord* const previous = DialogPtr_ModDialog;
  DialogPtr_ModDialog = D();
  FillDragFields_OnlineFill();
  BindItems();
  DialogPtr_ModDialog = previous;
  CheckAllValues_ModDialogUt(D());
  Update_ModDialog(D());
  return true;
}

void Shutdown_OnlineDialog() {
  Shutdown_ModDialog(D());
  ResetVariables();
}
