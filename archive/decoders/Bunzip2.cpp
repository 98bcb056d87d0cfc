// Bunzip2: the decoder of bzip2 entries (compression method 12). An entry
// holds one or more bzip2 streams back to back; each stream is "BZh" and a
// level digit, blocks of up to level * 100,000 bytes, and an end mark with the
// CRC of the whole stream. A block is undone stage by stage: Huffman codes
// (2 to 6 tables, switched every 50 symbols by selectors), the runs of zeros
// and the move-to-front list, the inverse Burrows-Wheeler transform, and the
// runs of four equal bytes plus a count. Every block's CRC and every stream's
// combined CRC are checked; a mismatch fails the entry with "Bad block", as
// any damage found inside the compressed data does, and fails its end check
// even when what was written sums to the entry's own CRC.
//
// Built for speed where the time goes:
//  - The whole block's symbols are decoded before any output, so the
//    Huffman stage is a tight loop over a 64-bit bit buffer (next bit
//    highest), answering nearly every code with one lookup in a 10-bit table
//    per code table. Longer codes fall back to the canonical limits.
//  - The inverse transform keeps one 32-bit word per byte of the block: the
//    byte in the low 8 bits and the position of the next byte above them, so
//    walking the block is one dependent load per byte (900,000 words at most,
//    which is also the block memory reserved before it is taken).
//  - Output goes through the context's 32 KB window; the block CRC (the
//    MSB-first CRC-32 of bzip2, not ZIP's) is computed over each piece of the
//    window as it is flushed, eight bytes per step.
//
// Input comes through ReadCompressedBlock in small pieces, so progress and
// Cancel work as for the other methods; Cancel is also looked at between
// blocks and at every window written. Bytes after the last stream that do
// not start another stream are ignored, as data after deflate's last block
// are.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "archive/decoders/Decoders.h"
#include "archive/err_msgs.h"

