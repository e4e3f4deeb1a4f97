#pragma once
// The link to the Thales electrochemical workstation: the two protocol events of the link
// ("Thales Impedance Spectroscopy" and "Thales Remote Control") build a "ThEIS" sequence, mark
// the link running, which holds the protocol runner, and exchange script commands with the
// workstation's script service; the main loop's periodic task ends the running state when the
// workstation replies. Everything is switched by the settings' Thales-link flag (UseThales,
// FALSE unless set by the program itself).
//
// The workstation is reached through one transport. Its default has no peer: connecting gives
// device number 0, a send gives -1 and nothing is ever received, so a running event waits until
// the protocol is stopped. Tests install a transport of their own.
#include <cstdint>

struct StimulationRecord;
struct ThalesEisParams;

namespace qm {
struct ThalesTransport {
  // Opens the service on the host; the device number of the connection, 0 when none.
  uint8_t (*open)(const char* host, const char* service);
  // Sends a command text of `length` characters; the peer's result (-1 when not sent).
  int32_t (*send)(uint8_t device, const char* text, int32_t length);
  // Reads a waiting reply into buffer (room for `capacity` characters and the end mark,
  // which it writes); its length, or -1 when nothing is waiting.
  int32_t (*receive)(uint8_t device, char* buffer, int32_t capacity);
  void (*close)(uint8_t device);
};
extern ThalesTransport ThalesLink;
// Puts the default transport back.
void ResetThalesLink();
}  // namespace qm

// Module initialisation, in the fixed start-up order: the link idle and not connected; the
// protocol runner's Thales services go through this module.
void InitModule_Thales_Method();
// The settings' Thales-link flag.
bool IsUsingThales_Thales_Method();
// "Thales Impedance Spectroscopy": in run mode (1) builds the "ThEIS" sequence first; then
// marks the link running. Nothing when the link is off, without parameters or when the
// sequence cannot be built.
void StartThEis_Thales_Method(const ThalesEisParams* params);
// "Thales Remote Control": marks the link running when it is on.
void StartThalesEvent_Thales_Method();
void StopThEis_Thales_Method();
void StopThalesEvent_Thales_Method();
// A Thales event is running.
bool IsRunning_Thales_Method();
void ThalesConnect_Thales_Method();
void ThalesDisconnect_Thales_Method();
// Sends a command text (at most 256 characters are sent).
void ThalesSend_Thales_Method(const char* text, int high);
// The reply waiting, into buffer (256 characters); its length, -1 when none.
int32_t ThalesReceive_Thales_Method(char* buffer, int high);
// There is no driver to open: FALSE.
bool ThalesOpenDriver_Thales_Method();
// The main loop's check for the workstation's reply.
void PeriodicTask_Thales_Method();
// The sequence a run event builds (kept in the pool, never stored with it); nil on failure.
StimulationRecord* CreateSequence_Thales_Method(const ThalesEisParams& params);
