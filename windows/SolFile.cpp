// windows/SolFile.cpp
#include "SolFile.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "Alert.h"
#include "FileIO.h"
#include "IOControls.h"
#include "IOFiles.h"
#include "OnlineFit.h"
#include "ProtRun.h"
#include "SettingsRecord.h"
#include "SolChanger.h"
#include "SolutionTreeLink.h"
#include "StimBase.h"
#include "StimRun.h"
#include "Strings.h"
#include "TermIO.h"
#include "TreeFiles.h"
#include "TreeTools.h"

namespace qm {
namespace {
bool OpenLogin() { return false; }
bool SwitchAllowed() { return true; }
void NoNotice(const char*, int, bool) {}
constexpr SolutionBaseServices kDefaults = {OpenLogin, SwitchAllowed, NoNotice};
}  // namespace
// The defaults fill every pointer, so the calls through SolutionBase need no null test; whoever
// installs other services must fill all three as well. InitAllModules_SolFile puts the defaults
// back, so services installed before it runs are lost.
SolutionBaseServices SolutionBase = kDefaults;
}  // namespace qm

namespace {

SettingsRecord& S() { return Settings_Setup; }
StateRecord& St() { return State_StimBase; }
TreeHandle* T() { return State_StimBase.CurrTree; }

void AlertLine(std::string_view text) { WriteAlertLine_TermIO(text); }

// Tests the tree, not the root. Between DefineBase_1 and the assignment of the root it is already
// true, so a loader that fails in between has to drop the tree again, or the next caller would
// take a half-made base for a loaded one.
bool BaseLoaded() { return SolBaseTree_SolutionDialog != nullptr; }

// The open data file, open for modification.
bool DataFileWritable() {
  const TreeHandle* t = T();
  return t != nullptr && t->DataFile.IsOpen && t->Writable;
}
// Needs both the tree and its root. Callers rely on this to use T(), SolTree and SolRoot without
// testing them again.
bool DataFileHasSolutions() {
  const TreeHandle* t = T();
  return t != nullptr && t->SolTree != nullptr && t->SolRoot != nullptr;
}

// Whether a data file keeps solutions is settled while it is open for writing, so switching the
// base is refused then; the refusal says how to get there.
void RefuseSwitch(const char* refusal, const char* state) {
  const std::string lf = LF_Alert, tab = TAB_Alert;
  OK_Alert(std::string(refusal) + lf + tab + "Close the data file (File > Close) or open it" +
           lf + tab + "read-only (File > Open Read Only...), then" + lf + tab +
           "turn \"Solution Base\" " + state + " again.");
}

// The length is bounded by the field, so a path that fills it to the last byte without a
// terminator is still read correctly.
std::string BasePath() {
  return std::string(S().SolBaseFile, strnlen(S().SolBaseFile, sizeof S().SolBaseFile));
}

// The internal and external solution lists of the I/O controls and the solution changer.
void UpdateMenus_8() {
  UpdateSolutionMenus_IOControls();
  UpdateSolutionMenus_SolChanger();
}

// Drops the base in memory before defining the new tree. A load that fails afterwards therefore
// leaves no base at all, not the previous one, and unsaved changes are gone; ChangeFile_SolFile
// asks about them before it gets here.
bool DefineBase_1() {
  ShutdownSolBase_SolutionDialog();
  SolBaseTree_SolutionDialog =
      Define_Tree("SolBaseBuf.OR", Levels_Solution, RamSizes_Solution, FileSizes_SolutionFile,
                  FileToRam_SolutionFile, RamToFile_SolutionFile, RecordInit_SolutionFile);
  return SolBaseTree_SolutionDialog != nullptr;
}

// Loads the base from the configured path.
bool LoadBase_3() {
  if (!DefineBase_1()) {
    OK_Alert("Cannot create Solution Base Tree");
    return false;
  }
  int32_t levels = 0, sizes[MaxLevels_Tree] = {};
  void* root = nullptr;
  // Success takes both a zero result and a root; either one missing counts as a failed load.
  if (Load_TreeFiles(S().SolBaseFile, nullptr, SolBaseTree_SolutionDialog, levels, sizes, root) !=
          0 ||
      root == nullptr) {
    if (Error_Tree[0] != 0) AlertLine(std::string_view(Error_Tree, strnlen(Error_Tree, sizeof Error_Tree)));
    std::string message = "Cannot load Solution Base '" + BasePath() + "'";
    if (message.size() > 511) message.resize(511);
    OK_Alert(message);
    ShutdownSolBase_SolutionDialog();
    return false;
  }
  // A readable file without a single solution is refused like an unreadable one, so a base loaded
  // here holds at least one entry.
  if (Entries_Tree(root) == 0) {
    OK_Alert("LoadTree: Solution Base has no entries!");
    ShutdownSolBase_SolutionDialog();
    return false;
  }
  SolBaseRoot_SolutionDialog = static_cast<SolutionRoot*>(root);
  // Reports on the tree read last, so it has to run before anything else reads a solution tree.
  TreeLoadResult_SolFile();
  St().SolModified = false;
  // The root is brought to the form a base has in memory whatever the file held: version 1000,
  // even after an old version-1 file, and an empty name, even if the file was a data file's copy
  // that carries the path of its base.
  SolBaseRoot_SolutionDialog->Version = 1000;
  Clear_Strings(SolBaseRoot_SolutionDialog->Name);
  SolFileReadOnly_FileIO();
  // Takes its snapshot from SolBaseRoot_SolutionDialog, so the root must be assigned by now. With
  // a null root nothing would be remembered, and a later save would skip the comparison with the
  // file.
  qm::RememberSolutionBaseFile(BasePath());
  qm::SolutionBase.fileOpened(S().SolBaseFile, int(sizeof S().SolBaseFile) - 1, true);
  qm::solution_dialog::BaseLoaded();
  return true;
}

// A new base of the one default solution; the configured path stays as it was.
bool CreateBase_3b() {
  // The new base did not come from the configured file, so the snapshot of that file must not be
  // used to judge a later save of this base.
  qm::ForgetSolutionBaseFile();
  if (!DefineBase_1()) return false;
  auto* root = static_cast<SolutionRoot*>(Create_Tree(SolBaseTree_SolutionDialog, nullptr));
  if (root == nullptr) {
    OK_Alert("Cannot create Solution Base Tree");
    ShutdownSolBase_SolutionDialog();
    return false;
  }
  root->Version = 1000;
  Clear_Strings(root->Name);
  SolBaseRoot_SolutionDialog = root;
  auto* s = static_cast<SolutionRecord*>(Create_Tree(SolBaseTree_SolutionDialog, root));
  if (s == nullptr) {
    OK_Alert("Cannot create Solution entry");
    ShutdownSolBase_SolutionDialog();
    return false;
  }
  *s = SolutionRecord{};
  s->Index = 1;
  Assign_Strings(s->Name, "Normal Frog Ringer");
  s->NumericValue = 0.0018;
  Assign_Strings(s->NumericName, "Free Ca");
  s->PH = 7.2;
  Assign_Strings(s->PHCompensation, "NaOH");
  s->Osmolarity = 0.285;
  struct Chemical {
    const char* name;
    double concentration;
  };
  constexpr Chemical kChemicals[] = {
      {"NaCl", 0.14}, {"KCl", 0.0025}, {"CaCl2", 0.0018}, {"Hepes", 0.01}};
  for (const Chemical& k : kChemicals) {
    auto* c = static_cast<ChemicalRecord*>(Create_Tree(SolBaseTree_SolutionDialog, s));
    if (c == nullptr) {
      if (&k != &kChemicals[3]) continue;
      OK_Alert("Cannot create Chemical entry");
      ShutdownSolBase_SolutionDialog();
      return false;
    }
    *c = ChemicalRecord{};
    c->Concentration = k.concentration;
    // The last argument is the length less one: "NaCl" has four characters and passes 3.
    Assign_Strings(c->Name, k.name, int(std::char_traits<char>::length(k.name)) - 1);
  }
  // Nothing has been stored yet, so the default base counts as modified from the start and
  // ChangeFile_SolFile offers to save it before another one replaces it.
  St().SolModified = true;
  St().SolReadOnly = false;
  qm::solution_dialog::BaseLoaded();
  return true;
}

// Chooses an existing base file; the choice becomes the configured path.
bool FindFile() {
  return SelectFile_FileIO(S().SolBaseFile, 255, "Solution Base file", ".sol", 3, false);
}

// Makes sure a base is loaded: from the configured file, or after the user's choice of another
// file or of a new default base.
bool LoadStep_2(bool updateMenus) {
  // A base that is there on entry changes nothing in the menus. The refresh at the top of the loop
  // is thus left for a base created during this call.
  if (BaseLoaded()) updateMenus = false;
  // Each pass tries the configured file and asks only if that fails. "Find File" changes the
  // configured path, so the next pass loads it; "Create New" makes a base, so the next pass ends
  // at the top. Cancelling the question or the file selector, or failing to create a base, ends
  // the loop with false.
  for (;;) {
    if (BaseLoaded()) {
      if (updateMenus) UpdateMenus_8();
      return true;
    }
    int32_t length = 0;
    // The order matters: an empty path is not looked up, and a file that is not found is not
    // loaded, so LoadBase_3 does not drop anything or raise its own alert for it.
    if (S().SolBaseFile[0] != 0 && Lookup_IOFiles(S().SolBaseFile, 255, length) && LoadBase_3())
      return true;
    St().SolModified = false;
    St().SolReadOnly = false;
    std::string message;
    if (S().SolBaseFile[0] != 0)
      message = std::string("Cannot find Solution Base:") + LF_Alert + TAB_Alert + "\"" +
                BasePath() + "\"";
    else
      message = "No Solution Base defined yet:";
    switch (Choice_Alert(message, "Cancel", "Create New", "Find File", 3)) {
      case 3:
        if (!FindFile()) return false;
        break;
      case 2:
        if (!CreateBase_3b()) return false;
        break;
      default:
        return false;
    }
  }
}

// The per-series copy as the sweep road asks for it: entry 0 of the configured solutions.
bool AddSeriesSolutions() { return AddSolution_SolFile(S().IntSols[0], S().ExtSols[0], true); }

// A trace's solution value: the value of that solution in the open set's own solutions, the
// ones its series were recorded with (the names shown beside it come from there too).
bool SetSolutionValue(int32_t index, double& value) {
  SolutionRecord* solution = nullptr;
  if (!GetDataEntry_SolFile(index, solution) || solution == nullptr) return false;
  value = solution->NumericValue;
  return true;
}

// Uses the same record sizes and converters as DefineBase_1. This is what lets
// AddOneSolution_SolFile copy records from the base into a data file's tree by plain assignment.
bool DefineNamedTree(TreePtr& tree, const char* heapName, int high) {
  tree = Define_Tree(heapName, high, Levels_Solution, RamSizes_Solution, Levels_Solution,
                     FileSizes_SolutionFile, Levels_Solution, FileToRam_SolutionFile,
                     RamToFile_SolutionFile, RecordInit_SolutionFile);
  return tree != nullptr;
}

// A null node gives 0, which the lookups for a series treat as no solution, since they act only on
// numbers above 0.
int32_t SolutionIndex(const void* solution) {
  return solution ? static_cast<const SolutionRecord*>(solution)->Index : 0;
}
void SetSolutionIndex(void* solution, int32_t index) {
  if (solution) static_cast<SolutionRecord*>(solution)->Index = index;
}
// Compares up to the terminator or the end of the field; bytes left over behind the terminator
// make no difference.
bool SameText(const char* a, const char* b, size_t capacity) {
  return strnlen(a, capacity) == strnlen(b, capacity) &&
         std::memcmp(a, b, strnlen(a, capacity)) == 0;
}
// Values as a file holds them (single precision): a solution read back equals the one it was
// stored from.
bool SameValue(double a, double b) { return float(a) == float(b); }
// Compares content only. The number is left out, so the same solution stored as 3 in one tree and
// 8 in another counts as equal. Chemicals are compared position by position, so the same ones in
// another order count as different.
bool SameSolution(void* a, void* b) {
  if (!a || !b) return false;
  const auto& x = *static_cast<const SolutionRecord*>(a);
  const auto& y = *static_cast<const SolutionRecord*>(b);
  if (!SameText(x.Name, y.Name, sizeof x.Name) ||
      !SameText(x.NumericName, y.NumericName, sizeof x.NumericName) ||
      !SameText(x.PHCompensation, y.PHCompensation, sizeof x.PHCompensation) ||
      !SameValue(x.NumericValue, y.NumericValue) || !SameValue(x.PH, y.PH) ||
      !SameValue(x.Osmolarity, y.Osmolarity))
    return false;
  const int32_t n = Entries_Tree(a);
  if (n != Entries_Tree(b)) return false;
  for (int32_t i = 1; i <= n; ++i) {
    const auto& c = *static_cast<const ChemicalRecord*>(Get_Tree(a, i));
    const auto& d = *static_cast<const ChemicalRecord*>(Get_Tree(b, i));
    if (!SameText(c.Name, d.Name, sizeof c.Name) || !SameValue(c.Concentration, d.Concentration))
      return false;
  }
  return true;
}
std::string SolutionName(const void* solution) {
  if (!solution) return std::string();
  const auto& s = *static_cast<const SolutionRecord*>(solution);
  return std::string(s.Name, strnlen(s.Name, sizeof s.Name));
}
// Gives 0 without a base, so one more than the result is a number the base does not use.
int32_t LargestBaseIndex() {
  int32_t largest = 0;
  if (!BaseLoaded()) return 0;
  for (int32_t i = 1; i <= Entries_Tree(SolBaseRoot_SolutionDialog); ++i)
    largest = std::max(largest, SolutionIndex(Get_Tree(SolBaseRoot_SolutionDialog, i)));
  return largest;
}

}  // namespace

