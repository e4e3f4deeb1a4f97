// Randomized drags, typed entries, replays and undos on the numeric items of one dialog, checked
// against a small model of each item: its limits, its step and its type. A drag (with or without
// modifier keys, beyond the limits, over and out of the window) leaves the value within its limits
// and on its step grid (or at a limit); undo gives back exactly the value before; replaying the
// recorded action, absolute or as a change, gives the value the action gave; a typed text that is
// no number of the item keeps the value. Fixed seeds keep the cases the same from run to run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ANSIEvents.h"
#include "ANSITerm.h"
#include "Beep.h"
#include "Cursors.h"
#include "DialogTestRig.h"
#include "Events.h"
#include "LineEditor.h"
#include "MacEnv.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "TypedKeys.h"

namespace qp = qm::platform;

namespace {

using qm::test::DialogTestRig;
using qm::test::SpecDialog;

class Rng {
 public:
  explicit Rng(uint32_t seed) : e_(seed) {}
  int Int(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(e_); }
  double Real(double lo, double hi) { return std::uniform_real_distribution<double>(lo, hi)(e_); }
  bool Flag() { return Int(0, 1) == 1; }
  template <typename T> const T& Pick(const std::vector<T>& v) {
    return v[size_t(Int(0, int(v.size()) - 1))];
  }

