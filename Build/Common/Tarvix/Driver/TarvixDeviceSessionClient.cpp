// Build/Common/Tarvix/Driver/TarvixDeviceSessionClient.cpp
#include "TarvixDeviceSessionClient.h"

#include <cassert>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>

#include "SysPlatform.h"
#include "TarvixDeviceManager.h"
#include "TarvixUnitBuffer.h"
#include "TarvixUnitBufferClient.h"

namespace pf = qm::platform;
using namespace qm::tarvix;

namespace {

// The platform's threads take no argument: the arming thread hands its client over here and
// waits until the new thread has taken it, so two arms never mix their clients up.
std::mutex handoff_lock;
std::condition_variable handoff_taken;
TarvixDeviceSessionClient* handoff_client = nullptr;

}  // namespace

// Entry point of the worker thread. Clearing the slot is the signal the arming thread waits for,
// so the client is copied out first.
void PollingRoutine() {
  TarvixDeviceSessionClient* client;
  {
    std::lock_guard<std::mutex> g(handoff_lock);
    client = handoff_client;
    handoff_client = nullptr;
  }
  handoff_taken.notify_all();
  assert(client != nullptr && "client");
  client->PollingWorker();
}

// The order matters: the run is stopped, then the thread is told to end and joined, and only then
// is the polling mutex destroyed, because the worker locks it for its polls. The shared buffer is
// not freed here, as it belongs to the device session.
TarvixDeviceSessionClient::~TarvixDeviceSessionClient() {
  ContinuousStop();
  if (polling_thread != nullptr) {
    {
      std::lock_guard<std::mutex> g(state_lock);
      ending = true;
    }
    state_changed.notify_all();
    pf::JoinThread(polling_thread);
    polling_thread = nullptr;
  }
  pf::DestroyMutex(polling_mutex);
  delete[] unit_buffers;
}

TarvixUnitBufferClient* TarvixDeviceSessionClient::GetUnitBuffer(int32_t unit_index) const {
  assert(unit_index >= 0 && unit_index < unit_count && "unit_index");
  return unit_buffers != nullptr ? &unit_buffers[unit_index] : nullptr;
}

// Must come before Map, which uses unit_count to size the array of unit buffers.
void TarvixDeviceSessionClient::Setup(bool open_, int32_t device_index_, int32_t session_index,
                                      int32_t unit_count_) {
  assert(device_index_ >= 0 && "device_index");
  assert(session_index >= 0 && "session_index");
  assert(unit_count_ > 0 && "unit_count");
  open = open_;
  device_index = device_index_;
  session_identifier = session_index;
  unit_count = unit_count_;
  polling_state.store(kPollingIdle);
}

void TarvixDeviceSessionClient::Map(int32_t buffer_size, uint8_t* buffer) {
  assert(buffer_size > 0 && "buffer_size");
  assert(buffer != nullptr && "buffer");
  shared_buffer = buffer;
  MapUnitBuffers();
}

// Relies on the layout made by TarvixDeviceSession::Open: descriptor i lies at i times the
// descriptor size from the start of the buffer. Mapping again replaces the old array, so pointers
// from GetUnitBuffer do not survive it.
void TarvixDeviceSessionClient::MapUnitBuffers() {
  delete[] unit_buffers;
  unit_buffers = new (std::nothrow) TarvixUnitBufferClient[size_t(unit_count)];
  // There is no status to return. The failure shows later, when GetUnitBuffer returns null.
  if (unit_buffers == nullptr) return;
  for (int32_t i = 0; i < unit_count; ++i)
    unit_buffers[i].Setup(
        reinterpret_cast<TarvixUnitDescriptor*>(shared_buffer + i * sizeof(TarvixUnitDescriptor)),
        shared_buffer);
}

void TarvixDeviceSessionClient::SetPollingState(int32_t state) {
  {
    // The state is atomic, yet it is changed under the lock. Otherwise the worker could test its
    // condition, miss the change and the notification, and then sleep on.
    std::lock_guard<std::mutex> g(state_lock);
    polling_state.store(state);
  }
  state_changed.notify_all();
}

