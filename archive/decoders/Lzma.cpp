// LZMA: the decoder core shared with xz's LZMA2 chunks, and the decoder of
// LZMA entries (compression method 14), both after the published LZMA
// specification.
//
// The core is written for speed in the ways that matter for a range coder:
// the hot loop keeps the coder's range, code and input pointer, the
// dictionary position, the state and the four distances in locals, so they
// live in registers; normalization is inline and reads straight from the
// input buffer, testing for its end only in the copy of the loop that runs
// within a symbol's bytes of it; every probability sits in one flat array at
// fixed offsets; and a match is copied inside the dictionary, which is also
// the buffer the output is written from.
//
// A ZIP LZMA entry is a 4-byte header (the encoder's major and minor version
// and the size of the properties, which must be 5), the properties (the
// lc/lp/pb byte and the dictionary size, little-endian), then the range
// coded stream. General purpose bit 1 says the stream ends with the end
// marker; without it the stream is decoded to the entry's uncompressed size,
// where the range decoder must either stand finished or go on to an end
// marker (as the specification's decoder allows).
#include "archive/decoders/Lzma.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <type_traits>

#include "archive/decoders/Decoders.h"
#include "archive/decoders/RefillSource.h"
#include "archive/err_msgs.h"

namespace orv {

// ---------------------------------------------------------------------------
// The model's layout in probs_
// ---------------------------------------------------------------------------

namespace {

constexpr std::uint32_t kTop = 1u << 24;       // normalize below this range
constexpr unsigned kBitModelTotal = 1u << 11;  // probabilities are 11-bit
constexpr unsigned kMoveBits = 5;
constexpr std::uint16_t kHalf = kBitModelTotal / 2;

constexpr unsigned kStates = 12;
constexpr unsigned kPosStatesMax = 16;
constexpr unsigned kEndPosModelIndex = 14;     // distance slots below this take modelled low bits
constexpr unsigned kFullDistances = 128;
constexpr unsigned kAlignBits = 4;
constexpr unsigned kMatchMinLen = 2;

// A length coder: choice, choice2, then low and mid trees per position
// state and the shared high tree.
constexpr unsigned kLenChoice = 0;
constexpr unsigned kLenChoice2 = 1;
constexpr unsigned kLenLow = 2;
constexpr unsigned kLenMid = kLenLow + kPosStatesMax * 8;
constexpr unsigned kLenHigh = kLenMid + kPosStatesMax * 8;
constexpr unsigned kLenCoderSize = kLenHigh + 256;

constexpr unsigned kIsMatch = 0;
constexpr unsigned kIsRep = kIsMatch + kStates * kPosStatesMax;
constexpr unsigned kIsRepG0 = kIsRep + kStates;
constexpr unsigned kIsRepG1 = kIsRepG0 + kStates;
constexpr unsigned kIsRepG2 = kIsRepG1 + kStates;
constexpr unsigned kIsRep0Long = kIsRepG2 + kStates;
constexpr unsigned kPosSlot = kIsRep0Long + kStates * kPosStatesMax;  // 4 trees of 64
constexpr unsigned kSpecPos = kPosSlot + 4 * 64;
constexpr unsigned kAlign = kSpecPos + 1 + kFullDistances - kEndPosModelIndex;
constexpr unsigned kLenCoder = kAlign + (1u << kAlignBits);
constexpr unsigned kRepLenCoder = kLenCoder + kLenCoderSize;
constexpr unsigned kLiteral = kRepLenCoder + kLenCoderSize;  // 0x300 per literal coder

// The zeros the range decoder reads once its input has run dry; the drivers
// see InputExhausted and fail the entry before anything decoded from them is
// written.
constexpr std::uint8_t kZeros[64] = {};

// Normalization reads at most one byte per decoded bit, and no symbol takes
// more than 48 bits (a match with the longest length and a distance from the
// last slot: 2 + 10 + 6 + 26 + 4), so with this many bytes left a symbol
// cannot run past the input's end.
constexpr std::ptrdiff_t kMaxSymbolBytes = 48;

}  // namespace

// ---------------------------------------------------------------------------
// Setup
// ---------------------------------------------------------------------------

void LzmaDecoder::AllocateDictionary(std::size_t bytes) {
  // A multiple of 4096, so that the buffer position modulo 16 is the
  // position in the stream that literal and position states are taken from.
  bytes = std::max<std::size_t>((bytes + 4095) & ~std::size_t{4095}, 4096);
  if (bytes != dict_size_) {
    dict_.reset();
    dict_size_ = 0;
    dict_.reset(new std::uint8_t[bytes]);
    dict_size_ = bytes;
  }
  reach_ = bytes;
  pos_ = 0;
  filled_ = 0;
  pending_len_ = 0;
}

void LzmaDecoder::LimitReach(std::uint64_t declared) {
  reach_ = static_cast<std::size_t>(std::min<std::uint64_t>(std::max<std::uint64_t>(declared, 4096), dict_size_));
}

bool LzmaDecoder::SetProperties(std::uint8_t props, bool lzma2) {
  if (props >= 9 * 5 * 5) return false;
  const unsigned lc = props % 9;
  const unsigned lp = (props / 9) % 5;
  const unsigned pb = props / 45;
  if (lzma2 && lc + lp > 4) return false;
  lc_ = lc;
  lp_ = lp;
  pb_ = pb;
  probs_.resize(kLiteral + (0x300u << (lc + lp)));
  return true;
}

void LzmaDecoder::ResetDictionary() {
  filled_ = 0;
  pending_len_ = 0;
}

void LzmaDecoder::ResetState() {
  std::fill(probs_.begin(), probs_.end(), kHalf);
  state_ = 0;
  rep_[0] = rep_[1] = rep_[2] = rep_[3] = 0;
  pending_len_ = 0;
}

const std::uint8_t* LzmaDecoder::RefillInput() {
  const std::uint8_t* next = nullptr;
  if (!exhausted_ && input_ != nullptr && input_->Refill(next, in_end_) && next != in_end_) return next;
  exhausted_ = true;
  in_end_ = kZeros + sizeof kZeros;
  return kZeros;
}

bool LzmaDecoder::StartRange() {
  exhausted_ = false;
  std::uint8_t bytes[5];
  for (auto& b : bytes) {
    if (in_next_ == in_end_) in_next_ = RefillInput();
    b = *in_next_++;
  }
  range_ = 0xFFFFFFFF;
  code_ = static_cast<std::uint32_t>(bytes[1]) << 24 | static_cast<std::uint32_t>(bytes[2]) << 16 |
          static_cast<std::uint32_t>(bytes[3]) << 8 | bytes[4];
  return bytes[0] == 0 && !exhausted_;
}

void LzmaDecoder::AppendRaw(const std::uint8_t* data, std::size_t count) {
  std::memcpy(dict_.get() + pos_, data, count);
  pos_ += count;
  filled_ = std::min(filled_ + count, dict_size_);
}

// ---------------------------------------------------------------------------
// The decoding loop
// ---------------------------------------------------------------------------

LzmaDecoder::Status LzmaDecoder::Decode(std::size_t limit, bool marker_allowed) {
  std::uint32_t range = range_;
  std::uint32_t code = code_;
  const std::uint8_t* in = in_next_;
  const std::uint8_t* in_end = in_end_;
  std::uint8_t* const dict = dict_.get();
  const std::size_t dict_size = dict_size_;
  const std::size_t reach = reach_;
  std::size_t pos = pos_;
  // History bytes, counted on past dict_size; only compared with distances.
  std::size_t filled = filled_;
  unsigned state = state_;
  std::uint32_t rep0 = rep_[0], rep1 = rep_[1], rep2 = rep_[2], rep3 = rep_[3];
  std::uint16_t* const probs = probs_.data();
  const unsigned pb_mask = (1u << pb_) - 1;
  const unsigned lp_mask = (1u << lp_) - 1;
  const unsigned lc = lc_;
  Status status = Status::kLimit;

  // The dictionary index `distance + 1` bytes back from pos.
  auto back = [&](std::uint32_t distance) -> std::size_t {
    return pos > distance ? pos - distance - 1 : pos + dict_size - distance - 1;
  };
  // Copies min(len, limit - pos) bytes from `distance + 1` back; returns what
  // is left for the next call.
  // Inlined: called once per match, it is otherwise a call with a dozen
  // locals to spill.
  auto copy = [&](std::uint32_t distance, std::size_t len) __attribute__((always_inline)) -> std::size_t {
    const std::size_t n = std::min(len, limit - pos);
    std::size_t src = back(distance);
    filled += n;
    if (src + n <= dict_size && (distance >= n || n < 16)) {
      if (distance >= n && n >= 16) {
        // Behind pos the source cannot overlap; once the buffer has wrapped
        // it may lie just ahead of pos, still holding old history that the
        // copy overwrites only after reading, as memmove does.
        std::memmove(dict + pos, dict + src, n);
        pos += n;
      } else {
        const std::uint8_t* s = dict + src;
        std::uint8_t* d = dict + pos;
        std::size_t i = 0;
        if (distance >= 7) {
          // Eight bytes a move: a source at least eight bytes behind reads
          // only bytes already final, and one ahead of pos (a wrapped
          // buffer) is read before it is overwritten. No move writes past
          // the match, whose next bytes are still history.
          for (; i + 8 <= n; i += 8) {
            std::uint64_t v;
            std::memcpy(&v, s + i, 8);
            std::memcpy(d + i, &v, 8);
          }
        }
        for (; i < n; ++i) d[i] = s[i];
        pos += n;
      }
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        dict[pos++] = dict[src++];
        if (src == dict_size) src = 0;
      }
    }
    return len - n;
  };

