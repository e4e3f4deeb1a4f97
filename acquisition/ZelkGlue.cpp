// acquisition/ZelkGlue.cpp
#include "ZelkGlue.h"

#include <cstdio>

namespace {
// Any status other than 0 is a failure; this one means the glue is not there yet.
constexpr int32_t kNotBuilt = 2;
}  // namespace

int32_t Zelk16_GetStructureSize() {
  // stub: until ZelkGlue is built
  return 0;
}

int32_t Zelk16_Open(void*, int32_t) {
  // stub: until ZelkGlue is built
  return kNotBuilt;
}

int32_t Zelk16_Initialize(void*) {
  // stub: until ZelkGlue is built
  return kNotBuilt;
}

int32_t Zelk16_GetStatusText(void*, int32_t, char* text, int32_t length) {
  // stub: until ZelkGlue is built
  if (text != nullptr && length > 0)
    std::snprintf(text, std::size_t(length) + 1, "%s", "the ITC-16/ITC-18 back end is not built yet.");
  return 0;
}

int32_t Zelk16_InitializeAcquisition(void*) {
  // stub: until ZelkGlue is built
  return kNotBuilt;
}

int32_t Zelk16_SetSequence(void*, int32_t, int32_t*) {
  // stub: until ZelkGlue is built
  return kNotBuilt;
}

int32_t Zelk16_SetSamplingInterval(void*, int32_t) {
  // stub: until ZelkGlue is built
  return kNotBuilt;
}

int32_t Zelk16_Start(void*, int32_t, int32_t, int32_t, int32_t) {
  // stub: until ZelkGlue is built
  return kNotBuilt;
}

int32_t Zelk16_WriteFIFO(void*, int32_t, int16_t*) {
  // stub: until ZelkGlue is built
  return kNotBuilt;
}

int32_t Zelk16_GetFIFOReadAvailable(void*, int32_t*) {
  // stub: until ZelkGlue is built
  return kNotBuilt;
}

int32_t Zelk16_ReadFIFO(void*, int32_t, int16_t*) {
  // stub: until ZelkGlue is built
  return kNotBuilt;
}

int32_t Zelk16_IsClipping(void*, int32_t*) {
  // stub: until ZelkGlue is built
  return kNotBuilt;
}

int32_t Zelk16_GetFIFOOverflow(void*, int32_t*) {
  // stub: until ZelkGlue is built
  return kNotBuilt;
}

int32_t Zelk16_Stop(void*) {
  // stub: until ZelkGlue is built
  return kNotBuilt;
}

int32_t Zelk16_Close(void*) {
  // stub: until ZelkGlue is built
  return kNotBuilt;
}

int32_t Zelk18_GetStructureSize() {
  // stub: until ZelkGlue is built
  return 0;
}

int32_t Zelk18_Open(void*, int32_t) {
  // stub: until ZelkGlue is built
  return kNotBuilt;
}

int32_t Zelk18_Initialize(void*, int32_t) {
  // stub: until ZelkGlue is built
  return kNotBuilt;
}

int32_t Zelk18_GetFIFOSize(void*) {
  // stub: until ZelkGlue is built
  return 0;
}

int32_t Zelk18_SetExternalTriggerMode(void*, int32_t, int32_t) {
  // stub: until ZelkGlue is built
  return kNotBuilt;
}

int32_t Zelk18_GetStatusText(void*, int32_t, char* text, int32_t length) {
  // stub: until ZelkGlue is built
  if (text != nullptr && length > 0)
    std::snprintf(text, std::size_t(length) + 1, "%s", "the ITC-16/ITC-18 back end is not built yet.");
  return 0;
}

int32_t Zelk18_InitializeAcquisition(void*) {
  // stub: until ZelkGlue is built
  return kNotBuilt;
}

int32_t Zelk18_SetSequence(void*, int32_t, int32_t*) {
  // stub: until ZelkGlue is built
  return kNotBuilt;
}

int32_t Zelk18_SetSamplingInterval(void*, int32_t, int32_t) {
  // stub: until ZelkGlue is built
  return kNotBuilt;
}

int32_t Zelk18_Start(void*, int32_t, int32_t, int32_t, int32_t) {
  // stub: until ZelkGlue is built
  return kNotBuilt;
}

int32_t Zelk18_WriteFIFO(void*, int32_t, int16_t*) {
  // stub: until ZelkGlue is built
  return kNotBuilt;
}

int32_t Zelk18_GetFIFOReadAvailable(void*, int32_t*) {
  // stub: until ZelkGlue is built
  return kNotBuilt;
}

int32_t Zelk18_ReadFIFO(void*, int32_t, int16_t*) {
  // stub: until ZelkGlue is built
  return kNotBuilt;
}

int32_t Zelk18_IsClipping(void*, int32_t*) {
  // stub: until ZelkGlue is built
  return kNotBuilt;
}

int32_t Zelk18_GetFIFOOverflow(void*, int32_t*) {
  // stub: until ZelkGlue is built
  return kNotBuilt;
}

int32_t Zelk18_Stop(void*) {
  // stub: until ZelkGlue is built
  return kNotBuilt;
}

int32_t Zelk18_Close(void*) {
  // stub: until ZelkGlue is built
  return kNotBuilt;
}

int32_t Zelk18_SetRange(void*, int32_t*) {
  // stub: until ZelkGlue is built
  return kNotBuilt;
}

int32_t Zelk18_SetDACShift(void*, int32_t*) {
  // stub: until ZelkGlue is built
  return kNotBuilt;
}
