// Holds the folders to their layers: every #include of the program's source folders must point
// to a header of the same folder or of a lower layer. The order of the layers is the table in
// docs/ARCHITECTURE.md (rows "| <layer> | `folder/` | ... |"), so the page and the check cannot
// drift apart. An include that points upward passes only when docs/upward-includes.txt names
// it, one line per edge with the reason the lower module must reach up:
//
//   data/datafile/FileCtrl.cpp -> Setup.h  reads the settings record
//
// A line that no longer matches an upward include is refused too, so the list only shrinks by
// deleting lines. Only platform/ may include the operating system's file headers; everything
// else calls the seam in platform/files/FileCalls.h.
//
// Usage: include_layer_check [--gate] <source root> <architecture page> <allow list> <folder>...
// The folders come in their layer order. Prints one "file:line: error: …" per finding and exits
// with 1 when there is any. --gate, run before the libraries compile, refuses only includes
// (upward ones not listed, file headers outside platform/) and stays quiet when all is well.
//        include_layer_check --cases
// Checks the checker on small made-up trees.
#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Headers whose calls go through platform/files/FileCalls.h; only platform/ includes them.
const char* const kFileHeaders[] = {"fcntl.h", "unistd.h", "sys/stat.h", "sys/statvfs.h",
                                    "sys/file.h", "dirent.h"};

constexpr const char* kPage = "docs/ARCHITECTURE.md";
constexpr const char* kAllowList = "docs/upward-includes.txt";

struct SourceFile {
  std::string path; // relative to the source root, with "/"
  std::string text;
};

struct Input {
  std::string page;      // text of the architecture page
  std::string allowList; // text of the allow list
  std::vector<std::string> folders;
  std::vector<SourceFile> files;
};

struct Finding {
  std::string where; // "file:line"
  std::string message;
};

std::string Trim(const std::string& s) {
  std::size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a])))
    ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1])))
    --b;
  return s.substr(a, b - a);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    out.push_back(line);
  return out;
}

// The layer table: rows whose second cell is a number and whose third names `folder/`.
std::map<std::string, int> ReadLayers(const std::string& page) {
  std::map<std::string, int> layers;
  for (const std::string& line : Lines(page)) {
    if (line.empty() || line[0] != '|') continue;
    std::vector<std::string> cells;
    std::istringstream in(line.substr(1));
    for (std::string cell; std::getline(in, cell, '|');)
      cells.push_back(Trim(cell));
    if (cells.size() < 2 || cells[0].empty()) continue;
    if (!std::all_of(cells[0].begin(), cells[0].end(), [](char c) { return std::isdigit(c); }))
      continue;
    const std::string& f = cells[1];
    if (f.size() < 3 || f.front() != '`' || f.back() != '`') continue;
    std::string folder = f.substr(1, f.size() - 2);
    if (!folder.empty() && folder.back() == '/') folder.pop_back();
    layers[folder] = std::stoi(cells[0]);
  }
  return layers;
}

struct Edge {
  std::string file;
  std::string header;
  bool operator<(const Edge& o) const {
    return file != o.file ? file < o.file : header < o.header;
  }
};

struct AllowLine {
  int line;
  std::string reason;
};

void ReadAllowList(const std::string& text, std::map<Edge, AllowLine>& allowed,
                   std::vector<Finding>& findings) {
  int n = 0;
  for (const std::string& raw : Lines(text)) {
    ++n;
    const std::string line = Trim(raw);
    if (line.empty() || line[0] == '#') continue;
    const std::string where = std::string(kAllowList) + ":" + std::to_string(n);
    const std::size_t arrow = line.find(" -> ");
    std::string header, reason;
    if (arrow != std::string::npos) {
      std::istringstream rest(line.substr(arrow + 4));
      rest >> header;
      std::getline(rest, reason);
      reason = Trim(reason);
    }
    if (arrow == std::string::npos || header.empty()) {
      findings.push_back({where, "not an entry; write \"<file> -> <header>  <reason>\""});
      continue;
    }
    if (reason.empty()) {
      findings.push_back({where, "the entry gives no reason; say in a few words why this "
                                 "lower module must include the higher header"});
      continue;
    }
    const Edge e{Trim(line.substr(0, arrow)), header};
    if (!allowed.emplace(e, AllowLine{n, reason}).second)
      findings.push_back({where, "the entry " + e.file + " -> " + e.header + " is listed twice"});
  }
}

