// amplifier/ZorvAD.h
// The amplifier family's way to the AD/DA interface: the amplifier kind with the interface
// built into it, the opening of the interface, its limits copied into the family variables,
// and the interface operations with the amplifier's two request lines (test DAC and
// multiplexer ADC) switched first.
#pragma once
#include <cstdint>

#include "ITC.h"
#include "ITCBase.h"

void Body_ZorvAD();

void SetVantorType_ZorvAD(uint8_t kind, BoardType interfaceKind);
bool InitInterface_ZorvAD(uint8_t kind, BoardType interfaceKind, bool lookForTriggerBoard);
void SetInitParameters_ZorvAD();
BoardType GetBoardType_ZorvAD();
void SetBoardType_ZorvAD(BoardType kind);
void Shutdown_ZorvAD();
void GetCorrections_ZorvAD(BoardType kind, double& delay, double& inputTau, double& outputTau,
                           double& sampleCorrection);
// One amplifier command word to the live state's command port.
void SendByte_ZorvAD(uint16_t word);
// testDac TRUE disconnects the test DAC from the amplifier first.
void SetDac_ZorvAD(int32_t dac, int32_t value, bool testDac);
void SetDacReal_ZorvAD(int32_t dac, double volts, bool testDac);
// muxAdc TRUE raises the multiplexer ADC request of a four-board rack first.
int32_t ReadAdc_ZorvAD(int32_t adc, bool muxAdc);
double ReadAdcReal_ZorvAD(int32_t adc, bool muxAdc);
bool Sample_ZorvAD(int32_t adc, double& interval, int16_t* buffer, int32_t high, int32_t points,
                   bool muxAdc);
bool StimAndSample_ZorvAD(int32_t dac, int32_t adc, double& interval, int16_t* stimulus,
                          int32_t stimulusHigh, int16_t* samples, int32_t samplesHigh,
                          int32_t points, bool testDac, bool muxAdc);
bool PolyStimAndSample_ZorvAD(int32_t nDac, int32_t nAdc, int32_t stimulusPoints,
                              int32_t samplePoints, StartFlags flags, const int16_t* dacList,
                              const int16_t* adcList, double& interval, int16_t** dacBuffers,
                              int16_t** adcBuffers);
