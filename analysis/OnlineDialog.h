#pragma once
#include "ModDialog.h"

extern DialogRecord GraphDialog1_OnlineDialog;
extern DialogRecord GraphDialog2_OnlineDialog;
extern DialogRecord Dialog_OnlineDialog;
