// Shared by the protocol tests: every module they touch starts clean.
#pragma once
#include "Alert.h"
#include "Buffer.h"
#include "EncodeUt.h"
#include "ProtFile.h"
#include "ProtProcs.h"
#include "ProtTree.h"
#include "TermIO.h"

namespace qm::test {

// An empty buffer pool and protocol pool, number prefixes, no alerts or console lines.
inline void ResetProtocolModules() {
  InitModule_Buffer();
  InitModule_EncodeUt();
  InitModule_ProtTree();
  InitModule_ProtFile();
  InitEvents_ProtProcs();
  qm::ResetAlertScript();
  qm::console_record::Clear();
  qm::ConsoleAlertLines().clear();
}

}  // namespace qm::test
