#include "WindowsFileListener.h"

#include "FileIO.h"
#include "MarkerDialog.h"
#include "ShowPulsed.h"
#include "SolutionDialog.h"

namespace qm {

namespace {

void Hear(const DataFileNote& note) {
  switch (note.news) {
    case DataFileNews::Opened:
      NewFileOpened_ShowPulsed();
      break;
    case DataFileNews::OpenEnded:
      Reset_MarkerDialog();
      TargetReset_ShowPulsed();
      break;
    case DataFileNews::Closed:
      // The closed set's trees may be freed by the next open: the solution editor lets go.
      qm::solution_dialog::DataFileClosed();
      break;
    case DataFileNews::Cleared:
      Reset_MarkerDialog();
      break;
    case DataFileNews::CloseEnded:
      TargetReset_ShowPulsed();
      break;
    default:
      break;
  }
}

}  // namespace

void RegisterWindowsFileListener() { AddDataFileListener(Hear); }

}  // namespace qm
