/*
 * Offers the ITC16_, ITC18_ and ITC_ calls on top of the simulated boards and racks of
 * SimItcDevices.h. A call first passes the entry check, which can refuse it (library set absent,
 * or a fault set for its name) and can log it; then the caller's record or handle is looked up in
 * a table and the work is passed to the board or rack found there. The tables, faults, log and
 * settings are shared state behind one mutex that is not recursive: helpers that lock must be
 * called without it. Device methods run after the lock is released, on a shared pointer that keeps
 * the device alive.
 */
#include "ItcLibrary.h"

#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "SimItcDevices.h"

using namespace qm::platform;

namespace {

// The board record the caller allocates holds only a tag and a number; the board itself
// stays in the library's table, so a stale or foreign record can never reach freed memory.
constexpr uint64_t kRecordTag = 0x51'4D'49'54'43'52'45'43ULL;
// Lies in memory the caller owns, so it is only believed after Tag and Kind match and Id is found
// in the table. Kind keeps a record opened as an ITC-16 from being used in ITC-18 calls, and the
// reverse.
struct BoardRecord {
  uint64_t Tag;
  uint64_t Id;
  int32_t Kind;
  int32_t DeviceNumber;
};
// The size reported to callers. An open clears all 64 bytes, more than the fields take, so the
// caller must allocate the full size.
constexpr int32_t kRecordSize = 64;
static_assert(sizeof(BoardRecord) <= kRecordSize);

// Rack handles are numbers in the non-canonical upper half of the address space: no real
// pointer looks like one, and the library never dereferences them.
constexpr uintptr_t kRackHandleTag = uintptr_t(0x1600) << 48;

// The device number needed for closing is kept here as well, so that closing relies on the
// library's copy and not on the caller's record.
struct OpenBoard {
  std::shared_ptr<SimItcBoard> Board;
  SimItcKind Kind;
  int32_t DeviceNumber;
};
struct OpenRack {
  std::shared_ptr<SimItcRack> Rack;
  int32_t DeviceNumber;
};

struct Library {
  bool absent = false;
  bool logging = false;
  std::string log;
  // Keyed by function name. A positive count of times runs down with each refused call; a negative
  // one stays until it is replaced or the library is reset.
  std::map<std::string, std::pair<int32_t, int32_t>> faults;  // status, times
  // Shared by boards and racks and left alone by ResetItcLibrary, so a record or handle from
  // before a reset or a close cannot match a device opened later.
  uint64_t nextId = 1;
  std::map<uint64_t, OpenBoard> boards;
  std::map<uint64_t, OpenRack> racks;
  int32_t globalFifoBytes = 0;
};

// A static inside the function exists from its first use on, whatever the order in which other
// static objects are set up.
std::mutex& LibMutex() {
  static std::mutex m;
  return m;
}
Library& Lib() {
  static Library lib;
  return lib;
}

// Start of every call, with the library's lock held: false with `status` set when the call must
// not go on.
bool EnterLocked(const char* name, int32_t& status) {
  Library& l = Lib();
  // Tested before the logging, so calls on an absent library leave no trace in the log.
  if (l.absent) {
    status = kItcLibraryAbsent;
    return false;
  }
  // Logged before the faults are looked at: a call that is made to fail still appears in the log.
  if (l.logging) {
    if (!l.log.empty()) l.log += ' ';
    l.log += name;
  }
  // Looked up only when a fault is set: the lookup makes a string of the name, which is the
  // dearest part of a call that the acquisition loop makes several times a pass.
  if (l.faults.empty()) return true;
  auto it = l.faults.find(name);
  if (it != l.faults.end()) {
    status = it->second.first;
    // With times = 2 the first call leaves 1, the second reaches 0 and removes the fault, and the
    // third goes through. The status is copied above because the entry may be gone after this
    // line.
    if (it->second.second > 0 && --it->second.second == 0) l.faults.erase(it);
    return false;
  }
  return true;
}

// Holds the lock for the entry check only. The lookup that follows in most board calls takes it
// again, so another thread may close the device in between; the lookup then reports it as not
// open.
bool Enter(const char* name, int32_t& status) {
  std::lock_guard lock(LibMutex());
  return EnterLocked(name, status);
}

// Start of a call on a rack: the open rack behind `handle`, or nullptr with `status` set. One
// lock for both steps, as the acquisition loop makes several of these calls a pass.
std::shared_ptr<SimItcRack> EnterRack(const char* name, void* handle, int32_t& status) {
  std::lock_guard lock(LibMutex());
  if (!EnterLocked(name, status)) return nullptr;
  const auto h = reinterpret_cast<uintptr_t>(handle);
  // The upper 16 bits must be the tag and the lower 48 are the id: 0x1600000000000005 is rack 5.
  // The handle is compared as a number and never followed as a pointer.
  if ((h & ~uintptr_t(0xFFFFFFFFFFFF)) == kRackHandleTag) {
    auto it = Lib().racks.find(h & 0xFFFFFFFFFFFF);
    if (it != Lib().racks.end()) return it->second.Rack;
  }
  // Reached by null, foreign and closed handles alike.
  status = kItcNotOpen;
  return nullptr;
}

// Gives nullptr for a null record, a wrong tag or kind, and an id no longer in the table. A record
// that is not null is read before anything is known about it, so it must point to readable memory
// of the record's size.
std::shared_ptr<SimItcBoard> BoardOf(void* record, SimItcKind kind) {
  if (!record) return nullptr;
  const auto* r = static_cast<const BoardRecord*>(record);
  if (r->Tag != kRecordTag || r->Kind != static_cast<int32_t>(kind)) return nullptr;
  std::lock_guard lock(LibMutex());
  auto it = Lib().boards.find(r->Id);
  return it == Lib().boards.end() ? nullptr : it->second.Board;
}

// The same lookup as in EnterRack without the entry step, for calls that check an argument between
// the two.
std::shared_ptr<SimItcRack> RackOf(void* handle) {
  const auto h = reinterpret_cast<uintptr_t>(handle);
  if ((h & ~uintptr_t(0xFFFFFFFFFFFF)) != kRackHandleTag) return nullptr;
  std::lock_guard lock(LibMutex());
  auto it = Lib().racks.find(h & 0xFFFFFFFFFFFF);
  return it == Lib().racks.end() ? nullptr : it->second.Rack;
}

// The length does not count the closing zero: with length 4, "No error" becomes "No e" and the
// zero goes to text[4], so the caller's buffer needs length + 1 bytes.
int32_t CopyText(int32_t status, char* text, int32_t length) {
  if (!text || length < 0) return kItcBadArgument;
  const char* m = ItcStatusMessage(status);
  const size_t n = std::min(std::strlen(m), static_cast<size_t>(length));
  std::memcpy(text, m, n);
  text[n] = 0;
  return kItcOk;
}

int32_t OpenBoardRecord(void* record, SimItcKind kind, int32_t deviceNumber) {
  if (!record) return kItcBadArgument;
  // Only a matching tag and kind with an id still in the table count as open, so a record can be
  // used again after its board was closed.
  if (BoardOf(record, kind)) return kItcBusy;  // this record is open already
  int32_t status = kItcOk;
  // Called without the library's lock. When no board comes back, the status set by the call is the
  // answer and the caller's record stays untouched.
  auto board = OpenSimItcBoard(kind, deviceNumber, status);
  if (!board) return status;
  BoardRecord r{kRecordTag, 0, static_cast<int32_t>(kind), deviceNumber};
  {
    std::lock_guard lock(LibMutex());
    r.Id = Lib().nextId++;
    Lib().boards[r.Id] = OpenBoard{board, kind, deviceNumber};
  }
  // The record is written last, once the board is in the table, so a failed open never leaves a
  // valid tag behind.
  std::memset(record, 0, kRecordSize);
  std::memcpy(record, &r, sizeof r);
  return kItcOk;
}

int32_t CloseBoardRecord(void* record, SimItcKind kind) {
  if (!record) return kItcBadArgument;
  auto* r = static_cast<BoardRecord*>(record);
  if (r->Tag != kRecordTag || r->Kind != static_cast<int32_t>(kind)) return kItcNotOpen;
  // The entry is copied out and erased under the lock, then the board is stopped without it. If
  // two threads close the same board, only the one that finds the entry goes on to stop and close
  // it.
  OpenBoard ob;
  {
    std::lock_guard lock(LibMutex());
    auto it = Lib().boards.find(r->Id);
    if (it == Lib().boards.end()) return kItcNotOpen;
    ob = it->second;
    Lib().boards.erase(it);
  }
  // From here on the record is turned away by its tag alone, and a second close gives kItcNotOpen.
  r->Tag = 0;
  ob.Board->Stop();
  CloseSimItcBoard(kind, ob.DeviceNumber);
  return kItcOk;
}

// Returns from the function that uses it, so it fits only functions whose result is a status.
// Those that return a size call Enter themselves and answer 0.
#define ITC_ENTER(name)                 \
  do {                                  \
    int32_t entryStatus_ = kItcOk;      \
    if (!Enter(name, entryStatus_)) return entryStatus_; \
  } while (0)

// Declares the variable in the caller's scope and therefore cannot be wrapped in a block; do not
// use it as the body of an if without braces. The variable holds the board alive until the
// function returns, even if another thread closes it meanwhile.
#define BOARD_OR_FAIL(var, record, kind)  \
  auto var = BoardOf(record, kind);       \
  if (!var) return kItcNotOpen

}  // namespace

