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
  Remote.toOwnNaming = ToOwnNaming_MacrosTools;
  Remote.getDialogItem = GetDialogItem_MacrosTools;
  Remote.executeString = ExecuteString_MacrosTools;
  Remote.missingInLine = [](const char* line, int high) {
    return MissingInMacroLine(line, high, false, false);
  };
  Remote.waitForMacroCompletion = WaitForMacroCompletion_MacrosTools;
}

void InstallBatchHooks() {
  Remote.fileOpened = FileOpened_TSCommIO;
  Remote.writeToOutFile = WriteToOutFile_TSCommIO;
  Remote.isSender = GetSender_BatchComm;
  Remote.isPolling = GetPolling_BatchComm;
  // The channel's own flag stays set once raised; the partner counts as not answering only
  // while its run of unanswered blocks lasts, so that a link can see it come back.
  Remote.isTimeout = [] { return GetTimeout_BatchComm() && Channel_BatchComm.TimeoutCount > 6; };
  Remote.notifyExternal = NotifyExternal_TSCommProcs;
}

}  // namespace qm
