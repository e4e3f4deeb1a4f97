/*
 * Writes Igor binary waves, version 2 files for single waves and version 5 files for matrices, and
 * reads samples back from both. Headers are built in byte arrays at fixed offsets and closed with
 * a checksum. A single wave is written in one call and can then grow page by page; a matrix needs
 * its header first, then its columns, each placed by its number. File errors are kept in
 * Result_IOBase, which the reader hands back as its result. Two text helpers at the end make wave
 * names and the path command that Igor accepts.
 */
#include "IgorBinary.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "Alert.h"
#include "Buffer.h"
#include "ExpIgor.h"
#include "IOBytes.h"
#include "Strings.h"

namespace {

constexpr int32_t kV2Header = Version2Header_IgorBinary;        // file and wave header
constexpr int32_t kV2Checked = Version2Header_IgorBinary + 16;  // the bytes the checksum covers
constexpr int32_t kV5Header = Version5Header_IgorBinary;
constexpr char kBadType[] = "Igor.WriteBinaryWave: incorrect data type";
constexpr char kTooFew[] = "Igor.WriteBinaryWave: too few points";

// The file's type code and element size of a kind; FALSE for an unknown kind. A complex point
// is a pair of elements.
bool TypeOf_1(WaveElementKind kind, bool complex, int16_t& code, int32_t& pointBytes) {
  switch (kind) {
    case Int16Wave_IgorBinary: code = 16; pointBytes = 2; break;
    case RealWave_IgorBinary: code = 2; pointBytes = 4; break;
    case LRealWave_IgorBinary: code = 4; pointBytes = 8; break;
    default: return false;
  }
  if (complex) {
    // The complex code is the plain one plus 1: code 2 with 4 bytes becomes code 3 with 8.
    ++code;
    pointBytes *= 2;
  }
  return true;
}

// Gives 0 for an unknown kind, by which WriteWave_IgorBinary refuses a bad source kind.
int32_t ElementSize_2(WaveElementKind kind) {
  int16_t code = 0;
  int32_t size = 0;
  return TypeOf_1(kind, false, code, size) ? size : 0;
}

// These helpers copy bytes because header fields need not be aligned, such as the 4-byte size at
// offset 2. The value keeps the machine's byte order.
void Put16(uint8_t* p, uint16_t v) { std::memcpy(p, &v, 2); }
void Put32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }
void PutReal(uint8_t* p, double v) { std::memcpy(p, &v, 8); }
uint16_t Get16(const uint8_t* p) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
uint32_t Get32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
uint16_t Swap16(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }
uint32_t Swap32(uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// Copies the text up to its first zero, at most n bytes, into the field (which stays zero
// behind it).
void PutText(uint8_t* field, const char* text, size_t n) {
  // The field must have been zeroed before. A null text leaves it empty, and a text of n or more
  // bytes gets no closing zero here.
  if (text) std::memcpy(field, text, strnlen(text, n));
}

// The two's complement of the sum of the header's 16-bit words, with the checksum field zero.
uint16_t Checksum_3(const uint8_t* header, int32_t bytes) {
  uint16_t sum = 0;
  // The sum wraps at 65536, so a header with its checksum in place sums to 0, which is how
  // Append_7 tests one. Words 2 and 5 give the checksum 65529, and 2 + 5 + 65529 wraps to 0.
  for (int32_t i = 0; i + 1 < bytes; i += 2) sum = uint16_t(sum + Get16(header + i));
  return uint16_t(-sum);
}

bool WriteAll(FileHandle& file, const void* bytes, int64_t count) {
  const auto* p = static_cast<const uint8_t*>(bytes);
  while (count > 0) {
    // The file call takes a 32-bit count and hands back in n the bytes it moved, so large blocks
    // go in pieces of at most 1 GiB and n is compared with what was asked.
    int32_t n = int32_t(std::min<int64_t>(count, int64_t(1) << 30));
    const int32_t asked = n;
    if (!Write_IOBytes(file, n, p)) return false;
    if (n != asked) {
      if (Result_IOBase == 0) Result_IOBase = -34;  // a short write: the disk is full
      return false;
    }
    p += n;
    count -= n;
  }
  return true;
}

bool ReadAt_4(FileHandle& file, int64_t offset, void* into, int64_t bytes) {
  // Positions are passed as 32-bit numbers, so a larger offset is refused before the cast could
  // change it.
  if (offset > INT32_MAX || !SetPosition_IOBytes(file, 0, int32_t(offset))) return false;
  auto* p = static_cast<uint8_t*>(into);
  while (bytes > 0) {
    int32_t n = int32_t(std::min<int64_t>(bytes, int64_t(1) << 30));
    const int32_t asked = n;
    if (!Read_IOBytes(file, n, p)) return false;
    if (n != asked) {
      if (Result_IOBase == 0) Result_IOBase = -39;  // end of file
      return false;
    }
    p += n;
    bytes -= n;
  }
  return true;
}

bool WriteAt_5(FileHandle& file, int64_t offset, const void* bytes, int64_t count) {
  if (offset > INT32_MAX || !SetPosition_IOBytes(file, 0, int32_t(offset))) return false;
  return WriteAll(file, bytes, count);
}

// The samples of sourceKind converted to targetKind into a block of the temporary buffer
// "TempIgorBuffer"; floats become integers rounded to the nearest, kept within the 16-bit
// range (not-a-number becomes 0).
struct Converted {
  BufferHandle buffer = nullptr;
  void* block = nullptr;
  // The converted samples go with the buffer, so this object must live until they are written.
  ~Converted() {
    if (buffer) Delete_Buffer(buffer);
  }
};

template <class From, class To> void ConvertAll(const void* source, void* target, int64_t n) {
  const auto* s = static_cast<const From*>(source);
  auto* t = static_cast<To*>(target);
  for (int64_t i = 0; i < n; ++i) {
    if constexpr (std::is_same_v<To, int16_t>) {
      const double v = double(s[i]);
      // NaN is taken out first because it has no place in the range. The clamp comes before the
      // rounding so that the result fits 16 bits: 40000.0 becomes 32767, and -2.5 becomes -3, as
      // lround takes halves away from zero.
      t[i] = std::isnan(v) ? int16_t(0) : int16_t(std::lround(std::clamp(v, -32768.0, 32767.0)));
    } else {
      t[i] = To(s[i]);
    }
  }
}

bool Convert_6(const void* samples, int64_t values, WaveElementKind from, WaveElementKind to,
               Converted& out) {
  const int32_t size = ElementSize_2(to);
  out.buffer = Create_Buffer("TempIgorBuffer", 0);
  if (!out.buffer) return false;
  AllocateBlock_Buffer(out.buffer, values * size, out.block);
  if (!out.block) return false;
  // Each pair of kinds has its own number. Equal kinds have no case and give FALSE, so the caller
  // converts only when the kinds differ.
  switch (from * 3 + to) {
    case Int16Wave_IgorBinary * 3 + RealWave_IgorBinary:
      ConvertAll<int16_t, float>(samples, out.block, values);
      break;
    case Int16Wave_IgorBinary * 3 + LRealWave_IgorBinary:
      ConvertAll<int16_t, double>(samples, out.block, values);
      break;
    case RealWave_IgorBinary * 3 + Int16Wave_IgorBinary:
      ConvertAll<float, int16_t>(samples, out.block, values);
      break;
    case RealWave_IgorBinary * 3 + LRealWave_IgorBinary:
      ConvertAll<float, double>(samples, out.block, values);
      break;
    case LRealWave_IgorBinary * 3 + Int16Wave_IgorBinary:
      ConvertAll<double, int16_t>(samples, out.block, values);
      break;
    case LRealWave_IgorBinary * 3 + RealWave_IgorBinary:
      ConvertAll<double, float>(samples, out.block, values);
      break;
    default: return false;
  }
  return true;
}

// Extends the version 2 wave in the file by the samples, when the file is one that this
// writer could have written with that type code: version 2 in this byte order, its sizes
// agreeing with its point count and its length, its checksum valid.
bool Append_7(const std::string& path, const void* samples, int32_t points, int16_t code,
              int32_t pointBytes) {
  FileHandle file{};
  if (!OpenIgorFile_IgorBinary(path.c_str(), int(path.size()) - 1,
                               FileOpenMode(ReadMode_IOBase | WriteMode_IOBase |
                                            OwnFileMode_IOBase),
                               file))
    return false;
  uint8_t header[kV2Checked] = {};
  int32_t length = 0;
  bool ok = GetLength_IOBytes(file, length) && ReadAt_4(file, 0, header, kV2Checked);
  // Both fields are widened to 64 bits so that the sums below cannot overflow, whatever numbers
  // the file holds.
  const int64_t waveSize = int32_t(Get32(header + 2));
  const int64_t count = int32_t(Get32(header + 58));
  // A version 2 in the other byte order reads as 512 and fails the first test. The size field
  // counts the header and the samples but not the 16 zero bytes that end the file, hence the 16
  // added for the length.
  ok = ok && int16_t(Get16(header)) == 2 && int16_t(Get16(header + 16)) == code && count >= 0 &&
       waveSize == kV2Header + count * pointBytes && int64_t(length) == waveSize + 16 &&
       Checksum_3(header, kV2Checked) == 0;
  const int64_t added = int64_t(points) * pointBytes;
  ok = ok && waveSize + added + 16 <= INT32_MAX;
  if (ok) {
    static const uint8_t zeros[16] = {};
    // waveSize is also the position of the closing zeros, so the new samples overwrite them and
    // follow the old samples without a gap; fresh zeros then end the file.
    ok = WriteAt_5(file, waveSize, samples, added) && WriteAll(file, zeros, 16);
    if (ok) {
      // The header changes only after the samples are written, so that after a failed write it
      // still announces the old count.
      Put32(header + 2, uint32_t(waveSize + added));
      Put32(header + 58, uint32_t(count + points));
      // The field must be zero while the sum is taken, or the old checksum would enter the new
      // one.
      Put16(header + 14, 0);
      Put16(header + 14, Checksum_3(header, kV2Checked));
      // The 16 sample bytes read along with the header served only the checksum and are not
      // written back.
      ok = WriteAt_5(file, 0, header, kV2Header);
    }
  }
  // The result is saved before closing, so that the close cannot replace the error of the step
  // that failed.
  const int16_t result = Result_IOBase;
  const bool closed = Close_IOBytes(file);
  if (!ok) Result_IOBase = result;
  return ok && closed;
}

// The 384 bytes of a version 5 header.
bool BuildMatrixHeader_8(uint8_t (&h)[kV5Header], int32_t columns, int32_t rows,
                         WaveElementKind kind, bool complex, const char* name,
                         const char* dimUnits, const char* dataUnits, double rowStep,
                         double columnStep) {
  int16_t code = 0;
  int32_t pointBytes = 0;
  if (!TypeOf_1(kind, complex, code, pointBytes)) {
    OK_Alert(kBadType);
    return false;
  }
  const int64_t points = int64_t(std::max(rows, 0)) * std::max(columns, 0);
  if (rows < 0 || columns < 0 || 320 + points * pointBytes > INT32_MAX) return false;
  std::memset(h, 0, sizeof h);
  Put16(h, 5);
  // The size leaves out the first 64 of the 384 header bytes: 1000 rows by 20 columns of 4-byte
  // points give 20000 points and 320 + 80000 = 80320.
  Put32(h + 4, uint32_t(320 + points * pointBytes));
  Put32(h + 76, uint32_t(points));
  Put16(h + 80, uint16_t(code));
  Put16(h + 90, 1);
  PutText(h + 92, name, 31);
  // Rows are the first dimension, whose points lie next to each other in the file; that is why a
  // column can be written as one block.
  Put32(h + 132, uint32_t(rows));
  Put32(h + 136, uint32_t(columns));
  PutReal(h + 148, rowStep);
  PutReal(h + 156, columnStep);
  PutText(h + 212, dataUnits, 3);
  PutText(h + 216, dimUnits, 3);
  PutText(h + 220, dimUnits, 3);
  // The checksum comes last, because it covers all the fields set above and needs its own field
  // still zero.
  Put16(h + 2, Checksum_3(h, kV5Header));
  return true;
}

bool ColumnOffset_9(int32_t column, int32_t rows, int32_t elementSize, int64_t& offset) {
  // Columns count from 1. With 1000 rows of 4 bytes, column 1 starts at 384 and column 3 at 384 +
  // 2 * 4000 = 8384. For a complex matrix elementSize must be that of the whole pair, or the
  // columns would overlap.
  offset = kV5Header + int64_t(rows) * elementSize * (int64_t(column) - 1);
  return column >= 1 && rows >= 0 && elementSize > 0 &&
         offset + int64_t(rows) * elementSize <= INT32_MAX;
}

std::string FileOf(const char* fileName, const char* waveName) {
  // A given file name wins; otherwise the wave name with its extension serves, so "Wave1" goes to
  // "Wave1.ibw".
  if (fileName && fileName[0]) return std::string(fileName, strnlen(fileName, 1024));
  char name[256] = {};
  if (waveName) Assign_Strings(name, std::string_view(waveName, strnlen(waveName, 255)));
  AppendWaveExtension_IgorBinary(name, 255);
  return name;
}

}  // namespace