void InitAllModules_SolFile() {
  InitModule_Solution();
  InitModule_SolutionFile();
  InitModule_SolutionDialog();
  // The services go back to the defaults here, so the program's top layers must install theirs
  // after this call.
  qm::SolutionBase = qm::kDefaults;
  qm::ForgetSolutionBaseFile();
  qm::InstallSolutionTreeLink({DefineNamedTree, DefaultSolRoot_SolFile, TreeLoadResult_SolFile,
                               SolutionIndex, SetSolutionIndex, SameSolution, SolutionName,
                               LargestBaseIndex});
  qm::SweepRoad().AddSolutions = AddSeriesSolutions;
  // A protocol's Solutions event naming a solution the base lacks fails, setting nothing.
  // (The potentiostat records no internal solution.)
  qm::RunServices.solutionMissing = [](int32_t index, bool internal) {
    // An empty text means that nothing is missing, so the event goes on.
    if (internal && ProgramKind_StimBase == PotentiostatKind_StimBase) return std::string();
    return qm::SolutionNotInBase(index, internal);
  };
  qm::OnlineFitHooks().solutionValue = SetSolutionValue;
}

// The editor window is created even when the base is off, because the base can be switched on
// later in the run. A base that is on but cannot be loaded ends start-up, unless the user chooses
// to continue with it switched off.
bool Initialize_SolFile() {
  if (!Initialize_SolutionDialog()) return false;
  // Has to come before the test of the switch: without a board the base is neither loaded nor
  // asked for.
  if (St().NoBoard) S().SolBaseOn = false;
  if (!S().SolBaseOn) return true;
  if (LoadStep_2(false)) return true;
  // A login that may only read is not offered the choice of going on without the base.
  if (qm::SolutionBase.readOnlyLogin()) return false;
  if (Choice_Alert("Solution Base cound not be initialized:", "Abort", "", "Continue", 0) != 3)
    return false;
  S().SolBaseOn = false;
  return true;
}

