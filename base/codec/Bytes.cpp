// base/codec/Bytes.cpp
#include "Bytes.h"

#include <cstring>

// The codec state is global, so one walk at a time can run. The procedure variables are null until
// InitProcs_Bytes has run, and a field walk started before that would call a null pointer.
uint8_t* BasePtr_Bytes = nullptr;
CharProc_Bytes ProcessChar_Bytes = nullptr;
BoolProc_Bytes ProcessBool_Bytes = nullptr;
ByteProc_Bytes ProcessByte_Bytes = nullptr;
Word16Proc_Bytes ProcessSet16_Bytes = nullptr;
Int16Proc_Bytes ProcessInt16_Bytes = nullptr;
Word16Proc_Bytes ProcessCard16_Bytes = nullptr;
Word16Proc_Bytes ProcessWord16_Bytes = nullptr;
Int32Proc_Bytes ProcessInt32_Bytes = nullptr;
Card32Proc_Bytes ProcessCard32_Bytes = nullptr;
SRealProc_Bytes ProcessSReal_Bytes = nullptr;
LRealProc_Bytes ProcessLReal_Bytes = nullptr;
PolyProc_Bytes ProcessPoly8_Bytes = nullptr;
PolyProc_Bytes ProcessPoly16_Bytes = nullptr;
PolyProc_Bytes ProcessPoly32_Bytes = nullptr;
PolyProc_Bytes ProcessPoly64_Bytes = nullptr;
LRealProc_Bytes ProcessSToLReal_Bytes = nullptr;
SToLRealsProc_Bytes ProcessSToLReals_Bytes = nullptr;

namespace {

// Belongs to BasePtr_Bytes and is set with it in InitProcs_Bytes; setting the base alone would
// leave the range check working with the old size.
int64_t imageSize = 0;
// Stays set once any field is refused, while later fields are still processed. The caller can
// therefore run the whole walk and ask CodecFailed once at the end.
bool walkFailed = false;
bool bodyDone = false;

// The image bytes of a field of `bytes` bytes at offset, or nullptr (and the walk marked as
// failed) when the field does not lie wholly inside the image.
uint8_t* Field(int32_t offset, int64_t bytes) {
  // The end is computed in 64 bits, so an offset near the int32_t maximum cannot wrap round to a
  // small value. In a 10-byte image a 2-byte field at offset 8 ends at 10 and passes; a 4-byte
  // field there ends at 12 and is refused.
  if (BasePtr_Bytes == nullptr || offset < 0 || bytes < 0 || int64_t(offset) + bytes > imageSize) {
    walkFailed = true;
    return nullptr;
  }
  return BasePtr_Bytes + offset;
}

// When the field is refused, v keeps the value it had before, so a failed walk can leave a record
// partly filled.
template <class T> void CopyField(int32_t offset, T& v) {
  if (uint8_t* p = Field(offset, sizeof(T))) std::memcpy(&v, p, sizeof(T));
}

// The counterpart of CopyField: v goes into the image in memory byte order, and a refused field
// leaves the image unchanged.
template <class T> void PackField(int32_t offset, const T& v) {
  if (uint8_t* p = Field(offset, sizeof(T))) std::memcpy(p, &v, sizeof(T));
}

// Reverses into tmp and then copies the finished pattern, so v never holds a half-swapped value.
// The bytes 01 02 03 04 arrive in v as 04 03 02 01.
template <class T> void SwapField(int32_t offset, T& v) {
  uint8_t* p = Field(offset, sizeof(T));
  if (p == nullptr) return;
  uint8_t tmp[sizeof(T)];
  for (std::size_t i = 0; i < sizeof(T); ++i) tmp[i] = p[sizeof(T) - 1 - i];
  std::memcpy(&v, tmp, sizeof(T));
}

// Poly kinds: n elements of w bytes. A negative count is a walk error as well.
uint8_t* PolyField(int32_t offset, int32_t n, int w) {
  if (n < 0) {
    walkFailed = true;
    return nullptr;
  }
  // The product is formed in 64 bits: 536870912 elements of 8 bytes are 4294967296 bytes, which
  // would wrap to 0 in 32 bits and pass the check.
  return Field(offset, int64_t(n) * w);
}

// The range is checked before first is looked at. A null first with a valid range copies nothing
// and does not mark the walk as failed, while a bad range marks it even when first is null.
void CopyPoly(int32_t offset, void* first, int32_t n, int w) {
  uint8_t* p = PolyField(offset, n, w);
  if (p != nullptr && first != nullptr && n > 0) std::memcpy(first, p, std::size_t(n) * w);
}

void PackPoly(int32_t offset, void* first, int32_t n, int w) {
  uint8_t* p = PolyField(offset, n, w);
  if (p != nullptr && first != nullptr && n > 0) std::memcpy(p, first, std::size_t(n) * w);
}

// w may be at most 8, the size of tmp. src and dst may be equal, but a dst that starts inside the
// source range above src would overwrite elements not yet read.
void ReverseElements(const uint8_t* src, uint8_t* dst, int64_t n, int w) {
  uint8_t tmp[8];
  for (int64_t k = 0; k < n; ++k) {
    const uint8_t* s = src + k * w;
    for (int i = 0; i < w; ++i) tmp[i] = s[w - 1 - i];  // whole element read before written
    std::memcpy(dst + k * w, tmp, w);
  }
}

void SwapPoly(int32_t offset, void* first, int32_t n, int w) {
  uint8_t* p = PolyField(offset, n, w);
  if (p != nullptr && first != nullptr && n > 0)
    ReverseElements(p, static_cast<uint8_t*>(first), n, w);
}

// The bytes are put in order before they become a float, so a reversed pattern is never handled as
// a floating-point value.
float ReadSReal(const uint8_t* p, bool swapped) {
  uint8_t b[4];
  for (int i = 0; i < 4; ++i) b[i] = swapped ? p[3 - i] : p[i];
  float f;
  std::memcpy(&f, b, 4);
  return f;
}

// The image holds 4 bytes per element and memory holds 8, so the next field of the walk lies 4 * n
// bytes further on, not 8 * n.
void ReadSReals(int32_t offset, double* first, int32_t n, bool swapped) {
  uint8_t* p = PolyField(offset, n, 4);
  if (p == nullptr || first == nullptr) return;
  for (int32_t k = 0; k < n; ++k) first[k] = double(ReadSReal(p + 4 * int64_t(k), swapped));
}

}  // namespace