namespace qm::platform {

const char* ItcStatusMessage(int32_t status) {
  switch (status) {
    case kItcOk: return "No error";
    case kItcNoResponse: return "The interface does not respond";
    case kItcBadArgument: return "Invalid argument";
    case kItcNotOpen: return "The interface is not open";
    case kItcNotInitialized: return "The interface is not set up for this call";
    case kItcBadSequence: return "Invalid sequence word";
    case kItcBusy: return "The interface is busy";
    case kItcOutputFull: return "Output FIFO full";
    case kItcInputShort: return "Fewer samples in the input FIFO than asked for";
    case kItcLibraryAbsent: return "The ITC library is not installed";
    case kItcOpticalLink: return "Optical link not working";
    default: return "Unknown error";
  }
}

// Devices already open stay in the tables, so their records and handles work again once the
// library is set present.
void SetItcLibraryAbsent(bool absent) {
  std::lock_guard lock(LibMutex());
  Lib().absent = absent;
}

bool ItcLibraryAbsent() {
  std::lock_guard lock(LibMutex());
  return Lib().absent;
}

// A later fault for the same function replaces the earlier one, count included. The name is not
// checked against the known functions.
void FailItcCall(const char* function, int32_t status, int32_t times) {
  if (!function || times == 0) return;
  std::lock_guard lock(LibMutex());
  Lib().faults[function] = {status, times};
}

void RecordItcCalls(bool on) {
  std::lock_guard lock(LibMutex());
  Lib().logging = on;
  // Cleared when recording is switched off as well, so the log has to be read before that.
  Lib().log.clear();
}

// The pointer leads into the log itself and the lock ends with this call: copy the text before
// another call is logged or the log is cleared.
const char* ItcCallLog() {
  std::lock_guard lock(LibMutex());
  return Lib().log.c_str();
}

// Records and handles given out earlier find no entry afterwards and get kItcNotOpen.
void ResetItcLibrary() {
  std::lock_guard lock(LibMutex());
  Library& l = Lib();
  l.absent = false;
  l.logging = false;
  l.log.clear();
  l.faults.clear();
  l.boards.clear();
  l.racks.clear();
  l.globalFifoBytes = 0;
}

namespace {
struct Entry {
  const char* Name;
  void* Address;
};
// Takes name and address from the same word, so the two cannot drift apart. The leading :: picks
// the global function from inside this namespace.
#define ENTRY(f) {#f, reinterpret_cast<void*>(&::f)}
// A function missing from this list cannot be found by ItcEntryPoint, so a new call has to be
// entered here too.
const Entry kEntries[] = {
    ENTRY(ITC16_GetStructureSize), ENTRY(ITC16_Open), ENTRY(ITC16_Initialize),
    ENTRY(ITC16_GetStatusText), ENTRY(ITC16_InitializeAcquisition), ENTRY(ITC16_SetSequence),
    ENTRY(ITC16_SetSamplingInterval), ENTRY(ITC16_Start), ENTRY(ITC16_WriteFIFO),
    ENTRY(ITC16_GetFIFOReadAvailable), ENTRY(ITC16_ReadFIFO), ENTRY(ITC16_IsClipping),
    ENTRY(ITC16_GetFIFOOverflow), ENTRY(ITC16_GetFIFOUnderflow), ENTRY(ITC16_Stop), ENTRY(ITC16_Close),
    ENTRY(ITC18_GetStructureSize), ENTRY(ITC18_Open), ENTRY(ITC18_Initialize),
    ENTRY(ITC18_GetFIFOSize), ENTRY(ITC18_SetExternalTriggerMode), ENTRY(ITC18_GetStatusText),
    ENTRY(ITC18_InitializeAcquisition), ENTRY(ITC18_SetSequence),
    ENTRY(ITC18_SetSamplingInterval), ENTRY(ITC18_Start), ENTRY(ITC18_WriteFIFO),
    ENTRY(ITC18_GetFIFOReadAvailable), ENTRY(ITC18_ReadFIFO), ENTRY(ITC18_IsClipping),
    ENTRY(ITC18_GetFIFOOverflow), ENTRY(ITC18_GetFIFOUnderflow), ENTRY(ITC18_Stop), ENTRY(ITC18_Close), ENTRY(ITC18_SetRange),
    ENTRY(ITC18_SetDACShift), ENTRY(ITC_GlobalConfig), ENTRY(ITC_OpenDevice),
    ENTRY(ITC_InitDevice), ENTRY(ITC_GetSerialNumbers), ENTRY(ITC_GetDeviceInfo),
    ENTRY(ITC_GetVersions), ENTRY(ITC_GetStatusText), ENTRY(ITC_AsyncIO),
    ENTRY(ITC_ResetChannels), ENTRY(ITC_SetChannels), ENTRY(ITC_UpdateChannels),
    ENTRY(ITC_ReadWriteFIFO), ENTRY(ITC_SingleScan), ENTRY(ITC_Start), ENTRY(ITC_UpdateNow),
    ENTRY(ITC_GetState), ENTRY(ITC_GetDataAvailable), ENTRY(ITC_Stop), ENTRY(ITC_CloseDevice),
};
#undef ENTRY
}  // namespace

// An absent library has no entry points at all. Addresses fetched before it was set absent can
// still be called, but the entry check then refuses them. The caller must cast the address back to
// the function's exact type.
void* ItcEntryPoint(const char* name) {
  if (!name || ItcLibraryAbsent()) return nullptr;
  for (const Entry& e : kEntries)
    if (std::strcmp(e.Name, name) == 0) return e.Address;
  return nullptr;
}

}  // namespace qm::platform

