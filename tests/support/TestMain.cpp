// The main of every test program: GoogleTest's, with one addition. A scripted prompt that
// finds an answer of another kind at the head of the queue fails the running test there,
// naming what was asked, instead of leaving the test to fail later on the wrong answer.
#include <gtest/gtest.h>

#include <string>

#include "ScriptedResponder.h"

namespace {

void FailTheTest(const std::string& what) {
  ADD_FAILURE() << "Scripted answers out of step: " << what;
}

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  qm::platform::SetOutOfStepReporter(FailTheTest);
  return RUN_ALL_TESTS();
}