namespace orv {

namespace {

constexpr unsigned kMaxGroups = 6;
constexpr unsigned kMaxAlpha = 258;
constexpr unsigned kMaxCodeLength = 20;
// Selectors kept per block. The 15-bit count may say more; the rest are read
// and dropped, since 900,000 symbols need no more than 18,000 groups of 50.
constexpr unsigned kMaxSelectors = 18002;
constexpr unsigned kGroupSize = 50;
constexpr unsigned kFastBits = 10;
constexpr std::uint64_t kBlockMagic = 0x314159265359;
constexpr std::uint64_t kEndMagic = 0x177245385090;
constexpr std::int32_t kInChunk = 4096;

// Where a randomised block (written by bzip2 before 0.9.5) has the lowest
// bit of a byte flipped, before the byte runs are undone: a countdown is
// loaded from this list (cycling through it) whenever it is 0, counts every
// byte, and flips the byte at which it reaches 1. The numbers were taken
// from what libbz2 outputs for such blocks.
constexpr std::uint16_t kRandomGaps[512] = {
    619, 720, 127, 481, 931, 816, 813, 233, 566, 247, 985, 724, 205, 454, 863, 491,
    741, 242, 949, 214, 733, 859, 335, 708, 621, 574,  73, 654, 730, 472, 419, 436,
    278, 496, 867, 210, 399, 680, 480,  51, 878, 465, 811, 169, 869, 675, 611, 697,
    867, 561, 862, 687, 507, 283, 482, 129, 807, 591, 733, 623, 150, 238,  59, 379,
    684, 877, 625, 169, 643, 105, 170, 607, 520, 932, 727, 476, 693, 425, 174, 647,
     73, 122, 335, 530, 442, 853, 695, 249, 445, 515, 909, 545, 703, 919, 874, 474,
    882, 500, 594, 612, 641, 801, 220, 162, 819, 984, 589, 513, 495, 799, 161, 604,
    958, 533, 221, 400, 386, 867, 600, 782, 382, 596, 414, 171, 516, 375, 682, 485,
    911, 276,  98, 553, 163, 354, 666, 933, 424, 341, 533, 870, 227, 730, 475, 186,
    263, 647, 537, 686, 600, 224, 469,  68, 770, 919, 190, 373, 294, 822, 808, 206,
    184, 943, 795, 384, 383, 461, 404, 758, 839, 887, 715,  67, 618, 276, 204, 918,
    873, 777, 604, 560, 951, 160, 578, 722,  79, 804,  96, 409, 713, 940, 652, 934,
    970, 447, 318, 353, 859, 672, 112, 785, 645, 863, 803, 350, 139,  93, 354,  99,
    820, 908, 609, 772, 154, 274, 580, 184,  79, 626, 630, 742, 653, 282, 762, 623,
    680,  81, 927, 626, 789, 125, 411, 521, 938, 300, 821,  78, 343, 175, 128, 250,
    170, 774, 972, 275, 999, 639, 495,  78, 352, 126, 857, 956, 358, 619, 580, 124,
    737, 594, 701, 612, 669, 112, 134, 694, 363, 992, 809, 743, 168, 974, 944, 375,
    748,  52, 600, 747, 642, 182, 862,  81, 344, 805, 988, 739, 511, 655, 814, 334,
    249, 515, 897, 955, 664, 981, 649, 113, 974, 459, 893, 228, 433, 837, 553, 268,
    926, 240, 102, 654, 459,  51, 686, 754, 806, 760, 493, 403, 415, 394, 687, 700,
    946, 670, 656, 610, 738, 392, 760, 799, 887, 653, 978, 321, 576, 617, 626, 502,
    894, 679, 243, 440, 680, 879, 194, 572, 640, 724, 926,  56, 204, 700, 707, 151,
    457, 449, 797, 195, 791, 558, 945, 679, 297,  59,  87, 824, 713, 663, 412, 693,
    342, 606, 134, 108, 571, 364, 631, 212, 174, 643, 304, 329, 343,  97, 430, 751,
    497, 314, 983, 374, 822, 928, 140, 206,  73, 263, 980, 736, 876, 478, 430, 305,
    170, 514, 364, 692, 829,  82, 855, 953, 676, 246, 369, 970, 294, 750, 807, 827,
    150, 790, 288, 923, 804, 378, 215, 828, 592, 281, 565, 555, 710,  82, 896, 831,
    547, 261, 524, 462, 293, 465, 502,  56, 661, 821, 976, 991, 658, 869, 905, 758,
    745, 193, 768, 550, 608, 933, 378, 286, 215, 979, 792, 961,  61, 688, 793, 644,
    986, 403, 106, 366, 905, 644, 372, 567, 466, 434, 645, 210, 389, 550, 919, 135,
    780, 773, 635, 389, 707, 100, 626, 958, 165, 504, 920, 176, 193, 713, 857, 265,
    203,  50, 668, 108, 645, 990, 626, 197, 510, 357, 358, 850, 858, 364, 936, 638,
};

// ---------------------------------------------------------------------------
// The CRC of bzip2 blocks: CRC-32 with the polynomial 0x04C11DB7, the first
// bit of each byte highest, slice by eight.
// ---------------------------------------------------------------------------

struct BlockCrcTables {
  std::uint32_t t[8][256];
  BlockCrcTables() {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i << 24;
      for (int k = 0; k < 8; ++k) c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : c << 1;
      t[0][i] = c;
    }
    // t[k][i]: byte i followed by k zero bytes.
    for (int k = 1; k < 8; ++k)
      for (std::uint32_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] << 8) ^ t[0][t[k - 1][i] >> 24];
  }
};

const BlockCrcTables& CrcTables() {
  static const BlockCrcTables tables;
  return tables;
}

inline std::uint32_t LoadBigEndian32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}

std::uint32_t UpdateBlockCrc(std::uint32_t crc, const std::uint8_t* p, std::size_t n) {
  const auto& t = CrcTables().t;
  while (n >= 8) {
    const std::uint32_t a = crc ^ LoadBigEndian32(p);
    const std::uint32_t b = LoadBigEndian32(p + 4);
    crc = t[7][a >> 24] ^ t[6][(a >> 16) & 0xFF] ^ t[5][(a >> 8) & 0xFF] ^ t[4][a & 0xFF] ^ t[3][b >> 24] ^
          t[2][(b >> 16) & 0xFF] ^ t[1][(b >> 8) & 0xFF] ^ t[0][b & 0xFF];
    p += 8;
    n -= 8;
  }
  while (n-- > 0) crc = (crc << 8) ^ t[0][(crc >> 24) ^ *p++];
  return crc;
}

// ---------------------------------------------------------------------------
// Code tables
// ---------------------------------------------------------------------------

