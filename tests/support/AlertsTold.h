#pragma once
// What the alerts told from a point on: a test notes qm::AlertRecord().size() before the work
// and asks afterwards whether a message of the work said it.
#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "Alert.h"

namespace qm::test {

// Whether a message has to be the text itself, or only hold it.
enum class Match { Part, Whole };

// Whether an alert recorded at index `from` or later (of that kind, where one is given) told
// `text`; the texts told since are listed in the result's message either way.
inline ::testing::AssertionResult ToldSince(size_t from, std::string_view text,
                                           std::optional<qm::AlertKind> kind = {},
                                           Match match = Match::Part) {
  const auto& record = qm::AlertRecord();
  std::string told;
  bool found = false;
  for (size_t i = from; i < record.size(); ++i) {
    const qm::AlertEntry& e = record[i];
    told += e.text + "\n";
    if (kind && e.kind != *kind) continue;
    found = found || (match == Match::Whole ? e.text == text
                                            : e.text.find(text) != std::string::npos);
  }
  return (found ? ::testing::AssertionSuccess() : ::testing::AssertionFailure())
         << "told since alert " << from << ":\n" << told;
}

}  // namespace qm::test
