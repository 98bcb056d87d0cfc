// The bit reader's general path, and dictionary set-up and release for the
// older methods; the common per-bit and per-byte operations are inline in
// LegacyBitReader.h.
#include "archive/decoders/LegacyBitReader.h"

#include <algorithm>
#include <bit>
#include <cstring>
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


namespace {

inline std::uint64_t LoadLittleEndian64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, sizeof v);
  if constexpr (std::endian::native == std::endian::big) v = __builtin_bswap64(v);
  return v;
}

}  // namespace

BitRun::BitRun(ExtractContext& ctx)
    : ctx_(ctx), in_(ctx.InBuf.data() + ctx.InPos), first_bits_(ctx.BitsLeft), cursor_{ctx.CurrentByte, ctx.BitsLeft} {
  if (ctx.FirstRead || ctx.LastFetched < 0 || ctx.Cancel) {
    // Nothing may be read ahead: the first fetch, the end of the input and a
    // cancelled run all go through ReadBits.
    fetchable_ = 0;
    cursor_ = {0, 0};
    return;
  }
  // ReadCompressedByte reports progress when BytesLeft is a multiple of
  // StepBytes before the fetch, and refills InBuf when it is used up.
  fetchable_ = static_cast<std::int32_t>(
      std::min<std::int64_t>(ctx.InCount - static_cast<std::int32_t>(ctx.InPos), ctx.BytesLeft));
  if (ctx.StepBytes > 0) {
    fetchable_ = static_cast<std::int32_t>(std::min<std::int64_t>(fetchable_, ctx.BytesLeft % ctx.StepBytes));
  }
}

bool BitRun::Ready(int most_bits) {
  Cursor& c = cursor_;
  if (fetchable_ - loaded_ >= 8) {
    // Whole bytes up to 56..63 valid bits; the bits of a byte that only
    // partly fits are loaded again, in the same place, next time.
    c.bits |= LoadLittleEndian64(in_ + loaded_) << c.count;
    loaded_ += (63 - c.count) >> 3;
    c.count |= 56;
  } else {
    while (c.count < 56 && loaded_ < fetchable_) {
      c.bits |= static_cast<std::uint64_t>(in_[loaded_++]) << c.count;
      c.count += 8;
    }
  }
  // The reader, having taken t bits of the current byte and the bytes
  // after it, has fetched 0 bytes while t < first_bits_, else
  // 1 + (t - first_bits_) / 8. So first_bits_ + 8 * fetchable_ - 1 bits may
  // be taken in all, which leaves room for most_bits exactly when this holds.
  return c.count + 8 * (fetchable_ - loaded_) > most_bits;
}

bool BitRun::Finish() {
  if (!accepted_) return false;
  ExtractContext& c = ctx_;
  const std::int32_t taken = first_bits_ + 8 * loaded_ - cursor_.count;
  if (taken < first_bits_) {
    c.CurrentByte = static_cast<std::uint8_t>(c.CurrentByte >> taken);
    c.BitsLeft = static_cast<std::uint8_t>(first_bits_ - taken);
  } else {
    const std::int32_t past_first = taken - first_bits_;
    const std::int32_t fetched = 1 + past_first / 8;
    const std::uint8_t last = in_[fetched - 1];
    c.LastFetched = last;
    c.CurrentByte = static_cast<std::uint8_t>(last >> (past_first % 8));
    c.BitsLeft = static_cast<std::uint8_t>(8 - past_first % 8);
    c.InPos = static_cast<std::uint16_t>(c.InPos + fetched);
    c.BytesLeft -= fetched;
  }
  return true;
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
