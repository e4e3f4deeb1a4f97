// acquisition/ITC.h
// The one AD/DA interface of the program. Every operation dispatches on the active board kind
// (ITC-16, ITC-18, ITC-1600/Mendrel, Tarvix, none); with no board open the reads give 0, the
// writes do nothing and a blocking acquisition echoes its stimulus. Failures of a board call
// keep the board's status (GetLastError_ITC), leave the message in ErrorText_ITCBase, write it
// as a console alert line and make the operation fail.
#pragma once
#include "ITCBase.h"

#include <cstddef>
#include <cstdint>

// 0 closed, 1 open and idle, 2 acquiring, 3 ended (data may still be read until the halt).
using InterfaceState = uint8_t;
// Start option word: bit 0 stimulate, bit 3 wait for an external trigger, bits 1 and 2 go
// inverted to the ITC-16/ITC-18 start.
using StartFlags = uint16_t;
using GuardProc_ITC = void (*)();

void Body_ITC();
void InitModule_ITC();
InterfaceState Status_ITC();
BoardType GetBoardType_ITC();
int32_t GetActiveUnits_ITC();
int32_t GetLastError_ITC();
// Closed: sets the kind and its constants and returns 0; else returns the state, unchanged.
InterfaceState SetBoardType_ITC(BoardType kind);
void SetBoardNumber_ITC(int32_t n);
void SetFIFOLength_ITC(int32_t n);
bool InitInterface_ITC(BoardType kind);
bool Open_ITC(bool report);
void Close_ITC();
void Shutdown_ITC();
void ConcatErrorText_ITC(char* text, int high);
void WriteError_ITC();
void EnableScaling_ITC(bool flag);
bool ScalingIsEnabled_ITC();
void InhibitFlush_ITC();
void SetSecondVantorPort_ITC(bool flag);
void ResetUSB_ITC();
void JoinUnits_ITC();
void SplitUnits_ITC();
void SetRemap_ITC(bool remap1, bool remap2);

// Sample interval, channel slots and compression.
int32_t PhysicalChannels_ITC(int32_t nDac, int32_t nAdc);
bool GetIntervalAndCompression_ITC(int32_t slots, int32_t nDac, int32_t nAdc,
                                   const int16_t* dacList, const int16_t* adcList,
                                   double& interval, double& slotInterval, int32_t& compression);
bool GetOffsets_ITC(int32_t slots, int32_t nDac, int32_t nAdc, const int16_t* dacList,
                    const int16_t* adcList, double& interval, double* dacOffsets,
                    double* adcOffsets);
double CheckSampleInterval_ITC(double interval);

// Conversions and direct I/O.
int32_t VoltsToDacUnits_ITC(int32_t dac, double& volts);
double AdcUnitsToVolts_ITC(int32_t adc, int32_t units);
double AdcRealUnitsToVolts_ITC(int32_t adc, double units);
int32_t ReadAdc_ITC(int32_t adc);
double ReadAdcReal_ITC(int32_t adc);
int32_t ReadDigital_ITC(int32_t code);
uint16_t ReadDigitalIO_ITC();
uint16_t ReadClippingAndClear_ITC();
void SetDac_ITC(int32_t dac, int32_t units);
void SetDacReal_ITC(int32_t dac, double volts);
void SetDigital_ITC(int32_t code, uint16_t word);
void SetDigValue_ITC(uint16_t word);
uint16_t GetDigitalOutState_ITC();
bool ZeroDacs_ITC();
// volts[0..highestAdc] and words[0..1] are written.
bool ReadAll_ITC(double* volts, int32_t highestAdc, uint16_t* words, double interval);

// Blocking stimulation and sampling.
bool StimAndSample_ITC(int32_t dac, int32_t adc, double& interval, int16_t* stimulus,
                       int32_t stimulusHigh, int16_t* samples, int32_t samplesHigh,
                       int32_t points);
bool Sample_ITC(int32_t adc, double& interval, int16_t* buffer, int32_t high, int32_t points);
bool Stim_ITC(int32_t dac, double& interval, int16_t* buffer, int32_t high, int32_t points);
bool PolyStimAndSample_ITC(int32_t nDac, int32_t nAdc, int32_t stimulusPoints,
                           int32_t samplePoints, StartFlags flags, const int16_t* dacList,
                           const int16_t* adcList, double& interval, int16_t** dacBuffers,
                           int16_t** adcBuffers);

// Continuous stimulation and sampling.
bool StartStimAndSample_ITC(int32_t nDac, int32_t nAdc, int32_t stimulusPoints,
                            int32_t samplePoints, StartFlags flags, const int16_t* dacList,
                            const int16_t* adcList, double& interval, int16_t** dacBuffers,
                            int16_t** adcBuffers, bool& immediate, bool complete,
                            int32_t timerArgument);
bool AvailableStimAndSample_ITC(int32_t& available, bool& running, bool& timeout);
bool DoneStimAndSample_ITC(int32_t points, bool& running, bool& timeout);
int32_t GetReadAvailable_ITC();
bool ReadStimAndSample_ITC(int32_t nAdc, int32_t points, bool halt, int16_t** buffers);
bool AppendToFIFO_ITC(int32_t nDac, int32_t points, bool last, int16_t** buffers);
void Halt_ITC();
void ForceHalt_ITC();
void SetGuard_ITC(GuardProc_ITC procedure, bool enable);
void CompressData_ITC(const int16_t* source, int16_t* destination, int32_t count,
                      int32_t compression, int32_t average, int32_t step);
void FillDacCache_ITC(int32_t channels, int32_t points, int32_t compression, int16_t** buffers,
                      int32_t offset, int16_t* cache);

// ITC-16/ITC-18 FIFO access, ranges and modes.
void ReadFromAdcFIFO_ITC(int16_t* buffer, int32_t count);
void WriteToDacFIFO_ITC(int16_t* buffer, int32_t count, int32_t flag, bool last);
int32_t SetInputRange_ITC(int32_t adc, int32_t range);
bool SetBoardMode_ITC(int32_t mode);
void SetDacShift_ITC(int32_t* shifts);

// ITC-1600/Mendrel options.
void Set_Mendrel_Options_ITC(int32_t word);

namespace qm {
// Everything the interval computation finds for one channel layout.
struct FrameTiming {
  int32_t Slots = 0;           // slots of one frame (rounded up on Tarvix/ITC-1600)
  double SlotInterval = 0;     // s
  double FrameInterval = 0;    // s, between two hardware samples of one channel
  int32_t Ticks = 0;
  int32_t Compression = 1;     // hardware samples per returned sample
  double Interval = 0;         // s, what the caller gets: frame interval x compression
  int16_t DacSlots[DacCodes_ITCBase] = {};
  int16_t AdcSlots[AdcCodes_ITCBase] = {};
};
bool ComputeFrameTiming(int32_t slots, int32_t nDac, int32_t nAdc, const int16_t* dacList,
                        const int16_t* adcList, double interval, FrameTiming& timing);
// The device number an ITC-16/ITC-18 is opened with: 0..2 PCI boards, 3 and above USB devices
// 65536 + (n - 3).
int32_t ItcDeviceNumber(int32_t boardNumber);
// The driver version required: 19.1 unless "ITCVersion.On" holds x (major x rounded, minor
// 100x rounded less 100 major). An override that gives a negative minor is refused with an
// alert line, and 19.1 stays.
void RequiredDriverVersion(int32_t& major, int32_t& minor);
}  // namespace qm
