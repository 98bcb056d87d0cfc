// The integrity checks an xz block may carry beside CRC-32 (which is ZIP's
// and lives in ExtractContext): CRC-64 with the ECMA-182 polynomial, and
// SHA-256 as FIPS 180-4 defines it. They guard against damage, not
// tampering; nothing here is used as a cipher.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace orv {

// CRC-64/XZ: reflected polynomial 0xC96C5795D7870F42; the register starts
// at all ones and the check is its complement.
class Crc64 {
 public:
  void Update(const std::uint8_t* data, std::size_t size);
  std::uint64_t Value() const { return ~crc_; }

 private:
  std::uint64_t crc_ = ~std::uint64_t{0};
};

class Sha256 {
 public:
  Sha256();
  void Update(const std::uint8_t* data, std::size_t size);
  // The digest; the object is spent afterwards.
  std::array<std::uint8_t, 32> Finish();

 private:
  void Compress(const std::uint8_t* block);

  std::uint32_t h_[8];
  std::uint8_t block_[64];
  std::size_t used_ = 0;      // bytes in block_
  std::uint64_t length_ = 0;  // bytes hashed so far
};

}  // namespace orv
