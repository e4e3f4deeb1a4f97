#pragma once
// Protocols built in tests as the editor builds them: events appended to the current protocol.
#include <gtest/gtest.h>

#include <functional>

#include "ProtBase.h"
#include "ProtProcs.h"
#include "Tree.h"

namespace qm::test {

// Appends an event of the kind, filled with its defaults and then by `edit`, to the current
// protocol and recounts the protocol's events.
inline ProtocolEventRecord* AddProtocolEvent(
    ProtocolEventKind kind, int16_t level = 0,
    const std::function<void(ProtocolEventRecord&)>& edit = nullptr) {
  auto* e = static_cast<ProtocolEventRecord*>(Create_Tree(ProtocolTree_ProtBase, Protocol_ProtBase));
  EXPECT_TRUE(FillDefaultEvent_ProtProcs(e, kind, level));
  if (edit) edit(*e);
  GetMaxEvents_ProtProcs();
  return e;
}

}  // namespace qm::test