// One Huffman table of a block. A code is read first bit highest; codes are
// canonical (shorter first, then by symbol). `fast` answers every code of
// at most kFastBits bits from the next kFastBits bits: the symbol times 32
// plus the code's length, or 0 for a longer code, which is then found by
// comparing ever longer prefixes with `limit`. The limits are those of the
// canonical assignment taken literally, so even an over-full set of lengths
// decodes one way: by the shortest length whose codes reach the prefix.
struct CodeTable {
  std::uint16_t fast[1u << kFastBits];
  std::int32_t limit[kMaxCodeLength + 2];  // last code of each length; below first[] when none
  std::int32_t first[kMaxCodeLength + 2];  // first code of each length
  std::int32_t index[kMaxCodeLength + 2];  // position in `symbols` of each length's first code
  std::uint16_t symbols[kMaxAlpha];        // symbols by length, then by value
  unsigned min_length = 0;
  unsigned max_length = 0;
  unsigned slow_start = 0;  // the shortest length `fast` cannot answer

  void Build(const std::uint8_t* lengths, unsigned alpha) {
    min_length = kMaxCodeLength;
    max_length = 0;
    unsigned count[kMaxCodeLength + 2] = {};
    for (unsigned s = 0; s < alpha; ++s) {
      ++count[lengths[s]];
      min_length = std::min<unsigned>(min_length, lengths[s]);
      max_length = std::max<unsigned>(max_length, lengths[s]);
    }
    unsigned n = 0;
    for (unsigned len = min_length; len <= max_length; ++len)
      for (unsigned s = 0; s < alpha; ++s)
        if (lengths[s] == len) symbols[n++] = static_cast<std::uint16_t>(s);
    std::int32_t code = 0;
    std::int32_t before = 0;
    for (unsigned len = min_length; len <= max_length; ++len) {
      first[len] = code;
      index[len] = before;
      code += static_cast<std::int32_t>(count[len]);
      before += static_cast<std::int32_t>(count[len]);
      limit[len] = code - 1;
      code <<= 1;
    }
    slow_start = std::max(min_length, kFastBits + 1);
    for (unsigned p = 0; p < (1u << kFastBits); ++p) {
      fast[p] = 0;
      for (unsigned len = min_length; len <= std::min(max_length, kFastBits); ++len) {
        const std::int32_t v = static_cast<std::int32_t>(p >> (kFastBits - len));
        if (v <= limit[len]) {
          fast[p] = static_cast<std::uint16_t>(symbols[index[len] + v - first[len]] << 5 | len);
          break;
        }
      }
    }
  }
};

// Thrown when Cancel ends the input in the middle of a stream: the entry
// stops quietly, as it does when Cancel comes between blocks.
struct Stopped {};

class Bunzip2 {
 public:
  explicit Bunzip2(ExtractContext& ctx) : ctx_(ctx) {}
  void Run();

 private:
  // --- Input ---------------------------------------------------------------
  // Makes at least n (<= 57) bits available; false when the data end first.
  bool Fill(unsigned n);
  // The next n (1..32) bits, first bit highest; the entry fails when the
  // data end first.
  std::uint32_t Bits(unsigned n);
  [[noreturn]] void Damaged();
  // A block's or stream's CRC does not match what was written: the entry
  // fails its end check even when its own CRC-32 matches.
  [[noreturn]] void CheckFails();

  // --- Stages --------------------------------------------------------------
  // A stream from its level digit on; false when Cancel stopped it.
  bool Stream();
  void ReadTables();
  // The block's bytes before the inverse transform into tt_, and their
  // counts into counts_; returns the block's length.
  std::uint32_t DecodeSymbols();
  // Links every byte of the block to the one that follows it in the output.
  void Unsort(std::uint32_t length);
  // Walks the block from orig_ptr, undoes the byte runs and writes the
  // bytes; returns the block's CRC. Sets `stopped` when Cancel came at a
  // window written.
  template <bool kRandomised>
  std::uint32_t Emit(std::uint32_t length, std::uint32_t orig_ptr, bool& stopped);

  ExtractContext& ctx_;

  // The bits not yet used sit at the top of bit_buffer_, next bit highest;
  // bit_count_ of them are valid and the bits below them are zero.
  // in_[in_next_, in_end_) were read through the context and are not yet in
  // the buffer.
  std::uint64_t bit_buffer_ = 0;
  unsigned bit_count_ = 0;
  std::uint8_t in_[kInChunk];
  std::int32_t in_next_ = 0;
  std::int32_t in_end_ = 0;

  // The block: one word per byte (see the file's header), allocated for the
  // largest level met so far in the entry.
  std::unique_ptr<std::uint32_t[]> tt_;
  std::uint32_t tt_capacity_ = 0;
  std::uint32_t block_max_ = 0;  // level * 100,000 of the current stream
  std::uint32_t counts_[256];    // how often each byte occurs in the block

