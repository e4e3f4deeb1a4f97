// The vavar-generator editor driven by random user edits through its own window: numbers typed
// into the segment columns (valid, out of range and garbage), cancelled typing and undo,
// segment classes, inserting, duplicating and deleting segments, channels made and removed in
// the channel rows, and sequences made, copied, renamed, selected and deleted. After every
// step the pool must hold what an independent model of the edits says, and what the columns
// show must be the stored values.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <iomanip>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "Alert.h"
#include "Continuous.h"
#include "DataFileSetup.h"
#include "FileIO.h"
#include "IOControls.h"
#include "ITC.h"
#include "Pulsed.h"
#include "SimClock.h"
#include "SimItcDevices.h"
#include "StimRun.h"
#include "SweepRoadRig.h"
#include "SweepSeriesFixture.h"
#include "TempBuffer.h"
#include "TempDir.h"
#include "TraceBuffer.h"
#include "TreeTools.h"
#include "CheckStim.h"
#include "EncodeUt.h"
#include "ITCBase.h"
#include "LineEditor.h"
#include "ModDialog.h"
#include "ModDialogTools.h"
#include "ModDialogUt.h"
#include "PgfBase.h"
#include "PgfDialog.h"
#include "PgfEditorRig.h"
#include "PgfFill.h"
#include "PgfPool.h"
#include "PgfProcs.h"
#include "ScriptedResponder.h"
#include "Stim.h"
#include "StimBase.h"
#include "StimFile.h"
#include "Strings.h"
#include "TermIO.h"
#include "Tree.h"
#include "TypedKeys.h"

using namespace qm::pgf;
namespace pf = qm::platform;

namespace {

// The line editor's input: the queued keys, then Return.
std::deque<EventTriple> keys;
void ReadAgain(TerminalRecord*) {}

// ---- the model ------------------------------------------------------------------------------

struct MSeg {
  uint8_t cls = 0;
  double volt = 0;
  double dur = 0.01;
  double dv = 0;  // the level's step from sweep to sweep (increment mode "Increase")
};
struct MChan {
  uint8_t dacMode = 1, adcMode = 1;
  int16_t dac = 0, adc = 0;
  std::vector<MSeg> segs{MSeg{}};
};
struct MSeq {
  std::string name;
  std::vector<MChan> chans{MChan{}};
};

class PgfEditRandomTest : public qm::test::PgfEditorTest {
 protected:
  void SetUp() override {
    PgfEditorTest::SetUp();
    pf::ResetResponder();
    pf::SetScriptedResponses(true);
    qm::test::TypeIntoLineEditor<&keys>(ReadAgain);
    Start({"Seq"});
    if (HasFatalFailure()) return;
    Activate_PgfDialog();
    model.push_back(MSeq{"Seq", {}});
    model[0].chans.push_back(Model(Chan(Seq(1), 1)));
  }
  void TearDown() override {
    InitModule_LineEditor();
    PgfEditorTest::TearDown();
    pf::ResetResponder();
  }

  // ---- the pool as stored ----
  static StimSegmentRecord* Seg(StimChannelRecord* c, int32_t i) {
    return static_cast<StimSegmentRecord*>(Get_Tree(c, i));
  }
  static MChan Model(StimChannelRecord* c) {
    MChan m;
    if (c == nullptr) return m;
    m.dacMode = c->DacMode;
    m.dac = c->DacChannel;
    m.adcMode = c->AdcMode;
    m.adc = c->AdcChannel;
    m.segs.clear();
    for (int32_t k = 1; k <= Entries_Tree(c); ++k) {
      const StimSegmentRecord* g = Seg(c, k);
      m.segs.push_back(MSeg{uint8_t(g->Class), g->Voltage, g->Duration, g->DeltaVIncrement});
    }
    return m;
  }
  int32_t Current() { return ActiveSeqIndex_PgfBase + SeqScrollOffset_PgfBase; }
  MSeq& Cur() { return model[size_t(Current() - 1)]; }
  MChan& CurChan() { return Cur().chans[size_t(ActiveChnIndex_PgfBase - 1)]; }
  DialogItem* It(int32_t n) { return editor.Item(n); }

  // ---- the user's actions, as the window's event handling runs them ----

  // What the window does after each event of the user in it.
  void Settle() {
    UpdateIfNeeded();
    if (NeedsRedraw_PgfBase) {
      UpdateEverything_PgfBase(true);
      NeedsRedraw_PgfBase = false;
    }
  }
  // A double click into a number or text item, the text typed and Return (or a function key
  // that cancels the edit).
  void Type(int32_t item, const std::string& text, bool cancel = false) {
    keys.clear();
    keys.push_back(EventTriple{2, 21, 0});  // Ctrl-U clears what the item shows
    for (char c : text) keys.push_back(EventTriple{2, uint8_t(c), 0});
    keys.push_back(cancel ? EventTriple{25, 0, 0} : EventTriple{2, 13, 0});
    DialogPtr_ModDialog = &Dialog_PgfDialog;
    ExecuteItem_71(item, '1', 0, 0, true, true, pf::Point{0, 0});
    Settle();
  }
  // A button or check box clicked.
  void Click(int32_t item) {
    DialogPtr_ModDialog = &Dialog_PgfDialog;
    ExecuteItem_71(item, '0', 0, 0, true, true, pf::Point{0, 0});
    Settle();
  }
  // An entry of a popup list chosen (with the check-mark options the list shows after it).
  void Choose(int32_t item, int32_t entry, uint16_t options = 0) {
    DialogRecord* d = &Dialog_PgfDialog;
    DialogPtr_ModDialog = d;
    if (d->Procs.Help != nullptr && d->Procs.Help(item)) return;
    LastSelectedItem_ModDialog = item;
    StoreItemValue_ModDialog(d, item, d->LastAction, false);
    MacroItem a{};
    a.ItemNumber = int16_t(item);
    a.Value.Int16 = int16_t(entry);
    a.Value.Words[1] = options;
    PlaybackItem_ModDialog(d, a, true);
    Settle();
  }
  // The undo of the last change.
  void Undo() {
    RestoreLastValue_ModDialog(&Dialog_PgfDialog);
    LastSelectedItem_ModDialog = Dialog_PgfDialog.LastAction.ItemNumber;
    Settle();
  }

