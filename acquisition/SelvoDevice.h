// acquisition/SelvoDevice.h
// The Selvo tone device over USB. Not supported in this system: every operation is inert and
// an initialisation says so.
#pragma once
#include <cstdint>

using SelvoDetachProc = void (*)();

void Body_SelvoDevice();
bool Active_SelvoDevice();
bool Initialize_SelvoDevice(SelvoDetachProc detach, char* message, int high);
int32_t GetVersion_SelvoDevice();
bool IsOpen_SelvoDevice();
bool IsOn_SelvoDevice();
bool SetTone_SelvoDevice(double frequency, double volume, char* message, int high);
void GetReply_SelvoDevice(char* text, int high);
void Flush_SelvoDevice();
void PeriodicTask_SelvoDevice();
void Shutdown_SelvoDevice();
