// The bit writer of the test encoders: bits go out lowest first, each new
// value just above the bits already written, which is the order the older
// methods' reader takes them in. Shannon-Fano codes are the exception: their
// first bit is their most significant, so they have a writer of their own.
#pragma once

#include <cstdint>
#include <vector>

namespace orv::testing::legacy {

class BitWriter {
 public:
  // Writes the low n bits of value, bit 0 first. REQUIRES: n <= 32.
  void Put(std::uint32_t value, int n) {
    for (int i = 0; i < n; ++i) PutBit((value >> i) & 1);
  }
  // Writes the low `length` bits of code, most significant first.
  void PutMsbFirst(std::uint32_t code, int length) {
    for (int i = length - 1; i >= 0; --i) PutBit((code >> i) & 1);
  }
  void PutBit(unsigned bit) {
    if (count_ == 0) out_.push_back(0);
    out_.back() = static_cast<std::uint8_t>(out_.back() | (bit << count_));
    count_ = (count_ + 1) & 7;
  }
  std::size_t BitCount() const { return out_.size() * 8 - (count_ == 0 ? 0 : 8 - count_); }
  // The bytes written so far; the last one padded with zero bits.
  const std::vector<std::uint8_t>& Bytes() const { return out_; }

 private:
  std::vector<std::uint8_t> out_;
  int count_ = 0;  // bits used in the last byte, 0 meaning a new byte is needed
};

}  // namespace orv::testing::legacy
