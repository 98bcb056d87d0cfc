// WinZip's AES encryption of ZIP entries (method 99, AE-1 and AE-2) as the
// extraction run reads it. An entry's data is: a salt (8, 12 or 16 bytes for
// 128-, 192- and 256-bit keys), a 2-byte password verifier, the encrypted
// data, and a 10-byte authentication code. PBKDF2-HMAC-SHA1 with 1000
// rounds turns password and salt into the AES key, the HMAC key and the
// verifier; the data is AES in counter mode under a little-endian counter
// that starts at 1, and the code is the first 10 bytes of HMAC-SHA1 over the
// encrypted data.
//
// The primitives come from the platform layer (platform/Crypto.h); only the
// format is built here. The keystream is made a refill at a time: counter
// blocks are written into one buffer and encrypted by a single ECB call, so
// the cost per byte is the system library's, not a call's.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "archive/ZipExtraFields.h"
#include "archive/zip/crypt.h"
#include "platform/Crypto.h"

namespace orv {

constexpr std::uint16_t kWinZipAesMethod = 99;
constexpr int kAesVerifierSize = 2;
constexpr int kAesCodeSize = 10;
constexpr int kAesMaxSaltSize = 16;

// What the run needs to know of an AES entry, from its 0x9901 field.
struct WinZipAesEntry {
  bool ae2 = false;               // AE-2: no CRC stored; the code alone checks the data
  int key_length = 0;             // 16, 24 or 32
  int salt_length = 0;            // 8, 12 or 16
  std::uint16_t method = 0;       // the compression method of the decrypted data
  // The bytes that surround the encrypted data: salt, verifier and code.
  int Overhead() const { return salt_length + kAesVerifierSize + kAesCodeSize; }
};

// The entry's description from its 0x9901 field, or nothing when the field
// is missing or names a version or strength that WinZip never defined (such
// an entry is not one this reader can decrypt).
std::optional<WinZipAesEntry> DescribeWinZipAes(std::optional<WinZipAesField> field);

// The cipher of one AES entry, from the password test to the check of its
// code. Not copyable: it owns the platform's key and MAC handles.
class WinZipAesDecryption final : public EntryDecryption {
 public:
  WinZipAesDecryption() = default;
  ~WinZipAesDecryption() override;
  WinZipAesDecryption(const WinZipAesDecryption&) = delete;
  WinZipAesDecryption& operator=(const WinZipAesDecryption&) = delete;

  // Derives the keys of `password` under `salt` and compares the verifier
  // they give with the stored one. On a match the object is ready to
  // decrypt the entry's data from its first byte; otherwise it holds no
  // keys. An empty password never matches: no writer accepts one.
  // REQUIRES: key_length is 16, 24 or 32.
  bool Open(std::string_view password, int key_length, std::span<const std::uint8_t> salt,
            const std::array<std::uint8_t, kAesVerifierSize>& verifier);

  // Folds the encrypted bytes into the code, then decrypts them in place.
  void DecryptBuffer(std::uint8_t* data, std::int32_t count) override;
  // Folds encrypted bytes into the code without decrypting them: the data
  // after the point where a decoder stopped reading.
  void Authenticate(const std::uint8_t* data, std::int32_t count);
  // Encrypted bytes folded into the code so far.
  std::int64_t BytesAuthenticated() const { return authenticated_; }
  // Whether the code of everything authenticated equals `stored`, and no
  // call to the platform failed on the way. Ends the MAC; the object must
  // be opened again before it decrypts anything more.
  bool CheckCode(const std::array<std::uint8_t, kAesCodeSize>& stored);

  // Drops the keys.
  void Close();

 private:
  // Makes keystream for `blocks` counter values into stream_.
  void NextKeystream(std::size_t blocks);

  win::HAESKEY aes_ = nullptr;
  win::HHMAC hmac_ = nullptr;
  std::uint64_t counter_ = 0;          // the last counter value encrypted; the first block uses 1
  std::vector<std::uint8_t> stream_;   // keystream made by the last NextKeystream
  std::size_t stream_pos_ = 0;         // bytes of stream_ used; stream_.size() when all are
  std::int64_t authenticated_ = 0;
  bool failed_ = false;                // a platform call failed: the entry cannot pass
};

}  // namespace orv
