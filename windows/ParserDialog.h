#pragma once
// The equation editor's module: piecewise equations (up to five formulas separated by range
// bounds in braces, "e0 {b1} e2 {b3} e4 ... ;comment"), the names of the stored equations, and
// the editor window itself.
#include <cstdint>

#include "ModDialog.h"
#include "Parser.h"
#include "ParserExtensionArgs.h"

constexpr int PieceHigh_ParserDialog = 1023;

// One piecewise equation: pieces 0, 2, .. 8 are the formulas, 1, 3, 5, 7 the bounds between
// them; piece 9 keeps a bound written after the fifth formula, never evaluated.
struct PiecewiseEquation {
  char Pieces[10][PieceHigh_ParserDialog + 1];
  double Results[10];
  char Comment[PieceHigh_ParserDialog + 1];   // from its ";" on; empty when none
  char Combined[PieceHigh_ParserDialog + 1];
  double TotalResult;
  char ErrorText[128];
  int32_t ErrorPiece;     // the piece an error is marked on, -1 none
  int32_t ErrorPosition;  // 0-based, in that piece
};

// Splits text into the pieces and the comment; FALSE (too many ranges) with ErrorText.
bool Split_ParserDialog(PiecewiseEquation& eq, const char* text, int high);
// Rebuilds Combined from the pieces and the comment; the pieces count against maxLength.
bool Combine_ParserDialog(PiecewiseEquation& eq, int32_t maxLength);
// Combines, then evaluates the bounds with x refused and the chosen formula (every formula
// with all) at the context's RangeX; TotalResult the chosen one's. FALSE with ErrorText.
bool Evaluate_ParserDialog(PiecewiseEquation& eq, ParserExtensionProc hook,
                           ParserExtensionArgs& context, int32_t maxLength, bool all);
// The stored-equation name in the comment (after its first "@", to a tab, blank or ";"), or
// FALSE when the comment names none.
bool CommentName_ParserDialog(const PiecewiseEquation& eq, char* name, int high);
// Entries 2 .. 32 of the list item: the first 31 stored names, the others "n.a.".
void FillNamesList_ParserDialog(DialogRecord* dialog, int32_t item);

namespace qm {
// The equations file as the configuration keeps it (app/settings): read again before every
// lookup of a stored equation, written after storing one. Installed by InitModule_SetupProcs;
// until then the list in memory is all there is (load TRUE when one exists, save FALSE).
struct EquationsFileHooks {
  bool (*load)();
  bool (*save)();
};
extern EquationsFileHooks EquationsFile;
void ResetEquationsFile();
}  // namespace qm

// Evaluates a piecewise text without the window (its own state, never the editor's): result
// the chosen formula's value, text replaced by its combined form. FALSE with the error.
bool ParseString_ParserDialog(char* text, int high, char* error, int errorHigh, double& result,
                              ParserExtensionProc hook, ParserExtensionArgs& context);

extern DialogRecord Dialog_ParserDialog;

// Module initialisation, in the fixed start-up order.
void InitModule_ParserDialog();
// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_ParserDialog();

// Creates the "Equation Editor" window; TRUE at once when it is open.
bool InitDialog_ParserDialog();

// Opens the editor on the caller's text (target, of highest index targetHigh) and returns at
// once. The pieces are evaluated live with the hook and the given variables; Done writes the
// combined text back into the target and calls done; Cancel touches neither. A second call
// while the window is shown takes it over.
void Edit_ParserDialog(const char* title, char* target, int targetHigh, const char* params,
                       double rangeX, bool traceVariables, double x, double y, double q,
                       double dt, int32_t index, bool amplitude, double ampl,
                       ParserExtensionProc hook, DialogProc done, bool rangeLayout);
// The editor as the program's formula users open it: their text, a title, whether the formula
// runs over a trace or converts an amplitude, and what to do after Done.
void EditEquation_ParserDialog(char* text, int high, const char* title, bool traceVariables,
                               bool amplitude, void (*done)());
// The parameter list handed in (or recalled with a stored equation), for a done procedure.
void GetTargetParams_ParserDialog(char* params, int high);

namespace qm::parser_dialog {
enum Item : int32_t {
  kDone = 1, kCancel, kSelect, kEquationName, kEquationNameH, kSaveEquation, kLoad, kSave,
  kHelp, kString0 = 10, kResult0 = 20, kRangeH1 = 31, kError = 35, kX, kXH, kTotResult,
  kTotResultH, kResults
};
// The editor's piecewise equation, its equation name and its variable context.
PiecewiseEquation& Equation();
char* EquationName();
ParserExtensionArgs& Context();
void Copy();
void Paste();
}  // namespace qm::parser_dialog
