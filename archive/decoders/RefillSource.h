// Where a range decoder's bytes come from once the stretch it holds is used
// up, and the stretch an entry gives: its compressed bytes, read through the
// extraction context a block at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "archive/zip/ExtractContext.h"

namespace orv {

// Refill gives the next stretch [next, end), or returns false at the end of
// the input.
struct RefillSource {
  virtual ~RefillSource() = default;
  virtual bool Refill(const std::uint8_t*& next, const std::uint8_t*& end) = 0;
};

class EntryRefillSource : public RefillSource {
 public:
  explicit EntryRefillSource(ExtractContext& ctx) : ctx_(ctx), buffer_(new std::uint8_t[kSize]) {}
  bool Refill(const std::uint8_t*& next, const std::uint8_t*& end) override {
    const std::int32_t n = ctx_.ReadCompressedBlock(buffer_.get(), kSize);
    next = buffer_.get();
    end = next + n;
    return n > 0;
  }
  // Reads the `count` bytes of a method's header that come before its coded
  // data, leaving in [next, end) what is left of the stretch read. False
  // when the entry ends first.
  bool ReadHeader(std::uint8_t* out, std::size_t count, const std::uint8_t*& next, const std::uint8_t*& end) {
    next = end = nullptr;
    for (std::size_t i = 0; i < count; ++i) {
      if (next == end && !Refill(next, end)) return false;
      out[i] = *next++;
    }
    return true;
  }

 private:
  static constexpr std::int32_t kSize = 1 << 16;
  ExtractContext& ctx_;
  std::unique_ptr<std::uint8_t[]> buffer_;
};

}  // namespace orv
