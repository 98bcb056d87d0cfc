// Inflate: the decoder of deflated entries (compression method 8), and of
// Deflate64 (method 9), which differs only in its tables and its history:
// length code 285 is base 3 with 16 extra bits (lengths up to 65538),
// distance codes 30 and 31 reach back 64 KB. It reads the entry's bits
// through the extraction context, rebuilds the bytes in a sliding window,
// writes every full 32 KB window to the host and folds it into the CRC;
// DecodeEntry writes the last partial window. One decoder serves both
// formats: the tables and the history's size come with the format, and the
// fast stretch is compiled once per format, so deflate's hot loop does not
// pay for Deflate64's longer codes and matches.
//
// What the host sees is fixed down to the byte: which bytes are fetched
// through ReadCompressedByte and in which order relative to the window
// writes (so progress reports and Cancel land exactly where they would with
// a byte-at-a-time reader), the 32768-byte writes, every message. Inside
// those bounds the decoder is built for speed:
//
//  - Bits live in a 64-bit buffer that is topped up eight bytes at a time,
//    straight from InBuf, but only with "quiet" bytes: bytes already in
//    InBuf whose fetch would neither report progress nor see Cancel. Those
//    fetches have no effect the host can observe, so taking them early is
//    free. Every other byte is fetched through ReadCompressedByte, one at a
//    time and only when a lookup really needs it, which is exactly when a
//    byte-at-a-time reader would fetch it.
//  - While plenty of quiet bytes are left, block data is decoded by a fast
//    stretch that can never need a loud byte, and so may look codes up in
//    wider single-lookup tables derived from the block's own: one load
//    gives a code's length, its extra bits and its value. Near a progress
//    point, the end of InBuf or the end of the entry, the careful path takes
//    over, code by code, with the block's tables.
//  - Output goes to a private flat buffer: the history (32 KB, 64 KB for
//    Deflate64), then room for several windows, then slack, so copies may run past their end in whole
//    words and never wrap. Each full window is written where it lies; the
//    history is slid down only when the buffer is used up. The context's
//    OutWindow receives the window's state whenever Inflate ends.
//  - The history starts as zeros, whatever OutWindow held, so a reference
//    before the start of an entry copies zeros and never an earlier entry's
//    bytes.
//
// The block's tables are multi-level lookup tables with fixed root widths
// (9 and 6 for dynamic blocks, 7 and 5 for fixed ones) and the end-of-block
// code ending on a table boundary. Their exact shape matters on the careful
// path: it decides how many bits each lookup asks for, and so when a byte
// is fetched.
#include "archive/decoders/Inflat.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <new>

#include "archive/decoders/Decoders.h"
#include "archive/err_msgs.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VR_INFLATE_BMI2 1
#endif

namespace orv {

static_assert(std::endian::native == std::endian::little, "the bit buffer is filled by little-endian word loads");

// ---------------------------------------------------------------------------
// Constant tables of the deflate format
// ---------------------------------------------------------------------------

namespace {

// Length codes 257..285, then 286 and 287, which decode as invalid (99).
constexpr std::uint16_t LengthBase[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23,  27, 31,
                                          35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258, 0,   0};
constexpr std::uint8_t LengthExtra[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                          3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0, 99, 99};
// Deflate64: code 285 is base 3 with 16 extra bits.
constexpr std::uint16_t LengthBase64[31] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23,  27, 31,
                                            35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 3, 0,   0};
constexpr std::uint8_t LengthExtra64[31] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                            3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 16, 99, 99};
// Distance codes 0..29, and 30 and 31 of Deflate64; in deflate the last two
// are left out of the tables and decode as invalid.
constexpr std::uint16_t DistanceBase[32] = {1,    2,    3,    4,    5,    7,     9,     13,    17,    25,   33,
                                            49,   65,   97,   129,  193,  257,   385,   513,   769,   1025, 1537,
                                            2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577, 32769, 49153};
constexpr std::uint8_t DistanceExtra[32] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6,
                                            7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13, 14, 14};

// What sets the two formats apart.
struct InflateFormat {
  const std::uint16_t* length_base;
  const std::uint8_t* length_extra;
  unsigned distance_codes;   // distance codes with a meaning
  std::size_t history;       // how far back a distance may reach
  std::size_t longest_match;
};
constexpr InflateFormat kDeflate = {LengthBase, LengthExtra, 30, 32768, 258};
constexpr InflateFormat kDeflate64 = {LengthBase64, LengthExtra64, 32, 65536, 65538};
constexpr std::uint8_t CodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

constexpr std::uint32_t BitMask[17] = {0x0000, 0x0001, 0x0003, 0x0007, 0x000F, 0x001F, 0x003F, 0x007F, 0x00FF,
                                       0x01FF, 0x03FF, 0x07FF, 0x0FFF, 0x1FFF, 0x3FFF, 0x7FFF, 0xFFFF};

// Root widths asked of the table builder.
constexpr unsigned kCodeLengthBits = 7;
constexpr unsigned kDynamicLiteralBits = 9;
constexpr unsigned kDynamicDistanceBits = 6;
constexpr unsigned kFixedLiteralBits = 7;
constexpr unsigned kFixedDistanceBits = 5;

}  // namespace

// ---------------------------------------------------------------------------
// Huffman tables
// ---------------------------------------------------------------------------

std::uint32_t HuffmanTableBlocks::Allocate(ExtractHost& host, std::uint32_t slots) {
  const std::size_t first = slots_.size();
  try {
    slots_.resize(first + slots);
  } catch (const std::bad_alloc&) {
    host.RaiseError(msg::kOutOfMemory);
  }
  ++blocks_;
  return static_cast<std::uint32_t>(first);
}

