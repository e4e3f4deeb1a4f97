// Build/Common/Tarvix/Driver/TarvixDeviceSession.cpp
#include "TarvixDeviceSession.h"

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <new>

#include "TarvixDevice.h"
#include "TarvixUnit.h"
#include "TarvixUnitBuffer.h"
#include "TarvixUnitSession.h"

namespace {
constexpr int64_t kDescriptorSize = int64_t(sizeof(TarvixUnitDescriptor));
}  // namespace

// Both releases accept null, so a session whose Open failed halfway, or was never called, can be
// destroyed normally.
TarvixDeviceSession::~TarvixDeviceSession() {
  delete[] unit_sessions;
  std::free(buffer);
}

// Works in two passes: the first adds up the space in 64 bits, the second assigns the offsets in
// 32 bits. Call it once per object, since it overwrites the pointers. After a 14, the destructor
// releases what was already allocated.
TarvixStatus TarvixDeviceSession::Open(int32_t /*device_index*/, int32_t buffer_samples) {
  assert(buffer_samples >= 0 && "buffer_samples");
  const int32_t count = device->GetUnitCount();
  assert(count > 0 && "unit_count");
  unit_sessions = new (std::nothrow) TarvixUnitSession[size_t(count)];
  if (unit_sessions == nullptr) return 14;
  unit_session_count = count;
  // The layout is computed in 64 bits: a unit's area grows with four times the larger of the
  // requested ring and its FIFOs, which a large request could push past 2 GB.
  int64_t total = count * kDescriptorSize;
  for (int32_t i = 0; i < count; ++i) {
    TarvixUnit* unit = device->GetUnit(i);
    assert(unit != nullptr && "unit");
    int32_t in = 0, out = 0;
    unit->GetFIFODepth(&in, &out);
    int64_t a = buffer_samples;
    if (in > a) a = in;
    if (out > a) a = out;
    // With 1000 samples requested and FIFO depths of 512 and 2048, a becomes 2048 and the unit
    // adds 8192 bytes plus the fixed overhead.
    total += 4 * a + qm::tarvix::kUnitAreaOverhead;
  }
  if (total > INT32_MAX) return 14;
  // The descriptors fill the front of the buffer, one per unit, and the unit areas follow.
  // SetupOffsets moves offset along, so its final value is the size to allocate.
  int32_t offset = int32_t(count * kDescriptorSize);
  for (int32_t i = 0; i < count; ++i)
    unit_sessions[i].SetupOffsets(device->GetUnit(i), &offset, int32_t(i * kDescriptorSize),
                                  buffer_samples);
  buffer = static_cast<uint8_t*>(std::calloc(size_t(offset), 1));
  if (buffer == nullptr) return 14;
  buffer_size = offset;
  for (int32_t i = 0; i < count; ++i) {
    // The descriptor must be constructed before SetupPointers is given the buffer; doing it
    // afterwards would reset whatever had been written there.
    new (buffer + i * kDescriptorSize) TarvixUnitDescriptor{};
    unit_sessions[i].SetupPointers(buffer);
  }
  return 0;
}

TarvixStatus TarvixDeviceSession::ContinuousArm() {
  for (int32_t i = 0; i < unit_session_count; ++i) {
    const TarvixStatus s = unit_sessions[i].ContinuousArm();
    if (s != 0) return s;
  }
  return 0;
}

TarvixStatus TarvixDeviceSession::ContinuousStart() {
  for (int32_t i = unit_session_count - 1; i >= 0; --i) {
    const TarvixStatus s = unit_sessions[i].ContinuousStart();
    if (s != 0) {
      // With three units the order is 2, 1, 0. If unit 1 fails, only unit 2 is stopped; the
      // failing unit is not.
      for (int32_t k = i + 1; k < unit_session_count; ++k) unit_sessions[k].ContinuousStop();
      return s;
    }
  }
  return 0;
}

TarvixStatus TarvixDeviceSession::ContinuousStop() {
  for (int32_t i = 0; i < unit_session_count; ++i) unit_sessions[i].ContinuousStop();
  return 0;
}

TarvixStatus TarvixDeviceSession::ContinuousPoll() {
  TarvixStatus first = 0;
  for (int32_t i = 0; i < unit_session_count; ++i) {
    int32_t clipping = 0;
    const TarvixStatus s = unit_sessions[i].ContinuousPoll(-1, &clipping);
    // A failure does not end the loop, so one bad unit does not keep the others from being polled.
    if (s != 0 && first == 0) first = s;
  }
  return first;
}

TarvixUnitSession* TarvixDeviceSession::GetUnitSession(int32_t index) const {
  assert(index >= 0 && index < unit_session_count && "index");
  return &unit_sessions[index];
}
