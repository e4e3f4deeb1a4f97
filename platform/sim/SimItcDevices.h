#pragma once
// Which simulated ITC boards answer the library, how they behave and what clock they run on.
// The library opens its boards here; tests and the demo configure them and reach an open
// board to fire its trigger or inject a fault.
//
// The environment variable QUELLMAR_SIM (a list of words separated by commas or blanks) is
// applied when the devices are first used and at every ResetSimItcDevices:
//   straight     DA looped straight to AD (no model cell)     cell        the model cell (default)
//   quiet        no noise on the cell                          seed=N      noise seed
//   itc-absent   the ITC library is not installed              itc-none    no ITC board answers
//   itc1600      rack 1 is an ITC-1600 (default: Mendrel)      racks=2     two racks
//   itc18-fifo=N ITC-18 FIFO size in samples
//   oskel        the trigger board on the digital port         eeproms     the amplifier EEPROMs
//   amp ...      a simulated amplifier on the ITC-18 and the rack (SimAmplifier.h has its words)
//   light, light=dg4, light=lambda10, light=deltaram   a photometry light source (SimLightSource.h)
// The model cell's elements, for the runs after the word (values as 10meg, 500meg, 30p, 0):
//   rs=R         series resistance (ohm)                       rp=R        membrane resistance
//   cp=C         membrane capacitance (F); cp=0: the plain resistor rs + rp
//   randles      an electrochemical cell: rs 100, rp (charge transfer) 1k, cp (double layer)
//                10u, read through a current monitor of 10 V/mA
// Each current sample is the cell's current over the sample: the mean over the time its DA value
// is held (a frame where the DA's slots repeat one word), ModelCell.h. The word "imon=mean" of
// older set-ups, which asked for that, is passed over with the other unknown words.
// Words of other simulators are ignored.
#include <cstdint>
#include <memory>
#include <string>

#include "SimClock.h"
#include "SimItcBoard.h"
#include "SimItcRack.h"

namespace qm::platform {

// Back to the defaults with QUELLMAR_SIM applied: every board closed and forgotten, the
// monotonic clock, the library present with no faults.
void ResetSimItcDevices();
// Applies a QUELLMAR_SIM text to the current configuration.
void ApplySimItcEnvironment(const char* text);

void SetSimItcConfig(SimItcKind kind, const SimItcConfig& config);  // for boards opened later
SimItcConfig GetSimItcConfig(SimItcKind kind);
// The clock for boards opened later; nullptr: the monotonic clock. Not owned.
void SetSimItcClock(SimClock* clock);
SimClock* GetSimItcClock();

// The open board or rack with that device number, or nullptr. Valid until it is closed.
SimItcBoard* FindSimItcBoard(SimItcKind kind, int32_t deviceNumber);
SimItcRack* FindSimItcRack(int32_t deviceNumber);
// A trigger pulse on every open board and rack.
void FireSimItcTrigger();

// The simulated boards a start may open.
enum class SimRigBoard { Itc16, Itc18, Itc1600, Tarvix };

// The model cell's current monitor (volts per ampere: 1e9 for the membrane cell, 1e4 with
// "randles") when a QUELLMAR_SIM text puts the cell behind the AD inputs 0 to 3 of the board
// (an ITC board unless "straight" comes after "cell", a Tarvix unit with "cell") and no
// simulated amplifier stands between; 0 otherwise.
double SimCurrentMonitorGain(const char* text, SimRigBoard board);
// Why the board cannot run the rig a QUELLMAR_SIM text asks for: the first word it does not
// take, named; empty when it takes every word.
std::string SimWordRefused(const char* text, SimRigBoard board);

// For the library: open and close the simulated device behind a device number.
std::shared_ptr<SimItcBoard> OpenSimItcBoard(SimItcKind kind, int32_t deviceNumber,
                                             int32_t& status);
void CloseSimItcBoard(SimItcKind kind, int32_t deviceNumber);
std::shared_ptr<SimItcRack> OpenSimItcRack(int32_t deviceNumber, int32_t fifoSamples,
                                           int32_t& status);
void CloseSimItcRack(int32_t deviceNumber);

}  // namespace qm::platform
