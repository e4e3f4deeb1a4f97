// Build/Common/Tarvix/Driver/Tarvix.h
// The Tarvix driver's shared types and limits. The driver's plain function interface
// (Tarvix_...) is declared here as it is built; the classes below it include only this part.
#pragma once
#include <cstdint>

// The result of every driver call: 0 for success, 1..50 for failures with fixed texts.
using TarvixStatus = int32_t;

inline constexpr int32_t Tarvix_MAXIMUM_SEQUENCE_COUNT = 8;
// Size of every register block; every FIFO transfer is a whole multiple of it.
inline constexpr int32_t Tarvix_TRANSFER_SIZE = 4096;
// EEPROM bytes moved per EEPROM window transfer; EEPROM offsets and sizes are multiples of it.
inline constexpr int32_t Tarvix_SERVICE_EEPROM_BLOCK_SIZE = 64;

namespace qm::tarvix {
// The statuses the classes of the driver produce themselves.
inline constexpr TarvixStatus kOk = 0;
inline constexpr TarvixStatus kConflictingAdc7 = 2;
inline constexpr TarvixStatus kCannotOpen = 5;
inline constexpr TarvixStatus kInUse = 6;
inline constexpr TarvixStatus kUnitInaccessible = 8;
inline constexpr TarvixStatus kFileIO = 18;
inline constexpr TarvixStatus kReadIncomplete = 19;
inline constexpr TarvixStatus kWriteIncomplete = 20;
inline constexpr TarvixStatus kInvalidChannel = 22;
inline constexpr TarvixStatus kInvalidInterval = 27;
inline constexpr TarvixStatus kInvalidSequence = 28;
inline constexpr TarvixStatus kInvalidTrigger = 31;
inline constexpr TarvixStatus kLogNotCreated = 33;

// Hardware FIFO depths a unit may report. A record claiming more is refused before anything
// is sized from it: 16 Mi samples is 64 times the deepest FIFO a unit has.
inline constexpr int32_t kMaximumFifoSamples = 1 << 24;
}  // namespace qm::tarvix
