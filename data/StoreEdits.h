// data/StoreEdits.h
// Edits of the open data file that the user or a partner is told are stored (a label, a
// comment, a text, a marker) reach the disk at once, as a sweep's records do: the changed
// record is written in place in its tree file and synced, a new marker appended, and a tree
// whose file is not in step with it is written whole by the set's own safe store. An edit that
// cannot be stored is refused with its cause, and the caller takes it back.
//
// The module also keeps the cause of the last failed store of a running series (the samples or
// the trees of a sweep that did not reach the disk), which the series' end tells the notebook
// and the batch partner, and which refuses edits that would wait for that series' stores.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

#include "Tree.h"

// Why the open data file takes no edit at all ("no data file is open", "the data file is open
// read-only"); empty when it takes one.
std::string EditRefusal_StoreEdits();

// Puts the changed record `node` of the open set's data tree (a label, a text, a comment) on
// the disk. FALSE with the cause when it cannot be stored; the caller then gives the record its
// old contents back. TRUE also when the set keeps nothing yet (a set without a sweep is not
// kept) and, while a series is recorded, for a record of that series or when the trees wait
// for the series' next store, which writes them whole.
bool StoreRecord_StoreEdits(void* node, std::string& cause);

// The marker tree after a change of one marker: `Changed` (its fields), `Added` (it is new) or
// `Removing` (it is about to be deleted: stored without it, then the caller deletes it). FALSE
// with the cause when the change cannot be stored; the caller takes it back (a new marker is
// deleted, a changed one gets its fields back, one to be deleted stays).
enum class MarkerChange { Changed, Added, Removing };
bool StoreMarker_StoreEdits(void* marker, MarkerChange change, std::string& cause);

// The set's trees after an edit that added records or changed many (the results of the Replay
// menu, compressions, collapses, zero offsets, a graph or histograms stored as a series): the
// edit is done, and the trees are written whole as after a delete, so that it is on the disk
// before it is told done and the set's tree files list the same records. A set open read-only
// keeps such edits in memory (told by the caller); with "After Update File" the trees wait for
// the update, and while a series records, for the series' next store. FALSE when the store
// failed: the store told why, and a partner's line that made the edit is answered done, not
// stored; `cause`, when given, takes why.
bool StoreTrees_StoreEdits(std::string* cause = nullptr);

// What the user is shown from the making of the object on (alert lines and modal alerts),
// each once, as one clause: the cause a failed store leaves in the layers below.
class Said_StoreEdits {
 public:
  Said_StoreEdits();
  std::string Text() const;
  // The alert lines shown since, then the modal alerts, each made one line by `line` and kept
  // once; lines made empty are left out.
  std::vector<std::string> Lines(std::string (*line)(const std::string&)) const;

 private:
  size_t lines_, modal_;
};

// The cause of a failed store of the running series: what the layers below said (since the
// store began) and the data file. The first one of a series is kept; a new series clears it.
void NoteFailure_StoreEdits(const std::string& said);
const std::string& Failure_StoreEdits();
void ClearFailure_StoreEdits();
