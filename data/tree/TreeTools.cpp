// data/tree/TreeTools.cpp
#include "TreeTools.h"

#include <cstring>
#include <string>

#include "Alert.h"
#include "Login.h"
#include "StimBase.h"
#include "TermIO.h"
#include "VectorInt.h"

bool ProcessCRC_TreeTools(const char* treeName, int high, const int32_t* counters, int32_t level,
                          int32_t checksumOffset, int32_t fileSize, uint8_t* buffer,
                          bool writing) {
  if (!buffer || checksumOffset < 0 || checksumOffset + 4 > fileSize) return false;
  uint32_t stored = 0;
  std::memcpy(&stored, buffer + checksumOffset, 4);  // compared as it lies in the file
  if (writing) {
    uint32_t sum = 0;
    if (State_StimBase.GLPMode) {
      std::memset(buffer + checksumOffset, 0, 4);
      sum = uint32_t(Checksum32_VectorInt(buffer, fileSize));
    }
    std::memcpy(buffer + checksumOffset, &sum, 4);
    return true;
  }
  if (State_StimBase.GLPMode && stored != 0) {
    std::memset(buffer + checksumOffset, 0, 4);
    uint32_t sum = uint32_t(Checksum32_VectorInt(buffer, fileSize));
    std::memcpy(buffer + checksumOffset, &stored, 4);
    if (sum == stored) return true;
    std::string message = "CRC error in \"";
    if (treeName && high >= 0) message.append(treeName, strnlen(treeName, size_t(high) + 1));
    message += "Tree";
    for (int32_t l = 0; l <= level && counters; ++l) message += "_" + std::to_string(counters[l]);
    if (IsReadOnly_Login()) {
      OK_Alert(message.c_str(), int(message.size()));
      return false;
    }
    message += "\". ";
    WriteAlertLine_TermIO(message.c_str(), int(message.size()));
    message += "\n\nLoad it anyway?";
    return Choice_Alert(message.c_str(), int(message.size()), "No", 2, "Yes", 3, "", 0, 1) == 2;
  }
  if (stored != 0 && State_StimBase.CurrTree && State_StimBase.CurrTree->Writable) {
    Beep_Alert();
    OK_Alert("Files with GLP protection cannot be modified by programs without GLP support.");
    return false;
  }
  return true;
}
