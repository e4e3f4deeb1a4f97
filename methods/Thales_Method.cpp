/*
 * Keeps one running flag and one device number for the link, and offers its functions to the
 * protocol runner through the service pointers set at module start. Starting an event sets the
 * flag, in one mode only after a seven-channel sequence has been built in the pool. The periodic
 * task then polls the transport and clears the flag on a reply or once the protocol no longer
 * executes. Connecting stores the device number that send, receive and disconnect hand to the
 * transport, so it has to come before them.
 */
#include "Thales_Method.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>

#include "Alert.h"
#include "CheckStim.h"
#include "PgfBase.h"
#include "PgfDialog.h"
#include "PgfPool.h"
#include "ProtFill.h"
#include "ProtRun.h"
#include "ProtTree.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "StimBase.h"
#include "StimRecords.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"

namespace {

// Kept amplifier auto-ranging state (cleared at start-up).
bool OldAutoRangingDefined_4 = false;
bool OldAutoRanging_5 = false;
bool OldStimRangingDefined_6 = false;
bool OldStimRanging_7 = false;
bool IsRunning_8 = false;
// 0 means not connected; connect and disconnect both decide by it.
uint8_t ThalesDevID_9 = 0;

// Bounds both directions: up to 256 characters are sent, but a reply keeps 255 because the end
// mark needs the last place.
constexpr int32_t kTextLength = 256;

// Without a peer nothing is connected, sent or received.
uint8_t NoOpen(const char*, const char*) { return 0; }
int32_t NoSend(uint8_t, const char*, int32_t) { return -1; }
int32_t NoReceive(uint8_t, char* buffer, int32_t) {
  if (buffer != nullptr) buffer[0] = '\0';
  return -1;
}
void NoClose(uint8_t) {}

constexpr qm::ThalesTransport kNoPeer{NoOpen, NoSend, NoReceive, NoClose};

// Sets both flags together, since the periodic task tests IsRunning_8 while qm::ThalesRunning
// shows the same state outside this module.
void SetRunning(bool on) {
  IsRunning_8 = on;
  qm::ThalesRunning = on;
}

void WriteNumberLine(std::string_view text, int32_t value) {
  WriteString_TermIO(text);
  WriteInt_TermIO(value, 4);
  WriteLn_TermIO();
}

// The runner's services of the link.
bool Enabled_1() { return IsUsingThales_Thales_Method(); }
void StartEis_2(const ThalesEisParams& params) { StartThEis_Thales_Method(&params); }
void Send_3(const char* command, int high) { ThalesSend_Thales_Method(command, high); }

}  // namespace

qm::ThalesTransport qm::ThalesLink = kNoPeer;
void qm::ResetThalesLink() { ThalesLink = kNoPeer; }

// The device number is reset without a call to close, so a connection has to be closed before this
// runs again.
void InitModule_Thales_Method() {
  OldAutoRangingDefined_4 = OldAutoRanging_5 = false;
  OldStimRangingDefined_6 = OldStimRanging_7 = false;
  SetRunning(false);
  ThalesDevID_9 = 0;
  qm::RunServices.thalesEnabled = Enabled_1;
  qm::RunServices.thalesStartEis = StartEis_2;
  qm::RunServices.thalesStartEvent = StartThalesEvent_Thales_Method;
  qm::RunServices.thalesConnect = ThalesConnect_Thales_Method;
  qm::RunServices.thalesDisconnect = ThalesDisconnect_Thales_Method;
  qm::RunServices.thalesSend = Send_3;
  qm::EditorExtensions.usingThales = IsUsingThales_Thales_Method;
}

bool IsUsingThales_Thales_Method() { return Settings_Setup.UseThales; }
bool IsRunning_Thales_Method() { return IsRunning_8; }