void CopyChar_Bytes(int32_t o, char& v) { CopyField(o, v); }
void PackChar_Bytes(int32_t o, char& v) { PackField(o, v); }
void CopyBool_Bytes(int32_t o, bool& v) {
  // Any non-zero byte is TRUE; a bool must never hold another pattern.
  if (uint8_t* p = Field(o, 1)) v = *p != 0;
}
void PackBool_Bytes(int32_t o, bool& v) {
  if (uint8_t* p = Field(o, 1)) *p = v ? 1 : 0;
}
void CopyByte_Bytes(int32_t o, uint8_t& v) { CopyField(o, v); }
void PackByte_Bytes(int32_t o, uint8_t& v) { PackField(o, v); }
void CopySet16_Bytes(int32_t o, uint16_t& v) { CopyField(o, v); }
void SwapSet16_Bytes(int32_t o, uint16_t& v) { SwapField(o, v); }
void PackSet16_Bytes(int32_t o, uint16_t& v) { PackField(o, v); }
void CopyInt16_Bytes(int32_t o, int16_t& v) { CopyField(o, v); }
void SwapInt16_Bytes(int32_t o, int16_t& v) { SwapField(o, v); }
void PackInt16_Bytes(int32_t o, int16_t& v) { PackField(o, v); }
void CopyCard16_Bytes(int32_t o, uint16_t& v) { CopyField(o, v); }
void SwapCard16_Bytes(int32_t o, uint16_t& v) { SwapField(o, v); }
void PackCard16_Bytes(int32_t o, uint16_t& v) { PackField(o, v); }
void CopyWord16_Bytes(int32_t o, uint16_t& v) { CopyField(o, v); }
void SwapWord16_Bytes(int32_t o, uint16_t& v) { SwapField(o, v); }
void PackWord16_Bytes(int32_t o, uint16_t& v) { PackField(o, v); }
void CopyInt32_Bytes(int32_t o, int32_t& v) { CopyField(o, v); }
void SwapInt32_Bytes(int32_t o, int32_t& v) { SwapField(o, v); }
void PackInt32_Bytes(int32_t o, int32_t& v) { PackField(o, v); }
void CopyCard32_Bytes(int32_t o, uint32_t& v) { CopyField(o, v); }
void SwapCard32_Bytes(int32_t o, uint32_t& v) { SwapField(o, v); }
void PackCard32_Bytes(int32_t o, uint32_t& v) { PackField(o, v); }
void CopySReal_Bytes(int32_t o, float& v) { CopyField(o, v); }
void SwapSReal_Bytes(int32_t o, float& v) { SwapField(o, v); }
void PackSReal_Bytes(int32_t o, float& v) { PackField(o, v); }
void CopyLReal_Bytes(int32_t o, double& v) { CopyField(o, v); }
void SwapLReal_Bytes(int32_t o, double& v) { SwapField(o, v); }
void PackLReal_Bytes(int32_t o, double& v) { PackField(o, v); }

