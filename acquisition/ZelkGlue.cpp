/*
 * Forwards the acquisition program's ITC-16 and ITC-18 calls to the ITC library, one function for
 * one library call. The two groups run in parallel but are not interchangeable: some ITC-18 calls
 * take an extra argument, and some have no ITC-16 counterpart. The record is an untyped pointer
 * here, so the compiler cannot catch an ITC-16 record handed to a Zelk18 function; keeping the two
 * apart is up to the caller.
 */
#include "ZelkGlue.h"

#include "ItcLibrary.h"

// Needs no record, so the size can be asked before there is one; the caller allocates that many
// bytes and passes them to the other Zelk16 functions.
int32_t Zelk16_GetStructureSize() {
  return ITC16_GetStructureSize();
}

int32_t Zelk16_Open(void* record, int32_t deviceNumber) {
  return ITC16_Open(record, deviceNumber);
}

int32_t Zelk16_Initialize(void* record) {
  return ITC16_Initialize(record);
}

int32_t Zelk16_GetStatusText(void* record, int32_t status, char* text, int32_t length) {
  return ITC16_GetStatusText(record, status, text, length);
}

int32_t Zelk16_InitializeAcquisition(void* record) {
  return ITC16_InitializeAcquisition(record);
}

int32_t Zelk16_SetSequence(void* record, int32_t count, int32_t* words) {
  return ITC16_SetSequence(record, count, words);
}

int32_t Zelk16_SetSamplingInterval(void* record, int32_t ticks) {
  return ITC16_SetSamplingInterval(record, ticks);
}

int32_t Zelk16_Start(void* record, int32_t externalTrigger, int32_t outputEnable, int32_t flag3, int32_t flag4) {
  return ITC16_Start(record, externalTrigger, outputEnable, flag3, flag4);
}

int32_t Zelk16_WriteFIFO(void* record, int32_t count, int16_t* samples) {
  return ITC16_WriteFIFO(record, count, samples);
}

// Two results come back: the number of samples through count and the library's status as the
// return value. Test the status before using count.
int32_t Zelk16_GetFIFOReadAvailable(void* record, int32_t* count) {
  return ITC16_GetFIFOReadAvailable(record, count);
}

int32_t Zelk16_ReadFIFO(void* record, int32_t count, int16_t* samples) {
  return ITC16_ReadFIFO(record, count, samples);
}

int32_t Zelk16_IsClipping(void* record, int32_t* flag) {
  return ITC16_IsClipping(record, flag);
}

int32_t Zelk16_GetFIFOOverflow(void* record, int32_t* flag) {
  return ITC16_GetFIFOOverflow(record, flag);
}

int32_t Zelk16_GetFIFOUnderflow(void* record, int32_t* flag) {
  return ITC16_GetFIFOUnderflow(record, flag);
}

int32_t Zelk16_Stop(void* record) {
  return ITC16_Stop(record);
}

int32_t Zelk16_Close(void* record) {
  return ITC16_Close(record);
}

int32_t Zelk18_GetStructureSize() {
  return ITC18_GetStructureSize();
}

int32_t Zelk18_Open(void* record, int32_t deviceNumber) {
  return ITC18_Open(record, deviceNumber);
}

// Unlike Zelk16_Initialize, this also takes the logic array mode.
int32_t Zelk18_Initialize(void* record, int32_t logicArrayMode) {
  return ITC18_Initialize(record, logicArrayMode);
}

// With no output pointer, the return value is the size itself and not a status.
int32_t Zelk18_GetFIFOSize(void* record) {
  return ITC18_GetFIFOSize(record);
}

int32_t Zelk18_SetExternalTriggerMode(void* record, int32_t mode, int32_t polarity) {
  return ITC18_SetExternalTriggerMode(record, mode, polarity);
}

int32_t Zelk18_GetStatusText(void* record, int32_t status, char* text, int32_t length) {
  return ITC18_GetStatusText(record, status, text, length);
}

int32_t Zelk18_InitializeAcquisition(void* record) {
  return ITC18_InitializeAcquisition(record);
}

int32_t Zelk18_SetSequence(void* record, int32_t count, int32_t* words) {
  return ITC18_SetSequence(record, count, words);
}

// The flag has no ITC-16 counterpart, so a call cannot be switched between the families by
// changing the prefix alone.
int32_t Zelk18_SetSamplingInterval(void* record, int32_t ticks, int32_t flag) {
  return ITC18_SetSamplingInterval(record, ticks, flag);
}

int32_t Zelk18_Start(void* record, int32_t externalTrigger, int32_t outputEnable, int32_t flag3, int32_t flag4) {
  return ITC18_Start(record, externalTrigger, outputEnable, flag3, flag4);
}

int32_t Zelk18_WriteFIFO(void* record, int32_t count, int16_t* samples) {
  return ITC18_WriteFIFO(record, count, samples);
}

int32_t Zelk18_GetFIFOReadAvailable(void* record, int32_t* count) {
  return ITC18_GetFIFOReadAvailable(record, count);
}

int32_t Zelk18_ReadFIFO(void* record, int32_t count, int16_t* samples) {
  return ITC18_ReadFIFO(record, count, samples);
}

int32_t Zelk18_IsClipping(void* record, int32_t* flag) {
  return ITC18_IsClipping(record, flag);
}

int32_t Zelk18_GetFIFOOverflow(void* record, int32_t* flag) {
  return ITC18_GetFIFOOverflow(record, flag);
}

int32_t Zelk18_GetFIFOUnderflow(void* record, int32_t* flag) {
  return ITC18_GetFIFOUnderflow(record, flag);
}

int32_t Zelk18_Stop(void* record) {
  return ITC18_Stop(record);
}

int32_t Zelk18_Close(void* record) {
  return ITC18_Close(record);
}

// The array goes to the library without a length, so nothing here notices one that is too short.
int32_t Zelk18_SetRange(void* record, int32_t* ranges) {
  return ITC18_SetRange(record, ranges);
}

int32_t Zelk18_SetDACShift(void* record, int32_t* shifts) {
  return ITC18_SetDACShift(record, shifts);
}
