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

bool InitDialog_ParserDialog();

// The equation editor on a text of highest index high, with the prompt; result receives the
// value of a test evaluation. TRUE when the user accepted an edited equation.
bool Edit_ParserDialog(char* text, int high, const char* prompt, int promptHigh, double& result);
