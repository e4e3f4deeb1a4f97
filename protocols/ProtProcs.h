// protocols/ProtProcs.h
// The protocol pool's primitives: creating protocols, inserting events with the defaults of
// their kind and the companions their structure needs, removing events with their blocks,
// nesting levels, and the keys a running protocol reacts to.
//
// Events are counted from 0 here; event i is child i + 1 of its protocol in the tree.
// Nesting: IF and REPEAT stand at level L; their bodies and their ELSIF, ELSE, END_IF and
// END_REPEAT lines at L + 1. Annotations take no part in level tests.
#pragma once
#include <cstdint>

#include "ProtTree.h"
#include "Tree.h"

// Forgets the pool (without freeing it; callers shut the tree down first) and resets the
// list positions: no tree, root, protocol or event; current, first and last event 0; 20
// event slots; 21 list lines; protocol button 1 active; scroll offset 0.
void InitEvents_ProtProcs();
// At program end: frees the pool's tree and forgets it (InitEvents_ProtProcs).
void ShutdownPool_ProtProcs();

// Appends an empty protocol to the pool, creating the pool first when there is none, and
// makes it current. FALSE when the tree or a record cannot be made.
bool AllocateProtocol_ProtProcs();

// Inserts one event of the kind as event index of the current protocol, with the defaults of
// its kind and the level its predecessor gives it; adds 1 to count on success.
bool AllocateSingleEvent_ProtProcs(ProtocolEventKind kind, int32_t index, int32_t& count);

// As the single form, and also inserts the companions: REPEAT and END_REPEAT around a Sweep
// (the REPEAT counting the sweeps of the sequence), END_REPEAT after a REPEAT, END_IF after an
// IF. Without a current protocol it first makes one and asks the user to name it ("Name of new
// Protocol:"). count is set to 0 and counts the events made; on failure nothing is left of
// the new events and count is 0.
bool AllocateEvent_ProtProcs(ProtocolEventKind kind, int32_t index, int32_t& count);

// Removes event index of the current protocol; an IF or REPEAT goes with its whole block
// (body, nested blocks, ELSIF and ELSE lines, closing END line). count is set to 0 and counts
// the events removed. Used by the editor's delete commands.
void DeallocateEvent_118(int32_t index, int32_t& count);

// Recomputes LastEvent_ProtBase and MaxEvents_ProtBase from the current protocol and lowers
// CurrentEvent_ProtBase to the last index when it is beyond.
void GetMaxEvents_ProtProcs();

// Makes the protocol (or nil) current. The event positions are kept (lowered to the new last
// event); Event_ProtBase becomes nil.
void SwitchProtocol_ProtProcs(ProtocolRecord* protocol);

// Level tests; FALSE for nil and for an annotation.
bool IsLowerLevel_ProtProcs(const ProtocolEventRecord* event, int32_t level);
bool IsLowerOrEqualLevel_ProtProcs(const ProtocolEventRecord* event, int32_t level);
bool IsEqualLevel_ProtProcs(const ProtocolEventRecord* event, int32_t level);
bool IsNotEqualLevel_ProtProcs(const ProtocolEventRecord* event, int32_t level);

// Sets kind, level and keyword, clears delay and switched-off flag, and writes the defaults
// of the kind over its parameter layout (bytes after the layout are left as they are: callers
// hand in zero-filled records). A kind above 49 gives FALSE and leaves the parameters alone.
bool FillDefaultEvent_ProtProcs(ProtocolEventRecord* event, ProtocolEventKind kind,
                                int16_t level);

// Makes the protocol current again after the pool changed under it (the editor shows it
// from its start).
void ActivateProtocol_ProtProcs(ProtocolRecord* protocol);
// Makes event n of the current protocol current (lowered to the last event).
void DoScroll_ProtProcs(int32_t n);

// Writes the six protocol buttons of the editor; with update also redraws them and refreshes
// the control window's protocol buttons.
void SetProtocolPool_ProtProcs(bool update);

// ---- keys --------------------------------------------------------------------------------