// ---- ITC-16 -------------------------------------------------------------------------------

int32_t ITC16_GetStructureSize() {
  int32_t status;
  // The result is a size, not a status, so a refusal can only be shown as 0.
  if (!Enter("ITC16_GetStructureSize", status)) return 0;
  return kRecordSize;
}

int32_t ITC16_Open(void* record, int32_t deviceNumber) {
  ITC_ENTER("ITC16_Open");
  return OpenBoardRecord(record, SimItcKind::Itc16, deviceNumber);
}

int32_t ITC16_Initialize(void* record) {
  ITC_ENTER("ITC16_Initialize");
  BOARD_OR_FAIL(b, record, SimItcKind::Itc16);
  // Boards of both kinds share this method; the ITC-16 call has no mode to pass and gives 0.
  return b->Initialize(0);
}

// The record is not looked at, so a status can be put into words before a board is open or after
// an open failed.
int32_t ITC16_GetStatusText(void*, int32_t status, char* text, int32_t length) {
  ITC_ENTER("ITC16_GetStatusText");
  return CopyText(status, text, length);
}

int32_t ITC16_InitializeAcquisition(void* record) {
  ITC_ENTER("ITC16_InitializeAcquisition");
  BOARD_OR_FAIL(b, record, SimItcKind::Itc16);
  return b->InitializeAcquisition();
}