  if (pending_len_ != 0 && pos < limit) {
    if (filled == 0 || rep0 >= std::min(filled, reach)) {
      status = Status::kCorrupt;
    } else {
      pending_len_ = static_cast<std::uint32_t>(copy(rep0, pending_len_));
    }
  }

  // The loop comes in two copies. While a whole symbol's worth of input
  // is at hand, normalization reads without looking for the input's end;
  // the checked copy takes the symbols decoded near it, one at a time,
  // until a refill brings more. Each copy returns when its side of that
  // test no longer holds, or with a status.
  auto run = [&](auto fast) __attribute__((always_inline)) {
    constexpr bool kFast = decltype(fast)::value;
    // Every helper is forced inline: with two copies of the loop GCC would
    // otherwise call some of them, spilling the coder's locals each time.
    auto normalize = [&]() __attribute__((always_inline)) {
      if (range < kTop) {
        // The end of the input is kept in a local the refill does not see,
        // so that it stays in a register; the refill leaves it in in_end_.
        if constexpr (!kFast) {
          if (in == in_end) [[unlikely]] {
            in = RefillInput();
            in_end = in_end_;
          }
        }
        range <<= 8;
        code = (code << 8) | *in++;
      }
    };
    auto bit = [&](std::uint16_t& p) __attribute__((always_inline)) -> unsigned {
      const std::uint32_t bound = (range >> 11) * p;
      unsigned b;
      if (code < bound) {
        range = bound;
        p = static_cast<std::uint16_t>(p + ((kBitModelTotal - p) >> kMoveBits));
        b = 0;
      } else {
        range -= bound;
        code -= bound;
        p = static_cast<std::uint16_t>(p - (p >> kMoveBits));
        b = 1;
      }
      normalize();
      return b;
    };
    auto tree = [&](std::uint16_t* p, unsigned bits) __attribute__((always_inline)) -> unsigned {
      unsigned m = 1;
      for (unsigned i = 0; i < bits; ++i) m = (m << 1) | bit(p[m]);
      return m - (1u << bits);
    };
    auto reverse_tree = [&](std::uint16_t* p, unsigned bits) __attribute__((always_inline)) -> unsigned {
      unsigned m = 1, symbol = 0;
      for (unsigned i = 0; i < bits; ++i) {
        const unsigned b = bit(p[m]);
        m = (m << 1) | b;
        symbol |= b << i;
      }
      return symbol;
    };
    auto length = [&](std::uint16_t* p, unsigned pos_state) __attribute__((always_inline)) -> unsigned {
      if (bit(p[kLenChoice]) == 0) return tree(p + kLenLow + pos_state * 8, 3);
      if (bit(p[kLenChoice2]) == 0) return 8 + tree(p + kLenMid + pos_state * 8, 3);
      return 16 + tree(p + kLenHigh, 8);
    };

    while (pos < limit && (in_end - in >= kMaxSymbolBytes) == kFast) {
      const unsigned pos_state = static_cast<unsigned>(pos) & pb_mask;
      if (bit(probs[kIsMatch + (state << 4) + pos_state]) == 0) {
        // A literal, coded with the previous byte's high bits and the
        // position's low bits as context; after a match, also against the
        // byte the last distance points at.
        const unsigned prev = filled != 0 ? dict[pos != 0 ? pos - 1 : dict_size - 1] : 0;
        std::uint16_t* p =
            probs + kLiteral + 0x300 * (((static_cast<unsigned>(pos) & lp_mask) << lc) + (prev >> (8 - lc)));
        unsigned symbol = 1;
        if (state >= 7) {
          unsigned match_byte = dict[back(rep0)];
          do {
            const unsigned match_bit = (match_byte >> 7) & 1;
            match_byte <<= 1;
            const unsigned b = bit(p[((1 + match_bit) << 8) + symbol]);
            symbol = (symbol << 1) | b;
            if (match_bit != b) break;
          } while (symbol < 0x100);
          while (symbol < 0x100) symbol = (symbol << 1) | bit(p[symbol]);
        } else {
          // Eight bits, unrolled: each step's branches then have a place of
          // their own in the predictor.
  #pragma GCC unroll 8
          for (int i = 0; i < 8; ++i) symbol = (symbol << 1) | bit(p[symbol]);
        }
        dict[pos++] = static_cast<std::uint8_t>(symbol);
        ++filled;
        state = state < 4 ? 0 : (state < 10 ? state - 3 : state - 6);
        continue;
      }

      unsigned len;
      if (bit(probs[kIsRep + state]) != 0) {
        // A repeated distance; the short form copies a single byte.
        if (filled == 0) {
          status = Status::kCorrupt;
          break;
        }
        if (bit(probs[kIsRepG0 + state]) == 0) {
          if (bit(probs[kIsRep0Long + (state << 4) + pos_state]) == 0) {
            if (rep0 >= std::min(filled, reach)) {
              status = Status::kCorrupt;
              break;
            }
            state = state < 7 ? 9 : 11;
            dict[pos] = dict[back(rep0)];
            ++pos;
            ++filled;
            continue;
          }
        } else {
          std::uint32_t distance;
          if (bit(probs[kIsRepG1 + state]) == 0) {
            distance = rep1;
          } else {
            if (bit(probs[kIsRepG2 + state]) == 0) {
              distance = rep2;
            } else {
              distance = rep3;
              rep3 = rep2;
            }
            rep2 = rep1;
          }
          rep1 = rep0;
          rep0 = distance;
        }
        len = length(probs + kRepLenCoder, pos_state);
        state = state < 7 ? 8 : 11;
      } else {
        // A new distance: a 6-bit slot by length, then modelled, direct and
        // aligned low bits as the slot demands.
        rep3 = rep2;
        rep2 = rep1;
        rep1 = rep0;
        len = length(probs + kLenCoder, pos_state);
        state = state < 7 ? 7 : 10;
        const unsigned len_state = len < 3 ? len : 3;
        const unsigned slot = tree(probs + kPosSlot + len_state * 64, 6);
        std::uint32_t distance;
        if (slot < 4) {
          distance = slot;
        } else {
          const unsigned direct = (slot >> 1) - 1;
          distance = (2u | (slot & 1)) << direct;
          if (slot < kEndPosModelIndex) {
            distance += reverse_tree(probs + kSpecPos + distance - slot, direct);
          } else {
            std::uint32_t bits = 0;
            for (unsigned i = direct - kAlignBits; i > 0; --i) {
              range >>= 1;
              // Subtract, then add back when code went below zero: the sign
              // of code - range is the bit, without a branch.
              code -= range;
              const std::uint32_t t = 0u - (code >> 31);
              code += range & t;
              bits = (bits << 1) + (t + 1);
              normalize();
            }
            distance += bits << kAlignBits;
            distance += reverse_tree(probs + kAlign, kAlignBits);
          }
        }
        rep0 = distance;
        if (distance == 0xFFFFFFFF) {
          status = marker_allowed && code == 0 ? Status::kEndMarker : Status::kCorrupt;
          break;
        }
        if (distance >= std::min(filled, reach)) {
          status = Status::kCorrupt;
          break;
        }
      }
      pending_len_ = static_cast<std::uint32_t>(copy(rep0, len + kMatchMinLen));
    }
  };

