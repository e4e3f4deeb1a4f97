#pragma once
#include "ModDialog.h"

extern DialogRecord Dialog_SetupDialog;
