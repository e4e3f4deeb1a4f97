#pragma once
// Lookup tables: amplifiers that are not controlled digitally report their current gain and
// filter bandwidth as a telegraph voltage, and sensors deliver voltages that map to values;
// step tables turn those voltages into values. The tables lie in IO_Digitizer; this module
// fills them from lookup-table text files or from the tables built into the program.
//
// A lookup-table file is plain text (lines ended by CR, LF or CR LF, ';' starts a comment). Its
// first line may read "FACTOR = <number>"; every other line gives an entry: a voltage and a
// value. A gain table stores 1 / (factor × value given), any other table factor × value given.
#include <cstdint>

#include "Digitizer.h"

// Chooses the gain and bandwidth tables the program kind and amplifier need (only when
// setDefaults is TRUE), then loads every table the configuration names.
void LoadAllTables_Lookups(bool setDefaults);

// Reads the table file at path (a 256-character field) into table; looks for the file also in
// the "LookupTables" folder of the common path, and then leaves only the bare file name in
// path. The table's Loaded flag becomes the result.
bool LoadTable_Lookups(char* path, LookupTable& table, bool isGain);

// Lets the user pick files until one loads; FALSE when the user cancels (path unchanged),
// TRUE with path set to the file that loaded.
bool SelectAndLoadTable_Lookups(const char* prompt, char* path, LookupTable& table, bool isGain);

// The place where a table file of path's name is looked for: the common path, "LookupTables"
// and the file name part of path (out: 256 characters).
void DefaultPath_Lookups(const char* path, char* out);

// x clamped into the range of the table's values (Loaded plays no part). A table of fewer than
// two entries gives x back.
double CheckBounds_Lookups(double x, const LookupTable& table);

// The next table value above (up) or below x; a table of fewer than two entries gives x back.
double NextEntry_Lookups(double x, const LookupTable& table, bool up);

// The built-in tables.
void FillArvelGainTable_Lookups(LookupTable& table);
void FillAxon200GainTable_Lookups(LookupTable& table);
void FillAxon200BandwTable_Lookups(LookupTable& table);
void FillIlvoGainTable_Lookups(LookupTable& table);

// The value table gives for the voltage x; fallback when the table is not loaded.
double TableValue_Lookups(double x, const LookupTable& table, double fallback);