  // ---- comparing ----
  ::testing::AssertionResult Same(const std::string& step) {
    std::ostringstream out;
    if (Entries_Tree(PgfPoolRoot_PgfBase) != int32_t(model.size()))
      out << "pool " << Entries_Tree(PgfPoolRoot_PgfBase) << " sequences, model " << model.size()
          << "; ";
    for (size_t i = 0; i < model.size() && out.str().empty(); ++i) {
      StimulationRecord* s = Seq(int32_t(i + 1));
      const MSeq& m = model[i];
      if (qm::dialog::Text(s->EntryName) != m.name)
        out << "sequence " << i + 1 << " named \"" << s->EntryName << "\", model \"" << m.name
            << "\"; ";
      if (Entries_Tree(s) != int32_t(m.chans.size())) {
        out << "sequence " << i + 1 << ": " << Entries_Tree(s) << " channels, model "
            << m.chans.size() << "; ";
        continue;
      }
      for (size_t k = 0; k < m.chans.size(); ++k) {
        const MChan got = Model(Chan(s, int32_t(k + 1)));
        const MChan& want = m.chans[k];
        if (got.dacMode != want.dacMode || got.dac != want.dac || got.adcMode != want.adcMode ||
            got.adc != want.adc)
          out << "seq " << i + 1 << " ch " << k + 1 << ": DA " << int(got.dacMode) << "/"
              << got.dac << " AD " << int(got.adcMode) << "/" << got.adc << ", model DA "
              << int(want.dacMode) << "/" << want.dac << " AD " << int(want.adcMode) << "/"
              << want.adc << "; ";
        if (got.segs.size() != want.segs.size()) {
          out << "seq " << i + 1 << " ch " << k + 1 << ": " << got.segs.size()
              << " segments, model " << want.segs.size() << "; ";
          continue;
        }
        // Channels on the common timing play the first channel's durations.
        for (size_t j = 0; j < want.segs.size(); ++j) {
          const MSeg& g = got.segs[j];
          const MSeg& w = want.segs[j];
          // A channel without a DA output plays no levels: its stored ones do not count.
          const bool plays = want.dacMode != 0;
          if (g.cls != w.cls || (plays && std::fabs(g.volt - w.volt) > 1e-12) ||
              (plays && std::fabs(g.dv - w.dv) > 1e-12) ||
              (k == 0 && std::fabs(g.dur - w.dur) > 1e-12))
            out << "seq " << i + 1 << " ch " << k + 1 << " seg " << j + 1 << ": class "
                << int(g.cls) << " " << std::setprecision(17) << g.volt << " V (+" << g.dv << ") " << g.dur << " s, model class "
                << int(w.cls) << " " << w.volt << " V (+" << w.dv << ") " << w.dur << " s; ";
        }
      }
    }
    if (out.str().empty()) return ::testing::AssertionSuccess();
    std::string alerts;
    for (const std::string& a : qm::AlertsShown()) alerts += " [" + a + "]";
    return ::testing::AssertionFailure() << "after " << step << ": " << out.str() << "alerts:" << alerts;
  }


  // ---- random steps and what they mean to the model ----
  int Pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(rng); }
  bool Chance(double p) { return std::uniform_real_distribution<double>(0, 1)(rng) < p; }
  static std::string Number(double x) {
    char b[40];
    std::snprintf(b, sizeof b, "%.12g", x);
    return b;
  }
  // A typed text and the value it stands for (NaN: not a number, the field keeps its value).
  std::pair<std::string, double> Typed(double lo, double hi) {
    const double nan = std::nan("");
    switch (Pick(8)) {
    case 0: return {"abc", nan};
    case 1: return {"1..2", nan};
    case 2: {
      const double x = std::round(std::uniform_real_distribution<double>(lo, hi)(rng) * 1e6);
      return {Number(x / 1000) + "m", x / 1e6};
    }
    default: {
      const double x = std::round(std::uniform_real_distribution<double>(lo, hi)(rng) * 1e4) / 1e4;
      return {Number(x), x};
    }
    }
  }
  int32_t Segments() { return int32_t(CurChan().segs.size()); }
  // The model channels that share the timing of the current channel (none times itself here).
  std::vector<MChan>& Chans() { return Cur().chans; }
  MSeg DefaultSeg() {
    MSeg g;
    g.dur = std::max(0.01, 2 * Seq(Current())->SampleInterval);
    return g;
  }

