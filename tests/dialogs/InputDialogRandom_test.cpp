// Randomized OK and Cancel of the number questions: fields of every type get random texts
// (numbers in range and out of it, malformed ones, decimal commas, empty and very long texts) or
// are left as shown, and the question ends with OK or Cancel at random. Cancel must give every
// variable its earlier value back; OK must store exactly the numbers typed, leave a field that
// was left as shown exactly as it was, and refuse (beep, dialog kept) when any field is no
// number of its type. A fixed seed keeps the cases the same from run to run.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "AppRuntime.h"
#include "Beep.h"
#include "EncodeUt.h"
#include "InputDialog.h"
#include "LongMath.h"
#include "ScriptedResponder.h"

namespace {

namespace qp = qm::platform;

constexpr uint32_t kSeed = 20261214;
constexpr int kRounds = 400;

class Rng {
 public:
  explicit Rng(uint32_t seed) : e_(seed) {}
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(e_); }
  bool Flag() { return Int(0, 1) == 1; }

 private:
  std::mt19937 e_;
};

union Value {
  int16_t i16;
  int32_t i32;
  float f;
  double d;
};

// What one typed text should give: a value, or a refusal.
struct Typed {
  std::string text;
  std::optional<double> value;
};

// A random text for a field of the type, with the number it stands for when it is one.
Typed RandomText(Rng& r, InputValueType type) {
  const bool integer = type == kInputInteger || type == kInputLongInt;
  switch (r.Int(0, 9)) {
    case 0: return {"", std::nullopt};
    case 1:  // a decimal comma is a decimal point to a real, and no whole number
      return {"1,5", integer ? std::nullopt : std::optional<double>(1.5)};
    case 2: return {"abc", std::nullopt};
    case 3: return {std::string(200, '7'), std::nullopt};
    case 4:
      if (r.Flag()) return {"12x", std::nullopt};
      return {"2.5", integer ? std::nullopt : std::optional<double>(2.5)};
    case 5:
      if (type == kInputInteger) return {"40000", std::nullopt};
      if (type == kInputLongInt) return {"3000000000", std::nullopt};
      if (type == kInputReal) return {"1e39", std::nullopt};
      return {"1e400", std::nullopt};
    default: break;
  }
  if (integer) {
    const int v = type == kInputInteger ? r.Int(-32768, 32767) : r.Int(-2000000000, 2000000000);
    return {std::to_string(v), double(v)};
  }
  const double mantissa = r.Int(-99999, 99999) / 1000.0;
  const int exponent = r.Int(-12, 12);
  char text[40];
  std::snprintf(text, sizeof text, "%.3fe%d", mantissa, exponent);
  return {text, std::strtod(text, nullptr)};
}

double AsDouble(const Value& v, InputValueType type) {
  switch (type) {
    case kInputInteger: return v.i16;
    case kInputLongInt: return v.i32;
    case kInputReal: return v.f;
    default: return v.d;
  }
}

void SetRandom(Rng& r, Value& v, InputValueType type) {
  switch (type) {
    case kInputInteger: v.i16 = int16_t(r.Int(-32768, 32767)); break;
    case kInputLongInt: v.i32 = r.Int(-2000000000, 2000000000); break;
    case kInputReal: v.f = float(r.Int(-999999, 999999) * std::pow(10.0, r.Int(-12, 3))); break;
    default: v.d = r.Int(-999999999, 999999999) * std::pow(10.0, r.Int(-15, 3)) / 7.0; break;
  }
}

class InputRandomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qp::EnsureRuntime();
    qp::ResetResponder();
    qp::SetScriptedResponses(true);
    InitModule_EncodeUt();
    InitModule_LongMath();
    InitModule_InputDialog();
  }
  void TearDown() override {
    InitModule_InputDialog();
    qp::ResetResponder();
  }
};

TEST_F(InputRandomTest, OkStoresWhatWasTypedCancelRestoresAndUntouchedFieldsKeepTheirValue) {
  Rng r(kSeed);
  for (int round = 0; round < kRounds; ++round) {
    qp::ResetResponder();
    qp::SetScriptedResponses(true);
    const int count = r.Int(1, 4);
    Value values[4]{}, before[4]{};
    InputValueType types[4]{};
    for (int i = 0; i < count; ++i) {
      types[i] = InputValueType(r.Int(0, 3));
      SetRandom(r, values[i], types[i]);
      before[i] = values[i];
    }
    // One to three steps: each types into some fields and presses OK or Cancel; a refused OK
    // leaves the dialog up for the next step.
    std::optional<double> expect[4];
    bool typedAny[4] = {};
    bool finished = false, cancelled = false;
    int expectedBeeps = 0;
    std::string script;
    const int steps = r.Int(1, 3);
    for (int s = 0; s < steps && !finished; ++s) {
      qp::ScriptedAnswer a;
      const bool last = s == steps - 1;
      bool cancel = r.Int(0, 3) == 0;
      std::vector<std::pair<int16_t, std::string>> texts;
      for (int i = 0; i < count; ++i) {
        if (r.Flag()) continue;
        Typed t = RandomText(r, types[i]);
        texts.push_back({int16_t(6 + 2 * i), t.text});
        script += " [" + std::to_string(i) + ":" + std::to_string(int(types[i])) + "] \"" +
                  t.text.substr(0, 20) + "\"";
        typedAny[i] = true;
        expect[i] = t.value;
      }
      bool refused = false;
      for (int i = 0; i < count; ++i)
        if (typedAny[i] && !expect[i]) refused = true;
      if (last && refused) cancel = true;
      a = qp::AnswerItem(qp::PromptKind::Dialog, cancel ? 2 : 1);
      script += cancel ? " Cancel;" : " OK;";
      a.texts = texts;
      qp::QueueAnswer(a);
      if (cancel) {
        finished = cancelled = true;
      } else if (!refused) {
        finished = true;
      } else {
        ++expectedBeeps;
      }
    }
    const int32_t beeps = qp::BeepCount();
    void* p[4] = {&values[0], &values[1], &values[2], &values[3]};
    bool ok = false;
    switch (count) {
      case 1: ok = One_InputDialog("T", "a", p[0], types[0]); break;
      case 2: ok = Two_InputDialog("T", "a", p[0], types[0], "b", p[1], types[1]); break;
      case 3:
        ok = Three_InputDialog("T", "a", p[0], types[0], "b", p[1], types[1], "c", p[2], types[2]);
        break;
      default:
        ok = Four_InputDialog("T", "a", p[0], types[0], "b", p[1], types[1], "c", p[2], types[2],
                              "d", p[3], types[3]);
        break;
    }
    const std::string where = "round " + std::to_string(round) + script;
    EXPECT_EQ(ok, !cancelled) << where;
    EXPECT_EQ(qp::BeepCount() - beeps, expectedBeeps) << where;
    for (int i = 0; i < count; ++i) {
      const double got = AsDouble(values[i], types[i]);
      const double old = AsDouble(before[i], types[i]);
      if (cancelled || !typedAny[i]) {
        EXPECT_EQ(std::memcmp(&values[i], &before[i], sizeof(Value)), 0)
            << where << " field " << i << " type " << int(types[i]) << ": " << old << " -> "
            << got;
      } else {
        ASSERT_TRUE(expect[i].has_value()) << where;
        const double want = types[i] == kInputReal ? double(float(*expect[i])) : *expect[i];
        EXPECT_NEAR(got, want, std::fabs(want) * 1e-12) << where << " field " << i;
      }
    }
  }
}

}  // namespace
