// stimulus/PgfPool.h
// The pool of stimulations (the ".pgf" file the user edits) and the defaults of new stimulus
// records. Every module that makes a stimulus record calls the fillers first and then changes
// single fields.
#pragma once
#include <cstdint>

#include "Tree.h"

struct StimRootRecord;
struct StimulationRecord;
struct StimChannelRecord;
struct StimSegmentRecord;

// Fills a new stimulus-tree root with its defaults: version 1000, all 80 parameters stored,
// the sample limit, the version text and the parameter names "p1" .. "p10". Nothing for nil.
void FillDefaultRoot_PgfPool(void* root);
// Zeroes the record and sets the defaults of a new sequence named name (cut to 31 characters).
void FillDefaultStimulation_PgfPool(StimulationRecord* stimulation, const char* name);
// Zeroes the record and sets the defaults of a new channel; its DA and AD channels and the
// StimScale bit come from the configuration in the patch-clamp and potentiostat kinds.
void FillDefaultChannel_PgfPool(StimChannelRecord* channel);
// Zeroes the record and sets the defaults of a new segment: 10 ms, or two sample intervals of
// the given stimulation (may be nil) when that is longer.
void FillDefaultStimSegment_PgfPool(const StimulationRecord* stimulation,
                                    StimSegmentRecord* segment);
// Appends a default sequence (one channel, three segments) to root. Nil as soon as a node
// cannot be created; nodes made so far stay in the tree.
StimulationRecord* GenDefStimulus_PgfPool(TreePtr tree, void* root, const char* name);

// Loads the pool named by the setting PgfFile at start; relativePaths: the configuration was
// stored with relative paths, so a missing folder is not reported.
bool LoadDefPool_PgfPool(bool relativePaths);

// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_PgfPool();
