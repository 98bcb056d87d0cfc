// Inside the Zstandard decoder (RFC 8878): the pieces the frame, entropy and
// sequence files share. Only those files and the decoder's tests include
// this; the rest of the component calls DecodeZstd (Decoders.h).
//
// Every function here works on whole blocks in memory: the frame decoder
// reads a block (at most 128 KB) before anything decodes it, so the hot
// loops never stop for input. Damaged data is reported by throwing
// ZstdCorrupt, which the frame decoder turns into the entry's "Bad block";
// the loops themselves stay free of error paths beyond their bounds checks.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace orv::zstd {

static_assert(std::endian::native == std::endian::little, "bit containers are filled by little-endian word loads");

// Thrown wherever the data contradict the format.
struct ZstdCorrupt {};

// The largest block content the format allows.
constexpr std::size_t kBlockMax = 128 * 1024;
// Bytes every buffer keeps beyond its end, so that literal and match copies
// may move whole 16-byte words and run past what they need.
constexpr std::size_t kSlack = 64;

inline std::uint64_t Load64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// ---------------------------------------------------------------------------
// Backward bit reader
// ---------------------------------------------------------------------------

// The entropy streams of Zstandard are written forwards and read backwards:
// the last byte holds a marker bit above the first bits to read, and each
// value is taken from the most significant end of what is left.
//
// `container_` holds the stream's bytes [pos_, pos_ + 8) as a little-endian
// word, so the next bit to read is its bit 63 - consumed_. Bytes before the
// stream's start count as zero: pos_ may go negative near the start, and
// then the container is assembled byte by byte. Reload moves pos_ back by
// the whole bytes consumed, after which at least 57 bits are ready; callers
// read at most 56 bits between reloads, which keeps every shift below 64.
// Reading past the start yields zeros and makes BitsLeft negative, which the
// callers check once at the end of the stream.
class BackwardBits {
 public:
  // Throws ZstdCorrupt when the stream is empty or its last byte has no
  // marker bit.
  void Init(const std::uint8_t* start, std::size_t size) {
    if (size == 0 || start[size - 1] == 0) throw ZstdCorrupt{};
    start_ = start;
    size_ = static_cast<std::int64_t>(size);
    pos_ = size_ - 8;
    consumed_ = 0;
    Load();
    consumed_ = static_cast<unsigned>(std::countl_zero(start[size - 1])) + 1;
  }
  // The next n bits (0 <= n <= 56 since the last reload), as a number.
  std::uint64_t Read(unsigned n) {
    // Shifting by 1 and then by 63 - n gives 0 for n = 0 without a shift of 64.
    const std::uint64_t v = (container_ << consumed_) >> 1 >> (63 - n);
    consumed_ += n;
    return v;
  }
  // The next n bits without consuming them; 1 <= n.
  unsigned Peek(unsigned n) const { return static_cast<unsigned>((container_ << consumed_) >> (64 - n)); }
  void Skip(unsigned n) { consumed_ += n; }
  void Reload() {
    pos_ -= consumed_ >> 3;
    consumed_ &= 7;
    Load();
  }
  // Bits of the stream not yet read; negative after reading past its start.
  std::int64_t BitsLeft() const { return pos_ * 8 + 64 - static_cast<std::int64_t>(consumed_); }

 private:
  void Load() {
    if (pos_ >= 0) {
      container_ = Load64(start_ + pos_);
      return;
    }
    container_ = 0;
    for (std::int64_t i = 0; i < 8; ++i) {
      const std::int64_t at = pos_ + i;
      if (at >= 0 && at < size_) container_ |= std::uint64_t{start_[at]} << (8 * i);
    }
  }

  const std::uint8_t* start_ = nullptr;
  std::int64_t size_ = 0;
  std::int64_t pos_ = 0;
  std::uint64_t container_ = 0;
  unsigned consumed_ = 0;
};

// ---------------------------------------------------------------------------
// FSE tables
// ---------------------------------------------------------------------------

constexpr unsigned kMaxLiteralLengthLog = 9;
constexpr unsigned kMaxMatchLengthLog = 9;
constexpr unsigned kMaxOffsetLog = 8;
constexpr unsigned kMaxHuffmanWeightLog = 6;
constexpr unsigned kMaxLiteralLengthCode = 35;
constexpr unsigned kMaxMatchLengthCode = 52;
constexpr unsigned kMaxOffsetCode = 31;

