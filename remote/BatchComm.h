#pragma once
// The batch channel to a controlling program.

// The batch channel's replies are also written to the console.
extern bool WriteToTermIO_BatchComm;
