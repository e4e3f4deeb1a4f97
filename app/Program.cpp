#include "Program.h"

#include "Buffer.h"
#include "ExecTessaro.h"
#include "MacEnv.h"
#include "OrluTypes.h"
#include "Strings.h"
#include "UserQueue.h"

namespace {
bool bodyDone = false;
}

void Body_Program() {
  if (bodyDone) return;
  bodyDone = true;
  Body_Buffer();
  Body_OrluTypes();
  Body_MacEnv();
  Body_Strings();
  Body_UserQueue();
  Body_ExecTessaro();
  qm::ReportStartupStep("Body_Program");
}

void Define_Program() {
  MakeFourCharCode_OrluTypes(Creator_MacEnv, 'Y', 'n', 'd', 'l');
  Assign_Strings(ShortName_MacEnv, "Quellmar");
  Assign_Strings(LongName_MacEnv, "Quellmar");
  StartupProc_MacEnv = StartQuellmar_ExecTessaro;
  // Kilobytes: the wanted first pool block, the size below which the user is warned, and the
  // smallest first block accepted.
  DefBufferHeap_Buffer = 16000;
  DefBufferHeapMin_Buffer = 3600;
  DefAllocHeapMin_Buffer = 400;
}
