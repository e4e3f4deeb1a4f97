#include "SingleBlockFile.h"

#include "Bytes.h"
#include "ChecksumLink.h"
#include "GLP.h"
#include "RealTime.h"
#include "Strings.h"

#include <cstring>

uint8_t TempBuffer_SingleBlockFile[TempBufferSize_SingleBlockFile];

namespace {

constexpr int32_t kChecksumOffset = 276;
bool bodyDone = false;

uint32_t ByteSum(const void* block, int32_t length) {
  return uint32_t(qm::Checksums.sum8(block, length));
}

} // namespace

void Body_SingleBlockFile() {
  if (bodyDone) return;
  bodyDone = true;
  Body_Bytes();
}

void Walk_SingleBlockHeader(SingleBlockHeader& h) {
  ProcessPoly8_Bytes(0, h.Name, 18);
  ProcessCard16_Bytes(18, h.Version);
  ProcessCard16_Bytes(20, h.Kind);
  ProcessInt32_Bytes(22, h.HeaderSize);
  ProcessInt32_Bytes(26, h.DataSize);
  ProcessPoly8_Bytes(30, h.Date, 12);
  ProcessCard32_Bytes(276, h.Checksum);
}

void MakeHeader_SingleBlockFile(const char* name, int high, void* block, int32_t dataSize,
                                int32_t checksumLength, uint16_t kind) {
  if (block == nullptr) return;
  SingleBlockHeader h{};
  char today[32] = "";
  ToAltDate_RealTime(GetTime_RealTime(), today, false, false);
  if (name != nullptr && high >= 0) {
    const int n = Length_Strings(name, high);
    std::memcpy(h.Name, name, size_t(n < 18 ? n : 18));
  }
  h.Version = uint16_t(Version_SingleBlockFile);
  h.Kind = kind;
  h.HeaderSize = HeaderSize_SingleBlockFile;
  h.DataSize = dataSize;
  const int d = Length_Strings(today, 31);
  std::memcpy(h.Date, today, size_t(d < 12 ? d : 12));
  h.Checksum = 0;
  std::memset(block, 0, size_t(HeaderSize_SingleBlockFile));
  InitProcs_Bytes(block, 2, HeaderSize_SingleBlockFile);
  Walk_SingleBlockHeader(h);
  h.Checksum = ByteSum(block, checksumLength);
  ProcessCard32_Bytes(kChecksumOffset, h.Checksum);
  InitProcs_Bytes(nullptr, 0, 0);
}

int32_t CheckHeader_SingleBlockFile(const void* block, int32_t size, const char* expectedName,
                                    int expectedHigh, char* date, int dateHigh, int32_t& headerSize,
                                    int32_t& dataSize, uint16_t& kind, bool& swapped) {
  kind = 0;
  headerSize = 0;
  dataSize = 0;
  swapped = false;
  if (date != nullptr && dateHigh >= 0) date[0] = 0;
  if (block == nullptr || size < 0) return SizeError_SingleBlockFile;
  const uint8_t* bytes = static_cast<const uint8_t*>(block);

  // The codec reads through a non-const base but never writes in the read modes; it is bounded
  // by size, so a short block leaves the missing fields zero.
  void* base = const_cast<uint8_t*>(bytes);
  SingleBlockHeader h{};
  InitProcs_Bytes(base, 0, size);
  ProcessCard16_Bytes(18, h.Version);
  swapped = h.Version >= 512;
  InitProcs_Bytes(base, swapped ? 1 : 0, size);
  Walk_SingleBlockHeader(h);
  InitProcs_Bytes(nullptr, 0, 0);

  char field[13] = "";
  std::memcpy(field, h.Date, 12);
  if (field[0] == 0 || field[2] != '-' || field[6] != '-') field[0] = 0;
  if (date != nullptr && dateHigh >= 0) Assign_Strings(date, dateHigh, field, 12);
  kind = h.Kind;
  headerSize = h.HeaderSize;
  dataSize = h.DataSize;

  // Compared unsigned and in 64 bits, so no size can wrap past the test.
  const uint64_t hs = uint32_t(h.HeaderSize), ds = uint32_t(h.DataSize), total = uint32_t(size);
  if (hs < uint64_t(HeaderSize_SingleBlockFile) || hs + ds > total)
    return SizeError_SingleBlockFile;
  if (!Equal_Strings(h.Name, 17, expectedName, expectedHigh)) return NameError_SingleBlockFile;
  if (!Check_GLP && !Enforce_GLP) return Valid_SingleBlockFile;

  // The sum over the file with the checksum field counted as zero, without writing to it.
  // Headers older than the checksum have none to compare; whoever needs a verified image (the
  // firmware update) refuses them itself.
  uint32_t sum = ByteSum(bytes, size);
  sum -= ByteSum(bytes + kChecksumOffset, 4);
  if (h.Version >= Version_SingleBlockFile && sum != h.Checksum)
    return ChecksumError_SingleBlockFile;

  if (Enforce_GLP) {
    double days = 0.0;
    if (!CheckExpiration_GLP(field, 12, days)) return Expired_SingleBlockFile;
  }
  return Valid_SingleBlockFile;
}
