// Helpers for the inflate tests: a bit writer for hand-built deflate
// streams, a host that logs every progress report, write and error in one
// sequence (and can be told to hand out the archive a byte at a time, which
// keeps the decoder on its byte-at-a-time path), and a runner that decodes
// one entry as DecodeEntry does: Inflate, then the final window write.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "archive/decoders/Decoders.h"
#include "tests/support/MemoryHost.h"

namespace orv::testing {

// Writes bits lowest first, as deflate packs them; Huffman codes go most
// significant bit first.
class BitWriter {
 public:
  void Put(std::uint32_t value, unsigned count) {
    for (unsigned i = 0; i < count; ++i) PutBit((value >> i) & 1);
  }
  void PutCode(std::uint32_t code, unsigned length) {
    for (unsigned i = length; i-- > 0;) PutBit((code >> i) & 1);
  }
  void AlignToByte() {
    while (used_ != 0) PutBit(0);
  }
  void PutBytes(const std::vector<std::uint8_t>& data) {
    AlignToByte();
    bytes_.insert(bytes_.end(), data.begin(), data.end());
  }
  std::vector<std::uint8_t> Bytes() const { return bytes_; }

 private:
  void PutBit(unsigned bit) {
    if (used_ == 0) bytes_.push_back(0);
    bytes_.back() = static_cast<std::uint8_t>(bytes_.back() | (bit << used_));
    used_ = (used_ + 1) % 8;
  }
  std::vector<std::uint8_t> bytes_;
  unsigned used_ = 0;
};

// The canonical codes of a list of code lengths (deflate's rule).
inline std::vector<std::uint32_t> CanonicalCodes(const std::vector<std::uint8_t>& lengths) {
  unsigned count[17] = {};
  for (auto l : lengths) ++count[l];
  count[0] = 0;
  std::uint32_t next[17] = {};
  std::uint32_t code = 0;
  for (unsigned bits = 1; bits <= 16; ++bits) {
    code = (code + count[bits - 1]) << 1;
    next[bits] = code;
  }
  std::vector<std::uint32_t> codes(lengths.size());
  for (std::size_t s = 0; s < lengths.size(); ++s)
    if (lengths[s] != 0) codes[s] = next[lengths[s]]++;
  return codes;
}

// A Huffman code set for writing: lengths and their canonical codes.
struct CodeSet {
  explicit CodeSet(std::vector<std::uint8_t> l) : lengths(std::move(l)), codes(CanonicalCodes(lengths)) {}
  void Write(BitWriter& w, unsigned symbol) const { w.PutCode(codes.at(symbol), lengths.at(symbol)); }
  std::vector<std::uint8_t> lengths;
  std::vector<std::uint32_t> codes;
};

// Writes a dynamic block header for the given literal/length and distance
// lengths, every length sent as a plain code-length symbol with a 4-bit
// code (symbols 0..15 all of length 4, 16..18 unused).
inline void WriteDynamicHeader(BitWriter& w, bool last, const std::vector<std::uint8_t>& literal_lengths,
                               const std::vector<std::uint8_t>& distance_lengths) {
  w.Put(last ? 1 : 0, 1);
  w.Put(2, 2);
  w.Put(static_cast<std::uint32_t>(literal_lengths.size() - 257), 5);
  w.Put(static_cast<std::uint32_t>(distance_lengths.size() - 1), 5);
  w.Put(19 - 4, 4);
  static const unsigned order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  for (unsigned symbol : order) w.Put(symbol < 16 ? 4 : 0, 3);
  for (auto l : literal_lengths) w.PutCode(l, 4);
  for (auto l : distance_lengths) w.PutCode(l, 4);
}

// Length and distance symbols with their extra bits (RFC 1951 3.2.5).
inline void WriteMatch(BitWriter& w, const CodeSet& literals, const CodeSet& distances, unsigned length,
                       unsigned distance) {
  static const unsigned length_base[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static const unsigned length_extra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                            2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  static const unsigned distance_base[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                             33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                             1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
  unsigned l = 28;
  while (length_base[l] > length) --l;
  literals.Write(w, 257 + l);
  w.Put(length - length_base[l], length_extra[l]);
  unsigned d = 29;
  while (distance_base[d] > distance) --d;
  distances.Write(w, d);
  w.Put(distance - distance_base[d], d < 4 ? 0 : d / 2 - 1);
}

// The fixed code of deflate.
inline const CodeSet& FixedLiterals() {
  static const CodeSet set([] {
    std::vector<std::uint8_t> l(288, 8);
    std::fill(l.begin() + 144, l.begin() + 256, 9);
    std::fill(l.begin() + 256, l.begin() + 280, 7);
    return l;
  }());
  return set;
}
inline const CodeSet& FixedDistances() {
  static const CodeSet set(std::vector<std::uint8_t>(30, 5));
  return set;
}

// A host that keeps one log of what the decoder told it, in order: "p<n>"
// for a progress report, "w<n>" for a write, "e<n>" for a reported or raised
// error. With chunk 1 the archive is handed out one byte per read.
class LoggingHost : public MemoryHost {
 public:
  using MemoryHost::MemoryHost;
  std::int32_t ReadArchive(std::uint8_t* buffer, std::int32_t count) override {
    return MemoryHost::ReadArchive(buffer, read_chunk > 0 && count > read_chunk ? read_chunk : count);
  }
  bool WriteSink(const std::uint8_t* buffer, std::int32_t& count) override {
    log.push_back("w" + std::to_string(count));
    const bool ok = MemoryHost::WriteSink(buffer, count);
    if (cancel_on_write != nullptr) *cancel_on_write = true;
    return ok;
  }
  void NotifyProgress(std::uint8_t percent) override {
    log.push_back("p" + std::to_string(percent));
    MemoryHost::NotifyProgress(percent);
  }
  void ReportError(int number) override {
    log.push_back("e" + std::to_string(number));
    MemoryHost::ReportError(number);
  }
  [[noreturn]] void RaiseError(int number) override {
    log.push_back("e" + std::to_string(number));
    MemoryHost::RaiseError(number);
  }

  std::int32_t read_chunk = 0;
  bool* cancel_on_write = nullptr;  // set after every write when given
  std::vector<std::string> log;
};

// One deflated entry decoded over memory, the way DecodeEntry does it.
struct InflateRun {
  explicit InflateRun(std::vector<std::uint8_t> compressed, std::uint8_t progress_step = 10)
      : size(static_cast<std::int32_t>(compressed.size())), host(std::move(compressed)), ctx(host, cancel),
        step(progress_step) {
    host.cancel_flag = &cancel;
  }

  InflateRun& Go() {
    ctx.BeginEntry(size, 0, false, step);
    try {
      Inflate(ctx);
    } catch (const MemoryHost::Raised&) {
      // The test host raises its own exception type; DecodeEntry absorbs it.
    }
    try {
      ctx.FlushWindow();
    } catch (const MemoryHost::Raised&) {
    }
    return *this;
  }
  std::uint32_t Crc() const { return ~ctx.RunningCRC; }

  std::int32_t size;
  bool cancel = false;
  LoggingHost host;
  ExtractContext ctx;
  std::uint8_t step;
};

inline std::uint32_t ZlibCrc(const std::vector<std::uint8_t>& data) {
  return static_cast<std::uint32_t>(crc32(0L, data.data(), static_cast<uInt>(data.size())));
}

}  // namespace orv::testing
