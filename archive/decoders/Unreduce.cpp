// Methods 2 to 5, reduced entries (compression factor 1 to 4). Decoding has
// two stages. Follower sets - for each byte, a short list of the bytes that
// most often follow it - turn the bit stream into an intermediate byte
// stream; in that stream the escape byte 144 introduces a back-reference
// into a 4 KB dictionary (144, 0 stands for a literal 144). The follower
// stage keys on the previous intermediate byte, escapes included, not on the
// last byte written.
//
// A record holds 32 followers but the count is sent in 6 bits. A larger
// count (only a damaged header has one) is kept for the width of the index
// it implies, while only the first 32 followers are stored; an index that
// names no stored follower yields 0. Nothing here reports an error: a
// damaged stream makes wrong bytes and the CRC check reports it.
#include <array>
#include <new>
#include <vector>

#include "archive/decoders/Decoders.h"
#include "archive/decoders/LegacyBitReader.h"

namespace orv {
namespace {

constexpr std::uint16_t kReduceDictionarySize = 4096;
constexpr int kMaxFollowers = 32;
constexpr std::uint8_t kEscape = 144;

// Index width for a follower set of n entries (n >= 1).
int FollowerBits(int n) {
  if (n <= 2) return 1;
  if (n <= 4) return 2;
  if (n <= 8) return 3;
  if (n <= 16) return 4;
  if (n <= 32) return 5;
  return 6;
}

class Unreducer {
 public:
  Unreducer(ExtractContext& ctx, int factor)
      : ctx_(ctx), dictionary_(ctx, kReduceDictionarySize), factor_(factor),
        length_mask_(static_cast<std::uint8_t>(0x7F >> (factor - 1))) {}

  bool PrepareUnreduce();
  void Unreduce();

 private:
  struct FollowerSet {
    std::uint16_t count;
    std::array<std::uint8_t, kMaxFollowers> followers;
  };

  void ExpandByte(std::uint8_t c);

  ExtractContext& ctx_;
  DictionaryArea dictionary_;
  int factor_;
  std::uint8_t length_mask_;
  std::vector<FollowerSet> FollowerSets;
  std::uint8_t ReduceV = 0;         // the byte that followed the escape
  std::uint16_t ReduceLength = 0;   // the match length less 3
};

bool Unreducer::PrepareUnreduce() {
  if (!dictionary_.Allocated()) return false;
  try {
    // Zero-filled, so an index beyond a set's count yields 0.
    FollowerSets.assign(256, FollowerSet{0, {}});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void Unreducer::ExpandByte(std::uint8_t c) {
  switch (ctx_.ReduceState) {
    case 0:
      if (c == kEscape) {
        ctx_.ReduceState = 1;
      } else {
        PutDictByte(ctx_, c);
      }
      break;
    case 1:
      if (c == 0) {
        PutDictByte(ctx_, kEscape);
        ctx_.ReduceState = 0;
      } else {
        ReduceV = c;
        ReduceLength = c & length_mask_;
        ctx_.ReduceState = ReduceLength == length_mask_ ? 2 : 3;
      }
      break;
    case 2:
      ReduceLength = static_cast<std::uint16_t>(ReduceLength + c);
      ctx_.ReduceState = 3;
      break;
    default: {
      // The escape byte's top `factor` bits are the distance's high byte.
      const int distance = ((ReduceV >> (8 - factor_)) << 8) + c + 1;
      std::uint16_t source =
          static_cast<std::uint16_t>((ctx_.DictionaryPos - distance) & (kReduceDictionarySize - 1));
      const std::uint8_t* dictionary = ctx_.Dictionary.data();
      for (int i = 0; i < ReduceLength + 3; ++i) {
        PutDictByte(ctx_, dictionary[source]);
        source = static_cast<std::uint16_t>((source + 1) & (kReduceDictionarySize - 1));
      }
      ctx_.ReduceState = 0;
      break;
    }
  }
}

void Unreducer::Unreduce() {
  for (int j = 255; j >= 0; --j) {
    FollowerSet& set = FollowerSets[static_cast<std::size_t>(j)];
    set.count = static_cast<std::uint16_t>(ReadBits(ctx_, 6) & 0xFF);
    for (int i = 0; i < set.count; ++i) {
      const std::uint8_t b = static_cast<std::uint8_t>(ReadBits(ctx_, 8));
      if (i < kMaxFollowers) set.followers[static_cast<std::size_t>(i)] = b;
    }
  }
  ResetDictionary(ctx_);

  std::uint8_t last = 0;
  while (ctx_.OutCount < ctx_.UncompressedSize && ctx_.LastFetched != -1) {
    const FollowerSet& set = FollowerSets[last];
    std::uint8_t c;
    if (set.count == 0) {
      c = static_cast<std::uint8_t>(ReadBits(ctx_, 8));
    } else if (ReadBits(ctx_, 1) != 0) {  // -1 counts as a plain byte too
      c = static_cast<std::uint8_t>(ReadBits(ctx_, 8));
    } else {
      const int i = ReadBits(ctx_, FollowerBits(set.count));
      c = (i >= 0 && i < kMaxFollowers) ? set.followers[static_cast<std::size_t>(i)] : 0;
    }
    ExpandByte(c);
    last = c;
  }
  ctx_.host.NotifyProgress(100);
}

}  // namespace

void DecodeReduced(ExtractContext& ctx, int factor) {
  // Only methods 2 to 5 reach here; anything else is not a reduce method.
  if (factor < 1 || factor > 4) ctx.host.RaiseError(25301);  // "Unsupported compression method"
  Unreducer unreducer(ctx, factor);
  if (!unreducer.PrepareUnreduce()) return;  // no work areas: the entry ends without output
  unreducer.Unreduce();
}

}  // namespace orv