int32_t ITC16_SetSequence(void* record, int32_t count, int32_t* words) {
  ITC_ENTER("ITC16_SetSequence");
  BOARD_OR_FAIL(b, record, SimItcKind::Itc16);
  return b->SetSequence(count, words);
}

int32_t ITC16_SetSamplingInterval(void* record, int32_t ticks) {
  ITC_ENTER("ITC16_SetSamplingInterval");
  BOARD_OR_FAIL(b, record, SimItcKind::Itc16);
  return b->SetSamplingInterval(ticks);
}

int32_t ITC16_Start(void* record, int32_t externalTrigger, int32_t outputEnable, int32_t flag3,
                    int32_t flag4) {
  ITC_ENTER("ITC16_Start");
  BOARD_OR_FAIL(b, record, SimItcKind::Itc16);
  return b->Start(externalTrigger != 0, outputEnable != 0, flag3 != 0, flag4 != 0);
}

int32_t ITC16_WriteFIFO(void* record, int32_t count, int16_t* samples) {
  ITC_ENTER("ITC16_WriteFIFO");
  BOARD_OR_FAIL(b, record, SimItcKind::Itc16);
  return b->WriteFifo(count, samples);
}

int32_t ITC16_GetFIFOReadAvailable(void* record, int32_t* count) {
  ITC_ENTER("ITC16_GetFIFOReadAvailable");
  // Tested before the record, so a null pointer gives kItcBadArgument even when the board is not
  // open. The flag calls below keep the same order.
  if (!count) return kItcBadArgument;
  BOARD_OR_FAIL(b, record, SimItcKind::Itc16);
  return b->ReadAvailable(*count);
}

