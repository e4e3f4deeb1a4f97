#pragma once
// Tool-tip help and the help file.

void InitModule_HelpDialog();
void Shutdown_HelpDialog();
