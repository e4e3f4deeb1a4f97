// numerics/tracebuffers/TraceBufferFiles.cpp
// Import of text and raw 32-bit real files into a trace buffer, and export of a buffer as text,
// raw reals or a stimulus template. Imported files come from outside: every read is bounded by
// the buffer's storage. Exports are written as the export frame writes its files: only a plain
// file of its own name, never one of the open data set's files (refused with the cause), to a
// temporary file beside the chosen one that replaces it only after a complete write, so a
// failed export leaves an earlier file as it was and no file where none stood.
#include "TraceBuffer.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "Alert.h"
#include "EncodeNext.h"
#include "FileCalls.h"
#include "FileIO.h"
#include "IOBase.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "IgorBinary.h"
#include "OpenSet.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "SystemServices.h"
#include "Strings.h"
#include "TermIO.h"
#include "TreeTools.h"

namespace {

constexpr int32_t kLineLimit = 256; // characters of a text line that are read

bool HasStorage(int32_t i) {
  return i >= 0 && i < Buffers_TraceBuffer && Current_TraceBuffer[i].Samples &&
         *Current_TraceBuffer[i].Samples;
}

int32_t MaxValues(int32_t i) {
  return std::max(Current_TraceBuffer[i].AllocBytes, 0) / 4;
}

// The cause is the file layer's result of the failed open or read.
void FileError(const char* text, const std::string& path) {
  char cause[81] = {};
  Message_IOFiles(Result_IOBase, cause);
  const std::string m = std::string(text) + ": " + path + " (" + cause + ")";
  OK_Alert(m);
}

// Reads a file in blocks, byte by byte for the caller; a file as large as the disk holds is
// never read whole into memory.
class BlockReader {
public:
  explicit BlockReader(FileHandle& file) : file_(file) {}
  // The next byte, or -1 at the end of the file or after a failed read (Failed tells which).
  int Next() {
    if (at_ == got_) {
      if (ended_) return -1;
      int32_t n = int32_t(sizeof block_);
      if (!Read_IOBytes(file_, n, block_)) {
        ended_ = true;
        failed_ = Result_IOBase != -39;
      }
      got_ = failed_ ? 0 : std::max(n, 0);
      at_ = 0;
      if (got_ == 0) return -1;
    }
    return static_cast<unsigned char>(block_[at_++]);
  }
  bool Failed() const { return failed_; }

private:
  FileHandle& file_;
  char block_[65536];
  int32_t at_ = 0, got_ = 0;
  bool ended_ = false, failed_ = false;
};

// The values read are added to the buffer's first samples.
void AddValues(int32_t i, const std::vector<float>& values) {
  TraceBufferDescriptor& b = Current_TraceBuffer[i];
  const int32_t n = std::min<int32_t>(int32_t(values.size()), MaxValues(i));
  float* s = *b.Samples;
  for (int32_t k = 0; k < n; ++k)
    s[k] = values[size_t(k)] + s[k];
  b.Points = std::max(b.Points, n);
  b.Operation = 5;
}

// Name without folder and extension.
void RememberImportName(int32_t i, const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') == std::string::npos
                                     ? 0
                                     : path.find_last_of('/') + 1);
  if (const size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0)
    name.resize(dot);
  Assign_Strings(Current_TraceBuffer[i].ImportName, 255, name.c_str(), int(name.size()) - 1);
}

std::string LineEnd() {
  char chars[4] = {};
  int count = 0;
  LineEndMode_To_LineEndChars_IOBase(chars, 3, count);
  return std::string(chars, size_t(std::clamp(count, 0, 3)));
}

// Tells the user why a file was not written: an alert line and an alert.
void Report(const std::string& report) {
  if (report.empty()) return;
  WriteAlertLine_TermIO(report);
  OK_Alert(report);
}

