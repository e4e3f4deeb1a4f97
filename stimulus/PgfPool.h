// stimulus/PgfPool.h
// The pool of stimulations (only what the data file needs so far).
#pragma once

// Fills a new stimulus-tree root: version 1000, flag 1, sample limit, program version text.
void FillDefaultRoot_PgfPool(void* root);
