// The entropy coders of Zstandard (RFC 8878 section 4): FSE table
// descriptions and their decoding tables, and the Huffman coding of
// literals with its tree description (itself FSE-coded or packed in
// nibbles) and its one- and four-stream bitstreams.
//
// Literals are the hottest loop after the sequences: a block's four
// Huffman streams are decoded side by side, five symbols per stream between
// two reloads of its 64-bit container (five codes of at most 11 bits fit in
// the 57 bits a reload guarantees), so the four independent chains of
// lookups overlap in the processor.
#include <algorithm>

#include "archive/decoders/ZstdInternal.h"

namespace orv::zstd {

// ---------------------------------------------------------------------------
// FSE table descriptions
// ---------------------------------------------------------------------------

namespace {

// Forward bit reader over a table description, lowest bit first. Bits past
// the end read as zero; the caller checks the total at the end.
class ForwardBits {
 public:
  ForwardBits(const std::uint8_t* src, std::size_t size) : src_(src), size_(size) {}
  std::uint32_t Peek32() const {
    std::uint64_t v = 0;
    const std::size_t first = pos_ >> 3;
    for (std::size_t i = 0; i < 5 && first + i < size_; ++i) v |= std::uint64_t{src_[first + i]} << (8 * i);
    return static_cast<std::uint32_t>(v >> (pos_ & 7));
  }
  void Skip(unsigned n) { pos_ += n; }
  std::size_t BytesUsed() const { return (pos_ + 7) >> 3; }

