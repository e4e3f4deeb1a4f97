#include "DisplayFileListener.h"

#include "FileIO.h"
#include "Display.h"
#include "OsciDialog.h"
#include "TreeDialog.h"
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
      // A merge appends groups without a new selection: the tree is listed afresh so that
      // they show at once.
      FileOpenedOrMerged_TreeProcs();
      UpdateTreeWindow_TreeProcs();
      break;
    case DataFileNews::Selected:
      NewSelection_TreeProcs(note.root, true);
      break;
    case DataFileNews::Removing:
      // The shown traces may be among the records that go; the statistics line must not keep
      // naming a sweep the display no longer holds.
      FlushTraces_Display();
      UpdateStatistics_OsciDialog(nullptr, nullptr, nullptr, nullptr, 0);
      break;
    case DataFileNews::Updated:
      RecordingKept_TreeDialog();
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
