#pragma once
// The ITC-16 and ITC-18 glue: one plain function per ITC library call. Each passes its
// arguments unchanged and in the same order to the library function of the same operation
// name and returns the library's status unchanged; it keeps no state and takes no lock, so
// the acquisition timer task may call the FIFO functions from its own thread.
#include <cstdint>

int32_t Zelk16_GetStructureSize();
int32_t Zelk16_Open(void* record, int32_t deviceNumber);
int32_t Zelk16_Initialize(void* record);
int32_t Zelk16_GetStatusText(void* record, int32_t status, char* text, int32_t length);
int32_t Zelk16_InitializeAcquisition(void* record);
int32_t Zelk16_SetSequence(void* record, int32_t count, int32_t* words);
int32_t Zelk16_SetSamplingInterval(void* record, int32_t ticks);
int32_t Zelk16_Start(void* record, int32_t externalTrigger, int32_t outputEnable, int32_t flag3,
                     int32_t flag4);
int32_t Zelk16_WriteFIFO(void* record, int32_t count, int16_t* samples);
int32_t Zelk16_GetFIFOReadAvailable(void* record, int32_t* count);
int32_t Zelk16_ReadFIFO(void* record, int32_t count, int16_t* samples);
int32_t Zelk16_IsClipping(void* record, int32_t* flag);
int32_t Zelk16_GetFIFOOverflow(void* record, int32_t* flag);
int32_t Zelk16_GetFIFOUnderflow(void* record, int32_t* flag);
int32_t Zelk16_Stop(void* record);
int32_t Zelk16_Close(void* record);

int32_t Zelk18_GetStructureSize();
int32_t Zelk18_Open(void* record, int32_t deviceNumber);
int32_t Zelk18_Initialize(void* record, int32_t logicArrayMode);
int32_t Zelk18_GetFIFOSize(void* record);
int32_t Zelk18_SetExternalTriggerMode(void* record, int32_t mode, int32_t polarity);
int32_t Zelk18_GetStatusText(void* record, int32_t status, char* text, int32_t length);
int32_t Zelk18_InitializeAcquisition(void* record);
int32_t Zelk18_SetSequence(void* record, int32_t count, int32_t* words);
int32_t Zelk18_SetSamplingInterval(void* record, int32_t ticks, int32_t flag);
int32_t Zelk18_Start(void* record, int32_t externalTrigger, int32_t outputEnable, int32_t flag3,
                     int32_t flag4);
int32_t Zelk18_WriteFIFO(void* record, int32_t count, int16_t* samples);
int32_t Zelk18_GetFIFOReadAvailable(void* record, int32_t* count);
int32_t Zelk18_ReadFIFO(void* record, int32_t count, int16_t* samples);
int32_t Zelk18_IsClipping(void* record, int32_t* flag);
int32_t Zelk18_GetFIFOOverflow(void* record, int32_t* flag);
int32_t Zelk18_GetFIFOUnderflow(void* record, int32_t* flag);
int32_t Zelk18_Stop(void* record);
int32_t Zelk18_Close(void* record);
int32_t Zelk18_SetRange(void* record, int32_t* ranges);   // 22 range codes
int32_t Zelk18_SetDACShift(void* record, int32_t* shifts);
