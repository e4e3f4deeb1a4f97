// Randomized trace expressions, each computed by the program and by a small independent
// evaluator (ordinary precedence, brackets, implied products, shifts, means, integrals), and
// compared sample by sample.
#include "TraceMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "EncodeUt.h"
#include "ParserProcs.h"
#include "Pulsed.h"
#include "Setup.h"
#include "StimBase.h"
#include "TraceBuffer.h"
#include "Tree.h"
#include "TreeDefs.h"
#include "TreeTools.h"
#include "TraceMathRig.h"

namespace {

using Vec = std::vector<double>;
const double NaN = std::nan("");

using qm::test::TraceData;

// A model value: a scalar, or one value per target point (NaN where no source point exists).
struct Value {
  bool scalar = true;
  double s = 0;
  Vec v;
};

double Apply(char op, double a, double b) {
  switch (op) {
    case '+': return a + b;
    case '-': return a - b;
    case '*': return a * b;
    default: return a / b;
  }
}

Value Combine(char op, const Value& a, const Value& b, int points) {
  if (a.scalar && b.scalar) return {true, Apply(op, a.s, b.s), {}};
  Value r{false, 0, Vec(size_t(points))};
  for (int i = 0; i < points; ++i) {
    const double x = a.scalar ? a.s : a.v[size_t(i)];
    const double y = b.scalar ? b.s : b.v[size_t(i)];
    r.v[size_t(i)] = Apply(op, x, y);
  }
  return r;
}

// An expression tree that renders itself as text and evaluates itself over the traces.
struct Node {
  char kind;  // 'N' number, 'T' trace, 'V' value, 'Z' zero, 'S' shift, 'M' mean,
              // 'I' 'A' 'C' 'D' trace actions, 'B' binary operation, 'P' brackets
  std::string text;  // a number's text
  double number = 0;
  int n = 0, k = 0, first = 0, count = 0;
  char op = '+';
  std::unique_ptr<Node> left, right;
};

struct Model {
  const std::vector<TraceData>* traces;
  const double* values;
  int points;  // the target's
  double dx;   // the target's point spacing

  // Trace n's points point for point (own: on its own times), or read at the target's point
  // times: the operand point whose time span holds the target point's time.
  Vec TraceVec(int n, int shift, bool own = false) const {
    const auto& t = (*traces)[size_t(n - 1)];
    std::vector<float> at = t.samples;
    if (!own && t.dx != dx) {
      at.clear();
      for (int i = 0;; ++i) {
        const auto j = size_t(std::floor(i * dx / t.dx + 1e-9));
        if (j >= t.samples.size()) break;
        at.push_back(t.samples[j]);
      }
    }
    Vec r(size_t(points), NaN);
    for (int i = 0; i < points; ++i) {
      const int j = i + shift;
      if (j >= 0 && j < points && j < int(at.size())) r[size_t(i)] = at[size_t(j)];
    }
    return r;
  }
  int Points(int n) const {
    const auto& t = (*traces)[size_t(n - 1)];
    if (t.dx == dx) return int(t.samples.size());
    int i = 0;
    while (size_t(std::floor(i * dx / t.dx + 1e-9)) < t.samples.size()) ++i;
    return i;
  }

