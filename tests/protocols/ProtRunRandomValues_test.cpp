// Random protocols that compute with user values and branch on them, on the pass counter of
// their loops and on fixed conditions, run by the protocol runner pass by pass and checked
// against an interpretation of the same protocol written here: which events run, in which
// order, and the values they leave. Some runs are stopped or broken off at a random pass by
// the user: they must have done a prefix of the whole run, and the protocol run again must do
// all of it from the values the stopped run left. A failing case prints its seed and its
// protocol; the environment variables QM_SEED and QM_CASES run other and more cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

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

constexpr int kValues = 4;  // user values 1..4 take part

// A condition of an IF or ELSIF.
struct Cond {
  enum Source { Fixed, ValueConst, ValueValue, Pass } source = Fixed;
  bool fixed = true;  // Fixed: TRUE or FALSE
  int left = 0;       // the user value (0-based)
  int right = 0;      // ValueValue: the user value on the right
  int op = 0;         // 0 >, 1 <, 4 =, 5 <>, 6 MOD
  double constant = 0.0;
};

struct Node;
using Block = std::vector<Node>;

struct Node {
  enum Kind { Dig, Val, Repeat, If, BreakRepeat, BreakIf, Call } kind = Dig;
  int word = 0;              // Dig: the word written, which names the event in the record
  int target = 0;            // Val: the user value; Call: the subroutine
  int op = 0;                // Val: 0 =, 1 INC, 2 DEC, 3 MUL, 4 DIV, 5 MOD, 6 keep
  double constant = 0.0;     // Val
  int count = 1;             // Repeat
  std::vector<Cond> conds;   // If: the IF and each ELSIF
  bool hasElse = false;
  std::vector<Block> bodies; // Repeat: one; If: one per condition, then the ELSE body
};

struct Case {
  Block main;
  std::vector<Block> subs;  // "S0", "S1", ...; S<i> calls only S<j> with j > i
  double values[kValues] = {};
};

std::string SubName(int i) { return "S" + std::to_string(i); }

// ---- describing a case ---------------------------------------------------------------------

const char* OpText(int op) {
  static const char* const kText[] = {">", "<", "?", "?", "=", "<>", "MOD"};
  return op >= 0 && op <= 6 ? kText[op] : "?";
}

std::string Describe(const Cond& c) {
  std::ostringstream out;
  switch (c.source) {
  case Cond::Fixed: out << (c.fixed ? "TRUE" : "FALSE"); break;
  case Cond::ValueConst: out << "V" << c.left + 1 << " " << OpText(c.op) << " " << c.constant; break;
  case Cond::ValueValue: out << "V" << c.left + 1 << " " << OpText(c.op) << " V" << c.right + 1; break;
  case Cond::Pass: out << "RepeatCount " << OpText(c.op) << " " << c.constant; break;
  }
  return out.str();
}

void Describe(const Block& block, int level, std::ostringstream& out) {
  static const char* const kValOps[] = {"=", "INC", "DEC", "MUL", "DIV", "MOD", "keep"};
  for (const Node& n : block) {
    const std::string indent(size_t(level) * 2, ' ');
    out << indent;
    switch (n.kind) {
    case Node::Dig: out << "Dig " << n.word << "\n"; break;
    case Node::Val: out << "V" << n.target + 1 << " " << kValOps[n.op] << " " << n.constant << "\n"; break;
    case Node::BreakRepeat: out << "BREAK repeat\n"; break;
    case Node::BreakIf: out << "BREAK if\n"; break;
    case Node::Call: out << "Call S" << n.target << "\n"; break;
    case Node::Repeat:
      out << "REPEAT " << n.count << "\n";
      Describe(n.bodies[0], level + 1, out);
      out << indent << "END_REPEAT\n";
      break;
    case Node::If:
      for (size_t b = 0; b < n.bodies.size(); ++b) {
        if (b > 0) out << indent;
        if (b == 0) out << "IF " << Describe(n.conds[0]) << "\n";
        else if (b < n.conds.size()) out << "ELSIF " << Describe(n.conds[b]) << "\n";
        else out << "ELSE\n";
        Describe(n.bodies[b], level + 1, out);
      }
      out << indent << "END_IF\n";
      break;
    }
  }
}