// The first arm creates the mutex and the thread; later arms reuse both. The worker uses
// polling_mutex only once a run is active, so it is enough to store it before the state changes.
// If either cannot be created, the result is 48 and the client stays idle.
TarvixStatus TarvixDeviceSessionClient::ContinuousArm() {
  if (polling_thread == nullptr) {
    pf::Mutex* mutex = pf::CreateMutex();
    pf::Thread* thread = nullptr;
    if (mutex != nullptr) {
      std::unique_lock<std::mutex> g(handoff_lock);
      handoff_client = this;
      thread = pf::StartThread(PollingRoutine);
      // The new thread cannot read the slot until this wait releases handoff_lock, so its
      // notification cannot come too early.
      if (thread != nullptr) handoff_taken.wait(g, [] { return handoff_client == nullptr; });
      else handoff_client = nullptr;
    }
    if (thread == nullptr) {
      pf::DestroyMutex(mutex);
      SetPollingState(kPollingIdle);
      return 48;
    }
    polling_mutex = mutex;
    polling_thread = thread;
  }
  SetPollingState(kPollingArmed);
  return 0;
}

// Only wakes the worker, which waits a full period before its first poll.
void TarvixDeviceSessionClient::ContinuousStart() { SetPollingState(kPollingActive); }

// Returns at once when idle. Must not be called from the worker thread, which would then wait for
// itself.
void TarvixDeviceSessionClient::ContinuousStop() {
  std::unique_lock<std::mutex> g(state_lock);
  if (polling_state.load() == kPollingIdle) return;
  // A worker between its polls lets go of the run at once; one that polls finishes its poll
  // first, and the stop waits for it. The worker stays for the next run.
  polling_state.store(polling_now ? kPollingStopRequested : kPollingIdle);
  state_changed.notify_all();
  state_changed.wait(g, [this] { return polling_state.load() == kPollingIdle; });
}

TarvixStatus TarvixDeviceSessionClient::ContinuousPoll() {
  // When idle, the worker is not polling and the mutex may not exist yet, as the first arm creates
  // it.
  if (polling_state.load() == kPollingIdle)
    return TarvixServerInterfaceDeviceContinuousPoll(session_identifier);
  PollingMutexWait();
  const TarvixStatus s = TarvixServerInterfaceDeviceContinuousPoll(session_identifier);
  PollingMutexRelease();
  return s;
}

TarvixStatus TarvixDeviceSessionClient::ContinuousPollUnit(int32_t unit_index,
                                                           int32_t clipping_retain_mask,
                                                           int32_t* clipping) {
  if (polling_state.load() == kPollingIdle)
    return TarvixServerInterfaceContinuousPoll(session_identifier, unit_index,
                                               clipping_retain_mask, clipping);
  // The same mutex as for the worker's device-wide poll, so a single unit is not polled in the
  // middle of it.
  PollingMutexWait();
  const TarvixStatus s = TarvixServerInterfaceContinuousPoll(session_identifier, unit_index,
                                                             clipping_retain_mask, clipping);
  PollingMutexRelease();
  return s;
}

// Holds state_lock except while it sleeps or polls. The thread outlives single runs and leaves the
// loop only when ending is set.
void TarvixDeviceSessionClient::PollingWorker() {
  const auto period = std::chrono::milliseconds(kPollingPeriodMs);
  std::unique_lock<std::mutex> g(state_lock);
  for (;;) {
    // Armed or idle: nothing to poll until the run starts.
    state_changed.wait(g, [this] {
      return ending || polling_state.load() == kPollingActive ||
             polling_state.load() == kPollingStopRequested;
    });
    if (ending) return;
    // The timed wait returns false only when the whole period passed with the run still active,
    // and only then is there a poll. A stop or the end cuts the wait short and skips it.
    if (polling_state.load() == kPollingActive &&
        !state_changed.wait_for(g, period, [this] {
          return ending || polling_state.load() != kPollingActive;
        })) {
      // Polled without the state's lock: a stop may be asked meanwhile, and waits.
      polling_now = true;
      g.unlock();
      // The status is dropped, so a failed poll does not end the run; the next one follows a
      // period later.
      ContinuousPoll();
      g.lock();
      polling_now = false;
    }
    // Tested right after the poll, so a stop requested during it is answered without another
    // period. The notification releases the thread waiting in ContinuousStop.
    if (polling_state.load() == kPollingStopRequested) {
      polling_state.store(kPollingIdle);
      state_changed.notify_all();
    }
  }
}

int32_t TarvixDeviceSessionClient::PollingMutexWait() {
  pf::LockMutex(polling_mutex);
  return 0;
}

void TarvixDeviceSessionClient::PollingMutexRelease() { pf::UnlockMutex(polling_mutex); }

// Converts to seconds for the system call: 250 milliseconds become 0.25.
void TarvixDeviceSessionClient::Delay(int32_t milliseconds) {
  Tarvix_SystemDelay(milliseconds * 0.001);
}
