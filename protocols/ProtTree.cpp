// protocols/ProtTree.cpp
#include "ProtTree.h"

#include "MacEnv.h"

// Holds the lookup data for the protocol tree: record sizes, file version, and the keyword and
// parameter size of an event kind. InitModule_ProtTree fills the size array and settles the
// version, so it has to run before either global is relied on. The two lookups in qm depend only
// on the kind passed in and work without that call.
int32_t RamSizes_ProtTree[3];
int32_t VersionNumber_ProtTree = 9;

namespace {

// Indexed by kind; the spelling is what event lines and the editor show.
const char* const kKeywords[50] = {
    "Empty",      "Acquire",    "Series",     "Sweep",     "Amplifier",  ";",
    "Beep",       "BREAK",      "ClearKey",   "DigFilter", "SetOsci",    "File",
    "GOTO",       "GOTO_MARK",  "IF",         "ELSIF",     "ELSE",       "LockIn",
    "Command",    "Analysis",   "SetPgf",     "Photometry", "Pemvar",    "REPEAT",
    "Serial",     "SetDAC",     "SetOneDig",  "SetAllDig", "Solutions",  "SweepLabel",
    "Value",      "Switch",     "TestVavar",  "Wait",      "WriteValue", "END_IF",
    "END_REPEAT", "TraceBuffer", "Chain",     "Replay",    "Korrim",     "Launch",
    "Export",     "SqrVoltamm", "OCP",        "CV",        "EIS",        "Thales_EIS",
    "Thales",     "SolChanger"};

}  // namespace

// The root's two flags make it 10 bytes of fields; the record in memory is rounded up to the
// alignment of its words.
void InitModule_ProtTree() {
  RamSizes_ProtTree[0] = int32_t(sizeof(ProtocolRootRecord));
  RamSizes_ProtTree[1] = int32_t(sizeof(ProtocolRecord));
  // 304 bytes: a 48-byte header plus the full 256-byte parameter area, whatever the kind uses of
  // it.
  RamSizes_ProtTree[2] = int32_t(sizeof(ProtocolEventRecord));
  // CombinedNames_MacEnv is read once here; changing it later leaves the version as it was until
  // this runs again.
  VersionNumber_ProtTree = CombinedNames_MacEnv ? 10 : 9;
}

namespace qm {

// The kind is the index into kKeywords, so the table order must match the ProtKind numbers: 5
// gives ";", 49 gives "SolChanger". The kind is unsigned, so the one upper bound is enough; 50 to
// 255 give "Invalid". The result points to static text and must not be freed.
const char* ProtKindKeyword(ProtocolEventKind kind) {
  return kind < ProtKind::Invalid ? kKeywords[kind] : "Invalid";
}

int32_t ProtParamsSize(ProtocolEventKind kind) {
  using K = ProtocolEventParams;
  // Each K:: name is a member of the parameter union; sizeof takes its type's size without needing
  // an object. Padding counts: Repeat has 66 bytes of fields but gives 72 where doubles align to
  // 8.
  switch (kind) {
    case ProtKind::Acquire: return int32_t(sizeof(K::Acquire));
    case ProtKind::Series:
    case ProtKind::Sweep: return int32_t(sizeof(K::Series));
    case ProtKind::Amplifier: return int32_t(sizeof(K::Amplifier));
    case ProtKind::Annotation:
    case ProtKind::Goto:
    case ProtKind::GotoMark:
    case ProtKind::Command:
    case ProtKind::Serial:
    case ProtKind::SweepLabel:
    case ProtKind::Chain:
    case ProtKind::Launch:
    // Kinds sharing a layout report its whole size, so a GOTO also counts Text2 and the flags.
    case ProtKind::Export: return int32_t(sizeof(K::Text));
    case ProtKind::Break: return int32_t(sizeof(K::Break));
    case ProtKind::DigFilter: return int32_t(sizeof(K::DigFilter));
    case ProtKind::SetOsci: return int32_t(sizeof(K::SetOsci));
    case ProtKind::File: return int32_t(sizeof(K::File));
    case ProtKind::If:
    case ProtKind::Elsif: return int32_t(sizeof(K::If));
    case ProtKind::LockIn: return int32_t(sizeof(K::LockIn));
    case ProtKind::Analysis: return int32_t(sizeof(K::Analysis));
    case ProtKind::SetPgf:
    case ProtKind::Value:
    case ProtKind::Replay:
    case ProtKind::Ocp: return int32_t(sizeof(K::Value));
    case ProtKind::Photometry: return int32_t(sizeof(K::Photometry));
    case ProtKind::Pemvar: return int32_t(sizeof(K::Pemvar));
    case ProtKind::Repeat: return int32_t(sizeof(K::Repeat));
    case ProtKind::SetDac: return int32_t(sizeof(K::SetDac));
    case ProtKind::SetOneDig:
    case ProtKind::SetAllDig: return int32_t(sizeof(K::Digital));
    case ProtKind::Solutions: return int32_t(sizeof(K::Solutions));
    case ProtKind::Switch: return int32_t(sizeof(K::Switch));
    case ProtKind::Wait: return int32_t(sizeof(K::Wait));
    case ProtKind::WriteValue: return int32_t(sizeof(K::WriteValue));
    case ProtKind::TraceBuffer: return int32_t(sizeof(K::TraceBuffer));
    case ProtKind::Korrim: return int32_t(sizeof(K::Korrim));
    case ProtKind::SqrVoltamm: return int32_t(sizeof(K::SqrVoltamm));
    case ProtKind::Cv: return int32_t(sizeof(K::Cv));
    case ProtKind::Eis: return int32_t(sizeof(K::Eis));
    case ProtKind::ThalesEis: return int32_t(sizeof(K::ThalesEis));
    case ProtKind::Thales: return int32_t(sizeof(K::Thales));
    case ProtKind::SolChanger: return int32_t(sizeof(K::SolChanger));
    // A new kind with parameters needs its own case, or it silently reports 0 here.
    default: return 0;
  }
}

}  // namespace qm
