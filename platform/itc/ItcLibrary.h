#pragma once
// Our stand-in for the ITC interface library: the functions the acquisition glue calls for
// the ITC-16 (ITC16_), the ITC-18 (ITC18_) and the ITC-1600 / Mendrel racks (ITC_), served by
// the simulated boards of platform/sim. Every function returns a 32-bit status, 0 for
// success, except the two structure sizes and the ITC-18 FIFO size. The records handed to
// the rack functions keep their byte offsets, with the sample pointers moved to 8-byte
// boundaries for 64-bit pointers. The library can be switched "absent", as when the vendor's
// library is not installed: ItcEntryPoint then binds nothing and every call fails.
#include <cstddef>
#include <cstdint>

namespace qm::platform {

// Statuses of our library (the glue passes them on unchanged).
inline constexpr int32_t kItcOk = 0;
inline constexpr int32_t kItcNoResponse = 1;      // no board answers
inline constexpr int32_t kItcBadArgument = 2;
inline constexpr int32_t kItcNotOpen = 3;         // record or handle not open
inline constexpr int32_t kItcNotInitialized = 4;  // initialisation, sequence or interval missing
inline constexpr int32_t kItcBadSequence = 5;     // a sequence word the board cannot run
inline constexpr int32_t kItcBusy = 6;            // running, or the device is open already
inline constexpr int32_t kItcOutputFull = 7;      // more samples than the output FIFO holds
inline constexpr int32_t kItcInputShort = 8;      // more samples asked than the input FIFO holds
inline constexpr int32_t kItcLibraryAbsent = 9;
inline constexpr int32_t kItcOpticalLink = static_cast<int32_t>(0x8A513000u);

// Message for a status ("Unknown error" for a code of nobody's).
const char* ItcStatusMessage(int32_t status);

// Rack channel records. Every byte not named is reserved and left 0.
inline constexpr uint16_t kItcInput = 0;
inline constexpr uint16_t kItcOutput = 1;
inline constexpr uint16_t kItcFirstWrite = 2;  // command bits of a FIFO write
inline constexpr uint16_t kItcLastBlock = 4;

struct ItcChannelData {  // single I/O, FIFO transfers, available counts
  uint16_t Kind;          // 0 input, 1 output
  uint16_t Command;       // kItcFirstWrite | kItcLastBlock
  uint16_t Channel;
  uint16_t Reserved6;
  int32_t Value;          // single sample, or sample count of a FIFO transfer / available count
  uint32_t Reserved12;
  int16_t* Samples;       // FIFO transfers
};
static_assert(sizeof(ItcChannelData) == 24 && offsetof(ItcChannelData, Value) == 8 &&
              offsetof(ItcChannelData, Samples) == 16);

struct ItcChannelSetup {  // one channel of a FIFO run
  uint32_t Reserved0;
  uint32_t Kind;            // 0 input, 1 output
  uint32_t Channel;
  uint32_t Reserved12;
  uint32_t Mode;            // 2 output, 1 input
  uint8_t Reserved20[24];
  uint32_t IntervalFormat;  // 0x21: the interval is in seconds
  double Interval;          // slot period, seconds
  double StartOffset;       // seconds into the slot period
  uint8_t Reserved64[16];
  uint32_t Decimation;      // slot periods per sample
  uint8_t Reserved84[12];
};
static_assert(sizeof(ItcChannelSetup) == 96 && offsetof(ItcChannelSetup, IntervalFormat) == 44 &&
              offsetof(ItcChannelSetup, Interval) == 48 &&
              offsetof(ItcChannelSetup, StartOffset) == 56 &&
              offsetof(ItcChannelSetup, Decimation) == 80);

struct ItcSingleScan {  // one channel of a single-scan run
  uint32_t Kind;
  uint32_t Channel;
  uint8_t Reserved8[12];
  uint32_t Samples;   // per channel
  uint32_t Duration;  // 5 us ticks per sample
  uint32_t Reserved28;
  int16_t* Data;
};
static_assert(sizeof(ItcSingleScan) == 40 && offsetof(ItcSingleScan, Samples) == 20 &&
              offsetof(ItcSingleScan, Duration) == 24 && offsetof(ItcSingleScan, Data) == 32);

inline constexpr uint32_t kItcTriggerEdge = 1;      // start on the external trigger
inline constexpr uint32_t kItcTriggerLevel = 0x100; // the other trigger mode
struct ItcStartRecord {
  uint32_t Trigger;    // 0 no external trigger
  uint32_t Prefilled;  // 1: the output FIFOs were written before the start
  uint8_t Reserved8[8];
  uint32_t Flags;      // 0xA0002
  uint8_t Reserved20[28];
};
static_assert(sizeof(ItcStartRecord) == 48 && offsetof(ItcStartRecord, Flags) == 16);

inline constexpr uint32_t kItcQueryFifo = 0x10;
inline constexpr uint32_t kItcQueryClipping = 0x20;
inline constexpr uint32_t kItcOverflowRack1 = 0x10000;
inline constexpr uint32_t kItcOverflowRack2 = 0x100000;
inline constexpr uint32_t kItcUnderflowRack1 = 0x20000;
inline constexpr uint32_t kItcUnderflowRack2 = 0x200000;
struct ItcStateRecord {
  uint32_t Query;
  uint32_t Reserved4;
  uint32_t State;     // FIFO state bits
  uint32_t Clipping;  // bit (input % 8) + 16 * rack; cleared by the query
  uint8_t Reserved16[32];
};
static_assert(sizeof(ItcStateRecord) == 48 && offsetof(ItcStateRecord, Clipping) == 12);

struct ItcDeviceInfo {
  uint8_t Reserved0[12];
  uint32_t FifoBytes;  // two bytes per sample
  uint8_t Reserved16[24];
  int32_t DacChannels;
  int32_t AdcChannels;  // eight per rack
  uint8_t Reserved48[32];
};
static_assert(sizeof(ItcDeviceInfo) == 80 && offsetof(ItcDeviceInfo, FifoBytes) == 12 &&
              offsetof(ItcDeviceInfo, DacChannels) == 40);

struct ItcVersionInfo {
  int32_t Major;
  int32_t Minor;
  uint8_t Reserved8[160];
};
static_assert(sizeof(ItcVersionInfo) == 168);

struct ItcGlobalConfig {
  int32_t FifoSize;  // bytes of FIFO per channel to set up at the next open
  uint8_t Reserved4[28];
};
static_assert(sizeof(ItcGlobalConfig) == 32);

struct ItcInitRecord {
  int32_t Mode;  // synchronisation mode 0, 1 or 2
  uint8_t Reserved4[20];
};
static_assert(sizeof(ItcInitRecord) == 24);

// Rack channel numbers.
inline constexpr int32_t kItcDigitalOutBase = 8;  // fast port; +1 amplifier, +2 user; rack 2 +3
inline constexpr int32_t kItcDigitalInBase = 26;  // fast port; +1 user, +2 amplifier; rack 2 +3

// The library switch. Absent: ItcEntryPoint binds nothing and every call fails with
// kItcLibraryAbsent (sizes 0). Also set by the word "itc-absent" in QUELLMAR_SIM.
void SetItcLibraryAbsent(bool absent);
bool ItcLibraryAbsent();
// Address of a library function by name, as a loader would bind it; nullptr when absent or
// unknown.
void* ItcEntryPoint(const char* name);

// For tests: the next `times` calls of the named function return `status` without doing
// anything (times < 0: every call). Cleared by ResetItcLibrary.
void FailItcCall(const char* function, int32_t status, int32_t times = 1);
// For tests: records the name of every library call made while on.
void RecordItcCalls(bool on);
// The calls recorded, separated by single spaces ("ITC18_Open ITC18_Initialize ...").
const char* ItcCallLog();
// Present, no faults, no log, every open record and handle forgotten (ResetSimItcDevices
// calls it and also drops the boards).
void ResetItcLibrary();

}  // namespace qm::platform

