// Key derivation, counter mode and authentication code of WinZip's AES
// entries. See WinZipAes.h for the layout.
#include "archive/zip/WinZipAes.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace orv {

namespace {

constexpr std::uint32_t kPbkdf2Rounds = 1000;
// Keystream made per ECB call: one refill of the input layer.
constexpr std::size_t kStreamBlocks = 32768 / win::AES_BLOCK_LENGTH;

// Wipes key material that the object is done with; a plain memset may be
// dropped by the optimiser as a dead store.
void Wipe(std::uint8_t* data, std::size_t size) {
  volatile std::uint8_t* p = data;
  for (std::size_t i = 0; i < size; ++i) p[i] = 0;
}

}  // namespace

std::optional<WinZipAesEntry> DescribeWinZipAes(std::optional<WinZipAesField> field) {
  if (!field || (field->VendorVersion != 1 && field->VendorVersion != 2)) return std::nullopt;
  if (field->Strength < 1 || field->Strength > 3) return std::nullopt;
  WinZipAesEntry entry;
  entry.ae2 = field->VendorVersion == 2;
  entry.key_length = 8 + 8 * field->Strength;
  entry.salt_length = entry.key_length / 2;
  entry.method = field->Method;
  return entry;
}

WinZipAesDecryption::~WinZipAesDecryption() { Close(); }

void WinZipAesDecryption::Close() {
  win::DestroyAesKey(aes_);
  win::DestroyHmac(hmac_);
  aes_ = nullptr;
  hmac_ = nullptr;
  if (!stream_.empty()) Wipe(stream_.data(), stream_.size());
  stream_.clear();
  stream_pos_ = 0;
  counter_ = 0;
  authenticated_ = 0;
  failed_ = false;
}

bool WinZipAesDecryption::Open(std::string_view password, int key_length, std::span<const std::uint8_t> salt,
                               const std::array<std::uint8_t, kAesVerifierSize>& verifier) {
  Close();
  if (password.empty()) return false;
  // Encryption key, HMAC key, verifier.
  std::array<std::uint8_t, 2 * 32 + kAesVerifierSize> derived{};
  const std::size_t length = 2 * static_cast<std::size_t>(key_length) + kAesVerifierSize;
  const bool made = win::DeriveKeyPbkdf2Sha1(reinterpret_cast<const std::uint8_t*>(password.data()),
                                             static_cast<win::DWORD>(password.size()), salt.data(),
                                             static_cast<win::DWORD>(salt.size()), kPbkdf2Rounds, derived.data(),
                                             static_cast<win::DWORD>(length));
  const std::size_t keys = 2 * static_cast<std::size_t>(key_length);
  const bool fits = made && derived[keys] == verifier[0] && derived[keys + 1] == verifier[1];
  if (fits) {
    aes_ = win::CreateAesKey(derived.data(), static_cast<win::DWORD>(key_length));
    hmac_ = win::CreateHmacSha1(derived.data() + key_length, static_cast<win::DWORD>(key_length));
    failed_ = aes_ == nullptr || hmac_ == nullptr;
  }
  Wipe(derived.data(), derived.size());
  return fits;
}

void WinZipAesDecryption::NextKeystream(std::size_t blocks) {
  stream_.resize(blocks * win::AES_BLOCK_LENGTH);
  // The counter is a 128-bit little-endian number; an entry would need
  // 2^68 bytes to carry into its upper half, so only the lower is counted.
  // Whole-word stores on a little-endian machine keep this loop well below
  // the cipher's own cost; byte stores elsewhere.
  std::memset(stream_.data(), 0, stream_.size());
  for (std::size_t b = 0; b < blocks; ++b) {
    std::uint8_t* block = stream_.data() + b * win::AES_BLOCK_LENGTH;
    const std::uint64_t value = ++counter_;
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(block, &value, 8);
    } else {
      for (int i = 0; i < 8; ++i) block[i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
  }
  if (!win::EncryptAesBlocks(aes_, stream_.data(), static_cast<win::DWORD>(stream_.size()))) failed_ = true;
  stream_pos_ = 0;
}

void WinZipAesDecryption::DecryptBuffer(std::uint8_t* data, std::int32_t count) {
  if (count <= 0) return;
  Authenticate(data, count);
  std::size_t left = static_cast<std::size_t>(count);
  while (left > 0) {
    if (stream_pos_ == stream_.size()) {
      const std::size_t blocks = (left + win::AES_BLOCK_LENGTH - 1) / win::AES_BLOCK_LENGTH;
      NextKeystream(std::min(blocks, kStreamBlocks));
    }
    const std::size_t n = std::min(left, stream_.size() - stream_pos_);
    const std::uint8_t* key = stream_.data() + stream_pos_;
    // Eight bytes a step: the compiler does not widen the byte loop itself,
    // since it cannot tell that data and keystream never overlap.
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      std::uint64_t d, k;
      std::memcpy(&d, data + i, 8);
      std::memcpy(&k, key + i, 8);
      d ^= k;
      std::memcpy(data + i, &d, 8);
    }
    for (; i < n; ++i) data[i] ^= key[i];
    stream_pos_ += n;
    data += n;
    left -= n;
  }
}

void WinZipAesDecryption::Authenticate(const std::uint8_t* data, std::int32_t count) {
  if (count <= 0) return;
  if (!win::HashHmacData(hmac_, data, static_cast<win::DWORD>(count))) failed_ = true;
  authenticated_ += count;
}

bool WinZipAesDecryption::CheckCode(const std::array<std::uint8_t, kAesCodeSize>& stored) {
  std::array<std::uint8_t, win::SHA1_DIGEST_LENGTH> code{};
  const bool made = win::FinishHmac(hmac_, code.data());
  win::DestroyHmac(hmac_);
  hmac_ = nullptr;
  // Compared in full whatever the first difference: the time taken says
  // nothing about where the stored code went wrong.
  std::uint8_t difference = 0;
  for (int i = 0; i < kAesCodeSize; ++i) difference |= static_cast<std::uint8_t>(code[i] ^ stored[i]);
  return made && !failed_ && difference == 0;
}

}  // namespace orv
