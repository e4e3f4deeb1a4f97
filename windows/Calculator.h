// windows/Calculator.h
// The "Calculator": one formula with the program's names that need no trace or amplitude,
// its value, and the stored equations of the equations file (choose, store, load, save).
#pragma once
#include <cstdint>

#include "ModDialog.h"

extern DialogRecord Dialog_Calculator;

// Refills the names list, sets the enabled states and redraws, while the window is shown.
void Update_Calculator();

// Module initialisation, in the fixed start-up order.
void InitModule_Calculator();
// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_Calculator();

// The result's notation from "ScientUnits", its digits and width from "NotebookDigits".
void SetFormatting_Calculator();
// Creates the window (shown when "CalculatorShow" is on); TRUE at once when it is open.
bool Initialize_Calculator();

namespace qm::calculator {
// Item numbers, for tests and macros.
enum Item : int32_t {
  kParserString = 1, kSelect, kEquationName, kEquationNameH, kSaveEquation, kError, kResult,
  kLoad, kSave, kHelp, kWindowSwitch
};
// The formula, the result held by the result item, the last error position (-1 none) and
// the equation name.
char* Formula();
double Result();
int32_t ErrorPosition();
char* EquationName();
// The handlers as the window runs them.
void Evaluate();
void Copy();
void Paste();
}  // namespace qm::calculator
