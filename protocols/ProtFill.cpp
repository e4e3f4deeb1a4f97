#include "ProtFill.h"

// stub: until ProtFill is built
void UpdatePgfList_ProtFill() {}
