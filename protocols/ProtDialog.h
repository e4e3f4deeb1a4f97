#pragma once
#include "ModDialog.h"

extern DialogRecord Dialog_ProtDialog;

namespace qm {
// The editor's protocol name field ("Name") shows this name.
void ShowProtocolName(const char* name, int high);
const char* ShownProtocolName();
// The editor's result line ("IfResult", 80 characters) takes this text; the caller redraws it.
void SetResultLine(const char* text, int high);
const char* ResultLine();
}  // namespace qm
