// Build/Common/Tarvix/Driver/TarvixDataLogger.h
// The driver's HTML data log: while logging is on, every block a unit command sends or
// receives is written as one record with its raw values decoded into words. The global
// context shared by all units holds the logging switch and the one logger.
#pragma once
#include <cstdint>

#include "Tarvix.h"

class TarvixUnitStatus;

class TarvixDataLogger {
 public:
  TarvixDataLogger() = default;
  ~TarvixDataLogger() { Close(); }
  TarvixDataLogger(const TarvixDataLogger&) = delete;
  TarvixDataLogger& operator=(const TarvixDataLogger&) = delete;

  // 0, or 33 when the file cannot be created (the logger then stays closed).
  TarvixStatus Open(const char* path);
  void Close();
  bool IsOpen() const { return file >= 0; }

  // One writer per command: the command's status, the unit's status and the block as the
  // command laid it out.
  void ControlWrite(TarvixStatus status, const TarvixUnitStatus* unit, const uint8_t* block);
  void RecordingControl(TarvixStatus status, const TarvixUnitStatus* unit, const uint8_t* block);
  void RecordingSettings(TarvixStatus status, const TarvixUnitStatus* unit,
                         const uint8_t* block);
  void RecordingStatus(TarvixStatus status, const TarvixUnitStatus* unit, const uint8_t* block);
  void DataTransferSize(TarvixStatus status, const TarvixUnitStatus* unit, const uint8_t* block);
  void DataOutput(TarvixStatus status, const TarvixUnitStatus* unit, int32_t sample_bytes,
                  int32_t transfer_bytes, const uint8_t* block);
  void DataInput(TarvixStatus status, const TarvixUnitStatus* unit, int32_t sample_bytes,
                 int32_t transfer_bytes, const uint8_t* block);
  void EEPROMRead(TarvixStatus status, const TarvixUnitStatus* unit, const uint8_t* block);
  void EEPROMWrite(TarvixStatus status, const TarvixUnitStatus* unit, const uint8_t* block);
  void PortEWrite(TarvixStatus status, const TarvixUnitStatus* unit, int32_t count,
                  const uint8_t* data);
  void PortERead(TarvixStatus status, const TarvixUnitStatus* unit, int32_t count,
                 const uint8_t* data);
  void CommandSignatureRead(TarvixStatus status, const TarvixUnitStatus* unit,
                            const uint8_t* block);
  void SignatureRead(TarvixStatus status, const TarvixUnitStatus* unit, const uint8_t* block);

  int file = -1; // the log file's descriptor
};

class TarvixGlobalContext {
 public:
  // Logging goes on only while the logger's file is open.
  void EnableLogging() { logging = data_logger.IsOpen() ? 1 : 0; }
  void DisableLogging() { logging = 0; }
  bool IsLogging() const { return logging != 0; }
  TarvixDataLogger* GetDataLogger() { return &data_logger; }

  int32_t logging = 0;
  TarvixDataLogger data_logger;
};