// The folder a source path belongs to: the longest listed folder that prefixes it.
std::string FolderOf(const std::string& path, const std::vector<std::string>& folders) {
  std::string best;
  for (const auto& f : folders)
    if (path.size() > f.size() && path.compare(0, f.size(), f) == 0 && path[f.size()] == '/' &&
        f.size() > best.size())
      best = f;
  return best;
}

std::string BaseName(const std::string& p) {
  const std::size_t slash = p.rfind('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

std::string DirName(const std::string& p) {
  const std::size_t slash = p.rfind('/');
  return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

// "#include "X.h"" or "#include <X.h>": the name and whether it was quoted.
bool ParseInclude(const std::string& line, std::string& name, bool& quoted) {
  std::size_t i = 0;
  while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
    ++i;
  if (i == line.size() || line[i] != '#') return false;
  ++i;
  while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
    ++i;
  if (line.compare(i, 7, "include") != 0) return false;
  i += 7;
  while (i < line.size() && std::isspace(static_cast<unsigned char>(line[i])))
    ++i;
  if (i == line.size() || (line[i] != '"' && line[i] != '<')) return false;
  quoted = line[i] == '"';
  const std::size_t end = line.find(quoted ? '"' : '>', i + 1);
  if (end == std::string::npos) return false;
  name = line.substr(i + 1, end - i - 1);
  return true;
}

// The short form (gate) leaves out what only keeps the list and the page tidy: stale or
// unexplained list lines and the order of the folder list.
std::vector<Finding> Check(const Input& in, bool gate = false) {
  std::vector<Finding> findings;
  const std::map<std::string, int> layers = ReadLayers(in.page);
  int previous = -1;
  for (const auto& f : in.folders) {
    auto it = layers.find(f);
    if (it == layers.end()) {
      findings.push_back({kPage, "the source folder " + f +
                                     "/ has no row in the layer table; add \"| <layer> | `" + f +
                                     "/` | <what it owns> |\" at its place in the order"});
    } else if (it->second < previous && !gate) {
      findings.push_back({kPage, "the folder list QM_SOURCE_FOLDERS (cmake/QuellmarModules.cmake) "
                                 "puts " + f + "/ after a higher layer; list the folders in the "
                                 "order of the layer table"});
    } else {
      previous = std::max(previous, it->second);
    }
  }
  std::map<Edge, AllowLine> allowed;
  std::vector<Finding> listFindings;
  ReadAllowList(in.allowList, allowed, listFindings);
  if (!gate) findings.insert(findings.end(), listFindings.begin(), listFindings.end());

  // Headers are included by their bare name (every header folder is on the include path), so a
  // name stands for the one header of that name; a path is tried beside the file and from the root.
  std::set<std::string> paths;
  std::map<std::string, std::string> byName;
  for (const auto& f : in.files) {
    paths.insert(f.path);
    if (f.path.size() > 2 && f.path.compare(f.path.size() - 2, 2, ".h") == 0)
      byName.emplace(BaseName(f.path), f.path);
  }
  auto resolve = [&](const std::string& from, const std::string& name) -> std::string {
    if (name.find('/') != std::string::npos) {
      if (paths.count(DirName(from) + name)) return DirName(from) + name;
      if (paths.count(name)) return name;
    }
    auto it = byName.find(BaseName(name));
    return it == byName.end() ? std::string() : it->second;
  };

  std::set<Edge> used;
  for (const auto& f : in.files) {
    const std::string from = FolderOf(f.path, in.folders);
    if (from.empty() || !layers.count(from)) continue;
    if (from == "records" && f.path.size() > 4 &&
        f.path.compare(f.path.size() - 4, 4, ".cpp") == 0)
      findings.push_back({f.path, "records/ holds pure data records only, as headers; the "
                                  "procedures belong to the record's owner in its own folder"});
    int n = 0;
    for (const std::string& line : Lines(f.text)) {
      ++n;
      std::string name;
      bool quoted = false;
      if (!ParseInclude(line, name, quoted)) continue;
      const std::string where = f.path + ":" + std::to_string(n);
      if (!quoted) {
        if (from != "platform" &&
            std::find(std::begin(kFileHeaders), std::end(kFileHeaders), name) !=
                std::end(kFileHeaders))
          findings.push_back({where, "includes <" + name +
                                         ">; outside platform/ the operating system's file "
                                         "calls go through the seam platform/files/FileCalls.h "
                                         "(qm::platform): call it instead"});
        continue;
      }
      const std::string target = resolve(f.path, name);
      if (target.empty()) continue;
      const std::string to = FolderOf(target, in.folders);
      if (to.empty() || to == from || !layers.count(to)) continue;
      if (layers.at(to) <= layers.at(from)) continue;
      const Edge e{f.path, BaseName(name)};
      if (allowed.count(e)) {
        used.insert(e);
        continue;
      }
      // One line, so that a build log filtered for errors still shows what to do.
      std::ostringstream m;
      m << "includes \"" << name << "\" of " << to << "/ (layer " << layers.at(to) << ") from "
        << from << "/ (layer " << layers.at(from) << "), upward in " << kPage
        << ". Avoid the include: if " << from << "/ only reads a record of " << to
        << "/, move the record down to records/ (as the program state moved from "
           "stimulus/StimBase.h to records/StateRecord.h); if it calls " << to
        << "/, declare a hook with a harmless default in " << from << "/ or below and let "
        << to << "/ install it at its initialisation (as InitModule_ControlDialog installs "
           "qm::ControlWindow of dialogs/ControlLink.h). Only if this call up is by design, "
           "add this line with its reason to "
        << kAllowList << ":   " << e.file << " -> " << e.header << "  <why " << from
        << "/ must reach up>";
      findings.push_back({where, m.str()});
    }
  }
  for (const auto& [e, a] : allowed)
    if (!used.count(e) && !gate)
      findings.push_back({std::string(kAllowList) + ":" + std::to_string(a.line),
                          e.file + " -> " + e.header +
                              " is no longer an upward include; delete this line"});
  return findings;
}

std::string ReadFile(const fs::path& p, bool& ok) {
  std::ifstream in(p, std::ios::binary);
  ok = bool(in);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// ---- the checker's own cases ----

struct Case {
  const char* name;
  std::vector<SourceFile> files;
  const char* allowList;
  std::vector<std::string> expected; // the "where" of every finding, in any order
  std::vector<std::string> folders = {}; // the folder list when not the usual one
  bool gate = false;
};

int CheckCases() {
  const std::string page = "# Layers\n"
                           "| layer | folder | owns |\n"
                           "|---|---|---|\n"
                           "| 0 | `platform/` | stand-ins |\n"
                           "| 0 | `records/` | records |\n"
                           "| 1 | `base/` | core |\n"
                           "| 2 | `data/` | trees |\n"
                           "| 3 | `app/` | start-up |\n";
  const std::vector<std::string> folders = {"platform", "base", "data", "app"};
  const SourceFile low{"base/Low.h", "#pragma once\n"};
  const SourceFile mid{"data/tree/Mid.h", "#pragma once\n"};
  const SourceFile top{"app/Top.h", "#pragma once\n"};
  const std::vector<Case> cases = {
      {"downward and same-folder includes pass",
       {low, mid, top, {"app/Top.cpp", "#include \"Top.h\"\n#include \"Mid.h\"\n#include \"Low.h\"\n"},
        {"data/Use.cpp", "#include \"tree/Mid.h\"\n  #  include \"Low.h\"\n#include \"Unknown.h\"\n"}},
       "",
       {}},
      {"an upward include is refused, each one at its line",
       {low, mid, top, {"base/Low.cpp", "#include \"Low.h\"\n#include \"Mid.h\"\n#include \"Top.h\"\n"}},
       "",
       {"base/Low.cpp:2", "base/Low.cpp:3"}},
      {"a listed edge passes, only for that file and header",
       {low, mid, top,
        {"base/Low.cpp", "#include \"Top.h\"\n"},
        {"base/Other.cpp", "#include \"Top.h\"\n"},
        {"data/Use.cpp", "#include \"Top.h\"\n"}},
       "# comment\n\nbase/Low.cpp -> Top.h  reads the settings record\n"
       "data/Use.cpp -> Top.h   announces to the windows\n",
       {"base/Other.cpp:1"}},
      {"allow-list lines: no reason, not an entry, twice, no longer upward",
       {low, mid, top, {"base/Low.cpp", "#include \"Top.h\"\n"}},
       "base/Low.cpp -> Top.h\n"
       "base/Low.cpp Top.h reads\n"
       "base/Low.cpp -> Top.h  reads\n"
       "base/Low.cpp -> Top.h  reads again\n"
       "app/Top.cpp -> Low.h  points down\n",
       {"docs/upward-includes.txt:1", "docs/upward-includes.txt:2", "docs/upward-includes.txt:4",
        "docs/upward-includes.txt:5"}},
      {"file headers of the operating system only in platform/",
       {{"platform/files/Calls.cpp", "#include <fcntl.h>\n#include <unistd.h>\n"},
        {"base/Io.cpp", "#include <cstdio>\n#include <sys/stat.h>\n#include <sys/statvfs.h>\n"},
        {"app/Run.cpp", "#include <fcntl.h>\n#include <unistd.h>\n#include <sys/types.h>\n"}},
       "",
       {"base/Io.cpp:2", "base/Io.cpp:3", "app/Run.cpp:1", "app/Run.cpp:2"}},
      {"a source folder missing from the layer table",
       {low, {"export/Out.cpp", "#include \"Top.h\"\n"}},
       "",
       {"docs/ARCHITECTURE.md"},
       {"platform", "base", "data", "app", "export"}},
      {"records/ is header-only",
       {{"records/Rec.h", "#pragma once\n"}, {"records/Rec.cpp", "#include \"Rec.h\"\n"}},
       "",
       {"records/Rec.cpp"},
       {"platform", "records", "base", "data", "app"}},
      {"a folder list out of the layer order",
       {low},
       "",
       {"docs/ARCHITECTURE.md"},
       {"platform", "data", "base", "app"}},
      {"the gate refuses only includes",
       {low, mid, top,
        {"base/Low.cpp", "#include \"Top.h\"\n#include \"Mid.h\"\n#include <unistd.h>\n"}},
       "base/Low.cpp -> Top.h  reads\nbase/Gone.cpp -> Top.h  stale\nbase/Low.cpp -> Mid.h\n",
       {"base/Low.cpp:2", "base/Low.cpp:3"},
       {"platform", "data", "base", "app"},
       true},
  };
  int wrong = 0;
  for (const auto& c : cases) {
    Input in{page, c.allowList, c.folders.empty() ? folders : c.folders, c.files};
    std::multiset<std::string> got, want(c.expected.begin(), c.expected.end());
    for (const auto& f : Check(in, c.gate))
      got.insert(f.where);
    if (got != want) {
      ++wrong;
      std::cout << "case \"" << c.name << "\": found";
      for (const auto& g : got)
        std::cout << " " << g;
      std::cout << "; expected";
      for (const auto& w : want)
        std::cout << " " << w;
      std::cout << "\n";
    }
  }
  // A refused include names both remedies, each with its example from the tree.
  {
    Input in{page, "", folders, {low, top, {"base/Low.cpp", "#include \"Top.h\"\n"}}};
    const std::vector<Finding> found = Check(in);
    const bool named = found.size() == 1 &&
                       found[0].message.find("move the record down to records/") !=
                           std::string::npos &&
                       found[0].message.find("records/StateRecord.h") != std::string::npos &&
                       found[0].message.find("declare a hook") != std::string::npos &&
                       found[0].message.find("InitModule_ControlDialog") != std::string::npos;
    if (!named) {
      ++wrong;
      std::cout << "case \"a refusal names both remedies\": "
                << (found.empty() ? std::string("no finding") : found[0].message) << "\n";
    }
  }
  if (wrong == 0) std::cout << cases.size() + 1 << " cases hold\n";
  return wrong == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--cases") return CheckCases();
  const bool gate = argc > 1 && std::string(argv[1]) == "--gate";
  if (gate) {
    --argc;
    ++argv;
  }
  if (argc < 5) {
    std::cerr << "usage: include_layer_check [--gate] <source root> <architecture page> "
                 "<allow list> <folder>...\n";
    return 2;
  }
  const fs::path root = argv[1];
  Input in;
  bool ok = false;
  in.page = ReadFile(argv[2], ok);
  if (!ok) {
    std::cout << argv[2] << ": cannot read the architecture page\n";
    return 2;
  }
  in.allowList = ReadFile(argv[3], ok);
  if (!ok) {
    std::cout << argv[3] << ": cannot read the allow list\n";
    return 2;
  }
  for (int a = 4; a < argc; ++a) {
    in.folders.push_back(argv[a]);
    const fs::path dir = root / argv[a];
    if (!fs::is_directory(dir)) continue;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
      if (!e.is_regular_file()) continue;
      const auto ext = e.path().extension();
      if (ext != ".cpp" && ext != ".h") continue;
      in.files.push_back({fs::relative(e.path(), root).generic_string(), ReadFile(e.path(), ok)});
    }
  }
  std::sort(in.files.begin(), in.files.end(),
            [](const SourceFile& a, const SourceFile& b) { return a.path < b.path; });
  const std::vector<Finding> findings = Check(in, gate);
  for (const auto& f : findings)
    std::cout << f.where << ": error: " << f.message << "\n";
  if (!findings.empty()) {
    std::cout << findings.size() << " finding(s) against the layers of " << kPage << "\n";
    return 1;
  }
  if (gate) return 0; // quiet on every build
  std::cout << "every include keeps to the layers (" << in.files.size() << " files)\n";
  return 0;
}
