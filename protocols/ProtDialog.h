#pragma once
#include <cstddef>

#include "ModDialog.h"

extern DialogRecord Dialog_ProtDialog;

namespace qm {
// The editor's protocol name field ("Name") shows this name.
void ShowProtocolName(const char* name, int high);
template <std::size_t N> void ShowProtocolName(const char (&name)[N]) {
  ShowProtocolName(name, int(N) - 1);
}
const char* ShownProtocolName();
// The editor's result line ("IfResult", 80 characters) takes this text; the caller redraws it.
void SetResultLine(const char* text, int high);
const char* ResultLine();
}  // namespace qm

// Module initialisation, in the fixed start-up order.
void InitModules_ProtDialog();

// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_ProtDialog();

// Stores the protocol pool; TRUE on success.
bool Save_ProtDialog();
bool Initialize_ProtDialog();
// Loads the protocol pool file.
bool Load_ProtDialog(bool ask, bool quiet);
