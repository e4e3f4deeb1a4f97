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

struct Devices {
  bool ready = false;
  SimItcConfig config[3];
  SimClock* clock = nullptr;
  std::map<std::pair<int32_t, int32_t>, std::shared_ptr<SimItcBoard>> boards;
  std::map<int32_t, std::shared_ptr<SimItcRack>> racks;
};

std::mutex& DevicesMutex() {
  static std::mutex m;
  return m;
}

Devices& State() {
  static Devices d;
  return d;
}

// A value of a cell word: a number with an optional scale in the way circuit simulators write
// it (case is gone by now, so mega is "meg"): f p n u m k meg g. FALSE for anything else or a
// value below 0.
bool CellValue(const std::string& text, double& value) {
  const char* begin = text.c_str();
  char* end = nullptr;
  const double x = std::strtod(begin, &end);
  if (end == begin || !std::isfinite(x) || x < 0) return false;
  const std::string suffix(end);
  static const std::pair<const char*, double> kScales[] = {
      {"", 1}, {"f", 1e-15}, {"p", 1e-12}, {"n", 1e-9}, {"u", 1e-6}, {"m", 1e-3},
      {"k", 1e3}, {"meg", 1e6}, {"g", 1e9}};
  for (const auto& [name, scale] : kScales)
    if (suffix == name) {
      value = x * scale;
      return true;
    }
  return false;
}

void ApplyWord(Devices& d, const std::string& w) {
  auto all = [&d](auto f) {
    for (auto& c : d.config) f(c);
  };
  if (w == "straight") {
    all([](SimItcConfig& c) { c.ModelCellOn = false; });
  } else if (w == "cell") {
    all([](SimItcConfig& c) { c.ModelCellOn = true; });
  } else if (w == "quiet") {
    all([](SimItcConfig& c) { c.Cell.NoiseAmps = 0; });
  } else if (w == "randles") {
    // An electrochemical cell: solution resistance, charge transfer resistance parallel to
    // the double layer, read through a current monitor of 10 V/mA.
    all([](SimItcConfig& c) {
      c.Cell.SeriesOhms = 100;
      c.Cell.MembraneOhms = 1000;
      c.Cell.MembraneFarads = 10e-6;
      c.Cell.CurrentGain = 1e4;
    });
  } else if (w.rfind("rs=", 0) == 0 || w.rfind("rp=", 0) == 0 || w.rfind("cp=", 0) == 0) {
    double v = 0;
    if (!CellValue(w.substr(3), v)) return;
    const std::string element = w.substr(0, 2);
    all([&element, v](SimItcConfig& c) {
      if (element == "rs") c.Cell.SeriesOhms = v;
      else if (element == "rp") c.Cell.MembraneOhms = v;
      else c.Cell.MembraneFarads = v;
    });
  } else if (w.rfind("seed=", 0) == 0) {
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
    if (d.config[2].SlaveSerial == -1) d.config[2].SlaveSerial = (840 << 16) | 2;
  } else if (w == "oskel" || w == "eeproms") {
    // A line device on each kind's digital port, kept when the other word adds to it.
    static constexpr SimLineBoard kBoards[3] = {SimLineBoard::Itc16, SimLineBoard::Itc18,
                                                SimLineBoard::Rack};
    for (int k = 0; k < 3; ++k) {
      auto* old = dynamic_cast<SimDigitalDevice*>(d.config[k].Lines.get());
      const bool trigger = w == "oskel" || (old && old->Config().TriggerBoard);
      const bool eeproms = w == "eeproms" || (old && old->Config().Eeproms);
      d.config[k].Lines = MakeSimDigitalDevice(kBoards[k], trigger, eeproms);
    }
  } else if (w.rfind("itc18-fifo=", 0) == 0) {
    const long n = std::strtol(w.c_str() + 11, nullptr, 10);
    if (n > 0 && n <= (1 << 26)) d.config[1].FifoSamples = static_cast<int32_t>(n);
  }
}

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
  if (auto amp = SimAmplifierFromText(text, SimLineBoard::Rack, d.config[2].Racks))
    d.config[2].Lines = amp;
  // A light source hangs in front of whatever else the lines carry.
  for (auto& c : d.config)
    if (auto light = SimLightSourceFromText(text, c.Lines)) c.Lines = light;
}

std::vector<std::string> Words(const char* text) {
  std::vector<std::string> words(1);
  for (const char* p = text; p && *p; ++p) {
    const char ch = *p;
    if (ch == ',' || ch == ' ' || ch == '\t') {
      if (!words.back().empty()) words.emplace_back();
    } else {
      words.back() += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    }
  }
  return words;
}

void ResetLocked(Devices& d, bool resetLibrary) {
  d.boards.clear();
  d.racks.clear();
  for (auto& c : d.config) c = SimItcConfig{};
  d.clock = nullptr;
  if (resetLibrary) ResetItcLibrary();
  ApplyText(d, std::getenv("QUELLMAR_SIM"));
  d.ready = true;
}

Devices& Ready() {
  Devices& d = State();
  if (!d.ready) ResetLocked(d, false);
  return d;
}

int32_t KindIndex(SimItcKind kind) {
  const int32_t k = static_cast<int32_t>(kind);
  return k >= 0 && k <= 2 ? k : 0;
}

}  // namespace

double SimCurrentMonitorGain(const char* text) {
  if (text == nullptr) return 0;
  bool cell = false;
  for (const std::string& w : Words(text)) {
    if (w == "cell") cell = true;
    if (w == "straight") cell = false;
  }
  if (!cell || SimAmplifierFromText(text, SimLineBoard::Itc18, 1) ||
      SimAmplifierFromText(text, SimLineBoard::Tarvix, 1))
    return 0;
  return ModelCellParams{}.CurrentGain;
}

void ResetSimItcDevices() {
  std::lock_guard lock(DevicesMutex());
  ResetLocked(State(), true);
}

void ApplySimItcEnvironment(const char* text) {
  std::lock_guard lock(DevicesMutex());
  ApplyText(Ready(), text);
}

void SetSimItcConfig(SimItcKind kind, const SimItcConfig& config) {
  std::lock_guard lock(DevicesMutex());
  Ready().config[KindIndex(kind)] = config;
}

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
  d.boards[key] = board;
  status = kItcOk;
  return board;
}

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
