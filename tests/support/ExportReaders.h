#pragma once
// Readers of exported files that nobody here wrote into the program: Python with numpy and
// scipy, Octave, and the Igor binary wave reader tests/tools/ibw_read.py written from the
// published wave format. Each check says whether its tool is there, so a test can skip with a
// message where it is missing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sys/wait.h>
#include <sstream>
#include <string>
#include <vector>

namespace qm::test {

// The Debian package's interpreter, where numpy and scipy are installed, else the one on the
// path.
inline std::string Python() {
  return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3";
}

// Runs a command line; its exit status, and its standard output in out.
inline int RunCapture(const std::string& command, std::string& out) {
  out.clear();
  FILE* p = popen(command.c_str(), "r");
  if (!p) return -1;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, p)) > 0;) out.append(buffer, n);
  const int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string Quoted(const std::string& text) {
  std::string q = "'";
  for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

inline bool HavePythonModule(const std::string& module) {
  return std::system((Python() + " -c 'import " + module + "' >/dev/null 2>&1").c_str()) == 0;
}

// Runs a Python script, written to `file` first, with the arguments: a failure, with what it
// said, when it fails; skipped, with the module named, where python3 lacks the module it reads
// with.
inline void RunPythonCheck(const std::string& module, const std::string& file,
                           const std::string& script, const std::string& args = "") {
  if (!HavePythonModule(module)) {
    std::cout << "[ SKIPPED  ] reading back needs python3 with " << module << "\n";
    return;
  }
  std::ofstream(file, std::ios::binary | std::ios::trunc) << script;
  std::string out;
  EXPECT_EQ(RunCapture(Python() + " " + file + (args.empty() ? "" : " " + args) + " 2>&1", out), 0)
      << out;
}

inline bool HaveOctave() { return std::system("octave-cli --version >/dev/null 2>&1") == 0; }

// The fields of an Igor binary wave as tests/tools/ibw_read.py reads them: field name to its
// value as JSON text ("error" when the reader refused the file).
using IbwFields = std::map<std::string, std::string>;

inline bool HaveIbwReader() { return HavePythonModule("json"); }

inline IbwFields ReadIbw(const std::string& path) {
  std::string out;
  const std::string script = std::string(QM_SOURCE_DIR) + "/tests/tools/ibw_read.py";
  RunCapture(Python() + " " + Quoted(script) + " --lines " + Quoted(path), out);
  IbwFields fields;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    const size_t tab = line.find('\t');
    if (tab != std::string::npos) fields[line.substr(0, tab)] = line.substr(tab + 1);
  }
  return fields;
}

// A JSON list of numbers (null for not-a-number) as doubles.
inline std::vector<double> JsonNumbers(const std::string& list) {
  std::vector<double> values;
  std::string item;
  for (char c : list) {
    if (c == '[' || c == ']') continue;
    if (c == ',') {
      values.push_back(item.find("null") != std::string::npos ? NAN : std::strtod(item.c_str(), nullptr));
      item.clear();
    } else {
      item += c;
    }
  }
  if (item.find_first_not_of(' ') != std::string::npos)
    values.push_back(item.find("null") != std::string::npos ? NAN : std::strtod(item.c_str(), nullptr));
  return values;
}

// A JSON string's text.
inline std::string JsonText(const std::string& value) {
  return value.size() >= 2 && value.front() == '"' ? value.substr(1, value.size() - 2) : value;
}

// A data file set as tests/tools/set_read.py reads it from its bytes, without the program's
// reader: each sweep's fields (series place, series label, sweep number, stimulus index, the
// stimulus record's name or "-", the first sample of each trace), and what does not agree.
struct IndependentSet {
  std::string error;  // the set could not be read at all
  std::vector<std::vector<std::string>> sweeps;
  std::vector<std::string> problems;
};

inline IndependentSet ReadSetIndependently(const std::string& base) {
  std::string out;
  const std::string script = std::string(QM_SOURCE_DIR) + "/tests/tools/set_read.py";
  RunCapture(Python() + " " + Quoted(script) + " --lines " + Quoted(base), out);
  IndependentSet set;
  bool ended = false;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    if (fields.empty()) continue;
    const std::string what = fields.front();
    fields.erase(fields.begin());
    if (what == "sweep") set.sweeps.push_back(fields);
    else if (what == "problem") set.problems.push_back(fields.empty() ? "" : fields.front());
    else if (what == "error") set.error = fields.empty() ? "?" : fields.front();
    else if (what == "end") ended = true;
  }
  if (!ended && set.error.empty()) set.error = "set_read.py did not finish: " + out;
  return set;
}

}  // namespace qm::test
