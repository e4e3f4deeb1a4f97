#pragma once
// The batch channel: two programs on one machine exchange text commands and replies through two
// files, "ZorvBatch.In" and "ZorvBatch.Out", in a private folder. One side controls (the
// sender), the other is controlled (the receiver). Everything travels in blocks: a header line
// with a sign and an eight-digit signature, then text lines. The sign turns from "-" to "+" as
// the last byte written, so the other side never reads half a block.
//
// Text lines are UTF-8, the form file names have on the disk: a line read becomes the program's
// 8-bit text (Mac Roman), and every line written is UTF-8 again. A line whose bytes are not
// UTF-8 comes from a partner of the older habit and is taken as 8-bit text as it stands; a line
// holding a character that the 8-bit text cannot hold is answered "error_range" with the
// character, and nothing of it is done. In polling mode a sender
// serves up to four receivers, each in its own 1 MB region of both files.
//
// The per-pass driver (Process_BatchComm) reads the lines of a new block, hands each to the
// program's command handler and then to the transport commands of this module (heartbeat,
// identification, echo, time, sleep and mode, item access through macro lines, window events,
// console output, the end of the communication), turns error codes into error replies and
// writes the reply block. Every line of a block is answered or done: a line after one that ends
// the block (an empty line, a line of blanks, Started, Terminate) or the program (Shutdown, a
// played Quit), and a line longer than a line holds, is answered as not done. Command handlers
// read their arguments with the GetNext... readers and start their replies with
// StartReply_BatchComm.
//
// The partner may replace either file while the channel runs (remove it, rename its own file
// over it, make it again): before each read finds nothing new and before each block is written
// the channel looks at what the name shows, and goes on with that file, a plain one of the
// user's only, the first time told in the notebook.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Buffer.h"
#include "IOBase.h"

// Capacity of a line, the command word, the reply and the echo text (lines hold at most 10239
// characters; a longer one is read past whole and answered as not done).
inline constexpr int32_t LineCapacity_BatchComm = 10240;
// Every connection owns this many bytes from region index x 1 MB on in both files.
inline constexpr int32_t RegionBytes_BatchComm = 1 << 20;
// Signatures run from 0 to this; one outside becomes 0 when it is used.
inline constexpr int32_t MaxSignature_BatchComm = 99999996;

// The error code of the current line.
inline constexpr uint8_t NoError_BatchComm = 0;
inline constexpr uint8_t SyntaxError_BatchComm = 1;  // a missing or unreadable argument
inline constexpr uint8_t RangeError_BatchComm = 2;   // a number or word outside its bounds
inline constexpr uint8_t NotFound_BatchComm = 3;     // a command word nobody knows
inline constexpr uint8_t IOError_BatchComm = 4;      // a file operation failed

// The channel; one per program.
struct BatchChannel {
  bool IsSender;          // TRUE sender, FALSE receiver
  bool Polling;           // TRUE polling, FALSE bidirectional
  int32_t ConnectionsM1;  // connections - 1 (0 to 3)
  bool MultiConnections;  // polling with more than one connection
  int32_t AddressIndex;   // region index of the connection being served (0 to 3)
  // Per connection: the signature of the block being answered (of a polling sender: the one its
  // next block carries); of the last block written on the channel's own initiative; of the last
  // block read (-1 none); of the last block completed in the out-file.
  int32_t ReadSignature[4];
  int32_t WriteSignature[4];
  int32_t LastInSignature[4];
  int32_t LastOutSignature[4];
  // Per connection: queued output lines, each taking the memory of its text (in the heap
  // "BatchCommBuffer", given back once they are sent), their number and the capacity of the
  // table of lines.
  char** PendingStack[4];
  int32_t PendingIndex[4];
  int32_t MaxPendingStack[4];
  BufferHandle PendingStackBuffer;
  FileHandle InHandle;    // open while the channel runs
  FileHandle OutHandle;
  uint8_t Status;         // 0 initial, 1 started, 2 a block answered, 3 stopped
  bool Executing;         // a block is being processed
  double MinSleepTime;    // s; the polling interval
  double ActiveSleepTime; // s; MinSleepTime, or 5 x after three unanswered blocks
  double NextReadTime;    // ProgramTime of the next pass
  double LastWriteTime;   // ProgramTime at which the last block was completed
  int32_t TimeoutCount;   // polling sender: unanswered blocks in a row
  bool TimeoutOccurred;   // polling sender: more than 6 unanswered blocks since start or SetSleep
  bool MissmatchOccurred; // polling sender: an unanswered block was seen since the start
  bool UseReply;          // the reply prefix "Reply_" is in use
  int32_t CommandLength;  // of Command_BatchComm
  int32_t InIndex;        // parse position in InputString_BatchComm
  char EchoString[LineCapacity_BatchComm];
  char Message[1024];     // the console message being composed
  bool WriteHeartbeat;    // trace lines about heartbeats are shown
  bool DebugLogToTermIO;  // the extended trace
  bool DebugLogToFile;    // the debug log is written
  FileHandle DebugHandle;
  int32_t DebugWriteIndex; // running number of the lines read, 0 to 999999
  bool DebugOutFile;      // the out-file's first bytes are shown after each block
};

