// acquisition/TarvixTools.h
// Service tools of the Tarvix units. The module keeps one working copy of a unit's
// device-information record: it reads it from a unit's EEPROM (validated), writes it back
// (verified, retried), saves and loads its calibration as a keyed text file, hands the
// calibration to the Tarvix back end and prints it. On top of that: whether a unit answers,
// joining two units into a master and a slave and splitting them again.
// Every operation that returns FALSE leaves its message in ErrorMessage_TarvixTools.
// Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "DeviceInformation.h"

extern char ErrorMessage_TarvixTools[128];

void InitModule_TarvixTools();

// ---- the working record ----
void InitDeviceAndOrluInformation_TarvixTools(int32_t unitIndex, int32_t unitCount,
                                              int32_t revision, int32_t firmware,
                                              int32_t production, const char* serial, int high);
void InitDeviceInformation_TarvixTools(int32_t unitIndex, int32_t unitCount, const char* serial,
                                       int high);
void InitCalibInformation_TarvixTools();
void GetUnitSerialNumber_TarvixTools(char* serial, int high);
// Cut to 15 characters and padded with '0' to 15.
void SetUnitSerialNumber_TarvixTools(const char* serial, int high);
bool ReadDeviceInformation_TarvixTools(int32_t unit);
bool WriteDeviceInformation_TarvixTools(int32_t unit);

// ---- calibration file ----
// An empty file name part saves as "TarvixCalib_" + the open unit's first six serial characters
// + ".txt" in the given folder. With overwrite FALSE an existing file is left alone (TRUE).
bool SaveCalibInfoAsASCII_TarvixTools(const char* name, int high, bool overwrite);
// missing: the keys not found; the load succeeds only with none missing and a valid record.
bool LoadCalibInfoAsASCII_TarvixTools(const char* name, int high, bool withIdentity,
                                      int32_t& missing);

void SerialNumbersToNotebook_TarvixTools();

template <std::size_t N>
void InitDeviceInformation_TarvixTools(int32_t unitIndex, int32_t unitCount,
                                       const char (&serial)[N]) {
  InitDeviceInformation_TarvixTools(unitIndex, unitCount, serial, int(N) - 1);
}
template <std::size_t N> void SetUnitSerialNumber_TarvixTools(const char (&serial)[N]) {
  SetUnitSerialNumber_TarvixTools(serial, int(N) - 1);
}
void DeviceInformationToNotebook_TarvixTools();

// ---- firmware ----
// Some unit of the open Tarvix device has an older firmware than the image, or a "v01" record.
bool FirmwareNeedsUpdating_TarvixTools();
// TRUE when nothing had to be done; FALSE when an update was needed, whether it succeeded or
// not, with the outcome in message; powerCycle asks the caller to have the units powered off
// and on. The AD/DA interface is shut down after any update.
bool UpdateFirmware_TarvixTools(char* message, int high, bool& powerCycle);
// Writes the firmware of a single-block "Tarvix-Firmware" file into unit `unit` (-1: all).
bool WriteFirmware_TarvixTools(const char* name, int high, int32_t unit);

// ---- calibration measurements (through the open AD/DA interface) ----
// Channels: ADC 0..7 or 18, DAC 0..3 or 10 of unit 0 or 1. A measurement folds its gain and
// offset into the working record's calibration and hands it to the back end at once; storing
// it in the unit is the caller's (WriteDeviceInformation_TarvixTools or the calibration file).
void SetDac_TarvixTools(int32_t unit, int32_t dac, double volts);
void ReadADLow_TarvixTools(int32_t unit, int32_t adc, double& volts);
void ReadADHigh_TarvixTools(int32_t unit, int32_t adc, double lowTarget, double highTarget,
                            double lowReading, double& highReading, double& factor,
                            double& offset);
void CalibDA_TarvixTools(int32_t unit, int32_t dac, int32_t adc, double& factor, double& offset);
void CalibAD_TarvixTools(int32_t unit, int32_t dac, int32_t adc, double& factor, double& offset);
// Not available on this platform: they say so and fail.
bool InitializeEEPROM_TarvixTools(int32_t a, int32_t b, int32_t c, int32_t d);
bool FPGA_Upload_Prepare_TarvixTools(int32_t a, int32_t b);
void FPGA_Upload_Start_TarvixTools();
bool FPGA_Upload_Running_TarvixTools();
bool FPGA_Upload_Done_TarvixTools();
bool FPGA_Upload_Shutdown_TarvixTools();
void FPGA_Upload_Abort_TarvixTools();

// ---- units, join and split ----
// TRUE when unit `unit` of the back end's selected device is connected and ready.
bool UnitConnected_TarvixTools(int32_t unit);
bool DriverRefresh_TarvixTools();
bool GetDeviceCount_TarvixTools(int32_t& count);
int32_t GetUnitCount_TarvixTools();
bool OpenIfNotOpen_TarvixTools();
bool DoJoinUnits_TarvixTools(bool& cancelled, bool quiet);
// aborted (when given) tells whether the user abandoned it at the first question.
bool DoSplitUnits_TarvixTools(bool quiet, bool* aborted = nullptr);

namespace qm {
// The working record (tests and the firmware and calibration tools inspect it).
DeviceInformation& WorkingRecord_TarvixTools();
// Internal forms with the operation name that goes into the debug copies.
bool ReadDeviceInformation_TarvixTools(const char* operation, int32_t unit);
bool WriteDeviceInformation_TarvixTools(const char* operation, int32_t unit);
// Stores data (size bytes, the buffer zero-filled to the next multiple of 64) at an EEPROM
// address with unlock, verify and up to six attempts; the status of the last attempt.
int32_t WriteToEEPROM_TarvixTools(int32_t unit, const uint8_t* data, int32_t address,
                                  int32_t size, bool& written);
// Sets ErrorMessage_TarvixTools for a driver or back-end status.
void StatusMessage_TarvixTools(int32_t status);
// The layer channel and record index of a Tarvix ADC or DAC of a unit.
void MapAdc_TarvixTools(int32_t unit, int32_t adc, int32_t& layer, int32_t& index);
void MapDac_TarvixTools(int32_t unit, int32_t dac, int32_t& layer, int32_t& index);
// The debug copies of the record ("TarvixEEPROMDebug.On" at start-up).
void SetDebugCopies_TarvixTools(bool on, int32_t counter);
}  // namespace qm
