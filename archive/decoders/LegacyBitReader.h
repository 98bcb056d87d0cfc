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
// functions here are inline because every decoded bit and byte passes
// through them.
#pragma once

#include <cstdint>

#include "archive/zip/ExtractContext.h"

namespace orv {

// Bytes allocated for the dictionary, whichever size is in use.
constexpr std::size_t kDictionaryAllocSize = 8192;

// The next n bits of the entry, the first bit read in bit 0, or -1 when the
// input cannot supply all of them. Bits taken by a call that then meets the
// end are lost, and once the input has run out every call returns -1.
// REQUIRES: 1 <= n <= 31, so that a result is never confused with -1.
inline std::int32_t ReadBits(ExtractContext& ctx, int n) {
  // Most calls (explode's tree walks take one bit at a time) are served by
  // the current byte without emptying it, so no fetch can follow; the
  // general path below would do exactly the same in that case.
  if (!ctx.FirstRead && n < ctx.BitsLeft) {
    const auto bits = static_cast<std::int32_t>(ctx.CurrentByte & ((1u << n) - 1));
    ctx.CurrentByte = static_cast<std::uint8_t>(static_cast<unsigned>(ctx.CurrentByte) >> n);
    ctx.BitsLeft = static_cast<std::uint8_t>(ctx.BitsLeft - n);
    return bits;
  }
  if (ctx.FirstRead) {
    ctx.LastFetched = ctx.ReadCompressedByte();
    if (ctx.LastFetched < 0) return -1;  // FirstRead stays set: every later call asks again
    ctx.CurrentByte = static_cast<std::uint8_t>(ctx.LastFetched);
    ctx.BitsLeft = 8;
    ctx.FirstRead = false;
  }
  std::uint32_t result = 0;
  int got = 0;
  while (got < n && ctx.LastFetched >= 0) {
    int take = n - got < ctx.BitsLeft ? n - got : ctx.BitsLeft;
    result |= (static_cast<std::uint32_t>(ctx.CurrentByte) & ((1u << take) - 1)) << got;
    ctx.CurrentByte = static_cast<std::uint8_t>(static_cast<unsigned>(ctx.CurrentByte) >> take);
    got += take;
    ctx.BitsLeft = static_cast<std::uint8_t>(ctx.BitsLeft - take);
    if (ctx.BitsLeft == 0) {
      // The look-ahead: fetch as soon as the byte is spent.
      ctx.LastFetched = ctx.ReadCompressedByte();
      if (ctx.LastFetched < 0) break;
      ctx.CurrentByte = static_cast<std::uint8_t>(ctx.LastFetched);
      ctx.BitsLeft = 8;
    }
  }
  return got < n ? -1 : static_cast<std::int32_t>(result);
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
