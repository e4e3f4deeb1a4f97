// acquisition/OrluBoards.cpp
#include "OrluBoards.h"

#include "Alert.h"
#include "ITC.h"
#include "ITCBase.h"
#include "RealTime.h"
#include "TellTaleFile.h"
#include "TermIO.h"

#include <algorithm>

namespace {

// Turns 16-bit command words into short strobe sequences on a digital output channel, which are
// stimulated at once or gathered in one buffer. The Zorv and Jaskel senders build four or six
// samples and pass them to qm::SendCached, which joins them to the samples already held; the flush
// later plays the buffer as one stimulation. Buffer, channel, interval and counts are shared
// state, so a command for another channel must flush first. The Brenn sender goes past the buffer,
// and the Oskel routines switch the port bits directly.
constexpr uint16_t kStrobe = 0x4000;
constexpr uint16_t kFamily = 0x8000;
constexpr uint16_t kChipSelect = 0x0400;

int16_t TheCache[CacheSize_OrluBoards + 1];
int32_t CachedSamples = 0;
int32_t CachedCommands = 0;  // since the last flush, also counted with caching off
int32_t CachedDigOut = -1;   // output channel of the cached samples; -1 none
double CacheInterval = 0;    // s
int32_t MaxSamples = 0;      // the largest fill since tracking started
bool DoCache = false;
bool DoProtocol = false;

int16_t Word(uint32_t w) {
  return int16_t(uint16_t(w));
}

// The ITC-16 shares its digital output word with other outputs: the command is framed by
// the current state with bit 15 set, and the state goes back out at its end.
void SendToCommandPort_15(uint16_t word, int32_t channel, double interval, bool maskChipSelect) {
  if (Status_ITC() == 0) return;
  const uint16_t w = word | kStrobe;
  int16_t samples[6];
  if (GetBoardType_ITC() == ITC16_ITCBase) {
    uint16_t state = uint16_t((uint16_t(DigitalOutState_ITCBase) & 0x7FFF) | kStrobe);
    // With the mask, bit 10 is also low in the stored state, so it stays low after the command
    // until other code raises it.
    if (maskChipSelect) state &= uint16_t(~kChipSelect);
    DigitalOutState_ITCBase = int16_t(state);
    const uint16_t d = state | kFamily;
    samples[0] = Word(d);
    samples[1] = Word(w);
    samples[2] = Word(w & ~kStrobe);
    samples[3] = Word(w);
    samples[4] = Word(d & ~kChipSelect);
    samples[5] = Word(state);
    // Skip 1 and drop 2 cut the framing between neighbours: a second command overwrites the two
    // closing words of the first and leaves out its own leading word, giving 4 + 5 = 9 samples
    // rather than 12.
    qm::SendCached(channel, interval, samples, 6, 1, 2);
  } else {
    // The word 0x2D10 from the Zorv sender arrives as 0xAD10 and goes out as 0xED10, 0xAD10,
    // 0xED10, 0x4000: strobe high, low, high, then idle.
    samples[0] = Word(w);
    samples[1] = Word(w & ~kStrobe);
    samples[2] = Word(w);
    samples[3] = Word(kStrobe);
    qm::SendCached(channel, interval, samples, 4, 0, 1);
  }
}

}  // namespace

void InitModule_OrluBoards() {
  std::fill(std::begin(TheCache), std::end(TheCache), int16_t(0));
  CachedSamples = 0;
  CachedCommands = 0;
  CachedDigOut = -1;
  CacheInterval = 0;
  MaxSamples = 0;
  DoCache = false;
  DoProtocol = false;
}

void qm::SendCached(int32_t channel, double interval, const int16_t* samples, int32_t n,
                    int32_t skip, int32_t drop) {
  if (n > 0 && CachedDigOut != channel) FlushCache_OrluBoards();
  // Tested with the full n, before skip and drop shorten it, so the copy below stays inside
  // TheCache.
  if (CachedSamples + n > CacheSize_OrluBoards) {
    FlushCache_OrluBoards();
    if (n > CacheSize_OrluBoards) {
      OK_Alert("ITC-Cache overflow!");
      return;
    }
  }
  if (n < 0) n = 0;
  if (DoCache) {
    CachedDigOut = channel;
    CacheInterval = interval;
    // Framing is cut when the cache holds at least as many samples as the new sequence; into an
    // empty cache the sequence goes whole.
    if (CachedSamples >= n && CachedSamples > 0) {
      skip = std::clamp(skip, int32_t(0), n);
      drop = std::clamp(drop, int32_t(0), CachedSamples);
      samples += skip;
      n -= skip;
      CachedSamples -= drop;
    }
    std::copy(samples, samples + n, TheCache + CachedSamples);
  } else if (n > 0) {
    InhibitFlush_ITC();
    double t = interval;
    Stim_ITC(channel, t, const_cast<int16_t*>(samples), n - 1, n);
  }
  ++CachedCommands;
  // Counted with caching off too, where the size test above then merely makes the flush reset the
  // counts, without output.
  CachedSamples += n;
  MaxSamples = std::max(MaxSamples, CachedSamples);
}

void SendToZorvPort_OrluBoards(int32_t channel, uint16_t word, bool maskChipSelect) {
  SendToCommandPort_15(word | kFamily, channel, MinSamplingTime_ITCBase, maskChipSelect);
}