int32_t ITC16_ReadFIFO(void* record, int32_t count, int16_t* samples) {
  ITC_ENTER("ITC16_ReadFIFO");
  BOARD_OR_FAIL(b, record, SimItcKind::Itc16);
  return b->ReadFifo(count, samples);
}

int32_t ITC16_IsClipping(void* record, int32_t* flag) {
  ITC_ENTER("ITC16_IsClipping");
  if (!flag) return kItcBadArgument;
  BOARD_OR_FAIL(b, record, SimItcKind::Itc16);
  return b->GetClipping(*flag);
}

int32_t ITC16_GetFIFOOverflow(void* record, int32_t* flag) {
  ITC_ENTER("ITC16_GetFIFOOverflow");
  if (!flag) return kItcBadArgument;
  BOARD_OR_FAIL(b, record, SimItcKind::Itc16);
  return b->GetOverflow(*flag);
}

int32_t ITC16_GetFIFOUnderflow(void* record, int32_t* flag) {
  ITC_ENTER("ITC16_GetFIFOUnderflow");
  if (!flag) return kItcBadArgument;
  BOARD_OR_FAIL(b, record, SimItcKind::Itc16);
  return b->GetUnderflow(*flag);
}

int32_t ITC16_Stop(void* record) {
  ITC_ENTER("ITC16_Stop");
  BOARD_OR_FAIL(b, record, SimItcKind::Itc16);
  return b->Stop();
}

int32_t ITC16_Close(void* record) {
  ITC_ENTER("ITC16_Close");
  return CloseBoardRecord(record, SimItcKind::Itc16);
}

// ---- ITC-18 -------------------------------------------------------------------------------

int32_t ITC18_GetStructureSize() {
  int32_t status;
  if (!Enter("ITC18_GetStructureSize", status)) return 0;
  return kRecordSize;
}

int32_t ITC18_Open(void* record, int32_t deviceNumber) {
  ITC_ENTER("ITC18_Open");
  return OpenBoardRecord(record, SimItcKind::Itc18, deviceNumber);
}

int32_t ITC18_Initialize(void* record, int32_t logicArrayMode) {
  ITC_ENTER("ITC18_Initialize");
  BOARD_OR_FAIL(b, record, SimItcKind::Itc18);
  return b->Initialize(logicArrayMode);
}

int32_t ITC18_GetFIFOSize(void* record) {
  int32_t status;
  if (!Enter("ITC18_GetFIFOSize", status)) return 0;
  auto b = BoardOf(record, SimItcKind::Itc18);
  // A size of 0 stands for a refused call and for a board that is not open.
  return b ? b->FifoSize() : 0;
}

int32_t ITC18_SetExternalTriggerMode(void* record, int32_t mode, int32_t polarity) {
  ITC_ENTER("ITC18_SetExternalTriggerMode");
  BOARD_OR_FAIL(b, record, SimItcKind::Itc18);
  return b->SetExternalTriggerMode(mode, polarity);
}