std::string Describe(const Case& c) {
  std::ostringstream out;
  out << "values";
  for (double v : c.values) out << " " << v;
  out << "\nMain:\n";
  Describe(c.main, 1, out);
  for (size_t i = 0; i < c.subs.size(); ++i) {
    out << "S" << i << ":\n";
    Describe(c.subs[i], 1, out);
  }
  return out.str();
}

// ---- the generator --------------------------------------------------------------------------

class Generator {
 public:
  explicit Generator(uint32_t seed) : rng_(seed) {}

  Case Make() {
    Case c;
    for (double& v : c.values) v = Small();
    const int subs = Uniform(0, 2);
    c.subs.resize(size_t(subs));
    for (int i = subs - 1; i >= 0; --i) {
      sub_ = i;
      subs_ = subs;
      c.subs[size_t(i)] = MakeBlock(0, 0, false, 4);
    }
    sub_ = -1;
    subs_ = subs;
    c.main = MakeBlock(0, 0, false, 7);
    return c;
  }

 private:
  int Uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  bool Chance(int percent) { return Uniform(1, 100) <= percent; }
  // Halves from -4 to 4: sums, products and quotients stay exact.
  double Small() { return Uniform(-8, 8) / 2.0; }

  Cond MakeCond(int loops) {
    Cond c;
    const int pick = Uniform(0, 9);
    if (pick < 2) {
      c.source = Cond::Fixed;
      c.fixed = Chance(50);
      return c;
    }
    static const int kOps[] = {0, 1, 4, 5, 6};
    c.op = kOps[Uniform(0, 4)];
    if (pick < 5 && loops > 0) {
      c.source = Cond::Pass;
      c.constant = Uniform(1, 3);
    } else if (pick < 7) {
      c.source = Cond::ValueConst;
      c.left = Uniform(0, kValues - 1);
      c.constant = c.op == 6 ? Uniform(1, 3) : Small();
    } else {
      c.source = Cond::ValueValue;
      c.left = Uniform(0, kValues - 1);
      c.right = Uniform(0, kValues - 1);
    }
    return c;
  }

  // loops: loops of this protocol around the block (a pass counter condition needs one).
  Block MakeBlock(int depth, int loops, bool inIf, int maxLength) {
    Block b;
    const int length = Uniform(depth == 0 ? 1 : 0, maxLength);
    for (int i = 0; i < length; ++i) {
      Node n;
      const int pick = Uniform(0, 99);
      if (pick < 25) {
        n.kind = Node::Dig;
        n.word = ++words_;
      } else if (pick < 50) {
        n.kind = Node::Val;
        n.target = Uniform(0, kValues - 1);
        n.op = Uniform(0, 6);
        n.constant = n.op == 5 ? Uniform(1, 3) : Small();
      } else if (pick < 62 && depth < 3) {
        n.kind = Node::Repeat;
        n.count = Uniform(1, 3);
        n.bodies.push_back(MakeBlock(depth + 1, loops + 1, false, 4));
      } else if (pick < 80 && depth < 3) {
        n.kind = Node::If;
        const int conds = Uniform(1, 3);
        for (int k = 0; k < conds; ++k) n.conds.push_back(MakeCond(loops));
        n.hasElse = Chance(50);
        for (int k = 0; k < conds + (n.hasElse ? 1 : 0); ++k)
          n.bodies.push_back(MakeBlock(depth + 1, loops, true, 3));
      } else if (pick < 86 && loops > 0) {
        n.kind = Node::BreakRepeat;
      } else if (pick < 91 && inIf) {
        n.kind = Node::BreakIf;
      } else if (pick < 97 && sub_ + 1 < subs_) {
        n.kind = Node::Call;
        n.target = Uniform(sub_ + 1, subs_ - 1);
      } else {
        n.kind = Node::Dig;
        n.word = ++words_;
      }
      b.push_back(n);
    }
    return b;
  }

  std::mt19937 rng_;
  int words_ = 0;
  int sub_ = -1;
  int subs_ = 0;
};

// ---- the flat list the runner sees ------------------------------------------------------------