void CopyBytes8_Bytes(int32_t o, void* f, int32_t n) { CopyPoly(o, f, n, 1); }
void PackBytes8_Bytes(int32_t o, void* f, int32_t n) { PackPoly(o, f, n, 1); }
void CopyBytes16_Bytes(int32_t o, void* f, int32_t n) { CopyPoly(o, f, n, 2); }
void SwapBytes16_Bytes(int32_t o, void* f, int32_t n) { SwapPoly(o, f, n, 2); }
void PackBytes16_Bytes(int32_t o, void* f, int32_t n) { PackPoly(o, f, n, 2); }
void CopyBytes32_Bytes(int32_t o, void* f, int32_t n) { CopyPoly(o, f, n, 4); }
void SwapBytes32_Bytes(int32_t o, void* f, int32_t n) { SwapPoly(o, f, n, 4); }
void PackBytes32_Bytes(int32_t o, void* f, int32_t n) { PackPoly(o, f, n, 4); }
void CopyBytes64_Bytes(int32_t o, void* f, int32_t n) { CopyPoly(o, f, n, 8); }
void SwapBytes64_Bytes(int32_t o, void* f, int32_t n) { SwapPoly(o, f, n, 8); }
void PackBytes64_Bytes(int32_t o, void* f, int32_t n) { PackPoly(o, f, n, 8); }

void CopySToLReal_Bytes(int32_t o, double& v) {
  if (uint8_t* p = Field(o, 4)) v = double(ReadSReal(p, false));
}
void SwapSToLReal_Bytes(int32_t o, double& v) {
  if (uint8_t* p = Field(o, 4)) v = double(ReadSReal(p, true));
}
// Narrows to the 4 bytes that CopySToLReal_Bytes reads back. The value is rounded to float
// precision, so 0.1 does not come back as the same double.
void PackLToSReal_Bytes(int32_t o, double& v) {
  float f = float(v);
  PackField(o, f);
}
void CopySToLReals_Bytes(int32_t o, double* f, int32_t n) { ReadSReals(o, f, n, false); }
void SwapSToLReals_Bytes(int32_t o, double* f, int32_t n) { ReadSReals(o, f, n, true); }
// Each element is narrowed through a local float, since source and image elements differ in size
// and a block copy would not do. Nothing is written unless all n elements fit in the image.
void PackLToSReals_Bytes(int32_t o, double* f, int32_t n) {
  uint8_t* p = PolyField(o, n, 4);
  if (p == nullptr || f == nullptr) return;
  for (int32_t k = 0; k < n; ++k) {
    float s = float(f[k]);
    std::memcpy(p + 4 * int64_t(k), &s, 4);
  }
}

