// data/ampl/AmplifierLink.h
// What the data file asks of the amplifier: the amplifier state of a series in its file forms,
// whether amplifier states are kept in their own tree, and the working scaling of a loaded
// trace. The amplifier (amplifier/Amplifier) installs its procedures when it initialises, so
// that the data modules name none of the amplifier's headers. Until then a state is carried as
// the 400 bytes read from the file (an old 104-byte form is left as it is), no amplifier-state
// tree is kept, and a trace is scaled by its stored data factor without offset.
#pragma once
#include <cstdint>

struct AmplifierState;
struct TraceRecord;

namespace qm {

struct AmplifierDataHooks {
  void (*fileToState)(const uint8_t* fileBytes, AmplifierState& state, bool swap);
  void (*stateToFile)(const AmplifierState& state, uint8_t* fileBytes);
  void (*fileV8ToStateV9)(const uint8_t* fileBytes, uint8_t* state, bool swap);
  void (*stateV9ToFileV8)(const uint8_t* state, uint8_t* fileBytes);
  bool (*useStateTree)();
  // Moves the embedded amplifier state of a series into its amplifier-state node.
  bool (*moveStates)(void* series, void* amplSeries);
  void (*mapTrace)(void* trace);
  // The trace's working data factor and offset from its stored data factor.
  void (*dataFactor)(TraceRecord& trace);
};

extern AmplifierDataHooks AmplifierData;
// Puts every entry back to its default (tests).
void ResetAmplifierData();

}  // namespace qm
