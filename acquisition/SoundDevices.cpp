/*
 * Routes the tone switch of ModSound to one of several devices by installing three procedures for
 * it: start, stop and "is on". Install_SoundDevices prepares the chosen device, redirects the
 * switch and records the kind. From then on tones reach the device through the installed
 * procedures. The module bodies have to run before that, and shutdown silences the tone before it
 * closes the Tarvix interface.
 */
#include "SoundDevices.h"

#include "Alert.h"
#include "ModSound.h"
#include "SelvoDevice.h"
#include "Strings.h"
#include "TarvixInterface.h"
#include "TermIO.h"

#include <string>

namespace {

SoundDeviceKind SoundKind_2 = 0;

// Starting reports success, so running without a sound device does not look like a failure to the
// caller.
bool NoSoundStart_7(double, double) { return true; }
void NoSoundOff_8() {}
bool NoSoundIsOn_9() { return false; }

bool TarvixStart_10(double frequency, double volume) {
  if (!DeviceIsOpen_TarvixInterface()) return false;
  const int32_t status = SoundOn_TarvixInterface(frequency, volume);
  if (status == 0) return true;
  char text[256] = "";
  GetErrorText_TarvixInterface(status, text);
  const std::string line = std::string("Tarvix error: ") + text;
  WriteAlertLine_TermIO(line.c_str(), int(line.size()) - 1);
  return false;
}

void TarvixStop_11() {
  SoundOff_TarvixInterface();
}

void SelvoDetachNotification_12() {
  WriteAlertLine_TermIO("Selvo was removed from USB !");
}

bool SelvoStart_13(double frequency, double volume) {
  char message[256] = "";
  bool ready = IsOpen_SelvoDevice();
  // The device is set up again on demand, so a tone can recover after the Selvo was closed since
  // its installation.
  if (!ready) ready = Initialize_SelvoDevice(SelvoDetachNotification_12, message, 255);
  if (ready && SetTone_SelvoDevice(frequency, volume, message, 255)) return true;
  OK_Alert(message, 255);
  return false;
}

void SelvoStop_14() {
  char message[256] = "";
  // Frequency and volume 0 end the tone. A closed device is not opened just to be silenced, and an
  // error text is dropped.
  if (IsOpen_SelvoDevice()) SetTone_SelvoDevice(0, 0, message, 255);
}

void InstallNone() {
  Redirect_ModSound(NoSoundStart_7, NoSoundOff_8, NoSoundIsOn_9);
}

bool FallBack(const std::string& message) {
  // Kind and procedures change together, so GetType_SoundDevices reports 0 before the alert
  // appears. The result is false so that the installer can return it directly.
  SoundKind_2 = 0;
  InstallNone();
  OK_Alert(message);
  return false;
}

}  // namespace

void Body_SoundDevices() {
  static bool done = false;
  if (done) return;
  done = true;
  Body_ModSound();
  Body_SelvoDevice();
  Body_TarvixInterface();
}

void InitModule_SoundDevices() {
  SoundKind_2 = 0;
}

SoundDeviceKind GetType_SoundDevices() {
  return SoundKind_2;
}

bool Available_SoundDevices(int32_t kind) {
  switch (kind) {
    case 0: return true;
    case 1: return false;
    case 2: return Active_SelvoDevice();
    case 3: return Active_TarvixInterface();
    default: return false;
  }
}

bool Install_SoundDevices(int32_t kind) {
  // This must come before any redirection, while the stop still reaches the device that may be
  // sounding.
  Off_ModSound();
  switch (kind) {
    case 0:
      SoundKind_2 = 0;
      InstallNone();
      return true;
    case 1:
      return FallBack("No system sound for CARBON !");
    case 2: {
      char message[256] = "";
      if (Initialize_SelvoDevice(SelvoDetachNotification_12, message, 255)) {
        SoundKind_2 = 2;
        Redirect_ModSound(SelvoStart_13, SelvoStop_14, IsOn_SelvoDevice);
        return true;
      }
      return FallBack(message);
    }
    case 3:
      for (;;) {
        if (DeviceIsOpen_TarvixInterface()) {
          SoundKind_2 = 3;
          Redirect_ModSound(TarvixStart_10, TarvixStop_11, SoundIsOn_TarvixInterface);
          return true;
        }
        const int32_t status = Open_TarvixInterface(0, 3);
        // A successful opening goes round once more, and the check at the top of the loop then
        // installs the procedures.
        if (status == 0) continue;
        char text[256] = "";
        GetErrorText_TarvixInterface(status, text);
        const std::string message = std::string("Initializing Sound - Tarvix error: ") + text;
        // Only "Retry" goes round again: an alert that cannot be shown must not loop.
        if (Choice_Alert(message, "", "Abort", "Retry", 3) != 3) {
          // After "Abort" the recorded kind is 1, though Available_SoundDevices never offers it.
          SoundKind_2 = 1;
          Reset_ModSound();
          return false;
        }
      }
    default:
      return FallBack("Unknown Sound Device specified!");
  }
}

void PeriodicTask_SoundDevices() {
  PeriodicTask_SelvoDevice();
}

void Shutdown_SoundDevices() {
  Off_ModSound();
  if (DeviceIsOpen_TarvixInterface()) {
    // Called directly, since the interface may be open while another kind is installed.
    TarvixStop_11();
    Close_TarvixInterface();
  }
}
