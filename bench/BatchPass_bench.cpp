// One pass of a polling receiver that answers a block of 100 command lines (Echo with a running
// number, GetTime and Heartbeat in turn; the replies and then the echoes go back in one block),
// against the limit of this machine for the same bytes in the same run: the block read in one
// read and the reply written as three plain writes (the header with "-", the lines, the "+").
// The other side's block is written before each run, outside the timing. The channel's console
// lines are off, as the configuration's "BatchCommNoWrite" sets them. The ratio of the means is
// reported; the fastest runs are printed beside it.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "BatchComm.h"
#include "BenchFolder.h"
#include "Buffer.h"
#include "EncodeUt.h"
#include "FileCalls.h"
#include "IOBase.h"
#include "OneScene.h"
#include "SameRunRatio.h"
#include "Strings.h"
#include "TermIO.h"

namespace {

namespace pf = qm::platform;

constexpr int kLines = 100;

struct Files {
  std::string folder, in, out;
  int32_t signature = 0;
  std::string body;

  Files() {
    folder = qm::bench::TempFolder("qm_batch_bench");
    ::chmod(folder.c_str(), 0700);
    in = folder + "/ZorvBatch.In";
    out = folder + "/ZorvBatch.Out";
    for (int n = 0; n < kLines; ++n)
      body += n % 3 == 0 ? "Echo Ping " + std::to_string(n) + "\n"
              : n % 3 == 1 ? std::string("GetTime\n")
                           : std::string("Heartbeat\n");
  }

  // The other side's next block, written as it writes: "-" header, lines, cut, "+".
  void Send() {
    signature += 2;
    char header[16];
    std::snprintf(header, sizeof header, "-%08d\n", signature);
    const int fd = pf::OpenFile(in, pf::kOpenRead | pf::kOpenWrite | pf::kOpenCreate, 0600);
    (void)pf::WriteFileAt(fd, header, 10, 0);
    (void)pf::WriteFileAt(fd, body.data(), body.size(), 10);
    (void)pf::TruncateFile(fd, int64_t(10 + body.size()));
    (void)pf::WriteFileAt(fd, "+", 1, 0);
    (void)pf::CloseFile(fd);
  }
};

Files& TheFiles() {
  static Files files;
  return files;
}

bool NoCommand() { return false; }
void Nothing() {}

template <class Work>
void TimePasses(benchmark::State& state, const std::string& key, Files& files, Work work) {
  double total = 0, fastest = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    state.PauseTiming();
    files.Send();
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    work();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    total += seconds;
    fastest = runs == 0 || seconds < fastest ? seconds : fastest;
    ++runs;
  }
  qm::bench::SecondsPerRun()[key] = runs > 0 ? total / double(runs) : 0;
  qm::bench::FastestSecondsPerRun()[key] = fastest;
}

void BM_BatchPass_100Lines(benchmark::State& state) {
  Files& files = TheFiles();
  qm::bench::EndScene();
  InitModule_Buffer();
  InitModule_EncodeUt();
  Initialize_IOBase();
  InitModule_TermIO();
  InitModule_BatchComm();
  WriteToTermIO_BatchComm = false;
  Assign_Strings(InFile_BatchComm, files.in.c_str(), int(files.in.size()) - 1);
  Assign_Strings(OutFile_BatchComm, files.out.c_str(), int(files.out.size()) - 1);
  files.Send();
  if (!Startup_BatchComm(false, true, 1, 0)) {
    state.SkipWithError("the receiver does not start");
    return;
  }
  bool answered = true;
  TimePasses(state, "pass", files, [&] {
    Channel_BatchComm.NextReadTime = 0;
    answered = Process_BatchComm(NoCommand, Nothing, Nothing) && answered;
  });
  if (!answered) state.SkipWithError("a block was not answered");
  state.counters["lines"] = kLines;
}
BENCHMARK(BM_BatchPass_100Lines)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void BM_BatchRawIO_SameBytes(benchmark::State& state) {
  Files& files = TheFiles();
  // The reply bytes of the last pass: its header, its lines, its sign.
  std::string reply;
  {
    const int fd = pf::OpenFile(files.out, pf::kOpenRead);
    char buffer[1 << 16];
    const ssize_t n = pf::ReadFileAt(fd, buffer, sizeof buffer, 0);
    (void)pf::CloseFile(fd);
    if (n < 10) {
      state.SkipWithError("no reply to copy");
      return;
    }
    reply.assign(buffer + 10, size_t(n) - 10);
  }
  const int in = pf::OpenFile(files.in, pf::kOpenRead);
  const int out = pf::OpenFile(files.out, pf::kOpenRead | pf::kOpenWrite);
  static char block[1 << 16];
  TimePasses(state, "raw", files, [&] {
    (void)pf::ReadFileAt(in, block, sizeof block, 0);
    char header[16];
    std::snprintf(header, sizeof header, "-%08d\n", files.signature);
    (void)pf::WriteFileAt(out, header, 10, 0);
    (void)pf::WriteFileAt(out, reply.data(), reply.size(), 10);
    (void)pf::WriteFileAt(out, "+", 1, 0);
  });
  (void)pf::CloseFile(in);
  (void)pf::CloseFile(out);
  qm::bench::ReportRatio(state, "pass", "raw", "pass/raw");
  const auto& fastest = qm::bench::FastestSecondsPerRun();
  if (fastest.count("pass") && fastest.at("raw") > 0)
    state.counters["fastest pass/raw"] = fastest.at("pass") / fastest.at("raw");
  InitModule_BatchComm();
}
BENCHMARK(BM_BatchRawIO_SameBytes)->Unit(benchmark::kMicrosecond)->Iterations(2000);

}  // namespace
