// analysis/OnlineFunction.h
// The "Function Type" window: one radio button per function kind, in headed groups and columns
// by program kind. A click applies the kind to the function being edited at once (with the
// kind's defaults, or with the function as it was when the kind is its kind at the opening);
// "Done" keeps it, "Cancel" and the close box restore the function and remove a function made
// only for this choice. The window does not block its caller.
#pragma once

#include "ModDialog.h"

extern DialogRecord Dialog_OnlineFunction;

// Opens the window for the active function; newFunction: it was created for this choice.
void SetFunctionKind_OnlineFunction(bool newFunction);
// The function (or the method or pool holding it; nil: any) goes away: the window closes as
// cancelled without writing. Call before the records are freed.
void Cancel_OnlineFunction(const void* node);
// Creates the window once (hidden); FALSE after the alert when it cannot be set up.
bool InitDialog_OnlineFunction();
void InitModule_OnlineFunction();
void Shutdown_OnlineFunction();