// ITC-16 and ITC-18. `record` is the board record the caller allocated with the size the
// library gives.
int32_t ITC16_GetStructureSize();
int32_t ITC16_Open(void* record, int32_t deviceNumber);
int32_t ITC16_Initialize(void* record);
int32_t ITC16_GetStatusText(void* record, int32_t status, char* text, int32_t length);
int32_t ITC16_InitializeAcquisition(void* record);
int32_t ITC16_SetSequence(void* record, int32_t count, int32_t* words);
int32_t ITC16_SetSamplingInterval(void* record, int32_t ticks);
int32_t ITC16_Start(void* record, int32_t externalTrigger, int32_t outputEnable, int32_t flag3,
                    int32_t flag4);
int32_t ITC16_WriteFIFO(void* record, int32_t count, int16_t* samples);
int32_t ITC16_GetFIFOReadAvailable(void* record, int32_t* count);
int32_t ITC16_ReadFIFO(void* record, int32_t count, int16_t* samples);
int32_t ITC16_IsClipping(void* record, int32_t* flag);
int32_t ITC16_GetFIFOOverflow(void* record, int32_t* flag);
int32_t ITC16_GetFIFOUnderflow(void* record, int32_t* flag);  // the output FIFO ran empty
int32_t ITC16_Stop(void* record);
int32_t ITC16_Close(void* record);

