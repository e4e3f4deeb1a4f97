// base/codec/Bytes.h
// Moves stored records between their packed file layout and their memory layout, and the
// byte-array operations (compare, fill, overlapping copy, byte reversal) used everywhere.
//
// A record type has one field walk that calls the Process*_Bytes procedure variables once
// per stored field with the field's file offset. InitProcs_Bytes selects what the walk does:
// mode 0 reads the file image natively, mode 1 reads it with every multi-byte field reversed,
// mode 2 packs the record into the file image. Every field is moved byte by byte, so packed
// layouts need no alignment.
//
// The codec knows the size of the file image it works on: a field that would reach outside
// it is not touched and marks the walk as failed (qm::CodecFailed()), so a walk over a short
// or damaged image never reads or writes out of bounds; its caller turns that into the
// record's failure result.
#pragma once
#include <cstdint>

static_assert(sizeof(bool) == 1, "stored Booleans are one byte");
static_assert(sizeof(float) == 4 && sizeof(double) == 8, "32- and 64-bit reals");

using CharProc_Bytes = void (*)(int32_t offset, char& v);
using BoolProc_Bytes = void (*)(int32_t offset, bool& v);
using ByteProc_Bytes = void (*)(int32_t offset, uint8_t& v);
using Word16Proc_Bytes = void (*)(int32_t offset, uint16_t& v);  // Set16, Card16, Word16
using Int16Proc_Bytes = void (*)(int32_t offset, int16_t& v);
using Int32Proc_Bytes = void (*)(int32_t offset, int32_t& v);
using Card32Proc_Bytes = void (*)(int32_t offset, uint32_t& v);
using SRealProc_Bytes = void (*)(int32_t offset, float& v);
using LRealProc_Bytes = void (*)(int32_t offset, double& v);
// Poly kinds: first element in memory and element count n.
using PolyProc_Bytes = void (*)(int32_t offset, void* first, int32_t n);
using SToLRealsProc_Bytes = void (*)(int32_t offset, double* first, int32_t n);

// The record codec: base of the file image and one procedure per field kind.
extern uint8_t* BasePtr_Bytes;
extern CharProc_Bytes ProcessChar_Bytes;
extern BoolProc_Bytes ProcessBool_Bytes;
extern ByteProc_Bytes ProcessByte_Bytes;
extern Word16Proc_Bytes ProcessSet16_Bytes;
extern Int16Proc_Bytes ProcessInt16_Bytes;
extern Word16Proc_Bytes ProcessCard16_Bytes;
extern Word16Proc_Bytes ProcessWord16_Bytes;
extern Int32Proc_Bytes ProcessInt32_Bytes;
extern Card32Proc_Bytes ProcessCard32_Bytes;
extern SRealProc_Bytes ProcessSReal_Bytes;
extern LRealProc_Bytes ProcessLReal_Bytes;
extern PolyProc_Bytes ProcessPoly8_Bytes;
extern PolyProc_Bytes ProcessPoly16_Bytes;
extern PolyProc_Bytes ProcessPoly32_Bytes;
extern PolyProc_Bytes ProcessPoly64_Bytes;
extern LRealProc_Bytes ProcessSToLReal_Bytes;
extern SToLRealsProc_Bytes ProcessSToLReals_Bytes;

void Body_Bytes();
void InitModule_Bytes();  // mode 0 with no image (every field is refused)

// Installs the procedures of a mode (1 read swapped, 2 write, anything else read) over the
// file image at buffer holding size bytes, and clears the failure mark.
void InitProcs_Bytes(void* buffer, int mode, int64_t size);