int32_t ITC18_GetStatusText(void*, int32_t status, char* text, int32_t length) {
  ITC_ENTER("ITC18_GetStatusText");
  return CopyText(status, text, length);
}

int32_t ITC18_InitializeAcquisition(void* record) {
  ITC_ENTER("ITC18_InitializeAcquisition");
  BOARD_OR_FAIL(b, record, SimItcKind::Itc18);
  return b->InitializeAcquisition();
}

int32_t ITC18_SetSequence(void* record, int32_t count, int32_t* words) {
  ITC_ENTER("ITC18_SetSequence");
  BOARD_OR_FAIL(b, record, SimItcKind::Itc18);
  return b->SetSequence(count, words);
}

// The last argument is accepted and ignored.
int32_t ITC18_SetSamplingInterval(void* record, int32_t ticks, int32_t) {
  ITC_ENTER("ITC18_SetSamplingInterval");
  BOARD_OR_FAIL(b, record, SimItcKind::Itc18);
  return b->SetSamplingInterval(ticks);
}

int32_t ITC18_Start(void* record, int32_t externalTrigger, int32_t outputEnable, int32_t flag3,
                    int32_t flag4) {
  ITC_ENTER("ITC18_Start");
  BOARD_OR_FAIL(b, record, SimItcKind::Itc18);
  return b->Start(externalTrigger != 0, outputEnable != 0, flag3 != 0, flag4 != 0);
}

int32_t ITC18_WriteFIFO(void* record, int32_t count, int16_t* samples) {
  ITC_ENTER("ITC18_WriteFIFO");
  BOARD_OR_FAIL(b, record, SimItcKind::Itc18);
  return b->WriteFifo(count, samples);
}

int32_t ITC18_GetFIFOReadAvailable(void* record, int32_t* count) {
  ITC_ENTER("ITC18_GetFIFOReadAvailable");
  if (!count) return kItcBadArgument;
  BOARD_OR_FAIL(b, record, SimItcKind::Itc18);
  return b->ReadAvailable(*count);
}

int32_t ITC18_ReadFIFO(void* record, int32_t count, int16_t* samples) {
  ITC_ENTER("ITC18_ReadFIFO");
  BOARD_OR_FAIL(b, record, SimItcKind::Itc18);
  return b->ReadFifo(count, samples);
}

int32_t ITC18_IsClipping(void* record, int32_t* flag) {
  ITC_ENTER("ITC18_IsClipping");
  if (!flag) return kItcBadArgument;
  BOARD_OR_FAIL(b, record, SimItcKind::Itc18);
  return b->GetClipping(*flag);
}

int32_t ITC18_GetFIFOOverflow(void* record, int32_t* flag) {
  ITC_ENTER("ITC18_GetFIFOOverflow");
  if (!flag) return kItcBadArgument;
  BOARD_OR_FAIL(b, record, SimItcKind::Itc18);
  return b->GetOverflow(*flag);
}

int32_t ITC18_GetFIFOUnderflow(void* record, int32_t* flag) {
  ITC_ENTER("ITC18_GetFIFOUnderflow");
  if (!flag) return kItcBadArgument;
  BOARD_OR_FAIL(b, record, SimItcKind::Itc18);
  return b->GetUnderflow(*flag);
}

int32_t ITC18_Stop(void* record) {
  ITC_ENTER("ITC18_Stop");
  BOARD_OR_FAIL(b, record, SimItcKind::Itc18);
  return b->Stop();
}

int32_t ITC18_Close(void* record) {
  ITC_ENTER("ITC18_Close");
  return CloseBoardRecord(record, SimItcKind::Itc18);
}

int32_t ITC18_SetRange(void* record, int32_t* ranges) {
  ITC_ENTER("ITC18_SetRange");
  BOARD_OR_FAIL(b, record, SimItcKind::Itc18);
  return b->SetRanges(ranges);
}

int32_t ITC18_SetDACShift(void* record, int32_t* shifts) {
  ITC_ENTER("ITC18_SetDACShift");
  BOARD_OR_FAIL(b, record, SimItcKind::Itc18);
  return b->SetDacShift(shifts);
}