bool ValidateKey_ProtProcs(ProtocolKey key);  // the key code is above 1
void InvalidateKey_ProtProcs(ProtocolKey& key);
// Forgets the last key press, so that the next key test needs a new press.
void InvalidateLast_ProtProcs();
// Takes the terminal's last unconsumed keyboard key (codes 2..47) as the last key press and
// marks it consumed. Called once per pass of the runner.
void RecordLast_ProtProcs();
// TRUE when the last key press is a keyboard key and, unless any, equals the key. A key test
// (any FALSE) with an invalid key is FALSE. With show the editor's result line shows
// "Key = " and the last key's name (or "none").
bool IsLast_ProtProcs(ProtocolKey key, bool any, bool show);
// Decodes the comma-separated names of BreakKeys into BreakKeyList (at most eight keys; a
// single character that is no key name stands for itself) and rewrites BreakKeys as the
// names of the keys understood.
void BreakKeyNameToKeys_ProtProcs(SeriesParams& params);

// ---- the pool by name and by button ------------------------------------------------------

// Finds the protocol of exactly that name. A miss (or an empty name) is reported as
// " ## Protocol not found: " + the name in double quotes + " ## " (" ## Protocol name is
// empty ## "): report 1 as a console alert line, 2 as a modal alert, 0 not at all.
bool FindProtocolByName_ProtProcs(const char* name, int high, ProtocolRecord*& protocol,
                                  int32_t report);
// No protocol of the pool other than except has that name (compared whole, at most 31
// characters).
bool NameIsUnique_ProtProcs(const char* name, int high, const ProtocolRecord* except = nullptr);
// Ends macro recording and makes pool protocol index + offset the current and active one
// (refused while a protocol executes).
void SetProtocolByIndex_ProtProcs(int32_t index, int32_t offset);
// Selects the current protocol among the six buttons: 0 a page back, 1 a page forward, 2 the
// first, 3 the last protocol; 4 a new protocol (an empty one at the active button is reused
// and renamed); 5 button index with the offset; 6 the active button and offset as they are.
// A button that shows no protocol creates one named by the user ("Prot-" + count + 1
// proposed). Refused while a protocol executes (the previous item value is put back).
void ScrollProtocol_ProtProcs(int32_t mode, int32_t index, int32_t offset);
void DoBeginProtScroll_ProtProcs();
void DoLeftProtScroll_ProtProcs();
void DoRightProtScroll_ProtProcs();
void DoEndProtScroll_ProtProcs();
// A click on protocol button 1..6.
void DoSetProtocolPool_ProtProcs(int32_t button);
// Selects pool protocol n, or reports "Protocol[n] not found." and selects the last one.
void SetProtIndex_ProtProcs(int32_t n);
// The editor's protocol number field: its value n after the user's change, and what it shows.
void DoSetProtIndex_ProtProcs(int32_t n);
int32_t UpdateProtIndex_ProtProcs();
// Finds the protocol by name and, with start, selects it and runs it whole. FALSE when none.
bool TestProtocol_ProtProcs(const char* name, int high, bool start);

// ---- pool files, names, creating, copying, moving, deleting --------------------------------

// Replaces the pool by a ".pro" file: with ask the user chooses it (refused, FALSE, while the
// configuration is locked), else the configured file is read (an empty path: TRUE, nothing
// changes). With defaults, on a first start the amplifier's set-up protocols
// ("Setup_Protocols/Setup_<model>.pro" in the settings folder) are read and stored under the
// default protocol file name unless a file of that name exists. A file that cannot be read
// leaves the pool as it was. named: the configured file is one another program named now, not
// the start's: a missing file is refused (FALSE, told), and nothing is stored in its name.
bool Load_ProtProcs(bool ask, bool defaults, bool named = false);
bool DoLoad_ProtProcs();
// Stores the pool in a file the user chooses; refused for an empty pool, a locked
// configuration and a read-only pool.
bool Save_ProtProcs();
// Adds the protocols of another file; a name already in the pool is asked for anew, and a
// protocol whose name the user does not change is skipped.
void DoMerge_ProtProcs();
// Asks until the name is unique (except that protocol): with ask the user edits it first under
// "Name of new Protocol:"; "Protocol name must be unique!" offers "Cancel" and "New Name".
bool UniqueName_120(char* name, int high, const ProtocolRecord* except, bool ask);
// Names the empty protocol at the active button, or a new last protocol; FALSE for a name
// already taken or a read-only pool.
bool CreateNew_ProtProcs(const char* name, int high);
void DoNew_ProtProcs();
void DoCopy_ProtProcs();
void DoMove_ProtProcs();
void DoDelete_ProtProcs();
void DeleteProt_ProtProcs();
// The editor's name field after the user's entry (its text is the shown protocol name).
void DoName_ProtProcs();

