// Random protocols run by the protocol runner, pass by pass on a clock the test moves in fixed
// ticks, against an interpretation of the same protocol written here from its block structure
// (loops, branches, breaks, jumps and calls, each event's delay and the pass it runs in). The
// generator and the interpretation work on a tree of blocks; the runner sees the flat list of
// events with levels that the editor would build from it. A failing case prints its seed and
// its protocol; the environment variables QM_SEED and QM_CASES run other and more cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ANSIBase.h"
#include "Alert.h"
#include "ProtBase.h"
#include "ProtProcs.h"
#include "ProtRun.h"
#include "ProtTestSetup.h"
#include "ProtTree.h"
#include "ProtocolEvents.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"

namespace K = qm::ProtKind;

namespace {

// ---- the protocol as blocks -----------------------------------------------------------------

// Times are whole ticks of the test clock, so that every sum is exact.
constexpr double kTick = 0.125;
// A wait for the user ends this many passes after it began: the control window's state
// goes back from wait to none.
constexpr int kHeldPasses = 3;

struct Node;
using Block = std::vector<Node>;

struct Node {
  enum Kind { Dig, Ampl, Wait, Repeat, If, BreakRepeat, BreakIf, Call, Goto, Mark } kind = Dig;
  int word = 0;           // Dig: the word written, which names the event in the record
  int delay = 0;          // ticks
  bool off = false;       // switched off: passed over
  int waitMode = 1;       // Wait: 0 from now, 1 on the grid, 2 for the user, 3 for a key
  bool anyKey = false;    // Wait for a key: any key, not only "k"
  int waitTicks = 0;
  int count = 1;          // Repeat
  int period = 0, inc = 0;
  std::vector<bool> conditions;  // If: the IF and each ELSIF
  bool hasElse = false;
  std::vector<Block> bodies;     // Repeat: one; If: one per condition, then the ELSE body
  int target = 0;                // Call: the subroutine; Goto/Mark: the label
  bool plain = false;            // Call: a chain that does not return
};

struct Case {
  Block main;
  std::vector<Block> subs;  // called as "S0", "S1", ...; S<i> calls only S<j> with j > i
};

std::string Describe(const Block& block, int level, std::ostringstream& out);

std::string Describe(const Case& c) {
  std::ostringstream out;
  out << "Main:\n";
  Describe(c.main, 1, out);
  for (size_t i = 0; i < c.subs.size(); ++i) {
    out << "S" << i << ":\n";
    Describe(c.subs[i], 1, out);
  }
  return out.str();
}

std::string Describe(const Block& block, int level, std::ostringstream& out) {
  for (const Node& n : block) {
    out << std::string(size_t(level) * 2, ' ') << (n.off ? "(off) " : "");
    switch (n.kind) {
    case Node::Dig: out << "Dig " << n.word; break;
    case Node::Ampl: out << "Amplifier"; break;
    case Node::Wait:
      if (n.waitMode == 2) out << "Wait for the user";
      else if (n.waitMode == 3) out << "Wait for " << (n.anyKey ? "any key" : "the key k");
      else out << "Wait mode " << n.waitMode << " " << n.waitTicks * kTick << " s";
      break;
    case Node::Repeat: out << "REPEAT " << n.count << " period " << n.period * kTick << " inc " << n.inc * kTick; break;
    case Node::If: out << "IF " << n.conditions[0]; break;
    case Node::BreakRepeat: out << "BREAK repeat"; break;
    case Node::BreakIf: out << "BREAK if"; break;
    case Node::Call: out << (n.plain ? "Chain to S" : "Call S") << n.target; break;
    case Node::Goto: out << "GOTO L" << n.target; break;
    case Node::Mark: out << "MARK L" << n.target; break;
    }
    if (n.delay > 0) out << "  delay " << n.delay * kTick;
    out << "\n";
    if (n.kind == Node::Repeat) {
      Describe(n.bodies[0], level + 1, out);
      out << std::string(size_t(level) * 2, ' ') << "END_REPEAT\n";
    } else if (n.kind == Node::If) {
      for (size_t b = 0; b < n.bodies.size(); ++b) {
        if (b > 0) {
          out << std::string(size_t(level) * 2, ' ');
          if (b < n.conditions.size()) out << "ELSIF " << n.conditions[b] << "\n";
          else out << "ELSE\n";
        }
        Describe(n.bodies[b], level + 1, out);
      }
      out << std::string(size_t(level) * 2, ' ') << "END_IF\n";
    }
  }
  return {};
}

// ---- the generator --------------------------------------------------------------------------

class Generator {
 public:
  // chains: plain chains may come (stepping leaves them out: it ends in the chained protocol).
  explicit Generator(uint32_t seed, bool chains = true) : rng_(seed), chains_(chains) {}

