#pragma once
// Simulated Tarvix units on volumes inside a test's temporary folder, listed as the mounted
// volumes (the system's mount table left out) for as long as the rig lives.
#include <memory>
#include <string>
#include <vector>

#include "SimClock.h"
#include "SimTarvixUnit.h"
#include "TempDir.h"
#include "Volumes.h"

namespace qm::test {

class TarvixSimRig {
 public:
  TarvixSimRig() {
    qm::platform::SetVolumeFolder(dir.path());
    qm::platform::SetMountTableListed(false);
  }
  ~TarvixSimRig() {
    units.clear();
    qm::platform::ResetVolumeSettings();
  }
  TarvixSimRig(const TarvixSimRig&) = delete;
  TarvixSimRig& operator=(const TarvixSimRig&) = delete;

  // A unit on the volume "Orlu Tarvix <name>", on the rig's manual clock or in real time;
  // null when it cannot be started.
  qm::platform::SimTarvixUnit* Add(const std::string& name,
                                   qm::platform::SimTarvixConfig config = {},
                                   bool realTime = false) {
    config.VolumePath = dir.path() + "/Orlu Tarvix " + name;
    auto u = std::make_unique<qm::platform::SimTarvixUnit>(config, realTime ? nullptr : &clock);
    if (!u->Start()) return nullptr;
    units.push_back(std::move(u));
    return units.back().get();
  }

  TempDir dir;
  qm::platform::ManualSimClock clock;
  std::vector<std::unique_ptr<qm::platform::SimTarvixUnit>> units;
};

}  // namespace qm::test
