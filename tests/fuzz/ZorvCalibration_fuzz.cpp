// Feeds arbitrary bytes to the amplifier calibration readers: scale and C-fast files (with
// and without the checksum test and with and without a connected serial number) and the
// body walk the EEPROM records use, in both byte orders.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Bytes.h"
#include "GLP.h"
#include "ZorvScaleFiles.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  const std::vector<uint8_t> bytes(data, data + size);
  static ScaleRecord scale;
  static CFastTable table;
  char serial[16] = "";
  char letter = 0;
  for (bool check : {false, true}) {
    Check_GLP = check;
    FileToScale_ZorvScaleFiles(bytes.data(), int32_t(bytes.size()), scale, sizeof scale, "",
                               0, serial, 15, letter);
    FileToScale_ZorvScaleFiles(bytes.data(), int32_t(bytes.size()), scale, sizeof scale,
                               "402117", 'Q', serial, 15, letter);
    FileToCFast_ZorvScaleFiles(bytes.data(), int32_t(bytes.size()), table, sizeof table);
  }
  Check_GLP = false;
  std::vector<uint8_t> body = bytes;
  for (int mode : {0, 1}) {
    InitProcs_Bytes(body.data(), mode, int64_t(body.size()));
    ProcessScaleRecord_ZorvScaleFiles(scale, true, true);
    InitProcs_Bytes(body.data(), mode, int64_t(body.size()));
    ProcessCFastRecord_ZorvScaleFiles(0, table);
  }
  InitProcs_Bytes(nullptr, 0, 0);
  return 0;
}
