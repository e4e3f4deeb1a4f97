// acquisition/OrluBoards.h
// Amplifier command words sent as short digital stimuli through the interface's digital
// output, gathered in a cache that the AD/DA layer outputs before every other hardware access;
// the Oskel trigger board on the same port and the extension board of a Mendrel rack.
//
// A command word is 14 bits of data; bit 14 is the strobe (high while idle, low for one
// sample in the middle of a command) and bit 15 marks the amplifier family's words.
#pragma once
#include <cstdint>

constexpr int32_t CacheSize_OrluBoards = 2047;  // samples the cache can hold

void InitModule_OrluBoards();

// Nothing is sent or cached while the interface is closed.
void SendToZorvPort_OrluBoards(int32_t channel, uint16_t word, bool maskChipSelect);
void SendToJaskelPort_OrluBoards(int32_t channel, uint16_t word);
// Never cached: stimulated at once, after whatever the cache held.
void SendToBrennPort_OrluBoards(int32_t channel, uint16_t word);

// Outputs the cached command words in one stimulation and empties the cache.
void FlushCache_OrluBoards();
// Empties the cache without output.
void ClearCache_OrluBoards();
// Flushes, then waits.
void Wait_OrluBoards(double seconds);
// The cached samples, the cache itself and the idle word of the active interface.
void GetCache_OrluBoards(int32_t& samples, int16_t*& cache, int16_t& idle);
// Turning caching off flushes first; turning logging on starts tracking the largest fill.
void SetProperties_OrluBoards(bool caching, bool logging);

// The trigger board echoes output bit 15 on input bit 14; "Oskel.On" says it is there.
bool OskelPresent_OrluBoards();
bool OskelInitialize_OrluBoards();
void InitZelkExtBoard_OrluBoards(int32_t channel);

namespace qm {
// Caches (or, with caching off, stimulates) one command sequence of n samples on an output
// channel. When it follows another command in the cache, its first `skip` samples are left
// out and the cache's last `drop` samples are overwritten, so the framing idle words between
// two commands are not output twice. A sequence longer than the cache is refused with an
// alert.
void SendCached(int32_t channel, double interval, const int16_t* samples, int32_t n,
                int32_t skip, int32_t drop);
}  // namespace qm