void Shutdown_SolFile() {
  Shutdown_SolutionDialog();
  if (BaseLoaded()) ShutdownSolBase_SolutionDialog();
}

// SolBaseOn already holds the wanted state here. With a writable data file it has to agree with
// that file: on needs a solution tree in it, off needs none. Switching off leaves a loaded base in
// memory, so switching on again finds it without reading the file.
bool Activate_SolFile() {
  if (DataFileWritable()) {
    if (S().SolBaseOn && !DataFileHasSolutions()) {
      RefuseSwitch("Cannot turn it ON, if a data file is open for read-write!", "on");
      return false;
    }
    if (!S().SolBaseOn && DataFileHasSolutions()) {
      RefuseSwitch("Cannot turn it OFF, if a data file is open for read-write!", "off");
      return false;
    }
  }
  if (!S().SolBaseOn || BaseLoaded()) return true;
  // If the user cancels or no base can be made, the switch falls back to off, and the result says
  // so.
  S().SolBaseOn = LoadStep_2(true);
  return S().SolBaseOn;
}

// Returns false only if the user cancels the question about unsaved changes or the save fails.
// After that the result is true, even if no other file was chosen.
bool ChangeFile_SolFile() {
  if (BaseLoaded() && St().SolModified && !St().SolReadOnly) {
    const int answer = Choice_Alert("The Solution Base was modified:", "Save", "Don't Save",
                                    "Cancel", 1);
    if (answer == 3) return false;
    if (answer == 1 && !Save_SolutionDialog()) return false;
  }
  for (;;) {
    const bool chosen = FindFile();
    // Cancelling the selector ends the change only while the base is off. While it is on, the
    // configured path is loaded again, so the loop ends with a base or with the switch turned off.
    if (!chosen && !S().SolBaseOn) break;
    if (LoadBase_3() || !S().SolBaseOn) break;
    // The label stays empty while a data file is open for writing, in line with Activate_SolFile,
    // which guards the switch in that state.
    const char* deactivate = DataFileWritable() ? "" : "Deactivate";
    const int answer = Choice_Alert("A Solution Base is required:", deactivate, "Create New",
                                    "Find File", 3);
    if (answer == 2) {
      // If creating fails, the loop starts over with the file selector.
      if (CreateBase_3b()) break;
    } else if (answer == 1) {
      S().SolBaseOn = false;
      break;
    }
  }
  UpdateMenus_8();
  return true;
}