void FillCondition(IfParams& p, const Cond& c) {
  switch (c.source) {
  case Cond::Fixed: p.IfLeftSource = c.fixed ? 17 : 18; return;
  case Cond::ValueConst:
  case Cond::ValueValue:
    p.IfLeftSource = 4;
    p.IfLeftChannel = uint8_t(c.left);
    break;
  case Cond::Pass: p.IfLeftSource = 7; break;
  }
  p.IfOperator = uint8_t(c.op);
  if (c.source == Cond::ValueValue) {
    p.IfRightSource = 4;
    p.IfRightChannel = uint8_t(c.right);
  } else {
    p.IfRightSource = 5;
    p.IfValue = c.constant;
  }
}

void Flatten(const Block& block, int16_t level) {
  using qm::test::AddProtocolEvent;
  for (const Node& n : block) {
    switch (n.kind) {
    case Node::Dig:
      AddProtocolEvent(K::SetAllDig, level, [&](ProtocolEventRecord& r) { r.Params.Digital.DigWord = int16_t(n.word); });
      break;
    case Node::Val:
      AddProtocolEvent(K::Value, level, [&](ProtocolEventRecord& r) {
        r.Params.Value.ValueTarget = uint8_t(11 + n.target);
        r.Params.Value.ValueOp = uint8_t(n.op);
        r.Params.Value.Value = n.constant;
      });
      break;
    case Node::BreakRepeat:
    case Node::BreakIf:
      AddProtocolEvent(K::Break, level, [&](ProtocolEventRecord& r) {
        r.Params.Break.BreakTarget = n.kind == Node::BreakRepeat ? 1 : 2;
      });
      break;
    case Node::Call:
      AddProtocolEvent(K::Chain, level, [&](ProtocolEventRecord& r) {
        Assign_Strings(r.Params.Text.Text, SubName(n.target).c_str(), 79);
        r.Params.Text.Flag1 = 1;
      });
      break;
    case Node::Repeat:
      AddProtocolEvent(K::Repeat, level, [&](ProtocolEventRecord& r) { r.Params.Repeat.RepeatCount = n.count; });
      Flatten(n.bodies[0], int16_t(level + 1));
      AddProtocolEvent(K::EndRepeat, int16_t(level + 1));
      break;
    case Node::If:
      for (size_t b = 0; b < n.bodies.size(); ++b) {
        if (b == 0)
          AddProtocolEvent(K::If, level, [&](ProtocolEventRecord& r) { FillCondition(r.Params.If, n.conds[0]); });
        else if (b < n.conds.size())
          AddProtocolEvent(K::Elsif, int16_t(level + 1), [&](ProtocolEventRecord& r) { FillCondition(r.Params.If, n.conds[b]); });
        else
          AddProtocolEvent(K::Else, int16_t(level + 1));
        Flatten(n.bodies[b], int16_t(level + 1));
      }
      AddProtocolEvent(K::EndIf, int16_t(level + 1));
      break;
    }
  }
}

// ---- the interpretation ---------------------------------------------------------------------

std::string ShowValues(const double* values) {
  std::ostringstream out;
  out << "values";
  for (int i = 0; i < kValues; ++i) out << " " << values[i];
  return out.str();
}

// Equality within a relative band of 1e-5 (both operands of one sign compared by magnitude).
bool Equal(double left, double right) {
  if (left == right) return true;
  if (left < 0.0 && right < 0.0) {
    left = -left;
    right = -right;
  }
  return 1.00001 * right >= 0.99999 * left && 1.00001 * left >= 0.99999 * right;
}

class Interpreter {
 public:
  Interpreter(const Case& c, const double* values) : case_(c) {
    for (int i = 0; i < kValues; ++i) values_[i] = values[i];
  }

  std::vector<std::string> Run() {
    (void)Exec(case_.main);
    record_.push_back(ShowValues(values_));
    return record_;
  }

 private:
  enum class Exit { Normal, BreakRepeat, BreakIf };

  bool Holds(const Cond& c) const {
    double left = 0.0, right = c.constant;
    switch (c.source) {
    case Cond::Fixed: return c.fixed;
    case Cond::ValueConst: left = values_[c.left]; break;
    case Cond::ValueValue:
      left = values_[c.left];
      right = values_[c.right];
      break;
    case Cond::Pass: left = passes_.back(); break;
    }
    switch (c.op) {
    case 0: return left > right;
    case 1: return left < right;
    case 4: return Equal(left, right);
    case 5: return !Equal(left, right);
    case 6: {
      if (!(left <= 2147483647.0 && left >= -2147483647.0 && right <= 2147483647.0 && right > 0.999))
        return false;
      return std::llround(left) % std::llround(right) == 0;
    }
    default: return false;
    }
  }