 private:
  std::mt19937 e_;
};

// The line editor's input: the queued keys, then Return.
std::deque<EventTriple> typed;
void NoReadAgain(TerminalRecord*) {}

// Items 1 to 5 are value items of every numeric type; item 6 drives items 1 and 3 with both axes.
const uint8_t kTypes[] = {kLongRealValue, kRealValue, kInt32Value, kInt16Value, kByteValue};
constexpr int kValueItems = 5;
constexpr int kPad = 6;

double Read(const DialogItem& item) {
  switch (item.ValueType) {
  case kLongRealValue: return item.OwnStore.LReal;
  case kRealValue: return item.OwnStore.Real;
  case kInt32Value: return item.OwnStore.Int32;
  case kInt16Value: return item.OwnStore.Int16;
  default: return item.OwnStore.Byte;
  }
}

void Write(DialogItem& item, double v) {
  switch (item.ValueType) {
  case kLongRealValue: item.OwnStore.LReal = v; break;
  case kRealValue: item.OwnStore.Real = float(v); break;
  case kInt32Value: item.OwnStore.Int32 = int32_t(v); break;
  case kInt16Value: item.OwnStore.Int16 = int16_t(v); break;
  default: item.OwnStore.Byte = uint8_t(v); break;
  }
}

bool IsInteger(uint8_t type) {
  return type != kLongRealValue && type != kRealValue;
}

// The model of an item: what its value may be.
struct Model {
  double minimum, maximum, step;
};

// The limits as the variable can hold them.
Model Held(const DialogItem& item, const Model& m) {
  double lo = -1e300, hi = 1e300;
  switch (item.ValueType) {
  case kRealValue: lo = -3e38; hi = 3e38; break;
  case kInt32Value: lo = -2147483648.0; hi = 2147483647.0; break;
  case kInt16Value: lo = -32768; hi = 32767; break;
  case kByteValue: lo = 0; hi = 255; break;
  default: break;
  }
  return Model{std::clamp(m.minimum, lo, hi), std::clamp(m.maximum, lo, hi), m.step};
}

class DragReplayRandomTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qp::ResetEventQueue();
    qp::ClearPointerScript();
    qm::test::TypeIntoLineEditor<&typed>(NoReadAgain);
    t = std::make_unique<SpecDialog>(
        std::vector<qm::test::ItemSpec>{{kDragItem, "LReal", "", 10, 30, 90, 20},
                                        {kDragItem, "Real", "", 110, 30, 90, 20},
                                        {kDragItem, "Int32", "", 210, 30, 90, 20},
                                        {kDragItem, "Int16", "", 10, 60, 90, 20},
                                        {kDragItem, "Byte", "", 110, 60, 90, 20},
                                        {kDrag2Item, "Pad", "Pad", 210, 100, 60, 30}});
    ASSERT_TRUE(t->Open("DragReplay"));
    d = &t->record;
    t->Item(kPad).KindPart.HItem = 1;
    t->Item(kPad).KindPart.VItem = 3;
    RelativeChange_ModDialogTools = false;
    WasRelativeChange_ModDialogTools = false;
  }
  void TearDown() override {
    qp::ClearPointerScript();
    qp::ResetEventQueue();
    InitModule_LineEditor();
    RelativeChange_ModDialogTools = false;
    WasRelativeChange_ModDialogTools = false;
  }

  // New limits, step and acceleration for a value item, and a start value within them.
  Model Describe(Rng& r, int n) {
    DialogItem& item = t->Item(n);
    const double span = r.Pick<double>({1, 10, 255, 1000, 40000, 1e6, 3e9});
    double lo = -span * r.Real(0, 1), hi = span * r.Real(0, 1);
    if (r.Int(0, 9) == 0) hi = lo;  // a single value
    const uint8_t type = kTypes[n - 1];
    if (IsInteger(type)) {
      lo = std::round(lo);
      hi = std::round(hi);
    }
    double step = r.Pick<double>({0, 0.001, 0.1, 0.3, 1, 2.5, 5, 100});
    if (IsInteger(type) && step != 0) step = std::max(1.0, std::round(step));
    FillDragField_ModDialogUt(d, n, "", 1, type, 10, 3, step, lo, hi, 1, r.Flag(), 0);
    item.KindPart.Drag.Reversed = r.Int(0, 4) == 0;
    const Model m = Held(item, Model{lo, hi, step});
    // Anywhere within the limits, as a typed value may leave it: on the step's grid or not.
    const double start = r.Real(m.minimum, m.maximum);
    Write(item, r.Flag() && step != 0 ? std::round(start / step) * step : start);
    CheckOneValue_ModDialogUt(d, n);
    return m;
  }

  // A random drag script: the press, moves of the pointer (some far out of the window, some with
  // modifier keys held) and the release.
  std::vector<qp::PointerSample> Script(Rng& r, qp::Point press) {
    const uint16_t mods[] = {0, qp::kModShift, qp::kModOption, qp::kModControl,
                             uint16_t(qp::kModShift | qp::kModOption)};
    std::vector<qp::PointerSample> s;
    s.push_back({t->Port().localToGlobal(press), true, 0, false});
    const int moves = r.Int(1, 30);
    for (int i = 0; i < moves; ++i) {
      const uint16_t m = mods[r.Int(0, 4)];
      if (r.Int(0, 7) == 0) {
        s.push_back({qp::Point{r.Int(-20000, 20000), r.Int(-20000, 20000)}, true, m, false});
      } else {
        const int big = r.Int(0, 5) == 0 ? 400 : 12;
        s.push_back({qp::Point{r.Int(-big, big), r.Int(-big, big)}, true, m, true});
      }
    }
    s.push_back({qp::Point{0, 0}, false, 0, true});
    return s;
  }

  // A click on item n read as the main loop reads it and handed to the dialog, with random
  // modifier keys: the drag runs (shift or control edit the value as text instead, which the
  // Return of the line editor's input accepts as shown); the value before is kept for undo.
  void Drag(Rng& r, int n) {
    const Rect& rect = t->Item(n).ItemRect;
    const qp::Point press{r.Int(rect.left, rect.right - 1), r.Int(rect.top, rect.bottom - 1)};
    const uint16_t mods[] = {0, 0, 0, qp::kModShift, qp::kModOption, qp::kModCommand,
                             qp::kModControl};
    const uint16_t modifiers = mods[r.Int(0, 6)];
    KeyCode k = 0;
    uint8_t c = 0;
    ModifierSet m = 0;
    for (int i = 0; i < 20; ++i)
      if (!NextEvent_ANSITerm(d->Terminal, k, c, m)) break;
    MouseDoubleTime_2 = 0;
    qp::Event ev;
    ev.kind = qp::kEventMouseDown;
    ev.when = qp::Ticks();
    ev.where = t->Port().localToGlobal(press);
    ev.modifiers = modifiers;
    qp::QueueEvent(ev);
    k = 0;
    for (int i = 0; i < 20 && k != '0'; ++i)
      NextEvent_ANSITerm(d->Terminal, k, c, m);
    ASSERT_EQ(k, '0');
    qp::ScriptPointer(Script(r, press));
    typed.clear();
    EXPECT_TRUE(Process_ModDialog(d, k, c, m, nullptr));
    qp::ClearPointerScript();
    MouseDoubleTime_2 = 0;
  }

  std::unique_ptr<SpecDialog> t;
  DialogRecord* d = nullptr;
  DialogTestRig rig;
};