// Builds the sequence from the top down: stimulation, seven channels, one segment in each.
// Defaults are filled in first at every level and then overridden, because filling them later
// would undo the settings. For example, FMin 10, FMax 1010 and 100 steps give dt = 10.
StimulationRecord* CreateSequence_Thales_Method(const ThalesEisParams& params) {
  // The steps are at least 1 (the editor's range); a damaged event must not divide by zero.
  const double dt = (params.FMax - params.FMin) / double(std::max(params.Steps, 1));
  // A pool without root or tree takes the same path as a failed creation: alert and nil.
  void* root = PgfPoolRoot_PgfBase;
  auto* stim = root != nullptr && PgfPoolTree_PgfBase != nullptr
                   ? static_cast<StimulationRecord*>(Create_Tree(PgfPoolTree_PgfBase, root))
                   : nullptr;
  if (stim == nullptr) {
    OK_Alert("Thales Impedance Spectroscopy: creating stimulus failed.");
    return nullptr;
  }
  SetStore_Tree(stim, false);
  FillDefaultStimulation_PgfPool(stim, "ThEIS");
  std::memset(stim->AnalysisName, 0, sizeof stim->AnalysisName);
  Assign_Strings(stim->AnalysisName, "ThEIS");
  stim->SampleInterval = dt;
  stim->NumberSweeps = 2;
  stim->NumberLeaks = 0;
  stim->FilterFactor = 3.0;
  // Children count from 1. A channel or segment that already exists is reused, and only a missing
  // one is created.
  for (int32_t i = 1; i <= 7; ++i) {
    auto* c = static_cast<StimChannelRecord*>(Get_Tree(stim, i));
    if (c == nullptr) c = static_cast<StimChannelRecord*>(Create_Tree(PgfPoolTree_PgfBase, stim));
    if (c == nullptr) {
      OK_Alert("Thales Impedance Spectroscopy: creating channel failed.");
      return nullptr;
    }
    FillDefaultChannel_PgfPool(c);
    // Only the first channel drives an output, the holding output of the settings; the other six
    // have their DAC fields at 0 and are only recorded.
    if (i == 1) {
      c->DacMode = 1;
      c->DacChannel = Settings_Setup.HoldOut;
      c->StimToDacID = StimScaleBit_Stim;
    } else {
      c->DacMode = 0;
      c->DacChannel = 0;
      c->StimToDacID = 0;
    }
    c->CompressionFactor = 1;
    c->CompressionSkip = 0;
    c->CompressionOffset = 0;
    c->CompressionMode = 0;
    c->RelXSegment = c->RelYSegment = 1;
    c->LinkChannel = 1;
    c->LeakOn = false;
    c->AdcMode = 4;
    c->AdcChannel = 0;
    std::memset(c->AdcUnit, 0, sizeof c->AdcUnit);
    if (i == 4) c->AdcUnit[0] = '\xA1';
    if (i == 1) Assign_Strings(c->BuildInstruction, ";Name=\"Real\"");
    if (i == 2) Assign_Strings(c->BuildInstruction, ";Name=\"Imag\"");
    auto* g = static_cast<StimSegmentRecord*>(Get_Tree(c, 1));
    if (g == nullptr) g = static_cast<StimSegmentRecord*>(Create_Tree(PgfPoolTree_PgfBase, c));
    if (g == nullptr) {
      OK_Alert("Impedance Spectroscopy: creating ZeroSub segment failed.");
      return nullptr;
    }
    FillDefaultStimSegment_PgfPool(stim, g);
    g->Class = SegmentClass::Constant;
    g->Voltage = 0.0;
    g->VoltageSource = 1;
    g->Duration = 0.05;
  }
  const StateRecord& s = State_StimBase;
  // Redraws only when the dialog shows this very sequence and neither a series nor a protocol is
  // running, so a build during a protocol leaves the display alone.
  if (Dialog_PgfDialog.Open && Dialog_PgfDialog.Drawable && !s.AcquiringSeries &&
      !s.ExecutingProtocol && GetCurrentSequence_PgfDialog() == stim)
    UpdateEverything_PgfBase(false);
  bool warn = true;
  // A sequence that fails the check counts as not built, and the caller then does not start the
  // event.
  if (!Check_CheckStim(PgfPoolTree_PgfBase, stim, warn, true, true)) return nullptr;
  return stim;
}