  // The block's code tables and what picks them.
  unsigned groups_ = 0;
  unsigned alpha_ = 0;  // symbols: the bytes in use, the two run symbols, end of block
  std::uint32_t selector_count_ = 0;
  std::uint8_t selectors_[kMaxSelectors];
  std::uint8_t seq_to_byte_[256];  // the bytes in use, in order
  CodeTable tables_[kMaxGroups];
};

void Bunzip2::Damaged() {
  if (ctx_.Cancel) throw Stopped{};
  ctx_.host.RaiseError(msg::kBadBlock);
  throw Stopped{};  // not reached: RaiseError throws
}

void Bunzip2::CheckFails() {
  if (!ctx_.Cancel) ctx_.CheckFailed = true;
  Damaged();
}

bool Bunzip2::Fill(unsigned n) {
  while (bit_count_ < n) {
    if (in_next_ >= in_end_) {
      in_end_ = ctx_.ReadCompressedBlock(in_, kInChunk);
      in_next_ = 0;
      if (in_end_ <= 0) {
        in_end_ = 0;
        return false;
      }
    }
    if (in_end_ - in_next_ >= 8) {
      // As many whole bytes as fit below the bits held, from one word.
      std::uint64_t w = 0;
      for (int k = 0; k < 8; ++k) w = w << 8 | in_[in_next_ + k];
      const unsigned take = (64 - bit_count_) >> 3;
      if (take == 8) {
        bit_buffer_ = w;
      } else {
        bit_buffer_ |= (w >> (64 - 8 * take)) << (64 - 8 * take - bit_count_);
      }
      in_next_ += static_cast<std::int32_t>(take);
      bit_count_ += 8 * take;
    } else {
      bit_buffer_ |= static_cast<std::uint64_t>(in_[in_next_++]) << (56 - bit_count_);
      bit_count_ += 8;
    }
  }
  return true;
}

std::uint32_t Bunzip2::Bits(unsigned n) {
  if (bit_count_ < n && !Fill(n)) Damaged();
  const std::uint32_t v = static_cast<std::uint32_t>(bit_buffer_ >> (64 - n));
  bit_buffer_ <<= n;
  bit_count_ -= n;
  return v;
}

void Bunzip2::Run() {
  for (bool first = true;; first = false) {
    if (!first) {
      // Another stream follows only where "BZh" and a level digit stand;
      // whatever else follows a stream is left unread.
      if (!Fill(32)) return;
      const std::uint32_t head = static_cast<std::uint32_t>(bit_buffer_ >> 32);
      if ((head >> 8) != 0x425A68 || (head & 0xFF) < '1' || (head & 0xFF) > '9') return;
    }
    if (Bits(24) != 0x425A68) Damaged();  // "BZh"
    if (!Stream() || ctx_.Cancel) return;
  }
}

bool Bunzip2::Stream() {
  const std::uint32_t level = Bits(8);
  if (level < '1' || level > '9') Damaged();
  block_max_ = (level - '0') * 100000;
  std::uint32_t combined = 0;
  for (;;) {
    const std::uint64_t magic = static_cast<std::uint64_t>(Bits(24)) << 24 | Bits(24);
    if (magic == kEndMagic) {
      if (Bits(32) != combined) CheckFails();
      // The stream ends on a byte boundary; the next one starts there.
      const unsigned pad = bit_count_ % 8;
      bit_buffer_ <<= pad;
      bit_count_ -= pad;
      return true;
    }
    if (magic != kBlockMagic) Damaged();
    const std::uint32_t stored_crc = Bits(32);
    const bool randomised = Bits(1) != 0;
    const std::uint32_t orig_ptr = Bits(24);
    if (tt_capacity_ < block_max_) {
      ctx_.ReserveDecoderMemory(std::uint64_t{block_max_} * sizeof(std::uint32_t));
      tt_.reset();
      tt_capacity_ = 0;
      tt_.reset(new (std::nothrow) std::uint32_t[block_max_]);
      if (!tt_) ctx_.host.RaiseError(msg::kOutOfMemory);
      tt_capacity_ = block_max_;
    }
    ReadTables();
    const std::uint32_t length = DecodeSymbols();
    if (orig_ptr >= length) Damaged();
    Unsort(length);
    bool stopped = false;
    const std::uint32_t crc =
        randomised ? Emit<true>(length, orig_ptr, stopped) : Emit<false>(length, orig_ptr, stopped);
    if (stopped) return false;
    if (crc != stored_crc) CheckFails();
    combined = (combined << 1 | combined >> 31) ^ crc;
    if (ctx_.Cancel) return false;
  }
}

