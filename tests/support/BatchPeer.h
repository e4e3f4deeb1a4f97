#pragma once
// The controlling program's side of the batch files for tests of the program's command set:
// a polling receiver started in a folder of its own, blocks written into its in-file and the
// reply block read back from its out-file (block format: sign, eight digits, the lines).
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <thread>
#include <utility>

#include <cstdio>
#include <string>
#include <vector>

#include "BatchComm.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "Strings.h"
#include "TSComm.h"
#include "TempDir.h"

namespace qm::test {

class BatchPeer {
 public:
  // Starts this program as a polling receiver (kind 1) or sender (kind 2) in the folder.
  bool Start(const std::string& folder, int8_t kind = 1, uint8_t addresses = 0) {
    folder_ = folder + "/";
    SettingsRecord& s = Settings_Setup;
    s.BatchCommKind = kind;
    s.BatchCommPolling = true;
    s.BatchCommAddresses = addresses;
    s.BatchCommTarget = 0;
    Assign_Strings(s.BatchCommPath, folder_.c_str(), int(folder_.size()) - 1);
    const size_t bytes = addresses > 0 ? size_t(addresses + 1) << 20 : 0;
    for (const char* name : {"ZorvBatch.In", "ZorvBatch.Out"}) {
      WriteFileBytes(folder_ + name, std::string(bytes, '\0'));
      ::chmod((folder_ + name).c_str(), 0600);
    }
    State_StimBase.BatchActive = true;
    return Startup_TSComm();
  }
  void Stop() { Close_TSComm(); }

  // The lines as one block; the reply lines of the block that answers it.
  std::vector<std::string> Ask(const std::vector<std::string>& lines) {
    signature_ += 2;
    char header[16];
    std::snprintf(header, sizeof header, "+%08d\n", signature_);
    std::string block = header;
    for (const std::string& l : lines) block += l + "\n";
    WriteFileBytes(folder_ + "ZorvBatch.In", block);
    Channel_BatchComm.NextReadTime = 0;
    (void)Process_TSComm();
    return Lines(ReadFileBytes(folder_ + "ZorvBatch.Out"), signature_);
  }
  // One line, one reply line ("" when the line was not answered).
  std::string One(const std::string& line) {
    const std::vector<std::string> r = Ask({line});
    return r.empty() ? std::string() : r.front();
  }

  // The lines of the block at offset (empty unless it is complete and carries the signature;
  // -1 takes any).
  static std::vector<std::string> Lines(const std::string& bytes, int32_t signature,
                                        size_t offset = 0) {
    std::vector<std::string> out;
    if (bytes.size() < offset + 10 || bytes[offset] != '+') return out;
    if (signature >= 0 && std::stoi(bytes.substr(offset + 1, 8)) != signature) return out;
    size_t p = offset + 10;
    while (p < bytes.size() && bytes[p] != 0) {
      const size_t lf = bytes.find('\n', p);
      if (lf == std::string::npos || lf == p) break;
      out.push_back(bytes.substr(p, lf - p));
      p = lf + 1;
    }
    return out;
  }

  const std::string& folder() const { return folder_; }

 private:
  std::string folder_;
  int32_t signature_ = 100;
};

// The slave at the other end of a polling sender's channel, on a thread of its own: it answers
// every new block of the sender, "GetParameters DataFile" with its file and "SweepInfoExt" with
// its description, and "Started" and the rest with nothing.
class BatchSlave {
 public:
  BatchSlave(std::string folder, std::string file, std::string info)
      : folder_(std::move(folder)), file_(std::move(file)), info_(std::move(info)) {
    thread_ = std::thread([this] { Run(); });
  }
  ~BatchSlave() {
    stop_ = true;
    thread_.join();
  }

 private:
  void Run() {
    int32_t answered = -1;
    while (!stop_) {
      const std::string bytes = ReadFileBytes(folder_ + "/ZorvBatch.In");
      if (bytes.size() >= 10 && bytes[0] == '+') {
        const int32_t signature = std::stoi(bytes.substr(1, 8));
        if (signature != answered) {
          std::string reply;
          for (const std::string& line : BatchPeer::Lines(bytes, signature)) {
            if (line == "GetParameters DataFile") reply += "Reply_GetParameters \"" + file_ + "\"\n";
            if (line == "SweepInfoExt") reply += "Reply_SweepInfoExt " + info_ + "\n";
          }
          char header[16];
          std::snprintf(header, sizeof header, "+%08d\n", signature);
          const std::string path = folder_ + "/ZorvBatch.Out";
          {
            std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
            f.seekp(10);
            f << reply;
            f.seekp(0);
            f << "-" << std::string(header + 1);
          }
          ::truncate(path.c_str(), off_t(10 + reply.size()));
          std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
          f.put('+');
          answered = signature;
        }
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  std::string folder_, file_, info_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A partner whose blocks the program's own main loop reads and answers (the program runs
// whole, as in a ProgramScript): Send writes a block into the in-file, Answered reads the
// reply to the last one once it is complete.
class LoopPartner {
 public:
  explicit LoopPartner(std::string folder) : folder_(std::move(folder)) {}
  void Send(const std::vector<std::string>& lines) {
    signature_ += 2;
    char header[16];
    std::snprintf(header, sizeof header, "+%08d\n", signature_);
    std::string block = header;
    for (const std::string& l : lines) block += l + "\n";
    WriteFileBytes(folder_ + "/ZorvBatch.In", block);
  }
  bool Answered(std::vector<std::string>& lines) const {
    const std::string bytes = ReadFileBytes(folder_ + "/ZorvBatch.Out");
    if (bytes.size() < 10 || bytes[0] != '+' || std::stoi(bytes.substr(1, 8)) != signature_)
      return false;
    lines = BatchPeer::Lines(bytes, signature_);
    return true;
  }

 private:
  std::string folder_;
  int32_t signature_ = 100;
};

}  // namespace qm::test