  void StepVoltage(std::string& what) {
    const int32_t visible = std::min(6, Segments() - SegScrollOffset_PgfBase);
    if (visible < 1) return;
    const int32_t col = 1 + Pick(visible);
    const int32_t k = col + SegScrollOffset_PgfBase;
    auto [text, value] = Typed(-12, 12);
    const bool cancel = Chance(0.1);
    what = "voltage \"" + text + "\" in column " + std::to_string(col) + (cancel ? " cancelled" : "");
    const bool enabled = CurChan().dacMode != 0;
    const double old = CurChan().segs[size_t(k - 1)].volt;
    // The field's limits follow the channel's DA scaling (a level beyond the DA's range is
    // warned about by the check, never refused).
    const double lo = It(SegItem(col, kAmplOff))->Minimum, hi = It(SegItem(col, kAmplOff))->Maximum;
    Type(SegItem(col, kAmplOff), text, cancel);
    if (!cancel && enabled && !std::isnan(value))
      CurChan().segs[size_t(k - 1)].volt = std::clamp(value, lo, hi);
    if (!cancel && enabled && !std::isnan(value) && Chance(0.3)) {
      Undo();
      CurChan().segs[size_t(k - 1)].volt = old;
      what += " and undone";
    }
  }
  void StepDuration(std::string& what) {
    const int32_t visible = std::min(6, Segments() - SegScrollOffset_PgfBase);
    if (visible < 1) return;
    const int32_t col = 1 + Pick(visible);
    const int32_t k = col + SegScrollOffset_PgfBase;
    // Durations on the sample grid: one off it would ask whether to snap it.
    const double si = Seq(Current())->SampleInterval;
    auto [text, value] = Typed(-0.01, 0.2);
    if (!std::isnan(value)) {
      value = std::round(value / si) * si;
      text = Number(value);
    }
    what = "duration \"" + text + "\" in column " + std::to_string(col);
    const bool enabled = ActiveChnIndex_PgfBase == 1;
    Type(SegItem(col, kDurOff), text);
    if (enabled && !std::isnan(value)) {
      MSeg& g = Chans()[0].segs[size_t(k - 1)];
      const double old = g.dur;
      g.dur = std::clamp(value, 0.0, 100000.0);
      // A sweep that would store no sample is refused.
      double total = 0;
      bool continuous = false;
      for (const MSeg& h : Chans()[0].segs) {
        total += h.dur;
        continuous = continuous || h.cls == 2;
      }
      bool stores = false;
      for (const MChan& c : Chans()) stores = stores || c.adcMode != 0;
      if (total < si / 2 && !continuous && stores) g.dur = old;
    }
  }
  void StepClass(std::string& what) {
    const int32_t n = Segments();
    const int32_t visible = std::min(6, n - SegScrollOffset_PgfBase + 1);
    if (visible < 1) return;
    const int32_t col = 1 + Pick(visible);
    const int32_t k = col + SegScrollOffset_PgfBase;
    static const int32_t entries[] = {0, 1, 2, 7, 8, 9};
    const int32_t entry = entries[Pick(6)];
    what = "class list entry " + std::to_string(entry) + " in column " + std::to_string(col) +
           " (segment " + std::to_string(k) + " of " + std::to_string(n) + ", channel " +
           std::to_string(ActiveChnIndex_PgfBase) + ")";
    Choose(SegItem(col, kClassOff), entry);
    std::vector<MChan>& cs = Chans();
    MChan& cur = CurChan();
    for (const MChan& c : cs)
      if (c.segs.size() != cs[0].segs.size()) {
        ADD_FAILURE() << "channels on the common timing with different segment counts";
        return;
      }
    const bool present = k <= n;
    const bool lastContinuous = cur.segs.back().cls == 2;
    if (present && entry <= 2) {
      if (entry == 2) {
        if (k < n) return;
        if (k == 1) {
          // The only segment continuous: a one-channel sequence records without output, for
          // a long time; with more channels an output has nothing to play.
          bool output = false;
          for (const MChan& c : cs) output = output || c.dacMode != 0;
          if (output && (cs.size() > 1 || cur.adcMode == 0)) return;
          cur.dacMode = 0;
          cs[0].segs[0].dur = std::min(86400.00000000001, 2.5e8 * Seq(Current())->SampleInterval);
        }
        for (MChan& c : cs) c.segs[size_t(k - 1)].cls = 2;
      } else {
        // Continuity is timing: the channels on the common timing leave it together, when
        // the timing channel leaves it.
        if (cur.segs[size_t(k - 1)].cls == 2 && &cur != &cs[0]) return;
        // A segment left continuous for a long time is too long to play: refused.
        double total = 0;
        for (const MSeg& g : cs[0].segs) total += g.dur;
        // So is one too short to store a sample.
        bool stores = false;
        for (const MChan& c : cs) stores = stores || c.adcMode != 0;
        const double si = Seq(Current())->SampleInterval;
        if (cur.segs[size_t(k - 1)].cls == 2 &&
            (total / si > State_StimBase.MaxSamplePoints || (total < si / 2 && stores)))
          return;
        if (cur.segs[size_t(k - 1)].cls == 2)
          for (MChan& c : cs)
            if (c.segs[size_t(k - 1)].cls == 2) c.segs[size_t(k - 1)].cls = 0;
        cur.segs[size_t(k - 1)].cls = uint8_t(entry);
      }
    } else if (entry == 7 || (!present && entry <= 2)) {
      if (!present && lastContinuous) return;
      if (!present && entry == 2 && k == 1) return;
      for (MChan& c : cs) {
        MSeg g = DefaultSeg();
        if (!present) g.cls = uint8_t(&c == &cur || entry == 2 ? (entry == 7 ? 0 : entry) : 0);
        c.segs.insert(c.segs.begin() + (k - 1), g);
      }
    } else if (entry == 8 && present) {
      if (cur.segs[size_t(k - 1)].cls == 2) return;
      for (MChan& c : cs) c.segs.insert(c.segs.begin() + (k - 1), c.segs[size_t(k - 1)]);
    } else if (entry == 9 && present) {
      if (n <= 1) return;
      for (MChan& c : cs) c.segs.erase(c.segs.begin() + (k - 1));
    }
  }
  // "Duplicate..." and "Delete..." of the class list, with the counts typed into their dialog.
  void StepMany(std::string& what) {
    const int32_t n = Segments();
    const int32_t visible = std::min(6, n - SegScrollOffset_PgfBase);
    if (visible < 1) return;
    const int32_t col = 1 + Pick(visible);
    const int32_t k = col + SegScrollOffset_PgfBase;
    std::vector<MChan>& cs = Chans();
    MChan& cur = CurChan();
    if (Chance(0.5)) {
      const int32_t count = Pick(4) - (Chance(0.1) ? 1 : 0), times = 1 + Pick(3);
      what = "Duplicate... " + std::to_string(count) + " x " + std::to_string(times) +
             " at segment " + std::to_string(k) + " of " + std::to_string(n);
      pf::ScriptedAnswer a = pf::AnswerItem(pf::PromptKind::Dialog, 1);
      a.texts = {{6, std::to_string(count)}, {8, std::to_string(times)}};
      // The dialog comes only for a segment that may be duplicated.
      if (cur.segs[size_t(k - 1)].cls != 2) pf::QueueAnswer(a);
      Choose(SegItem(col, kClassOff), 10);
      pf::ResetResponder();
      pf::SetScriptedResponses(true);
      if (cur.segs[size_t(k - 1)].cls == 2 || count <= 0 || k + count - 1 > n ||
          cur.segs[size_t(k + count - 2)].cls == 2)
        return;
      for (MChan& c : cs) {
        const std::vector<MSeg> block(c.segs.begin() + (k - 1), c.segs.begin() + (k - 1 + count));
        for (int32_t t = 0; t < times; ++t) c.segs.insert(c.segs.begin() + (k - 1), block.begin(), block.end());
      }
    } else {
      const int32_t count = 1 + Pick(3);
      what = "Delete... " + std::to_string(count) + " at segment " + std::to_string(k) + " of " +
             std::to_string(n);
      pf::ScriptedAnswer a = pf::AnswerItem(pf::PromptKind::Dialog, 1);
      a.texts = {{6, std::to_string(count)}};
      pf::QueueAnswer(a);
      Choose(SegItem(col, kClassOff), 11);
      pf::ResetResponder();
      pf::SetScriptedResponses(true);
      for (int32_t i = 0; i < count && int32_t(cs[0].segs.size()) > 1 &&
                          k <= int32_t(cs[0].segs.size());
           ++i)
        for (MChan& c : cs) c.segs.erase(c.segs.begin() + (k - 1));
    }
  }
  // The level increment of a segment, and the number of sweeps.
  void StepIncrement(std::string& what) {
    if (Chance(0.3)) {
      const int32_t sweeps = Pick(5);
      what = "sweeps \"" + std::to_string(sweeps) + "\"";
      Type(kSweepNo, std::to_string(sweeps));
      return;
    }
    const int32_t visible = std::min(6, Segments() - SegScrollOffset_PgfBase);
    if (visible < 1) return;
    const int32_t col = 1 + Pick(visible);
    const int32_t k = col + SegScrollOffset_PgfBase;
    auto [text, value] = Typed(-1, 1);
    what = "increment \"" + text + "\" in column " + std::to_string(col);
    const bool enabled = CurChan().dacMode != 0;
    const double lo = It(SegItem(col, kVincOff))->Minimum, hi = It(SegItem(col, kVincOff))->Maximum;
    Type(SegItem(col, kVincOff), text);
    if (enabled && !std::isnan(value)) CurChan().segs[size_t(k - 1)].dv = std::clamp(value, lo, hi);
  }
  void StepMove(std::string& what) {
    const int32_t to = Pick(int(model.size()) + 2);
    what = "Move to " + std::to_string(to);
    pf::ScriptedAnswer a = pf::AnswerItem(pf::PromptKind::Dialog, 1);
    a.texts = {{4, std::to_string(to)}};
    pf::QueueAnswer(a);
    const int32_t from = Current();
    Click(kMove);
    pf::ResetResponder();
    pf::SetScriptedResponses(true);
    const int32_t target = std::clamp(to, 1, int32_t(model.size()));
    const MSeq m = model[size_t(from - 1)];
    model.erase(model.begin() + (from - 1));
    model.insert(model.begin() + (target - 1), m);
  }
  void StepChannelScroll(std::string& what) {
    static const int32_t items[] = {kPageUpChan, kUpChan, kDownChan, kPageDownChan};
    const int32_t item = items[Pick(4)];
    what = "channel scroll " + std::to_string(item);
    Click(item);
  }
  void StepScroll(std::string& what) {
    static const int32_t items[] = {kLeftSeg, kRightSeg, kBeginSeg, kEndSeg};
    const int32_t item = items[Pick(4)];
    what = "segment scroll " + std::to_string(item);
    Click(item);
  }
  void StepChannelList(std::string& what) {
    const int32_t r = 1 + Pick(4);
    const int32_t index = r + ChnScrollOffset_PgfBase;
    const bool ad = Chance(0.5);
    const int32_t entry = ad ? (Chance(0.3) ? 17 : Pick(8)) : (Chance(0.3) ? 9 : Pick(4));
    std::vector<MChan>& cs = Chans();
    const int32_t n = int32_t(cs.size());
    what = std::string(ad ? "AD" : "DA") + " entry " + std::to_string(entry) + " in row " +
           std::to_string(r) + " (channel " + std::to_string(index) + " of " + std::to_string(n) + ")";
    Choose(ChanItem(r, ad ? kChanADOff : kChanDAOff), entry);
    if (index > n) {
      if (n >= 32) return;
      MChan c = cs.back();
      c.dacMode = 0;
      c.dac = 0;
      c.adcMode = ad ? 1 : 0;
      c.adc = n == 1 ? Settings_Setup.VoltageIn : 0;  // the second trace's input
      cs.push_back(c);
    }
    MChan& c = cs[size_t(std::min(index, n + 1) - 1)];
    const MChan before = c;
    if (ad) {
      c.adcMode = entry == 17 ? 0 : 1;
      c.adc = int16_t(entry == 17 ? 0 : entry);
    } else if (entry == 9) {
      c.dacMode = 0;
      c.dac = 0;
    } else {
      // A sequence of one continuous segment takes no output.
      bool used = c.segs[0].cls == 2;
      for (const MChan& o : cs)
        if (&o != &c && o.dacMode == 1 && o.dac == entry) used = true;
      if (!used) {
        c.dacMode = 1;
        c.dac = int16_t(entry);
      }
    }
    const int32_t at = int32_t(&c - &cs[0]) + 1;
    if (c.dacMode == 0 && c.adcMode == 0 && at == 1) c = before;  // never the first channel
    if (c.dacMode == 0 && c.adcMode == 0 && at > 1) {
      cs.erase(cs.begin() + (at - 1));
    } else if (c.dacMode != 0 && (index > n || before.dacMode == 0)) {
      // A channel that starts to play plays the levels it holds: those a channel without an
      // output keeps are not the model's concern until then.
      const MChan stored = Model(Chan(Seq(Current()), at));
      for (size_t j = 0; j < c.segs.size() && j < stored.segs.size(); ++j) {
        c.segs[j].volt = stored.segs[j].volt;
        c.segs[j].dv = stored.segs[j].dv;
      }
    }
  }
  void StepSelectChannel(std::string& what) {
    const int32_t r = 1 + Pick(4);
    what = "channel row " + std::to_string(r);
    Click(ChanItem(r, kChanOff));
  }
  std::string NewName() {
    switch (Pick(5)) {
    case 0: return "";
    case 1: return model[size_t(Pick(int(model.size())))].name;
    case 2: return "A very long sequence name of forty-six chars";
    default: return "S" + std::to_string(++names);
    }
  }
  // The name a dialog answer gives and whether the pool takes it.
  bool Takes(std::string& name) {
    const size_t first = name.find_first_not_of(' ');
    name = first == std::string::npos ? "" : name.substr(first, name.find_last_not_of(' ') - first + 1);
    name = name.substr(0, 31);
    if (name.empty()) return false;
    for (const MSeq& m : model)
      if (m.name == name) return false;
    return true;
  }
  // The name dialog's answer; a name longer than the dialog takes is asked for again, and the
  // user then gives a shorter one.
  void AnswerName(std::string& name) {
    pf::ScriptedAnswer a = pf::AnswerItem(pf::PromptKind::Dialog, 1);
    a.texts = {{4, name}};
    pf::QueueAnswer(a);
    if (name.size() <= 31) return;
    name = "L" + std::to_string(++names);
    a.texts = {{4, name}};
    pf::QueueAnswer(a);
  }
  void StepPool(std::string& what) {
    switch (Pick(5)) {
    case 0: {
      std::string name = NewName();
      what = "New \"" + name + "\"";
      AnswerName(name);
      Click(kNew);
      if (!Takes(name)) return;
      MSeq m{name, {}};
      m.chans.push_back(Model(Chan(Seq(int32_t(model.size()) + 1), 1)));
      model.push_back(m);
      return;
    }
    case 1: {
      std::string name = NewName();
      what = "Copy \"" + name + "\"";
      AnswerName(name);
      const MSeq source = Cur();
      Click(kCopy);
      if (!Takes(name)) return;
      MSeq m = source;
      m.name = name;
      model.push_back(m);
      return;
    }
    case 2: {
      what = "Delete";
      qm::ScriptChoiceAnswer(1);
      const int32_t at = Current();
      Click(kDelete);
      if (model.size() == 1) {
        model.clear();
        MSeq m{"New", {}};
        m.chans.push_back(Model(Chan(Seq(1), 1)));
        model.push_back(m);
      } else {
        model.erase(model.begin() + (at - 1));
      }
      return;
    }
    case 3: {
      std::string name = NewName();
      what = "rename \"" + name + "\"";
      const MSeq before = Cur();
      Type(kEntry, name);
      const std::string old = Cur().name;
      Cur().name = "";
      std::string taken = name.substr(0, 30);  // the field takes its width less one
      if (Takes(taken)) Cur().name = taken;
      else Cur().name = old;
      if (taken == old) Cur().name = old;
      return;
    }
    default: {
      const int32_t b = Pick(std::min<int>(6, int(model.size()) - SeqScrollOffset_PgfBase));
      what = "sequence button " + std::to_string(b + 1);
      Click(kSeq0 + 2 * b);
      return;
    }
    }
  }
  void Step(std::string& what) {
    if (Current() < 1 || Current() > int32_t(model.size()) || ActiveChnIndex_PgfBase < 1 ||
        ActiveChnIndex_PgfBase > int32_t(Cur().chans.size())) {
      ADD_FAILURE() << "current sequence " << Current() << " of " << model.size() << ", channel "
                    << ActiveChnIndex_PgfBase;
      what = "stop";
      return;
    }
    switch (Pick(15)) {
    case 0: case 1: StepVoltage(what); break;
    case 2: StepDuration(what); break;
    case 3: case 4: StepClass(what); break;
    case 5: StepScroll(what); break;
    case 6: StepChannelList(what); break;
    case 7: StepSelectChannel(what); break;
    case 8: StepMany(what); break;
    case 9: StepIncrement(what); break;
    case 10: StepMove(what); break;
    case 11: StepChannelScroll(what); break;
    default: StepPool(what); break;
    }
  }

