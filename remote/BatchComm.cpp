#include "BatchComm.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ANSITerm.h"
#include "Alert.h"
#include "AlertHold.h"
#include "Buffer.h"
#include "Decode.h"
#include "Encode.h"
#include "Events.h"
#include "FileCalls.h"
#include "IOBase.h"
#include "IOBytes.h"
#include "IOFiles.h"
#include "LogUtil.h"
#include "MacEnv.h"
#include "MacRoman.h"
#include "MacrosTools.h"
#include "ModDialog.h"
#include "ModDialogLoop.h"
#include "ModDialogTools.h"
#include "ModMenus.h"
#include "ModWindow.h"
#include "RealTime.h"
#include "Strings.h"
#include "TellTaleFile.h"
#include "TermIO.h"
#include "TermWindow.h"
#include "TSCommIO.h"
#include "TSCommProcs.h"

BatchChannel Channel_BatchComm;
char InFile_BatchComm[256];
char OutFile_BatchComm[256];
char InputString_BatchComm[LineCapacity_BatchComm];
char OutputString_BatchComm[LineCapacity_BatchComm];
char Command_BatchComm[LineCapacity_BatchComm];
uint8_t Error_BatchComm = 0;
bool WriteToTermIO_BatchComm = true;

namespace {

namespace pf = qm::platform;
using std::string_view;

BatchChannel& Ch() { return Channel_BatchComm; }

constexpr int kLineHigh = LineCapacity_BatchComm - 1;  // characters a line holds
constexpr int kPathHigh = 255;
constexpr char kBufferName[] = "BatchCommBuffer";
constexpr string_view kOverflow = " ## Batch Communication: Output buffer overflow ## ";

// Set by a start that opened both files, so that a close deletes only what the channel used.
bool filesOwned_ = false;
// The flags of the line being dispatched and of the block being answered.
bool shutdownFlag_ = false;
std::string NothingToStore() { return std::string(); }
bool NothingWorks() { return false; }
bool endFlag_ = false;
// A Shutdown of the block being answered waits for the program's end (see
// ShutdownWaits_BatchComm); the replies of the lines after it, with their numbers in the block,
// follow its answer.
bool shutdownWaits_ = false;
std::vector<std::pair<int32_t, std::string>> afterShutdown_;
// The line that ends the program ("Shutdown", or "Set" for a played Quit), named in the answers
// of the lines after it; the answer of the one that waits, to which the store's failure is
// added; and whether that one is a played Quit, not a Shutdown.
std::string endingWord_ = "Shutdown";
std::string waitingReply_;
bool quitWaits_ = false;
// The notebook's news of notes kept in a file of their own (qm::notebook::KeepingNews) counted
// when the line being answered was read, and when the line that ends the program was read: its
// answer tells the news since.
size_t lineNotesMark_ = 0, endNotesMark_ = 0;
int32_t replyCount_ = 0;
// While a pass retries a failed start (once a second, until the sender's file appears), a
// failure the last start already wrote is not written again: the notebook says it once, not
// once a second. A start that succeeds, or fails otherwise, writes again.
bool retrying_ = false;
std::string lastFailure_;
// The last start of a receiver found no in-file: the partner has not written it yet.
bool awaitingPartner_ = false;

// The text of a fixed string (up to its NUL, at most high + 1 characters).
string_view View(const char* s, int high) {
  return high < 0 ? string_view() : string_view(s, ::strnlen(s, size_t(high) + 1));
}
template <std::size_t N> string_view View(const char (&s)[N]) { return View(s, int(N) - 1); }

// Appends to a fixed text, cut at its capacity.
void Append(char* target, int high, string_view text) {
  Concat_Strings(target, high, text.data(), int(text.size()) - 1);
}
template <std::size_t N> void Append(char (&target)[N], string_view text) {
  Append(target, int(N) - 1, text);
}
template <std::size_t N> void Put(char (&target)[N], string_view text) {
  Assign_Strings(target, int(N) - 1, text.data(), int(text.size()) - 1);
}

int32_t InRange(int32_t signature) {
  return signature < 0 || signature > MaxSignature_BatchComm ? 0 : signature;
}

int64_t RegionStart() {
  return Ch().MultiConnections ? int64_t(Ch().AddressIndex) * RegionBytes_BatchComm : 0;
}
// The end of the connection's region; -1: the file's end (one connection).
int64_t RegionEnd() {
  return Ch().MultiConnections ? RegionStart() + RegionBytes_BatchComm : -1;
}

bool IsBlank(char c) { return c == ' '; }

// ---- messages -----------------------------------------------------------------------------------

// One console line of the channel, shown only while its console switch is on.
void ChannelMessage(string_view text) {
  Put(Ch().Message, text);
  if (WriteToTermIO_BatchComm) WriteLine_TermIO(View(Ch().Message));
}

// The next token of line (length len) at index, by the token rules: blanks skipped; a quoted
// token runs to the next double quote (FALSE when the line or the destination ends first; a
// comma right after the quote is skipped); any other one to a blank (kept), a comma (skipped),
// an "=" (taken) or the end, at most high characters.
bool ReadToken(const char* line, int32_t len, int32_t& index, char* dest, int high,
               int32_t& count) {
  count = 0;
  if (high >= 0) dest[0] = 0;
  while (index < len && IsBlank(line[index])) ++index;
  if (index >= len) return false;
  if (line[index] == '"') {
    ++index;
    while (index < len && line[index] != '"') {
      if (count >= high) {
        dest[count] = 0;
        return false;
      }
      dest[count++] = line[index++];
    }
    dest[count] = 0;
    if (index >= len) return false;
    ++index;
    if (index < len && line[index] == ',') ++index;
    return true;
  }
  while (index < len && count < high) {
    const char c = line[index];
    if (IsBlank(c)) break;
    ++index;
    if (c == ',') break;
    dest[count++] = c;
    if (c == '=') break;
  }
  dest[count] = 0;
  return count > 0;
}

// The command word of a line: its first token, with the blank that ends it (a word ended by
// "=" keeps the "=" and no blank).
int32_t ReadCommandWord(const char* line, int32_t len, int32_t& index, char* word, int high) {
  int32_t count = 0;
  (void)ReadToken(line, len, index, word, high, count);
  if (count > 0 && word[count - 1] != '=' && index < len && IsBlank(line[index]) &&
      count < high) {
    word[count++] = ' ';
    word[count] = 0;
    ++index;
  }
  return count;
}

// Credentials never reach the console or the debug log: a login line shows its word only.
string_view Shown(string_view line) {
  static char word[16];
  int32_t index = 0;
  const int32_t n = ReadCommandWord(line.data(), int32_t(line.size()), index, word,
                                    int(sizeof word) - 1);
  if (n == 6 && EqualCap_Strings(word, int(sizeof word) - 1, "Login ")) return "Login ****";
  return line;
}

// action (8 characters), " [", the signature, the extended state of a polling sender, "] ",
// the text. Heartbeats are left out unless asked for.
void Trace(string_view action, int32_t signature, string_view text) {
  const BatchChannel& c = Ch();
  if (!WriteToTermIO_BatchComm) return;
  if (!c.WriteHeartbeat) {
    std::string upper(text);
    for (char& ch : upper) ch = char(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
    if (upper.find("HEARTBEAT") != std::string::npos) return;
  }
  std::string line(action);
  line += " [" + std::to_string(signature);
  if (c.DebugLogToTermIO && c.IsSender && c.Polling) {
    line += "," + std::to_string(c.TimeoutCount);
    if (c.MissmatchOccurred) line += ",missed";
    if (c.TimeoutOccurred) line += ",timeout";
  }
  line += "] ";
  line += Shown(text);
  ChannelMessage(line);
}

// A message that names files is longer than the notebook is wide: it is broken at blanks into
// lines that fit the notebook's window, the later ones indented, so that the reason at its end
// shows instead of running off the window's edge.
void WrappedMessage(string_view text) {
  int32_t lines = 0, columns = 0;
  if (Terminal_TermWindow != nullptr) GetSize_ANSITerm(Terminal_TermWindow, lines, columns);
  const size_t width = size_t(std::max(columns, 0));
  constexpr string_view kIndent = "  ";
  if (width < 4 * kIndent.size() || text.size() <= width) return ChannelMessage(text);
  std::string line;
  while (!text.empty()) {
    const size_t room = width - line.size();
    size_t cut = text.size();
    if (cut > room) {
      cut = text.rfind(' ', room);
      if (cut == string_view::npos || cut == 0) cut = room;
    }
    line += text.substr(0, cut);
    ChannelMessage(line);
    text.remove_prefix(cut);
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    line = kIndent;
  }
}

// The text of the failed step, the quoted path and the reason; the line's error code becomes 4.
void FailureMessage(string_view step, const char* path, string_view reason) {
  Error_BatchComm = IOError_BatchComm;
  std::string line(step);
  line += " \"";
  line += View(path, kPathHigh);
  line += "\": ";
  line += reason;
  if (retrying_ && line == lastFailure_) return;
  lastFailure_ = line;
  WrappedMessage(line);
}

void IOErrorMessage(string_view step, const char* path, int16_t code) {
  char reason[256] = "";
  Message_IOFiles(code, reason);
  FailureMessage(step, path, View(reason));
}

int16_t LastCode() { return qm::ResultFromErrno(errno); }

// ---- files --------------------------------------------------------------------------------------

std::string OSPath(const char* path) { return qm::ToOSPath(qm::ResolvePath(path, kPathHigh)); }

// The folder holding both files must be the user's own and closed to everyone else; a missing
// one is made so. fault names what is wrong.
bool PrivateFolder(const char* path, std::string& fault) {
  const std::string os = OSPath(path);
  const size_t slash = os.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : os.substr(0, slash);
  pf::PathInfo info;
  if (!pf::StatPath(folder, info, false)) {
    if (errno != ENOENT || !pf::MakeFolder(folder, 0700) || !pf::StatPath(folder, info, false)) {
      fault = "its folder \"" + qm::Utf8ToMacRoman(folder) + "\" cannot be made";
      return false;
    }
  }
  const std::string name = "its folder \"" + qm::Utf8ToMacRoman(folder) + "\"";
  if (info.isLink)
    fault = name + " is a link";
  else if (!info.isFolder)
    fault = name + " is no folder";
  else if (!info.ownedByUser)
    fault = name + " belongs to another user";
  else if ((info.permissions & 077) != 0)
    fault = name + " is open to group or others (allow its owner only, e.g. chmod 700)";
  return fault.empty();
}

enum class Access : uint8_t { Read, ReadWrite, Create };

// Opens one of the channel's files without following a link, created owner-only when asked;
// refused unless it is a plain file of the user with one name. empty: cut to 0 bytes after the
// checks, so that nothing is changed in a file that is refused.
bool OpenChecked(const char* path, Access access, bool empty, FileHandle& handle,
                 std::string& fault, int16_t& code) {
  handle = FileHandle{};
  fault.clear();
  code = 0;
  unsigned flags = pf::kOpenRead | pf::kOpenNoFollow;
  if (access != Access::Read) flags |= pf::kOpenWrite;
  if (access == Access::Create) flags |= pf::kOpenCreate;
  const int fd = pf::OpenFile(OSPath(path), flags, 0600);
  if (fd < 0) {
    if (errno == ELOOP) fault = "it is a link";
    code = LastCode();
    return false;
  }
  pf::PathInfo info;
  if (!pf::StatFile(fd, info)) {
    code = LastCode();
  } else if (!info.isRegular) {
    fault = "it is no plain file";
  } else if (!info.ownedByUser) {
    fault = "it belongs to another user";
  } else if (info.linkCount != 1) {
    fault = "it has more than one name";
  } else if (empty && info.size > 0 && !pf::TruncateFile(fd, 0)) {
    code = LastCode();
  }
  if (fd > INT16_MAX && fault.empty() && code == 0) code = -42;
  if (!fault.empty() || code != 0) {
    (void)pf::CloseFile(fd);
    return false;
  }
  handle.FileRef = int16_t(fd);
  handle.Mode = access == Access::Read ? ReadMode_IOBase : ReadMode_IOBase | WriteMode_IOBase;
  handle.IsOpen = true;
  return true;
}

void OpenFailure(string_view step, const char* path, const std::string& fault, int16_t code) {
  if (fault.empty())
    IOErrorMessage(step, path, code);
  else
    FailureMessage(step, path, fault);
}

void CloseHandle(FileHandle& handle) {
  if (handle.IsOpen) (void)Close_IOBytes(handle);
  handle = FileHandle{};
}

// ---- files the partner replaces -----------------------------------------------------------------
//
// The partner may replace either file while the channel holds it open: it removes the out-file
// to clear its old replies, renames its own new file over the in-file (an atomic write), or
// removes a file and makes it again. The channel would otherwise go on with the file it holds,
// which no name shows any more: blocks written under the name never read, replies never seen.
// So it compares the file the name shows (volume and file number, the name's own link not
// followed) with the one it holds, and goes on with the one under the name, told in the notebook
// and the log. What it follows is opened by the same rules as at the start: a plain file of the
// user's with one name, never a link, FIFO or device.

// The file held open under one of the two names; what the notebook was last told about that name
// (a removal or a refusal is told once, not at every look); and whether the channel followed a
// new file under it before. Only the first replacement of each name is told: a partner that
// writes every block atomically replaces the in-file at every block, and the notebook would
// take three lines a block.
struct HeldFile {
  std::string os;  // the name as the system spells it, resolved at the start
  uint64_t device = 0, inode = 0;
  std::string told;
  bool followed = false;
};
HeldFile inHeld_, outHeld_;

void Hold(HeldFile& held, const FileHandle& handle) {
  held.device = held.inode = 0;
  pf::PathInfo info;
  if (handle.IsOpen && pf::StatFile(handle.FileRef, info)) {
    held.device = info.device;
    held.inode = info.inode;
  }
}

enum class NameShows : uint8_t { Held, Nothing, Other, Unknown };

// What the name shows now beside the file held. Unknown: it cannot be looked at (the channel
// then goes on as it is).
NameShows Shows(const HeldFile& held) {
  pf::PathInfo info;
  if (held.os.empty()) return NameShows::Unknown;
  if (!pf::StatPath(held.os, info, false))
    return errno == ENOENT ? NameShows::Nothing : NameShows::Unknown;
  const bool same = info.device == held.device && info.inode == held.inode;
  return same ? NameShows::Held : NameShows::Other;
}

// A word about a batch file, in the notebook and the log, not again while the same word about it
// stands told.
void TellAboutFile(HeldFile& held, const std::string& text) {
  if (held.told == text) return;
  held.told = text;
  WriteToLog_LogUtil(text);
  WrappedMessage(text);
}

// The channel goes on with the new file under the name: told the first time.
void Followed(HeldFile& held, const FileHandle& handle, const std::string& text) {
  Hold(held, handle);
  if (!held.followed) TellAboutFile(held, text + " (later ones are followed without a word).");
  held.followed = true;
  held.told.clear();
}

std::string FileWord(const char* path) {
  return "Batch file \"" + std::string(View(path, kPathHigh)) + "\"";
}

std::string Refused(const std::string& fault, int16_t code) {
  if (!fault.empty()) return fault;
  char reason[256] = "";
  Message_IOFiles(code, reason);
  return std::string(View(reason));
}

// The out-file's length as this channel's writes left it; -1: not known (after a failed write,
// or for files shared by several connections, which are never cut). Only this side writes its
// out-file, so a block at least as long as the file before it needs no cut.
int64_t outLength_ = -1;

// Writes all of it at offset (short writes continued).
bool WriteAt(const FileHandle& handle, const void* data, int64_t count, int64_t offset) {
  const bool out = Ch().OutHandle.IsOpen && handle.FileRef == Ch().OutHandle.FileRef;
  const char* p = static_cast<const char*>(data);
  while (count > 0) {
    const ssize_t n = pf::WriteFileAt(handle.FileRef, p, size_t(count), offset);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = ENOSPC;
      if (out) outLength_ = -1;
      return false;
    }
    p += n;
    count -= n;
    offset += n;
  }
  if (out && outLength_ >= 0) outLength_ = std::max(outLength_, offset);
  return true;
}

// ---- the debug log ------------------------------------------------------------------------------

char lineEnd_[3] = "\n";
int lineEndCount_ = 1;

void TakeLineEnd() {
  LineEndMode_To_LineEndChars_IOBase(lineEnd_, 2, lineEndCount_);
}

void StopDebugLog() {
  CloseHandle(Ch().DebugHandle);
  Ch().DebugLogToFile = false;
  Ch().DebugWriteIndex = 0;
}

void StartDebugLog() {
  BatchChannel& c = Ch();
  StopDebugLog();
  std::string name = c.IsSender ? "BatchSender" : "BatchReceiver";
  if (!c.IsSender && c.MultiConnections) name += std::to_string(c.AddressIndex + 1);
  char time[16] = "";
  ToTime_RealTime(GetTime_RealTime(), time, false);
  for (char* p = time; *p != 0; ++p) {
    if (*p == ':' || *p == '.' || *p == '/') *p = '-';
    if (*p == ' ') *p = '_';
  }
  name += "Log_";
  name += time;
  name += ".txt";
  char full[256] = "";
  ExtendFileName_IOBase(name.c_str(), int(name.size()) - 1, full, kPathHigh);
  std::string fault;
  int16_t code = 0;
  if (!OpenChecked(full, Access::Create, true, c.DebugHandle, fault, code)) {
    IOError_Alert("BatchLog Failed");
    return;
  }
  c.DebugLogToFile = true;
  c.DebugWriteIndex = 0;
}

void LogLine(string_view label, string_view line) {
  BatchChannel& c = Ch();
  if (!c.DebugLogToFile || line.empty()) return;
  std::string text(label);
  if (c.MultiConnections) text += "-" + std::to_string(c.AddressIndex);
  text += ": ";
  // The log is read by people and other programs: in UTF-8, as the batch files are.
  text += pf::MacRomanToUtf8(Shown(line));
  text.append(lineEnd_, size_t(lineEndCount_));
  int32_t count = int32_t(text.size());
  if (!Write_IOBytes(c.DebugHandle, count, text.data())) c.DebugLogToFile = false;
}

void LogRead(string_view line) {
  BatchChannel& c = Ch();
  if (!c.DebugLogToFile || line.empty()) return;
  c.DebugWriteIndex = (c.DebugWriteIndex + 1) % 1000000;
  char number[8] = "";
  Integer_Decode(c.DebugWriteIndex, number, 6);
  LogLine(View(number), line);
}

void LogWritten(string_view line) { LogLine("   out", line); }

// ---- reading the in-file ------------------------------------------------------------------------

// The in-file is read in pieces into this buffer, never past the region's end.
char readBuffer_[65536];
int64_t readStart_ = 0;  // file offset of readBuffer_[0]
int32_t readCount_ = 0;
int32_t readIndex_ = 0;
int64_t readLimit_ = -1;  // no byte at or beyond it is read; -1: up to the file's end
bool readEnd_ = false;
bool readFailed_ = false;

void SeekIn(int64_t offset, int64_t limit) {
  readStart_ = offset;
  readCount_ = 0;
  readIndex_ = 0;
  readLimit_ = limit;
  readEnd_ = false;
  readFailed_ = false;
}

bool FillIn() {
  if (readEnd_ || readFailed_) return false;
  readStart_ += readCount_;
  readCount_ = 0;
  readIndex_ = 0;
  int64_t want = int64_t(sizeof readBuffer_);
  if (readLimit_ >= 0) want = std::min(want, readLimit_ - readStart_);
  if (want <= 0) {
    readEnd_ = true;
    return false;
  }
  for (;;) {
    const ssize_t n = pf::ReadFileAt(Ch().InHandle.FileRef, readBuffer_, size_t(want), readStart_);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      Result_IOBase = LastCode();
      readFailed_ = true;
      return false;
    }
    if (n == 0) {
      readEnd_ = true;
      return false;
    }
    readCount_ = int32_t(n);
    // A read of a plain file that gives less than asked has reached its end.
    readEnd_ = n < want;
    return true;
  }
}

