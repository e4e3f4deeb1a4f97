#include "SimTarvixDevices.h"

#include "SimAmplifier.h"

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <cerrno>
#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

#include "Volumes.h"

namespace qm::platform {

namespace {

std::mutex& UnitsMutex() {
  static std::mutex m;
  return m;
}

// Never destroyed: units the environment started serve until the process ends, and their
// threads must not be joined from a static destructor.
std::vector<std::unique_ptr<SimTarvixUnit>>& Units() {
  static auto* units = new std::vector<std::unique_ptr<SimTarvixUnit>>();
  return *units;
}

std::vector<std::string> Words(const char* text) {
  std::vector<std::string> words;
  std::string word;
  for (const char* p = text;; ++p) {
    const char ch = *p;
    if (ch == 0 || ch == ',' || ch == ' ' || ch == '\t') {
      if (!word.empty()) words.push_back(word);
      word.clear();
      if (ch == 0) break;
    } else {
      word += static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    }
  }
  return words;
}

// The simulated units' volumes lie in a folder of this process's own, made fresh for the owner
// only and removed when the process ends, so that runs leave nothing behind in the shared
// temporary folder. A forked child that exits leaves its parent's folder alone.
std::string& MadeFolder() {
  static auto* folder = new std::string();
  return *folder;
}
pid_t FolderOwner_0 = 0;

void RemoveMadeFolder_1() {
  if (::getpid() != FolderOwner_0 || MadeFolder().empty()) return;
  std::error_code ec;
  std::filesystem::remove_all(MadeFolder(), ec);
}

// Folders of earlier processes that ended without their exit handlers (killed, or forked
// children leaving through _exit): the process id in the name tells whether the owner is gone.
void RemoveStaleFolders_2(const std::filesystem::path& temp) {
  std::error_code ec;
  const std::string prefix = "quellmar-volumes-";
  for (const auto& entry : std::filesystem::directory_iterator(temp, ec)) {
    const std::string name = entry.path().filename().string();
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    const char* digits = name.c_str() + prefix.size();
    char* end = nullptr;
    const long pid = std::strtol(digits, &end, 10);
    if (end == digits || pid <= 0 || (*end != 0 && *end != '-')) continue;
    struct stat st {};
    if (::lstat(entry.path().c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
      continue;
    if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
    std::filesystem::remove_all(entry.path(), ec);
  }
}

std::string Folder() {
  if (VolumeFolder().empty()) {
    std::error_code ec;
    const std::filesystem::path temp = std::filesystem::temp_directory_path(ec);
    RemoveStaleFolders_2(temp);
    std::string pattern =
        (temp / ("quellmar-volumes-" + std::to_string(::getpid()) + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) != nullptr) {
      MadeFolder() = pattern;
      FolderOwner_0 = ::getpid();
      std::atexit(RemoveMadeFolder_1);
    }
    SetVolumeFolder(pattern);
  }
  return VolumeFolder();
}

// The clock of the units the environment starts: null (the monotonic clock) unless
// QUELLMAR_SIM_CLOCK asks for the manual clock, made once and never destroyed, as the units'
// threads may read it until the process ends.
ManualSimClock*& ManualClock() {
  static ManualSimClock* clock = nullptr;
  return clock;
}

// "manual" steps the clock by a millisecond at every reading; "manual=N" by N microseconds.
// Anything else, or nothing, keeps real time.
SimClock* ClockFromEnvironment_3() {
  const char* text = std::getenv("QUELLMAR_SIM_CLOCK");
  if (text == nullptr) return nullptr;
  const std::string word(text);
  int64_t stepUs = 0;
  if (word == "manual") {
    stepUs = 1000;
  } else if (word.compare(0, 7, "manual=") == 0) {
    char* end = nullptr;
    const long long n = std::strtoll(word.c_str() + 7, &end, 10);
    if (end != word.c_str() + 7 && *end == 0 && n > 0 && n <= 1000000) stepUs = n;
  }
  if (stepUs == 0) return nullptr;
  if (ManualClock() == nullptr) ManualClock() = new ManualSimClock();
  ManualClock()->SetAutoStep(stepUs * 1000);
  return ManualClock();
}

SimTarvixUnit* StartOne(SimTarvixConfig config, const std::string& name, SimClock* clock) {
  config.VolumePath = Folder() + "/Orlu Tarvix " + name;
  auto unit = std::make_unique<SimTarvixUnit>(config, clock);
  if (!unit->Start()) return nullptr;
  Units().push_back(std::move(unit));
  return Units().back().get();
}

}  // namespace

std::vector<SimTarvixUnit*> StartSimTarvixUnits(const char* text) {
  std::vector<SimTarvixUnit*> started;
  if (text == nullptr) return started;
  std::lock_guard lock(UnitsMutex());
  SimClock* clock = ClockFromEnvironment_3();
  bool cell = false, trigger = false, eeproms = false;
  ModelCellParams elements;  // the cell's elements and monitor, as the words set them
  for (const std::string& w : Words(text)) {
    ApplySimCellWord(w, elements);
    if (w == "cell") cell = true;
    if (w == "straight") cell = false;
    if (w == "oskel") trigger = true;
    if (w == "eeproms") eeproms = true;
  }
  // The trigger board and the amplifier EEPROMs hang on each unit's user port; a simulated
  // amplifier takes the amplifier port instead, with its own EEPROMs.
  auto lines = [&](SimTarvixUnit* u) {
    if (u == nullptr) return u;
    if (auto amp = SimAmplifierFromText(text, SimLineBoard::Tarvix, 1))
      u->SetLineDevice(amp);
    else if (trigger || eeproms)
      u->SetLineDevice(MakeSimDigitalDevice(SimLineBoard::Tarvix, trigger, eeproms));
    return u;
  };
  for (const std::string& w : Words(text)) {
    SimTarvixConfig c;
    c.ModelCellOn = cell;
    c.Cell = elements;
    if (w == "tarvix") {
      if (SimTarvixUnit* u = lines(StartOne(c, "Sim", clock))) started.push_back(u);
    } else if (w == "tarvix-pair") {
      c.DeviceSerial = "SIMPAIR";
      c.UnitCount = 2;
      c.UnitSerial = "000101" "01" "03" "0001" "1";
      SimTarvixUnit* master = lines(StartOne(c, "Sim A", clock));
      c.UnitIndex = 1;
      c.UnitSerial = "000101" "02" "03" "0001" "2";
      SimTarvixUnit* slave = lines(StartOne(c, "Sim B", clock));
      if (master != nullptr && slave != nullptr) {
        slave->JoinAsSlaveOf(master);
        started.push_back(master);
        started.push_back(slave);
      }
    }
  }
  return started;
}

void StartSimTarvixFromEnvironment() {
  static std::once_flag once;
  std::call_once(once, [] { StartSimTarvixUnits(std::getenv("QUELLMAR_SIM")); });
}

ManualSimClock* ManualClockOfSimTarvixUnits() { return ManualClock(); }

void StopSimTarvixUnits() {
  std::lock_guard lock(UnitsMutex());
  Units().clear();
}

}  // namespace qm::platform
