#pragma once
// The ITC-1600 and Mendrel rack glue over the channel-oriented ITC library calls. Unlike
// the ITC-16/18 glue it fills the library's request records from the layer's arguments,
// keeps the channel codes of the running acquisition for the later FIFO transfers, and
// chooses between a single-scan run and a FIFO run. Every function returns the library's
// status (0 success) unchanged and reports nothing itself. Main thread only.
#include <cstdint>

#include "ItcLibrary.h"

constexpr int32_t MaxChannels_MendrelGlue = 47;  // most channels of one call

// Channel codes of the last start, in sequence order, and the input of the last FIFO start
// converted last in the frame (its available count, the fewest, stands for all inputs).
extern int32_t gDacSequence[MaxChannels_MendrelGlue];
extern int32_t gAdcSequence[MaxChannels_MendrelGlue];
extern int32_t gLastAdc;
// The request records, cleared before each use.
extern qm::platform::ItcChannelData sData[MaxChannels_MendrelGlue];
extern qm::platform::ItcChannelSetup sInfo[MaxChannels_MendrelGlue];
extern qm::platform::ItcSingleScan sScan[MaxChannels_MendrelGlue];

// -3 when the library is absent (its initialisation entry is not bound), else 0.
int32_t Mendrel_LoadLibrary();
// Asks for a FIFO of `samples` samples per channel at the next open; the library is handed
// the request rounded up to whole 1024 samples, times four.
int32_t Mendrel_SetFifoSize(int32_t samples);
int32_t Mendrel_OpenDevice(void** handle, int32_t boardNumber);
// Synchronisation mode 1 or 2 of the layer (anything else: none). The serial numbers are
// written only when the library gave them.
int32_t Mendrel_Initialize(void* handle, int32_t syncMode, int32_t& masterSerial,
                           int32_t& slaveSerial);
// Written only on success; racks = AD channels / 8.
int32_t Mendrel_GetInfo(void* handle, int32_t& fifoSamples, int32_t& dacChannels,
                        int32_t& adcChannels, int32_t& racks);
// Both numbers are 0 first and then the library's, whatever the status. Also accepts an
// open ITC-16 or ITC-18 board record as the handle.
int32_t Mendrel_GetDriverVersion(void* handle, int32_t& major, int32_t& minor);
// The library's first digital input and output channel numbers.
void Mendrel_GetDigChanOffsets(int32_t& inputBase, int32_t& outputBase);
int32_t Mendrel_GetStatusText(void* handle, int32_t status, char* text, int32_t length);

// Single values. The read value is copied out whatever the status.
int32_t Mendrel_ReadAdc(void* handle, int32_t channel, int32_t& value);
int32_t Mendrel_SetDac(void* handle, int32_t channel, int32_t value);
// Reads count inputs at once (the two digital input ports last): on success values[i] for
// i < count - 2, and the low 16 bits of the last two into digital[0] and digital[1].
int32_t Mendrel_ReadAll(void* handle, int32_t count, int16_t* channels, double* values,
                        int16_t* digital);

// Starts a run. DA/AD samples are per channel; buffers holds the DA channels' arrays and,
// behind them, the AD channels'. singleScan: true on entry asks for a single scan; on return
// it says whether one was made (the samples are then in the buffers already).
int32_t Mendrel_StartStimAndSample(void* handle, int32_t dacChannels, int32_t adcChannels,
                                   int32_t dacSamples, int32_t adcSamples, int32_t externalTrigger,
                                   int32_t triggerMode, int32_t preFill, int32_t complete,
                                   int16_t* dacCodes, int16_t* adcCodes, int16_t* dacSlots,
                                   int16_t* adcSlots, double& slotPeriod, int32_t adcDecimation,
                                   int32_t dacDecimation, int16_t** buffers, int32_t& singleScan);
int32_t Mendrel_TransferToFIFO(void* handle);
int32_t Mendrel_GetFIFOOverflow(void* handle, int32_t& flag);
// An output FIFO ran empty before its last block (either rack).
int32_t Mendrel_GetFIFOUnderflow(void* handle, int32_t& flag);
int32_t Mendrel_GetClipping(void* handle, int32_t& bits);
namespace qm {
// Input overflow and output underflow (either rack) from one fetch of the FIFO state; both
// flags are written whatever the status.
int32_t MendrelFifoFlags(void* handle, bool& overflow, bool& underflow);
}  // namespace qm
// Samples per channel ready to read; copied out whatever the status.
int32_t Mendrel_GetFIFOReadAvailable(void* handle, int32_t& count);
int32_t Mendrel_ReadStimAndSample(void* handle, int32_t adcChannels, int32_t samples,
                                  int32_t halt, int16_t** buffers);
int32_t Mendrel_AppendToFIFO(void* handle, int32_t dacChannels, int32_t samples, int32_t last,
                             int16_t** buffers);
int32_t Mendrel_Stop(void* handle);
int32_t Mendrel_CloseDevice(void* handle);

// Resets the kept codes and records (tests).
void InitModule_MendrelGlue();