// What the last ReadInLine found beyond the characters it kept: the whole length of a line
// longer than a line may hold (0: none), and a line that the region's end cut off before its
// line end. Neither is run: a part of a line is not the command its sender wrote.
int64_t overLength_ = 0;
bool cutByRegion_ = false;

// One line: up to CR, LF, CR LF or a zero byte. At most 10239 characters are kept; the rest of
// a longer line is read past, up to its end, and only counted (overLength_). FALSE at the end
// of the file (or region) or on an error. zeroFirst: the line is empty because its first byte
// is zero.
bool ReadInLine(char* line, int32_t& count, bool& zeroFirst) {
  count = 0;
  zeroFirst = false;
  overLength_ = 0;
  cutByRegion_ = false;
  int64_t length = 0;  // the line's characters, also those not kept
  const auto ended = [&](bool any) {
    line[count] = 0;
    if (length > kLineHigh) overLength_ = length;
    return any;
  };
  for (;;) {
    if (readIndex_ >= readCount_ && !FillIn()) {
      // A line that runs into the end of its region has lost its end; at the end of a file
      // the last line may come without one.
      cutByRegion_ = length > 0 && !readFailed_ && readLimit_ >= 0 &&
                     readStart_ + readCount_ >= readLimit_;
      return ended(length > 0 && !readFailed_);
    }
    const char* p = readBuffer_ + readIndex_;
    const int32_t available = readCount_ - readIndex_;
    int32_t i = 0;
    while (i < available && p[i] != '\n' && p[i] != '\r' && p[i] != 0) ++i;
    const int32_t kept = int32_t(std::min<int64_t>(i, std::max<int64_t>(0, kLineHigh - length)));
    std::memcpy(line + count, p, size_t(kept));
    count += kept;
    length += i;
    readIndex_ += i;
    if (i == available) continue;  // the buffer ran out inside the line
    const char end = p[i];
    ++readIndex_;
    zeroFirst = end == 0 && length == 0;
    if (end == '\r') {
      if (readIndex_ >= readCount_) (void)FillIn();
      if (readIndex_ < readCount_ && readBuffer_[readIndex_] == '\n') ++readIndex_;
    }
    return ended(true);
  }
}

// ---- writing the out-file -----------------------------------------------------------------------

// Body lines gather here and go to the file in few writes; the other side sees nothing of a
// block before its sign, so the order of the bytes within the block does not show.
char writeBuffer_[65536];
int32_t writeCount_ = 0;
int64_t writePos_ = 0;  // the file offset of writeBuffer_[0]
bool blockFull_ = false;
int32_t blockSignature_ = 0;  // in the header written at the block's begin

int HeaderText(char* text, int32_t signature, char sign) {
  int32_t v = InRange(signature);
  text[0] = sign;
  for (int i = 8; i >= 1; --i) {
    text[i] = char('0' + v % 10);
    v /= 10;
  }
  return 9;
}

bool FollowOut();

// Writes the header with "-" at the region's start; the other side leaves the region alone.
// The caller has made sure that the out-file is the one under its name (FollowOut).
bool BeginBlock(int32_t signature) {
  TakeLineEnd();
  char header[12];
  int n = HeaderText(header, signature, '-');
  std::memcpy(header + n, lineEnd_, size_t(lineEndCount_));
  n += lineEndCount_;
  writeCount_ = 0;
  blockFull_ = false;
  blockSignature_ = InRange(signature);
  writePos_ = RegionStart() + n;
  if (!WriteAt(Ch().OutHandle, header, n, RegionStart())) {
    IOErrorMessage("Error writing signature", OutFile_BatchComm, LastCode());
    return false;
  }
  return true;
}

bool FlushBody(bool report) {
  if (writeCount_ == 0) return true;
  const bool ok = WriteAt(Ch().OutHandle, writeBuffer_, writeCount_, writePos_);
  const int16_t code = ok ? 0 : LastCode();
  writePos_ += writeCount_;
  writeCount_ = 0;
  if (!ok && report) IOErrorMessage("Error writing to out-file", OutFile_BatchComm, code);
  return ok;
}

// The region has room for a line of this many characters and, after it, `reserve` bytes and
// the four closing zero bytes; one connection's block may grow without end.
bool Room(int64_t characters, int64_t reserve) {
  const int64_t end = RegionEnd();
  return end < 0 || writePos_ + writeCount_ + characters + lineEndCount_ + reserve + 4 <= end;
}

// The partner reads the batch files as UTF-8: a line of the program's 8-bit text in that form,
// at most a line's length of bytes (cut before a character that does not fit whole).
std::string PartnerText(string_view text) {
  std::string utf8 = pf::MacRomanToUtf8(text);
  if (utf8.size() > size_t(kLineHigh)) {
    size_t cut = size_t(kLineHigh);
    while (cut > 0 && (static_cast<unsigned char>(utf8[cut]) & 0xC0) == 0x80) --cut;
    utf8.resize(cut);
  }
  return utf8;
}

