// data/tree/TreeDefs.h
// Brings up the modules that define the record layouts of the trees of a data file.
#pragma once

void Body_TreeDefs();
