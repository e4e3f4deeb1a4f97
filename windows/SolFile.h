// windows/SolFile.h
// The solution base: the user's library of solutions, one solution tree kept for the whole run
// and stored as a ".sol" tree file whose path is part of the configuration. Start-up, switching
// it on and off, choosing another file, loading, creating a default base and saving; the
// lookups other parts of the program use; the copy of the solutions each new series uses into
// the open data file's solution tree; the definition of a data file's solution tree; and the
// entry points of the solution editor.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "Solution.h"
#include "SolutionDialog.h"
#include "SolutionFile.h"
#include "Tree.h"

// Runs the initialisations of Solution, SolutionFile and SolutionDialog, in this order, and
// installs this module's services in the data file controller, the sweep road and the
// measurements (a trace's solution value from the open set's solutions).
void InitAllModules_SolFile();
// Start-up: creates the editor window and loads the base when it is on. FALSE stops the
// program's start-up.
bool Initialize_SolFile();
// Closes the editor window and drops the base, asking nothing.
void Shutdown_SolFile();

// Applies a change of the on/off switch ("SolBaseOn"); FALSE refused (the switch goes back).
bool Activate_SolFile();
// Lets the user choose another base file.
bool ChangeFile_SolFile();
// Stores the base.
bool Save_SolFile();
// The window switcher's "Solution Base": loads the base when needed and opens the editor on it.
void Edit_SolFile();
// Opens the editor on the open data file's solution with that index, alone.
void EditSolution_SolFile(const char* title, int high, int32_t index, bool readOnly);
template <std::size_t N>
void EditSolution_SolFile(const char (&title)[N], int32_t index, bool readOnly) {
  EditSolution_SolFile(title, int(N) - 1, index, readOnly);
}

// The n-th solution (1-based position) of the base; FALSE (and NIL) when there is none.
bool GetEntry_SolFile(int32_t n, SolutionRecord*& solution);
// The base solution with that index.
bool GetBaseEntry_SolFile(int32_t index, SolutionRecord*& solution);
// The open data file's solution with that index.
bool GetDataEntry_SolFile(int32_t index, SolutionRecord*& solution);

// The per-series copy: the internal and the external solution of a new series go from the base
// into the open data file's solution tree once (a solution the tree holds already is not copied
// again). report: failures are written to the console. FALSE when a copy failed.
bool AddSolution_SolFile(int32_t internalIndex, int32_t externalIndex, bool report);
bool AddOneSolution_SolFile(int32_t index, bool report);

// Defines a data file's solution tree ("SolBuf.OR"); FALSE when it cannot be defined.
bool DefineSolTree_SolFile(TreePtr& tree);
// Fills a new data-file solution root: version 1000 and the solution base's path.
void DefaultSolRoot_SolFile(void* root);
// The first child of root whose Index is index; FALSE (solution NIL) when none matches, FALSE
// without touching solution when root is NIL.
bool Locate_SolFile(void* root, int32_t index, SolutionRecord*& solution);
// Writes " Solution Base swapped. " when the last tree read was byte-swapped.
void TreeLoadResult_SolFile();

namespace qm {
// Why a series would be refused for this solution: "Solution 7 (external) is not in the
// Solution Base ..." when the base is on and loaded and neither it nor the open set's solutions
// hold a solution of that index above 0; empty when a series can record with it. Those that
// set a solution (a protocol's event, a partner's marker, the editor deleting a chosen one)
// tell it at once, not only the next series.
std::string SolutionRefusal(int32_t index, bool internal);
// The first part of it: "Solution 7 (external) is not in the Solution Base \"path\"", empty
// when the base holds it (or is not used). A protocol's Solutions event is refused with it.
std::string SolutionNotInBase(int32_t index, bool internal);
// The same for the chosen solutions (entry 0 of the internal and external ones, as a new series
// takes them; internal only where the program has internal solutions); empty when both can be
// recorded with.
std::string ChosenSolutionsRefusal();

// The base as loaded from (or saved to) its file at path: a later save over that file compares
// what the file then holds with it. Forget: the base has no file of its own (a new base).
void RememberSolutionBaseFile(const std::string& path);
void ForgetSolutionBaseFile();
// Before the base is saved over path: when another program saved solutions there since this
// program loaded or saved that file, the save would drop them. With alerts the user is asked,
// naming them: Merge (the default) takes them into the base, one changed here too under a free
// number of its own; Replace writes over them; Cancel saves nothing (FALSE). Without alerts (a
// partner's or a headless save) they are merged. What was merged is told.
bool ReconcileSolutionBase(const std::string& path);

// What the solution base needs of the program's top layers, installed there at start-up; the
// defaults answer as an open login with no batch channel would.
struct SolutionBaseServices {
  bool (*readOnlyLogin)();  // the logged-in user may only read
  bool (*allowToSwitch)();  // windows may be switched now
  void (*fileOpened)(const char* path, int high, bool modify);  // tells the batch channel
};
extern SolutionBaseServices SolutionBase;
}  // namespace qm
