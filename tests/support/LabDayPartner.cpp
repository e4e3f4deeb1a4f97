/*
 * Tests that run a Python process beside the program, with a batch folder between them, get their
 * setup, process control and comparison here. ReceiveFromBatchFolder prepares the folder and the
 * configuration; StartClient launches the script and returns a process id for ClientDone to poll
 * or KillClient to end. ReadPairs and Reals turn reply text into numbers, and SameAsWritten
 * compares such a number with a value like those FirstCurve and CurvePoints read from the online
 * analysis.
 */
#include "LabDayPartner.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "AnalysisRecords.h"
#include "OnlineBase.h"
#include "OnlineRun.h"
#include "OnlineTree.h"

extern char** environ;

namespace fs = std::filesystem;

namespace qm::test::labday {

void SetConfigurationKeys(const std::string& file, const std::map<std::string, std::string>& keys) {
  std::ifstream in(file, std::ios::binary);
  ASSERT_TRUE(in) << file;
  std::stringstream text;
  text << in.rdbuf();
  in.close();
  std::map<std::string, std::string> missing = keys;
  // Overrides a CRC the caller passes; a file without a CRC line fails like any other missing key.
  missing["CRC"] = "0";
  std::string out, line;
  std::istringstream lines(text.str());
  while (std::getline(lines, line)) {
    const std::string key = line.substr(0, line.find(' '));
    if (const auto k = missing.find(key); k != missing.end()) {
      line = key + " " + k->second;
      // An erased key matches no later line, so only the first of duplicate lines changes, and
      // what remains at the end was not found.
      missing.erase(k);
    }
    out += line + "\n";
  }
  EXPECT_TRUE(missing.empty()) << "keys not in " << file << ": " << missing.begin()->first;
  std::ofstream(file, std::ios::binary | std::ios::trunc) << out;
}

void ReceiveFromBatchFolder(const std::string& home, const std::string& batch) {
  fs::create_directories(batch);
  // Also resets the mode of a folder that already existed, which create_directories leaves as it
  // was.
  fs::permissions(batch, fs::perms::owner_all);
  SetConfigurationKeys(home + "/Quellmar.set", {{"BatchCommKind", "1"},
                                                {"BatchCommPolling", "TRUE"},
                                                {"BatchCommAddresses", "0"},
                                                {"BatchCommTarget", "1"},
                                                {"BatchCommPath", "\"" + batch + "\""}});
}

pid_t StartClient(const std::string& script, const std::string& batch, const std::string& replies,
                  const std::string& sequence, const std::string& log) {
  std::string python = "/usr/bin/python3";
  std::vector<std::string> words = {python, script, batch, replies, sequence};
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Must follow the open of descriptor 1, so that error output lands in the log too.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t client = -1;
  const int spawned = posix_spawn(&client, python.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "python3 could not be started";
    return -1;
  }
  // Waits about 5 s at most, 500 rounds of 10 ms.
  for (int i = 0; i < 500 && !fs::exists(batch + "ZorvBatch.In"); ++i) ::usleep(10000);
  if (!fs::exists(batch + "ZorvBatch.In")) {
    ADD_FAILURE() << "the client made no in-file";
    KillClient(client);
    return -1;
  }
  return client;
}

// Polls without blocking. A child reported as ended is already reaped, so its id must not go to
// KillClient afterwards; if waitpid fails, the result is also true but status is not set.
bool ClientDone(pid_t client, int& status) {
  const pid_t done = ::waitpid(client, &status, WNOHANG);
  return done == client || done < 0;
}

void KillClient(pid_t client) {
  // The -1 of a failed StartClient must stop here, since kill takes -1 as every process the user
  // may signal.
  if (client <= 0) return;
  ::kill(client, SIGKILL);
  ::waitpid(client, nullptr, 0);
}

std::map<std::string, std::string> ReadPairs(const std::string& file, char separator) {
  std::map<std::string, std::string> pairs;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find(separator);
    // Splits at the first separator: with '=', "a=b=c" gives a and "b=c". A repeated key keeps its
    // last value.
    if (at != std::string::npos) pairs[line.substr(0, at)] = line.substr(at + 1);
  }
  return pairs;
}

// An empty or unreadable item counts as 0, so "1,,2" gives 1, 0, 2.
std::vector<double> Reals(const std::string& list) {
  std::vector<double> values;
  std::istringstream in(list);
  for (std::string item; std::getline(in, item, ',');)
    values.push_back(std::strtod(item.c_str(), nullptr));
  return values;
}

bool SameAsWritten(double reply, double shown) {
  if (std::isnan(reply) || std::isnan(shown)) return std::isnan(reply) && std::isnan(shown);
  // Half a unit of the sixth digit is at worst 5e-6 of the value, near 1.00000; the rest is slack.
  // A shown 0 demands an exact 0.
  return std::fabs(reply - shown) <= 5.01e-6 * std::fabs(shown);
}

bool FirstCurve(Curve& c) {
  const AnalysisMethodRecord* method = OnlineMethod_OnlineBase;
  if (method == nullptr) return false;
  for (c.graph = 0; c.graph < Graphs_OnlineTree; ++c.graph) {
    int32_t row = 0, state = 0;
    // The first step of a fresh walk tells whether the graph has a stored row.
    if (!ForEachDo_OnlineRun(c.graph, false, row, state)) continue;
    for (c.entry = 0; c.entry < Entries_OnlineTree; ++c.entry) {
      const GraphEntryRecord& e = method->Graphs[c.graph].Entries[c.entry];
      if (e.EntryOn && e.XFunction >= 1 && e.YFunction >= 1) {
        c.x = e.XFunction;
        c.y = e.YFunction;
        return true;
      }
    }
  }
  // The search has run c.graph up to Graphs_OnlineTree, so c must not be used as an index.
  return false;
}

std::vector<std::pair<double, double>> CurvePoints(const Curve& c) {
  std::vector<std::pair<double, double>> points;
  int32_t row = 0, state = 0;
  while (ForEachDo_OnlineRun(c.graph, true, row, state))
    points.emplace_back(GetResult_X_OnlineRun(row, c.graph, c.entry),
                        GetResult_Y_OnlineRun(row, c.graph, c.entry));
  return points;
}

}  // namespace qm::test::labday