// The value lies within its limits and, when a drag changed it, at a limit or on the grid of
// its step.
void ExpectLegal(const DialogItem& item, const Model& m, bool changed, const std::string& where) {
  const double v = Read(item);
  const double slack = item.ValueType == kRealValue ? std::fabs(v) * 1e-6 + 1e-30 : 0;
  ASSERT_FALSE(std::isnan(v)) << where;
  EXPECT_GE(v, m.minimum - slack) << where;
  EXPECT_LE(v, m.maximum + slack) << where;
  if (!changed || m.step == 0 || v <= m.minimum + slack || v >= m.maximum - slack) return;
  const double q = v / m.step;
  if (std::fabs(q) > 1e9) return;
  EXPECT_NEAR(q, std::round(q), 1e-6 + std::fabs(q) * 1e-6) << where << " step " << m.step;
}

const uint32_t kSeeds[] = {1, 7, 42, 1234, 20261214, 99991};

TEST_F(DragReplayRandomTest, DragsStayLegalUndoRestoresAndReplaysRepeat) {
  int changes = 0;
  for (uint32_t seed : kSeeds) {
    Rng r(seed);
    Model models[kValueItems + 1];
    for (int n = 1; n <= kValueItems; ++n)
      models[n] = Describe(r, n);
    for (int round = 0; round < 60; ++round) {
      std::ostringstream where;
      where << "seed " << seed << " round " << round;
      if (r.Int(0, 5) == 0) {
        const int n = r.Int(1, kValueItems);
        models[n] = Describe(r, n);
      }
      if (r.Int(0, 5) == 0) {
        // Both axes at once: the two value items stay legal.
        const double x = Read(t->Item(1)), y = Read(t->Item(3));
        Drag(r, kPad);
        ExpectLegal(t->Item(1), models[1], Read(t->Item(1)) != x, where.str() + " pad x");
        ExpectLegal(t->Item(3), models[3], Read(t->Item(3)) != y, where.str() + " pad y");
        continue;
      }
      const int n = r.Int(1, kValueItems);
      DialogItem& item = t->Item(n);
      const ItemStore before = item.OwnStore;
      const double beforeValue = Read(item);
      Drag(r, n);
      const ItemStore after = item.OwnStore;
      const double afterValue = Read(item);
      changes += afterValue != beforeValue;
      ExpectLegal(item, models[n], afterValue != beforeValue,
                  where.str() + " item " + std::to_string(n));

      // The action as recorded, absolute and as a change from the value before.
      MacroItem absolute{};
      StoreItemValue_ModDialog(d, n, absolute, false);
      MacroItem change{};
      WasRelativeChange_ModDialogTools = true;
      StoreItemValue_ModDialog(d, n, change, true);

      RestoreLastValue_ModDialog(d);
      EXPECT_EQ(std::memcmp(&item.OwnStore, &before, sizeof before), 0)
          << where.str() << " undo " << Read(item);
      PlaybackItem_ModDialog(d, absolute, true);
      EXPECT_EQ(std::memcmp(&item.OwnStore, &after, sizeof after), 0)
          << where.str() << " replay " << Read(item);
      item.OwnStore = before;
      WasRelativeChange_ModDialogTools = true;
      PlaybackItem_ModDialog(d, change, true);
      const double tolerance = item.ValueType == kLongRealValue ? std::fabs(afterValue) * 1e-12
                               : item.ValueType == kRealValue   ? std::fabs(afterValue) * 1e-6
                                                                : 0;
      // A change beyond what the type holds is recorded as the largest one it holds.
      double held = afterValue - beforeValue;
      if (item.ValueType == kInt16Value) held = std::clamp(held, -32768.0, 32767.0);
      if (item.ValueType == kInt32Value) held = std::clamp(held, -2147483648.0, 2147483647.0);
      const Model limits = Held(item, models[n]);
      const double want = std::clamp(beforeValue + held, limits.minimum, limits.maximum);
      EXPECT_NEAR(Read(item), want, tolerance) << where.str() << " relative replay";
      item.OwnStore = after;
    }
  }
  EXPECT_GT(changes, 100);  // the drags did move values
}

