// acquisition/MendrelGlue.h
// The ITC-1600 and Mendrel rack calls of the AD/DA layer, and the loading of the ITC library
// (done before any ITC kind is opened). Every call returns the library status, 0 = success.
#pragma once
#include <cstdint>

// -3 when the library is absent, else 0.
int32_t Mendrel_LoadLibrary();
int32_t Mendrel_SetFifoSize(int32_t samples);
int32_t Mendrel_OpenDevice(void** handle, int32_t boardNumber);
int32_t Mendrel_Initialize(void* handle, int32_t syncMode, int32_t& masterSerial,
                           int32_t& slaveSerial);
int32_t Mendrel_GetInfo(void* handle, int32_t& fifoSamples, int32_t& dacChannels,
                        int32_t& adcChannels, int32_t& racks);
// Also takes an ITC-16/ITC-18 board record as the handle.
int32_t Mendrel_GetDriverVersion(void* handle, int32_t& major, int32_t& minor);
void Mendrel_GetDigChanOffsets(int32_t& inputBase, int32_t& outputBase);
int32_t Mendrel_GetStatusText(void* handle, int32_t status, char* text, int32_t length);
int32_t Mendrel_ReadAdc(void* handle, int32_t channel, int32_t& value);
int32_t Mendrel_SetDac(void* handle, int32_t channel, int32_t value);
// values[i] for i < count - 2; the last two codes are the digital inputs, their words in digital.
int32_t Mendrel_ReadAll(void* handle, int32_t count, int16_t* channels, double* values,
                        int16_t* digital);
int32_t Mendrel_StartStimAndSample(void* handle, int32_t dacChannels, int32_t adcChannels,
                                   int32_t dacSamples, int32_t adcSamples, int32_t externalTrigger,
                                   int32_t triggerMode, int32_t preFill, int32_t complete,
                                   int16_t* dacCodes, int16_t* adcCodes, int16_t* dacSlots,
                                   int16_t* adcSlots, double& slotPeriod, int32_t adcDecimation,
                                   int32_t dacDecimation, int16_t** buffers, int32_t& singleScan);
int32_t Mendrel_TransferToFIFO(void* handle);
int32_t Mendrel_GetFIFOOverflow(void* handle, int32_t& flag);
int32_t Mendrel_GetClipping(void* handle, int32_t& bits);
int32_t Mendrel_GetFIFOReadAvailable(void* handle, int32_t& count);
int32_t Mendrel_ReadStimAndSample(void* handle, int32_t adcChannels, int32_t samples,
                                  int32_t halt, int16_t** buffers);
int32_t Mendrel_AppendToFIFO(void* handle, int32_t dacChannels, int32_t samples, int32_t last,
                             int16_t** buffers);
int32_t Mendrel_Stop(void* handle);
int32_t Mendrel_CloseDevice(void* handle);
