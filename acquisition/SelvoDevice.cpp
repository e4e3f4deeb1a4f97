/*
 * Answers each tone device call without hardware: status queries give false or version 0, and
 * calls that take a text buffer fill it, so the caller finds a defined text.
 */
#include "SelvoDevice.h"

#include "Strings.h"

void Body_SelvoDevice() {
  static bool done = false;
  if (done) return;
  // Set before the call below, so a nested call returns at once.
  done = true;
  Body_Strings();
}

bool Active_SelvoDevice() {
  return false;
}

bool Initialize_SelvoDevice(SelvoDetachProc, char* message, int high) {
  Assign_Strings(message, high, "No Selvo sound supported !");
  return false;
}

int32_t GetVersion_SelvoDevice() {
  return 0;
}

bool IsOpen_SelvoDevice() {
  return false;
}

bool IsOn_SelvoDevice() {
  return false;
}

bool SetTone_SelvoDevice(double, double, char* message, int high) {
  Assign_Strings(message, high, "");
  return false;
}

void GetReply_SelvoDevice(char* text, int high) {
  Assign_Strings(text, high, "");
}

void Flush_SelvoDevice() {}
void PeriodicTask_SelvoDevice() {}
void Shutdown_SelvoDevice() {}
