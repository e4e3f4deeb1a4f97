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

// Forgets the pool (without freeing it; callers shut the tree down first) and resets the
// list positions: no tree, root, protocol or event; current, first and last event 0; 20
// event slots; 21 list lines; protocol button 1 active; scroll offset 0.
void InitEvents_ProtProcs();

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
// No protocol of the pool has that name.
bool NameIsUnique_ProtProcs(const char* name, int high);
// Ends macro recording and makes pool protocol index + offset the current and active one
// (refused while a protocol executes).
void SetProtocolByIndex_ProtProcs(int32_t index, int32_t offset);
// Switches the protocol buttons: 0 page left, 1 page right, 2 first page, 3 last page,
// 5 to pool protocol index + offset.
void ScrollProtocol_ProtProcs(int32_t command, int32_t index, int32_t offset);
void DoBeginProtScroll_ProtProcs();
void DoLeftProtScroll_ProtProcs();
void DoRightProtScroll_ProtProcs();
void DoEndProtScroll_ProtProcs();
// Makes the last event of the current protocol the current event.
void DoEnd_ProtProcs();