  std::mt19937 rng{1};
  int names = 0;
  std::vector<MSeq> model;
};



// A channel made from the empty row and left without inputs and outputs (its DA refused or
// "off") goes again at the check; the editor goes on showing the sequence and a channel of it.
TEST_F(PgfEditRandomTest, AChannelMadeAndDroppedAgainLeavesTheSequenceShown) {
  ASSERT_NE(CreateSequence_PgfProcs("Second"), nullptr);
  Click(kSeq0 + 2);  // the second sequence
  ASSERT_EQ(Current(), 2);
  for (int32_t entry : {0, 9}) {  // DA-0, used by channel 1; "off"
    SCOPED_TRACE(entry);
    Choose(ChanItem(2, kChanDAOff), entry);
    EXPECT_EQ(Entries_Tree(Seq(2)), 1);
    EXPECT_EQ(Current(), 2);
    EXPECT_EQ(GetCurrentSequence_PgfDialog(), Seq(2));
    EXPECT_EQ(GetCurrentChannel_PgfDialog(), Chan(Seq(2), 1));
    EXPECT_EQ(It(SegItem(1, kAmplOff))->Variable, &Seg(Chan(Seq(2), 1), 1)->Voltage);
  }
}

// The first channel is never deleted: "off" in its AD list while its DA is off is refused,
// and the channel keeps recording its input.
TEST_F(PgfEditRandomTest, TheFirstChannelKeepsItsInputWhenItsDeletionIsRefused) {
  StimChannelRecord* c = Chan(Seq(1), 1);
  Choose(ChanItem(1, kChanADOff), 3);  // AD-3
  Choose(ChanItem(1, kChanDAOff), 9);  // DA off: the channel still records
  ASSERT_EQ(c->DacMode, 0);
  ASSERT_EQ(c->AdcMode, 1);
  qm::ResetAlertScript();
  Choose(ChanItem(1, kChanADOff), 17);  // AD off too
  ASSERT_FALSE(qm::AlertsShown().empty());
  EXPECT_EQ(qm::AlertsShown().back(), "You cannot delete the first channel");
  EXPECT_EQ(c->AdcMode, 1);
  EXPECT_EQ(c->AdcChannel, 3);
  EXPECT_EQ(*static_cast<uint8_t*>(It(ChanItem(1, kChanADOff))->Variable), 3);
}

