/*
 * Defines the table of the oscilloscope window's item pointers, all null at start-up.
 */
#include "OsciBase.h"

DialogItem* ItemVector_OsciBase[44] = {};