// ---- ITC-1600 / Mendrel ------------------------------------------------------------------

#define RACK_OR_FAIL(var, handle) \
  auto var = RackOf(handle);      \
  if (!var) return kItcNotOpen

// Does the entry check and the lookup under one lock, for calls with no argument to check in
// between. A bad handle is therefore reported before any fault in the arguments, which are left to
// the rack.
#define RACK_ENTER(name, var, handle)                   \
  int32_t rackStatus_ = kItcOk;                         \
  auto var = EnterRack(name, handle, rackStatus_);      \
  if (!var) return rackStatus_

int32_t ITC_GlobalConfig(ItcGlobalConfig* config) {
  ITC_ENTER("ITC_GlobalConfig");
  if (!config || config->FifoSize < 0) return kItcBadArgument;
  std::lock_guard lock(LibMutex());
  // Read only by ITC_OpenDevice, so it must be set before a rack is opened and does not change
  // racks already open.
  Lib().globalFifoBytes = config->FifoSize;
  return kItcOk;
}

int32_t ITC_OpenDevice(int32_t deviceType, int32_t deviceNumber, int32_t, void** handle) {
  ITC_ENTER("ITC_OpenDevice");
  // 2 is the only device type accepted.
  if (!handle || deviceType != 2) return kItcBadArgument;
  int32_t fifoSamples;
  {
    std::lock_guard lock(LibMutex());
    // Bytes to 16-bit samples: 2048 bytes make 1024 samples. Without an earlier ITC_GlobalConfig
    // this passes 0. The lock is let go before the rack is opened.
    fifoSamples = Lib().globalFifoBytes / 2;
  }
  int32_t status = kItcOk;
  auto rack = OpenSimItcRack(deviceNumber, fifoSamples, status);
  if (!rack) return status;
  std::lock_guard lock(LibMutex());
  // The id goes into the low 48 bits under the tag, so id 7 becomes the handle 0x1600000000000007.
  const uint64_t id = Lib().nextId++;
  Lib().racks[id] = OpenRack{rack, deviceNumber};
  *handle = reinterpret_cast<void*>(kRackHandleTag | static_cast<uintptr_t>(id));
  return kItcOk;
}

int32_t ITC_InitDevice(void* handle, ItcInitRecord* init) {
  ITC_ENTER("ITC_InitDevice");
  if (!init) return kItcBadArgument;
  RACK_OR_FAIL(r, handle);
  return r->Initialize(init->Mode);
}

int32_t ITC_GetSerialNumbers(void* handle, int32_t* host, int32_t* master, int32_t* slave) {
  RACK_ENTER("ITC_GetSerialNumbers", r, handle);
  if (host) *host = 0;
  if (master) *master = r->Config().MasterSerial;
  // -1 tells the caller that there is no second rack. Each of the three pointers may be null when
  // its number is not wanted.
  if (slave) *slave = r->Racks() > 1 ? r->Config().SlaveSerial : -1;
  return kItcOk;
}

int32_t ITC_GetDeviceInfo(void* handle, ItcDeviceInfo* info) {
  ITC_ENTER("ITC_GetDeviceInfo");
  if (!info) return kItcBadArgument;
  RACK_OR_FAIL(r, handle);
  // The reverse of the halving in ITC_OpenDevice: 1024 samples are reported as 2048 bytes.
  info->FifoBytes = static_cast<uint32_t>(r->FifoSamples()) * 2u;
  // Two racks give 8 output and 16 input channels.
  info->DacChannels = 4 * r->Racks();
  info->AdcChannels = 8 * r->Racks();
  return kItcOk;
}