// Making the first segment continuous makes it continuous in every channel on the common
// timing: refused while any of them has a DA output, whichever channel is edited.
TEST_F(PgfEditRandomTest, AContinuousFirstSegmentIsRefusedWhileAnyChannelPlays) {
  Choose(ChanItem(2, kChanADOff), 1);  // channel 2 records AD-1 ...
  Choose(ChanItem(2, kChanDAOff), 1);  // ... and plays DA-1
  Choose(ChanItem(3, kChanADOff), 2);  // channel 3 records AD-2 only
  Click(ChanItem(3, kChanOff));
  ASSERT_EQ(Entries_Tree(Seq(1)), 3);
  ASSERT_EQ(ActiveChnIndex_PgfBase, 3);
  ASSERT_EQ(Chan(Seq(1), 2)->DacMode, 1);
  qm::ResetAlertScript();
  Choose(SegItem(1, kClassOff), 2);
  ASSERT_FALSE(qm::AlertsShown().empty());
  EXPECT_EQ(qm::AlertsShown().front(),
            "No stimulation possible in a template with only continuous segment!");
  for (int32_t k = 1; k <= 3; ++k) {
    EXPECT_EQ(Seg(Chan(Seq(1), k), 1)->Class, SegmentClass::Constant) << k;
    EXPECT_DOUBLE_EQ(Seg(Chan(Seq(1), k), 1)->Duration, 0.01) << k;
  }
  EXPECT_TRUE(CheckingEnabled_PgfBase);

  // Without any output the sequence records continuously, on the first channel's timing.
  Choose(ChanItem(2, kChanDAOff), 9);
  Choose(ChanItem(1, kChanDAOff), 9);
  ASSERT_EQ(Entries_Tree(Seq(1)), 3);
  Click(ChanItem(3, kChanOff));
  Choose(SegItem(1, kClassOff), 2);
  for (int32_t k = 1; k <= 3; ++k)
    EXPECT_EQ(Seg(Chan(Seq(1), k), 1)->Class, SegmentClass::Continuous) << k;
  EXPECT_GT(Seg(Chan(Seq(1), 1), 1)->Duration, 1.0);
  EXPECT_TRUE(CheckingEnabled_PgfBase);
}