// Appends one body line. With several connections a line that would pass the region's end
// (keeping room for the four closing zero bytes) is refused, and so is every later one of the
// block.
bool PutLine(string_view programText, bool log, bool report) {
  const std::string utf8 = PartnerText(programText);
  const string_view text(utf8);
  const int64_t size = int64_t(text.size()) + lineEndCount_;
  if (blockFull_ || !Room(int64_t(text.size()), 0)) {
    if (!blockFull_) ChannelMessage(kOverflow);
    blockFull_ = true;
    return false;
  }
  if (log) LogWritten(programText);
  // A line (at most 10239 bytes and its end) always fits the buffer.
  bool ok = true;
  if (writeCount_ + size > int64_t(sizeof writeBuffer_)) ok = FlushBody(report);
  std::memcpy(writeBuffer_ + writeCount_, text.data(), text.size());
  writeCount_ += int32_t(text.size());
  std::memcpy(writeBuffer_ + writeCount_, lineEnd_, size_t(lineEndCount_));
  writeCount_ += lineEndCount_;
  return ok;
}

void ShowOutFile() {
  unsigned char bytes[80];
  const ssize_t n = pf::ReadFileAt(Ch().OutHandle.FileRef, bytes, 79, 0);
  const int32_t count = n > 0 ? int32_t(n) : 0;
  std::string line = "WritePositiveSign : " + std::to_string(count) + " => \"";
  for (int32_t i = 0; i < count; ++i) {
    const unsigned char b = bytes[i];
    line += b == 13 || b == 10 ? '_' : b == 0 ? char(0xA5) : char(b);
  }
  line += '"';
  ChannelMessage(line);
}

// Ends the block: the body written, four zero bytes (several connections) or the file cut after
// the last line (one connection), the header rewritten, then the sign "+" as the last byte.
bool EndBlock(int32_t signature, bool messageBlock) {
  BatchChannel& c = Ch();
  const string_view step = messageBlock ? "Error terminating out-file" : "Error writing to out-file";
  if (c.MultiConnections) {
    if (writeCount_ + 4 > int32_t(sizeof writeBuffer_) && !FlushBody(false)) {
      IOErrorMessage(step, OutFile_BatchComm, LastCode());
      return false;
    }
    std::memset(writeBuffer_ + writeCount_, 0, 4);
    writeCount_ += 4;
  }
  if (!FlushBody(false)) {
    IOErrorMessage(step, OutFile_BatchComm, LastCode());
    return false;
  }
  if (!c.MultiConnections && (outLength_ < 0 || writePos_ < outLength_)) {
    if (!pf::TruncateFile(c.OutHandle.FileRef, writePos_)) {
      outLength_ = -1;
      IOErrorMessage("Error terminating out-file", OutFile_BatchComm, LastCode());
      return false;
    }
    outLength_ = writePos_;
  }
  // The header again, when the signature changed meanwhile (Echo raises it); the same bytes
  // stand there already otherwise.
  char header[9];
  (void)HeaderText(header, signature, '-');
  if (InRange(signature) != blockSignature_ && !WriteAt(c.OutHandle, header, 9, RegionStart())) {
    IOErrorMessage("Error terminating out-file", OutFile_BatchComm, LastCode());
    return false;
  }
  if (!WriteAt(c.OutHandle, "+", 1, RegionStart())) {
    IOErrorMessage(messageBlock ? "Error terminating out-file" : "Error writing positive signature",
                   OutFile_BatchComm, LastCode());
    return false;
  }
  if (c.DebugOutFile) ShowOutFile();
  c.LastOutSignature[c.AddressIndex] = InRange(signature);
  c.LastWriteTime = GetTime_RealTime();
  return true;
}

// One line on the channel's own initiative, as a block of its own with the connection's
// WriteSignature.
bool WriteMessageBlock(string_view text) {
  BatchChannel& c = Ch();
  const int32_t index = c.AddressIndex;
  c.WriteSignature[index] = InRange(c.WriteSignature[index]);
  const int32_t signature = c.WriteSignature[index];
  if (!FollowOut() || !BeginBlock(signature)) return false;
  bool ok = PutLine(text, true, true);
  ok = EndBlock(signature, true) && ok;
  if (ok) Trace("message ", signature, text);
  return ok;
}

// ---- queued lines -------------------------------------------------------------------------------

void DeleteHeap() {
  BatchChannel& c = Ch();
  // Looked up by name: the handle kept may belong to a buffer pool started anew since.
  BufferHandle heap = Lookup_Buffer(kBufferName);
  if (heap != nullptr) Delete_Buffer(heap);
  c.PendingStackBuffer = nullptr;
  for (int i = 0; i < 4; ++i) {
    c.PendingStack[i] = nullptr;
    c.PendingIndex[i] = 0;
    c.MaxPendingStack[i] = 0;
  }
}

// Queued lines take the memory of their text, in the heap "BatchCommBuffer"; the table of a
// connection's lines doubles when it is full. Both are given back once the lines are sent.
bool Grow(int32_t connection) {
  BatchChannel& c = Ch();
  if (c.PendingStackBuffer == nullptr) {
    c.PendingStackBuffer = Create_Buffer(kBufferName, 2);
    if (c.PendingStackBuffer == nullptr) {
      OK_Alert("BatchComm - Unable to create stack buffer.");
      return false;
    }
  }
  const int32_t old = c.MaxPendingStack[connection];
  if (old > INT32_MAX / 2) return false;
  const int32_t capacity = std::max(32, 2 * old);
  char** lines = nullptr;
  Allocate_Buffer(c.PendingStackBuffer, int64_t(capacity) * int64_t(sizeof(char*)), lines);
  if (lines == nullptr) return false;
  std::fill(lines, lines + capacity, nullptr);
  char** previous = c.PendingStack[connection];
  if (previous != nullptr) {
    std::copy(previous, previous + old, lines);
    Deallocate_Buffer(c.PendingStackBuffer, int64_t(old) * int64_t(sizeof(char*)), previous);
  }
  c.PendingStack[connection] = lines;
  c.MaxPendingStack[connection] = capacity;
  return true;
}

void FreeLine(char*& line) {
  if (line != nullptr)
    Deallocate_Buffer(Ch().PendingStackBuffer, int64_t(std::strlen(line)) + 1, line);
  line = nullptr;
}

// A heap that kept more than this for lines already sent goes as soon as it is empty; a smaller
// one stays for the next block's lines.
constexpr int64_t kKeptHeapBytes = 1 << 20;

// Gives a connection's queued lines and their table back; once no connection holds any, a heap
// that a long block made large goes too, so that such a block leaves no memory behind.
void ReleasePending(int32_t connection) {
  BatchChannel& c = Ch();
  char** lines = c.PendingStack[connection];
  c.PendingIndex[connection] = 0;
  if (lines == nullptr) return;
  // A buffer pool started anew since (tests) holds none of these lines any more.
  if (c.PendingStackBuffer != Lookup_Buffer(kBufferName)) {
    DeleteHeap();
    return;
  }
  for (int32_t i = 0; i < c.MaxPendingStack[connection]; ++i) FreeLine(lines[i]);
  Deallocate_Buffer(c.PendingStackBuffer,
                    int64_t(c.MaxPendingStack[connection]) * int64_t(sizeof(char*)), lines);
  c.PendingStack[connection] = nullptr;
  c.MaxPendingStack[connection] = 0;
  for (int i = 0; i < 4; ++i)
    if (c.PendingStack[i] != nullptr) return;
  int64_t bytes = 0, freeBytes = 0;
  int32_t segments = 0, freeRegions = 0;
  GetSize_Buffer(c.PendingStackBuffer, bytes, segments, freeBytes, freeRegions);
  if (bytes > kKeptHeapBytes) DeleteHeap();
}

void PushOnStack(string_view text, bool unique, int32_t connection) {
  BatchChannel& c = Ch();
  int32_t& count = c.PendingIndex[connection];
  char** lines = c.PendingStack[connection];
  const size_t blank = text.find(' ');
  if (unique && count > 0 && blank != 0) {
    const string_view word = text.substr(0, std::min<size_t>(blank, 127));
    int32_t kept = 0;
    for (int32_t i = 0; i < count; ++i) {
      if (std::strncmp(lines[i], word.data(), word.size()) == 0) {
        FreeLine(lines[i]);
        continue;
      }
      std::swap(lines[kept], lines[i]);
      ++kept;
    }
    count = kept;
  }
  if (count >= c.MaxPendingStack[connection] && !Grow(connection)) {
    ChannelMessage(kOverflow);
    return;
  }
  lines = c.PendingStack[connection];
  const size_t n = std::min<size_t>(text.size(), kLineHigh);
  FreeLine(lines[count]);  // a line left behind a count set back
  char* line = nullptr;
  Allocate_Buffer(c.PendingStackBuffer, int64_t(n) + 1, line);
  if (line == nullptr) {
    ChannelMessage(kOverflow);
    return;
  }
  std::memcpy(line, text.data(), n);
  line[n] = 0;
  lines[count] = line;
  ++count;
  if (c.DebugLogToTermIO) Trace("push    ", c.ReadSignature[c.AddressIndex], text.substr(0, n));
}

// The connection's queued lines as body lines of the block being written, oldest first.
// Lines that the region cannot take any more stay queued, in their order, for the connection's
// next block.
bool AppendPending(int32_t connection) {
  BatchChannel& c = Ch();
  bool ok = true;
  char** lines = c.PendingStack[connection];
  const int32_t count = c.PendingIndex[connection];
  if (count == 0) return true;
  int32_t sent = 0;
  for (; sent < count; ++sent) {
    const string_view line = View(lines[sent], kLineHigh);
    if (line.empty()) continue;
    if (!Room(int64_t(line.size()), 0)) break;
    ok = PutLine(line, true, true) && ok;
    Trace(c.DebugLogToTermIO ? "appended" : "message ", c.ReadSignature[connection], line);
  }
  if (sent == count) {
    ReleasePending(connection);
    return ok;
  }
  for (int32_t i = 0; i < sent; ++i) FreeLine(lines[i]);
  std::rotate(lines, lines + sent, lines + count);
  c.PendingIndex[connection] = count - sent;
  return ok;
}

// Lines raised in bidirectional mode while a block was written follow it, each as a block of
// its own.
void SendHeldLines() {
  BatchChannel& c = Ch();
  const int32_t index = c.AddressIndex;
  if (c.Polling || !c.OutHandle.IsOpen) return;
  for (int32_t i = 0; i < c.PendingIndex[index]; ++i) {
    const string_view line = View(c.PendingStack[index][i], kLineHigh);
    if (line.empty()) continue;
    c.WriteSignature[index] = InRange(c.WriteSignature[index] + 2);
    (void)WriteMessageBlock(line);
  }
  ReleasePending(index);
}

// ---- start and close ----------------------------------------------------------------------------

void CloseReset() {
  BatchChannel& c = Ch();
  c.Executing = false;
  Error_BatchComm = 0;
  CloseHandle(c.InHandle);
  CloseHandle(c.OutHandle);
  inHeld_ = HeldFile{};
  outHeld_ = HeldFile{};
  outLength_ = -1;
  c.NextReadTime = 0;
  c.LastWriteTime = 0;
  c.TimeoutCount = 0;
  for (int i = 0; i < 4; ++i) {
    c.ReadSignature[i] = 0;
    c.WriteSignature[i] = 0;
    c.LastOutSignature[i] = 0;
    c.LastInSignature[i] = -1;
    ReleasePending(i);
  }
}

void CloseAll() {
  CloseHandle(Ch().InHandle);
  CloseHandle(Ch().OutHandle);
  StopDebugLog();
}

// Zero bytes up to the full length of all regions: a sender clears the whole file, a receiver
// only adds what is missing at the end.
bool Extend(FileHandle& handle, bool fromStart) {
  const int64_t length = int64_t(Ch().ConnectionsM1 + 1) * RegionBytes_BatchComm;
  int64_t position = 0;
  if (!fromStart) {
    pf::PathInfo info;
    if (!pf::StatFile(handle.FileRef, info)) return false;
    position = info.size;
  }
  static const char zeros[10240] = {};
  while (position < length) {
    const int64_t n = std::min<int64_t>(int64_t(sizeof zeros), length - position);
    if (!WriteAt(handle, zeros, n, position)) return false;
    position += n;
  }
  return true;
}