  void Apply(const Node& n) {
    double& t = values_[n.target];
    const double v = n.constant;
    switch (n.op) {
    case 0: t = v; break;
    case 1: t += v; break;
    case 2: t -= v; break;
    case 3: t *= v; break;
    case 4: t /= v; break;
    case 5:
      if (t >= -2147483647.0 && t <= 2147483647.0 && v <= 2147483647.0 && v > 0.999)
        t = double(std::llround(t) % std::llround(v));
      else
        t = 0.0;
      break;
    default: break;
    }
  }

  Exit Exec(const Block& block) {
    for (const Node& n : block) {
      switch (n.kind) {
      case Node::Dig: record_.push_back("dig" + std::to_string(n.word)); break;
      case Node::Val: Apply(n); break;
      case Node::BreakRepeat: return Exit::BreakRepeat;
      case Node::BreakIf: return Exit::BreakIf;
      case Node::Call: {
        // A subroutine counts its own loops.
        std::vector<int> saved;
        saved.swap(passes_);
        const Exit e = Exec(case_.subs[size_t(n.target)]);
        (void)e;  // a subroutine's BREAKs stay inside it
        passes_.swap(saved);
        break;
      }
      case Node::Repeat: {
        passes_.push_back(1);
        for (;; ++passes_.back()) {
          const Exit e = Exec(n.bodies[0]);
          if (e == Exit::BreakRepeat) break;
          if (e == Exit::BreakIf) return e;  // generated only inside an IF of this body
          if (passes_.back() >= n.count) break;
        }
        passes_.pop_back();
        break;
      }
      case Node::If: {
        size_t taken = n.bodies.size();
        for (size_t b = 0; b < n.conds.size() && taken == n.bodies.size(); ++b)
          if (Holds(n.conds[b])) taken = b;
        if (taken == n.bodies.size() && n.hasElse) taken = n.bodies.size() - 1;
        if (taken == n.bodies.size()) break;
        const Exit e = Exec(n.bodies[taken]);
        if (e == Exit::BreakRepeat) return e;
        break;  // a BREAK of the IF ends it here
      }
      }
    }
    return Exit::Normal;
  }

  const Case& case_;
  double values_[kValues] = {};
  std::vector<int> passes_;  // the pass of each loop around, innermost last
  std::vector<std::string> record_;
};

// ---- the runner -------------------------------------------------------------------------------

double clockNow = 0.0;
std::vector<std::string> ran;

double TestClock() { return clockNow; }
void Digital(int16_t word) { ran.push_back("dig" + std::to_string(word)); }

std::string Show(const std::vector<std::string>& r) {
  std::string out;
  for (const std::string& s : r) out += s + " ";
  return out;
}

class ProtRunRandomValuesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedSettings_ = Settings_Setup;
    savedState_ = State_StimBase;
    Settings_Setup.WriteEvents = false;
    Settings_Setup.WipeAtStart = false;
    Settings_Setup.MinWaitTime = 0.1;
    for (int i = 0; i < kValues; ++i) Assign_Strings(Settings_Setup.ValueName[i], ("V" + std::to_string(i + 1)).c_str(), 31);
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

  // The case as a fresh pool, its subroutines first and "Main" last; gives "Main".
  ProtocolRecord* Build(const Case& c) {
    qm::test::ResetProtocolModules();
    State_StimBase.RunState = 0;
    State_StimBase.ExecutingProtocol = State_StimBase.AcquiringSeries = false;
    qm::ResetRunnerServices();
    qm::RunServices.now = TestClock;
    qm::RunServices.setDigitalWord = Digital;
    clockNow = 1000.0;
    Shutdown_Tree(ProtocolTree_ProtBase);
    InitEvents_ProtProcs();
    for (size_t i = 0; i < c.subs.size(); ++i) {
      EXPECT_TRUE(AllocateProtocol_ProtProcs());
      Assign_Strings(Protocol_ProtBase->Name, SubName(int(i)).c_str(), 31);
      Flatten(c.subs[i], 0);
    }
    EXPECT_TRUE(AllocateProtocol_ProtProcs());
    Assign_Strings(Protocol_ProtBase->Name, "Main");
    Flatten(c.main, 0);
    for (int i = 0; i < kValues; ++i) Settings_Setup.Value[i] = c.values[i];
    return Protocol_ProtBase;
  }

  // Runs the current protocol from its start; before pass `stopAt` (when the run gets that
  // far) the user sets the run state `stopState`. Gives what the run did.
  std::vector<std::string> Run(int stopAt, uint8_t stopState) {
    ran.clear();
    StartProtocol_ProtRun(0, LastEvent_ProtBase, false, true);
    for (int pass = 0; pass < 100000 && State_StimBase.ExecutingProtocol; ++pass) {
      if (pass == stopAt) State_StimBase.RunState = stopState;
      NextProtocol_ProtRun();
      clockNow += 1.0;
    }
    EXPECT_FALSE(State_StimBase.ExecutingProtocol) << "the run did not end";
    EXPECT_EQ(StackIndex_8, 0);
    ran.push_back(ShowValues(Settings_Setup.Value));
    return ran;
  }

  SettingsRecord savedSettings_{};
  StateRecord savedState_{};
};

