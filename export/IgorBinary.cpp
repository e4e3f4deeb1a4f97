#include "IgorBinary.h"

#include <cstring>
#include <string>
#include <vector>

#include "Alert.h"
#include "IOBytes.h"

namespace {

// The file's type code and element size of a kind; FALSE for an unknown kind.
bool TypeOf(uint8_t kind, int16_t& code, int32_t& size) {
  switch (kind) {
    case Int16Wave_IgorBinary: code = 16; size = 2; return true;
    case RealWave_IgorBinary: code = 2; size = 4; return true;
    case LRealWave_IgorBinary: code = 4; size = 8; return true;
    default: return false;
  }
}

uint16_t Swap16(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }
uint32_t Swap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

bool ReadAt(FileHandle& file, int32_t offset, void* into, int32_t bytes) {
  if (!SetPosition_IOBytes(file, 0, offset)) return false;
  int32_t n = bytes;
  if (!Read_IOBytes(file, n, into)) return false;
  if (n != bytes) {
    if (Result_IOBase == 0) Result_IOBase = -39;
    return false;
  }
  return true;
}

void Put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

}  // namespace

// stub: until IgorBinary is built
int32_t ReadIgorData_IgorBinary(FileHandle& file, void* buffer, uint8_t kind, int32_t maxPoints,
                                int32_t& count) {
  count = 0;
  if (!buffer || maxPoints <= 0) return -4;
  uint16_t version = 0;
  if (!ReadAt(file, 0, &version, 2)) return Result_IOBase ? Result_IOBase : -39;
  const bool swap = int16_t(version) > 255 || int16_t(version) < 0;
  if (swap) version = Swap16(version);
  int32_t typeAt = 0, countAt = 0, dataAt = 0;
  if (version == 2) {
    typeAt = 16, countAt = 58, dataAt = 126;
  } else if (version == 5) {
    typeAt = 80, countAt = 76, dataAt = 384;
  } else {
    return -1;
  }
  uint16_t type = 0;
  uint32_t points = 0;
  if (!ReadAt(file, typeAt, &type, 2) || !ReadAt(file, countAt, &points, 4))
    return Result_IOBase ? Result_IOBase : -39;
  if (swap) {
    type = Swap16(type);
    points = Swap32(points);
  }
  int16_t code = 0;
  int32_t size = 0;
  if (!TypeOf(kind, code, size)) return -2;
  if (int16_t(type) != code) return -3;
  const int32_t n = points < uint32_t(maxPoints) ? int32_t(points) : maxPoints;
  if (n > 0 && !ReadAt(file, dataAt, buffer, n * size)) return Result_IOBase ? Result_IOBase : -39;
  if (swap) {
    auto* b = static_cast<uint8_t*>(buffer);
    for (int32_t i = 0; i < n; ++i)
      for (int32_t k = 0; k < size / 2; ++k) std::swap(b[i * size + k], b[i * size + size - 1 - k]);
  }
  count = n;
  return 0;
}

// stub: until IgorBinary is built (no append, no element conversion but 4-byte reals)
bool WriteWave_IgorBinary(const void* samples, int32_t points, uint8_t sourceKind,
                          uint8_t targetKind, bool complex, double xStep, const char* xUnits,
                          const char* dataUnits, const char* waveName, const char* fileName,
                          bool append) {
  int16_t code = 0;
  int32_t size = 0;
  if (append || sourceKind != targetKind || !TypeOf(targetKind, code, size)) {
    OK_Alert("Igor.WriteBinaryWave: incorrect data type");
    return false;
  }
  if (complex) ++code;
  if (points < 16 / size) {
    OK_Alert("Igor.WriteBinaryWave: too few points");
    return false;
  }
  uint8_t header[142] = {};
  Put16(header, 2);
  Put32(header + 2, uint32_t(126 + points * size));
  Put16(header + 16, uint16_t(code));
  std::strncpy(reinterpret_cast<char*>(header + 22), waveName ? waveName : "", 18);
  if (dataUnits) std::memcpy(header + 50, dataUnits, strnlen(dataUnits, 4));
  if (xUnits) std::memcpy(header + 54, xUnits, strnlen(xUnits, 4));
  Put32(header + 58, uint32_t(points));
  std::memcpy(header + 64, &xStep, 8);
  std::memcpy(header + 126, samples, 16);
  uint16_t sum = 0;
  for (int i = 0; i < 142; i += 2) {
    uint16_t w;
    std::memcpy(&w, header + i, 2);
    sum = uint16_t(sum + w);
  }
  Put16(header + 14, uint16_t(-sum));
  std::string path = fileName && *fileName ? fileName : std::string(waveName ? waveName : "") + ".ibw";
  FileHandle file{};
  if (!Open_IOBytes(path, nullptr, WriteMode_IOBase | CreateMode_IOBase | TruncateMode_IOBase,
                    file))
    return false;
  const uint8_t zeros[16] = {};
  int32_t n = 126;
  bool ok = Write_IOBytes(file, n, header) && n == 126;
  n = points * size;
  ok = ok && Write_IOBytes(file, n, samples) && n == points * size;
  n = 16;
  ok = ok && Write_IOBytes(file, n, zeros) && n == 16;
  return Close_IOBytes(file) && ok;
}

// stub: until IgorBinary is built
int32_t CheckWaveName_IgorBinary(char* name, int high) {
  std::string s(name, strnlen(name, size_t(high) + 1));
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  if (s.empty()) s = "Undefined";
  else if (s[0] == '$' || digit(s[0])) s.insert(0, "W");
  else if (!letter(s[0])) s[0] = 'W';
  if (s.size() > 31) s.resize(31);
  if (int(s.size()) >= high) s.resize(size_t(high > 1 ? high - 1 : 0));
  for (size_t i = 1; i < s.size(); ++i)
    if (!letter(s[i]) && !digit(s[i]) && s[i] != '$' && s[i] != '_') s[i] = '_';
  while (s.size() < 4 && int(s.size()) < high) s += 'x';
  std::memcpy(name, s.data(), s.size());
  name[s.size()] = '\0';
  return int32_t(s.size());
}