// Opens the file under the name by the rules of the start (without emptying it) and puts it in
// the place of `current`, told the first time; FALSE, told once with the cause after `refused`
// and before `refusedEnd`, where what stands there is not followed.
bool Follow(const char* path, Access access, HeldFile& held, FileHandle& current,
            const std::string& refused, const std::string& refusedEnd,
            const std::string& followed) {
  FileHandle handle;
  std::string fault;
  int16_t code = 0;
  if (!OpenChecked(path, access, false, handle, fault, code) ||
      (Ch().MultiConnections && !Extend(handle, false))) {
    if (handle.IsOpen) code = LastCode();
    CloseHandle(handle);
    TellAboutFile(held, refused + Refused(fault, code) + refusedEnd);
    return false;
  }
  CloseHandle(current);
  current = handle;
  Followed(held, handle, followed);
  return true;
}

// The in-file's name shows another file than the one held: the channel reads that one from now
// on (the block in it is read as any new block is). TRUE when it changed to it. A name that
// shows nothing is waited on: the partner makes the file again.
bool FollowIn() {
  BatchChannel& c = Ch();
  const NameShows shows = Shows(inHeld_);
  if (shows == NameShows::Held || shows == NameShows::Unknown) {
    inHeld_.told.clear();
    return false;
  }
  const std::string word = FileWord(InFile_BatchComm);
  if (shows == NameShows::Nothing) {
    if (!inHeld_.followed)
      TellAboutFile(inHeld_, word + " was removed: the channel waits for a new file of that name.");
    return false;
  }
  return Follow(InFile_BatchComm, c.MultiConnections ? Access::ReadWrite : Access::Read, inHeld_,
                c.InHandle, word + " was replaced by what the channel does not follow: ", ".",
                word + " was replaced: the channel reads the new file");
}

// Before a block is written: where the out-file's name shows another file than the one held, or
// nothing, the replies go into the file under the name (made anew, owner-only, where none
// stands). FALSE where what stands there is refused: nothing is written then, not even into the
// file held, which the partner no longer sees.
bool FollowOut() {
  BatchChannel& c = Ch();
  const NameShows shows = Shows(outHeld_);
  if (shows == NameShows::Held || shows == NameShows::Unknown) {
    outHeld_.told.clear();
    return true;
  }
  const std::string word = FileWord(OutFile_BatchComm);
  const bool made = shows == NameShows::Nothing;
  if (!Follow(OutFile_BatchComm, made ? Access::Create : Access::ReadWrite, outHeld_, c.OutHandle,
              word + (made ? " was removed and cannot be made again: "
                           : " was replaced by what the channel does not follow: "),
              "; no reply is written until it can be.",
              word + (made ? " was removed: the replies go into a new file of that name"
                           : " was replaced: the replies go into the new file")))
    return false;
  // What the new file holds beyond the next block is cut off after it (one connection).
  outLength_ = -1;
  return true;
}

// The header line of a block: a signed whole number followed by the line's end or a blank.
bool ReadHeaderNumber(string_view line, int32_t& number, size_t& after) {
  size_t i = 0;
  while (i < line.size() && IsBlank(line[i])) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) negative = line[i++] == '-';
  const size_t first = i;
  int64_t value = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9' && i - first < 11)
    value = value * 10 + (line[i++] - '0');
  if (i == first || value > INT32_MAX) return false;
  if (i < line.size() && !IsBlank(line[i])) return false;
  number = int32_t(negative ? -value : value);
  after = i;
  return true;
}

void HeaderSyntaxError(string_view line) {
  Error_BatchComm = SyntaxError_BatchComm;
  Beep_Alert();
  ChannelMessage("  ## syntax error in command header! ##  ");
  if (!line.empty())
    ChannelMessage("  ## -> \"" + std::string(line) + "\"  ");
  else
    ChannelMessage("  ## file is empty!                  ##  ");
}

bool StartupSignature(string_view line) {
  BatchChannel& c = Ch();
  const int32_t index = c.AddressIndex;
  int32_t number = 0;
  size_t after = 0;
  if (!ReadHeaderNumber(line, number, after)) {
    HeaderSyntaxError(line);
    return false;
  }
  std::string rest(line.substr(after));
  for (char& ch : rest) ch = char(ch >= 'a' && ch <= 'z' ? ch - 32 : ch);
  if (rest.find("SHUTDOWN") != std::string::npos || rest.find("TERMINATE") != std::string::npos)
    return false;
  c.ReadSignature[index] = std::max(number, 0);
  c.LastInSignature[index] = c.ReadSignature[index];
  return true;
}

// The new-block test of a pass: TRUE when the connection's in-file region holds a block to
// answer (a polling sender: when the receiver answered, or waited for too long). readNeeded:
// the block's lines are new.
bool NewBlock(bool& readNeeded) {
  BatchChannel& c = Ch();
  const int32_t index = c.AddressIndex;
  Error_BatchComm = 0;
  readNeeded = true;
  SeekIn(RegionStart(), RegionEnd());
  int32_t n = 0;
  bool zeroFirst = false;
  if (!ReadInLine(InputString_BatchComm, n, zeroFirst)) {
    Error_BatchComm = IOError_BatchComm;
    return false;
  }
  const string_view line(InputString_BatchComm, size_t(n));
  LogRead(line);
  if (zeroFirst) {
    c.ReadSignature[index] = 0;
    return false;
  }
  if ((n > 0 && line[0] == '-') || line == "+") return false;
  int32_t number = 0;
  size_t after = 0;
  if (!ReadHeaderNumber(line, number, after)) {
    HeaderSyntaxError(line);
    return false;
  }
  if (number < 0) return false;
  if (!c.IsSender || !c.Polling) {
    if (number == c.LastInSignature[index]) return false;
    c.ReadSignature[index] = number;
    c.LastInSignature[index] = number;
    return true;
  }
  const double now = GetTime_RealTime();
  if (number != c.LastOutSignature[index]) {
    c.MissmatchOccurred = true;
    if (c.DebugLogToTermIO)
      Trace("reading ", number, "NewSignature <> LastOutSignature " + std::to_string(number));
    if (now - c.LastWriteTime < 2.0) return false;
    ++c.TimeoutCount;
    if (c.TimeoutCount == 3) {
      c.ActiveSleepTime = 5 * c.MinSleepTime;
      c.NextReadTime += 4 * c.ActiveSleepTime;
    }
    if (c.TimeoutCount > 6) {
      c.TimeoutOccurred = true;
      ChannelMessage("Slave application not answering.");
    }
  } else {
    c.TimeoutCount = 0;
    c.ActiveSleepTime = c.MinSleepTime;
  }
  readNeeded = number != c.LastInSignature[index];
  int32_t next = InRange(number) + 2;
  if (next == c.LastOutSignature[index]) next += 2;
  c.ReadSignature[index] = InRange(next);
  c.LastInSignature[index] = number;
  return true;
}

// Closes both files and the debug log without deleting anything. After Terminate and Shutdown
// the files stay for good: the other side ended the exchange and still reads its last reply.
void CloseKeepingFiles() {
  CloseAll();
  CloseReset();
  filesOwned_ = false;
}

void FlushPending() {
  BatchChannel& c = Ch();
  const int32_t first = c.IsSender && c.MultiConnections ? 0 : c.AddressIndex;
  const int32_t last = c.IsSender && c.MultiConnections ? c.ConnectionsM1 : c.AddressIndex;
  for (int32_t index = first; index <= last; ++index) {
    c.AddressIndex = index;
    if (!c.InHandle.IsOpen) continue;
    const int32_t signature = InRange(c.ReadSignature[index] + 2);
    if (FollowOut() && BeginBlock(signature)) {
      (void)AppendPending(index);
      if (c.IsSender && c.Polling) (void)PutLine("Heartbeat", false, false);
      (void)EndBlock(signature, false);
    }
    c.PendingIndex[index] = 0;
    c.ReadSignature[index] = signature;
    c.WriteSignature[index] = signature;
  }
}

void CloseChannel() {
  BatchChannel& c = Ch();
  // A name that shows another file than the one held (one the channel refused to follow) is
  // the partner's: only the channel's own files go.
  const std::string inOwn =
      c.InHandle.IsOpen && Shows(inHeld_) == NameShows::Held ? inHeld_.os : std::string();
  if (c.OutHandle.IsOpen) {
    if (c.IsSender && c.MultiConnections) {
      for (int32_t index = 0; index <= c.ConnectionsM1; ++index)
        WriteToOutFile_BatchComm("Terminated", true, index);
    } else {
      WriteToOutFile_BatchComm("Terminated", true, c.AddressIndex);
    }
    if (c.Polling) FlushPending();
  }
  const std::string outOwn =
      c.OutHandle.IsOpen && Shows(outHeld_) == NameShows::Held ? outHeld_.os : std::string();
  CloseAll();
  CloseReset();
  // A polling sender keeps the files for its receivers; files shared by several programs are
  // no one's to delete; and files this channel never opened are left alone.
  if (filesOwned_ && !(c.Polling && (c.IsSender || c.MultiConnections))) {
    if (!inOwn.empty()) (void)pf::RemovePath(inOwn);
    if (!outOwn.empty()) (void)pf::RemovePath(outOwn);
  }
  filesOwned_ = false;
  c.Status = 3;
}

// ---- the transport commands ---------------------------------------------------------------------

int32_t LineLength() { return int32_t(View(InputString_BatchComm).size()); }

// The arguments of the line read so far, and why the last one read was refused: the error
// reply tells it where the command wrote no cause of its own.
int32_t argumentsRead_ = 0;
std::string argumentCause_;

// The argument's name for a cause: the command's own, or its place on the line.
std::string ArgumentName(const char* what) {
  if (what != nullptr && what[0] != 0) return what;
  return "argument " + std::to_string(argumentsRead_ + 1);
}

// Refuses the argument with its cause; FALSE.
bool RefuseArgument(uint8_t error, std::string cause) {
  Error_BatchComm = error;
  argumentCause_ = std::move(cause);
  return false;
}

// A whole number all through: a sign, digits and at most a multiplier letter ("12k"); the
// number reader itself stops quietly at anything else.
bool WholeNumber(string_view token) {
  size_t i = 0;
  if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
  const size_t digits = i;
  while (i < token.size() && token[i] >= '0' && token[i] <= '9') ++i;
  if (i == digits) return false;
  if (i < token.size() && string_view("kMGTPEZY").find(token[i]) != string_view::npos) ++i;
  return i == token.size();
}

bool Is(string_view word) {
  return Ch().CommandLength == int32_t(word.size()) &&
         std::memcmp(Command_BatchComm, word.data(), word.size()) == 0;
}

// The clock reading of the time replies. A run of quick lines (time replies and echoes, well
// under a microsecond each) shares one reading for up to 32 replies; any other line, and every
// new block, has the clock read again, so a reply's time is never off by a millisecond.
double clockReading_ = 0;
bool clockStale_ = true;
int32_t clockShared_ = 0;
bool quickLine_ = false;

// A reply of word and the time of day as HH:MM:SS.mmm; the text is made anew only when the
// millisecond changed.
void TimeReply(string_view word) {
  static char time[16] = "";
  static int64_t shown = -1;
  if (clockStale_ || ++clockShared_ >= 32) {
    clockReading_ = GetTime_RealTime();
    clockStale_ = false;
    clockShared_ = 0;
  }
  quickLine_ = true;
  const double now = clockReading_;
  const int64_t millisecond = std::llround(now * 1000.0);
  if (millisecond != shown || time[0] == 0) {
    ToTime_RealTime(now, time, int(sizeof time) - 1, true);
    shown = millisecond;
  }
  const size_t n = std::min(std::strlen(time), size_t(kLineHigh) - word.size());
  std::memcpy(OutputString_BatchComm, word.data(), word.size());
  std::memcpy(OutputString_BatchComm + word.size(), time, n);
  OutputString_BatchComm[word.size() + n] = 0;
}

void Reply(string_view text) { Put(OutputString_BatchComm, text); }

// Echo: the rest of the line (or the quoted text) goes back to the other side as a command.
void Echo() {
  BatchChannel& c = Ch();
  const int32_t len = LineLength();
  int32_t i = c.InIndex;
  while (i < len && IsBlank(InputString_BatchComm[i])) ++i;
  int32_t count = 0;
  if (i < len && InputString_BatchComm[i] == '"') {
    (void)ReadToken(InputString_BatchComm, len, i, c.EchoString, kLineHigh, count);
  } else {
    Assign_Strings(c.EchoString, kLineHigh, InputString_BatchComm + i, kLineHigh - i);
    count = Length_Strings(c.EchoString, kLineHigh);
  }
  c.InIndex = len;
  if (count == 0) {
    Error_BatchComm = SyntaxError_BatchComm;
    return;
  }
  const string_view text(c.EchoString, size_t(count));
  if (c.IsSender && c.MultiConnections && text[0] == '&') {
    const int32_t target = text.size() > 1 ? text[1] - '0' : -1;
    if (target < 0 || target > c.ConnectionsM1) {
      Error_BatchComm = RangeError_BatchComm;
      return;
    }
    WriteToOutFile_BatchComm(text.size() > 3 ? text.substr(3) : string_view(), false, target);
  } else if (c.Polling) {
    WriteToOutFile_BatchComm(text, false, c.AddressIndex);
    quickLine_ = true;
  } else {
    Reply(text);
    c.ReadSignature[c.AddressIndex] = InRange(c.ReadSignature[c.AddressIndex] + 2);
  }
}

