#pragma once
// A drawn window against its reference picture in tests/fixtures, compared by ImageMagick's
// `compare`, a tool nobody here wrote.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qm::test {

// The number of pixels that differ between a reference picture and a drawn one, or -1 with
// the tool's answer when it could not compare them.
inline double DifferingPixels(const std::string& reference, const std::string& drawn,
                              std::string& answer) {
  const std::string command =
      "compare -metric AE \"" + reference + "\" \"" + drawn + "\" null: 2>&1";
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  char buffer[256] = {};
  const size_t n = fread(buffer, 1, sizeof buffer - 1, pipe);
  pclose(pipe);
  answer.assign(buffer, n);
  char* end = nullptr;
  const double differing = std::strtod(answer.c_str(), &end);
  return end == answer.c_str() ? -1 : differing;
}

// At most `limit` pixels of the drawn picture differ from the reference.
inline ::testing::AssertionResult LikeReference(const std::string& reference,
                                                const std::string& drawn, double limit) {
  std::string answer;
  const double differing = DifferingPixels(reference, drawn, answer);
  if (differing < 0)
    return ::testing::AssertionFailure() << "cannot compare with " << reference << ": " << answer;
  if (differing > limit)
    return ::testing::AssertionFailure()
           << differing << " pixels differ from " << reference << "; drawn: " << drawn;
  return ::testing::AssertionSuccess();
}

}  // namespace qm::test