bool OpenIgorFile_IgorBinary(const char* path, int high, FileOpenMode mode, FileHandle& file) {
  return Open_IOBytes(path, high, nullptr, mode, file);
}

void AppendWaveExtension_IgorBinary(char* name, int high) { Concat_Strings(name, high, ".ibw"); }

bool WriteWave_IgorBinary(const void* samples, int32_t points, WaveElementKind sourceKind,
                          WaveElementKind targetKind, bool complex, double xStep,
                          const char* xUnits, const char* dataUnits, const char* waveName,
                          const char* fileName, bool append, double xStart) {
  int16_t code = 0;
  int32_t pointBytes = 0;
  if (!TypeOf_1(targetKind, complex, code, pointBytes) || ElementSize_2(sourceKind) == 0) {
    OK_Alert(kBadType);
    return false;
  }
  // A new wave's header holds its first 16 bytes of samples; a page appended to a wave has its
  // header already, and may be as short as the end of a trace leaves it.
  if (!append && points < 16 / pointBytes) {
    // The least count follows from the point size: 8 points of 16-bit integers, 4 of 4-byte reals,
    // 2 of 8-byte reals and 1 complex point of 8-byte reals.
    OK_Alert(kTooFew);
    return false;
  }
  // Only an append gets here without points: zero points succeed without opening the file, and a
  // negative count fails.
  if (points <= 0) return append && points == 0;
  // The whole file, header and closing zeros included, must stay within 32-bit positions.
  if (!samples || int64_t(points) * pointBytes + kV2Checked > INT32_MAX) return false;
  // Conversion counts single elements, so 100 complex points are 200 values.
  const int64_t values = int64_t(points) * (complex ? 2 : 1);
  // Declared at this level because samples may point into its block until the file is written.
  Converted converted;
  if (sourceKind != targetKind) {
    if (!Convert_6(samples, values, sourceKind, targetKind, converted)) return false;
    samples = converted.block;
  }
  const std::string path = FileOf(fileName, waveName);
  // An append takes only type, size and samples from this call; the name, units and scaling in the
  // file's header stay as they were first written.
  if (append) return Append_7(path, samples, points, code, pointBytes);

  uint8_t header[kV2Checked] = {};
  Put16(header, 2);
  Put32(header + 2, uint32_t(kV2Header + int64_t(points) * pointBytes));
  Put16(header + 16, uint16_t(code));
  PutText(header + 22, waveName, 18);
  PutText(header + 50, dataUnits, 4);
  PutText(header + 54, xUnits, 4);
  Put32(header + 58, uint32_t(points));
  PutReal(header + 64, xStep);
  PutReal(header + 72, xStart);
  // The first 16 bytes of samples enter the checksum, and the least count tested above makes sure
  // that they exist.
  std::memcpy(header + kV2Header, samples, 16);
  Put16(header + 14, Checksum_3(header, kV2Checked));
  const int64_t bytes = int64_t(points) * pointBytes;
  // A wave of that name is replaced only by a complete one, and only as a file of its own.
  return qm::ReplaceFile(path.c_str(), int(path.size()) - 1, nullptr, OwnFileMode_IOBase,
                         [&](FileHandle& file) {
    static const uint8_t zeros[16] = {};
    // The header goes out without its copy of the first samples, since the full samples follow
    // directly.
    return WriteAll(file, header, kV2Header) && WriteAll(file, samples, bytes) &&
           WriteAll(file, zeros, 16);
  });
}