  while (pos < limit && status == Status::kLimit) {
    if (in_end - in >= kMaxSymbolBytes) {
      run(std::true_type{});
    } else {
      run(std::false_type{});
    }
  }

  range_ = range;
  code_ = code;
  in_next_ = in;
  in_end_ = in_end;
  pos_ = pos;
  filled_ = std::min(filled, reach);
  state_ = state;
  rep_[0] = rep0;
  rep_[1] = rep1;
  rep_[2] = rep2;
  rep_[3] = rep3;
  return status;
}

// ---------------------------------------------------------------------------
// Method 14
// ---------------------------------------------------------------------------

namespace {

// How much decoded output is gathered before it goes to the sink.
constexpr std::size_t kWriteChunk = std::size_t{1} << 20;

}  // namespace

void DecodeLzma(ExtractContext& ctx, std::uint16_t flags) {
  const bool marker = (flags & 0x02) != 0;
  EntryRefillSource input(ctx);
  LzmaDecoder lzma;
  lzma.SetInput(nullptr, nullptr, &input);

  // The ZIP header and the properties, through the range decoder's input.
  std::uint8_t header[9];
  {
    const std::uint8_t* next = nullptr;
    const std::uint8_t* end = nullptr;
    if (!input.ReadHeader(header, sizeof header, next, end)) {
      if (ctx.Cancel) return;
      ctx.host.RaiseError(msg::kBadBlock);
    }
    lzma.SetInput(next, end, &input);
  }
  const std::uint16_t props_size = static_cast<std::uint16_t>(header[2] | header[3] << 8);
  if (props_size != 5 || !lzma.SetProperties(header[4], false)) ctx.host.RaiseError(msg::kBadBlock);
  const std::uint32_t declared = static_cast<std::uint32_t>(header[5]) | static_cast<std::uint32_t>(header[6]) << 8 |
                                 static_cast<std::uint32_t>(header[7]) << 16 |
                                 static_cast<std::uint32_t>(header[8]) << 24;
  ctx.ReserveDecoderMemory(declared);
  // The entry cannot reach further back than its own size, so a small entry
  // with a large declared dictionary takes only what it holds.
  const std::uint64_t size = ctx.UncompressedSize > 0 ? static_cast<std::uint64_t>(ctx.UncompressedSize) : 0;
  // (A stream with the marker and no size in the entry keeps the declared
  // dictionary.)
  std::uint64_t dictionary = std::max<std::uint64_t>(declared, 4096);
  if (size > 0 || !marker) dictionary = std::min<std::uint64_t>(dictionary, std::max<std::uint64_t>(size, 4096));
  try {
    lzma.AllocateDictionary(static_cast<std::size_t>(dictionary));
  } catch (const std::bad_alloc&) {
    ctx.host.RaiseError(msg::kOutOfMemory);
  }
  lzma.LimitReach(declared);
  lzma.ResetState();
  if (!lzma.StartRange()) {
    if (ctx.Cancel) return;
    ctx.host.RaiseError(msg::kBadBlock);
  }

  // Decodes in stretches that end at the buffer's end, at each write chunk
  // and, without the marker, at the entry's size.
  std::uint64_t left = size;  // bytes still to decode when the size decides
  std::size_t written = 0;    // buffer bytes already written
  bool finished = false;
  auto write = [&] {
    ctx.WriteBlock(lzma.Buffer() + written, lzma.Position() - written);
    written = lzma.Position();
  };
  while (!finished) {
    if (lzma.Position() == lzma.DictionaryBytes()) {
      write();
      lzma.Wrap();
      written = 0;
    }
    std::size_t limit = std::min(lzma.DictionaryBytes(), written + kWriteChunk);
    if (!marker) {
      if (left == 0) {
        // The size is reached: a finished range decoder ends the stream,
        // otherwise only an end marker may follow.
        if (lzma.RangeFinished()) break;
        limit = lzma.Position() + 1;
      } else {
        limit = static_cast<std::size_t>(std::min<std::uint64_t>(limit - lzma.Position(), left)) + lzma.Position();
      }
    }
    const std::size_t before = lzma.Position();
    const LzmaDecoder::Status status = lzma.Decode(limit, true);
    if (lzma.InputExhausted()) {
      if (ctx.Cancel) return;
      ctx.host.RaiseError(msg::kBadBlock);
    }
    switch (status) {
      case LzmaDecoder::Status::kCorrupt:
        ctx.host.RaiseError(msg::kBadBlock);
        break;
      case LzmaDecoder::Status::kEndMarker:
        // Without bit 1 the marker may only come at the entry's size.
        if (!marker && left != 0) ctx.host.RaiseError(msg::kBadBlock);
        finished = true;
        break;
      case LzmaDecoder::Status::kLimit:
        if (!marker && left == 0) ctx.host.RaiseError(msg::kBadBlock);  // data past the size
        break;
    }
    if (!marker) left -= lzma.Position() - before;
    if (lzma.Position() - written >= kWriteChunk) write();
    if (ctx.Cancel) return;
  }
  write();
  if (!ctx.Cancel) ctx.host.NotifyProgress(100);
}

}  // namespace orv
