// The primitives of Crypto.h from the system's CNG (bcrypt.dll). Algorithm
// providers are opened once per process and kept, as Microsoft advises:
// opening one is far dearer than a key or a hash made from it. AES runs in
// ECB mode, which the component turns into WinZip's counter mode; CNG's own
// counter modes count big-endian, WinZip's counter is little-endian.
#include "platform/Crypto.h"

#include "platform/win32/Api.h"

// bcrypt.h speaks NTSTATUS, which the lean Windows headers leave out.
#include <bcrypt.h>

namespace win {

struct AesKeyObject {
  BCRYPT_KEY_HANDLE key = nullptr;
};

struct HmacObject {
  BCRYPT_HASH_HANDLE hash = nullptr;
};

namespace {

bool Succeeded(NTSTATUS status) { return status >= 0; }

// Opened on first use and kept for the process's life; null when the system
// lacks the algorithm.
BCRYPT_ALG_HANDLE HmacSha1Provider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!Succeeded(::BCryptOpenAlgorithmProvider(&handle, BCRYPT_SHA1_ALGORITHM, nullptr,
                                                 BCRYPT_ALG_HANDLE_HMAC_FLAG))) {
      handle = nullptr;
    }
    return handle;
  }();
  return provider;
}

BCRYPT_ALG_HANDLE AesEcbProvider() {
  static const BCRYPT_ALG_HANDLE provider = [] {
    BCRYPT_ALG_HANDLE handle = nullptr;
    if (!Succeeded(::BCryptOpenAlgorithmProvider(&handle, BCRYPT_AES_ALGORITHM, nullptr, 0))) return handle = nullptr;
    if (!Succeeded(::BCryptSetProperty(handle, BCRYPT_CHAINING_MODE,
                                       reinterpret_cast<PUCHAR>(const_cast<wchar_t*>(BCRYPT_CHAIN_MODE_ECB)),
                                       sizeof(BCRYPT_CHAIN_MODE_ECB), 0))) {
      ::BCryptCloseAlgorithmProvider(handle, 0);
      handle = nullptr;
    }
    return handle;
  }();
  return provider;
}

}  // namespace

BOOL DeriveKeyPbkdf2Sha1(const BYTE* password, DWORD password_length, const BYTE* salt, DWORD salt_length,
                         DWORD iterations, BYTE* key, DWORD key_length) {
  BCRYPT_ALG_HANDLE prf = HmacSha1Provider();
  if (prf == nullptr) return FALSE;
  static BYTE nothing = 0;
  return Succeeded(::BCryptDeriveKeyPBKDF2(prf, password_length != 0 ? const_cast<PUCHAR>(password) : &nothing,
                                           password_length, salt_length != 0 ? const_cast<PUCHAR>(salt) : &nothing,
                                           salt_length, iterations, key, key_length, 0))
             ? TRUE
             : FALSE;
}

HAESKEY CreateAesKey(const BYTE* key, DWORD key_length) {
  if (key_length != 16 && key_length != 24 && key_length != 32) return nullptr;
  BCRYPT_ALG_HANDLE aes = AesEcbProvider();
  if (aes == nullptr) return nullptr;
  auto* object = new AesKeyObject;
  if (!Succeeded(::BCryptGenerateSymmetricKey(aes, &object->key, nullptr, 0, const_cast<PUCHAR>(key), key_length,
                                              0))) {
    delete object;
    return nullptr;
  }
  return object;
}

BOOL EncryptAesBlocks(HAESKEY key, BYTE* data, DWORD length) {
  if (key == nullptr || length % AES_BLOCK_LENGTH != 0) return FALSE;
  if (length == 0) return TRUE;
  // CNG allows the output to be the input.
  ULONG done = 0;
  return Succeeded(::BCryptEncrypt(key->key, data, length, nullptr, nullptr, 0, data, length, &done, 0)) &&
                 done == length
             ? TRUE
             : FALSE;
}

void DestroyAesKey(HAESKEY key) {
  if (key == nullptr) return;
  ::BCryptDestroyKey(key->key);
  delete key;
}

HHMAC CreateHmacSha1(const BYTE* key, DWORD key_length) {
  BCRYPT_ALG_HANDLE hmac = HmacSha1Provider();
  if (hmac == nullptr) return nullptr;
  auto* object = new HmacObject;
  static BYTE nothing = 0;
  if (!Succeeded(::BCryptCreateHash(hmac, &object->hash, nullptr, 0,
                                    key_length != 0 ? const_cast<PUCHAR>(key) : &nothing, key_length, 0))) {
    delete object;
    return nullptr;
  }
  return object;
}

BOOL HashHmacData(HHMAC hmac, const BYTE* data, DWORD length) {
  if (hmac == nullptr) return FALSE;
  if (length == 0) return TRUE;
  return Succeeded(::BCryptHashData(hmac->hash, const_cast<PUCHAR>(data), length, 0)) ? TRUE : FALSE;
}

BOOL FinishHmac(HHMAC hmac, BYTE* digest) {
  if (hmac == nullptr) return FALSE;
  return Succeeded(::BCryptFinishHash(hmac->hash, digest, SHA1_DIGEST_LENGTH, 0)) ? TRUE : FALSE;
}

void DestroyHmac(HHMAC hmac) {
  if (hmac == nullptr) return;
  ::BCryptDestroyHash(hmac->hash);
  delete hmac;
}

}  // namespace win