namespace qm {
// The clock of the held buttons' auto-repeat (seconds); tests put their own in.
using ProtEditorClockProc = double (*)();
extern ProtEditorClockProc ProtEditorClock;
// The pool tree and root are made when missing.
bool EnsureProtocolPool();
// A tree for a new pool in the heap the pool does not use; AdoptPoolTree makes it the pool.
TreePtr DefineSparePoolTree(int& heap);
void AdoptPoolTree(TreePtr tree, ProtocolRootRecord* root, int heap);
// The level an event inserted as event `index` of the current protocol takes from the event
// before it (comments passed over): one deeper after an IF or a REPEAT, one less after an
// END_IF or END_REPEAT, the same after any other kind, 0 at the start.
int16_t LevelOfNewEvent(int32_t index);
}  // namespace qm

// ---- the event list ------------------------------------------------------------------------

// Inserts an event of the kind after (or at) the current event; the first event of an empty
// protocol (or one holding only an empty event) goes to index 0 (wasEmpty). EIS and CV events
// are wrapped into a loop of their own. index is the insertion index + 1.
bool InsertItem_ProtProcs(ProtocolEventKind kind, bool after, int32_t& index, bool& wasEmpty);
// Wraps event i into a REPEAT loop owned by name (count 1); on failure nothing it made stays.
bool InsertRepeatLoop_121(int32_t i, const char* name);
// The structure rules for inserting the kind after (or before) the current event: ELSIF and
// ELSE inside an IF block, no Series or Sweep within a Sweep loop. A broken rule is reported on
// the console; FALSE also while the user is still selecting.
bool InsertionAllowed_ProtProcs(ProtocolEventKind kind, bool after);
// The editor's insert lists, with the kind the chosen entry stands for.
void DoAppend_ProtProcs(uint8_t kind);
void DoInsertBefore_ProtProcs(uint8_t kind);
// Backward and forward searches for a block event (see the level rules above).
ProtocolEventRecord* FindPreviousEvent_ProtProcs(int32_t& position, int32_t level,
                                                 ProtocolEventKind kind, bool withSwitchedOff,
                                                 bool anyLevel, bool skipNested,
                                                 bool& sweepSeen);
ProtocolEventRecord* FindNextEvent_ProtProcs(int32_t& index, int32_t level, ProtocolEventKind kind,
                                             bool withSwitchedOff, bool anyLevel);
bool PrecedingProtSweep_115(int32_t position, int32_t level);
bool FollowingProtSweep_116(int32_t index, int32_t level);
void DoDeleteEvent_ProtProcs();
void DoMoveEvent_ProtProcs();
void DoDuplEvent_ProtProcs();
// Carries the current event's switched-off flag to its block.
void DoSkip_ProtProcs();
// The "Up" and "Down" buttons: a step, repeated while the mouse button is held.
void DoUp_ProtProcs();
void DoDown_ProtProcs();
void DoUpPage_ProtProcs();
void DoDownPage_ProtProcs();
void DoHome_ProtProcs();
// Makes the last event of the current protocol the current event.
void DoEnd_ProtProcs();
// The vertical extent of line `line` (0 the first line shown) of the editor's event list, in
// the window's coordinates; returns top. Without the list the values stay as they are.
int32_t GetRectCoords_ProtProcs(int32_t line, int32_t& top, int32_t& bottom);
// A click in the event list: the event on the clicked line becomes current and the editor is
// refreshed; a click above the first line makes the first shown event current, one below the
// last line the last event (both only set the index). Nothing while the list has room for one
// line only.
void MouseInEventList_ProtProcs();
// The editor came to the front: Copy copies the current protocol's events, Paste pastes
// protocol text.
void Activate_ProtProcs();
// The text of event i in the file form or the editor's numbered form ("Undefined" when it
// does not exist).
void EventToString_ProtProcs(int32_t i, bool fileForm, char* text, int high);
// Lists the current protocol on the console as the file holds it.
void DoListEvents_ProtProcs();
// Copies the current protocol's events as text to the clipboard.
void ToClipboard_112();
void DoToEnd_ProtProcs();
void DoStep_ProtProcs();

