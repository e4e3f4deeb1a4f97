#pragma once
// The batch channel's commands and notices about the data tree, the sequences, the markers, the
// protocols and the imaging link.
#include <string>
#include <string_view>

// When batch notices are enabled and a data file is open, writes "TargetSelected  " with the
// current target's path to the batch output file.
void NotifyExternal_TSCommProcs();

// Serves the command word of the current batch line, one of the sequence, marker, protocol,
// data-tree and imaging words of the program's command set.
void Command_TSCommProcs();

// Resets the module.
void InitModule_TSCommProcs();

namespace qm {
// A Stop or Break of the running series or protocol is being served: a show or export started
// now would take that request for its own and stop at once. The run's end is awaited (the
// main loop's work goes on meanwhile), unless the line was read within the run's own pass,
// which cannot end under it, or the sweep waits for its trigger, which may never come: then
// the cause, for the reply, of why `what` cannot be done now.
// Empty when nothing stands in the way.
std::string AwaitRunEnd(std::string_view what);

// A partner's line that plays the user's action (Set) may start a protocol or a series, as the
// menu, the control window's buttons or the editor do: it answers as ExecuteProtocol and
// ExecuteSequence of the same would. While the object lives, a protocol run from its first
// event is refused before anything of it runs where ExecuteProtocol would refuse it, and a
// series started outside a protocol is noted.
class LineStarts {
 public:
  LineStarts();
  ~LineStarts();
  LineStarts(const LineStarts&) = delete;
  LineStarts& operator=(const LineStarts&) = delete;
  // The refused run's word and cause ("not_found: event 1 of \"UP\": …"); empty when none.
  std::string Refused() const;
  // Why the series the line started keeps nothing; empty when it is stored or none started.
  std::string NotStored() const;
  // The notice that the series the line started records demo data; empty when it records from
  // a board or none started.
  std::string Demo() const;
  // A run the line started that goes on: its stop at an event it cannot run is told to the
  // partner in a later block, behind the line's reply head (`head`, e.g. "Set ").
  void TellLaterStop(std::string_view head) const;
};
}  // namespace qm
