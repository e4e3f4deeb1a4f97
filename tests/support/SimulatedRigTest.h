#pragma once
// The whole program started on a board kind of the simulated rig, the model cell behind it, in
// a program folder of its own: a test per board kind, skipped where python3 has no numpy to read
// back what the program stored or exported.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "ControlDialog.h"
#include "ExportReaders.h"
#include "ITC.h"
#include "ITCBase.h"
#include "ProgramScript.h"
#include "TempDir.h"

namespace qm::test {

// A board kind, by the start dialog's radio button that chooses it.
struct SimulatedRig {
  const char* item;
  BoardType kind;
};

inline void PrintTo(const SimulatedRig& r, std::ostream* os) { *os << r.item; }

// The default rig's Tarvix unit and the simulated ITC-18, each test named by its radio button.
inline auto TarvixAndItc18() {
  return ::testing::Values(SimulatedRig{"Tarvix", Tarvix_ITCBase},
                           SimulatedRig{"ITC18", ITC18_ITCBase});
}
inline std::string RigItem(const ::testing::TestParamInfo<SimulatedRig>& i) { return i.param.item; }

class SimulatedRigTest : public ::testing::TestWithParam<SimulatedRig> {
 protected:
  void SetUp() override {
    if (!HavePythonModule("numpy")) GTEST_SKIP() << "python3 with numpy is not installed";
  }
  // FALSE until the program shows its control window with a data file open; then the board is
  // the rig's, simulated.
  bool OnTheRigWithADataFile() const {
    if (!ProgramScript::DataFileOpen() || !Dialog_ControlDialog.Shown) return false;
    EXPECT_EQ(GetBoardType_ITC(), rig.kind);
    EXPECT_TRUE(BoardIsSimulated_ITC());
    return true;
  }

  const SimulatedRig rig = GetParam();
  TempDir dir;
  ScopedEnv sim{"QUELLMAR_SIM", "tarvix cell"};  // as the program sets it
  const std::string home = dir.file("Program");
};

}  // namespace qm::test
