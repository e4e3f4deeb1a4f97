#pragma once
// A data file's stored traces read by numpy (tests/tools/stored_ratio.py), at the places their
// trace records give, without the program's reading code.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "ExportReaders.h"
#include "DataTreeRecords.h"

namespace qm::test {

// "offset,points,format,factor,size,skip" of a stored trace, as the reader names a trace.
inline std::string StoredTraceSpec(const TraceRecord& t) {
  char text[160];
  std::snprintf(text, sizeof text, "%d,%d,%d,%.17g,%d,%d", t.Data, t.DataPoints,
                int(t.DataFormat), t.DataFactor, t.InterleaveSize, t.InterleaveSkip);
  return text;
}

// The reader's lines for its arguments (a failure when it fails, with what it said).
inline std::vector<std::string> StoredReaderLines(const std::string& args) {
  const std::string command =
      Python() + " " + Quoted(std::string(QM_SOURCE_DIR) + "/tests/tools/stored_ratio.py") + " " +
      args;
  std::string out;
  EXPECT_EQ(RunCapture(command, out), 0) << command << "\n" << out;
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// The values of a stored trace of the data file.
inline std::vector<double> StoredValues(const std::string& file, const TraceRecord& t) {
  std::vector<double> values;
  for (const std::string& l : StoredReaderLines("values " + Quoted(file) + " " + StoredTraceSpec(t)))
    values.push_back(std::stod(l));
  return values;
}

}  // namespace qm::test
