// windows/SolutionDialog.h
// The solution editor "Solution": one solution of a solution tree at a time with its numeric
// value, pH, osmolarity and up to 12 chemicals. It steps through the solutions, selects one by
// index, creates, duplicates and deletes solutions, inserts, appends and deletes chemicals,
// undoes the changes of the shown solution, saves the solution base and writes labels of the
// shown solution and listings of all solutions (ASCII and Igor text files, the printer, the
// notebook). It edits the solution base (all solutions), one solution of the open data file, or
// the open data file's whole solution tree.
//
// Also the solution base itself: its tree, root and the entry the editor showed last, the
// store of the base and the drop of it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "ModDialog.h"
#include "Solution.h"
#include "Tree.h"

// The editor's dialog record, ID name "Solution".
extern DialogRecord Dialog_SolFile;

// The solution base: NIL while none is loaded (a base counts as loaded exactly when the tree is
// not NIL).
extern TreePtr SolBaseTree_SolutionDialog;
extern SolutionRoot* SolBaseRoot_SolutionDialog;
// The base entry the editor showed when it was last closed on the base; NIL until then.
extern SolutionRecord* SolBaseSol_SolutionDialog;

void Body_SolutionDialog();
void InitModule_SolutionDialog();
// Creates the window, hidden; FALSE after an alert when it cannot be made.
bool Initialize_SolutionDialog();
void Shutdown_SolutionDialog();

// Opens the editor on `solution` of `tree` (nothing when either is NIL): one solution only
// (singleEntry), or all solutions of the tree; readOnly refuses every change.
void EditSolution_SolutionDialog(const char* title, int high, TreePtr tree,
                                 SolutionRecord* solution, bool singleEntry, bool readOnly);
template <std::size_t N>
void EditSolution_SolutionDialog(const char (&title)[N], TreePtr tree, SolutionRecord* solution,
                                 bool singleEntry, bool readOnly) {
  EditSolution_SolutionDialog(title, int(N) - 1, tree, solution, singleEntry, readOnly);
}
// Opens the editor on the solution base: the entry shown last, else the first solution.
void Edit_SolutionDialog();
// Done: one solution only discards its changes; the base remembers its shown entry; hides.
void HandleDone_SolutionDialog();

// Stores the base in a file the user chooses; FALSE when read-only, cancelled or failed.
bool Save_SolutionDialog();
// Frees the base tree and forgets the base.
void ShutdownSolBase_SolutionDialog();

namespace qm::solution_dialog {

// A data file was closed: an editor showing its solutions lets go of them and hides.
void DataFileClosed();
// A base was loaded or made: a window that shows nothing shows it, hidden, so that its items
// answer and change the base before the window is first opened.
void BaseLoaded();
// The solution base's solutions were changed from outside the editor (taken over from its
// file): the solution lists show them, and an editor showing the base shows them anew.
void BaseChanged();

// What the editor shows, for the solution base module and the tests.
TreePtr EditedTree();
SolutionRecord* Shown();
bool SingleEntry();
bool ReadOnly();
int32_t EntryCount();
// The action chosen in a chemical row's list (0 none, 1 insert, 2 append, 3 delete).
uint8_t& RowAction(int32_t row);
// The path the file exports propose next (empty until the first export), 256 characters.
char* ExportFileName();
// The font and size labels and listings are printed in.
int32_t& PrintFont();
int32_t& PrintSize();

// The exports of the shown solution and of the edited tree, as the two lists run them:
// label 1 ASCII file, 2 printer, 3 Igor text, 4 notebook; listing 1 ASCII file, 2 printer,
// 3 notebook.
void ExportLabel(int32_t choice);
void ExportListing(int32_t choice);
// The lines of the ASCII label and of the Igor text label of a solution, and of the listing of
// the edited tree.
std::vector<std::string> LabelLines(SolutionRecord* solution);
std::vector<std::string> IgorLabelLines(SolutionRecord* solution);
std::vector<std::string> ListingLines();

}  // namespace qm::solution_dialog