  Case Make() {
    Case c;
    const int subs = Uniform(0, 2);
    c.subs.resize(size_t(subs));
    for (int i = subs - 1; i >= 0; --i) {
      sub_ = i;
      subs_ = subs;
      c.subs[size_t(i)] = MakeBlock(0, false, false, 4);
    }
    sub_ = -1;
    subs_ = subs;
    c.main = MakeBlock(0, false, false, 7);
    return c;
  }

 private:
  int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool Chance(int percent) { return Uniform(1, 100) <= percent; }

  Block MakeBlock(int depth, bool inRepeat, bool inIf, int maxLength) {
    Block b;
    const int length = Uniform(depth == 0 ? 1 : 0, maxLength);
    for (int i = 0; i < length; ++i) {
      Node n;
      const int pick = Uniform(0, 99);
      if (pick < 30) {
        n.kind = Node::Dig;
        n.word = ++words_;
        if (Chance(40)) n.delay = Uniform(1, 8);
        n.off = Chance(10);
      } else if (pick < 38) {
        n.kind = Node::Ampl;
        if (Chance(25)) n.delay = Uniform(1, 4);
      } else if (pick < 50) {
        n.kind = Node::Wait;
        n.waitMode = Uniform(0, 5) == 0 ? Uniform(2, 3) : Uniform(0, 1);
        n.anyKey = n.waitMode == 3 && Chance(30);
        n.waitTicks = Uniform(0, 12);
        if (Chance(25)) n.delay = Uniform(1, 4);
      } else if (pick < 64 && depth < 3) {
        n.kind = Node::Repeat;
        n.count = Uniform(1, 3);
        if (Chance(50)) n.period = Uniform(1, 24);
        if (Chance(30)) n.inc = Uniform(1, 4);
        n.bodies.push_back(MakeBlock(depth + 1, true, false, 4));
      } else if (pick < 78 && depth < 3) {
        n.kind = Node::If;
        const int conditions = Uniform(1, 3);
        for (int k = 0; k < conditions; ++k) n.conditions.push_back(Chance(50));
        n.hasElse = Chance(50);
        for (int k = 0; k < conditions + (n.hasElse ? 1 : 0); ++k)
          n.bodies.push_back(MakeBlock(depth + 1, inRepeat, true, 3));
      } else if (pick < 83 && inRepeat) {
        n.kind = Node::BreakRepeat;
      } else if (pick < 88 && inIf) {
        n.kind = Node::BreakIf;
      } else if (pick < 94 && sub_ + 1 < subs_) {
        n.kind = Node::Call;
        n.target = Uniform(sub_ + 1, subs_ - 1);
        n.plain = Chance(25) && chains_;
      } else if (pick < 100 && i + 1 < length) {
        // A jump forwards within this block: the events up to its mark are passed over.
        n.kind = Node::Goto;
        const int label = ++labels_;
        n.target = label;
        b.push_back(n);
        Block skipped = MakeBlock(depth, inRepeat, inIf, 2);
        for (Node& s : skipped) b.push_back(s);
        n = Node{};
        n.kind = Node::Mark;
        n.target = label;
      } else {
        n.kind = Node::Dig;
        n.word = ++words_;
      }
      b.push_back(n);
    }
    return b;
  }

