#include "TarvixTools.h"

#include "Strings.h"
#include "Tarvix.h"
#include "TarvixInterface.h"
#include "TermIO.h"

#include <string>

char ErrorMessage_TarvixTools[128] = "";

namespace {

void StatusMessage(TarvixStatus status) {
  GetErrorText_TarvixInterface(status, ErrorMessage_TarvixTools, 127);
}

}  // namespace

bool UnitConnected_TarvixTools(int32_t unit) {
  int32_t count = 0;
  TarvixStatus s =
      Tarvix_ServiceGetUnitCount(Driver_TarvixInterface, DeviceIndex_TarvixInterface, &count);
  if (s != 0) {
    StatusMessage(s);
    return false;
  }
  if (unit < count) {
    int32_t unitStatus = 0;
    s = Tarvix_ServiceGetUnitStatus(Driver_TarvixInterface, DeviceIndex_TarvixInterface, unit,
                                    &unitStatus);
    if (s != 0) {
      StatusMessage(s);
      return false;
    }
    if (unitStatus == 0) return true;
    if (unitStatus != 19) {
      const std::string m = "Unit status error " + std::to_string(unitStatus) + " on unit " +
                            std::to_string(unit + 1) + ".";
      Assign_Strings(ErrorMessage_TarvixTools, 127, m.c_str(), int(m.size()));
      return false;
    }
  }
  const std::string m = "Unit " + std::to_string(unit + 1) + " is not ready.";
  Assign_Strings(ErrorMessage_TarvixTools, 127, m.c_str(), int(m.size()));
  return false;
}

bool DoJoinUnits_TarvixTools(bool& cancelled, bool) {
  // stub: until TarvixTools is built
  cancelled = true;
  WriteLine_TermIO("Joining Tarvix units is not available yet.");
  return false;
}

bool DoSplitUnits_TarvixTools(bool) {
  // stub: until TarvixTools is built
  WriteLine_TermIO("Splitting Tarvix units is not available yet.");
  return false;
}
