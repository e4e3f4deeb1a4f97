#pragma once
// Drives one series through the sweep road in the protocol runner's calling order (set-up,
// start, a poll on every pass, resumption, display, end of series, reset after a stop), on a
// program clock the test owns. The simulated board's manual clock, when given, moves with it.
#include <cstdint>
#include <functional>
#include <string>

struct StimulationRecord;

namespace qm::platform {
class ManualSimClock;
}

namespace qm::test {

class SweepRoadRig {
 public:
  // Installs the rig's clock as the sweep road's program clock, and the board's clock, when
  // given, as the interface layer's (its no-samples timeout then counts simulated seconds,
  // however slowly a loaded or instrumented machine polls); the destructor puts back the
  // defaults.
  explicit SweepRoadRig(qm::platform::ManualSimClock* board = nullptr, double step = 1e-3);
  ~SweepRoadRig();
  SweepRoadRig(const SweepRoadRig&) = delete;
  SweepRoadRig& operator=(const SweepRoadRig&) = delete;

  double Now() const { return now_; }
  qm::platform::ManualSimClock* BoardClock() const { return board_; }
  // Moves the program clock (and the board's) on.
  void Advance(double seconds);

  struct Options {
    bool userSeries = true;
    bool demo = false;
    char label[32] = "";
    // Called at the start of every pass of the main loop with the pass number (from 0);
    // returning TRUE asks for a stop.
    std::function<bool(int64_t pass)> onPass;
    int64_t maxPasses = 2000000;
  };
  struct Result {
    bool setupFailed = false;   // a set-up or start returned FALSE
    bool stepFailed = false;    // a resumption returned FALSE
    bool stopped = false;
    int32_t sweepsDisplayed = 0;  // sweeps the road showed (qm::stimrun::SweepsShown)
    int64_t passes = 0;
  };
  // One series of the stimulation, from InitAqDescr_StimRun to EndOfSeries_StimRun.
  Result Run(StimulationRecord* stimulation, Options options);
  Result Run(StimulationRecord* stimulation) { return Run(stimulation, Options()); }

  // The same series a pass at a time, for a test whose own work serves the road as the main
  // loop's filter does (from within an export that polls the dialog loop, say): Begin, Pass
  // until it answers FALSE, Finish. A pass may be served from within another pass' onPass; the
  // outer pass then ends at once, its work done by the inner ones.
  void Begin(StimulationRecord* stimulation, Options options);
  bool Pass();
  bool Over() const { return over_; }
  Result Finish();

 private:
  qm::platform::ManualSimClock* board_;
  double step_;
  double now_ = 1000.0;
  // The series being run.
  StimulationRecord* stimulation_ = nullptr;
  Options options_;
  Result result_;
  int64_t shownBefore_ = 0;
  double minWait_ = 0.1;
  int32_t sweeps_ = 0;
  int32_t n_ = 1;
  bool startNext_ = true;
  bool stop_ = false;
  bool over_ = true;
};

}  // namespace qm::test