  std::mt19937 rng_;
  const bool chains_;
  int words_ = 0;
  int labels_ = 0;
  int sub_ = -1;
  int subs_ = 0;
};

// ---- the flat list the runner sees ------------------------------------------------------------

std::string SubName(int i) { return "S" + std::to_string(i); }
std::string LabelName(int i) { return "L" + std::to_string(i); }

// The key of that name.
ProtocolKey KeyOf(const char* name) {
  SeriesParams p{};
  Assign_Strings(p.BreakKeys, name, 79);
  BreakKeyNameToKeys_ProtProcs(p);
  return p.BreakKeyList[0];
}

// Typed by the user.
void Type(const char* name) {
  const ProtocolKey key = KeyOf(name);
  LastKeyCode_ANSIBase = key.KeyCode;
  LastCharacter_ANSIBase = char(key.Char);
}

// Before each pass: a wait for the user (or for a key) that has lasted kHeldPasses passes
// ends; a wait for "k" first gets a "q", which must not end it.
void LetGo(int& held) {
  if (State_StimBase.RunState != 1) {
    held = 0;
    return;
  }
  ++held;
  const bool key = Run_5.AwaitAnyKey || Run_5.AwaitedKey.KeyCode > 1;
  if (key && held == 1 && !Run_5.AwaitAnyKey) Type("q");
  if (held < kHeldPasses) return;
  held = 0;
  if (key) Type("k");
  else State_StimBase.RunState = 0;
}

void Flatten(const Block& block, int16_t level) {
  for (const Node& n : block) {
    auto add = [&](ProtocolEventKind kind, int16_t l,
                   const std::function<void(ProtocolEventRecord&)>& edit) {
      return qm::test::AddProtocolEvent(kind, l, [&](ProtocolEventRecord& e) {
        if (edit) edit(e);
      });
    };
    ProtocolEventRecord* e = nullptr;
    switch (n.kind) {
    case Node::Dig:
      e = add(K::SetAllDig, level, [&](ProtocolEventRecord& r) { r.Params.Digital.DigWord = int16_t(n.word); });
      break;
    case Node::Ampl:
      e = add(K::Amplifier, level, nullptr);
      break;
    case Node::Wait:
      e = add(K::Wait, level, [&](ProtocolEventRecord& r) {
        r.Params.Wait.WaitMode = uint8_t(n.waitMode);
        r.Params.Wait.WaitTime = n.waitTicks * kTick;
        r.Params.Wait.WaitKey = KeyOf("k");
        r.Params.Wait.AnyKey = n.anyKey ? 1 : 0;
      });
      break;
    case Node::Repeat:
      e = add(K::Repeat, level, [&](ProtocolEventRecord& r) {
        r.Params.Repeat.RepeatMode = 0;
        r.Params.Repeat.RepeatCount = n.count;
        r.Params.Repeat.RepeatPeriod = n.period * kTick;
        r.Params.Repeat.RepeatPeriodInc = n.inc * kTick;
      });
      break;
    case Node::If:
      e = add(K::If, level, [&](ProtocolEventRecord& r) { r.Params.If.IfLeftSource = n.conditions[0] ? 17 : 18; });
      break;
    case Node::BreakRepeat:
      e = add(K::Break, level, [](ProtocolEventRecord& r) { r.Params.Break.BreakTarget = 1; });
      break;
    case Node::BreakIf:
      e = add(K::Break, level, [](ProtocolEventRecord& r) { r.Params.Break.BreakTarget = 2; });
      break;
    case Node::Call:
      e = add(K::Chain, level, [&](ProtocolEventRecord& r) {
        Assign_Strings(r.Params.Text.Text, SubName(n.target).c_str(), 79);
        r.Params.Text.Flag1 = n.plain ? 0 : 1;
      });
      break;
    case Node::Goto:
    case Node::Mark:
      e = add(n.kind == Node::Goto ? K::Goto : K::GotoMark, level, [&](ProtocolEventRecord& r) {
        Assign_Strings(r.Params.Text.Text, LabelName(n.target).c_str(), 79);
      });
      break;
    }
    e->Delay = n.delay * kTick;
    e->SwitchedOff = n.off;
    if (n.kind == Node::Repeat) {
      Flatten(n.bodies[0], int16_t(level + 1));
      add(K::EndRepeat, int16_t(level + 1), nullptr);
    } else if (n.kind == Node::If) {
      for (size_t b = 0; b < n.bodies.size(); ++b) {
        if (b > 0 && b < n.conditions.size())
          add(K::Elsif, int16_t(level + 1), [&](ProtocolEventRecord& r) { r.Params.If.IfLeftSource = n.conditions[b] ? 17 : 18; });
        else if (b > 0)
          add(K::Else, int16_t(level + 1), nullptr);
        Flatten(n.bodies[b], int16_t(level + 1));
      }
      add(K::EndIf, int16_t(level + 1), nullptr);
    }
  }
}

// ---- the interpretation ---------------------------------------------------------------------

// What a run does: (tick, what) in order.
using Record = std::vector<std::pair<int64_t, std::string>>;

class Interpreter {
 public:
  explicit Interpreter(const Case& c) : case_(c) {}

