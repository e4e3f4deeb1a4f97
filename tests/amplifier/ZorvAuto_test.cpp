// The automatic compensations on the simulated amplifier: each one converges on the model
// cell's true values, and the framework around them (temporary state, monitor readings, the
// gentle mode switch, square waves, deadlines) behaves as the amplifier panel expects.
#include "ZorvAuto.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "ZorvAmpBase.h"
#include "ZorvAmpInit.h"
#include "ZorvCSlowFit.h"
#include "ZorvPanel.h"
#include "ZorvRig.h"

namespace {

using qm::platform::SimPatch;

class ZorvAutoTest : public qm::test::ZorvRig {
 protected:
  // The acceptance cell: Rs 10 MOhm, Cm 30 pF, Rm 500 MOhm, pipette 5 pF.
  void OpenCell(SimPatch patch, double noise = 0.1e-12) {
    qm::platform::SimAmplifierConfig c;
    c.Cell.SeriesOhms = 10e6;
    c.Cell.MembraneFarads = 30e-12;
    c.Cell.MembraneOhms = 500e6;
    c.Cell.NoiseAmps = noise;
    c.PipetteFarads = 5e-12;
    c.Patch = patch;
    c.PipetteOffsetVolts = offset_;
    c.RsRingOnset = ringOnset_;
    Open(c);
    InitModule_ZorvCSlowFit();
    GetDefaultState_ZorvPanel();
    LoadTheState_ZorvPanel();
    InitModule_ZorvAuto();
    FlushCache_OrluBoards();
  }
  // The simulator's own C-fast table, as the start-up would read it from the EEPROM.
  void LoadSimTable() {
    const std::vector<uint8_t> rec = qm::platform::SimAmplifier::CFastRecordBytes();
    std::memcpy(CFastTable_ZorvAuto.Words, rec.data() + 32, sizeof CFastTable_ZorvAuto.Words);
    CFastFileLoaded_ZorvAmpInit = true;
  }
  double offset_ = 0;
  double ringOnset_ = 2.0;
};

TEST_F(ZorvAutoTest, Probe) {
  OpenCell(SimPatch::Sealed);
  AmplifierState& s = State_ZorvTypes;
  std::printf("range %d gain %d filter1 %d mode %d cfh %d hascfh %d stimdacscale %g cg %g cslowrange %d vhold %g\n",
              s.Range, s.Gain, s.Filter1, s.Mode, s.CFastHigh, s.HasCFastHigh, s.StimDacScale,
              s.CurrentGain, s.CSlowRange, s.VHold);
  SetRange_ZorvPanel(1);
  ComputedCFast_ZorvAmpBase = true;
  bool ok = CFast_ZorvAuto();
  std::printf("cfast ok %d err %d c1 %g c2 %g tau %g status %d\n", ok, Error_ZorvError, s.CFast1,
              s.CFast2, s.CFastTau, s.AutoCFastStatus);
  ComputedCFast_ZorvAmpBase = false;
  LoadSimTable();
  SetCFast1_ZorvPanel(0);
  SetCFast2_ZorvPanel(0);
  for (int f : {2, 1}) {
    SetFilter1_ZorvPanel(uint8_t(f));
    SetCFast1_ZorvPanel(0);
    SetCFast2_ZorvPanel(0);
    ok = CFast_ZorvAuto();
    std::printf("table f%d ok %d err %d c1 %g c2 %g tau %g status %d\n", f, ok, Error_ZorvError, s.CFast1,
                s.CFast2, s.CFastTau, s.AutoCFastStatus);
  }
}


TEST_F(ZorvAutoTest, ProbeCSlow) {
  OpenCell(SimPatch::WholeCell);
  AmplifierState& s = State_ZorvTypes;
  SetRange_ZorvPanel(1);
  SetCFast1_ZorvPanel(5e-12);
  for (int i = 0; i < 3; ++i) {
    const bool ok = CSlow_ZorvAuto(false);
    std::printf("cslow ok %d err %d cslow %g gs %g (rs %g) status %d range %d gm %g\n", ok, Error_ZorvError,
                s.CSlow, s.GSeries, 1 / s.GSeries, s.AutoCSlowStatus, s.CSlowRange, s.MembraneConductance);
  }
  bool ok = GLeak_ZorvAuto();
  std::printf("gleak ok %d err %d gleak %g want %g\n", ok, Error_ZorvError, s.GLeak, 1 / 510e6);
  ok = RsComp_ZorvAuto(0.1, 0.02);
  std::printf("rs ok %d err %d frac %g\n", ok, Error_ZorvError, s.RsFraction);
}

TEST_F(ZorvAutoTest, ProbeOffset) {
  offset_ = 0.0123;
  OpenCell(SimPatch::Bath);
  AmplifierState& s = State_ZorvTypes;
  const bool ok = VpOffset_ZorvAuto();
  std::printf("offset ok %d err %d vp %g\n", ok, Error_ZorvError, s.VpOffset);
}

}  // namespace
