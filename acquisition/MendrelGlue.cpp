// acquisition/MendrelGlue.cpp
#include "MendrelGlue.h"

#include <cstdio>

namespace {
constexpr int32_t kNotBuilt = 2;
}  // namespace

int32_t Mendrel_LoadLibrary() {
  // stub: until MendrelGlue is built
  return -3; // reported by the layer as "ITC Library not found."
}

int32_t Mendrel_SetFifoSize(int32_t) {
  // stub: until MendrelGlue is built
  return kNotBuilt;
}

int32_t Mendrel_OpenDevice(void** handle, int32_t) {
  // stub: until MendrelGlue is built
  if (handle != nullptr) *handle = nullptr;
  return kNotBuilt;
}

int32_t Mendrel_Initialize(void*, int32_t, int32_t&, int32_t&) {
  // stub: until MendrelGlue is built
  return kNotBuilt;
}

int32_t Mendrel_GetInfo(void*, int32_t&, int32_t&, int32_t&, int32_t&) {
  // stub: until MendrelGlue is built
  return kNotBuilt;
}

int32_t Mendrel_GetDriverVersion(void*, int32_t& major, int32_t& minor) {
  // stub: until MendrelGlue is built
  major = 0;
  minor = 0;
  return kNotBuilt;
}

void Mendrel_GetDigChanOffsets(int32_t& inputBase, int32_t& outputBase) {
  // stub: until MendrelGlue is built
  inputBase = 26;
  outputBase = 8;
}

int32_t Mendrel_GetStatusText(void*, int32_t, char* text, int32_t length) {
  // stub: until MendrelGlue is built
  if (text != nullptr && length > 0)
    std::snprintf(text, std::size_t(length) + 1, "%s",
                  "the ITC-1600/Mendrel back end is not built yet.");
  return 0;
}

int32_t Mendrel_ReadAdc(void*, int32_t, int32_t& value) {
  // stub: until MendrelGlue is built
  value = 0;
  return kNotBuilt;
}

int32_t Mendrel_SetDac(void*, int32_t, int32_t) {
  // stub: until MendrelGlue is built
  return kNotBuilt;
}

int32_t Mendrel_ReadAll(void*, int32_t, int16_t*, double*, int16_t*) {
  // stub: until MendrelGlue is built
  return kNotBuilt;
}

int32_t Mendrel_StartStimAndSample(void*, int32_t, int32_t, int32_t, int32_t, int32_t, int32_t,
                                   int32_t, int32_t, int16_t*, int16_t*, int16_t*, int16_t*,
                                   double&, int32_t, int32_t, int16_t**, int32_t& singleScan) {
  // stub: until MendrelGlue is built
  singleScan = 0;
  return kNotBuilt;
}

int32_t Mendrel_TransferToFIFO(void*) {
  // stub: until MendrelGlue is built
  return kNotBuilt;
}

int32_t Mendrel_GetFIFOOverflow(void*, int32_t& flag) {
  // stub: until MendrelGlue is built
  flag = 0;
  return kNotBuilt;
}

int32_t Mendrel_GetClipping(void*, int32_t& bits) {
  // stub: until MendrelGlue is built
  bits = 0;
  return kNotBuilt;
}

int32_t Mendrel_GetFIFOReadAvailable(void*, int32_t& count) {
  // stub: until MendrelGlue is built
  count = 0;
  return kNotBuilt;
}

int32_t Mendrel_ReadStimAndSample(void*, int32_t, int32_t, int32_t, int16_t**) {
  // stub: until MendrelGlue is built
  return kNotBuilt;
}

int32_t Mendrel_AppendToFIFO(void*, int32_t, int32_t, int32_t, int16_t**) {
  // stub: until MendrelGlue is built
  return kNotBuilt;
}

int32_t Mendrel_Stop(void*) {
  // stub: until MendrelGlue is built
  return kNotBuilt;
}

int32_t Mendrel_CloseDevice(void*) {
  // stub: until MendrelGlue is built
  return kNotBuilt;
}
