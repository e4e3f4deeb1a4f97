#pragma once
// What the lab day's partner programs on the batch channel share: the program folder's
// configuration made a polling receiver, a Python client (standard library only) started
// beside the program, the "name=value" lines it leaves for the test, and the online graph's
// points its replies are compared with.
#include <sys/types.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace qm::test::labday {

// Sets configuration keys in the program's configuration file as a user edits it in a text
// editor: each key's line gets the new value; "CRC 0" marks the file as edited by hand.
void SetConfigurationKeys(const std::string& file, const std::map<std::string, std::string>& keys);
// The program in `home` made a polling receiver on the batch folder `batch` (ending in "/"),
// which is made the user's own: the channel refuses one open to others.
void ReceiveFromBatchFolder(const std::string& home, const std::string& batch);

// Starts `python3 script batch replies sequence`, its output into `log`, and waits until it
// has made the in-file the receiver opens at its start; -1 (a test failure) when it did not.
pid_t StartClient(const std::string& script, const std::string& batch, const std::string& replies,
                  const std::string& sequence, const std::string& log);
// TRUE once the client has ended; its wait status in `status`.
bool ClientDone(pid_t client, int& status);
// Ends a client that still runs (a script step that timed out).
void KillClient(pid_t client);

// The "key<separator>value" lines of a file.
std::map<std::string, std::string> ReadPairs(const std::string& file, char separator);
// The numbers of a comma-separated list.
std::vector<double> Reals(const std::string& list);
// The 12-character exponent form of the replies keeps six significant digits.
bool SameAsWritten(double reply, double shown);

// The first curve of a graph of the analysis method that has stored points: graph, entry and
// the functions its X and Y values come from; FALSE when the method draws none.
struct Curve {
  int32_t graph = -1, entry = -1, x = 0, y = 0;
};
bool FirstCurve(Curve& c);
// The points of a curve, the oldest first.
std::vector<std::pair<double, double>> CurvePoints(const Curve& c);

}  // namespace qm::test::labday