bool HasOption(string_view rest, string_view option) {
  if (rest.size() < option.size()) return false;
  for (size_t i = 0; i + option.size() <= rest.size(); ++i) {
    size_t k = 0;
    while (k < option.size()) {
      char ch = rest[i + k];
      if (ch >= 'a' && ch <= 'z') ch = char(ch - 32);
      if (ch != option[k]) break;
      ++k;
    }
    if (k == option.size()) return true;
  }
  return false;
}

// The polling interval a partner may set, in s: a longer one (or one that is no number) would
// leave its next blocks unread for good, a negative one means nothing.
constexpr int kLongestSleep = 60;

void SetSleep() {
  BatchChannel& c = Ch();
  const int32_t at = c.InIndex;
  double seconds = 0;
  const bool read = GetNextReal_BatchComm(seconds);
  if (!read || !(seconds >= 0 && seconds <= kLongestSleep)) {
    // The refusal names what it takes; nothing changes.
    char token[128];
    int32_t count = 0;
    c.InIndex = at;
    (void)GetNextString_BatchComm(token, count);
    // A number beyond the range (NaN and infinity among them) is a range error; a word is not.
    double number = 0;
    Error_BatchComm = count > 0 && Engineering_Encode(token, number) == -1
                          ? RangeError_BatchComm
                          : SyntaxError_BatchComm;
    Reply("the polling interval takes 0 to " + std::to_string(kLongestSleep) + " s, not " +
          (count > 0 ? std::string(View(token)) : std::string("a missing number")));
    return;
  }
  c.MinSleepTime = seconds;
  c.ActiveSleepTime = seconds;
  c.NextReadTime = GetTime_RealTime() + seconds;
  c.TimeoutOccurred = false;
  const int32_t len = LineLength();
  const string_view rest(InputString_BatchComm + std::min(c.InIndex, len),
                         size_t(len - std::min(c.InIndex, len)));
  const bool polling = c.Polling;
  if (HasOption(rest, "BIDIRECTIONAL")) c.Polling = false;
  if (HasOption(rest, "POLLING")) c.Polling = true;
  if (HasOption(rest, "DEBUG_WRITEON"))
    c.DebugLogToTermIO = true;
  else if (HasOption(rest, "DEBUG_WRITEOFF"))
    c.DebugLogToTermIO = false;
  if (HasOption(rest, "DEBUG_LOGON"))
    StartDebugLog();
  else if (HasOption(rest, "DEBUG_LOGOFF"))
    StopDebugLog();
  if (c.Polling != polling) Reply(string_view(InputString_BatchComm, size_t(len)));
}

// A fixed text of the dialog framework, at most 39 characters, NUL or width ending it.
std::string ItemText(const char* text, int width) {
  if (text == nullptr) return std::string();
  const int limit = std::min(39, width > 0 ? width : 79);
  int n = 0;
  while (n < limit && text[n] != 0) ++n;
  return std::string(text, size_t(n));
}

std::string ItemValue(DialogItem& item) {
  if (item.Password) return "****";
  switch (item.Kind) {
    case kButtonItem:
    case kSwitchItem:
    case kRadioButtonItem:
    case kCheckBoxItem:
    case kFramedBoolItem:
    case kPaneItem:
      return qm::dialog::BoundBoolean(&item) ? "TRUE" : "FALSE";
    case kMultiCheckItem: {
      uint16_t set = 0;
      if (item.Variable != nullptr) std::memcpy(&set, item.Variable, sizeof set);
      const int count = std::clamp<int>(item.Precision, 0, 16);
      char bits[40] = "";
      Set16_Decode(set, bits, int(sizeof bits) - 1, count, count);
      return bits;
    }
    case kTextItem:
    case kFramedTextItem:
    case kEditTextItem:
      return item.Variable != nullptr ? ItemText(static_cast<const char*>(item.Variable), item.Width)
                                      : ItemText(item.Text, 79);
    case kDrag2Item:
      return ItemText(item.KindPart.Caption, 79);
    default:
      if (item.ValueType == kStringValue && item.Variable != nullptr)
        return ItemText(static_cast<const char*>(item.Variable), item.Width);
      return ItemText(item.Text, 79);
  }
}

// Get and GetItemStatus: "<word><name> <value>", name and value cut at 39 characters.
void ReadItem(bool status) {
  BatchChannel& c = Ch();
  DialogRecord* window = nullptr;
  MacroItem macro{};
  const int32_t named = c.InIndex;
  // A name that is not there is told as Set tells it: which name, and what there is.
  const auto refuse = [&] {
    Error_BatchComm = SyntaxError_BatchComm;
    const int32_t len = LineLength();
    const std::string line(InputString_BatchComm + std::min(named, len),
                           InputString_BatchComm + len);
    const std::string missing = qm::MissingInMacroLine(line.c_str(), int(line.size()), false,
                                                       false);
    if (!missing.empty()) Reply(missing);
  };
  if (!GetDialogItem_MacrosTools(InputString_BatchComm, kLineHigh, c.InIndex, window, macro)) {
    refuse();
    return;
  }
  std::string name, value;
  if (macro.ItemNumber == -2) {
    const MenuHandle menu = MenuHandle(macro.MenuNumber);
    const int16_t entry = int16_t(macro.Value.Int32);
    value = GetItemChecked_ModMenus(menu, entry) ? "Checked" : "NotChecked";
    value += GetItemEnabled_ModMenus(menu, entry) ? ", Enabled" : ", Disabled";
  } else {
    // The value as the item shows it, also while its window is hidden or its pane not shown
    // (its text is made when it is drawn): a partner never reads "" for a value.
    UpdateItemText_ModDialog(window, macro.ItemNumber);
    DialogItem* item = qm::dialog::ItemOf(window, macro.ItemNumber, true);
    if (item == nullptr) {
      refuse();
      return;
    }
    name = ItemText(item->IDName, 79);
    if (status) {
      value = item->Enabled ? " = Enabled" : " = Disabled";
      value += item->Visible ? ", Visible" : ", Hidden";
      value += item->Executable ? ", Executable" : ", Nonexecutable";
    } else {
      value = ItemValue(*item);
    }
  }
  if (value.size() > 39) value.resize(39);
  StartReply_BatchComm(status ? "GetItemStatus " : "Get ");
  Append(OutputString_BatchComm, name);
  Append(OutputString_BatchComm, " ");
  Append(OutputString_BatchComm, value);
}

// Set: one macro line played as the user's action would be.
bool ExecuteText() {
  BatchChannel& c = Ch();
  static char macro[LineCapacity_BatchComm];
  const int32_t len = LineLength();
  int32_t i = c.InIndex;
  while (i < len && IsBlank(InputString_BatchComm[i])) ++i;
  const auto startsWith = [&](string_view word) {
    return len - i >= int32_t(word.size()) &&
           std::memcmp(InputString_BatchComm + i, word.data(), word.size()) == 0;
  };
  bool force = false, wait = false;
  if (startsWith("FORCE ")) {
    force = true;
    i += 6;
  }
  if (startsWith("WAIT ")) {
    wait = true;
    i += 5;
  }
  int32_t end = len;
  if (i < len && InputString_BatchComm[i] == '"') {
    ++i;
    end = i;
    while (end < len && InputString_BatchComm[end] != '"') ++end;
  }
  const int32_t n = std::max(0, end - i);
  std::memcpy(Command_BatchComm, InputString_BatchComm + i, size_t(n));
  Command_BatchComm[n] = 0;
  c.CommandLength = n;
  c.InIndex = len;
  if (PlaybackActive_MacrosTools && !force) {
    StartReply_BatchComm("Set Macro_Still_Executing");
    return false;
  }
  std::memcpy(macro, Command_BatchComm, size_t(n) + 1);
  // A line that names a window, menu, command or item that is not there plays nothing: its
  // reply says which name and what there is, as a macro text that fails. A command or item
  // that is there but cannot be used now is refused, as the command itself refuses.
  // While a macro is recorded the player refuses every line (and says so on the console).
  const bool recording = RecordingActive_ModDialog;
  if (!recording) {
    if (const std::string missing = qm::MissingInMacroLine(macro, kLineHigh, false, false);
        !missing.empty()) {
      StartReply_BatchComm("Set  " + missing);
      Error_BatchComm = SyntaxError_BatchComm;
      return false;
    }
    if (const std::string refused = qm::UnusableInMacroLine(macro, kLineHigh, false, false);
        !refused.empty()) {
      StartReply_BatchComm("Set failed: " + refused);
      return false;
    }
  }
  // What the line plays tells a refusal (a file command while a series is recorded, say) in
  // an alert, and so does a question answered so that the work is left undone: the partner
  // reads it in the reply, as the user reads it on the screen. A question answered Yes, or a
  // notice of what was done, leaves a line that did its work: it answers nothing, or what the
  // work did without. A work that marked itself done answers as done whatever was declined or
  // failed after it (the merged file kept, a store aborted): the partner who repeats a line
  // on "failed" never does such work twice.
  // A protocol or a series the line starts answers as ExecuteProtocol and ExecuteSequence
  // of it: a run refused at an event every run of it comes to, by that refusal; a series that
  // keeps nothing, with why; a later stop of the run, in a later block.
  const qm::ShownAlerts shown;
  const qm::LineStarts starts;
  const bool ending = Terminated_MacEnv;
  if (!ExecuteString_MacrosTools(macro, kLineHigh)) {
    if (recording) {
      const std::string stop = qm::RecordingStopLine();
      StartReply_BatchComm("Set  no line is played while a macro is recorded" +
                           (stop.empty() ? std::string()
                                         : "; the line \"" + stop + "\" ends the recording"));
    }
    Error_BatchComm = SyntaxError_BatchComm;
    return false;
  }
  if (!ending && Terminated_MacEnv) {
    // The line ended the program (the File menu's Quit): its work is done, whatever its
    // questions on the way said; they are told beside it.
    std::string said = shown.Failure();
    if (said.empty()) said = shown.NotDone();
    if (said.empty()) said = shown.LeftOut();
    StartReply_BatchComm(said.empty() ? std::string("Set Done") : "Set Done, " + said);
    return wait;
  }
  // A close whose store failed has closed the set all the same: done, with what was not
  // stored, as the File menu's Quit answers, so that a partner knows the set is closed.
  if (const std::string closed = shown.CloseFailure(); !closed.empty()) {
    StartReply_BatchComm("Set Done, error: " + closed);
    return wait;
  }
  std::string without = shown.NotDone();
  if (const std::string leftOut = shown.LeftOut(); !leftOut.empty())
    without += (without.empty() ? "" : " ") + leftOut;
  if (const std::string notStored = starts.NotStored(); !notStored.empty())
    without += (without.empty() ? "not stored: " : ", not stored: ") + notStored;
  if (const std::string demo = starts.Demo(); !demo.empty())
    without += (without.empty() ? "" : ", ") + demo;
  // The line started the recording of a macro: the player refuses the partner's later lines
  // (so that none is recorded among the user's actions) until the stop item's line ends it.
  if (!recording && RecordingActive_ModDialog) {
    const std::string stop = qm::RecordingStopLine();
    without += std::string(without.empty() ? "" : " ") +
               "notice: a macro is recorded now: no other line is played until " +
               (stop.empty() ? std::string("the recording ends")
                             : "the line \"" + stop + "\" ends the recording");
  }
  if (const std::string refused = starts.Refused(); !refused.empty())
    StartReply_BatchComm("Set " + refused);
  else if (const std::string failure = shown.Failure(); !failure.empty())
    StartReply_BatchComm("Set failed: " + failure);
  else if (!without.empty())
    StartReply_BatchComm("Set Done, " + without);
  starts.TellLaterStop("Set ");
  return wait;
}

