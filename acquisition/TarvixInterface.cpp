// acquisition/TarvixInterface.cpp
#include "TarvixInterface.h"

#include "Strings.h"

namespace {
// Any status other than 0 fails; this one says the back end is missing.
constexpr int32_t kNotBuilt = -100;
}  // namespace

void InitModule_TarvixInterface() {
  // stub: until TarvixInterface is built
}

void Shutdown_TarvixInterface() {
  // stub: until TarvixInterface is built
}

int32_t Open_TarvixInterface(int32_t, int32_t) {
  // stub: until TarvixInterface is built
  return kNotBuilt;
}

void Close_TarvixInterface() {
  // stub: until TarvixInterface is built
}

int32_t ResetUSB_TarvixInterface() {
  // stub: until TarvixInterface is built
  return kNotBuilt;
}

int32_t SetFIFOLength_TarvixInterface(int32_t n) {
  // stub: until TarvixInterface is built
  return n > 65536 ? n : 65536;
}

int32_t GetInfo_TarvixInterface(int32_t&, int32_t&, int32_t&, int32_t&) {
  // stub: until TarvixInterface is built
  return kNotBuilt;
}

bool ValidateFpgaVersion_TarvixInterface(char* message, int high) {
  // stub: until TarvixInterface is built
  Assign_Strings(message, high, "the Tarvix back end is not built yet.");
  return false;
}

void SetScaling_TarvixInterface(bool&, double*, double*) {
  // stub: until TarvixInterface is built
}

void GetErrorText_TarvixInterface(int32_t, char* text, int high) {
  // stub: until TarvixInterface is built
  Assign_Strings(text, high, "the Tarvix back end is not built yet.");
}

bool GetSlots_TarvixInterface(int32_t, int32_t, const int16_t*, const int16_t*, int16_t*,
                              int16_t*, int32_t& sequenceCount) {
  // stub: until TarvixInterface is built
  sequenceCount = 0;
  return false;
}

bool UnitHasActiveDac_TarvixInterface(int32_t unit, int32_t, const int16_t*) {
  // stub: until TarvixInterface is built
  return unit == 0;
}

int32_t StartStimAndSample_TarvixInterface(int32_t, int32_t, int32_t, int32_t, const int16_t*,
                                           const int16_t*, double, int16_t**, int16_t**,
                                           bool& vavar, bool, bool) {
  // stub: until TarvixInterface is built
  vavar = false;
  return kNotBuilt;
}

int32_t GetReadAvailable_TarvixInterface(int32_t& available, bool& overflow) {
  // stub: until TarvixInterface is built
  available = 0;
  overflow = false;
  return kNotBuilt;
}

int32_t ReadFromFifo_TarvixInterface(int32_t, int16_t**) {
  // stub: until TarvixInterface is built
  return kNotBuilt;
}

int32_t AppendToFifo_TarvixInterface(int32_t, int16_t**) {
  // stub: until TarvixInterface is built
  return kNotBuilt;
}

int32_t Stop_TarvixInterface() {
  // stub: until TarvixInterface is built
  return 0;
}

int32_t ReadClippingAndClear_TarvixInterface(uint16_t& mask) {
  // stub: until TarvixInterface is built
  mask = 0;
  return kNotBuilt;
}

void ActivateLogging_TarvixInterface() {
  // stub: until TarvixInterface is built
}
