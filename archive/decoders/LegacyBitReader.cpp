// The bit reader's general path, and dictionary set-up and release for the
// older methods; the common per-bit and per-byte operations are inline in
// LegacyBitReader.h.
#include "archive/decoders/LegacyBitReader.h"

#include <algorithm>
#include <new>

namespace orv {

std::int32_t ReadBitsAcrossBytes(ExtractContext& ctx, int n) {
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


void ResetDictionary(ExtractContext& ctx) {
  ctx.ReduceState = 0;
  std::fill_n(ctx.Dictionary.begin(), ctx.DictionarySize, std::uint8_t{0});
  ctx.DictionaryPos = 0;
}

DictionaryArea::DictionaryArea(ExtractContext& ctx, std::uint16_t size) : ctx_(ctx) {
  ctx_.DictionarySize = size;
  ctx_.DictionaryPos = 0;
  try {
    ctx_.Dictionary.assign(kDictionaryAllocSize, 0);
    allocated_ = true;
  } catch (const std::bad_alloc&) {
    ctx_.Dictionary = {};
  }
}

DictionaryArea::~DictionaryArea() { std::vector<std::uint8_t>().swap(ctx_.Dictionary); }

}  // namespace orv
