// Key schedule of the traditional ZIP encryption. The keys are advanced with
// the same CRC-32 step that checks the entries' data.
#include "archive/zip/crypt.h"

#include "archive/zip/ExtractContext.h"

namespace orv {

namespace {

// One CRC-32 step of a single byte: the same register update as UpdateCRC32.
std::uint32_t CrcStep(std::uint32_t crc, std::uint8_t b) {
  UpdateCRC32(&b, 1, crc);
  return crc;
}

}  // namespace

void ZipKeys::InitKeys(std::string_view password) {
  key0 = 0x12345678;
  key1 = 0x23456789;
  key2 = 0x34567890;
  for (char c : password) UpdateKeys(static_cast<std::uint8_t>(c));
}

void ZipKeys::UpdateKeys(std::uint8_t plain) {
  key0 = CrcStep(key0, plain);
  key1 = (key1 + (key0 & 0xFF)) * 134775813u + 1;
  key2 = CrcStep(key2, static_cast<std::uint8_t>(key1 >> 24));
}

void ZipKeys::DecryptBuffer(std::uint8_t* data, std::int32_t count) {
  for (std::int32_t i = 0; i < count; ++i) {
    std::uint8_t plain = static_cast<std::uint8_t>(data[i] ^ DecryptByte());
    UpdateKeys(plain);
    data[i] = plain;
  }
}

}  // namespace orv
