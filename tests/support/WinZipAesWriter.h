// The writer's side of WinZip's AES encryption, for tests that build AES
// entries byte by byte: salt, verifier, encrypted data and code, from a
// password and the entry's (already compressed) data.
//
// On Linux the work is done with OpenSSL's libcrypto directly, one counter
// block at a time, so that the component's batching over the platform layer
// is checked against a plain construction of its own. The Windows build has
// no OpenSSL; there the platform layer's primitives (CNG) serve, and the
// known answers of the platform's tests vouch for them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#ifdef VR_TEST_OPENSSL
#include <openssl/evp.h>
#include <openssl/hmac.h>
#else
#include "platform/Crypto.h"
#endif

namespace orv::testing {

// Salt, verifier, `payload` encrypted, and the 10-byte code. `strength` is
// 1, 2 or 3 (128, 192, 256-bit keys); `salt` must be 8, 12 or 16 bytes to
// match, but any length is written as given, for damaged entries.
inline std::vector<std::uint8_t> EncryptWinZipAes(std::string_view password, int strength,
                                                  const std::vector<std::uint8_t>& salt,
                                                  const std::vector<std::uint8_t>& payload) {
  const int key_length = 8 + 8 * strength;
  std::vector<std::uint8_t> keys(static_cast<std::size_t>(2 * key_length + 2));
  std::vector<std::uint8_t> out(salt);
  std::vector<std::uint8_t> data(payload);
  std::array<std::uint8_t, 20> code{};
#ifdef VR_TEST_OPENSSL
  PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(), static_cast<int>(salt.size()),
                    1000, EVP_sha1(), static_cast<int>(keys.size()), keys.data());
  const EVP_CIPHER* cipher = strength == 1 ? EVP_aes_128_ecb() : strength == 2 ? EVP_aes_192_ecb() : EVP_aes_256_ecb();
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_EncryptInit_ex(ctx, cipher, nullptr, keys.data(), nullptr);
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  for (std::size_t at = 0; at < data.size(); at += 16) {
    // The counter of block n is n + 1, little-endian over the 16 bytes.
    std::uint8_t block[16] = {};
    std::uint64_t counter = at / 16 + 1;
    for (int i = 0; i < 8; ++i) block[i] = static_cast<std::uint8_t>(counter >> (8 * i));
    std::uint8_t stream[16];
    int n = 0;
    EVP_EncryptUpdate(ctx, stream, &n, block, 16);
    for (std::size_t i = 0; i < 16 && at + i < data.size(); ++i) data[at + i] ^= stream[i];
  }
  EVP_CIPHER_CTX_free(ctx);
  unsigned code_length = 0;
  HMAC(EVP_sha1(), keys.data() + key_length, key_length, data.data(), data.size(), code.data(), &code_length);
#else
  win::DeriveKeyPbkdf2Sha1(reinterpret_cast<const std::uint8_t*>(password.data()),
                           static_cast<win::DWORD>(password.size()), salt.data(), static_cast<win::DWORD>(salt.size()),
                           1000, keys.data(), static_cast<win::DWORD>(keys.size()));
  win::HAESKEY aes = win::CreateAesKey(keys.data(), static_cast<win::DWORD>(key_length));
  for (std::size_t at = 0; at < data.size(); at += 16) {
    std::uint8_t block[16] = {};
    std::uint64_t counter = at / 16 + 1;
    for (int i = 0; i < 8; ++i) block[i] = static_cast<std::uint8_t>(counter >> (8 * i));
    win::EncryptAesBlocks(aes, block, 16);
    for (std::size_t i = 0; i < 16 && at + i < data.size(); ++i) data[at + i] ^= block[i];
  }
  win::DestroyAesKey(aes);
  win::HHMAC hmac = win::CreateHmacSha1(keys.data() + key_length, static_cast<win::DWORD>(key_length));
  win::HashHmacData(hmac, data.data(), static_cast<win::DWORD>(data.size()));
  win::FinishHmac(hmac, code.data());
  win::DestroyHmac(hmac);
#endif
  out.push_back(keys[static_cast<std::size_t>(2 * key_length)]);
  out.push_back(keys[static_cast<std::size_t>(2 * key_length + 1)]);
  out.insert(out.end(), data.begin(), data.end());
  out.insert(out.end(), code.begin(), code.begin() + 10);
  return out;
}

// The 0x9901 extra block: vendor version, "AE", strength, real method.
inline std::vector<std::uint8_t> WinZipAesExtra(std::uint16_t version, std::uint8_t strength, std::uint16_t method) {
  return {0x01, 0x99, 7, 0, static_cast<std::uint8_t>(version), static_cast<std::uint8_t>(version >> 8), 'A', 'E',
          strength, static_cast<std::uint8_t>(method), static_cast<std::uint8_t>(method >> 8)};
}

}  // namespace orv::testing