  Value Eval(const Node& x) const {
    switch (x.kind) {
      case 'N': return {true, x.number, {}};
      case 'V': return {true, values[x.n - 1], {}};
      case 'Z': return {true, (*traces)[size_t(x.n - 1)].zero, {}};
      case 'T': return {false, 0, TraceVec(x.n, 0)};
      case 'S': return {false, 0, TraceVec(x.n, x.k)};
      case 'M': {
        const Vec t = TraceVec(x.n, 0, true);
        double sum = 0;
        int valid = 0;
        for (int i = x.first; i < x.first + x.count; ++i)
          if (!std::isnan(t[size_t(i)])) sum += t[size_t(i)], ++valid;
        return {true, valid ? sum / valid : NaN, {}};
      }
      case 'I': case 'A': case 'C': case 'D': {
        const Vec t = TraceVec(x.n, 0);
        const double dx = this->dx;
        Value r{false, 0, Vec(size_t(points), NaN)};
        const int n = std::min(points, Points(x.n));
        if (n > 0) r.v[0] = 0;
        double acc = 0;
        for (int i = 1; i < n; ++i) {
          const double inc = (t[size_t(i - 1)] + t[size_t(i)]) * dx / 2;
          if (x.kind == 'D') r.v[size_t(i)] = (t[size_t(i)] - t[size_t(i - 1)]) / dx;
          else {
            if (x.kind == 'I' || (x.kind == 'A' && inc > 0)) acc += inc;
            else if (x.kind == 'C' && inc < 0) acc -= inc;
            r.v[size_t(i)] = acc;
          }
        }
        return r;
      }
      case 'P': return Eval(*x.left);
      default: return Combine(x.op, Eval(*x.left), Eval(*x.right), points);
    }
  }
};

bool IsSum(char op) { return op == '+' || op == '-'; }

std::string Render(const Node& x) {
  char buffer[64];
  switch (x.kind) {
    case 'N': return x.text;
    case 'T': case 'V': case 'Z':
      return std::string(1, x.kind) + std::to_string(x.n);
    case 'S':
      std::snprintf(buffer, sizeof buffer, "S(%d,%d)", x.n, x.k);
      return buffer;
    case 'M': return "M(" + std::to_string(x.n) + "," + x.text + ")";
    case 'I': case 'A': case 'C': case 'D':
      return "(" + std::string(1, x.kind) + std::to_string(x.n) + ")";
    case 'P': return "(" + Render(*x.left) + ")";
    default: {
      // Brackets only where ordinary precedence and left-to-right order need them.
      std::string l = Render(*x.left), r = Render(*x.right);
      if (x.left->kind == 'B' && IsSum(x.left->op) && !IsSum(x.op)) l = "(" + l + ")";
      if (x.right->kind == 'B' && (IsSum(x.op) ? IsSum(x.right->op) : true)) r = "(" + r + ")";
      // A number directly before a bracket is a product without its sign.
      if (x.op == '*' && x.left->kind == 'N' && !r.empty() && r[0] == '(') return l + r;
      const bool blanks = (x.text == " ");
      return l + (blanks ? " " : "") + x.op + (blanks ? " " : "") + r;
    }
  }
}

class Generator {
 public:
  // Shifts are drawn only when all traces are as long as the target: a shifted operand next to
  // a shorter one is cut to the shorter one's points.
  Generator(uint32_t seed, int points, const std::vector<TraceData>& data, int target,
            bool shifts)
      : rng(seed), points(points), traces(int(data.size())), target(target), shifts(shifts),
        data(data) {}

  std::unique_ptr<Node> Expression(int depth) {
    if (depth <= 0 || Pick(10) < 3) return Leaf();
    auto x = std::make_unique<Node>();
    x->kind = Pick(8) == 0 ? 'P' : 'B';
    if (x->kind == 'P') {
      x->left = Expression(depth - 1);
      return x;
    }
    x->op = "+-*/"[Pick(4)];
    x->text = Pick(3) == 0 ? " " : "";
    x->left = Expression(depth - 1);
    x->right = Expression(depth - 1);
    return x;
  }

 private:
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
  int Operand() {
    int n;
    do n = 1 + Pick(traces); while (n == target);
    return n;
  }

  std::unique_ptr<Node> Leaf() {
    auto x = std::make_unique<Node>();
    const int choice = Pick(20);
    if (choice < 7) {
      x->kind = 'T';
      x->n = Operand();
    } else if (choice < 11) {
      // Numbers that a float holds exactly, some with an exponent or a prefix letter (read
      // upper-cased: "m" is mega).
      static const struct { const char* text; double value; } numbers[] = {
          {"2", 2}, {"0.5", 0.5}, {"4", 4}, {"1.25", 1.25}, {"3", 3}, {"0.25", 0.25},
          {"2E1", 20}, {"0.000002m", 2}, {"0.000000003G", 3}, {"8", 8}, {"0", 0}};
      const auto& c = numbers[Pick(int(std::size(numbers)))];
      x->kind = 'N';
      x->text = c.text;
      x->number = c.value;
    } else if (choice < 13) {
      x->kind = Pick(2) ? 'V' : 'Z';
      x->n = x->kind == 'V' ? 1 + Pick(32) : Operand();
    } else if (choice < 15 && shifts) {
      x->kind = 'S';
      x->n = Operand();
      x->k = Pick(2 * points + 1) - points;
    } else if (choice < 17) {
      x->kind = 'M';
      x->n = Operand();
      const auto& t = data[size_t(x->n - 1)];
      const int n = std::min(points, int(t.samples.size()));
      x->first = Pick(n);
      x->count = 1 + Pick(n - x->first);
      char buffer[64];
      const double d = t.dx;
      std::snprintf(buffer, sizeof buffer, "%g,%s%g", x->first * d, Pick(2) ? " " : "",
                    x->count * d);
      x->text = buffer;
    } else {
      x->kind = "IACD"[Pick(4)];
      x->n = Operand();
    }
    return x;
  }

