// platform/sim/tarvix/SimTarvixDevices.h
// Simulated Tarvix units started from the words of QUELLMAR_SIM, so that the program finds
// them the way it finds real ones: by the driver's ordinary scan of the mounted volumes.
//   tarvix        one unit on the volume "Orlu Tarvix Sim"
//   tarvix-pair   a joined pair on "Orlu Tarvix Sim A" (master) and "Orlu Tarvix Sim B"
// The volumes go into the volume folder; without one, a folder of their own in the system's
// temporary folder becomes the volume folder, removed when the process ends (or, after a
// process that was killed, by the next one that makes such a folder). The units run in real
// time, or, when QUELLMAR_SIM_CLOCK is "manual" ("manual=N": N microseconds), on one manual
// clock that every reading moves on by a millisecond (N microseconds), so that the simulated time passes
// as fast as the program polls the units; their samples are the same either way. DA is looped
// straight to AD (the ITC words "cell" and "straight" choose the same for them); "oskel" and
// "eeproms" hang the trigger board and the amplifier EEPROMs on their user ports.
#pragma once
#include <string>
#include <vector>

#include "SimTarvixUnit.h"

namespace qm::platform {

// Starts the units the environment asks for, once per process; later calls do nothing.
// The driver calls it before every scan.
void StartSimTarvixFromEnvironment();

// Starts the units a QUELLMAR_SIM text asks for (each call adds its own), and returns them.
// They live until StopSimTarvixUnits or the end of the process.
std::vector<SimTarvixUnit*> StartSimTarvixUnits(const char* text);
void StopSimTarvixUnits();

// The manual clock the units started from the environment run on; null while they run in real
// time. Reading it (PeekNs) tells the simulated time they have covered.
ManualSimClock* ManualClockOfSimTarvixUnits();

}  // namespace qm::platform
