#pragma once
// A Python client on the batch channel of the whole program that a ProgramScript runs: started
// once a data file is open, with the data file's folder as the one it exports into, and the
// program made a polling receiver on the program folder's "Batch" folder as the configuration
// window's "Enable as Receiver" makes it. Once the client has ended, the test checks what it
// left, and the program quits.
#include <sys/types.h>

#include <functional>
#include <string>

#include "ProgramScript.h"

namespace qm::test {

class BatchClientSteps {
 public:
  // The client `name`: its results in "<name>.txt" and what it says in "<name>_client.log" in
  // the program folder `home`.
  BatchClientSteps(const std::string& home, const std::string& name);
  BatchClientSteps(const BatchClientSteps&) = delete;
  BatchClientSteps& operator=(const BatchClientSteps&) = delete;

  const std::string& results() const { return results_; }

  // Starts `python3 script batch results data-folder`, its output into the log, and makes the
  // program its receiver: FALSE (a test failure) when the client did not start.
  bool Start(const std::string& script);
  // The steps that wait for the client to end and then check: `check` is given what the client
  // said, once it ended (its exit status 0 expected); the program quits with "Exit" after it.
  ProgramScript& ThenChecked(ProgramScript& run, std::function<void(const std::string& said)> check);
  // Runs the script, a step given up to 120 s, and ends a client that still runs: the script
  // came to its end, and the check ran.
  void Run(ProgramScript& run, const std::string& home);

 private:
  std::string batch_, results_, log_;
  pid_t client_ = -1;
  int status_ = -1;
  bool checked_ = false;
};

}  // namespace qm::test
