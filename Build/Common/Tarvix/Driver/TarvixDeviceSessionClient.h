// Build/Common/Tarvix/Driver/TarvixDeviceSessionClient.h
// The caller's half of an open device: the session number, one ring client per unit over
// the session's shared buffer, and the polling thread that keeps a continuous acquisition
// moving every 80 ms from the start to the stop.
//
// The polling thread is started by the first arm and serves every later run of the device
// until the client goes: a recording arms once a sweep, and a thread made and joined each
// time would cost more than the sweep's own work. Between runs it waits without waking.
// A stop takes the run from it at once between its polls; a poll already under way always
// runs to its end first, so a unit is never left in the middle of a command that takes
// several blocks.
#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "Tarvix.h"

class TarvixUnitBufferClient;

namespace qm::platform {
class Thread;
class Mutex;
}  // namespace qm::platform

// Polling states.
namespace qm::tarvix {
inline constexpr int32_t kPollingIdle = 0;
inline constexpr int32_t kPollingArmed = 1;
inline constexpr int32_t kPollingActive = 2;
inline constexpr int32_t kPollingStopRequested = 3;
inline constexpr int32_t kPollingPeriodMs = 80;
}  // namespace qm::tarvix

class TarvixDeviceSessionClient {
 public:
  TarvixDeviceSessionClient() = default;
  ~TarvixDeviceSessionClient();
  TarvixDeviceSessionClient(const TarvixDeviceSessionClient&) = delete;
  TarvixDeviceSessionClient& operator=(const TarvixDeviceSessionClient&) = delete;

  bool IsOpen() const { return open; }
  int32_t GetSessionIdentifier() const { return session_identifier; }
  int32_t GetUnitCount() const { return unit_count; }
  bool IsActive() const { return polling_state.load() != qm::tarvix::kPollingIdle; }
  TarvixUnitBufferClient* GetUnitBuffer(int32_t unit_index) const;

  void Setup(bool open_, int32_t device_index_, int32_t session_index, int32_t unit_count_);
  void Map(int32_t buffer_size, uint8_t* buffer);
  void MapUnitBuffers();
  // Arms the polling thread, starting it the first time; 0 or 48.
  TarvixStatus ContinuousArm();
  void ContinuousStart();
  void ContinuousStop();
  TarvixStatus ContinuousPoll();
  TarvixStatus ContinuousPollUnit(int32_t unit_index, int32_t clipping_retain_mask,
                                  int32_t* clipping);
  void PollingWorker();
  int32_t PollingMutexWait();
  void PollingMutexRelease();
  void Delay(int32_t milliseconds);
  int32_t GetPollingState() const { return polling_state.load(); }

  bool open = false;
  int32_t session_identifier = 0;
  int32_t device_index = 0;
  int32_t unit_count = 0;
  uint8_t* shared_buffer = nullptr;
  TarvixUnitBufferClient* unit_buffers = nullptr;
  qm::platform::Thread* polling_thread = nullptr;
  qm::platform::Mutex* polling_mutex = nullptr;
  std::atomic<int32_t> polling_state{qm::tarvix::kPollingIdle};

 private:
  void SetPollingState(int32_t state);
  // Guards the state's changes, so that the worker's wait misses none of them.
  std::mutex state_lock;
  std::condition_variable state_changed;
  bool polling_now = false;  // the worker polls (without the lock)
  bool ending = false;       // the client goes: the worker ends
};

// The polling thread's entry: runs the worker of the client it was started for.
void PollingRoutine();
