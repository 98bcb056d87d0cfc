// The traditional ZIP encryption (PKWARE's stream cipher): three 32-bit keys
// driven by the CRC-32 table. Only decryption is needed here. The password
// search around it lives with the extraction run.
//
// EntryDecryption is what the input layer sees of any cipher: it decrypts
// each block it loads, in order, in place. The traditional keys are one such
// cipher, WinZip's AES (WinZipAes.h) the other.
#pragma once

#include <cstdint>
#include <string_view>

namespace orv {

class EntryDecryption {
 public:
  virtual ~EntryDecryption() = default;
  // Decrypts the next `count` bytes of the entry's data in place.
  virtual void DecryptBuffer(std::uint8_t* data, std::int32_t count) = 0;
};

struct ZipKeys final : EntryDecryption {
  std::uint32_t key0 = 0x12345678;
  std::uint32_t key1 = 0x23456789;
  std::uint32_t key2 = 0x34567890;

  // Sets the three keys from their start values and feeds every password
  // byte through UpdateKeys.
  void InitKeys(std::string_view password);
  // Folds one plain byte into the keys.
  void UpdateKeys(std::uint8_t plain);
  // The next key-stream byte; XOR it with a cipher byte to get the plain one.
  std::uint8_t DecryptByte() const {
    // Unsigned 32-bit product: two 16-bit values promoted to int could
    // overflow it.
    std::uint32_t temp = (key2 & 0xFFFF) | 2;
    return static_cast<std::uint8_t>((temp * (temp ^ 1)) >> 8);
  }
  // Decrypts `count` bytes in place, updating the keys as it goes.
  void DecryptBuffer(std::uint8_t* data, std::int32_t count) override;
};

}  // namespace orv