 private:
  const std::uint8_t* src_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace

std::size_t ReadFseCounts(const std::uint8_t* src, std::size_t size, unsigned max_log, unsigned max_symbol,
                          FseCounts& counts) {
  ForwardBits in(src, size);
  const unsigned log = (in.Peek32() & 15) + 5;
  in.Skip(4);
  if (log > max_log) throw ZstdCorrupt{};

  // `remaining` is one more than the probability points still to give out:
  // a value v (count v - 1) is coded in `bits` bits, or in bits - 1 when it
  // falls among the `max` smallest, which is how the description spends
  // only the bits the remaining range needs.
  int remaining = (1 << log) + 1;
  int threshold = 1 << log;
  unsigned bits = log + 1;
  unsigned symbol = 0;
  while (remaining > 1) {
    if (symbol > max_symbol) throw ZstdCorrupt{};
    const std::uint32_t v = in.Peek32();
    const int max = 2 * threshold - 1 - remaining;
    int value;
    if (static_cast<int>(v & static_cast<std::uint32_t>(threshold - 1)) < max) {
      value = static_cast<int>(v & static_cast<std::uint32_t>(threshold - 1));
      in.Skip(bits - 1);
    } else {
      value = static_cast<int>(v & static_cast<std::uint32_t>(2 * threshold - 1));
      if (value >= threshold) value -= max;
      in.Skip(bits);
    }
    const int count = value - 1;
    counts.count[symbol++] = static_cast<std::int16_t>(count);
    remaining -= count < 0 ? -count : count;
    if (remaining < 1) throw ZstdCorrupt{};
    if (count == 0) {
      // A zero count is followed by 2-bit repeat flags: that many more
      // zeros, and another flag after each 3.
      for (;;) {
        const unsigned repeat = in.Peek32() & 3;
        in.Skip(2);
        for (unsigned i = 0; i < repeat; ++i) {
          if (symbol > max_symbol) throw ZstdCorrupt{};
          counts.count[symbol++] = 0;
        }
        if (repeat != 3) break;
      }
    }
    while (remaining < threshold) {
      --bits;
      threshold >>= 1;
    }
  }
  if (remaining != 1 || in.BytesUsed() > size) throw ZstdCorrupt{};
  counts.symbols = symbol;
  counts.log = log;
  return in.BytesUsed();
}

void BuildFseCells(const FseCounts& counts, FseCell* cells) {
  const unsigned size = 1u << counts.log;
  const unsigned mask = size - 1;
  unsigned high = size - 1;
  std::uint16_t next[256];
  // "Less than one" symbols take one cell each from the top; the others are
  // spread with a step that is odd relative to the table size, so it visits
  // every cell once before coming back.
  for (unsigned s = 0; s < counts.symbols; ++s) {
    if (counts.count[s] == -1) {
      cells[high--].symbol = static_cast<std::uint8_t>(s);
      next[s] = 1;
    } else {
      next[s] = static_cast<std::uint16_t>(counts.count[s]);
    }
  }
  const unsigned step = (size >> 1) + (size >> 3) + 3;
  unsigned pos = 0;
  for (unsigned s = 0; s < counts.symbols; ++s) {
    for (int i = 0; i < counts.count[s]; ++i) {
      cells[pos].symbol = static_cast<std::uint8_t>(s);
      do {
        pos = (pos + step) & mask;
      } while (pos > high);
    }
  }
  if (pos != 0) throw ZstdCorrupt{};
  for (unsigned i = 0; i < size; ++i) {
    const unsigned s = cells[i].symbol;
    const unsigned state = next[s]++;
    const unsigned bits = counts.log - static_cast<unsigned>(std::bit_width(state) - 1);
    cells[i].bits = static_cast<std::uint8_t>(bits);
    cells[i].base = static_cast<std::uint16_t>((state << bits) - size);
  }
}

// ---------------------------------------------------------------------------
// Huffman tree description and table
// ---------------------------------------------------------------------------

namespace {

// Decodes the FSE-compressed weights: a table description with an accuracy
// log of at most 6, then one backward stream read by two interleaved states.
// The stream ends when a state update reads past its start; the other state
// then gives the last weight.
unsigned ReadFseWeights(const std::uint8_t* src, std::size_t size, std::uint8_t* weights) {
  FseCounts counts;
  const std::size_t used = ReadFseCounts(src, size, kMaxHuffmanWeightLog, 255, counts);
  FseCell cells[1u << kMaxHuffmanWeightLog];
  BuildFseCells(counts, cells);
  BackwardBits in;
  in.Init(src + used, size - used);
  unsigned state1 = static_cast<unsigned>(in.Read(counts.log));
  unsigned state2 = static_cast<unsigned>(in.Read(counts.log));
  unsigned n = 0;
  for (;;) {
    // Each pass reads at most 12 bits; 255 weights cap the loop.
    in.Reload();
    if (n > 253) throw ZstdCorrupt{};
    weights[n++] = cells[state1].symbol;
    state1 = cells[state1].base + static_cast<unsigned>(in.Read(cells[state1].bits));
    if (in.BitsLeft() < 0) {
      weights[n++] = cells[state2].symbol;
      break;
    }
    weights[n++] = cells[state2].symbol;
    state2 = cells[state2].base + static_cast<unsigned>(in.Read(cells[state2].bits));
    if (in.BitsLeft() < 0) {
      weights[n++] = cells[state1].symbol;
      break;
    }
  }
  return n;
}

}  // namespace

std::size_t ReadHuffmanTable(const std::uint8_t* src, std::size_t size, HuffmanTable& table) {
  if (size < 1) throw ZstdCorrupt{};
  std::uint8_t weights[256];
  unsigned n;
  std::size_t used;
  const unsigned header = src[0];
  if (header < 128) {
    if (header + 1u > size) throw ZstdCorrupt{};
    n = ReadFseWeights(src + 1, header, weights);
    used = 1 + header;
  } else {
    // Weights packed two to a byte, the first in the high nibble.
    n = header - 127;
    used = 1 + (n + 1) / 2;
    if (used > size) throw ZstdCorrupt{};
    for (unsigned i = 0; i < n; ++i) weights[i] = static_cast<std::uint8_t>((src[1 + i / 2] >> (i & 1 ? 0 : 4)) & 15);
  }

  // The last symbol's weight is implied: whatever brings the total of
  // 2^(weight - 1) to the next power of two.
  std::uint32_t total = 0;
  for (unsigned i = 0; i < n; ++i) {
    if (weights[i] > kMaxHuffmanBits) throw ZstdCorrupt{};
    if (weights[i] != 0) total += 1u << (weights[i] - 1);
  }
  if (total == 0) throw ZstdCorrupt{};
  const unsigned max_bits = static_cast<unsigned>(std::bit_width(total));
  if (max_bits > kMaxHuffmanBits) throw ZstdCorrupt{};
  const std::uint32_t left = (1u << max_bits) - total;
  if (!std::has_single_bit(left)) throw ZstdCorrupt{};
  weights[n++] = static_cast<std::uint8_t>(std::bit_width(left));

  // Codes go to symbols by increasing weight, then by symbol; the smallest
  // weight (longest code) starts at code 0. A symbol of weight w covers
  // 2^(w - 1) consecutive cells of the max_bits-wide table.
  unsigned start[kMaxHuffmanBits + 2] = {};
  for (unsigned i = 0; i < n; ++i) start[weights[i]] += 1u << weights[i] >> 1;
  unsigned pos = 0;
  for (unsigned w = 1; w <= max_bits; ++w) {
    const unsigned span = start[w];
    start[w] = pos;
    pos += span;
  }
  for (unsigned s = 0; s < n; ++s) {
    const unsigned w = weights[s];
    if (w == 0) continue;
    const std::uint16_t cell = static_cast<std::uint16_t>(s << 8 | (max_bits + 1 - w));
    const unsigned length = 1u << (w - 1);
    std::fill_n(table.cells + start[w], length, cell);
    start[w] += length;
  }
  table.max_bits = max_bits;
  table.ready = true;
  return used;
}

// ---------------------------------------------------------------------------
// Huffman streams
// ---------------------------------------------------------------------------

namespace {

inline std::uint8_t DecodeSymbol(const HuffmanTable& table, BackwardBits& in) {
  const std::uint16_t cell = table.cells[in.Peek(table.max_bits)];
  in.Skip(cell & 0xFF);
  return static_cast<std::uint8_t>(cell >> 8);
}

void FinishStream(const HuffmanTable& table, BackwardBits& in, std::uint8_t* out, std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to; ++i) {
    in.Reload();
    out[i] = DecodeSymbol(table, in);
  }
  // A stream must not run dry; bits left over are tolerated, as libzstd
  // tolerates them, so that what one decoder reads the other reads too.
  if (in.BitsLeft() < 0) throw ZstdCorrupt{};
}

}  // namespace

void DecodeHuffmanLiterals(const HuffmanTable& table, const std::uint8_t* src, std::size_t size, bool four_streams,
                           std::uint8_t* out, std::size_t count) {
  if (!table.ready) throw ZstdCorrupt{};
  if (!four_streams) {
    BackwardBits in;
    in.Init(src, size);
    std::size_t i = 0;
    for (; i + 5 <= count; i += 5) {
      in.Reload();
      out[i] = DecodeSymbol(table, in);
      out[i + 1] = DecodeSymbol(table, in);
      out[i + 2] = DecodeSymbol(table, in);
      out[i + 3] = DecodeSymbol(table, in);
      out[i + 4] = DecodeSymbol(table, in);
    }
    FinishStream(table, in, out, i, count);
    return;
  }

  // A jump table of three 16-bit stream sizes; the fourth stream takes the
  // rest. Each of the first three streams regenerates a quarter of the
  // literals, rounded up; the last the remainder.
  if (size < 6) throw ZstdCorrupt{};
  const std::size_t s1 = src[0] | std::size_t{src[1]} << 8;
  const std::size_t s2 = src[2] | std::size_t{src[3]} << 8;
  const std::size_t s3 = src[4] | std::size_t{src[5]} << 8;
  if (6 + s1 + s2 + s3 > size) throw ZstdCorrupt{};
  const std::size_t s4 = size - 6 - s1 - s2 - s3;
  const std::size_t segment = (count + 3) / 4;
  if (3 * segment > count) throw ZstdCorrupt{};
  const std::size_t last = count - 3 * segment;

  BackwardBits in[4];
  in[0].Init(src + 6, s1);
  in[1].Init(src + 6 + s1, s2);
  in[2].Init(src + 6 + s1 + s2, s3);
  in[3].Init(src + 6 + s1 + s2 + s3, s4);
  std::uint8_t* o0 = out;
  std::uint8_t* o1 = out + segment;
  std::uint8_t* o2 = out + 2 * segment;
  std::uint8_t* o3 = out + 3 * segment;
  std::size_t i = 0;
  for (; i + 5 <= last; i += 5) {
    in[0].Reload();
    in[1].Reload();
    in[2].Reload();
    in[3].Reload();
    for (std::size_t k = 0; k < 5; ++k) {
      o0[i + k] = DecodeSymbol(table, in[0]);
      o1[i + k] = DecodeSymbol(table, in[1]);
      o2[i + k] = DecodeSymbol(table, in[2]);
      o3[i + k] = DecodeSymbol(table, in[3]);
    }
  }
  FinishStream(table, in[0], o0, i, segment);
  FinishStream(table, in[1], o1, i, segment);
  FinishStream(table, in[2], o2, i, segment);
  FinishStream(table, in[3], o3, i, last);
}

}  // namespace orv::zstd
