/*
 * Reads and writes a Blowfish-enciphered file at any byte position. Whole 8-byte blocks stand
 * enciphered in the file, while a last incomplete block stays plain, so the file is as long as its
 * data. Read_IOBlowFish and Write_IOBlowFish cut a transfer into chunks; DoRead_5 and DoWrite_6
 * widen each chunk to block borders in Work_IOBlowFish and, on success, leave the position behind
 * the caller's last byte. The key comes from CreateKey_IOBlowFish and must live until the last
 * transfer that uses it.
 */
#include "IOBlowFish.h"

#include "Buffer.h"
#include "IOBytes.h"

#include <cstring>
#include <strings.h>

namespace {

// Reads and writes share this buffer, so two transfers must not overlap. It has to hold a chunk,
// up to 7 bytes before it and the filling to a whole block.
unsigned char Work_IOBlowFish[WorkSize_IOBlowFish];

constexpr char kKeyBuffer[] = "BlowFishBuffer";

int32_t RoundUp8(int32_t n) {
  return (n + 7) & ~int32_t(7);
}

int16_t SeekTo(FileHandle& h, int32_t position) {
  SetPosition_IOBytes(h, 0, position);
  return Result_IOBase;
}

int16_t Store(int16_t code) {
  Result_IOBase = code;
  return code;
}

// Reads one chunk of n <= ChunkSize bytes at the current position.
int16_t DoRead_5(FileHandle& h, int32_t n, unsigned char* out, int32_t& delivered) {
  delivered = 0;
  int32_t pos = 0, len = 0;
  if (!GetPosition_IOBytes(h, pos) || !GetLength_IOBytes(h, len)) return Result_IOBase;
  int32_t off = pos % 8;
  if (off > 0 && SeekTo(h, pos - off) != 0) return Result_IOBase;
  int32_t total = off + n;
  int32_t lastBlock = (pos + n - 1) & ~int32_t(7);
  // Reads the last block whole if it lies inside the file. With len 20, pos 5 and n 10, total 15
  // grows to 16; with pos 16 and n 4 the block would end at 24, so just the 4 plain bytes are
  // read.
  if (int64_t(lastBlock) + 8 <= len) total = RoundUp8(total);
  int32_t got = 0;
  int16_t code = Store(qm::ReadFully(h.FileRef, Work_IOBlowFish, total, got));
  if (got > 0) {
    delivered = got == total ? n : got - off;
    if (delivered > n) delivered = n;
    if (delivered < 0) delivered = 0;
    if (!Decipher_BlowFish(h.Key, Work_IOBlowFish, got)) code = -1;
    std::memcpy(out, Work_IOBlowFish + off, size_t(delivered));
  }
  // Reading to block borders can overshoot the caller's last byte. SeekTo changes Result_IOBase,
  // so the read's code is stored again afterwards.
  if (SeekTo(h, pos + delivered) != 0) return Result_IOBase;
  return Store(code);
}

// Writes one chunk of n <= ChunkSize bytes at the current position. written is the number of
// the caller's bytes that reached the file.
int16_t DoWrite_6(FileHandle& h, int32_t n, const unsigned char* in, int32_t& written) {
  written = 0;
  int32_t pos = 0, len = 0;
  if (!GetPosition_IOBytes(h, pos) || !GetLength_IOBytes(h, len)) return Result_IOBase;
  int32_t off = pos % 8;
  int32_t got = 0;
  if (off > 0) {
    if (SeekTo(h, pos - off) != 0) return Result_IOBase;
    if (pos == len) {
      // Appending: the head of the block is the file's final part, stored plain.
      int16_t code = qm::ReadFully(h.FileRef, Work_IOBlowFish, off, got);
      if (code != 0) return Store(code);
    } else {
      int16_t code = qm::ReadFully(h.FileRef, Work_IOBlowFish, 8, got);
      if (code != 0) return Store(code);
      if (!Decipher_BlowFish(h.Key, Work_IOBlowFish, 8)) return Store(-1);
    }
  }
  std::memcpy(Work_IOBlowFish + off, in, size_t(n));
  int32_t total = off + n;
  int32_t rem = total % 8;
  bool raised = false;
  int32_t lastBlock = pos - off + total - rem;
  // A partly replaced last block must be enciphered whole, so its old rest is fetched. With len
  // 24, pos 5 and n 6, total is 11 and rem 3; bytes 3 to 7 of the block at 8 fill total up to 16.
  if (rem > 0 && int64_t(lastBlock) + 8 <= len) {
    unsigned char block[8];
    if (SeekTo(h, lastBlock) != 0) return Result_IOBase;
    int16_t code = qm::ReadFully(h.FileRef, block, 8, got);
    if (code != 0) return Store(code);
    if (!Decipher_BlowFish(h.Key, block, 8)) return Store(-1);
    std::memcpy(Work_IOBlowFish + total, block + rem, size_t(8 - rem));
    total = RoundUp8(total);
    raised = true;
  }
  if (!Encipher_BlowFish(h.Key, Work_IOBlowFish, total)) return Store(-1);
  if (SeekTo(h, pos - off) != 0) return Result_IOBase;
  int32_t done = 0;
  int16_t code = Store(qm::WriteFully(h.FileRef, Work_IOBlowFish, total, done));
  if (code != 0) {
    // The first off bytes written are old data of the block, not the caller's.
    written = done - off;
    if (written < 0) written = 0;
    if (written > n) written = n;
    return code;
  }
  written = n;
  if (raised && SeekTo(h, pos + n) != 0) return Result_IOBase;
  return Store(0);
}

} // namespace

