// records/RemoteState.h
// What the protocols and the replay read of the remote control's state: whether a macro is
// being played back, and the batch channel's last value and last input line. Pure data;
// remote/MacrosTools and remote/TSCommIO define the variables and keep them.
#pragma once

// TRUE while a macro is being played back.
extern bool PlaybackActive_MacrosTools;
// The number carried by the last input line of the batch channel and that line (1024
// characters); both are emptied whenever the program writes a line to the channel.
extern double LastValue_TSCommIO;
extern char LastInput_TSCommIO[1024];
