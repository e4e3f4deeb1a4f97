#include "DataFileV8.h"

#include <cstring>
#include <string>

#include "DataFile.h"
#include "Display.h"
#include "ExportLink.h"
#include "FileCalls.h"
#include "FileIO.h"
#include "IOBytes.h"
#include "SettingsRecord.h"
#include "StateRecord.h"
#include "Strings.h"
#include "SystemServices.h"
#include "TreeTools.h"

namespace {

void Fail_1(const char* message) { qm::Exporters.v8ErrorMessage(message, false, false); }

// The path with its folder resolved, so that two spellings of one file compare equal; a file
// that does not exist yet is resolved by its folder.
std::string Resolved_2(const std::string& path) {
  std::string real;
  if (qm::platform::RealPath(path, real)) return real;
  const size_t slash = path.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash);
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  if (!qm::platform::RealPath(folder.empty() ? "/" : folder, real)) return path;
  return real + "/" + name;
}

std::string WithoutExtension_3(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash)
             ? path.substr(0, dot)
             : path;
}

// TRUE when path would name the open data file or one of its tree files: the export writes the
// ".pul" and ".pgf" beside its ".dat", so any target of the open set's name is refused.
bool IsOpenSetFile_4(const char* path) {
  const TreeHandle* t = State_StimBase.CurrTree;
  if (!t || !t->DataFile.IsOpen) return false;
  const std::string open = WithoutExtension_3(Resolved_2(qm::SetBasePath_FileIO() + ".dat"));
  return WithoutExtension_3(Resolved_2(path)) == open;
}

bool WriteTrace_5(const TraceRecord& trace, int64_t position) {
  if (trace.DataFormat != 0) {
    Fail_1("only int16 format can be converted");
    return false;
  }
  // The old sweep has no offset that its samples are read with: the samples would come back
  // shifted by it.
  if (trace.RawOffset != 0) {
    Fail_1("only traces without a raw offset can be converted");
    return false;
  }
  // The copy changes the record it is given; the open file's record stays as it is.
  TraceRecord copy = trace;
  TreeHandle* t = State_StimBase.CurrTree;
  if (!t || !CopyTrace_DataFile(&copy, !IsLittleEndian(), position, t->DataFile, IOHandle_ExpBase,
                                false)) {
    Fail_1("error copying data");
    return false;
  }
  return true;
}

}  // namespace

bool Open_DataFileV8(const char* path) {
  if (!path || IsOpenSetFile_4(path)) {
    qm::Exporters.v8ErrorMessage("the open data file cannot be the target of its own export", false,
                             true);
    return false;
  }
  // Written under a temporary name through the export file frame: an earlier file of that name
  // stays as it was until the export is complete.
  if (path != FileName_ExpBase) Assign_Strings(FileName_ExpBase, std::string_view(path));
  if (!qm::Exporters.openFile(FileOpenMode(0))) {
    qm::Exporters.v8ErrorMessage("error opening file", true, true);
    return false;
  }
  WritingOK_ExpBase = true;
  return true;
}

bool Close_DataFileV8(bool complete) { return qm::Exporters.closeFile(complete); }

bool StoreSweepData_DataFileV8(SweepRecord* sweep, V8SweepRecord* oldSweep) {
  TraceRecord* first = nullptr;
  if (!sweep || !oldSweep || !TraceCountToTrace_Display(sweep, Settings_Setup.ExpTrace1, first) ||
      !first) {
    Fail_1("could not get selected first trace");
    return false;
  }
  if (first->DataKind & 2u) {
    Fail_1("selected first trace is leak, aborting");
    return false;
  }
  // A second trace only where the series exports one, and only one that shares the first
  // trace's timing and stimulus channel, as the series' description of it says.
  TraceRecord* second = nullptr;
  if (oldSweep->SecondStored && Settings_Setup.ExpTrace2 != 0 &&
      TraceCountToTrace_Display(sweep, Settings_Setup.ExpTrace2, second) && second &&
      !(second->DataKind & 2u) && second->XInterval == first->XInterval &&
      second->DAChannel == first->DAChannel) {
    if (second->DataPoints != first->DataPoints) {
      Fail_1("both traces must have the same nuber of data points");
      return false;
    }
  } else {
    second = nullptr;
  }
  int32_t start = 0;
  if (!GetPosition_IOBytes(IOHandle_ExpBase, start)) {
    Fail_1("file error");
    return false;
  }
  const int64_t step = 2 * int64_t(first->DataPoints);
  TraceRecord* leak = nullptr;
  const bool hasLeak = GetLeakTrace_Display(sweep, first, leak) && leak;
  // The old sweep stores its leak trace with the main trace's length and factor.
  if (hasLeak && (leak->DataPoints != first->DataPoints || leak->DataFactor != first->DataFactor)) {
    Fail_1("leak trace and main trace differ in points or factor");
    return false;
  }
  // The old sweep addresses its samples with 32 bits.
  if (int64_t(start) + step * (1 + (hasLeak ? 1 : 0) + (second ? 1 : 0)) > INT32_MAX) {
    Fail_1("the exported samples exceed the size of a v8 data file");
    return false;
  }
  int64_t p = start;
  oldSweep->DataOffset = start;
  oldSweep->DataPoints = first->DataPoints;
  if (!WriteTrace_5(*first, p)) return false;
  oldSweep->LeakStored = hasLeak;
  if (hasLeak) {
    p += step;
    if (!WriteTrace_5(*leak, p)) return false;
  }
  oldSweep->SecondStored = second != nullptr;
  if (second) {
    oldSweep->DataFactor2 = second->DataFactor;
    p += step;
    if (!WriteTrace_5(*second, p)) return false;
  }
  return true;
}