  Record Run() {
    // The first pass runs at tick 0.
    Exec(case_.main);
    record_.emplace_back(0, "end in " + protocol_);
    return record_;
  }

 private:
  // How a block ended: normally, by a BREAK of a loop or an IF, by a jump to a label, or the
  // run ended (a chained protocol came to its end: there is nothing to return to).
  enum class Exit { Normal, BreakRepeat, BreakIf, Jump, Ended };

  // The pass ends after the event: the next pass is the first tick after now that is not
  // before the resume time.
  void EndPass() {
    ++now_;
    if (now_ < resume_) now_ = resume_;
  }
  void Delay(int delay) {
    if (delay <= 0) return;
    resume_ += delay;
    if (now_ > resume_) resume_ = now_;
    passEnds_ = true;
  }
  // Called after each processed event.
  void After(int delay, bool endsPass) {
    passEnds_ = endsPass;
    Delay(delay);
    if (passEnds_) EndPass();
  }

  Exit Exec(const Block& block) {
    for (size_t i = 0; i < block.size(); ++i) {
      const Node& n = block[i];
      if (n.off) continue;  // passed over in the same pass
      switch (n.kind) {
      case Node::Dig:
        record_.emplace_back(now_, "dig" + std::to_string(n.word));
        After(n.delay, false);
        break;
      case Node::Ampl:
        record_.emplace_back(now_, "ampl");
        After(n.delay, true);
        break;
      case Node::Mark:
        After(n.delay, false);
        break;
      case Node::Wait:
        if (n.waitMode >= 2) {
          // The user lets the run go on (or types the key) kHeldPasses passes later; while
          // it waits, the resume time follows the clock.
          const int64_t at = now_;
          After(n.delay, true);
          if (now_ < at + kHeldPasses) now_ = at + kHeldPasses;
          // (A key is seen in the pass that goes on, the user's release before it.)
          const int64_t followed = at + kHeldPasses - (n.waitMode == 3 ? 0 : 1);
          if (resume_ < followed) resume_ = followed;
          break;
        }
        if (n.waitMode == 0) resume_ = now_;
        After(n.delay + n.waitTicks, true);
        break;
      case Node::Repeat: {
        int64_t nextStart = now_;
        After(n.delay, false);
        for (int pass = 1;; ++pass) {
          const Exit e = Exec(n.bodies[0]);
          if (e == Exit::BreakRepeat) break;  // the BREAK ended its pass
          if (e != Exit::Normal) return e;
          // END_REPEAT
          if (pass < n.count) {
            nextStart += n.period + int64_t(pass - 1) * n.inc;
            if (now_ > nextStart) nextStart = now_;
            resume_ = nextStart;
            After(0, true);
          } else {
            After(0, true);
            break;
          }
        }
        break;
      }
      case Node::If: {
        // IF and ELSIF run on in the same pass; the END_IF is processed (and ends the pass)
        // only when the body that ran is the last one before it.
        size_t taken = n.bodies.size();
        for (size_t b = 0; b < n.conditions.size() && taken == n.bodies.size(); ++b)
          if (n.conditions[b]) taken = b;
        if (taken == n.bodies.size() && n.hasElse) taken = n.bodies.size() - 1;
        After(n.delay, false);
        if (taken == n.bodies.size()) break;  // no body: the skip lands on the END_IF
        const Exit e = Exec(n.bodies[taken]);
        if (e == Exit::BreakIf) break;  // the BREAK ended its pass and jumped past the END_IF
        if (e != Exit::Normal) return e;
        if (taken + 1 == n.bodies.size()) After(0, true);  // END_IF processed
        break;
      }
      case Node::BreakRepeat:
        After(n.delay, true);
        return Exit::BreakRepeat;
      case Node::BreakIf:
        After(n.delay, true);
        return Exit::BreakIf;
      case Node::Call: {
        After(n.delay, true);
        if (n.plain) {
          // The chained protocol takes the place of the running one; at its end the run
          // ends, also when a call led to the protocol that chained (its caller is gone).
          protocol_ = SubName(n.target);
          (void)Exec(case_.subs[size_t(n.target)]);
          return Exit::Ended;
        }
        const std::string caller = protocol_;
        protocol_ = SubName(n.target);
        const Exit e = Exec(case_.subs[size_t(n.target)]);
        if (e == Exit::Ended) return e;
        protocol_ = caller;
        break;  // the return runs the caller's next event in the same pass
      }
      case Node::Goto: {
        After(n.delay, true);
        size_t k = i + 1;
        while (!(block[k].kind == Node::Mark && block[k].target == n.target)) ++k;
        i = k;  // the mark itself runs (it does nothing)
        After(block[k].delay, false);
        break;
      }
      }
    }
    return Exit::Normal;
  }

