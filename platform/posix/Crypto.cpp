// The primitives of Crypto.h from OpenSSL's libcrypto (3.x). The EVP
// interfaces are used throughout, so that AES and SHA-1 run on the
// processor's own instructions where it has them; the HMAC algorithm is
// fetched once per process, since a fetch per entry costs more than a small
// entry's whole MAC.
#include "platform/Crypto.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <climits>

namespace win {

struct AesKeyObject {
  EVP_CIPHER_CTX* ctx = nullptr;
};

struct HmacObject {
  EVP_MAC_CTX* ctx = nullptr;
};

namespace {

EVP_MAC* HmacAlgorithm() {
  static EVP_MAC* const mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
  return mac;
}

}  // namespace

BOOL DeriveKeyPbkdf2Sha1(const BYTE* password, DWORD password_length, const BYTE* salt, DWORD salt_length,
                         DWORD iterations, BYTE* key, DWORD key_length) {
  if (password_length > INT_MAX || salt_length > INT_MAX || iterations > INT_MAX || key_length > INT_MAX) {
    return FALSE;
  }
  // OpenSSL reads a null password as "no password"; an empty one is a
  // valid input of PBKDF2 all the same.
  static const BYTE kNothing = 0;
  return PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password_length != 0 ? password : &kNothing),
                           static_cast<int>(password_length), salt_length != 0 ? salt : &kNothing,
                           static_cast<int>(salt_length), static_cast<int>(iterations), EVP_sha1(),
                           static_cast<int>(key_length), key) == 1
             ? TRUE
             : FALSE;
}

HAESKEY CreateAesKey(const BYTE* key, DWORD key_length) {
  const EVP_CIPHER* cipher = key_length == 16   ? EVP_aes_128_ecb()
                             : key_length == 24 ? EVP_aes_192_ecb()
                             : key_length == 32 ? EVP_aes_256_ecb()
                                                : nullptr;
  if (cipher == nullptr) return nullptr;
  auto* object = new AesKeyObject;
  object->ctx = EVP_CIPHER_CTX_new();
  if (object->ctx == nullptr || EVP_EncryptInit_ex(object->ctx, cipher, nullptr, key, nullptr) != 1 ||
      EVP_CIPHER_CTX_set_padding(object->ctx, 0) != 1) {
    DestroyAesKey(object);
    return nullptr;
  }
  return object;
}

BOOL EncryptAesBlocks(HAESKEY key, BYTE* data, DWORD length) {
  if (key == nullptr || length % AES_BLOCK_LENGTH != 0) return FALSE;
  // ECB keeps no state between calls, so a long run is cut into pieces that
  // fit the int OpenSSL counts in.
  constexpr DWORD kPiece = DWORD{1} << 30;
  while (length > 0) {
    const DWORD n = length < kPiece ? length : kPiece;
    int out = 0;
    if (EVP_EncryptUpdate(key->ctx, data, &out, data, static_cast<int>(n)) != 1 || out != static_cast<int>(n)) {
      return FALSE;
    }
    data += n;
    length -= n;
  }
  return TRUE;
}

void DestroyAesKey(HAESKEY key) {
  if (key == nullptr) return;
  EVP_CIPHER_CTX_free(key->ctx);
  delete key;
}

HHMAC CreateHmacSha1(const BYTE* key, DWORD key_length) {
  EVP_MAC* mac = HmacAlgorithm();
  if (mac == nullptr) return nullptr;
  auto* object = new HmacObject;
  object->ctx = EVP_MAC_CTX_new(mac);
  char digest[] = "SHA1";
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0), OSSL_PARAM_construct_end()};
  static const BYTE kNothing = 0;
  if (object->ctx == nullptr ||
      EVP_MAC_init(object->ctx, key_length != 0 ? key : &kNothing, key_length, params) != 1) {
    DestroyHmac(object);
    return nullptr;
  }
  return object;
}

BOOL HashHmacData(HHMAC hmac, const BYTE* data, DWORD length) {
  if (hmac == nullptr) return FALSE;
  return length == 0 || EVP_MAC_update(hmac->ctx, data, length) == 1 ? TRUE : FALSE;
}

BOOL FinishHmac(HHMAC hmac, BYTE* digest) {
  if (hmac == nullptr) return FALSE;
  std::size_t written = 0;
  return EVP_MAC_final(hmac->ctx, digest, &written, SHA1_DIGEST_LENGTH) == 1 && written == SHA1_DIGEST_LENGTH
             ? TRUE
             : FALSE;
}

void DestroyHmac(HHMAC hmac) {
  if (hmac == nullptr) return;
  EVP_MAC_CTX_free(hmac->ctx);
  delete hmac;
}

}  // namespace win
