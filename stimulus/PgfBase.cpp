#include "PgfBase.h"

void* PgfPoolRoot_PgfBase = nullptr;

void InitModule_PgfBase() { PgfPoolRoot_PgfBase = nullptr; }