// ---- the editor's item procedures -------------------------------------------------------------
// Called after the user changed an item bound to a field of the current event; they do
// nothing for events of another kind, and most nothing while the user is still selecting.

void SetPgfOp_ProtProcs();
// The SetDAC and Value operation popups: the input operation (26, 28) sets the title text to
// "-- title --" when it was not chosen before; another operation clears a title and corrects
// the operand index for its family.
void SetDacOp_ProtProcs();
void SetValOp1_ProtProcs();
// The value operand and copy-target checks; a copy mode whose target fails empties it.
void SetValText1_ProtProcs();
void SetValOp2_ProtProcs();
void SetValText2_ProtProcs();
// A command text that addresses no item is refused and the previous text put back.
void SetMacroText_ProtProcs();
// A SetOneDig output above the highest usable one is lowered to it.
void CheckDigNumber_ProtProcs();
void DoPGFBreakKey_ProtProcs();
// The File check boxes: New Group, New Experiment, Update and Status exclude each other.
void DoNewGroup_ProtProcs();
void DoNewExperiment_ProtProcs();
void DoFileUpdate_ProtProcs();
void DoFileStatus_ProtProcs();
void DoCloseFile_ProtProcs();
// The sequence and protocol lists with the entry chosen (1..32 the pool entry, above it the
// index is asked for).
void DoPgfList_ProtProcs(int32_t entry);
void DoProtList_ProtProcs(int32_t entry);
// The Chain event's name field and "Edit" button.
void FindProtocol_ProtProcs();
void DoEditProt_ProtProcs();
// The IF operand sources and channels: a channel above the source's highest is lowered to it,
// and the channel list names the source's channels (AD inputs, "Dig-" n, the amplifier
// parameters, "Function " n, the user values' names) and offers no entry beyond them; the left
// source limits the operator. The right popup shows TRUE (17) and FALSE (18) as 6 and 7.
void CheckIfLSource_ProtProcs();
void CheckIfRSource_ProtProcs();
void DoIfLSource_ProtProcs();
int32_t UpdateIfRSource_ProtProcs();
void DoIfRSource_ProtProcs(int32_t shown);
void DoIfLChannel_ProtProcs();
void DoIfRChannel_ProtProcs();
// The "Edit" buttons: the equation editor or the input text of a value or SetDAC event, the
// trace-buffer equation, the analysis method of an Analysis event, the sequence of a Series
// or Sweep event (the vavar generator's editor comes to front).
void DoEdit_ProtProcs();
void SetDacDoEdit_ProtProcs();
void DoEditEquation_ProtProcs();
void DoEditOnline_ProtProcs();
void DoEditPgf_ProtProcs();
void SwitchToPGF_ProtProcs();
// The Thales EIS event mode and scan direction popups write their value to the event.
void DoSetEventMode_ProtProcs();
void DoSetThScanDir_ProtProcs();
// The Analysis mode popup: the method's name, its caption and "Edit" are active only for
// "Use Given Method" (1).
void SetOnline_ProtProcs();
// With the alternate filter layout (more than 16 traces), binds the single filter row to the
// trace or buffer chosen in the selector; with update the row is redrawn.
void SetDigFilter_ProtProcs(bool update);
// Names the entries of an AD channel list of the editor after the amplifier and board
// configuration; inputs the board does not have cannot be chosen.
void UpdateAdcMenu_ProtProcs(int32_t item);
// The SetAllDig pattern as a number and as bits: a change of one redraws the other.
void SetDigWord_ProtProcs();
void SetDigBits_ProtProcs();
// The SetOneDig output list offers "Dig-" 0 .. the highest usable output; the pattern rows get
// as many bits.
void CheckMaxDigBits_ProtProcs();
// The Wait key field is active only while "any key" is off.
void SetAnyKey_ProtProcs();
// Relabels the current protocol "Blocking" or "Non-blocking" when that changed.
void UpdateBlocking_ProtProcs();
// Brings the window chosen in the editor's "Switch to" popup to the front.
void SwitchToWindow_ProtProcs();