// Writes the bytes as the file at path, as an export writes its file: only a plain file of its
// own name, never one of the open data set's files, replaced only once it is complete.
bool WriteReplacing(const std::string& path, const std::string& bytes) {
  std::string report;
  const bool ok = qm::ReplaceExportFile(path, "Error writing file", [&](FileHandle& file) {
    int32_t count = int32_t(bytes.size());
    return bytes.empty() || (Write_IOBytes(file, count, bytes.data()) &&
                             count == int32_t(bytes.size()));
  }, report);
  Report(report);
  return ok;
}

// Default name for a file dialog: the data file's folder and the given name.
void DefaultPath(char (&path)[256], const char* name) {
  path[0] = '\0';
  const TreeHandle* t = State_StimBase.CurrTree;
  std::string folder;
  if (t && t->DataFilePath[0] && !IsHidden_FileIO(t->DataFilePath, false)) {
    folder = t->DataFilePath;
    const size_t slash = folder.find_last_of('/');
    folder = slash == std::string::npos ? std::string() : folder.substr(0, slash + 1);
  }
  const std::string full = folder + name;
  Assign_Strings(path, 255, full.c_str(), int(full.size()) - 1);
}

// Reads an Igor wave of 32-bit reals; only a complete read adds values.
bool ImportIgorFile(int32_t i, const char* path) {
  FileHandle file{};
  if (!Open_IOBytes(std::string_view(path), nullptr, ReadMode_IOBase | SharedMode_IOBase, file)) {
    FileError("Error opening file", path);
    return false;
  }
  std::vector<float> values(static_cast<size_t>(MaxValues(i)));
  int32_t read = 0;
  const int32_t r =
      ReadIgorData_IgorBinary(file, values.data(), RealWave_IgorBinary, MaxValues(i), read);
  Close_IOBytes(file);
  switch (r) {
  case 0:
    values.resize(size_t(std::clamp(read, 0, MaxValues(i))));
    AddValues(i, values);
    return true;
  case -1:
    OK_Alert("This IGOR-wave has an unknown format");
    break;
  case -2:
    OK_Alert("This IGOR-wave has an unknown data format");
    break;
  case -3:
    OK_Alert("This IGOR-wave is not of type 4-byte real (float)");
    break;
  case -4:
    OK_Alert("Parameter error reading IGOR-wave");
    break;
  default:
    FileError("Error reading wave", path);
    break;
  }
  return false;
}

constexpr uint16_t kImonTrace = 8;  // DataKind bit of a current-monitor trace

// A current-monitor trace of the patch-clamp and analysis programs is written in the units the
// vavar generator's templates take for currents, a factor of (just below) 1e9.
double TemplateFactor(int32_t i) {
  const TraceBufferDescriptor& b = Current_TraceBuffer[i];
  const bool setUp = b.Trace.TraceCount > 32;
  const bool kind = ProgramKind_StimBase == PatchClampKind_StimBase ||
                    ProgramKind_StimBase == AnalysisKind_StimBase;
  return kind && setUp && (b.Trace.DataKind & kImonTrace) != 0 ? 999999999.9999996 : 1.0;
}

// Writes the display copy as a one-dimensional wave named after the file.
void ExportIgorFile(int32_t i, const char* path) {
  TraceBufferDescriptor& b = Current_TraceBuffer[i];
  std::string base = path;
  base = base.substr(base.find_last_of('/') == std::string::npos ? 0 : base.find_last_of('/') + 1);
  if (const size_t dot = base.find_last_of('.'); dot != std::string::npos && dot > 0)
    base.resize(dot);
  char wave[32] = {};
  Assign_Strings(wave, 31, base.c_str(), int(base.size()) - 1);
  CheckWaveName_IgorBinary(wave);
  Assign_Strings(b.ExportName, 255, wave, 31);
  const float* source = static_cast<const float*>(b.Trace.DataBuffer);
  int32_t n = std::min(b.Points, MaxValues(i));
  if (source) n = std::min(n, b.Trace.BufferBytes / 4);
  else source = *b.Samples;
  std::string report;
  if (!qm::WriteRealWave(source, n, b.Trace.XInterval, 0.0, "s", b.Trace.YUnit, wave, 31, path,
                         report))
    Report(report);
}

} // namespace

