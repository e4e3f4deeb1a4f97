// Build/Common/Tarvix/Driver/TarvixDevice.cpp
#include "TarvixDevice.h"

#include <cassert>
#include <cstring>

#include "TarvixUnit.h"

using namespace qm::tarvix;

TarvixDevice::TarvixDevice(const char* serial, int32_t count, TarvixGlobalContext* context)
    : global_context(context), unit_count(count) {
  assert(serial != nullptr && serial[0] != 0 && "serial_number");
  assert(count > 0 && "unit_count");
  // serial_number starts out all zero and the copy stops one byte short, so the text stays
  // terminated; a longer serial is cut to 31 characters.
  std::strncpy(serial_number, serial, sizeof serial_number - 1);
  units = new TarvixUnit*[size_t(count)]();
  status = kDeviceNew;
}

TarvixDevice::~TarvixDevice() {
  Clear();
  delete[] units;
}

bool TarvixDevice::AddUnit(TarvixUnit* unit) {
  assert(unit != nullptr && "unit");
  // On a mismatch the unit is left untouched and still belongs to the caller, who can offer it to
  // another device.
  if (!unit->IsDeviceSerialNumber(serial_number)) return false;
  const int32_t index = unit->GetUnitIndex();
  if (index < 0 || index >= unit_count || units[index] != nullptr) {
    // A second unit for one slot (or one without a slot here) cannot be told apart from
    // the first.
    delete unit;
    status = kDeviceUnitDuplicate;
  } else {
    units[index] = unit;
    if (unit->GetStatus() != 0) status = kDeviceUnitFaulty;
  }
  // Just the new and missing states are worked out again, so a faulty or duplicate unit keeps the
  // device from becoming ready until Clear. With two slots, the first good unit gives missing and
  // the second ready.
  if (status == kDeviceNew || status == kDeviceUnitMissing) {
    status = kDeviceReady;
    for (int32_t i = 0; i < unit_count; ++i)
      if (units[i] == nullptr) status = kDeviceUnitMissing;
  }
  return true;
}

void TarvixDevice::Clear() {
  for (int32_t i = 0; i < unit_count; ++i) {
    delete units[i];
    units[i] = nullptr;
  }
  status = kDeviceNew;
}

void TarvixDevice::GetSerialNumber(char* target, int32_t size) const {
  assert(target != nullptr && "target");
  assert(size > 0 && "size");
  std::strncpy(target, serial_number, size_t(size - 1));
  target[size - 1] = 0;
}

// Gives null for a slot that no unit has filled.
TarvixUnit* TarvixDevice::GetUnit(int32_t index) const {
  assert(index >= 0 && index < unit_count && "index");
  return units[index];
}