// One state of an FSE decoding table: the symbol it emits and how the next
// state is found (base + that many bits read).
struct FseCell {
  std::uint16_t base;
  std::uint8_t symbol;
  std::uint8_t bits;
};

// Normalized counts of an FSE table: -1 for a "less than one" probability.
struct FseCounts {
  std::int16_t count[256];
  unsigned symbols = 0;   // symbols listed
  unsigned log = 0;       // accuracy log
};

// Reads an FSE table description (RFC 8878 4.1.1) from the front of
// [src, src + size); returns the bytes it took. Throws ZstdCorrupt when the
// log exceeds max_log, a symbol exceeds max_symbol, or the counts do not
// add up.
std::size_t ReadFseCounts(const std::uint8_t* src, std::size_t size, unsigned max_log, unsigned max_symbol,
                          FseCounts& counts);
// Spreads the symbols over 2^counts.log cells and gives each cell its next
// state's base and bit count.
void BuildFseCells(const FseCounts& counts, FseCell* cells);

// A state of a sequence table: FSE transition and the symbol's code already
// turned into the value's base and its extra bits, so that decoding a value
// takes one lookup.
struct SequenceCell {
  std::uint16_t next_base;
  std::uint8_t next_bits;
  std::uint8_t extra_bits;
  std::uint32_t value_base;
};

enum class SequenceKind { kLiteralLength, kMatchLength, kOffset };

// A decoding table of one of the three sequence fields, as a block's
// compression modes set it up; `ready` stays false until a block gives it.
struct SequenceTable {
  SequenceCell cells[512];
  unsigned log = 0;
  bool ready = false;
};

// Sets `table` up for `mode` (0 predefined, 1 RLE, 2 FSE description, 3
// repeat) from the front of [src, src + size); returns the bytes taken.
std::size_t ReadSequenceTable(SequenceKind kind, unsigned mode, const std::uint8_t* src, std::size_t size,
                              SequenceTable& table);

// ---------------------------------------------------------------------------
// Huffman literals
// ---------------------------------------------------------------------------

constexpr unsigned kMaxHuffmanBits = 11;

// Direct lookup by the next max_bits bits of a stream: symbol in the high
// byte, code length in the low one.
struct HuffmanTable {
  std::uint16_t cells[1u << kMaxHuffmanBits];
  unsigned max_bits = 0;
  bool ready = false;
};

// Reads a Huffman tree description (RFC 8878 4.2.1) from the front of
// [src, src + size) and builds `table`; returns the bytes taken.
std::size_t ReadHuffmanTable(const std::uint8_t* src, std::size_t size, HuffmanTable& table);
// Decodes `count` literals from one stream, or from four streams after a
// jump table, into `out`. No stream may run out of bits before its last
// literal; bits left over are ignored.
void DecodeHuffmanLiterals(const HuffmanTable& table, const std::uint8_t* src, std::size_t size, bool four_streams,
                           std::uint8_t* out, std::size_t count);

// ---------------------------------------------------------------------------
// Compressed blocks
// ---------------------------------------------------------------------------

// What a frame's compressed blocks hand on to the next: the Huffman table
// (for treeless literals), the three sequence tables (for repeat modes) and
// the repeat offsets.
struct BlockState {
  HuffmanTable huffman;
  SequenceTable literal_lengths;
  SequenceTable offsets;
  SequenceTable match_lengths;
  std::uint32_t repeat[3] = {1, 4, 8};
  std::uint8_t literals[kBlockMax + kSlack];  // decoded literals of the block at hand

  // The state at the start of a frame: no tables, the initial offsets.
  void BeginFrame();
};

// Decodes the compressed block [src, src + size), which must be followed by
// kSlack readable bytes, to `out`. Matches may reach back `history` bytes
// before `out`; the block may write at most `room` bytes, and out + room
// must be followed by kSlack writable bytes. Returns the bytes written.
std::size_t DecodeCompressedBlock(BlockState& state, const std::uint8_t* src, std::size_t size, std::uint8_t* out,
                                  std::size_t history, std::size_t room);

}  // namespace orv::zstd
