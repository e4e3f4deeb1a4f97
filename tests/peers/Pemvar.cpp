// A stand-in for the documentation camera application, for tests of the program's camera link.
// A polling receiver of the batch channel written from the block format alone: it reads the
// program's blocks from "ZorvBatch.In" in the folder named by QUELLMAR_BATCH_FOLDER, appends
// every line but the heartbeat to "Pemvar.log" there and answers each block with an empty one
// of the same signature in "ZorvBatch.Out". It ends on "Terminated", when the folder goes away
// or after PEMVAR_LIFETIME seconds (default 120).
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

int main() {
  const char* f = std::getenv("QUELLMAR_BATCH_FOLDER");
  if (f == nullptr || *f == 0) return 2;
  const std::string folder = f;
  const char* life = std::getenv("PEMVAR_LIFETIME");
  const auto end = std::chrono::steady_clock::now() +
                   std::chrono::seconds(life != nullptr ? std::atoi(life) : 120);
  long answered = -1;
  struct stat st{};
  while (std::chrono::steady_clock::now() < end && ::stat(folder.c_str(), &st) == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::ifstream in(folder + "/ZorvBatch.In", std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    const std::string bytes = s.str();
    if (bytes.size() < 2 || bytes[0] != '+') continue;
    const long signature = std::strtol(bytes.c_str() + 1, nullptr, 10);
    if (signature == answered) continue;
    answered = signature;
    bool stop = false;
    std::istringstream lines(bytes);
    std::string line;
    std::getline(lines, line);  // the header
    std::ofstream log(folder + "/Pemvar.log", std::ios::app);
    while (std::getline(lines, line)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.empty() || line[0] == '\0') break;
      if (line != "Heartbeat") log << line << "\n";
      if (line == "Terminated") stop = true;
    }
    log.close();
    char header[16];
    std::snprintf(header, sizeof header, "-%08ld\n", signature);
    const std::string path = folder + "/ZorvBatch.Out";
    FILE* out = std::fopen(path.c_str(), "r+b");
    if (out == nullptr) out = std::fopen(path.c_str(), "w+b");
    if (out == nullptr) continue;
    std::fputs(header, out);
    std::fflush(out);
    if (::ftruncate(::fileno(out), 10) != 0) {}
    std::fseek(out, 0, SEEK_SET);
    std::fputc('+', out);
    std::fclose(out);
    if (stop) break;
  }
  return 0;
}
