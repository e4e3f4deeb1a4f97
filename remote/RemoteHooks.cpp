#include "RemoteHooks.h"

#include "BatchComm.h"
#include "MacrosTools.h"
#include "RemoteLink.h"
#include "TSCommIO.h"
#include "TSCommProcs.h"

namespace qm {

void InstallMacroHooks() {
  Remote.appendKey = AppendKey_MacrosTools;
  Remote.decodeKey = DecodeKey_MacrosTools;
  Remote.replaceNameByID = ReplaceNameByID_MacrosTools;
  Remote.getDialogItem = GetDialogItem_MacrosTools;
  Remote.executeString = ExecuteString_MacrosTools;
  Remote.waitForMacroCompletion = WaitForMacroCompletion_MacrosTools;
}

void InstallBatchHooks() {
  Remote.fileOpened = FileOpened_TSCommIO;
  Remote.writeToOutFile = WriteToOutFile_TSCommIO;
  Remote.isSender = GetSender_BatchComm;
  Remote.isPolling = GetPolling_BatchComm;
  Remote.notifyExternal = NotifyExternal_TSCommProcs;
}

}  // namespace qm