extern BatchChannel Channel_BatchComm;
// The full paths of the two files (256 characters each).
extern char InFile_BatchComm[256];
extern char OutFile_BatchComm[256];
// The line just read, the reply being built and the command word of the line.
extern char InputString_BatchComm[LineCapacity_BatchComm];
extern char OutputString_BatchComm[LineCapacity_BatchComm];
extern char Command_BatchComm[LineCapacity_BatchComm];
// The error code of the current line (0 none).
extern uint8_t Error_BatchComm;
// The channel's messages and trace lines go to the console.
extern bool WriteToTermIO_BatchComm;

// The handlers of a pass: the program's command set answers TRUE when it recognised the command
// word; the shutdown and end-of-communication handlers take nothing.
using CommandProc_BatchComm = bool (*)();
using Proc_BatchComm = void (*)();

// Resets the whole channel and deletes the heap of queued lines.
void InitModule_BatchComm();
// Opens (and prepares) both files and announces the start with the block "Started". TRUE when
// the channel runs. region: a receiver's connection (0 to 3) with several connections.
bool Startup_BatchComm(bool isSender, bool polling, int32_t connections, int32_t region);
// Sends one line: at once as a block of its own in bidirectional mode (after the block being
// written, while one is), else queued for the next block of that connection (0 to
// ConnectionsM1). unique: an earlier queued line with the same first word is replaced.
void WriteToOutFile_BatchComm(const char* text, int high, bool unique, int32_t connection);
template <std::size_t N>
void WriteToOutFile_BatchComm(const char (&text)[N], bool unique, int32_t connection) {
  WriteToOutFile_BatchComm(text, int(N) - 1, unique, connection);
}
inline void WriteToOutFile_BatchComm(std::string_view text, bool unique, int32_t connection) {
  WriteToOutFile_BatchComm(text.data(), int(text.size()) - 1, unique, connection);
}
// The orderly close ("Terminated" to the other side, queued lines sent, files closed and, unless
// they are shared by several programs or kept by a polling sender, deleted where their names
// still show the files the channel held); then the heap of queued lines is deleted.
void Shutdown_BatchComm();
// A Shutdown came while something worked on the open data set: its block stays open (the
// partner sees it unfinished) until the program's end has stopped that work and stored the set.
bool ShutdownWaits_BatchComm();
// The line that waits is not a Shutdown but one whose played command ended the program (the
// File menu's Quit): its own questions have dealt with the configuration, so only the set is
// stored before it is answered.
bool QuitWaits_BatchComm();
// The block being answered ends the program: a Shutdown, or a line whose played command quit.
bool EndsProgram_BatchComm();
// Answers the waiting Shutdown with the store's outcome ("Shutdown Done", or with ", error: "
// and the failure), then the lines after it in its block, ends the block and closes the channel
// as a Shutdown does. A notice (what the end could not keep) goes before the failure, after
// ", notice: ". The notebook's notes that no data set holds are stored first
// (qm::notebook::StoreLooseNotes): the answer names the file they went into as a notice, or
// tells that no place took them as a failure; so does the answer of a Shutdown that does not
// wait. Nothing happens while no Shutdown waits.
void AnswerShutdown_BatchComm(const std::string& failure, const std::string& notice = {});
// Deletes the in-file, then the out-file; failures are ignored.
void DeleteFiles_BatchComm();
bool Running_BatchComm();
// The channel does not run because its receiver's in-file does not exist yet: the partner has
// not written it. Each pass tries the start again (once a second) until it comes.
bool AwaitsPartner_BatchComm();
bool GetTimeout_BatchComm();
bool GetSender_BatchComm();
bool GetPolling_BatchComm();
// ReadSignature and WriteSignature of the connection being served.
void GetSignatures_BatchComm(int32_t& readSignature, int32_t& writeSignature);
// destination := "Reply_" and text when the prefix is in use and the channel polls, else text.
void AddPrefix_BatchComm(const char* text, int high, char* destination, int destinationHigh);
// Appends count bytes as 2 x count characters (low four bits + 20h, then high four bits + 20h)
// and a closing NUL; FALSE, appending nothing, unless length + 2 x count is below high.
bool CharToBinhex_BatchComm(const void* bytes, char* destination, int high, int32_t count);
// Decodes count characters in place into count div 2 bytes and clears the count div 2 bytes
// that follow them.
void BinhexToChar_BatchComm(char* text, int32_t count);