// The procedures the modes install.
void CopyChar_Bytes(int32_t offset, char& v);
void PackChar_Bytes(int32_t offset, char& v);
void CopyBool_Bytes(int32_t offset, bool& v);
void PackBool_Bytes(int32_t offset, bool& v);
void CopyByte_Bytes(int32_t offset, uint8_t& v);
void PackByte_Bytes(int32_t offset, uint8_t& v);
void CopySet16_Bytes(int32_t offset, uint16_t& v);
void SwapSet16_Bytes(int32_t offset, uint16_t& v);
void PackSet16_Bytes(int32_t offset, uint16_t& v);
void CopyInt16_Bytes(int32_t offset, int16_t& v);
void SwapInt16_Bytes(int32_t offset, int16_t& v);
void PackInt16_Bytes(int32_t offset, int16_t& v);
void CopyCard16_Bytes(int32_t offset, uint16_t& v);
void SwapCard16_Bytes(int32_t offset, uint16_t& v);
void PackCard16_Bytes(int32_t offset, uint16_t& v);
void CopyWord16_Bytes(int32_t offset, uint16_t& v);
void SwapWord16_Bytes(int32_t offset, uint16_t& v);
void PackWord16_Bytes(int32_t offset, uint16_t& v);
void CopyInt32_Bytes(int32_t offset, int32_t& v);
void SwapInt32_Bytes(int32_t offset, int32_t& v);
void PackInt32_Bytes(int32_t offset, int32_t& v);
void CopyCard32_Bytes(int32_t offset, uint32_t& v);
void SwapCard32_Bytes(int32_t offset, uint32_t& v);
void PackCard32_Bytes(int32_t offset, uint32_t& v);
void CopySReal_Bytes(int32_t offset, float& v);
void SwapSReal_Bytes(int32_t offset, float& v);
void PackSReal_Bytes(int32_t offset, float& v);
void CopyLReal_Bytes(int32_t offset, double& v);
void SwapLReal_Bytes(int32_t offset, double& v);
void PackLReal_Bytes(int32_t offset, double& v);
void CopyBytes8_Bytes(int32_t offset, void* first, int32_t n);
void PackBytes8_Bytes(int32_t offset, void* first, int32_t n);
void CopyBytes16_Bytes(int32_t offset, void* first, int32_t n);
void SwapBytes16_Bytes(int32_t offset, void* first, int32_t n);
void PackBytes16_Bytes(int32_t offset, void* first, int32_t n);
void CopyBytes32_Bytes(int32_t offset, void* first, int32_t n);
void SwapBytes32_Bytes(int32_t offset, void* first, int32_t n);
void PackBytes32_Bytes(int32_t offset, void* first, int32_t n);
void CopyBytes64_Bytes(int32_t offset, void* first, int32_t n);
void SwapBytes64_Bytes(int32_t offset, void* first, int32_t n);
void PackBytes64_Bytes(int32_t offset, void* first, int32_t n);
void CopySToLReal_Bytes(int32_t offset, double& v);
void SwapSToLReal_Bytes(int32_t offset, double& v);
void PackLToSReal_Bytes(int32_t offset, double& v);
void CopySToLReals_Bytes(int32_t offset, double* first, int32_t n);
void SwapSToLReals_Bytes(int32_t offset, double* first, int32_t n);
void PackLToSReals_Bytes(int32_t offset, double* first, int32_t n);

// Byte arrays. Counts are bytes unless they say elements (n).
bool Equal_Bytes(const void* a, const void* b, int64_t count);
void SetArray_Bytes(void* target, int64_t count, uint8_t value);
void CopyArray_Bytes(const void* source, void* target, int64_t count);  // ranges may overlap
void SwapByte2Array_Bytes(const void* source, void* target, int64_t n);  // may be in place
void SwapByte4Array_Bytes(const void* source, void* target, int64_t n);
void SwapByte8Array_Bytes(const void* source, void* target, int64_t n);
void SwapArray_Bytes(int32_t elementSize, const void* source, void* target, int64_t n);
// The 64-bit FNV-1a digest of the bytes, going on from `from` (the digest of the bytes before
// them): a stamp of what a file or a record holds.
inline constexpr uint64_t DigestStart_Bytes = 14695981039346656037ull;
uint64_t Digest_Bytes(const void* bytes, int64_t count, uint64_t from = DigestStart_Bytes);

int16_t SwappedInt16_Bytes(int16_t v);
uint16_t SwappedCard16_Bytes(uint16_t v);
uint16_t SwappedSet16_Bytes(uint16_t v);
int32_t SwappedInt32_Bytes(int32_t v);
uint32_t SwappedCard32_Bytes(uint32_t v);
float SwappedSReal_Bytes(uint32_t pattern);
double SwappedLReal_Bytes(uint64_t pattern);

namespace qm {
// TRUE when a field of the walk since the last InitProcs_Bytes fell outside the image.
bool CodecFailed();
// Size in bytes of the image the codec works on.
int64_t CodecImageSize();
}  // namespace qm