bool Write2DimWaveHeader_IgorBinary(int32_t columns, int32_t rows, WaveElementKind kind,
                                    bool complex, const char* name, const char* dimUnits,
                                    const char* dataUnits, double rowStep, double columnStep,
                                    const char* fileName) {
  uint8_t header[kV5Header];
  if (!BuildMatrixHeader_8(header, columns, rows, kind, complex, name, dimUnits, dataUnits,
                           rowStep, columnStep))
    return false;
  // The file holds just the header after this call, though it already announces all its points;
  // the columns come through Append2DimWave_IgorBinary.
  const std::string path = FileOf(fileName, name);
  return qm::ReplaceFile(path.c_str(), int(path.size()) - 1, nullptr, OwnFileMode_IOBase,
                         [&](FileHandle& file) { return WriteAll(file, header, kV5Header); });
}

bool Append2DimWave_IgorBinary(const void* samples, int32_t column, int32_t rows,
                               int32_t elementSize, const char* fileName) {
  // The file name is required here, with no fallback to a wave name as in the header call.
  if (!samples || !fileName) return false;
  FileHandle file{};
  if (!OpenIgorFile_IgorBinary(fileName, int(strnlen(fileName, 1024)) - 1,
                               FileOpenMode(ReadMode_IOBase | WriteMode_IOBase |
                                            OwnFileMode_IOBase),
                               file))
    return false;
  const bool ok = qm::WriteWaveMatrixColumn(file, samples, column, rows, elementSize);
  const int16_t result = Result_IOBase;
  const bool closed = Close_IOBytes(file);
  if (!ok) Result_IOBase = result;
  return ok && closed;
}

