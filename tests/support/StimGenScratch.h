#pragma once
// The modules stimulus generation needs, fresh for a test: a scratch heap with stimulus
// buffers of `points` points (four per kind), an interface of `unitsPerVolt` DAC units per volt
// with the digital output at 0, and unscaled DA channels.
#include "Alert.h"
#include "Buffer.h"
#include "IOControls.h"
#include "ITCBase.h"
#include "PgfBase.h"
#include "ScriptedResponder.h"
#include "SettingsRecord.h"
#include "StimBase.h"
#include "StimFile.h"
#include "TermIO.h"

namespace qm::test {

// The scratch heap, or nullptr when it cannot be made.
inline BufferHandle StartStimGenScratch(int32_t points, double unitsPerVolt) {
  InitModule_Buffer();
  InitModule_StimFile();
  InitModule_StimBase();
  InitModule_PgfBase();
  qm::console_record::Clear();
  qm::ResetAlertScript();
  qm::platform::SetScriptedResponses(true);
  BufferHandle heap = Create_Buffer("ScratchHeap.OR", BufferOrganization(2));
  if (!heap) return nullptr;
  StateRecord& st = State_StimBase;
  st.ScratchHeap = heap;
  st.MaxStimPoints = points;
  st.StimBufferCount = 4;
  st.ScratchSize = 4 * points + 16;
  Allocate_Buffer(heap, st.ScratchSize, st.ScratchVector);
  st.MaxDigitalBit = 15;
  for (double& u : DacUnitsPerVolt_ITCBase) u = unitsPerVolt;
  DigitalOutState_ITCBase = 0;
  IO_Digitizer = IODigitizer{};
  for (auto& d : IO_Digitizer.Dac) d.Factor = 1;
  for (auto& d : Settings_Setup.DacTheo) {
    d = DacDescriptor{};
    d.Factor = 1;
  }
  return heap;
}

}  // namespace qm::test
