/*
 * Keeps the control dialog in step with data-file events: a finished open or close refreshes its
 * store part, a memory change its memory part.
 */
#include "ControlFileListener.h"

#include "FileIO.h"
#include "ControlDialog.h"

namespace qm {

namespace {

void Hear(const DataFileNote& note) {
  switch (note.news) {
    case DataFileNews::OpenEnded:
    case DataFileNews::CloseEnded:
      UpdateStore_ControlDialog();
      break;
    case DataFileNews::MemoryChanged:
      UpdateMemory_ControlDialog();
      break;
    default:
      break;
  }
}

}  // namespace

void RegisterControlFileListener() { AddDataFileListener(Hear); }

}  // namespace qm
