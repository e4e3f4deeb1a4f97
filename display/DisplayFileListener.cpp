#include "DisplayFileListener.h"

#include "FileIO.h"
#include "Display.h"
#include "TreeProcs.h"

namespace qm {

namespace {

void Hear(const DataFileNote& note) {
  switch (note.news) {
    case DataFileNews::TreesReset:
      NewSelection_TreeProcs(note.root, true);
      break;
    case DataFileNews::Opened:
      ShowWindow_TreeProcs();
      break;
    case DataFileNews::OpenEnded:
      FileOpenedOrMerged_TreeProcs();
      break;
    case DataFileNews::Selected:
      NewSelection_TreeProcs(note.root, true);
      break;
    case DataFileNews::Removing:
      FlushTraces_Display();
      break;
    case DataFileNews::Cleared:
      FlushTraces_Display();
      Wipe_Display();
      FileClosed_TreeProcs();
      break;
    default:
      break;
  }
}

}  // namespace

void RegisterDisplayFileListener() { AddDataFileListener(Hear); }

}  // namespace qm
