// The bit reader that explode, unshrink and unreduce share, and the circular
// dictionary of unreduce (explode keeps its history in the output window).
// The reader takes whole bytes from the entry's compressed data and hands out
// bits lowest first; it always holds one byte ahead, so it fetches the next
// byte as soon as the current one is used up rather than when its first bit
// is wanted. That look-ahead is visible (BytesLeft and the progress reports
// move one byte early, and LastFetched turns -1 only once the last byte's
// bits are all spent), so the older decoders depend on it.
//
// The state lives in the extraction context (FirstRead, CurrentByte,
// BitsLeft, LastFetched, Dictionary, DictionarySize, DictionaryPos); the
// common cases are inline because every decoded bit and byte passes
// through them. BitRun lets a decoder take many bits at once where that
// cannot be told apart from ReadBits.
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

// A stretch of the entry's input that a decoder may read many bits at a time
// without anyone being able to tell it from ReadBits.
//
// A fetch of the bit reader can report progress (which may let the GUI set
// Cancel), refill InBuf or meet the end of the entry. The run covers the
// current byte and only the bytes after it whose fetch would do none of
// that; a decoder takes bits from a Cursor, accepts each step it decodes
// whole, and Finish then leaves the reader (InPos, BytesLeft, CurrentByte,
// BitsLeft, LastFetched) exactly where the bit-at-a-time reads of those steps
// would have left it. A step that meets something unusual is simply not
// accepted, so the decoder can redo it through ReadBits, errors and all.
class BitRun {
 public:
  // The position of a step in progress: its next `count` bits, next bit
  // lowest.
  struct Cursor {
    std::uint64_t bits;
    int count;

    // Takes the next n bits, the first in bit 0. REQUIRES: 1 <= n <= count, n <= 31.
    std::int32_t Take(int n) {
      const auto v = static_cast<std::int32_t>(bits & ((std::uint64_t{1} << n) - 1));
      bits >>= n;
      count -= n;
      return v;
    }
  };

  explicit BitRun(ExtractContext& ctx);
  BitRun(const BitRun&) = delete;
  BitRun& operator=(const BitRun&) = delete;

  // Tops the bit buffer up; true when a step that takes at most `most_bits`
  // bits fits in what the run may still read.
  // REQUIRES: most_bits <= 56.
  bool Ready(int most_bits);
  // Where the next step starts.
  Cursor Start() const { return cursor_; }
  // The step that ended at `end` is done.
  void Accept(const Cursor& end) {
    cursor_ = end;
    accepted_ = true;
  }
  // Hands the position after the last accepted step back to the reader;
  // returns whether any step was accepted.
  bool Finish();

 private:
  ExtractContext& ctx_;
  const std::uint8_t* in_;  // InBuf at the reader's next byte
  std::int32_t fetchable_;  // bytes of in_ that may be fetched
  std::int32_t loaded_ = 0; // bytes of in_ moved into the cursor
  int first_bits_;          // bits the reader's current byte had left
  Cursor cursor_;
  bool accepted_ = false;
};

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