bool Save_SolFile() { return Save_SolutionDialog(); }

void Edit_SolFile() {
  if (!qm::SolutionBase.allowToSwitch()) {
    Beep_Alert();
    return;
  }
  if (BaseLoaded() || LoadStep_2(true)) Edit_SolutionDialog();
}

void EditSolution_SolFile(const char* title, int high, int32_t index, bool readOnly) {
  if (!DataFileHasSolutions()) {
    AlertLine("No Solution file loaded.");
    return;
  }
  SolutionRecord* solution = nullptr;
  if (!Locate_SolFile(T()->SolRoot, index, solution)) {
    AlertLine("Solution not found.");
    return;
  }
  EditSolution_SolutionDialog(title, high, T()->SolTree, solution, true, readOnly);
}

// Counts positions, not solution numbers: in a base holding solutions 1 and 5, n = 2 gives
// solution 5, while GetBaseEntry_SolFile finds it under 5.
bool GetEntry_SolFile(int32_t n, SolutionRecord*& solution) {
  solution = nullptr;
  if (!BaseLoaded()) return false;
  solution = static_cast<SolutionRecord*>(Get_Tree(SolBaseRoot_SolutionDialog, n));
  return solution != nullptr;
}

// Cleared first because Locate_SolFile is not reached without a base, and the caller would
// otherwise keep an old pointer.
bool GetBaseEntry_SolFile(int32_t index, SolutionRecord*& solution) {
  solution = nullptr;
  return BaseLoaded() && Locate_SolFile(SolBaseRoot_SolutionDialog, index, solution);
}

