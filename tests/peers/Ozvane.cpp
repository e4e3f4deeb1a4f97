// A stand-in for the imaging application, for tests of the program's imaging link. It is a
// polling receiver of the batch channel written from the block format alone (it shares no code
// with the program): it reads the program's blocks from "ZorvBatch.In" in the folder named by
// QUELLMAR_BATCH_FOLDER and answers each one in "ZorvBatch.Out" with the same signature.
//
// What it does with the lines:
//   "ImagingGetVersion"       answers "Reply_ImagingGetVersion  <major>, <minor>" (OZVANE_VERSION,
//                             "major,minor", default "1,9")
//   "ImagingStartSeq ..."     sends the frames announced, frames x OZVANE_ROIS values (default
//                             2), as "ImagingSetSeriesROI" messages of at most 255 values, one
//                             message per block; value k of the stream is 1000 + k
//   "ImagingRecompute ..."    the same values as an offline transfer (flag 1)
//   "ImagingComputeHisto ..." "ImagingSetHisto" for OZVANE_HISTO ("perSweep,total", default
//                             "2,6") histograms of 8 bins; bin b of histogram h counts h*10 + b
//   "Echo <text>"             sends <text> back as a line of its own
//   "Terminated"              ends the peer
// Every line is appended to "Ozvane.log" in the folder. While "Ozvane.freeze" exists there,
// nothing is answered; when "Ozvane.terminate" exists, the next answer is "Terminate" (and the
// file is removed). The peer ends by itself after OZVANE_LIFETIME seconds (default 120) or when
// the folder goes away.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string folder;

std::string Path(const char* name) { return folder + "/" + name; }

bool Exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void Log(const std::string& line) {
  std::ofstream out(Path("Ozvane.log"), std::ios::app);
  out << line << "\n";
}

// The block's header sign and number; FALSE unless the block is complete.
bool Header(const std::string& bytes, long& signature) {
  if (bytes.size() < 2 || bytes[0] != '+') return false;
  char* end = nullptr;
  signature = std::strtol(bytes.c_str() + 1, &end, 10);
  return end != bytes.c_str() + 1;
}

std::vector<std::string> BodyLines(const std::string& bytes) {
  std::vector<std::string> lines;
  size_t p = bytes.find_first_of("\r\n");
  if (p == std::string::npos) return lines;
  if (bytes[p] == '\r' && p + 1 < bytes.size() && bytes[p + 1] == '\n') ++p;
  ++p;
  while (p < bytes.size() && bytes[p] != 0) {
    const size_t e = bytes.find_first_of(std::string("\r\n\0", 3), p);
    const std::string line = bytes.substr(p, e == std::string::npos ? std::string::npos : e - p);
    if (line.empty()) break;
    lines.push_back(line);
    if (e == std::string::npos || bytes[e] == 0) break;
    p = e + 1;
    if (bytes[e] == '\r' && p < bytes.size() && bytes[p] == '\n') ++p;
  }
  return lines;
}

// Writes the answer: header with "-", the lines, then the "+" as the last byte written.
void WriteBlock(long signature, const std::vector<std::string>& lines) {
  char header[16];
  std::snprintf(header, sizeof header, "-%08ld\n", signature);
  std::string block = header;
  for (const std::string& l : lines) block += l + "\n";
  const std::string path = Path("ZorvBatch.Out");
  FILE* f = std::fopen(path.c_str(), "r+b");
  if (f == nullptr) f = std::fopen(path.c_str(), "w+b");
  if (f == nullptr) return;
  std::fwrite(block.data(), 1, block.size(), f);
  std::fflush(f);
  if (::ftruncate(::fileno(f), off_t(block.size())) != 0) {}
  std::fseek(f, 0, SEEK_SET);
  std::fputc('+', f);
  std::fclose(f);
}

std::string Binhex(const void* data, size_t bytes) {
  const auto* b = static_cast<const unsigned char*>(data);
  std::string text;
  for (size_t i = 0; i < bytes; ++i) {
    text += char((b[i] & 15) + 32);
    text += char((b[i] >> 4) + 32);
  }
  return text;
}

bool LittleEndian() {
  const uint16_t one = 1;
  unsigned char first = 0;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

// The comma- or blank-separated fields after the command word; quoted ones without quotes.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> out;
  size_t p = line.find(' ');
  while (p != std::string::npos && p < line.size()) {
    while (p < line.size() && (line[p] == ' ' || line[p] == ',')) ++p;
    if (p >= line.size()) break;
    if (line[p] == '"') {
      const size_t e = line.find('"', p + 1);
      out.push_back(line.substr(p + 1, e == std::string::npos ? std::string::npos : e - p - 1));
      p = e == std::string::npos ? e : e + 1;
    } else {
      const size_t e = line.find_first_of(" ,", p);
      out.push_back(line.substr(p, e == std::string::npos ? std::string::npos : e - p));
      p = e;
    }
  }
  return out;
}