// "Duplicate..." of a block that reaches the continuous last segment is refused: the copies
// would put a continuous segment in front of others.
TEST_F(PgfEditRandomTest, ABlockWithTheContinuousSegmentIsNotDuplicated) {
  Choose(SegItem(2, kClassOff), 0);  // a second segment appended
  Choose(SegItem(3, kClassOff), 2);  // and a continuous third
  StimChannelRecord* c = Chan(Seq(1), 1);
  ASSERT_EQ(Entries_Tree(c), 3);
  ASSERT_EQ(Seg(c, 3)->Class, SegmentClass::Continuous);
  qm::ResetAlertScript();
  pf::ScriptedAnswer a = pf::AnswerItem(pf::PromptKind::Dialog, 1);
  a.texts = {{6, "2"}, {8, "1"}};  // segments 2 and 3, once
  pf::QueueAnswer(a);
  Choose(SegItem(2, kClassOff), 10);
  ASSERT_FALSE(qm::AlertsShown().empty());
  EXPECT_EQ(qm::AlertsShown().front(), "There cannot be more than one continuous segment !");
  EXPECT_EQ(Entries_Tree(c), 3);
  EXPECT_EQ(Seg(c, 3)->Class, SegmentClass::Continuous);
  EXPECT_TRUE(CheckingEnabled_PgfBase);
}

