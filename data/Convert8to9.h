#pragma once
// The conversion of version-8 data files, and of version-8 stimulus trees into the current
// stimulus tree.
#include "Tree.h"

// Converts a version-8 ".pgf"/".pul" pair into new stimulus and data trees; with store the old
// files are kept under their "_v8" names and the new trees stored under the old names. The new
// trees belong to the caller, also after a failure (then partly built, or nil).
bool PulAndPgf_Convert8to9(const char* pgfPath, const char* pulPath, TreePtr& stimTree,
                           void*& stimRoot, TreePtr& dataTree, void*& dataRoot, bool store);

// Converts a version-8 ".pgf" file alone into a new stimulus tree, defined in heapName (nil: the
// pool conversion's own heap), with the file kind "PGF" in the version question. A caller that
// has asked that question itself (IsOldPgfVersion_Convert8to9) passes versionAsked so that the
// user is not asked twice.
bool Pgf_Convert8to9(const char* pgfPath, TreePtr& stimTree, void*& stimRoot, bool store,
                     const char* heapName = nullptr, bool versionAsked = false);

// The question whether a file of this root version is to be converted: version 8 converts
// without a question, an older one too when silent; any other asks with label naming the file
// kind, "Skip" being the default. TRUE means convert.
bool IsOldPgfVersion_Convert8to9(int32_t version, const char* label, bool silent);
bool IsOldPulVersion_Convert8to9(int32_t version, const char* label, bool silent);

// Creates the root of the current stimulus tree newTree (which must be empty), fills it with
// the pool defaults and converts every sequence of the version-8 root into a stimulation, in
// order, so that the k-th old sequence becomes the k-th stimulation. FALSE at the first record
// that cannot be created; what was made stays in newTree.
bool ConvertStimRoot_12(void* oldRoot, TreePtr newTree, void*& newRoot);

// Module initialisation, in the fixed start-up order.
void InitOldModules_Convert8to9();
