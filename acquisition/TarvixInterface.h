// acquisition/TarvixInterface.h
// The Tarvix back end of the AD/DA layer: opening the device, its channel slots, scaling,
// stimulation and sampling. Statuses: 0 success, a positive driver status or a negative code.
#pragma once
#include <cstdint>

void InitModule_TarvixInterface();
void Shutdown_TarvixInterface();
int32_t Open_TarvixInterface(int32_t startIndex, int32_t matchMode);
void Close_TarvixInterface();
int32_t ResetUSB_TarvixInterface();
// The FIFO length the back end will use for a requested one.
int32_t SetFIFOLength_TarvixInterface(int32_t n);
int32_t GetInfo_TarvixInterface(int32_t& fifoLength, int32_t& dacChannels, int32_t& adcChannels,
                                int32_t& units);
bool ValidateFpgaVersion_TarvixInterface(char* message, int high);
void SetScaling_TarvixInterface(bool& internal, double* dacFactors, double* adcFactors);
void GetErrorText_TarvixInterface(int32_t status, char* text, int high);
bool GetSlots_TarvixInterface(int32_t dacCount, int32_t adcCount, const int16_t* dacChannels,
                              const int16_t* adcChannels, int16_t* dacPositions,
                              int16_t* adcPositions, int32_t& sequenceCount);
bool UnitHasActiveDac_TarvixInterface(int32_t unit, int32_t count, const int16_t* channels);
int32_t StartStimAndSample_TarvixInterface(int32_t dacCount, int32_t adcCount, int32_t dacSamples,
                                           int32_t adcSamples, const int16_t* dacChannels,
                                           const int16_t* adcChannels, double interval,
                                           int16_t** dacData, int16_t** adcData, bool& vavar,
                                           bool externalTrigger, bool stimulate);
int32_t GetReadAvailable_TarvixInterface(int32_t& available, bool& overflow);
int32_t ReadFromFifo_TarvixInterface(int32_t samples, int16_t** adcData);
int32_t AppendToFifo_TarvixInterface(int32_t samples, int16_t** dacData);
int32_t Stop_TarvixInterface();
int32_t ReadClippingAndClear_TarvixInterface(uint16_t& mask);
void ActivateLogging_TarvixInterface();