void HuffmanTableBlocks::Release() {
  slots_.clear();
  blocks_ = 0;
}

void FreeHuffmanTables(InflateTables& tables) {
  tables.HuffmanTableList.Release();
  tables.FixedLiteralTable = {};
  tables.FixedDistanceTable = {};
}

int BuildHuffmanTable(HuffmanTableBlocks& list, ExtractHost& host, const std::uint8_t* lengths, unsigned count,
                      unsigned simple_count, const std::uint16_t* base, const std::uint8_t* extra,
                      unsigned base_count, unsigned requested_bits, HuffmanTable& table) {
  constexpr unsigned kMaxLength = 16;
  constexpr unsigned kMaxSymbols = 320;
  table = {};
  if (count > kMaxSymbols) return kCodeOverSubscribed;

  // The end-of-block code must end exactly at a table boundary, so that the
  // last lookup of a block never asks for bits beyond its final code.
  const unsigned eob_length = count > 256 ? lengths[256] : kMaxLength;

  unsigned counts[kMaxLength + 1] = {};
  for (unsigned s = 0; s < count; ++s) {
    if (lengths[s] > kMaxLength) return kCodeOverSubscribed;
    ++counts[lengths[s]];
  }
  if (counts[0] == count) return kCodeComplete;  // empty code set: no table, width 0

  unsigned kmin = 1;
  while (counts[kmin] == 0) ++kmin;
  unsigned kmax = kMaxLength;
  while (counts[kmax] == 0) --kmax;
  unsigned m = std::clamp(requested_bits, kmin, kmax);

  // Kraft check; code space left over becomes dummy codes of the longest
  // length, which decode as invalid.
  int left = 1 << kmin;
  for (unsigned k = kmin; k < kmax; ++k) {
    left -= static_cast<int>(counts[k]);
    if (left < 0) return kCodeOverSubscribed;
    left <<= 1;
  }
  left -= static_cast<int>(counts[kmax]);
  if (left < 0) return kCodeOverSubscribed;

  // Used symbols ordered by length, then by symbol.
  std::uint16_t values[kMaxSymbols];
  unsigned offsets[kMaxLength + 2] = {};
  for (unsigned k = 1; k <= kMaxLength; ++k) offsets[k + 1] = offsets[k] + counts[k];
  for (unsigned s = 0; s < count; ++s) {
    if (lengths[s] != 0) values[offsets[lengths[s]]++] = static_cast<std::uint16_t>(s);
  }
  const unsigned used = count - counts[0];
  counts[kmax] += static_cast<unsigned>(left);

  // Walk the codes in canonical order. `code` is the current code with its
  // bits reversed (the order they arrive in); level h's table starts after
  // `filled` bits and is width[h + 1] bits wide (width[0] stands for the
  // level above the root and is 0).
  unsigned code = 0;
  int h = -1;
  unsigned filled = 0;
  unsigned width[kMaxLength + 2] = {};
  std::uint32_t first_slot[kMaxLength + 1] = {};
  unsigned prefix[kMaxLength + 1] = {};
  unsigned next_value = 0;
  for (unsigned k = kmin; k <= kmax; ++k) {
    for (unsigned after = counts[k]; after-- > 0;) {
      while (k > filled + width[h + 1]) {
        filled += width[h + 1];
        ++h;
        // Take the smallest table that the codes starting here fill; widen
        // while too few codes of this length remain, up to the root width.
        const unsigned limit = std::min(kmax - filled, m);
        unsigned j = k - filled;
        unsigned room = 1u << j;
        if (room > after + 1) {
          room -= after + 1;
          for (;;) {
            ++j;
            if (j >= limit) break;
            room <<= 1;
            if (room <= counts[filled + j]) break;
            room -= counts[filled + j];
          }
        }
        if (filled + j > eob_length && filled < eob_length) j = eob_length - filled;
        width[h + 1] = j;
        first_slot[h] = list.Allocate(host, 1u << j);
        if (h == 0) {
          table.Root = static_cast<std::int32_t>(first_slot[0]);
          prefix[0] = 0;
        } else {
          const unsigned low = code & ((1u << filled) - 1);
          prefix[h] = low;
          THuffmanEntry link;
          link.Op = static_cast<std::uint8_t>(kOpLiteral + j);
          link.Bits = static_cast<std::uint8_t>(width[h]);
          link.Link = first_slot[h];
          list.Slots()[first_slot[h - 1] + (low >> (filled - width[h]))] = link;
        }
      }

      THuffmanEntry slot;
      slot.Bits = static_cast<std::uint8_t>(k - filled);
      if (next_value < used) {
        const unsigned v = values[next_value++];
        if (v < simple_count) {
          slot.Op = v < 256 ? kOpLiteral : kOpEndOfBlock;
          slot.Value = static_cast<std::uint16_t>(v);
        } else if (v - simple_count < base_count) {
          slot.Op = extra[v - simple_count];
          slot.Value = base[v - simple_count];
        }
      }
      THuffmanEntry* level = list.Slots() + first_slot[h];
      for (unsigned t = code >> filled; t < (1u << width[h + 1]); t += 1u << (k - filled)) level[t] = slot;

      unsigned bit = 1u << (k - 1);
      while (code & bit) {
        code ^= bit;
        bit >>= 1;
      }
      code ^= bit;
      while ((code & ((1u << filled) - 1)) != prefix[h]) {
        --h;
        filled -= width[h + 1];
      }
    }
  }
  table.Bits = width[1];
  return (left != 0 && kmax != 1) ? kCodeIncomplete : kCodeComplete;
}

