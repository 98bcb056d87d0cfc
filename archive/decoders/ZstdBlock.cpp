// A compressed block of Zstandard (RFC 8878 section 3.1.1.3): its literals
// section, its sequences section with the three FSE-coded fields, and the
// execution of the sequences into the frame's output.
//
// Sequences are decoded and executed in one pass, without a list between
// the two. Each sequence table cell carries the field's base value and
// extra-bit count along with the FSE transition, so a field costs one
// lookup. Copies move 16-byte words and may run past their end: the
// literals and the output both have kSlack bytes beyond their limits, and
// whatever a copy writes past its end is overwritten by the next one.
#include <algorithm>

#include "archive/decoders/ZstdInternal.h"

namespace orv::zstd {

// ---------------------------------------------------------------------------
// Sequence tables
// ---------------------------------------------------------------------------

namespace {

struct CodeValue {
  std::uint32_t base;
  std::uint8_t extra;
};

// Literal length codes 0..35 and match length codes 0..52 (RFC 8878
// 3.1.1.3.2.1.1); offset code c stands for 2^c plus c extra bits.
constexpr CodeValue kLiteralLengthCodes[36] = {
    {0, 0},     {1, 0},     {2, 0},     {3, 0},     {4, 0},     {5, 0},     {6, 0},     {7, 0},     {8, 0},
    {9, 0},     {10, 0},    {11, 0},    {12, 0},    {13, 0},    {14, 0},    {15, 0},    {16, 1},    {18, 1},
    {20, 1},    {22, 1},    {24, 2},    {28, 2},    {32, 3},    {40, 3},    {48, 4},    {64, 6},    {128, 7},
    {256, 8},   {512, 9},   {1024, 10}, {2048, 11}, {4096, 12}, {8192, 13}, {16384, 14}, {32768, 15}, {65536, 16}};
constexpr CodeValue kMatchLengthCodes[53] = {
    {3, 0},     {4, 0},     {5, 0},     {6, 0},     {7, 0},      {8, 0},      {9, 0},      {10, 0},    {11, 0},
    {12, 0},    {13, 0},    {14, 0},    {15, 0},    {16, 0},     {17, 0},     {18, 0},     {19, 0},    {20, 0},
    {21, 0},    {22, 0},    {23, 0},    {24, 0},    {25, 0},     {26, 0},     {27, 0},     {28, 0},    {29, 0},
    {30, 0},    {31, 0},    {32, 0},    {33, 0},    {34, 0},     {35, 1},     {37, 1},     {39, 1},    {41, 1},
    {43, 2},    {47, 2},    {51, 3},    {59, 3},    {67, 4},     {83, 4},     {99, 5},     {131, 7},   {259, 8},
    {515, 9},   {1027, 10}, {2051, 11}, {4099, 12}, {8195, 13}, {16387, 14}, {32771, 15}, {65539, 16}};

// The predefined distributions (RFC 8878 3.1.1.3.2.2).
constexpr std::int16_t kDefaultLiteralLengths[36] = {4, 3, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 2, 1, 1, 1, 2, 2,
                                                     2, 2, 2, 2, 2, 2, 2, 3, 2, 1, 1, 1, 1, 1, -1, -1, -1, -1};
constexpr std::int16_t kDefaultMatchLengths[53] = {1, 4, 3, 2, 2, 2, 2, 2, 2, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                                   1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1,
                                                   1, 1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1, -1, -1};
constexpr std::int16_t kDefaultOffsets[29] = {1, 1, 1, 1, 1, 1, 2, 2, 2, 1, 1, 1, 1, 1, 1,
                                              1, 1, 1, 1, 1, 1, 1, 1, 1, -1, -1, -1, -1, -1};

CodeValue ValueOfCode(SequenceKind kind, unsigned code) {
  switch (kind) {
    case SequenceKind::kLiteralLength:
      return kLiteralLengthCodes[code];
    case SequenceKind::kMatchLength:
      return kMatchLengthCodes[code];
    case SequenceKind::kOffset:
      break;
  }
  return {std::uint32_t{1} << code, static_cast<std::uint8_t>(code)};
}

void FillSequenceTable(SequenceKind kind, const FseCounts& counts, SequenceTable& table) {
  FseCell cells[512];
  BuildFseCells(counts, cells);
  for (unsigned i = 0; i < (1u << counts.log); ++i) {
    const CodeValue v = ValueOfCode(kind, cells[i].symbol);
    table.cells[i] = {cells[i].base, cells[i].bits, v.extra, v.base};
  }
  table.log = counts.log;
  table.ready = true;
}

}  // namespace

std::size_t ReadSequenceTable(SequenceKind kind, unsigned mode, const std::uint8_t* src, std::size_t size,
                              SequenceTable& table) {
  const unsigned max_code = kind == SequenceKind::kLiteralLength ? kMaxLiteralLengthCode
                            : kind == SequenceKind::kMatchLength ? kMaxMatchLengthCode
                                                                 : kMaxOffsetCode;
  const unsigned max_log = kind == SequenceKind::kLiteralLength ? kMaxLiteralLengthLog
                           : kind == SequenceKind::kMatchLength ? kMaxMatchLengthLog
                                                                : kMaxOffsetLog;
  switch (mode) {
    case 0: {
      FseCounts counts;
      const std::int16_t* defaults = kind == SequenceKind::kLiteralLength ? kDefaultLiteralLengths
                                     : kind == SequenceKind::kMatchLength ? kDefaultMatchLengths
                                                                          : kDefaultOffsets;
      counts.symbols = kind == SequenceKind::kLiteralLength ? 36 : kind == SequenceKind::kMatchLength ? 53 : 29;
      counts.log = kind == SequenceKind::kOffset ? 5 : 6;
      std::copy_n(defaults, counts.symbols, counts.count);
      FillSequenceTable(kind, counts, table);
      return 0;
    }
    case 1: {
      // One symbol for every sequence: a one-cell table that reads no bits.
      if (size < 1 || src[0] > max_code) throw ZstdCorrupt{};
      const CodeValue v = ValueOfCode(kind, src[0]);
      table.cells[0] = {0, 0, v.extra, v.base};
      table.log = 0;
      table.ready = true;
      return 1;
    }
    case 2: {
      FseCounts counts;
      const std::size_t used = ReadFseCounts(src, size, max_log, max_code, counts);
      FillSequenceTable(kind, counts, table);
      return used;
    }
    default:
      if (!table.ready) throw ZstdCorrupt{};
      return 0;
  }
}

void BlockState::BeginFrame() {
  huffman.ready = false;
  literal_lengths.ready = false;
  offsets.ready = false;
  match_lengths.ready = false;
  repeat[0] = 1;
  repeat[1] = 4;
  repeat[2] = 8;
}

// ---------------------------------------------------------------------------
// Copies
// ---------------------------------------------------------------------------

namespace {

inline void Copy16(std::uint8_t* dst, const std::uint8_t* src) { std::memcpy(dst, src, 16); }

// Copies `length` bytes in 16-byte words; may write up to 15 bytes more.
// REQUIRES: dst is at least 16 bytes past src, or the ranges are apart.
inline void WildCopy(std::uint8_t* dst, const std::uint8_t* src, std::size_t length) {
  std::uint8_t* const end = dst + length;
  do {
    Copy16(dst, src);
    dst += 16;
    src += 16;
  } while (dst < end);
}

// A match whose source overlaps its destination closer than 16 bytes. For
// offsets below 8 the first bytes are copied one by one until the pattern
// repeats at a distance of 8 or more (a multiple of the offset); from then
// on 8-byte words copied from that distance continue the same pattern.
inline void CopyCloseMatch(std::uint8_t* op, std::size_t offset, std::size_t length) {
  const std::uint8_t* match = op - offset;
  if (offset >= 8) {
    for (std::size_t j = 0; j < length; j += 8) std::memcpy(op + j, match + j, 8);
    return;
  }
  const std::size_t distance = offset * ((8 + offset - 1) / offset);
  const std::size_t first = std::min(distance, length);
  for (std::size_t j = 0; j < first; ++j) op[j] = match[j];
  for (std::size_t j = distance; j < length; j += 8) std::memcpy(op + j, op + j - distance, 8);
}

}  // namespace

// ---------------------------------------------------------------------------
// The block
// ---------------------------------------------------------------------------

std::size_t DecodeCompressedBlock(BlockState& state, const std::uint8_t* src, std::size_t size, std::uint8_t* out,
                                  std::size_t history, std::size_t room) {
  // --- Literals section -----------------------------------------------------
  if (size < 1) throw ZstdCorrupt{};
  const unsigned type = src[0] & 3;
  const unsigned format = (src[0] >> 2) & 3;
  const std::uint8_t* literals;
  std::size_t literal_count;
  std::size_t pos;
  if (type < 2) {
    std::size_t header;
    switch (format) {
      case 1:
        header = 2;
        break;
      case 3:
        header = 3;
        break;
      default:
        header = 1;
    }
    if (header > size) throw ZstdCorrupt{};
    if (header == 1) {
      literal_count = src[0] >> 3;
    } else if (header == 2) {
      literal_count = (src[0] >> 4) | std::size_t{src[1]} << 4;
    } else {
      literal_count = (src[0] >> 4) | std::size_t{src[1]} << 4 | std::size_t{src[2]} << 12;
    }
    if (literal_count > kBlockMax) throw ZstdCorrupt{};
    if (type == 0) {
      // Raw literals are used where they lie: the block is followed by slack.
      if (header + literal_count > size) throw ZstdCorrupt{};
      literals = src + header;
      pos = header + literal_count;
    } else {
      if (header + 1 > size) throw ZstdCorrupt{};
      std::memset(state.literals, src[header], literal_count);
      literals = state.literals;
      pos = header + 1;
    }
  } else {
    const std::size_t header = format < 2 ? 3 : format == 2 ? 4 : 5;
    const unsigned bits = format < 2 ? 10 : format == 2 ? 14 : 18;
    if (header > size) throw ZstdCorrupt{};
    std::uint64_t fields = 0;
    for (std::size_t i = 0; i < header; ++i) fields |= std::uint64_t{src[i]} << (8 * i);
    const std::uint64_t mask = (std::uint64_t{1} << bits) - 1;
    literal_count = static_cast<std::size_t>((fields >> 4) & mask);
    const std::size_t compressed = static_cast<std::size_t>((fields >> (4 + bits)) & mask);
    if (literal_count > kBlockMax || header + compressed > size) throw ZstdCorrupt{};
    const std::uint8_t* streams = src + header;
    std::size_t stream_size = compressed;
    if (type == 2) {
      const std::size_t used = ReadHuffmanTable(streams, stream_size, state.huffman);
      streams += used;
      stream_size -= used;
    }
    DecodeHuffmanLiterals(state.huffman, streams, stream_size, format != 0, state.literals, literal_count);
    literals = state.literals;
    pos = header + compressed;
  }

  // --- Sequences section header and tables -----------------------------------
  if (pos >= size) throw ZstdCorrupt{};
  std::size_t sequences = src[pos++];
  if (sequences >= 128) {
    if (sequences < 255) {
      if (pos + 1 > size) throw ZstdCorrupt{};
      sequences = ((sequences - 128) << 8) + src[pos];
      pos += 1;
    } else {
      if (pos + 2 > size) throw ZstdCorrupt{};
      sequences = (src[pos] | std::size_t{src[pos + 1]} << 8) + 0x7F00;
      pos += 2;
    }
  }
  if (sequences == 0) {
    // Literals only; nothing may follow the section header.
    if (pos != size || literal_count > room) throw ZstdCorrupt{};
    std::memcpy(out, literals, literal_count);
    return literal_count;
  }
  if (pos >= size) throw ZstdCorrupt{};
  const unsigned modes = src[pos++];
  if ((modes & 3) != 0) throw ZstdCorrupt{};
  pos += ReadSequenceTable(SequenceKind::kLiteralLength, modes >> 6, src + pos, size - pos, state.literal_lengths);
  pos += ReadSequenceTable(SequenceKind::kOffset, (modes >> 4) & 3, src + pos, size - pos, state.offsets);
  pos += ReadSequenceTable(SequenceKind::kMatchLength, (modes >> 2) & 3, src + pos, size - pos, state.match_lengths);

  // --- Sequences --------------------------------------------------------------
  const SequenceCell* const ll_cells = state.literal_lengths.cells;
  const SequenceCell* const of_cells = state.offsets.cells;
  const SequenceCell* const ml_cells = state.match_lengths.cells;
  BackwardBits in;
  in.Init(src + pos, size - pos);
  unsigned ll_state = static_cast<unsigned>(in.Read(state.literal_lengths.log));
  unsigned of_state = static_cast<unsigned>(in.Read(state.offsets.log));
  unsigned ml_state = static_cast<unsigned>(in.Read(state.match_lengths.log));

  std::uint8_t* op = out;
  std::uint8_t* const oend = out + room;
  const std::uint8_t* lp = literals;
  const std::uint8_t* const lend = literals + literal_count;
  const std::uint8_t* const oldest = out - history;  // the earliest byte a match may copy
  std::size_t rep0 = state.repeat[0];
  std::size_t rep1 = state.repeat[1];
  std::size_t rep2 = state.repeat[2];

  // Sequences are decoded kAhead ahead of their execution. Where each
  // one's match will come from is known as soon as it is decoded (the
  // output position then is the sum of the lengths before it), so its
  // source is prefetched while the sequences before it are copied: on data
  // with far matches, the copies no longer wait for memory one by one.
  constexpr std::size_t kAhead = 8;  // a power of two: slots are n % kAhead
  struct Sequence {
    std::size_t literal_length;
    std::size_t match_length;
    std::size_t offset;
  };
  Sequence ring[kAhead];
  // Output bytes of every sequence decoded so far; the address is only a
  // hint to the processor, so it is formed as an integer.
  std::size_t decoded_end = 0;
  const std::uintptr_t out_address = reinterpret_cast<std::uintptr_t>(out);

  // Inlined into both loops below: a call per sequence would cost as much
  // as a short sequence's copies.
  auto decode = [&](std::size_t n) __attribute__((always_inline)) {
    const SequenceCell ll = ll_cells[ll_state];
    const SequenceCell of = of_cells[of_state];
    const SequenceCell ml = ml_cells[ml_state];
    // Offset (up to 31 extra bits) and match length (up to 16) fit one
    // reload; the literal length (16) and the three state updates (26) the
    // next.
    in.Reload();
    const std::size_t offset_value = of.value_base + in.Read(of.extra_bits);
    const std::size_t match_length = ml.value_base + in.Read(ml.extra_bits);
    in.Reload();
    const std::size_t literal_length = ll.value_base + in.Read(ll.extra_bits);

    // Offset values 1 to 3 name the repeat offsets, shifted by one when the
    // sequence has no literals (then 3 means the latest offset less one).
    // An offset used from the list moves to its front.
    std::size_t offset;
    if (offset_value > 3) {
      offset = offset_value - 3;
      rep2 = rep1;
      rep1 = rep0;
      rep0 = offset;
    } else {
      const std::size_t index = offset_value - 1 + (literal_length == 0 ? 1 : 0);
      if (index == 0) {
        offset = rep0;
      } else {
        offset = index == 1 ? rep1 : index == 2 ? rep2 : rep0 - 1;
        if (index != 1) rep2 = rep1;
        rep1 = rep0;
        rep0 = offset;
      }
    }

    if (n + 1 < sequences) {
      ll_state = ll.next_base + static_cast<unsigned>(in.Read(ll.next_bits));
      ml_state = ml.next_base + static_cast<unsigned>(in.Read(ml.next_bits));
      of_state = of.next_base + static_cast<unsigned>(in.Read(of.next_bits));
    }
    decoded_end += literal_length;
    __builtin_prefetch(reinterpret_cast<const void*>(out_address + decoded_end - offset));
    decoded_end += match_length;
    ring[n % kAhead] = {literal_length, match_length, offset};
  };

  std::size_t decoded = 0;
  for (; decoded < std::min(kAhead, sequences); ++decoded) decode(decoded);
  for (std::size_t n = 0; n < sequences; ++n) {
    const Sequence s = ring[n % kAhead];
    if (decoded < sequences) decode(decoded++);
    const std::size_t literal_length = s.literal_length;
    const std::size_t match_length = s.match_length;
    const std::size_t offset = s.offset;

    if (literal_length > static_cast<std::size_t>(lend - lp) ||
        literal_length + match_length > static_cast<std::size_t>(oend - op))
      throw ZstdCorrupt{};
    Copy16(op, lp);
    if (literal_length > 16) WildCopy(op + 16, lp + 16, literal_length - 16);
    op += literal_length;
    lp += literal_length;

    if (offset == 0 || offset > static_cast<std::size_t>(op - oldest)) throw ZstdCorrupt{};
    if (offset >= 16) {
      WildCopy(op, op - offset, match_length);
    } else {
      CopyCloseMatch(op, offset, match_length);
    }
    op += match_length;
  }
  if (in.BitsLeft() != 0) throw ZstdCorrupt{};

  const std::size_t rest = static_cast<std::size_t>(lend - lp);
  if (rest > static_cast<std::size_t>(oend - op)) throw ZstdCorrupt{};
  std::memcpy(op, lp, rest);
  op += rest;
  state.repeat[0] = static_cast<std::uint32_t>(rep0);
  state.repeat[1] = static_cast<std::uint32_t>(rep1);
  state.repeat[2] = static_cast<std::uint32_t>(rep2);
  return static_cast<std::size_t>(op - out);
}

}  // namespace orv::zstd
