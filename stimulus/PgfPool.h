// stimulus/PgfPool.h
// The pool of stimulations and the defaults of new stimulus records.
#pragma once

// Fills a new stimulus-tree root with its defaults: version 1000, all 80 parameters stored,
// the sample limit, the version text and the parameter names "p1" .. "p10".
void FillDefaultRoot_PgfPool(void* root);
