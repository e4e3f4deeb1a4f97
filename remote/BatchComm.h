#pragma once
// The batch channel to a controlling program.

// The batch channel's replies are also written to the console.
extern bool WriteToTermIO_BatchComm;

// This program sends the batch commands (rather than answering them) and polls for replies.
bool GetSender_BatchComm();
bool GetPolling_BatchComm();
