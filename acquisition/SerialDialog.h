#pragma once

// Sets the serial device module's settings to their defaults.
void DefaultState_SerialDialog();