// Each mode assigns all of the procedure variables, so none is left over from an earlier mode.
// Pack and read procedures share their signatures, which lets one field walk serve both
// directions. It must be called before each walk, because it also resets the failure mark.
void InitProcs_Bytes(void* buffer, int mode, int64_t size) {
  BasePtr_Bytes = static_cast<uint8_t*>(buffer);
  // A null buffer or a negative size counts as an empty image.
  imageSize = buffer == nullptr || size < 0 ? 0 : size;
  walkFailed = false;
  // One-byte kinds have no byte order, so these four serve both read modes; only mode 2 replaces
  // them below.
  ProcessChar_Bytes = CopyChar_Bytes;
  ProcessBool_Bytes = CopyBool_Bytes;
  ProcessByte_Bytes = CopyByte_Bytes;
  ProcessPoly8_Bytes = CopyBytes8_Bytes;
  if (mode == 2) {
    ProcessChar_Bytes = PackChar_Bytes;
    ProcessBool_Bytes = PackBool_Bytes;
    ProcessByte_Bytes = PackByte_Bytes;
    ProcessSet16_Bytes = PackSet16_Bytes;
    ProcessInt16_Bytes = PackInt16_Bytes;
    ProcessCard16_Bytes = PackCard16_Bytes;
    ProcessWord16_Bytes = PackWord16_Bytes;
    ProcessInt32_Bytes = PackInt32_Bytes;
    ProcessCard32_Bytes = PackCard32_Bytes;
    ProcessSReal_Bytes = PackSReal_Bytes;
    ProcessLReal_Bytes = PackLReal_Bytes;
    ProcessPoly8_Bytes = PackBytes8_Bytes;
    ProcessPoly16_Bytes = PackBytes16_Bytes;
    ProcessPoly32_Bytes = PackBytes32_Bytes;
    ProcessPoly64_Bytes = PackBytes64_Bytes;
    ProcessSToLReal_Bytes = PackLToSReal_Bytes;
    ProcessSToLReals_Bytes = PackLToSReals_Bytes;
  } else if (mode == 1) {
    // Only kinds with elements wider than one byte need a reversing version.
    ProcessSet16_Bytes = SwapSet16_Bytes;
    ProcessInt16_Bytes = SwapInt16_Bytes;
    ProcessCard16_Bytes = SwapCard16_Bytes;
    ProcessWord16_Bytes = SwapWord16_Bytes;
    ProcessInt32_Bytes = SwapInt32_Bytes;
    ProcessCard32_Bytes = SwapCard32_Bytes;
    ProcessSReal_Bytes = SwapSReal_Bytes;
    ProcessLReal_Bytes = SwapLReal_Bytes;
    ProcessPoly16_Bytes = SwapBytes16_Bytes;
    ProcessPoly32_Bytes = SwapBytes32_Bytes;
    ProcessPoly64_Bytes = SwapBytes64_Bytes;
    ProcessSToLReal_Bytes = SwapSToLReal_Bytes;
    ProcessSToLReals_Bytes = SwapSToLReals_Bytes;
  } else {
    ProcessSet16_Bytes = CopySet16_Bytes;
    ProcessInt16_Bytes = CopyInt16_Bytes;
    ProcessCard16_Bytes = CopyCard16_Bytes;
    ProcessWord16_Bytes = CopyWord16_Bytes;
    ProcessInt32_Bytes = CopyInt32_Bytes;
    ProcessCard32_Bytes = CopyCard32_Bytes;
    ProcessSReal_Bytes = CopySReal_Bytes;
    ProcessLReal_Bytes = CopyLReal_Bytes;
    ProcessPoly16_Bytes = CopyBytes16_Bytes;
    ProcessPoly32_Bytes = CopyBytes32_Bytes;
    ProcessPoly64_Bytes = CopyBytes64_Bytes;
    ProcessSToLReal_Bytes = CopySToLReal_Bytes;
    ProcessSToLReals_Bytes = CopySToLReals_Bytes;
  }
}

void InitModule_Bytes() { InitProcs_Bytes(nullptr, 0, 0); }

// Runs once. A repeated call returns at once and so cannot replace the image and procedures of a
// walk that has been set up since.
void Body_Bytes() {
  if (bodyDone) return;
  bodyDone = true;
  InitModule_Bytes();
}