// The IDs of the open windows, as SystemEvent names them.
std::string OpenWindowIDs() {
  std::string ids;
  for (DialogRecord* d = RootDialog_ModDialogTools.Next; d != nullptr; d = d->Next)
    if (d->Open && d->IDName[0] != 0)
      ids += (ids.empty() ? "\"" : ", \"") + std::string(View(d->IDName)) + "\"";
  return ids;
}

void HandleSystemEvent() {
  char kind[80], name[80], action[80];
  int32_t count = 0;
  const auto refuse = [](uint8_t error, const std::string& cause) {
    Error_BatchComm = error;
    Put(OutputString_BatchComm, cause);
  };
  if (!GetNextString_BatchComm(kind, count) || !GetNextString_BatchComm(name, count))
    return refuse(SyntaxError_BatchComm,
                  "the kind (Application or Window) and its name are to be given");
  const string_view k = View(kind), n = View(name);
  if (k == "Application") {
    if (n == "ToFront")
      AllToFront_ModWindow();
    else
      refuse(RangeError_BatchComm, "the application event takes ToFront, not \"" +
                                       std::string(n) + "\"");
    return;
  }
  if (k != "Window") return;
  DialogRecord* window = nullptr;
  if (!WindowNameToDialogPtr_ModDialogLoop(name, window) || window == nullptr)
    return refuse(RangeError_BatchComm,
                  "no window \"" + std::string(n) + "\" is open; " +
                      (OpenWindowIDs().empty() ? std::string("no window is open")
                                               : "the open windows are " + OpenWindowIDs()));
  if (!GetNextString_BatchComm(action, count))
    return refuse(SyntaxError_BatchComm,
                  "the window event (Activate, Show or Close) is missing");
  const string_view a = View(action);
  if (a == "Activate") {
    (void)BringToFront_ModDialog(window);
  } else if (a == "Show") {
    Show_ModDialog(window);
  } else if (a == "Close") {
    if (window->Procs.Close != nullptr) (void)window->Procs.Close(0);
  } else {
    refuse(RangeError_BatchComm, "the window event takes Activate, Show or Close, not \"" +
                                     std::string(a) + "\"");
  }
}

// A switch word of the form "<word> TRUE"; no token: error code 1.
bool SwitchToken(bool& value) {
  char token[128];
  int32_t count = 0;
  if (!GetNextString_BatchComm(token, count)) {
    Error_BatchComm = SyntaxError_BatchComm;
    return false;
  }
  value = EqualCap_Strings(token, int(sizeof token) - 1, "TRUE");
  return true;
}

// What became of the notebook's notes that no data set holds at the program's end, as the
// notebook told it since `mark`: stored in a file of their own now or before (added to
// `notice`), or kept by no place (added to `failure`). The notes are stored first.
void NotesOfTheEnd(size_t mark, std::string& notice, std::string& failure) {
  (void)qm::notebook::StoreLooseNotes();
  const std::vector<qm::notebook::NotesNews>& news = qm::notebook::KeepingNews();
  for (size_t i = mark; i < news.size(); ++i) {
    // As a reply says it: on one line, without its full stop, starting small.
    std::string text = qm::OneLine(news[i].text);
    if (!text.empty() && text.back() == '.') text.pop_back();
    if (!text.empty() && text[0] >= 'A' && text[0] <= 'Z') text[0] = char(text[0] - 'A' + 'a');
    std::string& into = news[i].lost ? failure : notice;
    into += (into.empty() ? "" : "; ") + text;
  }
}

// The answer of a Shutdown: done, with what the end did without (a notice) and what could not
// be stored on the way out.
void ShutdownReply(const std::string& failure, const std::string& notice) {
  std::string reply = "Shutdown Done";
  if (!notice.empty()) reply += ", notice: " + notice;
  if (!failure.empty()) reply += ", error: " + failure;
  StartReply_BatchComm(reply);
}

// The other side's own replies and acknowledgements, which are never answered.
bool AnswersNothing() {
  const string_view word(Command_BatchComm, size_t(std::max(0, Ch().CommandLength)));
  return word == "acknowledged" || word == "ConnectionProperties " || word == "Time " ||
         word.starts_with("Reply_") || (word == "Heartbeat " && Ch().IsSender) ||
         View(InputString_BatchComm).find("error_") != string_view::npos;
}

// The line being answered ends the program: it is answered once the program's end has stored
// the set (AnswerShutdown_BatchComm), with `reply` and what that store could not do. The lines
// after it are answered as not done; the batch files stay.
void WaitForTheEnd(const std::string& word, const std::string& reply, bool quit) {
  shutdownFlag_ = true;
  endFlag_ = true;
  shutdownWaits_ = true;
  quitWaits_ = quit;
  endingWord_ = word;
  waitingReply_ = reply;
  endNotesMark_ = lineNotesMark_;
}

// A line that ended the program while it was played: answered as a Shutdown is, with the reply
// it made, or "<word> Done". Its command word is read again from the line: a Set line has put
// its macro text in the word's place.
void EndingLine(const std::string& reply) {
  char read[64];
  int32_t index = 0;
  int32_t n = ReadCommandWord(InputString_BatchComm, LineLength(), index, read,
                              int(sizeof read) - 1);
  while (n > 0 && (read[n - 1] == ' ' || read[n - 1] == '=')) --n;
  const std::string word(read, size_t(n));
  if (!reply.empty()) return WaitForTheEnd(word, reply, true);
  char done[LineCapacity_BatchComm];
  const std::string text = word + " Done";
  AddPrefix_BatchComm(text.data(), int(text.size()) - 1, done, kLineHigh);
  WaitForTheEnd(word, std::string(View(done)), true);
}

enum class BlockEnd : uint8_t { No, Started, Terminate };

// Offers the current line to the heartbeat words, the program's command set and the transport
// commands, in that order. ends: the line ends the block (the lines after it are not done);
// wait: the next one is read only when no macro playback is in progress.
void ProcessNextCommand(CommandProc_BatchComm command, BlockEnd& ends, bool& wait) {
  BatchChannel& c = Ch();
  ends = BlockEnd::No;
  wait = false;
  if (Is("Heartbeat") && !c.IsSender) return TimeReply("Heartbeat ");
  if (Is("Heartbeat ") && c.IsSender) return;
  if (command != nullptr && command()) return;
  if (Is("acknowledged")) return;
  if (Is("ConnectionIdentify")) {
    std::string line = "ConnectionProperties ";
    line += c.IsSender ? "Sender" : "Receiver";
    line += c.Polling ? ", Polling" : ", Bidirectional";
    line += ", Connections= " + std::to_string(c.ConnectionsM1 + 1);
    line += ", Target= " + std::to_string(c.AddressIndex + 1);
    char sleep[32] = "";
    Engineering_Decode(c.MinSleepTime, sleep, 8);
    line += ", Sleep= ";
    line += View(sleep);
    Reply(line);
    return;
  }
  if (Is("ConnectionProperties ")) return;
  if (Is("Echo ")) return Echo();
  if (Is("GetTime")) return TimeReply("Time ");
  if (View(Command_BatchComm).starts_with("Reply_")) return;
  if (Is("SetSleep ")) return SetSleep();
  if (Is("Shutdown")) {
    shutdownFlag_ = true;
    endFlag_ = true;
    endingWord_ = "Shutdown";
    // What works on the set is stopped by the program's end, not from within this line (it
    // may be read while that work polls the dialog loop): the answer waits for its store.
    if (qm::WorkOnTheSet()) {
      StartReply_BatchComm("Shutdown Done");
      WaitForTheEnd("Shutdown", std::string(View(OutputString_BatchComm)), false);
      OutputString_BatchComm[0] = 0;
      return;
    }
    std::string failure = qm::ShutdownStore(), notice;
    NotesOfTheEnd(lineNotesMark_, notice, failure);
    ShutdownReply(failure, notice);
    return;
  }
  if (Is("Started")) {
    Reply("acknowledged");
    ends = BlockEnd::Started;
    return;
  }
  if (Is("Time ")) return;
  if (Is("WriteHeartbeat ")) {
    (void)SwitchToken(c.WriteHeartbeat);
    return;
  }
  if (Is("Terminated")) {
    Reply("acknowledged");
    return;
  }
  if (View(InputString_BatchComm).find("error_") != string_view::npos) return;
  if (Is("Get ")) return ReadItem(false);
  if (Is("GetItemStatus ")) return ReadItem(true);
  if (Is("Set ")) {
    wait = ExecuteText();
    return;
  }
  if (Is("SystemEvent ")) return HandleSystemEvent();
  if (Is("Terminate")) {
    StartReply_BatchComm("Terminated");
    c.Status = 3;
    endFlag_ = true;
    ends = BlockEnd::Terminate;
    return;
  }
  if (Is("WriteToNotebook ")) {
    // The note is kept whole, however long: the notebook goes on with it on further lines.
    std::vector<char> token(size_t(LineCapacity_BatchComm) + 1);
    int32_t count = 0;
    if (!GetNextString_BatchComm(token.data(), LineCapacity_BatchComm, count))
      Error_BatchComm = SyntaxError_BatchComm;
    else
      qm::notebook::WriteNote(string_view(token.data(), size_t(count)));
    return;
  }
  if (Is("WriteToTermIO ")) {
    (void)SwitchToken(WriteToTermIO_BatchComm);
    return;
  }
  Error_BatchComm = NotFound_BatchComm;
}

// The failed line's reply: the error word (with the reply made so far), then the quoted
// command word (the macro text for Set).
void MakeErrorReply() {
  static char reply[LineCapacity_BatchComm];
  string_view word;
  switch (Error_BatchComm) {
    case SyntaxError_BatchComm: word = "error_syntax"; break;
    case RangeError_BatchComm: word = "error_range"; break;
    case NotFound_BatchComm: word = "error_not_found"; break;
    case IOError_BatchComm: word = "error_ioerror"; break;
    default: word = "error_unknown"; break;
  }
  Put(reply, word);
  // A refused argument's cause follows the reply's head, where the command wrote none of its own.
  const string_view sofar = View(OutputString_BatchComm);
  const bool headOnly = sofar.empty() || sofar.back() == ' ';
  if (!sofar.empty() || (headOnly && !argumentCause_.empty())) Append(reply, ": ");
  Append(reply, sofar);
  if (headOnly) Append(reply, argumentCause_);
  Append(reply, ": \"");
  Append(reply, string_view(Command_BatchComm, size_t(std::max(0, Ch().CommandLength))));
  Append(reply, "\"");
  std::memcpy(OutputString_BatchComm, reply, sizeof reply);
}