bool GetDataEntry_SolFile(int32_t index, SolutionRecord*& solution) {
  solution = nullptr;
  return DataFileHasSolutions() && Locate_SolFile(T()->SolRoot, index, solution);
}

bool AddSolution_SolFile(int32_t internalIndex, int32_t externalIndex, bool report) {
  // With the base off or not loaded there is nothing to copy from, which is no failure: the series
  // goes on.
  if (!S().SolBaseOn || !BaseLoaded()) return true;
  // The potentiostat knows no internal solution.
  const bool internal = ProgramKind_StimBase == PotentiostatKind_StimBase ||
                        AddOneSolution_SolFile(internalIndex, report);
  // Runs before the two results are combined, so the external solution is copied, or its failure
  // reported, even if the internal one failed.
  const bool external = AddOneSolution_SolFile(externalIndex, report);
  return internal && external;
}

bool AddOneSolution_SolFile(int32_t index, bool report) {
  // Numbers of 0 and below stand for no solution and succeed without a copy.
  if (index <= 0) return true;
  TreeHandle* t = T();
  SolutionRecord* present = nullptr;
  // The data file is searched first, so a solution it holds already succeeds even if the base has
  // lost it since, and the recorded copy is not overwritten by a changed one. A null SolRoot is
  // fine: Locate_SolFile answers false.
  if (t != nullptr && Locate_SolFile(t->SolRoot, index, present)) return true;
  SolutionRecord* base = nullptr;
  if (!GetBaseEntry_SolFile(index, base)) {
    if (report) {
      std::string line = " # Failed to locate the solution with index: " + std::to_string(index) +
                         " # ";
      if (line.size() > 79) line.resize(79);
      AlertLine(line);
    }
    return false;
  }
  // Comes after the lookup in the base, so an unknown number fails even when no data file is there
  // to take the copy.
  if (!DataFileHasSolutions()) return true;
  auto* copy = static_cast<SolutionRecord*>(Create_Tree(t->SolTree, t->SolRoot));
  if (copy == nullptr) {
    if (report) AlertLine(" # Error creating solution entry # ");
    return false;
  }
  *copy = *base;
  // The assignment above copies the solution's own fields only; its chemicals are child nodes and
  // have to be created and copied one by one, in their order.
  const int32_t n = Entries_Tree(base);
  for (int32_t i = 1; i <= n; ++i) {
    auto* chemical = static_cast<ChemicalRecord*>(Create_Tree(t->SolTree, copy));
    if (chemical == nullptr) {
      if (report) AlertLine(" # Error creating solution Chemical entry # ");
      return false;
    }
    *chemical = *static_cast<ChemicalRecord*>(Get_Tree(base, i));
  }
  return true;
}