  const Case& case_;
  Record record_;
  std::string protocol_ = "Main";
  int64_t now_ = 0;
  int64_t resume_ = 0;
  bool passEnds_ = false;
};

// ---- the runner -------------------------------------------------------------------------------

double clockNow = 0.0;
constexpr double kStart = 1000.0;
Record ran;

double TestClock() { return clockNow; }
int64_t Tick() { return std::llround((clockNow - kStart) / kTick); }
void Digital(int16_t word) { ran.emplace_back(Tick(), "dig" + std::to_string(word)); }
void AmplifierEvent(const AmplifierParams&) { ran.emplace_back(Tick(), "ampl"); }

std::string Show(const Record& r) {
  std::ostringstream out;
  for (const auto& [t, what] : r) out << what << "@" << t * kTick << " ";
  return out.str();
}

class ProtRunRandomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedSettings_ = Settings_Setup;
    savedState_ = State_StimBase;
    Settings_Setup.WriteEvents = false;
    Settings_Setup.WipeAtStart = false;
    Settings_Setup.MinWaitTime = 0.1;
    // Only here: each run leaves the runner's state to the next, as in the program.
    InitModule_ProtRun();
  }
  void TearDown() override {
    Shutdown_Tree(ProtocolTree_ProtBase);
    InitEvents_ProtProcs();
    Settings_Setup = savedSettings_;
    State_StimBase = savedState_;
    qm::ResetRunnerServices();
    InitModule_ProtRun();
  }

  // The case as a fresh pool of protocols, its subroutines first and "Main" last (the one
  // being built when this returns), with the runner reset to the test's clock and services.
  void BuildCase(const Case& c) {
    qm::test::ResetProtocolModules();
    State_StimBase.RunState = 0;
    State_StimBase.ExecutingProtocol = State_StimBase.AcquiringSeries = false;
    qm::ResetRunnerServices();
    qm::RunServices.now = TestClock;
    qm::RunServices.setDigitalWord = Digital;
    qm::RunServices.amplifierEvent = AmplifierEvent;
    ran.clear();
    clockNow = kStart;
    Shutdown_Tree(ProtocolTree_ProtBase);
    InitEvents_ProtProcs();
    for (size_t i = 0; i < c.subs.size(); ++i) {
      EXPECT_TRUE(AllocateProtocol_ProtProcs());
      Assign_Strings(Protocol_ProtBase->Name, SubName(int(i)).c_str(), 31);
      Flatten(c.subs[i], 0);
    }
    EXPECT_TRUE(AllocateProtocol_ProtProcs());
    Assign_Strings(Protocol_ProtBase->Name, "Main");
  }

  // Builds the case as a fresh pool, runs "Main" to its end and gives what it did.
  Record RunCase(const Case& c) {
    BuildCase(c);
    Flatten(c.main, 0);
    StartProtocol_ProtRun(0, LastEvent_ProtBase, false, true);
    int held = 0;
    for (int i = 0; i < 100000 && State_StimBase.ExecutingProtocol; ++i) {
      LetGo(held);
      NextProtocol_ProtRun();
      clockNow = kStart + double(Tick() + 1) * kTick;
    }
    EXPECT_FALSE(State_StimBase.ExecutingProtocol) << "the run did not end";
    EXPECT_EQ(StackIndex_8, 0);
    ran.emplace_back(0, "end in " + std::string(Protocol_ProtBase->Name));
    return ran;
  }

  // Builds the case as a fresh pool and steps through "Main" as the editor's Step does, one
  // event from the current one after the other, until the steps pass its last event. Gives
  // what the steps did.
  Record StepCase(const Case& c, int& steps) {
    BuildCase(c);
    ProtocolRecord* main = Protocol_ProtBase;
    Flatten(c.main, 0);
    CurrentEvent_ProtBase = 0;
    for (steps = 0; steps < 100000;) {
      ++steps;
      const int32_t stepped = CurrentEvent_ProtBase;
      StartProtocol_ProtRun(stepped, stepped, true, true);
      int held = 0;
      for (int i = 0; i < 100000 && State_StimBase.ExecutingProtocol; ++i) {
        LetGo(held);
        NextProtocol_ProtRun();
        clockNow = kStart + double(Tick() + 1) * kTick;
      }
      if (State_StimBase.ExecutingProtocol) {
        ADD_FAILURE() << "a step did not end";
        break;
      }
      // The steps have passed the last event of "Main".
      if (Protocol_ProtBase == main && StackIndex_8 == 0 && Run_5.EventIndex > LastEvent_ProtBase)
        break;
    }
    return ran;
  }

  SettingsRecord savedSettings_{};
  StateRecord savedState_{};
};