// A partner writes UTF-8, the form the disk gives names in: the line just read becomes the
// program's 8-bit text in place. Bytes that are not UTF-8 come from a partner of the older
// habit, who writes the program's own 8-bit text: they are taken as they stand. A character
// that the 8-bit text cannot hold is named in the cause returned (empty when there is none): such
// a line is not done, since a stand-in for the character would reach another file, or store
// other text, than the partner's.
std::string TakeProgramText(int32_t& n) {
  // Most lines are plain ASCII, the same in both texts.
  if (std::all_of(InputString_BatchComm, InputString_BatchComm + n,
                  [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return std::string();
  const pf::Utf8Reading r = pf::ReadUtf8(string_view(InputString_BatchComm, size_t(n)));
  if (!r.wellFormed) return std::string();
  std::memcpy(InputString_BatchComm, r.macRoman.data(), r.macRoman.size());
  n = int32_t(r.macRoman.size());
  InputString_BatchComm[n] = 0;
  if (r.uncarried == 0) return std::string();
  return "character " + std::to_string(r.position) + " of the line (" +
         pf::CodePointText(r.uncarried) +
         ") has no form in the program's 8-bit text (Mac Roman); nothing was done";
}

// The room a reply block of a region keeps for the line that tells what was not done.
constexpr int64_t kNotDoneRoom = 128;

// The line that tells the partner which lines of its block the region had no room for.
void TellNotDone(int32_t first, int32_t last) {
  if (first == 0) return;
  const std::string line =
      "error_range: the reply block is full: " +
      (first == last ? "line " + std::to_string(last) + " was not done"
                     : "lines " + std::to_string(first) + " to " + std::to_string(last) +
                           " were not done");
  ++replyCount_;
  (void)PutLine(line, true, true);
  Trace("answer  ", Ch().ReadSignature[Ch().AddressIndex], line);
}

// One reply line of the block.
void PutReply(string_view reply) {
  ++replyCount_;
  (void)PutLine(reply, true, true);
  Trace("answer  ", Ch().ReadSignature[Ch().AddressIndex], reply);
}

// The answer of a line that is not done, as "error_<kind>: not done: <cause>: "<word>"". The
// command word is quoted as read, cut where it would fill the reply: a word of an over-long
// line may be thousands of characters.
void NotDone(string_view kind, const std::string& cause) {
  constexpr size_t kShownWord = 80;
  const string_view word(Command_BatchComm, size_t(std::max(0, Ch().CommandLength)));
  std::string line = "error_";
  line += kind;
  line += ": not done: " + cause + ": \"";
  line += word.substr(0, kShownWord);
  if (word.size() > kShownWord) line += "...";
  line += '"';
  Error_BatchComm = 0;
  Put(OutputString_BatchComm, line);
}

// Reads the block's command lines after its header and answers each. With several connections
// a block must end within its region: a line is done only while the region still has room
// for the longest reply, and the lines after that are counted and told to the partner in one
// error line instead.
//
// An empty line, a line of blanks, Started and Terminate end the block, and a line that ends
// the program (Shutdown, or a Set that plays the File menu's Quit) ends what the program does:
// the lines after them are still read, each answered as not done, so that no line the partner
// sent is left without a word. The block itself ends at the end of the file, at a zero byte,
// or at the end of its region.
void ProcessReading(CommandProc_BatchComm command) {
  BatchChannel& c = Ch();
  const int32_t index = c.AddressIndex;
  const int32_t received = c.LastInSignature[index];
  int32_t number = 0, firstNotDone = 0;
  const auto tellNotDone = [&] { TellNotDone(firstNotDone, number); };
  // Why the lines from here on are not done, with the kind of their error; empty while the
  // block goes on.
  std::string endedBy, endKind;
  afterShutdown_.clear();
  for (;;) {
    int32_t n = 0;
    bool zeroFirst = false;
    if (!ReadInLine(InputString_BatchComm, n, zeroFirst)) {
      tellNotDone();
      if (readFailed_) Error_BatchComm = IOError_BatchComm;
      return;
    }
    if (zeroFirst) return tellNotDone();
    ++number;
    const std::string uncarried = TakeProgramText(n);
    const string_view line(InputString_BatchComm, size_t(n));
    LogRead(line);
    c.InIndex = 0;
    OutputString_BatchComm[0] = 0;
    Error_BatchComm = 0;
    c.CommandLength = ReadCommandWord(InputString_BatchComm, n, c.InIndex, Command_BatchComm,
                                      kLineHigh);
    argumentsRead_ = 0;
    argumentCause_.clear();
    if (c.CommandLength == 0) {
      if (endedBy.empty() && !shutdownFlag_) {
        endedBy = (n == 0 ? "the empty line " : "the blank line ") + std::to_string(number) +
                  " before it ends the block";
        endKind = "syntax";
      }
      continue;
    }
    if (firstNotDone == 0 && !Room(kLineHigh, kNotDoneRoom)) firstNotDone = number;
    if (firstNotDone != 0) continue;
    Trace("received", received, line);
    BlockEnd ends = BlockEnd::No;
    bool wait = false;
    quickLine_ = false;
    const bool afterShutdown = shutdownFlag_;
    const bool programEnding = Terminated_MacEnv;
    if (afterShutdown) {
      if (!AnswersNothing())
        NotDone("shutting_down", "the " + endingWord_ + " before it ends the program");
    } else if (!endedBy.empty()) {
      if (!AnswersNothing()) NotDone(endKind, endedBy);
    } else if (overLength_ > 0 || cutByRegion_) {
      // Not a part of it runs: the rest of a cut line would be taken for a command.
      if (!AnswersNothing())
        NotDone("range", overLength_ > 0
                             ? "the line holds " + std::to_string(overLength_) +
                                   " characters, more than the " + std::to_string(kLineHigh) +
                                   " a line may hold"
                             : "the line runs past the end of its region");
    } else if (!uncarried.empty() && !c.IsSender && !AnswersNothing()) {
      Error_BatchComm = RangeError_BatchComm;
      Put(OutputString_BatchComm, uncarried);
    } else {
      lineNotesMark_ = qm::notebook::KeepingNews().size();
      ProcessNextCommand(command, ends, wait);
    }
    if (!quickLine_) clockStale_ = true;
    if (Error_BatchComm != 0) MakeErrorReply();
    // The reply is kept while a macro plays: the playing may make replies of its own.
    std::string kept;
    if (wait) {
      kept = View(OutputString_BatchComm);
      (void)WaitForMacroCompletion_MacrosTools();
    }
    const string_view reply = wait ? string_view(kept) : View(OutputString_BatchComm);
    if (!afterShutdown && !shutdownFlag_ && !programEnding && Terminated_MacEnv) {
      // The line ended the program (a Set that played the File menu's Quit): it is answered
      // as a Shutdown is, once the program's end has stored the set, and the batch files stay
      // for the partner to read that answer.
      EndingLine(std::string(reply));
      continue;
    }
    if (!reply.empty()) {
      // Behind a Shutdown that waits, the answers wait for its own.
      if (afterShutdown && shutdownWaits_)
        afterShutdown_.emplace_back(number, std::string(reply));
      else
        PutReply(reply);
    }
    if (ends == BlockEnd::Started) {
      endedBy = "the Started before it ends the block";
      endKind = "syntax";
    } else if (ends == BlockEnd::Terminate) {
      endedBy = "the Terminate before it ends the batch communication";
      endKind = "terminated";
    }
  }
}

// Queued lines (and a polling sender's "Heartbeat") after the replies, then the block's end.
bool ProcessWriting(int32_t signature) {
  BatchChannel& c = Ch();
  const int32_t index = c.AddressIndex;
  bool ok = true;
  if (c.Polling) ok = AppendPending(index);
  if (c.IsSender && c.Polling) ok = PutLine("Heartbeat", false, false) && ok;
  ok = EndBlock(signature, false) && ok;
  c.ReadSignature[index] = InRange(signature);
  c.WriteSignature[index] = InRange(signature);
  return ok;
}

bool ProcessOneConnection(CommandProc_BatchComm command, Proc_BatchComm shutdown,
                          Proc_BatchComm end) {
  BatchChannel& c = Ch();
  bool readNeeded = true;
  const int32_t index = c.AddressIndex;
  const int32_t lastRead = c.LastInSignature[index];
  // Nothing new in the file held: the partner may have put a new file under its name.
  if (!NewBlock(readNeeded) && !(FollowIn() && NewBlock(readNeeded))) return false;
  if (!FollowOut()) {
    // The block waits for a place where the partner reads its reply.
    c.LastInSignature[index] = lastRead;
    return false;
  }
  if (!BeginBlock(c.ReadSignature[index])) return false;
  c.Status = 2;
  c.Executing = true;
  replyCount_ = 0;
  shutdownFlag_ = false;
  endFlag_ = false;
  clockStale_ = true;
  // The other program waits for this block's replies: a failure's message waits for them, so
  // that a person's OK on the screen does not hold the reply (the reply quotes it already).
  qm::HoldMessageAlerts();
  if (readNeeded) ProcessReading(command);
  if (shutdownWaits_) {
    // The block stays open, and no other block is read, until the program's end answers the
    // Shutdown (AnswerShutdown_BatchComm): the program ends now, as after any Shutdown.
    qm::ReleaseMessageAlerts();
    if (end != nullptr) end();
    if (shutdown != nullptr) shutdown();
    return true;
  }
  const bool ok = ProcessWriting(c.ReadSignature[c.AddressIndex]);
  c.Executing = false;
  SendHeldLines();
  qm::ReleaseMessageAlerts();
  const bool shutdownNow = shutdownFlag_;
  if (endFlag_) {
    CloseKeepingFiles();
    ChannelMessage("Batch processing stopped.");
    if (end != nullptr) end();
    c.Status = 3;
  }
  if (shutdownNow) {
    CloseKeepingFiles();
    ChannelMessage("Batch processing stopped: shutdown...");
    if (shutdown != nullptr) shutdown();
    c.Status = 3;
  }
  return ok;
}

}  // namespace

// ---- the channel --------------------------------------------------------------------------------

void InitModule_BatchComm() {
  CloseAll();
  BatchChannel& c = Ch();
  DeleteHeap();
  c = BatchChannel{};
  Put(InFile_BatchComm, "ZorvBatch.In");
  Put(OutFile_BatchComm, "ZorvBatch.Out");
  c.MinSleepTime = 0.1;
  c.ActiveSleepTime = 0.1;
  InputString_BatchComm[0] = 0;
  OutputString_BatchComm[0] = 0;
  Command_BatchComm[0] = 0;
  WriteToTermIO_BatchComm = true;
  c.UseReply = true;
  filesOwned_ = false;
  shutdownFlag_ = false;
  endFlag_ = false;
  shutdownWaits_ = false;
  afterShutdown_.clear();
  endingWord_ = "Shutdown";
  waitingReply_.clear();
  quitWaits_ = false;
  lineNotesMark_ = endNotesMark_ = 0;
  overLength_ = 0;
  cutByRegion_ = false;
  clockStale_ = true;
  clockShared_ = 0;
  quickLine_ = false;
  retrying_ = false;
  lastFailure_.clear();
  awaitingPartner_ = false;
  SeekIn(0, -1);
  writeCount_ = 0;
  CloseReset();
}

bool Startup_BatchComm(bool isSender, bool polling, int32_t connections, int32_t region) {
  BatchChannel& c = Ch();
  CloseAll();
  CloseReset();
  filesOwned_ = false;
  c.Status = 1;
  awaitingPartner_ = false;
  c.IsSender = isSender;
  c.Polling = polling;
  c.MultiConnections = polling && connections > 1;
  c.ConnectionsM1 = connections - 1;
  c.UseReply = !Exists_TellTaleFile("BatchUseReply.Off");
  // A receiver's connection must be one that a sender of as many connections serves. The
  // request is kept, so that every retry of the start fails alike.
  if (c.MultiConnections && !isSender && (region < 0 || region > c.ConnectionsM1)) {
    c.AddressIndex = region;
    ChannelMessage(" ## Batch Communication: target " + std::to_string(region + 1) +
                   " is beyond the " + std::to_string(connections) + " connections ## ");
    return false;
  }
  if (c.MultiConnections && c.ConnectionsM1 >= 0 && c.ConnectionsM1 <= 3 && region >= 0 &&
      region <= 3) {
    c.AddressIndex = region;
  } else {
    c.MultiConnections = false;
    c.ConnectionsM1 = 0;
    c.AddressIndex = 0;
  }
  c.TimeoutOccurred = false;
  c.MissmatchOccurred = false;
  if (c.IsSender) c.AddressIndex = 0;

  std::string fault;
  int16_t code = 0;
  const bool listSelection = SelectingFromList_ModDialog();
  if (!PrivateFolder(InFile_BatchComm, fault)) {
    if (!listSelection) FailureMessage("Error opening", InFile_BatchComm, fault);
    return false;
  }
  if (!PrivateFolder(OutFile_BatchComm, fault)) {
    FailureMessage("Error opening", OutFile_BatchComm, fault);
    return false;
  }
  const Access inAccess = c.IsSender ? Access::Create
                          : c.MultiConnections ? Access::ReadWrite
                                               : Access::Read;
  if (!OpenChecked(InFile_BatchComm, inAccess, c.IsSender, c.InHandle, fault, code)) {
    // A receiver starts before its partner has written the in-file: nothing has failed yet,
    // and the retries once a second pick the file up when it comes.
    awaitingPartner_ = !c.IsSender && fault.empty() && code == qm::ResultFromErrno(ENOENT);
    if (awaitingPartner_) {
      Error_BatchComm = IOError_BatchComm;
      lastFailure_.clear();
    } else if (!listSelection) {
      OpenFailure("Error opening", InFile_BatchComm, fault, code);
    }
    return false;
  }
  awaitingPartner_ = false;
  inHeld_.os = OSPath(InFile_BatchComm);
  outHeld_.os = OSPath(OutFile_BatchComm);
  Hold(inHeld_, c.InHandle);
  if (!c.IsSender) {
    // A block left from an earlier run counts as read; an empty file or region is fine.
    SeekIn(RegionStart(), RegionEnd());
    int32_t n = 0;
    bool zeroFirst = false;
    if (ReadInLine(InputString_BatchComm, n, zeroFirst) && !zeroFirst &&
        !StartupSignature(string_view(InputString_BatchComm, size_t(n)))) {
      WriteAlertLine_TermIO("Syntax error in \"" + std::string(View(InFile_BatchComm)) +
                            "\" header!");
      CloseKeepingFiles();
      return false;
    }
  }
  const bool sharedOut = !c.IsSender && c.MultiConnections;
  if (!OpenChecked(OutFile_BatchComm, sharedOut ? Access::ReadWrite : Access::Create, !sharedOut,
                   c.OutHandle, fault, code)) {
    OpenFailure("Error opening", OutFile_BatchComm, fault, code);
    CloseKeepingFiles();
    return false;
  }
  Hold(outHeld_, c.OutHandle);
  outLength_ = sharedOut ? -1 : 0;
  if (c.MultiConnections) {
    if (!Extend(c.InHandle, c.IsSender)) {
      IOErrorMessage("Error extending", InFile_BatchComm, LastCode());
      CloseKeepingFiles();
      return false;
    }
    if (!Extend(c.OutHandle, c.IsSender)) {
      IOErrorMessage("Error extending", OutFile_BatchComm, LastCode());
      CloseKeepingFiles();
      return false;
    }
  }
  filesOwned_ = true;
  c.DebugOutFile = Exists_TellTaleFile("BatchLogOutFile.On");
  if (Exists_TellTaleFile("BatchCommDebug.On")) {
    StartDebugLog();
    LogRead(View(InFile_BatchComm));
    LogWritten(View(OutFile_BatchComm));
  }
  if (c.IsSender && c.MultiConnections) {
    for (int32_t index = 0; index <= c.ConnectionsM1; ++index) {
      c.AddressIndex = index;
      (void)WriteMessageBlock("Started");
    }
  } else {
    (void)WriteMessageBlock("Started");
  }
  return true;
}

void WriteToOutFile_BatchComm(const char* text, int high, bool unique, int32_t connection) {
  BatchChannel& c = Ch();
  const string_view line = View(text, high);
  if (!c.OutHandle.IsOpen || line.empty()) return;
  if (c.Polling) {
    if (connection < 0 || connection > c.ConnectionsM1) return;
    PushOnStack(line, unique, connection);
    return;
  }
  if (c.Executing) {
    // A block is being written into the region: the line follows it.
    PushOnStack(line, unique, c.AddressIndex);
    return;
  }
  c.WriteSignature[c.AddressIndex] = InRange(c.WriteSignature[c.AddressIndex] + 2);
  (void)WriteMessageBlock(line);
}

void Shutdown_BatchComm() {
  // A Shutdown still waiting is answered with what the store on the way out reports; a played
  // Quit has dealt with the configuration through its own questions.
  if (shutdownWaits_) AnswerShutdown_BatchComm(quitWaits_ ? std::string() : qm::ShutdownStore());
  CloseChannel();
  DeleteHeap();
}

bool ShutdownWaits_BatchComm() { return shutdownWaits_; }
bool QuitWaits_BatchComm() { return shutdownWaits_ && quitWaits_; }
bool EndsProgram_BatchComm() { return shutdownFlag_; }

void AnswerShutdown_BatchComm(const std::string& failure, const std::string& notice) {
  BatchChannel& c = Ch();
  if (!shutdownWaits_) return;
  shutdownWaits_ = false;
  quitWaits_ = false;
  if (c.OutHandle.IsOpen) {
    qm::HoldMessageAlerts();
    std::string reply = waitingReply_;
    std::string notes, lost;
    NotesOfTheEnd(endNotesMark_, notes, lost);
    const std::string said = notice + (notice.empty() || notes.empty() ? "" : "; ") + notes;
    const std::string failed = failure + (failure.empty() || lost.empty() ? "" : "; ") + lost;
    if (!said.empty()) reply += ", notice: " + said;
    if (!failed.empty()) reply += ", error: " + failed;
    PutReply(reply);
    int32_t first = 0, last = 0;
    for (const auto& [number, reply] : afterShutdown_) {
      if (first == 0 && !Room(int64_t(reply.size()), kNotDoneRoom)) first = number;
      if (first != 0) {
        last = number;
        continue;
      }
      PutReply(reply);
    }
    TellNotDone(first, last);
    (void)ProcessWriting(c.ReadSignature[c.AddressIndex]);
    c.Executing = false;
    SendHeldLines();
    qm::ReleaseMessageAlerts();
  }
  afterShutdown_.clear();
  CloseKeepingFiles();
  ChannelMessage("Batch processing stopped.");
  ChannelMessage("Batch processing stopped: shutdown...");
  c.Status = 3;
}

void DeleteFiles_BatchComm() {
  (void)pf::RemovePath(OSPath(InFile_BatchComm));
  (void)pf::RemovePath(OSPath(OutFile_BatchComm));
}

bool Running_BatchComm() { return Ch().InHandle.IsOpen; }
bool AwaitsPartner_BatchComm() { return awaitingPartner_ && !Ch().InHandle.IsOpen; }
bool GetTimeout_BatchComm() { return Ch().TimeoutOccurred; }
bool GetSender_BatchComm() { return Ch().IsSender; }
bool GetPolling_BatchComm() { return Ch().Polling; }

void GetSignatures_BatchComm(int32_t& readSignature, int32_t& writeSignature) {
  const int32_t index = std::clamp(Ch().AddressIndex, 0, 3);
  readSignature = Ch().ReadSignature[index];
  writeSignature = Ch().WriteSignature[index];
}

void AddPrefix_BatchComm(const char* text, int high, char* destination, int destinationHigh) {
  static char copy[LineCapacity_BatchComm];
  Assign_Strings(copy, kLineHigh, text, high);
  Clear_Strings(destination, destinationHigh);
  if (Ch().UseReply && Ch().Polling) Concat_Strings(destination, destinationHigh, "Reply_");
  Concat_Strings(destination, destinationHigh, copy, kLineHigh);
}

bool CharToBinhex_BatchComm(const void* bytes, char* destination, int high, int32_t count) {
  const int32_t length = Length_Strings(destination, high);
  if (count < 0 || int64_t(length) + 2 * int64_t(count) >= high) return false;
  const auto* p = static_cast<const unsigned char*>(bytes);
  char* out = destination + length;
  for (int32_t i = 0; i < count; ++i) {
    *out++ = char((p[i] & 15) + 0x20);
    *out++ = char((p[i] >> 4) + 0x20);
  }
  *out = 0;
  return true;
}

void BinhexToChar_BatchComm(char* text, int32_t count) {
  if (text == nullptr || count < 2) return;
  const int32_t n = count / 2;
  auto* p = reinterpret_cast<unsigned char*>(text);
  for (int32_t i = 0; i < n; ++i)
    p[i] = static_cast<unsigned char>((p[2 * i] - 0x20) + 16 * (p[2 * i + 1] - 0x20));
  std::memset(p + n, 0, size_t(n));
}

bool Process_BatchComm(CommandProc_BatchComm command, Proc_BatchComm shutdown,
                       Proc_BatchComm end) {
  BatchChannel& c = Ch();
  const double now = GetTime_RealTime();
  // The main loop's rest ends for the channel's next look at its file.
  if (c.NextReadTime > now) {
    qm::platform::WakeAfter(c.NextReadTime - now);
    return false;
  }
  if (!c.InHandle.IsOpen) {
    retrying_ = true;
    const bool started = c.Status != 3 &&
        Startup_BatchComm(c.IsSender, c.Polling, c.ConnectionsM1 + 1, c.AddressIndex);
    retrying_ = false;
    if (started) {
      lastFailure_.clear();
      ChannelMessage("File \"" + std::string(View(InFile_BatchComm)) + "\" found, ");
      ChannelMessage("batch processing started.");
      return true;
    }
    c.NextReadTime = now + 1.0;
    return false;
  }
  c.NextReadTime = now + c.ActiveSleepTime;
  // A tick away at the soonest: a sleep time of 0 reads the file at every pass of the loop.
  qm::platform::WakeAfter(std::max(c.ActiveSleepTime, 1.0 / 60));
  if (c.Executing) return false;
  if (c.IsSender && c.MultiConnections) {
    bool result = false;
    for (int32_t index = 0; index <= c.ConnectionsM1 && c.InHandle.IsOpen; ++index) {
      c.AddressIndex = index;
      result = ProcessOneConnection(command, shutdown, end);
    }
    return result;
  }
  return ProcessOneConnection(command, shutdown, end);
}

// ---- arguments and replies ----------------------------------------------------------------------

bool IsCommand_BatchComm(int32_t length, const char* word) {
  return length >= 0 && Ch().CommandLength == length &&
         std::memcmp(Command_BatchComm, word, size_t(length)) == 0;
}

bool IsIndexedCommand_BatchComm(int32_t length, const char* prefix) {
  BatchChannel& c = Ch();
  if (length < 0 || c.CommandLength < length ||
      std::memcmp(Command_BatchComm, prefix, size_t(length)) != 0)
    return false;
  // Just after the prefix in the line, where the command word begins.
  const int32_t len = LineLength();
  int32_t start = 0;
  while (start < len && IsBlank(InputString_BatchComm[start])) ++start;
  if (start < len && InputString_BatchComm[start] == '"') ++start;
  c.InIndex = std::min(start + length, len);
  return true;
}

bool IsNext_BatchComm(int32_t length, const char* text) {
  BatchChannel& c = Ch();
  const int32_t len = LineLength();
  if (length < 0 || c.InIndex < 0 || c.InIndex + length > len ||
      std::memcmp(InputString_BatchComm + c.InIndex, text, size_t(length)) != 0)
    return false;
  c.InIndex += length;
  return true;
}

bool GetNextString_BatchComm(char* destination, int high, int32_t& count) {
  BatchChannel& c = Ch();
  const int32_t len = LineLength();
  c.InIndex = std::clamp(c.InIndex, 0, len);
  const bool read = ReadToken(InputString_BatchComm, len, c.InIndex, destination, high, count);
  if (read) {
    ++argumentsRead_;
    argumentCause_.clear();
  }
  return read;
}

bool GetNextNumber_BatchComm(int32_t& value, int32_t minimum, int32_t maximum, const char* what) {
  value = 0;
  if (Error_BatchComm != 0) return false;
  const std::string name = ArgumentName(what);
  char token[128];
  int32_t count = 0;
  int32_t number = 0;
  if (!GetNextString_BatchComm(token, count))
    return RefuseArgument(SyntaxError_BatchComm, name + " is missing");
  if (!WholeNumber(View(token)) || Integer_Encode(token, number) != -1)
    return RefuseArgument(SyntaxError_BatchComm,
                          name + " takes a whole number, not \"" + std::string(View(token)) + "\"");
  if (number < minimum || number > maximum)
    return RefuseArgument(RangeError_BatchComm, name + " takes " + std::to_string(minimum) +
                                                    " to " + std::to_string(maximum) + ", not " +
                                                    std::string(View(token)));
  value = number;
  return true;
}

bool GetNextReal_BatchComm(double& value, const char* what) {
  value = 0;
  if (Error_BatchComm != 0) return false;
  const std::string name = ArgumentName(what);
  char token[128];
  int32_t count = 0;
  double number = 0;
  if (!GetNextString_BatchComm(token, count))
    return RefuseArgument(SyntaxError_BatchComm, name + " is missing");
  // NaN and infinity are no value of anything a partner sets.
  if (Engineering_Encode(token, number) != -1 || !std::isfinite(number))
    return RefuseArgument(SyntaxError_BatchComm,
                          name + " takes a number, not \"" + std::string(View(token)) + "\"");
  value = number;
  return true;
}

bool GetNextBlock_BatchComm(char* destination, int high, int32_t& count) {
  BatchChannel& c = Ch();
  const int32_t len = LineLength();
  c.InIndex = std::clamp(c.InIndex, 0, len);
  const int32_t rest = len - c.InIndex;
  count = 0;
  if (high >= 0) destination[0] = 0;
  if (rest > high) return false;
  std::memcpy(destination, InputString_BatchComm + c.InIndex, size_t(rest));
  destination[rest] = 0;
  count = rest;
  c.InIndex = len;
  return count > 0;
}

void StartReply_BatchComm(const char* text, int high) {
  AddPrefix_BatchComm(text, high, OutputString_BatchComm, kLineHigh);
}

namespace qm {
ShutdownStoreProc ShutdownStore = NothingToStore;
void SetShutdownStore(ShutdownStoreProc store) {
  ShutdownStore = store != nullptr ? store : NothingToStore;
}
void ResetShutdownStore() { ShutdownStore = NothingToStore; }
WorkOnTheSetProc WorkOnTheSet = NothingWorks;
void SetWorkOnTheSet(WorkOnTheSetProc work) { WorkOnTheSet = work != nullptr ? work : NothingWorks; }
void ResetWorkOnTheSet() { WorkOnTheSet = NothingWorks; }
}  // namespace qm