void Bunzip2::ReadTables() {
  // The bytes in use: 16 flags for ranges of 16, then 16 flags per range
  // flagged.
  const std::uint32_t ranges = Bits(16);
  unsigned in_use = 0;
  for (unsigned r = 0; r < 16; ++r) {
    if ((ranges & (0x8000u >> r)) == 0) continue;
    const std::uint32_t flags = Bits(16);
    for (unsigned b = 0; b < 16; ++b)
      if (flags & (0x8000u >> b)) seq_to_byte_[in_use++] = static_cast<std::uint8_t>(r * 16 + b);
  }
  if (in_use == 0) Damaged();
  alpha_ = in_use + 2;

  groups_ = Bits(3);
  if (groups_ < 2 || groups_ > kMaxGroups) Damaged();
  const std::uint32_t count = Bits(15);
  if (count == 0) Damaged();
  // Each selector is a move-to-front index in unary.
  std::uint8_t order[kMaxGroups] = {0, 1, 2, 3, 4, 5};
  selector_count_ = std::min<std::uint32_t>(count, kMaxSelectors);
  for (std::uint32_t s = 0; s < count; ++s) {
    unsigned j = 0;
    while (Bits(1) != 0)
      if (++j >= groups_) Damaged();
    if (s < kMaxSelectors) {
      const std::uint8_t v = order[j];
      std::memmove(order + 1, order, j);
      order[0] = v;
      selectors_[s] = v;
    }
  }

  // Code lengths: a 5-bit start, then per symbol a walk of +1 ("10") and
  // -1 ("11") steps ended by "0", staying within 1..20 throughout.
  for (unsigned t = 0; t < groups_; ++t) {
    std::uint8_t lengths[kMaxAlpha];
    int length = static_cast<int>(Bits(5));
    for (unsigned s = 0; s < alpha_; ++s) {
      for (;;) {
        if (length < 1 || length > static_cast<int>(kMaxCodeLength)) Damaged();
        if (Bits(1) == 0) break;
        length += Bits(1) != 0 ? -1 : 1;
      }
      lengths[s] = static_cast<std::uint8_t>(length);
    }
    tables_[t].Build(lengths, alpha_);
  }
}

std::uint32_t Bunzip2::DecodeSymbols() {
  std::uint32_t* const tt = tt_.get();
  const std::uint32_t max = block_max_;
  const unsigned end_of_block = alpha_ - 1;
  std::fill(counts_, counts_ + 256, 0u);
  // The move-to-front list holds the bytes themselves.
  std::uint8_t mtf[256];
  std::memcpy(mtf, seq_to_byte_, sizeof mtf);
  std::uint32_t n = 0;
  // A run of the front byte is a number written in bijective base 2 with
  // the digits RUNA (1) and RUNB (2), lowest digit first.
  std::uint32_t run = 0;
  unsigned run_shift = 0;
  // The bit buffer in registers; bit_buffer_ and bit_count_ hold it across
  // calls to Fill.
  std::uint64_t bits = bit_buffer_;
  unsigned count = bit_count_;
  for (std::uint32_t g = 0;; ++g) {
    if (g >= selector_count_) Damaged();
    const CodeTable& table = tables_[selectors_[g]];
    for (unsigned k = 0; k < kGroupSize; ++k) {
      if (count < kMaxCodeLength) {
        // A valid block ends with at least 80 more bits (the end mark and
        // its CRC), so asking for a whole code's worth never fails one.
        bit_buffer_ = bits;
        bit_count_ = count;
        if (!Fill(kMaxCodeLength)) Damaged();
        bits = bit_buffer_;
        count = bit_count_;
      }
      unsigned symbol;
      unsigned length;
      const unsigned e = table.fast[bits >> (64 - kFastBits)];
      if (e != 0) {
        symbol = e >> 5;
        length = e & 31;
      } else {
        std::int32_t v;
        for (length = table.slow_start;; ++length) {
          if (length > table.max_length) Damaged();
          v = static_cast<std::int32_t>(bits >> (64 - length));
          if (v <= table.limit[length]) break;
        }
        symbol = table.symbols[table.index[length] + v - table.first[length]];
      }
      bits <<= length;
      count -= length;

      if (symbol < 2) {
        // Never past 2^20: a longer run than a block holds fails here.
        run += (symbol + 1) << run_shift;
        ++run_shift;
        if (run > max) Damaged();
        continue;
      }
      if (run != 0) {
        if (run > max - n) Damaged();
        const std::uint8_t b = mtf[0];
        counts_[b] += run;
        std::fill(tt + n, tt + n + run, b);
        n += run;
        run = 0;
        run_shift = 0;
      }
      if (symbol == end_of_block) {
        bit_buffer_ = bits;
        bit_count_ = count;
        return n;
      }
      const unsigned index = symbol - 1;
      const std::uint8_t b = mtf[index];
      std::memmove(mtf + 1, mtf, index);
      mtf[0] = b;
      if (n >= max) Damaged();
      tt[n++] = b;
      ++counts_[b];
    }
  }
}

