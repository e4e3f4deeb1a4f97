// acquisition/IOControlsLink.h
// The I/O controls window (windows/IOControls) and its lookup tables (windows/Lookups) as the
// acquisition, the amplifier and the protocols reach them: redisplays, the DA values and the
// digital output word it keeps. The channel table itself is a record (Digitizer.h). The
// I/O controls install their procedures when they initialise (InitModule_IOControls), so that
// the modules below the windows name none of their headers. Until then nothing is redisplayed
// and no table is loaded; the DA values are kept in the channel table as present values in the
// channel's unit (a value in volts divided by the channel's factor, 0 for factor 0), reset to 0
// on request; a digital bit goes straight to the interface's output word within the usable bits.
#pragma once
#include <cstdint>

struct LookupTable;

namespace qm {

struct IOControlsHooks {
  void (*updateDigIn)(uint16_t word);  // shows the digital input word
  void (*refresh)();                   // redisplays the readings that changed
  void (*recreateSerial)();            // rebuilds the serial part after the settings changed
  void (*resetDacs)();                 // the stored DA voltages back to 0, redisplayed
  void (*updateUsers)();               // redisplays the user parameter fields
  void (*updateValue)(int32_t n);      // redisplays the field of user value n + 1
  // Sets DA channel dac: scaled takes value in the channel's unit, else in volts.
  void (*setDac)(int32_t dac, double value, bool scaled);
  double (*dacValue)(int32_t dac, bool scaled);
  void (*setDigital)(int32_t bit, bool high);
  // Chooses the default gain tables (setDefaults) and loads every table the settings name.
  void (*loadLookupTables)(bool setDefaults);
};

extern IOControlsHooks IOWindow;
// Puts every entry back to its default (tests).
void ResetIOWindow();

// The value the table gives for x (a voltage): that of the first entry (0 .. Last) whose
// voltage is below x, else that of entry Last + 1, also for an x that is not a number;
// `fallback` while the table is not loaded. The DA scaling, the input monitor and the I/O
// controls all read their tables this way.
double TableValue(double x, const LookupTable& table, double fallback);

}  // namespace qm
