// windows/SolutionFile.cpp
#include "SolutionFile.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "Alert.h"
#include "Bytes.h"
#include "TermIO.h"
#include "TreeTools.h"

// Constant from the start, as the memory sizes are (Solution).
int32_t FileSizes_SolutionFile[Levels_Solution] = {
    RootFileSize_SolutionFile, SolutionFileSize_SolutionFile, ChemicalFileSize_SolutionFile};
uint8_t LoadResult_SolutionFile = 0;

namespace {

constexpr int32_t kChecksumAt[Levels_Solution] = {84, 156, 36};
// Checksum messages name the record "Sol" "Tree" and its counters.
const char kTreeName[] = "Sol";

alignas(16) uint8_t Buffer_1[SolutionFileSize_SolutionFile];
// Numbers the record last read: root 1, solution n, chemical m of that solution.
int32_t Counters_2[Levels_Solution];

void AlertLine(const char* text) { WriteAlertLine_TermIO(text, int(std::strlen(text))); }

bool LevelOK_3(int32_t level) {
  if (level >= 0 && level < Levels_Solution) return true;
  AlertLine("Fatal error: Illegal Solution.Tree level!");
  return false;
}

// The fields of a solution (level 1) or a chemical (level 2) at their file offsets.
void WalkRecord_4(void* record, int32_t level) {
  if (level == 1) {
    auto& s = *static_cast<SolutionRecord*>(record);
    ProcessInt32_Bytes(0, s.Index);
    ProcessPoly8_Bytes(4, s.Name, 80);
    ProcessSToLReal_Bytes(84, s.NumericValue);
    ProcessPoly8_Bytes(88, s.NumericName, 30);
    ProcessSToLReal_Bytes(118, s.PH);
    ProcessPoly8_Bytes(122, s.PHCompensation, 30);
    ProcessSToLReal_Bytes(152, s.Osmolarity);
  } else if (level == 2) {
    auto& c = *static_cast<ChemicalRecord*>(record);
    ProcessSToLReal_Bytes(0, c.Concentration);
    ProcessPoly8_Bytes(4, c.Name, 30);
  }
}

// A text read from a file ends inside its array even when the file filled every byte.
template <std::size_t N> void EndText(char (&text)[N]) { text[N - 1] = 0; }

// The version question of a root that is neither version 1 nor 1000; TRUE loads it.
bool AcceptVersion_5(int32_t version) {
  const bool older = version >= 1 && version <= 999;
  std::string q = older ? "This is an older" : "This is an unknown";
  q += " \"sol\"-file version (" + std::to_string(version) + ")." + LF_Alert + "Load anyway?";
  return YesNo_Alert(q, older);
}

// Reads the root: its version, then the name where that version keeps it. FALSE when the user
// refused the version.
bool ReadRoot_6(SolutionRoot& root) {
  // A root written as Int32 1000 is recognised in either byte order; the 16-bit test alone
  // would read a root of the other order as version 0.
  int32_t wide = 0;
  ProcessInt32_Bytes(0, wide);
  int16_t narrow = 0;
  ProcessInt16_Bytes(0, narrow);
  int32_t version = wide == 1000 ? 1000 : int32_t(narrow);
  if (version != 1000 && version != 1 && !AcceptVersion_5(version)) return false;
  root.Version = version;
  ProcessPoly8_Bytes(version == 1 ? 2 : 4, root.Name, 80);
  EndText(root.Name);
  return true;
}

}  // namespace

void Body_SolutionFile() { Body_Solution(); }

void InitModule_SolutionFile() {
  FileSizes_SolutionFile[0] = RootFileSize_SolutionFile;
  FileSizes_SolutionFile[1] = SolutionFileSize_SolutionFile;
  FileSizes_SolutionFile[2] = ChemicalFileSize_SolutionFile;
  for (int32_t& c : Counters_2) c = 0;
  LoadResult_SolutionFile = 0;
}

bool FileToRam_SolutionFile(void* record, int32_t level, int32_t, bool swapped) {
  if (!LevelOK_3(level) || record == nullptr) {
    LoadResult_SolutionFile = 3;
    return false;
  }
  // The node holds at least the level's file record (RamSizes_Solution); what a short record
  // of the file did not fill the store has cleared.
  const int32_t size = FileSizes_SolutionFile[level];
  std::memcpy(Buffer_1, record, size_t(size));
  std::memset(record, 0, size_t(RamSizes_Solution[level]));
  LoadResult_SolutionFile = swapped ? 2 : 1;
  InitProcs_Bytes(Buffer_1, swapped ? 1 : 0, size);
  for (int32_t l = level + 1; l < Levels_Solution; ++l) Counters_2[l] = 0;
  ++Counters_2[level];
  if (level == 0) {
    if (!ReadRoot_6(*static_cast<SolutionRoot*>(record))) {
      LoadResult_SolutionFile = 3;
      AlertLine("User cancelled loading wrong version !");
      return false;
    }
  } else {
    WalkRecord_4(record, level);
    if (level == 1) {
      auto& s = *static_cast<SolutionRecord*>(record);
      EndText(s.Name);
      EndText(s.NumericName);
      EndText(s.PHCompensation);
    } else {
      EndText(static_cast<ChemicalRecord*>(record)->Name);
    }
  }
  if (qm::CodecFailed() || !ProcessCRC_TreeTools(kTreeName, Counters_2, level, kChecksumAt[level],
                                                 size, Buffer_1, false)) {
    AlertLine("Loading Solution Tree: CRC error !");
    return false;
  }
  return true;
}

bool RamToFile_SolutionFile(void* record, int32_t level, void*& fileRecord) {
  fileRecord = Buffer_1;
  if (!LevelOK_3(level) || record == nullptr) return false;
  const int32_t size = FileSizes_SolutionFile[level];
  std::memset(Buffer_1, 0, size_t(size));
  InitProcs_Bytes(Buffer_1, 2, size);
  if (level == 0) {
    auto& root = *static_cast<SolutionRoot*>(record);
    root.Version = 1000;
    ProcessInt32_Bytes(0, root.Version);
    ProcessPoly8_Bytes(4, root.Name, 80);
  } else {
    WalkRecord_4(record, level);
  }
  if (qm::CodecFailed()) return false;
  return ProcessCRC_TreeTools(kTreeName, Counters_2, level, kChecksumAt[level], size, Buffer_1,
                              true);
}

void RecordInit_SolutionFile(void*, int32_t) {}