// Typed entries: numbers within and beyond the limits are taken held within them, rounded for an
// integer; texts that are no number keep the value; undo gives the value before back.
TEST_F(DragReplayRandomTest, TypedEntriesStayLegalOrAreRefused) {
  const std::vector<std::string> bad = {"abc", "--5", "5..2", "1.2.3", "k", "+-1", "0x10"};
  const std::vector<std::string> extreme = {"1e400", "-1e400", "inf", "-inf", "nan",
                                            "99999999999999999999", "-2147483649", "1e-320"};
  for (uint32_t seed : kSeeds) {
    Rng r(seed);
    Model models[kValueItems + 1];
    for (int n = 1; n <= kValueItems; ++n)
      models[n] = Describe(r, n);
    for (int round = 0; round < 40; ++round) {
      const int n = r.Int(1, kValueItems);
      DialogItem& item = t->Item(n);
      const Model limits = Held(item, models[n]);
      std::string text;
      bool number = true;
      switch (r.Int(0, 3)) {
      case 0:
        text = r.Pick(bad);
        number = false;
        break;
      case 1: text = r.Pick(extreme); break;
      default: {
        std::ostringstream o;
        o << r.Real(limits.minimum - 100, limits.maximum + 100);
        text = o.str();
      }
      }
      std::ostringstream where;
      where << "seed " << seed << " round " << round << " item " << n << " '" << text << "'";
      const ItemStore before = item.OwnStore;
      const double beforeValue = Read(item);
      const int32_t beeps = qp::BeepCount();
      typed.clear();
      for (char c : text + "\r")
        typed.push_back(EventTriple{2, uint8_t(c), 0});
      DialogState state{};
      ASSERT_TRUE(GetState_ModDialogTools(state, d));
      ConvertToString_ModDialogTools(n);
      EditText_ModDialog(n);
      ResetState_ModDialogTools(state);
      const double v = Read(item);
      if (!number || (IsInteger(item.ValueType) && text.find_first_of("in") != std::string::npos)) {
        // Refused with a beep; an integer has no value for INF or NaN either.
        EXPECT_FALSE(ConversionOK_ModDialogTools) << where.str();
        EXPECT_EQ(qp::BeepCount() - beeps, 1) << where.str();
        EXPECT_EQ(v, beforeValue) << where.str();
      } else if (std::isfinite(v)) {
        // A real item may hold a typed INF or NaN ("no value"); an integer has no such value.
        const double slack = item.ValueType == kRealValue ? std::fabs(v) * 1e-6 : 0;
        EXPECT_GE(v, limits.minimum - slack) << where.str();
        EXPECT_LE(v, limits.maximum + slack) << where.str();
      }
      RestoreLastValue_ModDialog(d);
      EXPECT_EQ(std::memcmp(&item.OwnStore, &before, sizeof before), 0) << where.str() << " undo";
    }
  }
}