  std::mt19937 rng;
  int points, traces, target;
  bool shifts;
  const std::vector<TraceData>& data;
};

// Where a division by zero gave an infinity, its sign and whether a later step makes it NaN
// depend on the rounding of the zero (a product of +0 and a negative number may be -0 or +0,
// a difference may leave a residue in single precision), so any result beyond a million or
// not finite stands for any other.
bool Close(float got, double expected) {
  auto huge = [](double x) { return !(std::fabs(x) <= 1e6); };
  if (huge(expected) || huge(got)) return huge(expected) && huge(got);
  return std::fabs(double(got) - expected) <= 1e-4 * (1 + std::fabs(expected));
}

class TraceMathRandomTest : public qm::test::TraceMathRig {};

// Each seed: five operand traces and a target with their own sample intervals, zero offsets and
// NaN points, and a few dozen expressions over them. An operand of another interval than the
// target's is read at the target's point times (a mean's window in its own points). Odd seeds
// give the operands lengths and intervals of their own (shorter or longer than the target): a
// target point beyond an operand's last has no source and is NaN.
TEST_F(TraceMathRandomTest, ExpressionsMatchAnIndependentEvaluator) {
  for (const uint32_t seed : {1u, 2u, 3u, 4u, 17u, 99u, 1234u, 4242u, 65537u, 65538u}) {
    std::mt19937 rng(seed);
    auto pick = [&](int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); };
    const int points = 1 + pick(24);
    const int target = 1 + pick(6);
    const bool equalLengths = seed % 2 == 0;
    std::vector<TraceData> traces(6);
    for (auto& t : traces) {
      t.samples.resize(size_t(equalLengths ? points : 1 + pick(points + 4)));
      // Quarters in -4..4, so that sums and products are exact in both precisions.
      for (auto& x : t.samples) x = pick(12) == 0 ? NAN : float(pick(33) - 16) / 4;
      t.dx = std::vector<double>{1, 0.5, 0.25, 2}[size_t(pick(4))];
      // Shifted operands are drawn only where every operand is as long as the target at the
      // target's times: even seeds give all traces one interval.
      if (equalLengths) t.dx = 0.5;
      t.zero = float(pick(9) - 4) / 2;
    }
    traces[size_t(target - 1)].samples.resize(size_t(points));
    for (int i = 0; i < 32; ++i) Settings_Setup.Value[i] = double(pick(17) - 8) / 4;
    SweepRecord* sweep = AddSweep(traces);
    float* out = static_cast<float*>(
        static_cast<TraceRecord*>(Get_Tree(sweep, target))->DataBuffer);
    Model model{&traces, Settings_Setup.Value, points, traces[size_t(target - 1)].dx};
    Generator generate(seed * 7919u, points, traces, target, equalLengths);
    for (int round = 0; round < 40; ++round) {
      const auto tree = generate.Expression(4);
      const std::string text = Render(*tree);
      if (text.size() > 110) continue;
      char expression[128] = {};
      std::strncpy(expression, text.c_str(), 127);
      char message[256] = {};
      std::fill(out, out + points, -12345.f);
      ASSERT_TRUE(Compute_TraceMath(expression, OnlinePulsed_TraceCountToDataAdr_ParserProcs,
                                    target, sweep, true, message))
          << "seed " << seed << ": " << text << ": " << message;
      const Value expected = model.Eval(*tree);
      for (int i = 0; i < points; ++i) {
        const double e = expected.scalar ? expected.s : expected.v[size_t(i)];
        ASSERT_TRUE(Close(out[i], e)) << "seed " << seed << " target T" << target << ": " << text
                                      << " point " << i << ": " << out[i] << " expected " << e;
      }
      // Checked without a sweep, the same text is accepted.
      EXPECT_TRUE(Compute_TraceMath(expression, OnlinePulsed_TraceCountToDataAdr_ParserProcs,
                                    target, nullptr, true, message))
          << text << ": " << message;
    }
  }
}

}  // namespace