// A sequence made of one continuous segment records without output: a DA output chosen for
// any of its channels is refused, and the sequence stays valid.
TEST_F(PgfEditRandomTest, NoOutputForAContinuousOnlySequence) {
  Choose(SegItem(1, kClassOff), 2);
  StimChannelRecord* c = Chan(Seq(1), 1);
  ASSERT_EQ(Seg(c, 1)->Class, SegmentClass::Continuous);
  ASSERT_EQ(c->DacMode, 0);
  for (int32_t row : {1, 2}) {
    SCOPED_TRACE(row);
    qm::ResetAlertScript();
    Choose(ChanItem(row, kChanDAOff), 1);  // DA-1
    ASSERT_FALSE(qm::AlertsShown().empty());
    EXPECT_EQ(qm::AlertsShown().front(),
              "No stimulation possible in a template with only continuous segment!");
    EXPECT_EQ(Entries_Tree(Seq(1)), 1);
    EXPECT_EQ(c->DacMode, 0);
    EXPECT_TRUE(CheckingEnabled_PgfBase);
  }
}

// A sequence keeps its channel: the only segment of a channel that plays and records nothing
// else cannot turn continuous, which switches its output off and would leave the channel with
// neither output nor input, to be dropped by the check.
TEST_F(PgfEditRandomTest, TheOnlyChannelIsNeverLeftWithoutOutputAndInput) {
  StimChannelRecord* c = Chan(Seq(1), 1);
  Choose(ChanItem(1, kChanADOff), 17);  // the channel plays only
  ASSERT_EQ(c->AdcMode, 0);
  ASSERT_NE(c->DacMode, 0);
  qm::ResetAlertScript();
  Choose(SegItem(1, kClassOff), 2);
  ASSERT_EQ(Entries_Tree(Seq(1)), 1);
  EXPECT_FALSE(qm::AlertsShown().empty());
  EXPECT_NE(c->DacMode, 0);
  EXPECT_EQ(Seg(c, 1)->Class, SegmentClass::Constant);
  EXPECT_EQ(GetCurrentChannel_PgfDialog(), c);
  EXPECT_TRUE(CheckingEnabled_PgfBase);
}

TEST_F(PgfEditRandomTest, RandomEditsKeepThePoolAsTheModelSays) {
  std::string previous;
  for (uint32_t seed : {1u, 2u, 3u, 105u}) {
    rng.seed(seed);
    for (int step = 1; step <= 300; ++step) {
      std::string what;
      qm::ResetAlertScript();
      Step(what);
      ASSERT_NE(what, "stop") << "seed " << seed << " step " << step << " after " << previous;
      previous = what;
      ASSERT_TRUE(Same("seed " + std::to_string(seed) + " step " + std::to_string(step) + ": " + what));
    }
  }
}


// The editor's sequences recorded on the simulated ITC-18 with its outputs looped straight to
// its inputs: every stored sample is the level the editor shows for the DA output that feeds
// the input, within one DAC unit.
class PgfEditRecordTest : public PgfEditRandomTest {
 protected:
  static constexpr double kUnit = 1.0 / 3200;  // one DAC unit of the ITC-18, V

  void SetUp() override {
    PgfEditRandomTest::SetUp();
    if (HasFatalFailure()) return;
    qm::test::InitDataFileModules();
    InitModule_TraceBuffer();
    const StateRecord editorState = State_StimBase;
    qm::test::StartSweepRoad(scratch, "PgfEditRecord.OR", dir.file("edited") + ".dat");
    qm::test::SetSampleRoom(scratch, 400000);
    State_StimBase.MaxStimPoints = 2000000;
    State_StimBase.MaxOutVolts = editorState.MaxOutVolts;
    pf::ResetSimItcDevices();
    pf::SetSimItcClock(&clock);
    pf::SimItcConfig c = pf::GetSimItcConfig(pf::SimItcKind::Itc18);
    c.ModelCellOn = false;  // DA-n straight to AD-n
    pf::SetSimItcConfig(pf::SimItcKind::Itc18, c);
    clock.SetAutoStep(20000);
    Settings_Setup.ADBoard = uint8_t(ITC18_ITCBase);
    ASSERT_TRUE(InitInterface_ITC(ITC18_ITCBase)) << ErrorText_ITCBase;
    ASSERT_TRUE(OpenFiles_FileIO(true, false, 2, true));
  }
  void TearDown() override {
    qm::test::StopSweepRoad(clock);
    PgfEditRandomTest::TearDown();
    State_StimBase = {};
  }

