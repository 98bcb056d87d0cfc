// The cryptographic primitives the extraction component needs for WinZip's
// AES encryption: PBKDF2 with HMAC-SHA1 for the keys, the AES block cipher
// on whole runs of blocks, and HMAC-SHA1 fed piece by piece. The format's
// own construction (salt, verifier, counter mode, authentication code) is
// the component's; only the primitives come from here, so that no cipher is
// written by this project: the POSIX back end takes them from OpenSSL's
// libcrypto, the Win32 back end from the system's CNG (bcrypt.dll).
//
// The calls follow the layer's habit: handles created and destroyed in
// pairs, a BOOL result. A failure is a fault of the system's library (out of
// memory, a missing algorithm), never of the data, and callers treat it as
// "this entry cannot be decrypted".
#pragma once

#include "platform/Windows.h"

namespace win {

constexpr DWORD AES_BLOCK_LENGTH = 16;
constexpr DWORD SHA1_DIGEST_LENGTH = 20;

// PBKDF2 (RFC 8018) with HMAC-SHA1 as its pseudo-random function: fills
// `key_length` bytes of `key` from the password and salt after `iterations`
// rounds. An empty password is allowed.
BOOL DeriveKeyPbkdf2Sha1(const BYTE* password, DWORD password_length, const BYTE* salt, DWORD salt_length,
                         DWORD iterations, BYTE* key, DWORD key_length);

// An AES key schedule for encryption. key_length is 16, 24 or 32; any other
// length fails (nullptr).
struct AesKeyObject;
using HAESKEY = AesKeyObject*;
HAESKEY CreateAesKey(const BYTE* key, DWORD key_length);
// Encrypts `length` bytes in place, block by block with no chaining (ECB).
// REQUIRES: length is a multiple of AES_BLOCK_LENGTH.
BOOL EncryptAesBlocks(HAESKEY key, BYTE* data, DWORD length);
void DestroyAesKey(HAESKEY key);

// A running HMAC-SHA1 under `key`.
struct HmacObject;
using HHMAC = HmacObject*;
HHMAC CreateHmacSha1(const BYTE* key, DWORD key_length);
BOOL HashHmacData(HHMAC hmac, const BYTE* data, DWORD length);
// Writes the SHA1_DIGEST_LENGTH bytes of the code; the handle takes no more
// data afterwards, only DestroyHmac.
BOOL FinishHmac(HHMAC hmac, BYTE* digest);
void DestroyHmac(HHMAC hmac);

}  // namespace win