// The sequence is only tested for nil here; when the build fails the running flag keeps its former
// value.
void StartThEis_Thales_Method(const ThalesEisParams* params) {
  if (!IsUsingThales_Thales_Method() || params == nullptr) return;
  if (params->ThSet == 1) {
    WriteLine_TermIO(" Build a PGF Sequence ");
    WriteLine_TermIO("  Sweeps:");
    if (CreateSequence_Thales_Method(*params) == nullptr) return;
  }
  SetRunning(true);
}

void StartThalesEvent_Thales_Method() {
  if (IsUsingThales_Thales_Method()) SetRunning(true);
}

// Both stop functions clear the same flag, so either one ends either kind of event.
void StopThEis_Thales_Method() { SetRunning(false); }
void StopThalesEvent_Thales_Method() { SetRunning(false); }

// A second call while connected does nothing. A failed open leaves 0, so a later call tries again.
void ThalesConnect_Thales_Method() {
  if (!IsUsingThales_Thales_Method() || ThalesDevID_9 != 0) return;
  char host[24] = "localhost";
  char service[24] = "ScriptRemote";
  ThalesDevID_9 = qm::ThalesLink.open(host, service);
  WriteNumberLine("Thales Connect. DevID:", ThalesDevID_9);
}

// Does not ask for the settings' flag, so a connection can still be closed after the link was
// switched off.
void ThalesDisconnect_Thales_Method() {
  if (ThalesDevID_9 != 0) qm::ThalesLink.close(ThalesDevID_9);
  ThalesDevID_9 = 0;
  WriteNumberLine("Thales Disconnect. DevID:", ThalesDevID_9);
}

// high is the last index of text, so high + 1 characters may be read, fewer if an end mark comes
// first. With high 79 and "ABC" the length is 3, with high 300 at most 256, and with a negative
// high 0. The copy gives the transport an end mark even where text has none.
void ThalesSend_Thales_Method(const char* text, int high) {
  if (!IsUsingThales_Thales_Method() || text == nullptr) return;
  const int32_t length = int32_t(strnlen(text, size_t(std::clamp(high + 1, 0, kTextLength))));
  const std::string command(text, size_t(length));
  WriteString_TermIO("Thales Send: ");
  WriteLine_TermIO(command);
  const int32_t result = qm::ThalesLink.send(ThalesDevID_9, command.c_str(), length);
  WriteNumberLine("Result: ", result);
}

// high is the last index of buffer: 255 allows 255 characters with the end mark at index 255. An
// empty reply counts as none and gives -1.
int32_t ThalesReceive_Thales_Method(char* buffer, int high) {
  if (buffer == nullptr || high < 0) return -1;
  buffer[0] = '\0';
  const int32_t capacity = std::min(high, kTextLength - 1);
  int32_t n = qm::ThalesLink.receive(ThalesDevID_9, buffer, capacity);
  if (n <= 0) {
    buffer[0] = '\0';
    return -1;
  }
  // The length comes from the transport, so it is limited again before it is used as an index.
  n = std::min(n, capacity);
  buffer[n] = '\0';
  // The reply is the peer's text: control characters would steer the console.
  std::string line(buffer, size_t(n));
  // Only the console copy is changed; the caller's buffer keeps the reply as received. Without the
  // cast, bytes from 128 up would be negative where char is signed and turn into spaces too.
  for (char& ch : line)
    if (static_cast<unsigned char>(ch) < 32) ch = ' ';
  WriteLine_TermIO(line);
  return n;
}

bool ThalesOpenDriver_Thales_Method() { return false; }

// Any reply of at least one character ends the event; its content is not examined.
void PeriodicTask_Thales_Method() {
  if (!IsUsingThales_Thales_Method() || !IsRunning_8) return;
  // A run that was stopped while waiting here leaves nobody to wait for the reply: the next
  // protocol must not be held by it.
  if (!State_StimBase.ExecutingProtocol) {
    StopThEis_Thales_Method();
    StopThalesEvent_Thales_Method();
    return;
  }
  char reply[kTextLength] = {};
  if (ThalesReceive_Thales_Method(reply, kTextLength - 1) > 0) {
    StopThEis_Thales_Method();
    StopThalesEvent_Thales_Method();
  }
}