void SendToJaskelPort_OrluBoards(int32_t channel, uint16_t word) {
  // Bit 15 is added for the ITC-16 alone; the other boards get the word as passed, plus the
  // strobe.
  const uint16_t w = GetBoardType_ITC() == ITC16_ITCBase ? uint16_t(word | kFamily) : word;
  SendToCommandPort_15(w, channel, MinSamplingTime_ITCBase, false);
}

void SendToBrennPort_OrluBoards(int32_t channel, uint16_t word) {
  // Bit 15 is forced low here: 0x1234 goes out as 0x5234, 0x1234, 0x5234, followed by the port
  // state.
  const uint16_t w = uint16_t((word & 0x7FFF) | kStrobe);
  const uint16_t state = uint16_t((uint16_t(DigitalOutState_ITCBase) & 0x7FFF) | kStrobe);
  DigitalOutState_ITCBase = int16_t(state);
  int16_t samples[4] = {Word(w), Word(w & ~kStrobe), Word(w), Word(state)};
  if (Status_ITC() == 0) return;
  double interval = MinSamplingTime_ITCBase;
  // InhibitFlush_ITC is not called, so the layer's own flush puts older cached commands out ahead
  // of this one.
  Stim_ITC(channel, interval, samples, 3, 4);
}

void FlushCache_OrluBoards() {
  if (CachedCommands <= 0) return;
  if (DoProtocol) {
    WriteString_TermIO(DoCache ? "CACHE: " : "cache: ");
    WriteTime_TermIO(GetTime_RealTime());
    WriteInt_TermIO(CachedCommands, 9);
    WriteInt_TermIO(CachedSamples, 9);
    WriteInt_TermIO(MaxSamples, 9);
    WriteLn_TermIO();
  }
  if (DoCache && CachedSamples > 0) {
    // The count is cleared first, so the layer's flush before this stimulation finds
    // nothing to do (and the layer is told not to try).
    CachedCommands = 0;
    const int32_t n = CachedSamples;
    CachedSamples = 0;
    InhibitFlush_ITC();
    double interval = CacheInterval;
    Stim_ITC(CachedDigOut, interval, TheCache, CacheSize_OrluBoards, n);
  }
  CachedCommands = 0;
  CachedSamples = 0;
}

void ClearCache_OrluBoards() {
  CachedCommands = 0;
  CachedSamples = 0;
}

void Wait_OrluBoards(double seconds) {
  FlushCache_OrluBoards();
  Wait_RealTime(seconds);
}

void GetCache_OrluBoards(int32_t& samples, int16_t*& cache, int16_t& idle) {
  samples = CachedSamples;
  // The caller gets the live buffer, not a copy; the next command or flush changes what it refers
  // to.
  cache = TheCache;
  // On the ITC-16 the idle word keeps the other outputs, clears bit 10 and sets bits 14 and 15: a
  // state of 0x0403 gives 0xC003.
  if (GetBoardType_ITC() == ITC16_ITCBase)
    idle = Word((uint16_t(DigitalOutState_ITCBase) & 0x3BFF) | 0xC000);
  else
    idle = Word(kStrobe);
}

void SetProperties_OrluBoards(bool caching, bool logging) {
  // Must come before DoCache changes, because the flush outputs samples only while DoCache is
  // still set.
  if (!caching && DoCache) FlushCache_OrluBoards();
  const bool startTracking = logging && !DoProtocol;
  DoCache = caching;
  DoProtocol = logging;
  if (startTracking) {
    MaxSamples = 0;
    WriteLn_TermIO();
    WriteLn_TermIO();
    WriteLine_TermIO("StartTracking ");
  }
}

bool OskelPresent_OrluBoards() {
  if (Exists_TellTaleFile("Oskel.On")) return true;
  if (Status_ITC() == 0) return false;
  // Both levels are tried, so an input stuck high or low does not pass for the board. Bit 15 is
  // left low.
  const uint16_t a = GetDigitalOutState_ITC();
  SetDigValue_ITC(uint16_t(a | kFamily));
  const uint16_t b = ReadDigitalIO_ITC();
  SetDigValue_ITC(uint16_t(a & 0x7FFF));
  const uint16_t c = ReadDigitalIO_ITC();
  return (b & kStrobe) != 0 && (c & kStrobe) == 0;
}

bool OskelInitialize_OrluBoards() {
  if (Status_ITC() == 0) return Exists_TellTaleFile("Oskel.On");
  // Bit 15 is pulsed once while 0xC0 is on the port; then the former state returns with bit 15
  // low, and the echo test decides the result.
  const uint16_t a = GetDigitalOutState_ITC() & 0x7FFF;
  const uint16_t v = uint16_t(0xC0 | (a & kStrobe));
  SetDigValue_ITC(uint16_t(v | kFamily));
  SetDigValue_ITC(v);
  SetDigValue_ITC(a);
  return OskelPresent_OrluBoards();
}

void InitZelkExtBoard_OrluBoards(int32_t channel) {
  // The four words differ in which one of bits 4 to 7 is set. With caching on they wait in the
  // cache until the next flush.
  for (uint16_t w : {uint16_t(0x2D10), uint16_t(0x2D20), uint16_t(0x2D40), uint16_t(0x2D80)})
    SendToZorvPort_OrluBoards(channel, w, false);
}