namespace qm {

bool ImportTextFile(int32_t index, const char* path) {
  if (!HasStorage(index) || !path) return false;
  FileHandle file{};
  if (!Open_IOBytes(std::string_view(path), nullptr, ReadMode_IOBase, file)) {
    FileError("Error opening file", path);
    return false;
  }
  const auto reader = std::make_unique<BlockReader>(file);
  const int32_t max = MaxValues(index);
  std::vector<float> values;
  std::string line;
  bool ok = true;
  while (int32_t(values.size()) < max) {
    // A line is read up to its end; only its first characters count.
    line.clear();
    int c = reader->Next();
    if (c < 0) {
      if (reader->Failed()) {
        FileError("Error reading file", path);
        ok = false;
      }
      break; // end of file: the empty last read ends the values
    }
    for (; c >= 0 && c != '\n'; c = reader->Next())
      if (line.size() <= size_t(kLineLimit)) line += char(c);
    if (reader->Failed()) {
      FileError("Error reading file", path);
      ok = false;
      break;
    }
    while (!line.empty() && line.back() == '\r')
      line.pop_back();
    if (line.empty()) break;
    const int len = int(line.size());
    int32_t position = 0;
    double value = 0;
    const bool converted = Engineering_EncodeNext(line.c_str(), len - 1, position, value);
    // Blanks after the number are allowed; anything else is not a value.
    bool rest = false;
    for (int k = std::max(position, 0); k < len; ++k)
      if (line[size_t(k)] != ' ' && line[size_t(k)] != '\t') rest = true;
    if (!converted || rest) {
      OK_Alert("Conversion error in line " + std::to_string(values.size()));
      ok = false;
      break;
    }
    values.push_back(float(value));
  }
  Close_IOBytes(file);
  if (ok) AddValues(index, values);
  return ok;
}

bool ImportRawFile(int32_t index, const char* path) {
  if (!HasStorage(index) || !path) return false;
  FileHandle file{};
  if (!Open_IOBytes(std::string_view(path), nullptr, ReadMode_IOBase, file)) {
    FileError("Error opening file", path);
    return false;
  }
  const int32_t max = MaxValues(index);
  std::vector<float> values(static_cast<size_t>(max));
  int32_t bytes = max * 4;
  const bool failed = !Read_IOBytes(file, bytes, values.data()) && Result_IOBase != -39;
  if (failed) FileError("Error reading file", path);
  Close_IOBytes(file);
  if (failed) return false;
  values.resize(size_t(std::max(bytes, 0)) / 4);
  AddValues(index, values);
  return true;
}

bool ExportTextFile(int32_t index, const char* path) {
  if (!HasStorage(index) || !path) return false;
  const TraceBufferDescriptor& b = Current_TraceBuffer[index];
  const int32_t n = std::min(b.Points, MaxValues(index));
  const std::string end = LineEnd();
  std::string text;
  text.reserve(size_t(n) * (14 + end.size()));
  char field[32];
  for (int32_t k = 0; k < n; ++k) {
    // 8 significant digits, exponent of at least two digits, right-aligned in 14 characters;
    // a "." as decimal point whatever the user's locale, so that other programs read the file.
    RealToFloat(double((*b.Samples)[k]), 8, field);
    const size_t width = std::strlen(field);
    if (width < 14) text.append(14 - width, ' ');
    text += field;
    text += end;
  }
  return WriteReplacing(path, text);
}

bool ExportRawFile(int32_t index, const char* path, double factor) {
  if (!HasStorage(index) || !path) return false;
  const TraceBufferDescriptor& b = Current_TraceBuffer[index];
  // The display copy carries the display filter; without one the buffer's own samples serve.
  const float* source = static_cast<const float*>(b.Trace.DataBuffer);
  int32_t n = std::min(b.Points, MaxValues(index));
  if (source) n = std::min(n, b.Trace.BufferBytes / 4);
  else source = *b.Samples;
  std::vector<float> scaled(size_t(std::max(n, 0)));
  for (int32_t k = 0; k < n; ++k)
    scaled[size_t(k)] = factor == 1.0 ? source[k] : float(double(source[k]) * factor);
  return WriteReplacing(path, std::string(reinterpret_cast<const char*>(scaled.data()),
                                          scaled.size() * sizeof(float)));
}

void ImportTraceBuffer(int32_t kind) {
  const int32_t i = CheckedTraceBufferTarget();
  if (!HasStorage(i)) return;
  TraceBufferDescriptor& b = Current_TraceBuffer[i];
  char path[256];
  DefaultPath(path, b.ImportName[0] ? b.ImportName : "trace");
  switch (kind) {
  case 1:
    if (!SelectFile_FileIO(path, "ASCII-file", "", 1, true)) return;
    RememberImportName(i, path);
    ImportTextFile(i, path);
    break;
  case 2:
    if (!SelectFile_FileIO(path, "binary file", "", 1, true)) return;
    RememberImportName(i, path);
    ImportRawFile(i, path);
    break;
  case 3:
    if (!SelectFile_FileIO(path, "IGOR-wave", ".ibw", 1, true)) return;
    RememberImportName(i, path);
    ImportIgorFile(i, path);
    break;
  default:
    break;
  }
}

int32_t ReadRealWave(FileHandle& file, float* buffer, int32_t maxPoints, int32_t& count) {
  return ReadIgorData_IgorBinary(file, buffer, RealWave_IgorBinary, maxPoints, count);
}

bool WriteRealWave(const float* samples, int32_t points, double xStep, double xStart,
                   const char* xUnits, const char* dataUnits, char* waveName, int waveHigh,
                   const char* fileName, std::string& report) {
  report.clear();
  CheckWaveName_IgorBinary(waveName, waveHigh);
  const std::string path = fileName && fileName[0] ? std::string(fileName, strnlen(fileName, 1024))
                                                    : std::string(waveName) + ".ibw";
  report = ExportPlaceRefusal(path, false);
  if (!report.empty()) return false;
  Result_IOBase = 0;
  if (WriteWave_IgorBinary(samples, points, RealWave_IgorBinary, RealWave_IgorBinary, false,
                           xStep, xUnits, dataUnits, waveName, path.c_str(), false, xStart))
    return true;
  // A wave the writer refused itself (too few points) has had its alert.
  if (Result_IOBase != 0) report = "Error writing file " + FileFailureText(path, Result_IOBase);
  return false;
}

void ExportTraceBuffer(int32_t kind) {
  const int32_t i = CheckedTraceBufferTarget();
  if (!HasStorage(i) || Current_TraceBuffer[i].Points <= 0) return;
  TraceBufferDescriptor& b = Current_TraceBuffer[i];
  char path[256];
  DefaultPath(path, b.ExportName);
  // A name refused as an export's is refused before replacing an existing file is asked.
  const auto choose = [&path](const char* prompt, const char* extension) {
    return SelectFile_FileIO(path, prompt, extension, 0, true, &kExportWriter);
  };
  switch (kind) {
  case 1:
    if (choose("ASCII file", ".asc")) ExportTextFile(i, path);
    break;
  case 2:
    if (choose("binary file", ".bin")) ExportRawFile(i, path, 1.0);
    break;
  case 3:
    if (choose("IGOR-wave", ".ibw")) ExportIgorFile(i, path);
    break;
  case 4:
    if (choose("template file", ".tpl")) ExportRawFile(i, path, TemplateFactor(i));
    break;
  default:
    break;
  }
}

} // namespace qm
