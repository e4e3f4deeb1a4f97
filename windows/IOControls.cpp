#include "IOControls.h"

// stub: until IOControls is built
DialogRecord Dialog_IOControls = {};

// stub: until IOControls is built
IODigitizer IO_Digitizer = {};