  // The levels the model's channel plays, sample for sample, on the first channel's timing.
  std::vector<double> Played(const MSeq& m, const MChan* c, double si, int32_t sweep) {
    std::vector<double> out;
    double sum = 0, level = 0;
    for (size_t j = 0; j < m.chans[0].segs.size(); ++j) {
      const int64_t from = std::llround(sum / si);
      sum += m.chans[0].segs[j].dur;
      const int64_t n = std::llround(sum / si) - from;
      const double to = c != nullptr ? c->segs[j].volt + sweep * c->segs[j].dv : 0.0;
      const bool ramp = c != nullptr && c->segs[j].cls == 1;
      for (int64_t i = 0; i < n; ++i)
        out.push_back(ramp && i + 1 < n ? level + (to - level) * double(i + 1) / double(n) : to);
      level = to;
    }
    return out;
  }

  // Records the current sequence when the simulated board can play it as designed; FALSE when
  // it was not recorded.
  bool RecordCurrent(const std::string& step) {
    StimulationRecord* s = GetCurrentSequence_PgfDialog();
    const MSeq& m = Cur();
    if (s == nullptr || !s->Valid) return false;
    for (const MChan& c : m.chans)
      for (const MSeg& g : c.segs)
        for (int32_t w = 0; w < s->NumberSweeps; ++w)
          if (g.cls == 2 || (c.dacMode != 0 && std::fabs(g.volt + w * g.dv) > 10)) return false;
    // Every input fed by the output of its own channel: an output converted later in the
    // board's sequence of channels than the input it feeds reaches it one sample later, which
    // is the board's timing, not the editor's concern.
    for (const MChan& c : m.chans) {
      if (c.adcMode == 0) continue;
      for (const MChan& d : m.chans)
        if (d.dacMode == 1 && d.dac == c.adc % 4 && &d != &c) return false;
    }
    for (int32_t i = 1; i <= Entries_Tree(s); ++i) ComputeChannelIsFixed_CheckStim(s, Chan(s, i));
    {
      qm::test::SweepRoadRig rig(&clock);
      const auto r = rig.Run(s);
      EXPECT_FALSE(r.setupFailed) << step << "\n" << qm::console_record::Text();
      EXPECT_FALSE(r.stepFailed) << step << "\n" << qm::console_record::Text();
    }
    std::vector<std::vector<float>> traces = qm::test::Reopened();
    // The next recording appends to the same file.
    CloseFiles_FileIO(true);
    EXPECT_TRUE(OpenFiles_FileIO(true, false, 4, true));
    const std::vector<std::vector<float>> all = traces;
    traces.erase(traces.begin(), traces.begin() + std::min(recorded, traces.size()));
    recorded = all.size();
    size_t t = 0;
    for (int32_t sweep = 0; sweep < s->NumberSweeps; ++sweep)
    for (const MChan& c : m.chans) {
      if (c.adcMode == 0) continue;
      const MChan* source = nullptr;
      for (const MChan& d : m.chans)
        if (d.dacMode == 1 && d.dac == c.adc % 4) source = &d;  // AD-n reads DA-(n mod 4)
      const std::vector<double> want = Played(m, source, s->SampleInterval, sweep);
      if (t >= traces.size()) {
        ADD_FAILURE() << step << ": trace " << t + 1 << " missing; " << all.size()
                      << " traces in the file\n" << qm::console_record::Text();
        return true;
      }
      const std::vector<float>& got = traces[t++];
      EXPECT_EQ(got.size(), want.size()) << step << ", AD-" << c.adc << ", sweep " << sweep + 1;
      for (size_t i = 0; i < std::min(got.size(), want.size()); ++i)
        if (std::fabs(got[i] - want[i]) > kUnit) {
          ADD_FAILURE() << step << ", AD-" << c.adc << ", sweep " << sweep + 1 << " point " << i << ": " << got[i]
                        << " V, designed " << want[i] << " V (then " << got[std::min(i + 1, got.size() - 1)]
                        << " V, designed " << want[std::min(i + 1, want.size() - 1)] << " V)";
          break;
        }
    }
    EXPECT_EQ(t, traces.size()) << step;
    return true;
  }

  qm::platform::ManualSimClock clock;
  qm::test::TempDir dir;
  std::vector<uint8_t> scratch;
  size_t recorded = 0;
};

TEST_F(PgfEditRecordTest, EditedSequencesPlayWhatTheEditorShows) {
  std::string previous;
  int recordings = 0;
  rng.seed(11);
  for (int step = 1; step <= 160; ++step) {
    std::string what;
    qm::ResetAlertScript();
    Step(what);
    ASSERT_NE(what, "stop") << "step " << step << " after " << previous;
    previous = what;
    ASSERT_TRUE(Same("step " + std::to_string(step) + ": " + what));
    if (step % 8 == 0 && RecordCurrent("step " + std::to_string(step) + ": " + what)) ++recordings;
    if (HasFailure()) break;
  }
  EXPECT_GE(recordings, 5);
}

}  // namespace