long Field(const std::vector<std::string>& f, size_t i) {
  return i < f.size() ? std::strtol(f[i].c_str(), nullptr, 10) : 0;
}

int EnvInt(const char* name, int fallback) {
  const char* v = std::getenv(name);
  return v != nullptr && *v != 0 ? std::atoi(v) : fallback;
}

struct Transfer {
  long group, series, offline, rois, next, total;
};

}  // namespace

int main() {
  const char* f = std::getenv("QUELLMAR_BATCH_FOLDER");
  if (f == nullptr || *f == 0) return 2;
  folder = f;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  int major = 1, minor = 9;
  if (const char* v = std::getenv("OZVANE_VERSION")) std::sscanf(v, "%d,%d", &major, &minor);
  const int rois = EnvInt("OZVANE_ROIS", 2);
  int perSweep = 2, histograms = 6;
  if (const char* v = std::getenv("OZVANE_HISTO")) std::sscanf(v, "%d,%d", &perSweep, &histograms);
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(EnvInt("OZVANE_LIFETIME", 120));
  const char order = LittleEndian() ? '1' : '0';

  long answered = -1;
  std::deque<Transfer> transfers;
  std::deque<std::string> queued;
  while (std::chrono::steady_clock::now() < end && Exists(folder)) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::string bytes = ReadAll(Path("ZorvBatch.In"));
    long signature = 0;
    if (!Header(bytes, signature) || signature == answered) continue;
    if (Exists(Path("Ozvane.freeze"))) continue;
    answered = signature;
    std::vector<std::string> reply;
    bool stop = false;
    for (const std::string& line : BodyLines(bytes)) {
      if (line.find("Heartbeat") == std::string::npos) Log(line);
      const std::vector<std::string> a = Fields(line);
      if (line == "ImagingGetVersion") {
        reply.push_back("Reply_ImagingGetVersion  " + std::to_string(major) + ", " +
                        std::to_string(minor));
      } else if (line.rfind("ImagingStartSeq ", 0) == 0) {
        transfers.push_back({Field(a, 2), Field(a, 3), 0, rois, 0, Field(a, 1) * rois});
      } else if (line.rfind("ImagingRecompute ", 0) == 0) {
        transfers.push_back({Field(a, 2), Field(a, 3), 1, rois, 0, Field(a, 1) * rois});
      } else if (line.rfind("ImagingComputeHisto ", 0) == 0) {
        constexpr int kBins = 8;
        std::vector<int32_t> counts;
        for (int h = 0; h < histograms; ++h)
          for (int b = 0; b < kBins; ++b) counts.push_back(h * 10 + b);
        const std::string block = Binhex(counts.data(), counts.size() * 4);
        queued.push_back("ImagingSetHisto " + std::to_string(Field(a, 2)) + ", " +
                         std::to_string(Field(a, 3)) + ", " + std::to_string(histograms) +
                         ", 0, " + std::to_string(perSweep) + ", " + std::to_string(histograms) +
                         ", 1, " + std::to_string(kBins) + ", 100, " + order + ", " +
                         std::to_string(block.size()) + "," + block);
      } else if (line.rfind("Echo ", 0) == 0) {
        queued.push_back(line.substr(5));
      } else if (line == "Terminated") {
        stop = true;
      }
    }
    if (Exists(Path("Ozvane.terminate"))) {
      std::remove(Path("Ozvane.terminate").c_str());
      reply.push_back("Terminate");
    } else if (!queued.empty()) {
      reply.push_back(queued.front());
      queued.pop_front();
    } else if (!transfers.empty()) {
      // One message per block, so the program takes each before the next arrives.
      Transfer& t = transfers.front();
      const long whole = t.rois > 0 ? (255 / t.rois) * t.rois : 255;
      const long count = std::min(whole, t.total - t.next);
      if (count > 0) {
        std::vector<float> values;
        for (long k = 0; k < count; ++k) values.push_back(float(1000 + t.next + k));
        const std::string block = Binhex(values.data(), values.size() * 4);
        reply.push_back("ImagingSetSeriesROI " + std::to_string(t.group) + ", " +
                        std::to_string(t.series) + ", " + std::to_string(t.offline) + ", " +
                        std::to_string(t.rois) + ", " + std::to_string(t.next) + ", " +
                        std::to_string(count) + ", " + order + ", " +
                        std::to_string(block.size()) + "," + block);
        t.next += count;
      }
      if (t.next >= t.total) transfers.pop_front();
    }
    WriteBlock(signature, reply);
    if (stop) break;
  }
  return 0;
}