namespace qm {

bool WriteWaveMatrixHeader(FileHandle& file, int32_t columns, int32_t rows, WaveElementKind kind,
                           bool complex, const char* name, const char* dimUnits,
                           const char* dataUnits, double rowStep, double columnStep) {
  uint8_t header[kV5Header];
  // This variant and the column writer below work on a file that the caller has opened and must
  // close.
  return BuildMatrixHeader_8(header, columns, rows, kind, complex, name, dimUnits, dataUnits,
                             rowStep, columnStep) &&
         WriteAt_5(file, 0, header, kV5Header);
}

bool WriteWaveMatrixColumn(FileHandle& file, const void* samples, int32_t column, int32_t rows,
                           int32_t elementSize) {
  int64_t offset = 0;
  if (!samples || !ColumnOffset_9(column, rows, elementSize, offset)) return false;
  return WriteAt_5(file, offset, samples, int64_t(rows) * elementSize);
}

}  // namespace qm

int32_t ReadIgorData_IgorBinary(FileHandle& file, void* buffer, WaveElementKind kind,
                                int32_t maxPoints, int32_t& count) {
  count = 0;
  // The results are 0 for success, -4 for unusable arguments, -1 for an unknown version, -2 for an
  // unknown kind, -3 for another sample type in the file, and otherwise the file error.
  if (!buffer || maxPoints <= 0) return -4;
  auto failed = [] { return Result_IOBase != 0 ? int32_t(Result_IOBase) : int32_t(-39); };
  uint16_t version = 0;
  if (!ReadAt_4(file, 0, &version, 2)) return failed();
  // A version that reads above 255 was written in the other byte order.
  const bool swap = int16_t(version) > 255;
  // Version 2 reads as 512 and version 5 as 1280 before the swap.
  if (swap) version = Swap16(version);
  int32_t typeAt = 0, countAt = 0, dataAt = 0;
  if (version == 2) {
    typeAt = 16, countAt = 58, dataAt = kV2Header;
  } else if (version == 5) {
    typeAt = 80, countAt = 76, dataAt = kV5Header;
  } else {
    return -1;
  }
  uint16_t type = 0;
  uint32_t points = 0;
  if (!ReadAt_4(file, typeAt, &type, 2) || !ReadAt_4(file, countAt, &points, 4)) return failed();
  if (swap) {
    type = Swap16(type);
    points = Swap32(points);
  }
  int16_t code = 0;
  int32_t size = 0;
  if (!TypeOf_1(kind, false, code, size)) return -2;
  // The expected code is the one for plain samples, so a complex wave is refused here as well.
  if (int16_t(type) != code) return -3;
  // The comparison is unsigned, so a huge point count in the file is cut to maxPoints and does not
  // turn negative.
  const int32_t n = int32_t(std::min<uint32_t>(points, uint32_t(maxPoints)));
  // The file must hold the samples it announces before any of them is taken.
  int32_t length = 0;
  if (!GetLength_IOBytes(file, length)) return failed();
  // Only the samples to be read must be present: with maxPoints 100, a wave that announces 1000
  // points passes once its first 100 are there.
  if (int64_t(dataAt) + int64_t(n) * size > length) {
    Result_IOBase = -39;
    return -39;
  }
  if (n > 0 && !ReadAt_4(file, dataAt, buffer, int64_t(n) * size)) return failed();
  if (swap) {
    auto* b = static_cast<uint8_t*>(buffer);
    // Each element is reversed in place on its own; with size 4, bytes 0 to 3 and then bytes 4 to
    // 7.
    for (int64_t i = 0; i < n; ++i)
      std::reverse(b + i * size, b + (i + 1) * size);
  }
  // The count is set last, so after a failed read it is 0 even if part of the buffer was filled.
  count = n;
  return 0;
}

