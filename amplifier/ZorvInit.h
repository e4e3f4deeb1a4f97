// amplifier/ZorvInit.h
// The start-up front end of the amplifier family: the interface and amplifier opened and
// checked with the user's choice on a failure (repeat, continue, use the device last found,
// demo mode, exit), the calibration dates on the console, the Tarvix firmware check, the
// procedures that read calibration files, and the shutdown.
#pragma once
#include <cstdint>

// Opens the AD/DA interface and finds an attached Dunmar-type amplifier. On a failure with
// ask set the error text is offered with the first button (exitLabel; none when empty),
// "Repeat" and the demo, cancel or "Use Last Found" button. failed: the hardware was given
// up (also after a failed attempt without asking); quit: the program is to end.
void InitializeInterface_ZorvInit(uint8_t amplifierKind, uint8_t boardKind, bool allowSecondRack,
                                  bool ask, const char* exitLabel, bool& failed, bool& quit);
// The full amplifier start-up with its check for life and calibration loading.
void InitializeAndCheckForLife_ZorvInit(uint8_t kind, bool currentBoardOnly,
                                        bool allowSecondRack, bool loadCalibration,
                                        bool offerExit, bool& failed, bool& quit);
// Completes the start after the interface is open: board counts, serial numbers, board states.
void FinishInitialization_ZorvInit(bool useGivenValues, char boardVersion, int32_t firstRack,
                                   int32_t secondRack);
// Module start of the amplifier family, in its fixed order.
void InitAllModules_ZorvInit();
void Shutdown_ZorvInit();
// The load procedures handed to the check for life; the scale one lets the user find the
// file on the last attempt.
int32_t LoadScaleFile_ZorvInit(char* name, int high, uint8_t*& data, int32_t& count,
                               bool lastAttempt);
int32_t LoadCFastFile_ZorvInit(char* name, int high, uint8_t*& data, int32_t& count,
                               bool lastAttempt);
// Reads a calibration file of at most 10240 bytes into the amplifier file buffer: 0 when
// read, 16 for a longer file, else the file system's error code (with an alert).
int32_t LoadFile_ZorvInit(char* name, int high, uint8_t*& data, int32_t& count);
void SetVantorType_ZorvInit(uint8_t kind, uint8_t interfaceKind);
void SetVantorScreenPath_ZorvInit();
