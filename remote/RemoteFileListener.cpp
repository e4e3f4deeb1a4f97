/*
 * Turns data-file news into calls of the matching TSCommIO procedures, through a stateless
 * listener that hears nothing until it is registered.
 */
#include "RemoteFileListener.h"

#include "FileIO.h"
#include "TSCommIO.h"

namespace qm {

namespace {

void Hear(const DataFileNote& note) {
  switch (note.news) {
    case DataFileNews::Opened:
      DataFileOpened_TSCommIO(note.isNew, note.writable);
      break;
    case DataFileNews::Updated:
      DataFileUpdated_TSCommIO();
      break;
    case DataFileNews::NotStored:
      DataFileNotStored_TSCommIO(note.text);
      break;
    case DataFileNews::Moved:
      DataFileMoved_TSCommIO(note.text);
      break;
    case DataFileNews::Closed:
      DataFileClosed_TSCommIO();
      break;
    case DataFileNews::CloseEnded:
      CloseEnded_TSCommIO();
      break;
    // Any other news is dropped silently; a new DataFileNews value needs its own case to be passed
    // on.
    default:
      break;
  }
}

}  // namespace

void RegisterRemoteFileListener() { AddDataFileListener(Hear); }

}  // namespace qm