int32_t CheckWaveName_IgorBinary(char* name, int high) {
  if (!name || high < 0) return 0;
  // high is the last index of name, so high + 1 bytes are looked at and a missing closing zero
  // does no harm.
  std::string s(name, strnlen(name, size_t(high) + 1));
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  // The name must begin with a letter. A digit or "$" gets a "W" in front, while another character
  // is replaced: "2nd trace" ends as "W2nd_trace", and "_ab" becomes "Wab" and is then filled up
  // to "Wabx".
  if (s.empty())
    s = "Undefined";
  else if (s[0] == '$' || digit(s[0]))
    s.insert(0, "W");
  else if (!letter(s[0]))
    s[0] = 'W';
  s.resize(std::min<size_t>(s.size(), size_t(high)));
  if (s.size() > 31) s.resize(31);
  // A name that fills the field loses one more character: with high 31, a name of 40 characters is
  // cut to 31 and then to 30.
  if (high >= 1 && int(s.size()) >= high) s.resize(size_t(std::max(high - 1, 0)));
  // "$" too: Igor would read a name with "$" as a reference to another name.
  for (size_t i = 1; i < s.size(); ++i)
    if (!letter(s[i]) && !digit(s[i]) && s[i] != '_') s[i] = '_';
  while (s.size() < 4 && int(s.size()) < high) s += 'x';
  std::memcpy(name, s.data(), s.size());
  // The length is at most high after the steps above, so the closing zero stays inside the field.
  name[s.size()] = '\0';
  return int32_t(s.size());
}

