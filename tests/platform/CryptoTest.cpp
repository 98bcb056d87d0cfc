// Known answers of the cryptographic primitives, from their standards: the
// same vectors must come out of libcrypto on Linux and of CNG on Windows
// (Wine's included), since both build WinZip's AES on them.
#include "platform/Crypto.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace win {
namespace {

using Bytes = std::vector<BYTE>;

Bytes FromHex(std::string_view hex) {
  Bytes out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
    out.push_back(static_cast<BYTE>(std::stoi(std::string(hex.substr(i, 2)), nullptr, 16)));
  }
  return out;
}

Bytes Of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// RFC 6070.
TEST(CryptoTest, Pbkdf2Sha1GivesTheKnownKeys) {
  struct Case {
    std::string_view password, salt;
    DWORD iterations;
    std::string_view key;
  } cases[] = {
      {"password", "salt", 1, "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
      {"password", "salt", 2, "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957"},
      {"password", "salt", 4096, "4b007901b765489abead49d926f721d065a429c1"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.iterations);
    const Bytes password = Of(c.password), salt = Of(c.salt), expected = FromHex(c.key);
    Bytes key(expected.size());
    ASSERT_TRUE(DeriveKeyPbkdf2Sha1(password.data(), static_cast<DWORD>(password.size()), salt.data(),
                                    static_cast<DWORD>(salt.size()), c.iterations, key.data(),
                                    static_cast<DWORD>(key.size())));
    EXPECT_EQ(key, expected);
  }
}

// FIPS-197, appendix C; several blocks in one call are each encrypted alone.
TEST(CryptoTest, AesEncryptsTheKnownBlocks) {
  struct Case {
    std::string_view key, cipher;
  } cases[] = {
      {"000102030405060708090a0b0c0d0e0f", "69c4e0d86a7b0430d8cdb78070b4c55a"},
      {"000102030405060708090a0b0c0d0e0f1011121314151617", "dda97ca4864cdfe06eaf70a0ec0d7191"},
      {"000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "8ea2b7ca516745bfeafc49904b496089"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.key);
    const Bytes key = FromHex(c.key);
    HAESKEY aes = CreateAesKey(key.data(), static_cast<DWORD>(key.size()));
    ASSERT_NE(aes, nullptr);
    Bytes data;
    for (int i = 0; i < 3; ++i) {
      const Bytes plain = FromHex("00112233445566778899aabbccddeeff");
      data.insert(data.end(), plain.begin(), plain.end());
    }
    ASSERT_TRUE(EncryptAesBlocks(aes, data.data(), static_cast<DWORD>(data.size())));
    Bytes expected;
    for (int i = 0; i < 3; ++i) {
      const Bytes one = FromHex(c.cipher);
      expected.insert(expected.end(), one.begin(), one.end());
    }
    EXPECT_EQ(data, expected);
    EXPECT_FALSE(EncryptAesBlocks(aes, data.data(), 15));
    DestroyAesKey(aes);
  }
  const Bytes odd(20);
  EXPECT_EQ(CreateAesKey(odd.data(), 20), nullptr);
}

// RFC 2202, fed whole and in pieces.
TEST(CryptoTest, HmacSha1GivesTheKnownCodes) {
  struct Case {
    Bytes key;
    std::string_view data;
    std::string_view code;
  } cases[] = {
      {Bytes(20, 0x0b), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {Of("Jefe"), "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {Bytes(80, 0xaa), "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    for (std::size_t piece : {c.data.size(), std::size_t{1}, std::size_t{5}}) {
      HHMAC hmac = CreateHmacSha1(c.key.data(), static_cast<DWORD>(c.key.size()));
      ASSERT_NE(hmac, nullptr);
      for (std::size_t at = 0; at < c.data.size(); at += piece) {
        const std::string_view part = c.data.substr(at, piece);
        ASSERT_TRUE(HashHmacData(hmac, reinterpret_cast<const BYTE*>(part.data()), static_cast<DWORD>(part.size())));
      }
      Bytes code(SHA1_DIGEST_LENGTH);
      ASSERT_TRUE(FinishHmac(hmac, code.data()));
      EXPECT_EQ(code, FromHex(c.code));
      DestroyHmac(hmac);
    }
  }
}

}  // namespace
}  // namespace win
