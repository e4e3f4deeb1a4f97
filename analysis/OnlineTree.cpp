#include "OnlineTree.h"

// stub: until OnlineTree is built; room for the root's version and flags only.
int32_t RamSizes_OnlineTree[Levels_OnlineTree] = {16, 16, 16};