int32_t ITC18_GetStructureSize();
int32_t ITC18_Open(void* record, int32_t deviceNumber);
int32_t ITC18_Initialize(void* record, int32_t logicArrayMode);
int32_t ITC18_GetFIFOSize(void* record);
int32_t ITC18_SetExternalTriggerMode(void* record, int32_t mode, int32_t polarity);
int32_t ITC18_GetStatusText(void* record, int32_t status, char* text, int32_t length);
int32_t ITC18_InitializeAcquisition(void* record);
int32_t ITC18_SetSequence(void* record, int32_t count, int32_t* words);
int32_t ITC18_SetSamplingInterval(void* record, int32_t ticks, int32_t flag);
int32_t ITC18_Start(void* record, int32_t externalTrigger, int32_t outputEnable, int32_t flag3,
                    int32_t flag4);
int32_t ITC18_WriteFIFO(void* record, int32_t count, int16_t* samples);
int32_t ITC18_GetFIFOReadAvailable(void* record, int32_t* count);
int32_t ITC18_ReadFIFO(void* record, int32_t count, int16_t* samples);
int32_t ITC18_IsClipping(void* record, int32_t* flag);
int32_t ITC18_GetFIFOOverflow(void* record, int32_t* flag);
int32_t ITC18_GetFIFOUnderflow(void* record, int32_t* flag);  // the output FIFO ran empty
int32_t ITC18_Stop(void* record);
int32_t ITC18_Close(void* record);
int32_t ITC18_SetRange(void* record, int32_t* ranges);  // 22 codes, one per physical input
int32_t ITC18_SetDACShift(void* record, int32_t* shifts);  // 4 shifts; logic-array mode 2

// ITC-1600 and Mendrel racks. `handle` is what ITC_OpenDevice wrote; ITC_GetVersions also
// accepts an open ITC-16 or ITC-18 board record.
int32_t ITC_GlobalConfig(qm::platform::ItcGlobalConfig* config);
int32_t ITC_OpenDevice(int32_t deviceType, int32_t deviceNumber, int32_t mode, void** handle);
int32_t ITC_InitDevice(void* handle, qm::platform::ItcInitRecord* init);
int32_t ITC_GetSerialNumbers(void* handle, int32_t* host, int32_t* master, int32_t* slave);
int32_t ITC_GetDeviceInfo(void* handle, qm::platform::ItcDeviceInfo* info);
int32_t ITC_GetVersions(void* handle, qm::platform::ItcVersionInfo* driver,
                        qm::platform::ItcVersionInfo* kernel, qm::platform::ItcVersionInfo* other);
int32_t ITC_GetStatusText(void* handle, int32_t status, char* text, int32_t length);
int32_t ITC_AsyncIO(void* handle, int32_t count, qm::platform::ItcChannelData* channels);
int32_t ITC_ResetChannels(void* handle);
int32_t ITC_SetChannels(void* handle, int32_t count, qm::platform::ItcChannelSetup* channels);
int32_t ITC_UpdateChannels(void* handle);
int32_t ITC_ReadWriteFIFO(void* handle, int32_t count, qm::platform::ItcChannelData* channels);
int32_t ITC_SingleScan(void* handle, int32_t count, qm::platform::ItcSingleScan* channels);
int32_t ITC_Start(void* handle, qm::platform::ItcStartRecord* start);
int32_t ITC_UpdateNow(void* handle, void* reserved);
int32_t ITC_GetState(void* handle, qm::platform::ItcStateRecord* state);
int32_t ITC_GetDataAvailable(void* handle, int32_t count, qm::platform::ItcChannelData* channels);
int32_t ITC_Stop(void* handle, void* reserved);
int32_t ITC_CloseDevice(void* handle);