// Each byte is XORed in before the multiplication, which wraps modulo 2^64. Passing an earlier
// result as from continues it: 3 bytes and then 2 more give the digest of all 5 in one call. A
// count of 0 or less returns from unchanged.
uint64_t Digest_Bytes(const void* bytes, int64_t count, uint64_t from) {
  const auto* b = static_cast<const uint8_t*>(bytes);
  for (int64_t i = 0; i < count; ++i) from = (from ^ b[i]) * 1099511628211ull;
  return from;
}

namespace qm {
bool CodecFailed() { return walkFailed; }
int64_t CodecImageSize() { return imageSize; }
}  // namespace qm

// The null test comes first, so a null pointer is unequal to everything, even to another null and
// even with count 0. Two non-null pointers with count 0 are equal.
bool Equal_Bytes(const void* a, const void* b, int64_t count) {
  if (a == nullptr || b == nullptr) return false;
  if (count <= 0) return true;
  return std::memcmp(a, b, std::size_t(count)) == 0;
}

void SetArray_Bytes(void* target, int64_t count, uint8_t value) {
  if (target == nullptr || count <= 0) return;
  std::memset(target, value, std::size_t(count));
}

// Uses memmove because the ranges may overlap; memcpy would be undefined there.
void CopyArray_Bytes(const void* source, void* target, int64_t count) {
  if (source == nullptr || target == nullptr || source == target || count <= 0) return;
  std::memmove(target, source, std::size_t(count));
}

// n counts elements, so 2 * n bytes are read and written. Source and target may be the same array.
void SwapByte2Array_Bytes(const void* source, void* target, int64_t n) {
  if (source == nullptr || target == nullptr || n <= 0) return;
  ReverseElements(static_cast<const uint8_t*>(source), static_cast<uint8_t*>(target), n, 2);
}

void SwapByte4Array_Bytes(const void* source, void* target, int64_t n) {
  if (source == nullptr || target == nullptr || n <= 0) return;
  ReverseElements(static_cast<const uint8_t*>(source), static_cast<uint8_t*>(target), n, 4);
}

void SwapByte8Array_Bytes(const void* source, void* target, int64_t n) {
  if (source == nullptr || target == nullptr || n <= 0) return;
  ReverseElements(static_cast<const uint8_t*>(source), static_cast<uint8_t*>(target), n, 8);
}

// Any other element size, 1 included, leaves the target untouched; the elements are not copied
// over unswapped.
void SwapArray_Bytes(int32_t elementSize, const void* source, void* target, int64_t n) {
  switch (elementSize) {
    case 2: SwapByte2Array_Bytes(source, target, n); break;
    case 4: SwapByte4Array_Bytes(source, target, n); break;
    case 8: SwapByte8Array_Bytes(source, target, n); break;
    default: break;
  }
}

// Goes through the unsigned version so that no negative value is shifted.
int16_t SwappedInt16_Bytes(int16_t v) { return int16_t(SwappedCard16_Bytes(uint16_t(v))); }
// The shift is done in int and leaves bits above the low 16, which the cast drops: 0x1234 gives
// 0x123412 and then 0x3412.
uint16_t SwappedCard16_Bytes(uint16_t v) { return uint16_t((v >> 8) | (v << 8)); }
uint16_t SwappedSet16_Bytes(uint16_t v) { return SwappedCard16_Bytes(v); }
int32_t SwappedInt32_Bytes(int32_t v) { return int32_t(SwappedCard32_Bytes(uint32_t(v))); }
uint32_t SwappedCard32_Bytes(uint32_t v) { return __builtin_bswap32(v); }
// Takes the stored pattern as an integer, because passing unswapped bytes as a float could alter
// them when they happen to form a NaN.
float SwappedSReal_Bytes(uint32_t pattern) {
  uint32_t s = __builtin_bswap32(pattern);
  float f;
  std::memcpy(&f, &s, 4);
  return f;
}
// Like SwappedSReal_Bytes, with the pattern kept as an integer until its bytes are in order.
double SwappedLReal_Bytes(uint64_t pattern) {
  uint64_t s = __builtin_bswap64(pattern);
  double d;
  std::memcpy(&d, &s, 8);
  return d;
}