int32_t ITC_GetVersions(void* handle, ItcVersionInfo* driver, ItcVersionInfo* kernel,
                        ItcVersionInfo* other) {
  ITC_ENTER("ITC_GetVersions");
  SimItcConfig cfg;
  // Takes a rack handle or a board record, and the order of the tests matters: BoardOf reads the
  // memory its argument points to, so anything carrying the rack tag must be sorted out first.
  if (auto r = RackOf(handle)) {
    cfg = r->Config();
  } else if ((reinterpret_cast<uintptr_t>(handle) & ~uintptr_t(0xFFFFFFFFFFFF)) ==
             kRackHandleTag) {
    return kItcNotOpen;  // a closed rack handle: never look behind it
  } else if (auto b16 = BoardOf(handle, SimItcKind::Itc16)) {
    cfg = b16->Config();
  } else if (auto b18 = BoardOf(handle, SimItcKind::Itc18)) {
    cfg = b18->Config();
  } else {
    return kItcNotOpen;
  }
  // All three get the same version from the device's configuration; null ones are skipped.
  for (ItcVersionInfo* v : {driver, kernel, other}) {
    if (!v) continue;
    v->Major = cfg.VersionMajor;
    v->Minor = cfg.VersionMinor;
  }
  return kItcOk;
}

int32_t ITC_GetStatusText(void*, int32_t status, char* text, int32_t length) {
  ITC_ENTER("ITC_GetStatusText");
  return CopyText(status, text, length);
}

int32_t ITC_AsyncIO(void* handle, int32_t count, ItcChannelData* channels) {
  RACK_ENTER("ITC_AsyncIO", r, handle);
  return r->AsyncIO(count, channels);
}

int32_t ITC_ResetChannels(void* handle) {
  RACK_ENTER("ITC_ResetChannels", r, handle);
  return r->ResetChannels();
}

int32_t ITC_SetChannels(void* handle, int32_t count, ItcChannelSetup* channels) {
  RACK_ENTER("ITC_SetChannels", r, handle);
  return r->SetChannels(count, channels);
}

int32_t ITC_UpdateChannels(void* handle) {
  RACK_ENTER("ITC_UpdateChannels", r, handle);
  return r->UpdateChannels();
}

int32_t ITC_ReadWriteFIFO(void* handle, int32_t count, ItcChannelData* channels) {
  RACK_ENTER("ITC_ReadWriteFIFO", r, handle);
  return r->ReadWriteFifo(count, channels);
}

int32_t ITC_SingleScan(void* handle, int32_t count, ItcSingleScan* channels) {
  RACK_ENTER("ITC_SingleScan", r, handle);
  return r->SingleScan(count, channels);
}

int32_t ITC_Start(void* handle, ItcStartRecord* start) {
  ITC_ENTER("ITC_Start");
  if (!start) return kItcBadArgument;
  RACK_OR_FAIL(r, handle);
  return r->Start(*start);
}

int32_t ITC_UpdateNow(void* handle, void*) {
  RACK_ENTER("ITC_UpdateNow", r, handle);
  return r->UpdateNow();
}

int32_t ITC_GetState(void* handle, ItcStateRecord* state) {
  // The entry check stands in each branch and not ahead of both, so the call is logged once and
  // uses up one fault count whichever way it goes.
  if (!state) {
    ITC_ENTER("ITC_GetState");
    return kItcBadArgument;
  }
  RACK_ENTER("ITC_GetState", r, handle);
  return r->GetState(*state);
}

int32_t ITC_GetDataAvailable(void* handle, int32_t count, ItcChannelData* channels) {
  RACK_ENTER("ITC_GetDataAvailable", r, handle);
  return r->GetDataAvailable(count, channels);
}

int32_t ITC_Stop(void* handle, void*) {
  RACK_ENTER("ITC_Stop", r, handle);
  return r->Stop();
}

int32_t ITC_CloseDevice(void* handle) {
  ITC_ENTER("ITC_CloseDevice");
  const auto h = reinterpret_cast<uintptr_t>(handle);
  if ((h & ~uintptr_t(0xFFFFFFFFFFFF)) != kRackHandleTag) return kItcNotOpen;
  // Same pattern as in CloseBoardRecord: out of the table under the lock, stopped without it. The
  // handle is only a number held by the caller and cannot be marked as closed; the missing table
  // entry is what makes later calls fail.
  OpenRack orack;
  {
    std::lock_guard lock(LibMutex());
    auto it = Lib().racks.find(h & 0xFFFFFFFFFFFF);
    if (it == Lib().racks.end()) return kItcNotOpen;
    orack = it->second;
    Lib().racks.erase(it);
  }
  orack.Rack->Stop();
  CloseSimItcRack(orack.DeviceNumber);
  return kItcOk;
}