void Bunzip2::Unsort(std::uint32_t length) {
  // The block holds the last column of the sorted rotations; the first
  // column is the same bytes in order. The k-th occurrence of a byte in the
  // last column precedes the k-th occurrence in the first, so each position
  // of the first column learns where its successor stands.
  std::uint32_t* const tt = tt_.get();
  std::uint32_t start[256];
  std::uint32_t sum = 0;
  for (unsigned b = 0; b < 256; ++b) {
    start[b] = sum;
    sum += counts_[b];
  }
  for (std::uint32_t i = 0; i < length; ++i) tt[start[tt[i] & 0xFF]++] |= i << 8;
}

template <bool kRandomised>
std::uint32_t Bunzip2::Emit(std::uint32_t length, std::uint32_t orig_ptr, bool& stopped) {
  const std::uint32_t* const tt = tt_.get();
  std::uint8_t* const out = ctx_.OutWindow.data();
  constexpr std::uint32_t kW = kWindowSize;
  std::uint32_t pos = static_cast<std::uint32_t>(ctx_.WindowPos);
  std::uint32_t from = pos;  // the block's bytes in the window start here
  std::uint32_t crc = 0xFFFFFFFF;
  // Writes the full window; false when Cancel is set afterwards.
  auto flush = [&] {
    crc = UpdateBlockCrc(crc, out + from, pos - from);
    ctx_.OutCount += pos - from;
    ctx_.WindowPos = static_cast<std::int32_t>(pos);
    ctx_.FlushWindow();
    pos = 0;
    from = 0;
    return !ctx_.Cancel;
  };
  std::uint32_t next = tt[orig_ptr] >> 8;
  // The runs: after four equal bytes comes the number of further copies.
  // `same` counts the equal bytes just written, 0 right after a count.
  int last = -1;
  unsigned same = 0;
  unsigned random_left = 0;
  unsigned random_index = 0;
  for (std::uint32_t left = length; left > 0; --left) {
    const std::uint32_t e = tt[next];
    next = e >> 8;
    std::uint8_t b = static_cast<std::uint8_t>(e);
    if constexpr (kRandomised) {
      if (random_left == 0) {
        random_left = kRandomGaps[random_index];
        random_index = (random_index + 1) % 512;
      }
      --random_left;
      if (random_left == 1) b ^= 1;
    }
    if (same == 4) {
      unsigned copies = b;
      while (copies > 0) {
        const unsigned k = std::min(copies, kW - pos);
        std::memset(out + pos, last, k);
        pos += k;
        copies -= k;
        if (pos == kW && !flush()) {
          stopped = true;
          return 0;
        }
      }
      same = 0;
      continue;
    }
    if (b == last) {
      ++same;
    } else {
      last = b;
      same = 1;
    }
    out[pos++] = b;
    if (pos == kW && !flush()) {
      stopped = true;
      return 0;
    }
  }
  crc = UpdateBlockCrc(crc, out + from, pos - from);
  ctx_.OutCount += pos - from;
  ctx_.WindowPos = static_cast<std::int32_t>(pos);
  return ~crc;
}

}  // namespace

// ---------------------------------------------------------------------------
// Entry point
// ---------------------------------------------------------------------------

void DecodeBzip2(ExtractContext& ctx) {
  try {
    std::unique_ptr<Bunzip2> decoder(new (std::nothrow) Bunzip2(ctx));
    if (!decoder) ctx.host.RaiseError(msg::kOutOfMemory);
    decoder->Run();
    if (!ctx.Cancel) ctx.host.NotifyProgress(100);
  } catch (const Stopped&) {
  } catch (const E_RAISE&) {
    // Reported already; DecodeEntry writes what the window holds.
  }
}

}  // namespace orv