std::string qm::SolutionNotInBase(int32_t index, bool internal) {
  if (index <= 0 || !S().SolBaseOn || !BaseLoaded()) return std::string();
  SolutionRecord* found = nullptr;
  // The open data file counts too, matching AddOneSolution_SolFile, which needs no base entry for
  // a solution the file holds already.
  if (GetBaseEntry_SolFile(index, found) || GetDataEntry_SolFile(index, found))
    return std::string();
  return "Solution " + std::to_string(index) + (internal ? " (internal)" : " (external)") +
         " is not in the Solution Base \"" + BasePath() + "\"";
}

std::string qm::SolutionRefusal(int32_t index, bool internal) {
  const std::string missing = SolutionNotInBase(index, internal);
  if (missing.empty()) return missing;
  return missing + ": a series is refused until a solution of the base is chosen.";
}

// Both solutions are checked, so one answer can carry two refusals, joined by a space. The
// potentiostat skips the internal one, as the copy for a series does.
std::string qm::ChosenSolutionsRefusal() {
  std::string said;
  if (ProgramKind_StimBase != PotentiostatKind_StimBase)
    said = SolutionRefusal(S().IntSols[0], true);
  const std::string external = SolutionRefusal(S().ExtSols[0], false);
  if (!external.empty()) said += (said.empty() ? "" : " ") + external;
  return said;
}

bool DefineSolTree_SolFile(TreePtr& tree) {
  static const char kHeap[] = "SolBuf.OR";
  return DefineNamedTree(tree, kHeap, int(sizeof kHeap) - 1);
}

void DefaultSolRoot_SolFile(void* root) {
  auto* r = static_cast<SolutionRoot*>(root);
  if (r == nullptr) return;
  r->Version = 1000;
  // 79 is the last index of Name, which has 80 characters.
  Assign_Strings(r->Name, 79, S().SolBaseFile, 255);
}

// A linear search in tree order: if a number occurs twice, the first entry wins. As a null root
// leaves solution as it was, callers set it to null beforehand.
bool Locate_SolFile(void* root, int32_t index, SolutionRecord*& solution) {
  if (root == nullptr) return false;
  solution = nullptr;
  const int32_t n = Entries_Tree(root);
  for (int32_t i = 1; i <= n; ++i) {
    auto* s = static_cast<SolutionRecord*>(Get_Tree(root, i));
    if (s != nullptr && s->Index == index) {
      solution = s;
      return true;
    }
  }
  return false;
}

void TreeLoadResult_SolFile() {
  if (LoadResult_SolutionFile == 2) WriteLine_TermIO(" Solution Base swapped. ");
}