void AppendGivenPath_IgorBinary(const char* pathName, const char* folder, char* line, int high,
                                bool windows) {
  if (!line || high < 0) return;
  std::string text = "X NewPath /O/M=\"Select Data File Folder:\" ";
  if (pathName) text += std::string(pathName, strnlen(pathName, 255));
  text += " \"";
  std::string source = folder ? std::string(folder, strnlen(folder, 1023)) : std::string();
  if (!windows) {
    char colon[256] = {};
    // If no colon path can be had, the leading separators are dropped and the loop below turns the
    // others into colons: "/data/run" becomes "data:run". A folder made only of separators becomes
    // empty.
    if (GetMacOS9DirectoryName_IOBase(source.c_str(), int(source.size()) - 1, colon, 255))
      source = colon;
    else  // a leading ":" would make the path relative: the first element names the volume
      source.erase(0, std::min(source.find_first_not_of("/:\\"), source.size()));
  }
  auto separator = [](char c) { return c == '/' || c == ':' || c == '\\'; };
  for (size_t i = 0; i < source.size(); ++i) {
    const char c = source[i];
    std::string piece(1, c);
    if (separator(c)) {
      // On Windows a separator at the second place after a drive letter becomes ":", and others
      // become two backslashes, which an Igor string reads as one: C:\data is written as C:\\data.
      // A path that starts with two separators keeps both, each doubled.
      piece = !windows || (i == 1 && !separator(source[0])) ? ":" : "\\\\";
    } else {
      // Quotes, apostrophes and control characters in a folder name stay inside the string.
      piece.clear();
      AppendEscapedString_ExpIgor(piece, std::string_view(&c, 1));
    }
    // Room is kept for the closing quote.
    if (int(text.size() + piece.size()) + 1 > high) break;
    // Pieces are added whole, so a path that is too long ends between two characters and not
    // within an escape.
    text += piece;
  }
  text += '"';
  Assign_Strings(line, high, text.c_str(), int(text.size()) - 1);
}
