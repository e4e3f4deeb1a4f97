#include "WindowsFileListener.h"

#include "FileIO.h"
#include "MarkerDialog.h"
#include "ShowPulsed.h"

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
