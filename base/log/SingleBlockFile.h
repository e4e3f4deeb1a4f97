#pragma once
// Single-block files: one block of data behind a fixed 282-byte header that names the file's
// kind, gives its sizes and writing date, and carries a byte-sum checksum. Callers assemble
// and read such files in the shared work block and move them with the whole-file operations.
//
// Header layout (bytes from the start of the file):
//   0 name, 18 characters zero-filled (18 fill it without terminator)
//  18 version Card16 (203)          20 kind Card16
//  22 header size Int32 (282)       26 data size Int32
//  30 date "dd-Mmm-yyyy", 12 bytes zero-filled
//  42 234 zero bytes               276 checksum Card32          280 two zero bytes
// Numbers are in the writer's byte order; a version that reads 512 or more marks a file from
// the other byte order, whose numbers are then read swapped.
//
// The checksum is the 32-bit sum of the bytes (each unsigned) over header and data, counted
// with the checksum field as zero. Versions below 203 carry none.
#include <cstddef>
#include <cstdint>

constexpr int32_t HeaderSize_SingleBlockFile = 282;
constexpr int32_t Version_SingleBlockFile = 203;
constexpr int32_t TempBufferSize_SingleBlockFile = 51200;

// Check results.
constexpr int32_t Valid_SingleBlockFile = 0;
constexpr int32_t SizeError_SingleBlockFile = 2;
constexpr int32_t NameError_SingleBlockFile = 3;
constexpr int32_t ChecksumError_SingleBlockFile = 4;
constexpr int32_t Expired_SingleBlockFile = 5;

struct SingleBlockHeader {
  char Name[18];
  uint16_t Version;
  uint16_t Kind;
  int32_t HeaderSize;
  int32_t DataSize;
  char Date[12];
  uint32_t Checksum;
};

// The shared work block in which callers build and check single-block files.
extern uint8_t TempBuffer_SingleBlockFile[TempBufferSize_SingleBlockFile];

void Body_SingleBlockFile();
// The header's field walk for the record codec.
void Walk_SingleBlockHeader(SingleBlockHeader& header);

// Fills the first 282 bytes of the block (version 203, today's date) and stores the checksum
// over its first checksumLength bytes (header and the data the caller placed at offset 282).
void MakeHeader_SingleBlockFile(const char* name, int high, void* block, int32_t dataSize,
                                int32_t checksumLength, uint16_t kind);
// Checks a file of size bytes held in the block without changing it: 0 valid, 2 size error,
// 3 name mismatch, 4 checksum error (with Check_GLP or Enforce_GLP; a header older than the
// checksum, version below 203, has none and passes), 5 expired calibration (with Enforce_GLP).
// The outputs are filled before the checks; date is empty when the field is not of the form
// "dd-Mmm-yyyy".
int32_t CheckHeader_SingleBlockFile(const void* block, int32_t size, const char* expectedName,
                                    int expectedHigh, char* date, int dateHigh, int32_t& headerSize,
                                    int32_t& dataSize, uint16_t& kind, bool& swapped);

template <std::size_t N>
void MakeHeader_SingleBlockFile(const char (&name)[N], void* block, int32_t dataSize,
                                int32_t checksumLength, uint16_t kind) {
  MakeHeader_SingleBlockFile(name, int(N) - 1, block, dataSize, checksumLength, kind);
}
template <std::size_t N, std::size_t M>
int32_t CheckHeader_SingleBlockFile(const void* block, int32_t size, const char (&name)[N],
                                    char (&date)[M], int32_t& headerSize, int32_t& dataSize,
                                    uint16_t& kind, bool& swapped) {
  return CheckHeader_SingleBlockFile(block, size, name, int(N) - 1, date, int(M) - 1, headerSize,
                                     dataSize, kind, swapped);
}
