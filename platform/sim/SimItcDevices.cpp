/*
 * Keeps one process-wide table of the simulated devices: a configuration per board kind, the clock
 * for devices opened later, and the boards and racks now open. Words from QUELLMAR_SIM or a
 * caller's text change the configurations, and an open call builds a device from the one for its
 * kind. The open and close calls add and remove table entries, which the find and trigger calls
 * use. One mutex guards the table, and the first access fills it through Ready(). The two
 * functions that judge a text for a board read only that text, not the table.
 */
#include "SimItcDevices.h"
#include "SimLightSource.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ItcLibrary.h"
#include "SimAmplifier.h"

namespace qm::platform {

namespace {

// The index into config is the kind's number: 0 for the ITC-16, 1 for the ITC-18, 2 for the rack.
struct Devices {
  bool ready = false;
  SimItcConfig config[3];
  SimClock* clock = nullptr;
  // The key pairs the kind index with the device number, so device 0 of two kinds can be open at
  // once.
  std::map<std::pair<int32_t, int32_t>, std::shared_ptr<SimItcBoard>> boards;
  std::map<int32_t, std::shared_ptr<SimItcRack>> racks;
};

// A function-local static is built on first call, so code running during static initialisation can
// already lock it.
std::mutex& DevicesMutex() {
  static std::mutex m;
  return m;
}

Devices& State() {
  static Devices d;
  return d;
}

// Expects a word already in lower case and needs DevicesMutex held. Words act in the order given,
// so a later one overrides an earlier; an unknown word changes nothing.
void ApplyWord(Devices& d, const std::string& w) {
  auto all = [&d](auto f) {
    for (auto& c : d.config) f(c);
  };
  if (w == "straight") {
    all([](SimItcConfig& c) { c.ModelCellOn = false; });
  } else if (w == "cell") {
    all([](SimItcConfig& c) { c.ModelCellOn = true; });
  } else if (ModelCellParams probe; ApplySimCellWord(w, probe)) {
    // The condition tried the word on a throwaway cell to learn whether it is a cell word; here it
    // goes to all three kinds.
    all([&w](SimItcConfig& c) { ApplySimCellWord(w, c.Cell); });
  } else if (w.rfind("seed=", 0) == 0) {
    // Parsing starts behind the five characters of "seed=" and stops at the first non-digit; with
    // no digits the seed becomes 0.
    const uint64_t seed = std::strtoull(w.c_str() + 5, nullptr, 10);
    all([seed](SimItcConfig& c) { c.Seed = seed; });
  } else if (w == "itc-absent") {
    SetItcLibraryAbsent(true);
  } else if (w == "itc-none") {
    all([](SimItcConfig& c) { c.Present = false; });
  } else if (w == "itc1600") {
    d.config[2].MasterSerial = 201734;
  } else if (w == "racks=2") {
    d.config[2].Racks = 2;
    // Only the unset value -1 is replaced, so a serial configured earlier stays.
    if (d.config[2].SlaveSerial == -1) d.config[2].SlaveSerial = (840 << 16) | 2;
  } else if (w == "oskel" || w == "eeproms") {
    // A line device on each kind's digital port, kept when the other word adds to it.
    static constexpr SimLineBoard kBoards[3] = {SimLineBoard::Itc16, SimLineBoard::Itc18,
                                                SimLineBoard::Rack};
    for (int k = 0; k < 3; ++k) {
      // The cast gives null when there is no device or one of another class; then only the current
      // word's feature is switched on. After "oskel", the word "eeproms" finds the trigger board
      // set and builds a device with both.
      auto* old = dynamic_cast<SimDigitalDevice*>(d.config[k].Lines.get());
      const bool trigger = w == "oskel" || (old && old->Config().TriggerBoard);
      const bool eeproms = w == "eeproms" || (old && old->Config().Eeproms);
      d.config[k].Lines = MakeSimDigitalDevice(kBoards[k], trigger, eeproms);
    }
  } else if (w.rfind("itc18-fifo=", 0) == 0) {
    const long n = std::strtol(w.c_str() + 11, nullptr, 10);
    // Sizes from 1 to 67108864 are taken; others, and text without digits (read as 0), leave the
    // size as it was.
    if (n > 0 && n <= (1 << 26)) d.config[1].FifoSamples = static_cast<int32_t>(n);
  }
}

// Splits at commas, blanks and tabs and folds ASCII capitals: "Cell, RS=10meg" applies "cell",
// then "rs=10meg". The loop also visits the terminating zero, without which the last word would be
// lost. Amplifiers and light sources are built from the whole text afterwards.
void ApplyText(Devices& d, const char* text) {
  if (!text) return;
  std::string word;
  for (const char* p = text;; ++p) {
    const char ch = *p;
    if (ch == 0 || ch == ',' || ch == ' ' || ch == '\t') {
      if (!word.empty()) ApplyWord(d, word);
      word.clear();
      if (ch == 0) break;
    } else {
      word += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    }
  }
  // An amplifier takes the lines of the kinds it hangs on, with its own EEPROMs.
  if (auto amp = SimAmplifierFromText(text, SimLineBoard::Itc18, 1)) d.config[1].Lines = amp;
  // Racks is read after the word loop, so "amp racks=2" counts two racks just as "racks=2 amp"
  // does.
  if (auto amp = SimAmplifierFromText(text, SimLineBoard::Rack, d.config[2].Racks))
    d.config[2].Lines = amp;
  // A light source hangs in front of whatever else the lines carry.
  for (auto& c : d.config)
    if (auto light = SimLightSourceFromText(text, c.Lines)) c.Lines = light;
}

// The list has at least one element, and the last may be empty: null gives one empty word, "cell,"
// gives "cell" and an empty one. Callers must cope with that.
std::vector<std::string> Words(const char* text) {
  std::vector<std::string> words(1);
  for (const char* p = text; p && *p; ++p) {
    const char ch = *p;
    if (ch == ',' || ch == ' ' || ch == '\t') {
      // A new word opens only behind a non-empty one, so a run of separators counts as one.
      if (!words.back().empty()) words.emplace_back();
    } else {
      words.back() += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    }
  }
  return words;
}

// The caller holds DevicesMutex. The environment comes last, so that its words act on fresh
// defaults and "itc-absent" is not undone by the library reset. Clearing the maps drops only the
// table's references; a device someone else still holds lives on.
void ResetLocked(Devices& d, bool resetLibrary) {
  d.boards.clear();
  d.racks.clear();
  for (auto& c : d.config) c = SimItcConfig{};
  d.clock = nullptr;
  if (resetLibrary) ResetItcLibrary();
  ApplyText(d, std::getenv("QUELLMAR_SIM"));
  d.ready = true;
}

// Call with DevicesMutex held. First use leaves the library's own state alone, unlike
// ResetSimItcDevices.
Devices& Ready() {
  Devices& d = State();
  if (!d.ready) ResetLocked(d, false);
  return d;
}

// A kind out of range falls back to 0, which keeps the index inside config.
int32_t KindIndex(SimItcKind kind) {
  const int32_t k = static_cast<int32_t>(kind);
  return k >= 0 && k <= 2 ? k : 0;
}

}  // namespace

double SimCurrentMonitorGain(const char* text, SimRigBoard board) {
  if (text == nullptr) return 0;
  // The ITC boards have the cell behind them unless told otherwise, a Tarvix unit only when
  // told; its elements and monitor follow the words in their order.
  bool cell = board != SimRigBoard::Tarvix;
  ModelCellParams params;
  for (const std::string& w : Words(text)) {
    if (w == "cell") cell = true;
    if (w == "straight") cell = false;
    ApplySimCellWord(w, params);
  }
  const SimLineBoard lines = board == SimRigBoard::Itc18     ? SimLineBoard::Itc18
                             : board == SimRigBoard::Itc1600 ? SimLineBoard::Rack
                             : board == SimRigBoard::Tarvix  ? SimLineBoard::Tarvix
                                                             : SimLineBoard::Itc16;
  // Only whether the text yields an amplifier matters here, so one rack is enough to ask for.
  if (!cell || SimAmplifierFromText(text, lines, 1)) return 0;
  return params.CurrentGain;
}

std::string SimWordRefused(const char* text, SimRigBoard board) {
  if (text == nullptr) return {};
  const bool itc = board != SimRigBoard::Tarvix;
  // Searching backwards from position 0 can match only at the start, which makes this a prefix
  // test.
  const auto starts = [](const std::string& w, const char* head) { return w.rfind(head, 0) == 0; };
  for (const std::string& w : Words(text)) {
    if (w.empty()) continue;
    ModelCellParams probe;
    // Words every board takes: the cell, the line devices, the serial devices, and the words
    // that choose or configure boards of the other kinds (they leave this one as it is).
    if (w == "straight" || w == "cell" || ApplySimCellWord(w, probe) || starts(w, "seed=") ||
        w == "oskel" || w == "eeproms" || w == "serial" || w == "imon=mean" || w == "tarvix" ||
        w == "tarvix-pair" || w == "itc-absent" || w == "itc-none" || w == "itc1600" ||
        w == "racks=2" || starts(w, "itc18-fifo="))
      continue;
    // The simulated amplifier hangs on the ITC-18, the rack and the Tarvix units.
    if ((w == "amp" || starts(w, "amp-")) && board != SimRigBoard::Itc16) continue;
    // The light source hangs on the lines of the ITC boards.
    if ((w == "light" || starts(w, "light=")) && itc) continue;
    const char* name = board == SimRigBoard::Itc16     ? "ITC-16"
                       : board == SimRigBoard::Itc18   ? "ITC-18"
                       : board == SimRigBoard::Itc1600 ? "ITC-1600"
                                                       : "Tarvix unit";
    // The word appears in lower case, as Words folded it.
    return std::string("QUELLMAR_SIM: the simulated ") + name + " does not take the word \"" + w +
           "\" (the README lists the words each board takes)";
  }
  return {};
}

void ResetSimItcDevices() {
  std::lock_guard lock(DevicesMutex());
  // State() rather than Ready(), which on first use would apply the environment once more.
  ResetLocked(State(), true);
}

void ApplySimItcEnvironment(const char* text) {
  std::lock_guard lock(DevicesMutex());
  // On first use Ready() applies the environment before this text, so the text's words win.
  ApplyText(Ready(), text);
}

void SetSimItcConfig(SimItcKind kind, const SimItcConfig& config) {
  std::lock_guard lock(DevicesMutex());
  Ready().config[KindIndex(kind)] = config;
}

// Returns a copy; a change takes effect only when handed back to SetSimItcConfig.
SimItcConfig GetSimItcConfig(SimItcKind kind) {
  std::lock_guard lock(DevicesMutex());
  return Ready().config[KindIndex(kind)];
}

void SetSimItcClock(SimClock* clock) {
  std::lock_guard lock(DevicesMutex());
  Ready().clock = clock;
}

SimClock* GetSimItcClock() {
  std::lock_guard lock(DevicesMutex());
  SimClock* c = Ready().clock;
  return c ? c : &DefaultSimClock();
}

SimItcBoard* FindSimItcBoard(SimItcKind kind, int32_t deviceNumber) {
  std::lock_guard lock(DevicesMutex());
  auto& b = Ready().boards;
  auto it = b.find({KindIndex(kind), deviceNumber});
  return it == b.end() ? nullptr : it->second.get();
}

SimItcRack* FindSimItcRack(int32_t deviceNumber) {
  std::lock_guard lock(DevicesMutex());
  auto& r = Ready().racks;
  auto it = r.find(deviceNumber);
  return it == r.end() ? nullptr : it->second.get();
}

// The pointers are copied under the lock and fired after it is released, so no device's own lock
// is taken while the table is locked. The copies keep a device alive if it is closed meanwhile.
void FireSimItcTrigger() {
  std::vector<std::shared_ptr<SimItcBoard>> boards;
  std::vector<std::shared_ptr<SimItcRack>> racks;
  {
    std::lock_guard lock(DevicesMutex());
    for (auto& [k, b] : Ready().boards) boards.push_back(b);
    for (auto& [k, r] : Ready().racks) racks.push_back(r);
  }
  for (auto& b : boards) b->FireExternalTrigger();
  for (auto& r : racks) r->FireExternalTrigger();
}

std::shared_ptr<SimItcBoard> OpenSimItcBoard(SimItcKind kind, int32_t deviceNumber,
                                             int32_t& status) {
  std::lock_guard lock(DevicesMutex());
  Devices& d = Ready();
  const SimItcConfig& cfg = d.config[KindIndex(kind)];
  if (!cfg.Present || deviceNumber < 0) {
    status = kItcNoResponse;
    return nullptr;
  }
  auto key = std::make_pair(KindIndex(kind), deviceNumber);
  if (d.boards.count(key)) {
    status = kItcBusy;
    return nullptr;
  }
  auto board = std::make_shared<SimItcBoard>(kind, cfg, d.clock);
  // The table shares ownership, so the number stays busy until CloseSimItcBoard, even if the
  // caller drops its pointer.
  d.boards[key] = board;
  status = kItcOk;
  return board;
}

// Closing a number that is not open does nothing.
void CloseSimItcBoard(SimItcKind kind, int32_t deviceNumber) {
  std::lock_guard lock(DevicesMutex());
  Ready().boards.erase({KindIndex(kind), deviceNumber});
}

std::shared_ptr<SimItcRack> OpenSimItcRack(int32_t deviceNumber, int32_t fifoSamples,
                                           int32_t& status) {
  std::lock_guard lock(DevicesMutex());
  Devices& d = Ready();
  const SimItcConfig& cfg = d.config[2];
  if (!cfg.Present || deviceNumber < 0) {
    status = kItcNoResponse;
    return nullptr;
  }
  if (d.racks.count(deviceNumber)) {
    status = kItcBusy;
    return nullptr;
  }
  // A configured size is the rack's capacity: a larger request gets only that much.
  int32_t fifo = fifoSamples > 0 ? fifoSamples : (cfg.FifoSamples > 0 ? cfg.FifoSamples : 1048576);
  // With 65536 configured, a request for 100000 gets 65536 and one for 1000 gets 1000; a request
  // of 0 takes the configured size, or 1048576 when none is set.
  if (cfg.FifoSamples > 0 && fifo > cfg.FifoSamples) fifo = cfg.FifoSamples;
  auto rack = std::make_shared<SimItcRack>(cfg, d.clock, fifo);
  d.racks[deviceNumber] = rack;
  status = kItcOk;
  return rack;
}

void CloseSimItcRack(int32_t deviceNumber) {
  std::lock_guard lock(DevicesMutex());
  Ready().racks.erase(deviceNumber);
}

}  // namespace qm::platform