std::string Alerts() {
  return qm::ConsoleAlertLines().empty() ? "" : qm::ConsoleAlertLines().front();
}

TEST_F(ProtRunRandomValuesTest, ValuesAndBranchesOfRandomProtocolsMatchTheirBlocks) {
  const uint32_t kSeed = getenv("QM_SEED") ? uint32_t(atol(getenv("QM_SEED"))) : 7140;
  const int kCases = getenv("QM_CASES") ? atoi(getenv("QM_CASES")) : 2000;
  std::mt19937 seeds(kSeed);
  for (int i = 0; i < kCases; ++i) {
    const uint32_t seed = seeds();
    const Case c = Generator(seed).Make();
    Build(c);
    const std::vector<std::string> expected = Interpreter(c, c.values).Run();
    const std::vector<std::string> actual = Run(-1, 0);
    ASSERT_EQ(Show(actual), Show(expected))
        << "seed " << kSeed << ", case " << i << ", seed " << seed << "\n" << Describe(c)
        << "alerts: " << Alerts();
  }
}

// Stop (3) and break (4) end the run in the pass they are given, with what was done so far;
// next (2) without a series changes nothing. The protocol started again afterwards runs
// whole, from the values left.
TEST_F(ProtRunRandomValuesTest, RunsStoppedByTheUserKeepAPrefixAndStartAgainWhole) {
  const uint32_t kSeed = getenv("QM_SEED") ? uint32_t(atol(getenv("QM_SEED"))) : 3141;
  const int kCases = getenv("QM_CASES") ? atoi(getenv("QM_CASES")) : 1000;
  std::mt19937 seeds(kSeed);
  for (int i = 0; i < kCases; ++i) {
    const uint32_t seed = seeds();
    std::mt19937 rng(seed);
    const Case c = Generator(seed).Make();
    ProtocolRecord* main = Build(c);
    const std::vector<std::string> whole = Interpreter(c, c.values).Run();
    const uint8_t state = uint8_t(std::uniform_int_distribution<int>(2, 4)(rng));
    const int stopAt = std::uniform_int_distribution<int>(0, 30)(rng);
    std::vector<std::string> stopped = Run(stopAt, state);
    const std::string context = "seed " + std::to_string(kSeed) + ", case " + std::to_string(i) +
                                ", seed " + std::to_string(seed) + ", run state " +
                                std::to_string(state) + " before pass " + std::to_string(stopAt) +
                                "\n" + Describe(c) + "alerts: " + Alerts();
    if (state == 2) {
      ASSERT_EQ(Show(stopped), Show(whole)) << context;
      continue;
    }
    // What the stopped run did is what the whole run does first.
    stopped.pop_back();
    ASSERT_LE(stopped.size(), whole.size()) << context;
    ASSERT_EQ(Show(stopped), Show(std::vector<std::string>(whole.begin(), whole.begin() + long(stopped.size()))))
        << context;
    // The user picks the protocol again and runs it.
    double left[kValues];
    for (int k = 0; k < kValues; ++k) left[k] = Settings_Setup.Value[k];
    SwitchProtocol_ProtProcs(main);
    const std::vector<std::string> again = Run(-1, 0);
    ASSERT_EQ(Show(again), Show(Interpreter(c, left).Run())) << context;
  }
}

}  // namespace