// ---------------------------------------------------------------------------
// The decoder
// ---------------------------------------------------------------------------

namespace {

constexpr std::size_t kW = kWindowSize;
// Three literals and the longest match that the fast stretch may put past
// the window before it looks, plus the widest overrun of a word copy (31 for
// a short match, 15 for a long one), rounded up: 320 for deflate.
constexpr std::size_t OutSlack(const InflateFormat& f) { return f.longest_match + 62; }
// The output buffer holds the history and this many windows one after the
// other, so that the history is slid down once per this many windows
// written instead of after every one.
constexpr std::size_t kWindowsPerSlide = 4;
constexpr std::size_t OutCapacity(const InflateFormat& f) { return f.history + kWindowsPerSlide * kW + OutSlack(f); }
// Quiet bytes the fast stretch needs before it starts an iteration (see
// FastStretch); Deflate64 refills once more per match.
template <bool kWide>
constexpr std::ptrdiff_t kFastMargin = kWide ? 32 : 24;

inline std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// Copies a match of `length` (3..258) bytes from `distance` bytes back.
// Whole words are moved where the source is far enough behind, which may
// write up to 31 bytes past the end; those bytes lie in the future of the
// output and are overwritten before anything reads them. Most matches are
// short, so the first words go without a loop test.
inline void CopyMatch(std::uint8_t* dst, unsigned distance, unsigned length) {
  const std::uint8_t* src = dst - distance;
  std::uint8_t* const end = dst + length;
  if (distance >= 16) {
    std::memcpy(dst, src, 16);
    std::memcpy(dst + 16, src + 16, 16);
    dst += 32;
    src += 32;
    while (dst < end) {
      std::memcpy(dst, src, 16);
      dst += 16;
      src += 16;
    }
  } else if (distance >= 8) {
    std::memcpy(dst, src, 8);
    std::memcpy(dst + 8, src + 8, 8);
    dst += 16;
    src += 16;
    while (dst < end) {
      std::memcpy(dst, src, 8);
      dst += 8;
      src += 8;
    }
  } else if (distance == 1) {
    const std::uint64_t v = src[0] * 0x0101010101010101ull;
    do {
      std::memcpy(dst, &v, 8);
      dst += 8;
    } while (dst < end);
  } else {
    // Distances 2..7 repeat a short pattern: the first word is built from
    // it in a register; after that, the output repeats with the smallest
    // multiple of the distance that is at least a word long, and whole words
    // can be copied from that far back.
    std::uint64_t w = Load64(src) & ((std::uint64_t{1} << (8 * distance)) - 1);
    for (unsigned filled = distance; filled < 8; filled *= 2) w |= w << (8 * filled);
    std::memcpy(dst, &w, 8);
    dst += 8;
    src = dst - (7 / distance + 1) * distance;
    while (dst < end) {
      std::memcpy(dst, src, 8);
      dst += 8;
      src += 8;
    }
  }
}

// ---------------------------------------------------------------------------
// Single-lookup tables of the fast stretch
// ---------------------------------------------------------------------------
//
// Inside the fast stretch every bit a code can ask for is already in the bit
// buffer, so the shape of the block's tables no longer decides anything the
// host sees. There the decoder looks codes up in wider tables derived from
// them, one 32-bit entry per slot, which answer nearly every code with one
// load and tell in the entry itself how many bits to drop, code and extra
// bits together:
//
//   bits 0..7    bits the code takes with its extra bits
//   bits 8..11   the code's own length (where its extra bits start)
//   bit 13       end of block
//   bit 14       literal
//   bit 15       no answer here: a code longer than the table, or an
//                invalid one; walk the block's tables instead
//   bits 16..31  the literal, base length or base distance
//
// A length or distance entry has none of the three flags.

constexpr unsigned kFastLiteralBits = 11;
constexpr unsigned kFastDistanceBits = 8;
constexpr std::uint32_t kFastEndOfBlock = 1u << 13;
constexpr std::uint32_t kFastLiteral = 1u << 14;
constexpr std::uint32_t kFastWalk = 1u << 15;

// The fast entry of a code of `length` bits whose slot is `e`.
inline std::uint32_t FastEntry(const THuffmanEntry& e, unsigned length) {
  if (e.Op == kOpLiteral) return kFastLiteral | static_cast<std::uint32_t>(e.Value) << 16 | length << 8 | length;
  if (e.Op == kOpEndOfBlock) return kFastEndOfBlock | length << 8 | length;
  if (e.Op <= kOpMaxExtra) return static_cast<std::uint32_t>(e.Value) << 16 | length << 8 | (length + e.Op);
  return kFastWalk;
}

// The extra bits of a length or distance entry, which follow its code.
// Both counts are masked to six bits, as the CPU's shifts mask them anyway,
// so no instruction is spent on it: above the code length sit bits 12 and
// 13, which are 0 in such an entry, and then the flags, which fall away.
inline unsigned ExtraValue(std::uint64_t bits, std::uint32_t e) {
  return static_cast<unsigned>((bits & ((std::uint64_t{1} << (e & 63)) - 1)) >> ((e >> 8) & 63));
}

// Fills the 2^fast_bits slots of `fast` from a table of the block. A root
// slot stands for every index with its low bits; a link is followed with
// the index bits above the root where they suffice, that is where the slot
// they reach holds a code that ends within the fast table's width (a slot
// of a shorter code repeats over all values of the bits after it).
void DeriveFastTable(const THuffmanEntry* slots, const HuffmanTable& table, unsigned fast_bits,
                     std::uint32_t* fast) {
  const unsigned size = 1u << fast_bits;
  if (table.Root == kNoTable) {
    std::fill(fast, fast + size, kFastWalk);
    return;
  }
  const unsigned root_size = 1u << table.Bits;
  const unsigned known = fast_bits - table.Bits;  // index bits past the root
  for (unsigned s = 0; s < root_size; ++s) {
    const THuffmanEntry& e = slots[table.Root + s];
    if (e.Op <= kOpLiteral || e.Op == kOpInvalid) {
      const std::uint32_t entry = FastEntry(e, e.Bits);
      for (unsigned i = s; i < size; i += root_size) fast[i] = entry;
    } else {
      const unsigned w = e.Op - kOpLiteral;
      for (unsigned i = s; i < size; i += root_size) {
        const THuffmanEntry& sub = slots[e.Link + ((i >> table.Bits) & BitMask[w])];
        fast[i] = sub.Op <= kOpLiteral && sub.Bits <= known ? FastEntry(sub, table.Bits + sub.Bits) : kFastWalk;
      }
    }
  }
}

// The fast entry of the code at the start of `bits`, which holds all of it,
// found through the block's tables; kFastWalk when the code is invalid.
inline std::uint32_t WalkEntry(const THuffmanEntry* slots, const HuffmanTable& table, std::uint64_t bits) {
  if (table.Root == kNoTable) return kFastWalk;
  const THuffmanEntry* e = slots + table.Root + (bits & BitMask[table.Bits]);
  unsigned used = 0;
  while (e->Op > kOpLiteral) {
    if (e->Op == kOpInvalid) return kFastWalk;
    used += e->Bits;
    const unsigned w = e->Op - kOpLiteral;
    e = slots + e->Link + ((bits >> used) & BitMask[w]);
  }
  return FastEntry(*e, used + e->Bits);
}

class Inflater {
 public:
  Inflater(ExtractContext& ctx, const InflateFormat& format);
  ~Inflater() { Finish(); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // The entry loop: blocks until the last one, Cancel or a failure.
  void Run();

 private:
  // --- Input ---------------------------------------------------------------
  // NeedBits: makes at least n bits available; false after "Bad block" when
  // the entry's data end first.
  bool Need(unsigned n) { return bit_count_ >= n || NeedSlow(n); }
  bool NeedSlow(unsigned n);
  void Drop(unsigned n) {
    bit_buffer_ >>= n;
    bit_count_ -= n;
  }
  // Clears the bits above bit_count_ that a word load left behind.
  void CleanBits() { bit_buffer_ &= bit_count_ >= 64 ? ~0ull : (1ull << bit_count_) - 1; }
  // Fetches one byte through ReadCompressedByte (progress, Cancel, refill).
  int FetchSlow();
  // Hands the bytes taken from InBuf back to the context's counters, or
  // takes the context's position after it moved.
  void Commit();
  void Resync();

  // --- Output --------------------------------------------------------------
  // Writes the full window and slides it into the history. Inside block data
  // a failed write is reported and fails the block; inside a stored block it
  // is raised.
  bool FlushInBlockData();
  void FlushInStored();
  // Moves on to the next window after a write.
  void AdvanceWindow();
  // Hands the window to the context. Idempotent.
  void Finish();

  // --- Blocks ----------------------------------------------------------------
  bool InflateBlock(bool& last);  // false: the entry's decoding ends
  bool InflateStored();
  void InflateFixed();
  bool InflateDynamic();
  // True when the block failed (invalid code, end of input, failed write).
  bool DecodeBlockData(const HuffmanTable& literals, const HuffmanTable& distances);
  // The fast stretch of block data: codes from quiet bytes, looked up in the
  // fast tables, while enough of them are left. It is compiled twice, once
  // for CPUs with BMI2 (shifts by a register without the count in CL),
  // and picked at run time.
  // kWide: Deflate64's codes, which may need more bits than one refill
  // brings, and matches longer than a window.
  enum class Stretch { kRunning, kEnded, kInvalid, kWriteFailed };
  template <bool kWide>
  Stretch FastStretch(const HuffmanTable& literals, const HuffmanTable& distances);
  template <bool kWide>
  Stretch FastStretchPortable(const HuffmanTable& literals, const HuffmanTable& distances);
#ifdef VR_INFLATE_BMI2
  template <bool kWide>
  Stretch FastStretchBmi2(const HuffmanTable& literals, const HuffmanTable& distances);
#endif
  template <bool kWide>
  bool DecodeBlockDataAs(const HuffmanTable& literals, const HuffmanTable& distances);
  // One code of block data, decoded exactly as a byte-at-a-time reader does.
  // 0: go on, 1: end of block, -1: failure.
  int DecodeOneCarefully(const HuffmanTable& literals, const HuffmanTable& distances);
  bool Lookup(const HuffmanTable& table, const THuffmanEntry*& slot);
  int Build(const std::uint8_t* lengths, unsigned count, unsigned simple_count, const std::uint16_t* base,
            const std::uint8_t* extra, unsigned base_count, unsigned bits, HuffmanTable& table) {
    return BuildHuffmanTable(tables_.HuffmanTableList, ctx_.host, lengths, count, simple_count, base, extra,
                             base_count, bits, table);
  }

  ExtractContext& ctx_;
  const InflateFormat& format_;
  const std::size_t history_;   // format_.history
  const std::size_t capacity_;  // bytes of out_
  InflateTables tables_;

  // Bits not yet used, next bit lowest; bit_count_ of them are valid. Above
  // them may sit bits of the next input bytes from a word load: harmless,
  // since those bytes are or'ed in at the same place when they are taken.
  std::uint64_t bit_buffer_ = 0;
  unsigned bit_count_ = 0;

  // InBuf[next_, quiet_end_) may be taken without telling the context;
  // committed_ is where the context's InPos and BytesLeft stand.
  const std::uint8_t* in_base_ = nullptr;
  const std::uint8_t* next_ = nullptr;
  const std::uint8_t* quiet_end_ = nullptr;
  const std::uint8_t* committed_ = nullptr;

  // The window is [window_, window_end_), the history_ bytes before it are
  // the history, and slack follows. out_pos_ - window_ is the window
  // position; it reaches kW only for the moment before a flush (in the
  // fast stretch of Deflate64 a long match may take it past kW, and the
  // windows it filled are written one after the other).
  std::unique_ptr<std::uint8_t[]> out_;
  std::size_t out_pos_;
  std::size_t window_;
  std::size_t window_end_;
  bool finished_ = false;

  // The fast stretch's tables for the current block, and whether they hold
  // the fixed code (which is the same in every fixed block, so they are
  // derived again only after a dynamic block).
  std::uint32_t fast_literals_[1u << kFastLiteralBits];
  std::uint32_t fast_distances_[1u << kFastDistanceBits];
  bool fast_tables_fixed_ = false;
};

Inflater::Inflater(ExtractContext& ctx, const InflateFormat& format)
    : ctx_(ctx),
      format_(format),
      history_(format.history),
      capacity_(OutCapacity(format)),
      out_(new std::uint8_t[capacity_]),
      out_pos_(history_),
      window_(history_),
      window_end_(history_ + kW) {
  std::memset(out_.get(), 0, history_);
  in_base_ = ctx_.InBuf.data();
  Resync();
}

void Inflater::Resync() {
  next_ = committed_ = in_base_ + ctx_.InPos;
  std::int32_t quiet = 0;
  if (!ctx_.Cancel && ctx_.StepBytes > 0) {
    quiet = static_cast<std::int32_t>(
        std::min<std::int64_t>(ctx_.InCount - static_cast<std::int32_t>(ctx_.InPos), ctx_.BytesLeft % ctx_.StepBytes));
    if (quiet < 0) quiet = 0;
  }
  quiet_end_ = next_ + quiet;
}

void Inflater::Commit() {
  ctx_.BytesLeft -= static_cast<std::int32_t>(next_ - committed_);
  ctx_.InPos = static_cast<std::uint16_t>(next_ - in_base_);
  committed_ = next_;
}

int Inflater::FetchSlow() {
  Commit();
  const int b = ctx_.ReadCompressedByte();
  Resync();
  return b;
}

bool Inflater::NeedSlow(unsigned n) {
  CleanBits();
  while (bit_count_ < n) {
    int b;
    if (next_ < quiet_end_) {
      b = *next_++;
    } else {
      b = FetchSlow();
      if (b < 0) {
        ctx_.host.ReportError(msg::kBadBlock);
        return false;
      }
    }
    bit_buffer_ |= static_cast<std::uint64_t>(b) << bit_count_;
    bit_count_ += 8;
  }
  return true;
}

bool Inflater::FlushInBlockData() {
  std::int32_t count = kW;
  if (!ctx_.host.WriteSink(out_.get() + window_, count)) {
    ctx_.host.ReportError(msg::kErrorWritingFile);
    ctx_.WindowPos = 0;
    return false;
  }
  UpdateCRC32(out_.get() + window_, count, ctx_.RunningCRC);
  AdvanceWindow();
  return true;
}

void Inflater::FlushInStored() {
  std::int32_t count = kW;
  if (!ctx_.host.WriteSink(out_.get() + window_, count)) ctx_.host.RaiseError(msg::kErrorWritingFile);
  UpdateCRC32(out_.get() + window_, count, ctx_.RunningCRC);
  AdvanceWindow();
}

void Inflater::AdvanceWindow() {
  window_ += kW;
  if (window_ + kW + OutSlack(format_) > capacity_) {
    // No room for another window: the last history_ bytes become the
    // history at the start, with whatever already ran past them.
    const std::size_t history = window_ - history_;
    std::memmove(out_.get(), out_.get() + history, out_pos_ - history);
    out_pos_ -= history;
    window_ = history_;
  }
  window_end_ = window_ + kW;
}

void Inflater::Finish() {
  if (finished_) return;
  finished_ = true;
  Commit();
  if (ctx_.OutWindow.size() < kW) return;
  // The window as a circular buffer: this pass up to the position, the
  // previous pass after it. A write that failed leaves the full window.
  const std::size_t pos = std::min(out_pos_ - window_, kW);
  std::memcpy(ctx_.OutWindow.data(), out_.get() + window_, pos);
  std::memcpy(ctx_.OutWindow.data() + pos, out_.get() + window_ - kW + pos, kW - pos);
}

void Inflater::Run() {
  bool last = false;
  do {
    if (!InflateBlock(last)) return;
  } while (!last && !ctx_.Cancel);
  Finish();
  FreeHuffmanTables(tables_);
  if (!ctx_.Cancel) ctx_.host.NotifyProgress(100);
}

bool Inflater::InflateBlock(bool& last) {
  if (!Need(1)) return false;
  last = (bit_buffer_ & 1) != 0;
  Drop(1);
  if (!Need(2)) return false;
  const unsigned type = bit_buffer_ & 3;
  Drop(2);
  switch (type) {
    case 0:
      return InflateStored();
    case 1:
      InflateFixed();
      return true;
    case 2:
      return InflateDynamic();
    default:
      break;
  }
  ctx_.host.RaiseError(msg::kBadBlock);  // block type 3
  return false;
}

bool Inflater::InflateStored() {
  Drop(bit_count_ % 8);
  if (!Need(16)) return false;
  std::uint32_t length = bit_buffer_ & 0xFFFF;
  Drop(16);
  if (!Need(16)) return false;
  if (length != (~bit_buffer_ & 0xFFFF)) {
    // A damaged stored block ends the whole run: the window's bytes are
    // dropped unwritten and the run's Cancel flag is raised.
    ctx_.WindowPos = 0;
    ctx_.host.ReportError(msg::kBadBlock);
    ctx_.host.RequestCancel();
    return false;
  }
  Drop(16);

  // First the bytes already in the bit buffer (bit_count_ is a multiple of
  // 8 here), then runs of quiet bytes straight from InBuf, and every other
  // byte through the byte reader.
  CleanBits();
  std::uint8_t* const out = out_.get();
  while (length > 0 && bit_count_ >= 8) {
    out[out_pos_++] = static_cast<std::uint8_t>(bit_buffer_);
    Drop(8);
    --length;
    if (out_pos_ == window_end_) FlushInStored();
  }
  while (length > 0) {
    if (next_ < quiet_end_) {
      const std::size_t n = std::min<std::size_t>(
          {length, static_cast<std::size_t>(quiet_end_ - next_), window_end_ - out_pos_});
      std::memcpy(out + out_pos_, next_, n);
      next_ += n;
      out_pos_ += n;
      length -= static_cast<std::uint32_t>(n);
    } else {
      const int b = FetchSlow();
      if (b < 0) {
        ctx_.host.ReportError(msg::kBadBlock);
        return false;
      }
      out[out_pos_++] = static_cast<std::uint8_t>(b);
      --length;
    }
    if (out_pos_ == window_end_) FlushInStored();
  }
  ctx_.WindowPos = static_cast<std::int32_t>(out_pos_ - window_);
  return true;
}

void Inflater::InflateFixed() {
  if (tables_.FixedLiteralTable.Root == kNoTable) {
    std::uint8_t lengths[288];
    std::fill(lengths, lengths + 144, 8);
    std::fill(lengths + 144, lengths + 256, 9);
    std::fill(lengths + 256, lengths + 280, 7);
    std::fill(lengths + 280, lengths + 288, 8);
    HuffmanTable literals;
    if (Build(lengths, 288, 257, format_.length_base, format_.length_extra, 31, kFixedLiteralBits, literals) !=
        kCodeComplete) {
      tables_.FixedLiteralTable = {};
      ctx_.host.RaiseError(msg::kIncompleteCodeSet);
    }
    // In deflate codes 30 and 31 are left unassigned: incomplete is
    // expected there.
    std::fill(lengths, lengths + 32, 5);
    HuffmanTable distances;
    if (Build(lengths, format_.distance_codes, 0, DistanceBase, DistanceExtra, format_.distance_codes,
              kFixedDistanceBits, distances) > kCodeIncomplete)
      ctx_.host.RaiseError(msg::kIncompleteCodeSet);
    tables_.FixedLiteralTable = literals;
    tables_.FixedDistanceTable = distances;
    tables_.FixedLiteralBits = kFixedLiteralBits;
    tables_.FixedDistanceBits = kFixedDistanceBits;
  }
  const HuffmanTable literals{tables_.FixedLiteralTable.Root, tables_.FixedLiteralBits};
  const HuffmanTable distances{tables_.FixedDistanceTable.Root, tables_.FixedDistanceBits};
  if (DecodeBlockData(literals, distances)) ctx_.host.RaiseError(msg::kBadBlock);
}

bool Inflater::InflateDynamic() {
  if (!Need(5)) return false;
  const unsigned literal_count = 257 + (bit_buffer_ & 31);
  Drop(5);
  if (!Need(5)) return false;
  const unsigned distance_count = 1 + (bit_buffer_ & 31);
  Drop(5);
  if (!Need(4)) return false;
  const unsigned code_length_count = 4 + (bit_buffer_ & 15);
  Drop(4);

  std::uint8_t lengths[288 + 32] = {};
  for (unsigned j = 0; j < code_length_count; ++j) {
    if (!Need(3)) return false;
    lengths[CodeLengthOrder[j]] = static_cast<std::uint8_t>(bit_buffer_ & 7);
    Drop(3);
  }
  HuffmanTable code_lengths;
  if (Build(lengths, 19, 19, nullptr, nullptr, 0, kCodeLengthBits, code_lengths) != kCodeComplete)
    ctx_.host.RaiseError(msg::kIncompleteCodeSet);

  const unsigned total = literal_count + distance_count;
  unsigned have = 0;
  unsigned previous = 0;
  const THuffmanEntry* slots = tables_.HuffmanTableList.Slots();
  while (have < total) {
    if (!Need(code_lengths.Bits)) return false;
    if (code_lengths.Root == kNoTable) ctx_.host.RaiseError(msg::kIncompleteCodeSet);
    const THuffmanEntry& slot = slots[code_lengths.Root + (bit_buffer_ & BitMask[code_lengths.Bits])];
    // Only a lone code-length code of length 1 leaves an unassigned pattern;
    // meeting it is treated like a code from an empty set.
    if (slot.Op == kOpInvalid) ctx_.host.RaiseError(msg::kIncompleteCodeSet);
    Drop(slot.Bits);
    unsigned repeat;
    unsigned value;
    switch (slot.Value) {
      case 16:
        if (!Need(2)) return false;
        repeat = 3 + (bit_buffer_ & 3);
        Drop(2);
        value = previous;
        break;
      case 17:
        if (!Need(3)) return false;
        repeat = 3 + (bit_buffer_ & 7);
        Drop(3);
        value = previous = 0;
        break;
      case 18:
        if (!Need(7)) return false;
        repeat = 11 + (bit_buffer_ & 127);
        Drop(7);
        value = previous = 0;
        break;
      default:
        repeat = 1;
        value = previous = slot.Value;
        break;
    }
    if (have + repeat > total) ctx_.host.RaiseError(msg::kIncompleteCodeSet);
    std::fill(lengths + have, lengths + have + repeat, static_cast<std::uint8_t>(value));
    have += repeat;
  }
  FreeHuffmanTables(tables_);

  HuffmanTable literals;
  if (Build(lengths, literal_count, 257, format_.length_base, format_.length_extra, 31, kDynamicLiteralBits,
            literals) != kCodeComplete)
    ctx_.host.RaiseError(msg::kIncompleteCodeSet);
  HuffmanTable distances;
  if (Build(lengths + literal_count, distance_count, 0, DistanceBase, DistanceExtra, format_.distance_codes,
            kDynamicDistanceBits, distances) != kCodeComplete)
    ctx_.host.RaiseError(msg::kIncompleteCodeSet);
  if (DecodeBlockData(literals, distances)) ctx_.host.RaiseError(msg::kIncompleteCodeSet);
  FreeHuffmanTables(tables_);
  return true;
}

bool Inflater::Lookup(const HuffmanTable& table, const THuffmanEntry*& slot) {
  if (!Need(table.Bits)) return false;
  if (table.Root == kNoTable) return false;
  const THuffmanEntry* slots = tables_.HuffmanTableList.Slots();
  const THuffmanEntry* e = slots + table.Root + (bit_buffer_ & BitMask[table.Bits]);
  while (e->Op > kOpLiteral) {
    if (e->Op == kOpInvalid) return false;
    const unsigned w = e->Op - kOpLiteral;
    Drop(e->Bits);
    if (!Need(w)) return false;
    e = slots + e->Link + (bit_buffer_ & BitMask[w]);
  }
  Drop(e->Bits);
  slot = e;
  return true;
}

int Inflater::DecodeOneCarefully(const HuffmanTable& literals, const HuffmanTable& distances) {
  const THuffmanEntry* e;
  if (!Lookup(literals, e)) return -1;
  std::uint8_t* const out = out_.get();
  if (e->Op == kOpLiteral) {
    out[out_pos_++] = static_cast<std::uint8_t>(e->Value);
    if (out_pos_ == window_end_ && !FlushInBlockData()) return -1;
    return 0;
  }
  if (e->Op == kOpEndOfBlock) return 1;
  if (!Need(e->Op)) return -1;
  unsigned length = e->Value + (bit_buffer_ & BitMask[e->Op]);
  Drop(e->Op);
  if (!Lookup(distances, e)) return -1;
  if (!Need(e->Op)) return -1;
  const unsigned distance = e->Value + (bit_buffer_ & BitMask[e->Op]);
  Drop(e->Op);
  for (; length > 0; --length) {
    out[out_pos_] = out[out_pos_ - distance];
    ++out_pos_;
    if (out_pos_ == window_end_ && !FlushInBlockData()) return -1;
  }
  return 0;
}

template <bool kWide>
inline __attribute__((always_inline)) Inflater::Stretch Inflater::FastStretch(const HuffmanTable& literals,
                                                                              const HuffmanTable& distances) {
  const THuffmanEntry* const slots = tables_.HuffmanTableList.Slots();
  std::uint8_t* const out = out_.get();
  // The stretch runs while at least 24 quiet bytes are left: one
  // iteration refills up to three times before it looks again, each
  // refill taking at most 7 bytes and reading 8. After a refill the buffer
  // holds at least 56 bits, and one code with its extra bits and its
  // distance needs at most 15 + 5 + 15 + 13 = 48, so no code here can need
  // a byte that the careful path would have fetched loudly.
  constexpr std::uint64_t kLiteralMask = (1u << kFastLiteralBits) - 1;
  constexpr std::uint64_t kDistanceMask = (1u << kFastDistanceBits) - 1;
  // The stretch's bit buffer: `bits` as bit_buffer_, and the low six
  // bits of `count` as bit_count_. The bits above those six are left to
  // go stale, so that dropping a code subtracts its whole entry, whose
  // low byte is the number of bits.
  std::uint64_t bits = bit_buffer_;
  std::uint32_t count = bit_count_;
  const std::uint8_t* in = next_;
  const std::uint8_t* const in_end = quiet_end_;
  std::size_t pos = out_pos_;
  std::size_t window_end = window_end_;
  // Tops the buffer up to 56..63 bits: the word at `in` goes in above
  // the bits held (any bits already there from the last load are the
  // same bits), and `in` moves past the whole bytes that now count.
  auto refill = [&] {
    bits |= Load64(in) << (count & 63);
    in += (~count & 63) >> 3;
    count |= 56;
  };
  auto take = [&](std::uint32_t e) {
    bits >>= e & 63;
    count -= e;
  };
  Stretch state = Stretch::kRunning;
  // `e` is always the entry of the next code, looked up ahead so that
  // the load overlaps the copy of a match.
  refill();
  std::uint32_t e = fast_literals_[bits & kLiteralMask];
  do {
    if (e & kFastLiteral) {
      // A literal found here takes at most 11 bits, so four of them fit
      // in what one refill brings.
      take(e);
      out[pos++] = static_cast<std::uint8_t>(e >> 16);
      e = fast_literals_[bits & kLiteralMask];
      if (e & kFastLiteral) {
        take(e);
        out[pos++] = static_cast<std::uint8_t>(e >> 16);
        e = fast_literals_[bits & kLiteralMask];
        if (e & kFastLiteral) {
          take(e);
          out[pos++] = static_cast<std::uint8_t>(e >> 16);
          e = fast_literals_[bits & kLiteralMask];
          if (e & kFastLiteral) {
            take(e);
            out[pos++] = static_cast<std::uint8_t>(e >> 16);
            refill();
            e = fast_literals_[bits & kLiteralMask];
            goto next;
          }
        }
      }
      // At least 23 bits are still held, so `e` is right; the refill
      // makes room for a length and its distance.
      refill();
    }
    if (e & kFastWalk) {
      e = WalkEntry(slots, literals, bits);
      if (e == kFastWalk) {
        state = Stretch::kInvalid;
        break;
      }
      if (e & kFastLiteral) {
        take(e);
        out[pos++] = static_cast<std::uint8_t>(e >> 16);
        refill();
        e = fast_literals_[bits & kLiteralMask];
        goto next;
      }
    }
    if (e & kFastEndOfBlock) {
      take(e);
      state = Stretch::kEnded;
      break;
    }
    {
      const unsigned length = (e >> 16) + ExtraValue(bits, e);
      take(e);
      // Deflate64's length code with its 16 extra bits and a distance with
      // 14 may take 31 + 29 bits: more than one refill guarantees.
      if constexpr (kWide) refill();
      std::uint32_t d = fast_distances_[bits & kDistanceMask];
      if (d & kFastWalk) {
        d = WalkEntry(slots, distances, bits);
        if (d == kFastWalk) {
          state = Stretch::kInvalid;
          break;
        }
      }
      const unsigned distance = (d >> 16) + ExtraValue(bits, d);
      take(d);
      refill();
      e = fast_literals_[bits & kLiteralMask];
      CopyMatch(out + pos, distance, length);
      pos += length;
    }
  next:
    if (pos >= window_end) {
      out_pos_ = pos;
      if (!FlushInBlockData()) {
        state = Stretch::kWriteFailed;
        break;
      }
      pos = out_pos_;
      window_end = window_end_;
      if constexpr (kWide) {
        // A Deflate64 match may fill more windows; a deflate one never does.
        while (pos >= window_end) {
          out_pos_ = pos;
          if (!FlushInBlockData()) {
            state = Stretch::kWriteFailed;
            break;
          }
          pos = out_pos_;
          window_end = window_end_;
        }
        if (state == Stretch::kWriteFailed) break;
      }
    }
  } while (in_end - in >= kFastMargin<kWide>);
  bit_buffer_ = bits;
  bit_count_ = count & 63;
  next_ = in;
  out_pos_ = pos;
  return state;
}

template <bool kWide>
Inflater::Stretch Inflater::FastStretchPortable(const HuffmanTable& literals, const HuffmanTable& distances) {
  return FastStretch<kWide>(literals, distances);
}

#ifdef VR_INFLATE_BMI2
template <bool kWide>
__attribute__((target("bmi2"))) Inflater::Stretch Inflater::FastStretchBmi2(const HuffmanTable& literals,
                                                                            const HuffmanTable& distances) {
  return FastStretch<kWide>(literals, distances);
}
#endif

bool Inflater::DecodeBlockData(const HuffmanTable& literals, const HuffmanTable& distances) {
  return format_.distance_codes > 30 ? DecodeBlockDataAs<true>(literals, distances)
                                     : DecodeBlockDataAs<false>(literals, distances);
}

template <bool kWide>
bool Inflater::DecodeBlockDataAs(const HuffmanTable& literals, const HuffmanTable& distances) {
  const bool fixed = literals.Root != kNoTable && literals.Root == tables_.FixedLiteralTable.Root;
  if (!fixed || !fast_tables_fixed_) {
    const THuffmanEntry* const slots = tables_.HuffmanTableList.Slots();
    DeriveFastTable(slots, literals, kFastLiteralBits, fast_literals_);
    DeriveFastTable(slots, distances, kFastDistanceBits, fast_distances_);
    fast_tables_fixed_ = fixed;
  }
#ifdef VR_INFLATE_BMI2
  static const bool bmi2 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("bmi2") != 0;
  }();
#endif
  for (;;) {
    if (quiet_end_ - next_ >= kFastMargin<kWide>) {
#ifdef VR_INFLATE_BMI2
      const Stretch state =
          bmi2 ? FastStretchBmi2<kWide>(literals, distances) : FastStretchPortable<kWide>(literals, distances);
#else
      const Stretch state = FastStretchPortable<kWide>(literals, distances);
#endif
      if (state == Stretch::kWriteFailed) return true;
      if (state != Stretch::kRunning) {
        // The careful path writes a window the moment it is full, before
        // the next code is looked at; literals decoded since may have filled
        // it here, and it goes out now, ahead of what follows.
        if (out_pos_ >= window_end_ && !FlushInBlockData()) return true;
        if (state == Stretch::kInvalid) return true;
        ctx_.WindowPos = static_cast<std::int32_t>(out_pos_ - window_);
        return false;
      }
    }
    const int r = DecodeOneCarefully(literals, distances);
    if (r < 0) return true;
    if (r > 0) {
      ctx_.WindowPos = static_cast<std::int32_t>(out_pos_ - window_);
      return false;
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Entry point
// ---------------------------------------------------------------------------

namespace {

void RunInflater(ExtractContext& ctx, const InflateFormat& format) {
  Inflater inflater(ctx, format);
  try {
    inflater.Run();
  } catch (const E_RAISE&) {
    // Reported already; the entry ends here and DecodeEntry writes what the
    // window holds.
  }
}

}  // namespace

void Inflate(ExtractContext& ctx) { RunInflater(ctx, kDeflate); }

void Inflate64(ExtractContext& ctx) { RunInflater(ctx, kDeflate64); }

}  // namespace orv
