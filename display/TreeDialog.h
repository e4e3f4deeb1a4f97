// display/TreeDialog.h
// The "Replay" window: the data tree of the open data file as a graphical tree view with its
// level lists, scroll buttons, mark and unmark buttons and show-children buttons. It maps clicks
// and button presses to tree-view actions, keeps the level limits, repeats held scroll buttons
// and queues the presses that arrive while a replay walk runs. Every selection change goes to
// the replay operations (TreeProcs), which show and analyse the target.
#pragma once
#include <cstdint>

#include "ModDialog.h"

extern DialogRecord Dialog_TreeDialog;
// Item 0 is the template; items 1 .. 31 are the window's items.
extern DialogItem* ItemVector_TreeDialog[32];

namespace qm::tree {
enum Item : int32_t {
  kTreeSelect = 1,
  kShowIt = 2,
  kMarkIt = 3,
  kUnmarkIt = 4,
  kShowChildren = 5,
  kHideChildren = 6,
  kNameString = 7,
  kMarkByName = 8,
  kText = 9,
  kLabel = 10,
  kLowShow = 11,
  kHighShow = 12,
  kTracing = 13,
  kVisible = 14,
  kApplyVisible = 15,
  kRate = 16,
  kLowShowH = 17,
  kHighShowH = 18,
  kTracingH = 19,
  kVisibleH = 20,
  kRateH = 21,
  kScrollLeft = 22,
  kScrollRight = 23,
  kScrollHome = 24,
  kScrollPageUp = 25,
  kScrollUp = 26,
  kScrollDown = 27,
  kScrollPageDown = 28,
  kScrollEnd = 29,
  kResizeRectDown = 30,
  kWindowSwitch = 31
};
inline constexpr int32_t kItemCount = 31;
inline constexpr int32_t kStackSize = 10;

// Scroll presses queued while a replay walk ran, oldest first.
int32_t QueuedPresses(int32_t* items, int32_t capacity);

// The program clock a held scroll button repeats by; tests replace it to run a held button
// without waiting.
using ReplayClockProc = double (*)();
extern ReplayClockProc ReplayClock;

// Makes the node the selection at its own level, also a level the limits do not show: the
// view shows the node that stands for it (its first descendant on the lowest shown level, or
// its ancestor on the highest) until a step in the view or a new selection moves it.
void SelectAtItsLevel(void* node);
}  // namespace qm::tree

// Creates the trees of the open data file when they are missing, the window and the tree view;
// FALSE, without a message of its own, when one of them cannot be made.
bool Initialize_TreeDialog();
// Tree-view module initialised, window record cleared, scroll stack empty.
void InitModule_TreeDialog();
void Shutdown_TreeDialog();

void ScaleDialogPos_TreeDialog(bool read);
// Shows the window when a data file is open.
void ShowWindow_TreeDialog();
void BringToFront_TreeDialog();
void FileOpenedOrMerged_TreeDialog();
void FileClosed_TreeDialog();

// Makes the node the tree view's anchor and current node at the node's level and redraws the
// view, clearing it first when clear is TRUE.
void NewSelection_TreeDialog(void* node, bool clear);
// Rebuilds the tree view from the data tree and draws it from its anchor.
void ResetTreeWindow_TreeDialog();
// The tree is drawn again where it shows a sweep as recording that the data file now keeps (or
// that went): its box shows its label again.
void RecordingKept_TreeDialog();
// Draws the tree view from its anchor showing the current node.
void ResetSelection_TreeDialog();
// Steps to the first child while the level is below "Tracing".
void MoveRight_TreeDialog(int32_t level);
// Steps to the parent once for each level from the given one up to "Tracing".
void MoveLeft_TreeDialog(int32_t level);
// Lets the tree view follow a replay walk that reached node (a child of parent) at level.
void MoveSelection_TreeDialog(void* parent, void* node, int32_t level, bool step);

// Places the tree view and the scroll buttons for the window's present size.
void FillWindowAndScrollFields_36();