// One pass of the channel: restarts a stopped start once a second; otherwise, at most once per
// ActiveSleepTime, answers a new block. TRUE when a block was answered with every write done, or
// a stopped start was restarted.
bool Process_BatchComm(CommandProc_BatchComm command, Proc_BatchComm shutdown,
                       Proc_BatchComm end);

// ---- arguments and replies of the command handlers ---------------------------------------------

// The command word has exactly this length and these characters (case included).
bool IsCommand_BatchComm(int32_t length, const char* word);
// The command word begins with the prefix; the parse position moves to just after it.
bool IsIndexedCommand_BatchComm(int32_t length, const char* prefix);
// The line continues at the parse position with these characters; the position moves past.
bool IsNext_BatchComm(int32_t length, const char* text);
template <std::size_t N> bool IsCommand_BatchComm(const char (&word)[N]) {
  return IsCommand_BatchComm(int32_t(N) - 1, word);
}
template <std::size_t N> bool IsIndexedCommand_BatchComm(const char (&prefix)[N]) {
  return IsIndexedCommand_BatchComm(int32_t(N) - 1, prefix);
}
template <std::size_t N> bool IsNext_BatchComm(const char (&text)[N]) {
  return IsNext_BatchComm(int32_t(N) - 1, text);
}
// The next token: blanks skipped; a quoted token runs to the next double quote (a comma right
// after it is skipped), any other one to a blank, a comma (skipped), "=" (kept) or the line's
// end, at most high characters. The error code is left alone.
bool GetNextString_BatchComm(char* destination, int high, int32_t& count);
template <std::size_t N> bool GetNextString_BatchComm(char (&destination)[N], int32_t& count) {
  return GetNextString_BatchComm(destination, int(N) - 1, count);
}
// A whole number (an SI letter allowed) from minimum to maximum; error code 1 when there is no
// such token, 2 when it lies outside. Nothing happens once the error code is set. A refused
// argument's cause, naming it (`what`, else its place on the line) and what it takes, goes into
// the line's error reply where the command writes no cause of its own.
bool GetNextNumber_BatchComm(int32_t& value, int32_t minimum, int32_t maximum,
                             const char* what = nullptr);
// A real number with an optional SI letter; error code 1 when there is none, or when it is NaN
// or infinite (no value of anything a partner sets). The cause as above.
bool GetNextReal_BatchComm(double& value, const char* what = nullptr);
// The rest of the line, unchanged (the binary coding as text); FALSE with nothing taken when it
// is longer than high characters.
bool GetNextBlock_BatchComm(char* destination, int high, int32_t& count);
// The reply line becomes text, with "Reply_" in front on a polling channel using the prefix.
void StartReply_BatchComm(const char* text, int high);
template <std::size_t N> void StartReply_BatchComm(const char (&text)[N]) {
  StartReply_BatchComm(text, int(N) - 1);
}
inline void StartReply_BatchComm(std::string_view text) {
  StartReply_BatchComm(text.data(), int(text.size()) - 1);
}

namespace qm {
// Asked when the controlling program sends Shutdown, before the answer is written, so that what
// the program stores on its way out (its configuration, the open data set) is on the disk when
// the partner reads the answer: what it could not store, named in the answer; empty when
// nothing failed. The main menus install it; by default nothing is done.
using ShutdownStoreProc = std::string (*)();
extern ShutdownStoreProc ShutdownStore;
void SetShutdownStore(ShutdownStoreProc store);  // nullptr puts the default back
void ResetShutdownStore();
// TRUE while something works on the open data set (a series, also one paused between its
// sweeps, a protocol, a long task): the set cannot be stored under it, so a Shutdown waits for
// the program's end to stop it, and answers once the set is stored. The main menus install it;
// by default nothing works on a set.
using WorkOnTheSetProc = bool (*)();
extern WorkOnTheSetProc WorkOnTheSet;
void SetWorkOnTheSet(WorkOnTheSetProc work);  // nullptr puts the default back
void ResetWorkOnTheSet();
}  // namespace qm