bool CreateKey_IOBlowFish(const void* keyBytes, int high, int32_t length, int form,
                          BlowFishKey*& key) {
  key = nullptr;
  BufferHandle store = Enter_Buffer(kKeyBuffer, 2);
  if (!store) return false;
  void* block = nullptr;
  Allocate_Buffer(store, GetKeySize_BlowFish(), block);
  if (!block) return false;
  auto* record = static_cast<BlowFishKey*>(block);
  if (!CreateKey_BlowFish(record, keyBytes, high, length, form)) {
    // A plain memset just before the release could be optimized away and leave key data in memory.
    explicit_bzero(record, sizeof(BlowFishKey));
    Deallocate_Buffer(store, GetKeySize_BlowFish(), block);
    return false;
  }
  key = record;
  return true;
}

// Clears the caller's pointer too, so a second call does nothing. A handle that still holds this
// key must not transfer data afterwards.
void DeleteKey_IOBlowFish(BlowFishKey*& key) {
  if (!key) return;
  explicit_bzero(key, sizeof(BlowFishKey));
  if (BufferHandle store = Lookup_Buffer(kKeyBuffer)) {
    void* block = key;
    Deallocate_Buffer(store, GetKeySize_BlowFish(), block);
  }
  key = nullptr;
}

// count is the wish on entry and the bytes delivered on return, also when the result is an error.
int16_t Read_IOBlowFish(FileHandle& handle, int32_t& count, void* buffer) {
  int32_t wanted = count;
  count = 0;
  if (!handle.Key) return Store(-1);
  auto* out = static_cast<unsigned char*>(buffer);
  if (wanted <= 0) return Store(-39);
  while (count < wanted) {
    int32_t n = wanted - count;
    if (n > ChunkSize_IOBlowFish) n = ChunkSize_IOBlowFish;
    int32_t delivered = 0;
    int16_t code = DoRead_5(handle, n, out + count, delivered);
    count += delivered;
    if (code != 0) return Store(code);
    if (delivered == 0) return Store(-39);
  }
  return Store(0);
}

int16_t Write_IOBlowFish(FileHandle& handle, int32_t& count, const void* buffer) {
  int32_t wanted = count;
  count = 0;
  if (!handle.Key) return Store(-1);
  const auto* in = static_cast<const unsigned char*>(buffer);
  while (count < wanted) {
    int32_t n = wanted - count;
    if (n > ChunkSize_IOBlowFish) n = ChunkSize_IOBlowFish;
    int32_t written = 0;
    int16_t code = DoWrite_6(handle, n, in + count, written);
    count += written;
    if (code != 0) return Store(code);
  }
  return Store(0);
}
