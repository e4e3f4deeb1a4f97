#pragma once
// Reads what a test needs from a PDF file written by the printing layer: the number of page
// objects and each page's media box (in points).
#include <regex>
#include <string>
#include <vector>

#include "TempDir.h"

namespace qm::test {

struct PdfPages {
  int count = 0;
  std::vector<std::pair<double, double>> sizes;  // width, height of each media box
};

inline PdfPages ReadPdfPages(const std::string& path) {
  PdfPages p;
  const std::string bytes = ReadFileBytes(path);
  if (bytes.rfind("%PDF-", 0) != 0) return p;
  // "/Type /Page" but not "/Type /Pages".
  static const std::regex page(R"(/Type\s*/Page(?![s\w]))");
  p.count = int(std::distance(std::sregex_iterator(bytes.begin(), bytes.end(), page), std::sregex_iterator()));
  static const std::regex box(R"(/MediaBox\s*\[\s*([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s+([-\d.]+)\s*\])");
  for (auto it = std::sregex_iterator(bytes.begin(), bytes.end(), box); it != std::sregex_iterator(); ++it)
    p.sizes.emplace_back(std::stod((*it)[3]) - std::stod((*it)[1]), std::stod((*it)[4]) - std::stod((*it)[2]));
  return p;
}

}  // namespace qm::test