std::string What(const Record& r) {
  std::string out;
  for (const auto& [t, what] : r) out += what + " ";
  return out;
}

TEST_F(ProtRunRandomTest, FlowOfRandomProtocolsMatchesTheirBlocks) {
  const uint32_t kSeed = getenv("QM_SEED") ? uint32_t(atol(getenv("QM_SEED"))) : 20261214;
  const int kCases = getenv("QM_CASES") ? atoi(getenv("QM_CASES")) : 300;
  std::mt19937 seeds(kSeed);
  for (int i = 0; i < kCases; ++i) {
    const uint32_t seed = seeds();
    const Case c = Generator(seed).Make();
    const Record expected = Interpreter(c).Run();
    const Record actual = RunCase(c);
    ASSERT_EQ(Show(actual), Show(expected))
        << "case " << i << ", seed " << seed << "\n" << Describe(c)
        << "alerts: " << (qm::ConsoleAlertLines().empty() ? "" : qm::ConsoleAlertLines().front());
  }
}

Node DigNode(int word) {
  Node n;
  n.word = word;
  return n;
}
Node CallNode(int sub) {
  Node n;
  n.kind = Node::Call;
  n.target = sub;
  return n;
}

// A subroutine that ends with a call: the step that returns from the inner call has finished
// the outer subroutine too, and the next step goes on in the caller (it called the inner
// subroutine again, over and over).
TEST_F(ProtRunRandomTest, SteppingOutOfASubroutineThatEndsWithACall) {
  Case c;
  c.main = {CallNode(0), DigNode(5)};
  c.subs = {{DigNode(1), CallNode(1)}, {DigNode(2)}};
  int steps = 0;
  EXPECT_EQ(What(StepCase(c, steps)), "dig1 dig2 dig5 ");
  EXPECT_EQ(steps, 5);  // the call, dig1, the call, dig2, dig5
}

// Stepping through a protocol event by event does what running it does, in the same order.
TEST_F(ProtRunRandomTest, SteppingThroughRandomProtocolsDoesWhatARunDoes) {
  const uint32_t kSeed = getenv("QM_SEED") ? uint32_t(atol(getenv("QM_SEED"))) : 1214;
  const int kCases = getenv("QM_CASES") ? atoi(getenv("QM_CASES")) : 200;
  std::mt19937 seeds(kSeed);
  for (int i = 0; i < kCases; ++i) {
    const uint32_t seed = seeds();
    const Case c = Generator(seed, false).Make();
    Record expected = Interpreter(c).Run();
    expected.pop_back();  // where the run ended
    int steps = 0;
    const Record stepped = StepCase(c, steps);
    ASSERT_EQ(What(stepped), What(expected))
        << "case " << i << ", seed " << seed << ", " << steps << " steps\n" << Describe(c)
        << "alerts: " << (qm::ConsoleAlertLines().empty() ? "" : qm::ConsoleAlertLines().front());
  }
}

}  // namespace
