// The bit reader and the circular dictionary that explode, unshrink and
// unreduce share. The reader takes whole bytes from the entry's compressed
// data and hands out bits lowest first; it always holds one byte ahead, so it
// fetches the next byte as soon as the current one is used up rather than
// when its first bit is wanted. That look-ahead is visible (BytesLeft and the
// progress reports move one byte early, and LastFetched turns -1 only once
// the last byte's bits are all spent), so the older decoders depend on it.
//
// The state lives in the extraction context (FirstRead, CurrentByte,
// BitsLeft, LastFetched, Dictionary, DictionarySize, DictionaryPos); the
// common cases are inline because every decoded bit and byte passes
// through them.
#pragma once

#include <cstdint>

#include "archive/zip/ExtractContext.h"

namespace orv {

// Bytes allocated for the dictionary, whichever size is in use.
constexpr std::size_t kDictionaryAllocSize = 8192;

// The general case of ReadBits: the first fetch of an entry, reads that
// empty the current byte, and the end of the input.
std::int32_t ReadBitsAcrossBytes(ExtractContext& ctx, int n);

// The next n bits of the entry, the first bit read in bit 0, or -1 when the
// input cannot supply all of them. Bits taken by a call that then meets the
// end are lost, and once the input has run out every call returns -1.
// REQUIRES: 1 <= n <= 31, so that a result is never confused with -1.
inline std::int32_t ReadBits(ExtractContext& ctx, int n) {
  // Most calls (explode's tree walks take one bit at a time) are served by
  // the current byte without emptying it, so no fetch can follow; the
  // general path would do exactly the same in that case.
  if (!ctx.FirstRead && n < ctx.BitsLeft) {
    const auto bits = static_cast<std::int32_t>(ctx.CurrentByte & ((1u << n) - 1));
    ctx.CurrentByte = static_cast<std::uint8_t>(static_cast<unsigned>(ctx.CurrentByte) >> n);
    ctx.BitsLeft = static_cast<std::uint8_t>(ctx.BitsLeft - n);
    return bits;
  }
  return ReadBitsAcrossBytes(ctx, n);
}

// Appends one byte to the output and to the dictionary.
// REQUIRES: the dictionary is allocated and DictionarySize is 4096 or 8192.
inline void PutDictByte(ExtractContext& ctx, std::uint8_t b) {
  ctx.PutWindowByte(b);
  ctx.Dictionary[ctx.DictionaryPos] = b;
  ctx.DictionaryPos = static_cast<std::uint16_t>((ctx.DictionaryPos + 1) & (ctx.DictionarySize - 1));
}

// Clears the escape state of unreduce, zero-fills the dictionary in use and
// starts it at position 0, so a reference to before the first output byte
// copies zeros.
// REQUIRES: the dictionary is allocated.
void ResetDictionary(ExtractContext& ctx);

// Allocates the dictionary for one entry and frees it when the decoder
// leaves, whether it returns or throws. Allocation failure is reported by
// Allocated(), never by an exception, because a decoder that cannot get its
// work areas ends the entry silently.
class DictionaryArea {
 public:
  DictionaryArea(ExtractContext& ctx, std::uint16_t size);
  ~DictionaryArea();
  DictionaryArea(const DictionaryArea&) = delete;
  DictionaryArea& operator=(const DictionaryArea&) = delete;

  bool Allocated() const { return allocated_; }

 private:
  ExtractContext& ctx_;
  bool allocated_ = false;
};

}  // namespace orv
