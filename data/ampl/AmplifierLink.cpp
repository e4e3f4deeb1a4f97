/*
 * Holds the table of procedures through which the data modules reach the amplifier, filled with
 * defaults that need none. Calls go through AmplifierData each time, so an entry replaced later
 * takes effect from the next call on, until ResetAmplifierData copies the constant table back.
 */
#include "AmplifierLink.h"

#include <cstring>

#include "AmplifierState.h"
#include "DataTreeRecords.h"

namespace qm {

namespace {

// The bytes are kept uninterpreted in the file's order, so the swap flag plays no part.
void BytesToState(const uint8_t* fileBytes, AmplifierState& state, bool) {
  std::memcpy(state.FileBytes, fileBytes, sizeof state.FileBytes);
}
void StateToBytes(const AmplifierState& state, uint8_t* fileBytes) {
  std::memcpy(fileBytes, state.FileBytes, sizeof state.FileBytes);
}
void OldFormLeftAlone(const uint8_t*, uint8_t*, bool) {}
void OldBytesLeftAlone(const uint8_t*, uint8_t*) {}
bool NoStateTree() { return false; }
bool NoStatesMoved(void*, void*) { return false; }
void NoTraceMap(void*) {}
void StoredFactor(TraceRecord& trace) {
  // A stored factor of 0 is passed on as 0, which ConvertFormat_DataFile then refuses.
  trace.WorkFactor = trace.DataFactor;
  trace.WorkOffset = 0;
}

constexpr AmplifierDataHooks kDefaults{
    .fileToState = BytesToState,
    .stateToFile = StateToBytes,
    .fileV8ToStateV9 = OldFormLeftAlone,
    .stateV9ToFileV8 = OldBytesLeftAlone,
    .useStateTree = NoStateTree,
    .moveStates = NoStatesMoved,
    .mapTrace = NoTraceMap,
    .dataFactor = StoredFactor,
};

}  // namespace

AmplifierDataHooks AmplifierData = kDefaults;

void ResetAmplifierData() { AmplifierData = kDefaults; }

}  // namespace qm
