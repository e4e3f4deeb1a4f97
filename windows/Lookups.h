#pragma once
// Lookup tables: amplifiers that are not controlled digitally report their current gain and
// filter bandwidth as a telegraph voltage, and sensors deliver voltages that map to values;
// step tables turn those voltages into values.

// Chooses the gain and bandwidth tables the program kind and amplifier need (only when
// setDefaults is TRUE), then loads every table the configuration names.
void LoadAllTables_Lookups(bool setDefaults);
