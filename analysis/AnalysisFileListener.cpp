/*
 * Passes data file news on to the online analysis: an ended open or close resets its control,
 * bundling cleans the assigned pool.
 */
#include "AnalysisFileListener.h"

#include "FileIO.h"
#include "OnlineDialog.h"

namespace qm {

namespace {

void Hear(const DataFileNote& note) {
  switch (note.news) {
    case DataFileNews::OpenEnded:
    case DataFileNews::CloseEnded:
      ResetOnlineControl_OnlineDialog();
      break;
    case DataFileNews::Bundling:
      CleanAssignedPool_OnlineDialog();
      break;
    default:
      break;
  }
}

}  // namespace

void RegisterAnalysisFileListener() { AddDataFileListener(Hear); }

}  // namespace qm