// A drag step whose grid point lies beyond an off-grid limit stops at the limit; a value
// between the limits stays on the grid.
TEST_F(DragReplayRandomTest, ASnappedStepStaysWithinTheLimits) {
  struct Case {
    double start, minimum, maximum, step;
    int32_t move;
    double expected;
  };
  const Case cases[] = {
      {0.75, -10, 1.25, 0.5, 2, 1.25},     // 1.25 / 0.5 = 2.5 would round up to 1.5
      {-0.75, -1.25, 10, 0.5, -2, -1.25},  // and down to -1.5
      {0.5, 0.1, 0.7, 1, 2, 0.7},          // no grid point between the limits at all
      {0.75, -10, 10, 0.5, 2, 1.5},        // 1.25 rounds to 1.5 where that is allowed
  };
  DialogItem& item = t->Item(1);
  DialogState state{};
  ASSERT_TRUE(GetState_ModDialogTools(state, d));
  for (const Case& c : cases) {
    FillDragField_ModDialogUt(d, 1, "", 1, kLongRealValue, 10, 3, c.step, c.minimum, c.maximum, 1,
                              false, 0);
    item.OwnStore.LReal = c.start;
    int32_t accumulator = 0;
    IncrementItemValue_57(1, accumulator, c.move);
    EXPECT_DOUBLE_EQ(item.OwnStore.LReal, c.expected) << c.start << " step " << c.step;
  }
  ResetState_ModDialogTools(state);
}

// A change too large for the integer type to record is held at the largest one of its sign, so
// that its replay goes the way the user went.
TEST_F(DragReplayRandomTest, AHugeRecordedChangeReplaysTheSameWay) {
  struct Case {
    int n;
    double minimum, maximum, before, after;
  };
  const Case cases[] = {
      {4, -32768, 32767, -20000, 20000},
      {4, -32768, 32767, 30000, -30000},
      {3, -2e9, 2e9, -1.5e9, 1.5e9},
      {3, -2e9, 2e9, 1.5e9, -1.5e9},
  };
  for (const Case& c : cases) {
    DialogItem& item = t->Item(c.n);
    FillDragField_ModDialogUt(d, c.n, "", 1, kTypes[c.n - 1], 10, 0, 1, c.minimum, c.maximum, 1,
                              false, 0);
    Write(item, c.before);
    StoreItemValue_ModDialog(d, c.n, d->LastAction, false);
    Write(item, c.after);
    MacroItem change{};
    WasRelativeChange_ModDialogTools = true;
    StoreItemValue_ModDialog(d, c.n, change, true);
    Write(item, c.before);
    WasRelativeChange_ModDialogTools = true;
    PlaybackItem_ModDialog(d, change, true);
    const double limit = c.n == 4 ? 32767 : 2147483647.0;
    const double want = c.after > c.before ? c.before + limit : c.before - limit - 1;
    EXPECT_EQ(Read(item), std::clamp(want, c.minimum, c.maximum)) << c.before << " -> " << c.after;
  }
}

// Undo puts back the value before, whatever relative change the macro recorder has pending, and
// leaves that pending state as it found it.
TEST_F(DragReplayRandomTest, UndoIsAbsoluteWhateverRelativeChangeIsPending) {
  DialogItem& item = t->Item(1);
  FillDragField_ModDialogUt(d, 1, "", 1, kLongRealValue, 10, 3, 0, -100, 100, 1, false, 0);
  for (const bool was : {false, true})
    for (const bool pending : {false, true}) {
      item.OwnStore.LReal = 5;
      StoreItemValue_ModDialog(d, 1, d->LastAction, false);
      item.OwnStore.LReal = 8;
      WasRelativeChange_ModDialogTools = was;
      RelativeChange_ModDialogTools = pending;
      RestoreLastValue_ModDialog(d);
      EXPECT_EQ(item.OwnStore.LReal, 5) << was << pending;
      EXPECT_EQ(WasRelativeChange_ModDialogTools, was);
      EXPECT_EQ(RelativeChange_ModDialogTools, pending);
    }
}

}  // namespace
