// stimulus/PgfPool.h
// The pool of stimulations and the defaults of new stimulus records.
#pragma once

// Fills a new stimulus-tree root: version 1000, flag 1, the sample limit, the version text.
void FillDefaultRoot_PgfPool(void* root);
