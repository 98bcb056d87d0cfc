// CRC-64 and SHA-256 for xz's block checks (see XzChecks.h). CRC-64 runs
// eight bytes a step over eight tables ("slicing by eight"), since it is the
// check xz writers use by default and sees every decoded byte.
#include "archive/decoders/XzChecks.h"

#include <cstring>

namespace orv {

// ---------------------------------------------------------------------------
// CRC-64
// ---------------------------------------------------------------------------

namespace {

struct Crc64Tables {
  std::uint64_t t[8][256];
  constexpr Crc64Tables() : t() {
    for (unsigned n = 0; n < 256; ++n) {
      std::uint64_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xC96C5795D7870F42ull ^ (c >> 1) : c >> 1;
      t[0][n] = c;
    }
    // t[k][n]: the CRC of byte n followed by k zero bytes.
    for (unsigned n = 0; n < 256; ++n)
      for (unsigned k = 1; k < 8; ++k) t[k][n] = t[0][t[k - 1][n] & 0xFF] ^ (t[k - 1][n] >> 8);
  }
};

constexpr Crc64Tables kCrc64{};

}  // namespace

void Crc64::Update(const std::uint8_t* data, std::size_t size) {
  std::uint64_t c = crc_;
  while (size >= 8) {
    std::uint64_t word;
    std::memcpy(&word, data, 8);  // little-endian hosts only, as the rest of the component
    c ^= word;
    c = kCrc64.t[7][c & 0xFF] ^ kCrc64.t[6][(c >> 8) & 0xFF] ^ kCrc64.t[5][(c >> 16) & 0xFF] ^
        kCrc64.t[4][(c >> 24) & 0xFF] ^ kCrc64.t[3][(c >> 32) & 0xFF] ^ kCrc64.t[2][(c >> 40) & 0xFF] ^
        kCrc64.t[1][(c >> 48) & 0xFF] ^ kCrc64.t[0][c >> 56];
    data += 8;
    size -= 8;
  }
  while (size-- > 0) c = kCrc64.t[0][(c ^ *data++) & 0xFF] ^ (c >> 8);
  crc_ = c;
}

// ---------------------------------------------------------------------------
// SHA-256 (FIPS 180-4, sections 4.2.2, 5.1.1, 5.3.3 and 6.2)
// ---------------------------------------------------------------------------

namespace {

constexpr std::uint32_t kRoundConstants[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

constexpr std::uint32_t Rotr(std::uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); }

}  // namespace

Sha256::Sha256()
    : h_{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19}, block_() {}

void Sha256::Compress(const std::uint8_t* block) {
  std::uint32_t w[64];
  for (int t = 0; t < 16; ++t)
    w[t] = static_cast<std::uint32_t>(block[4 * t]) << 24 | static_cast<std::uint32_t>(block[4 * t + 1]) << 16 |
           static_cast<std::uint32_t>(block[4 * t + 2]) << 8 | block[4 * t + 3];
  for (int t = 16; t < 64; ++t) {
    const std::uint32_t s0 = Rotr(w[t - 15], 7) ^ Rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
    const std::uint32_t s1 = Rotr(w[t - 2], 17) ^ Rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
    w[t] = w[t - 16] + s0 + w[t - 7] + s1;
  }
  std::uint32_t a = h_[0], b = h_[1], c = h_[2], d = h_[3], e = h_[4], f = h_[5], g = h_[6], h = h_[7];
  for (int t = 0; t < 64; ++t) {
    const std::uint32_t t1 = h + (Rotr(e, 6) ^ Rotr(e, 11) ^ Rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRoundConstants[t] + w[t];
    const std::uint32_t t2 = (Rotr(a, 2) ^ Rotr(a, 13) ^ Rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
    h = g;
    g = f;
    f = e;
    e = d + t1;
    d = c;
    c = b;
    b = a;
    a = t1 + t2;
  }
  h_[0] += a;
  h_[1] += b;
  h_[2] += c;
  h_[3] += d;
  h_[4] += e;
  h_[5] += f;
  h_[6] += g;
  h_[7] += h;
}

void Sha256::Update(const std::uint8_t* data, std::size_t size) {
  length_ += size;
  if (used_ != 0) {
    const std::size_t n = size < 64 - used_ ? size : 64 - used_;
    std::memcpy(block_ + used_, data, n);
    used_ += n;
    data += n;
    size -= n;
    if (used_ < 64) return;
    Compress(block_);
    used_ = 0;
  }
  for (; size >= 64; data += 64, size -= 64) Compress(data);
  std::memcpy(block_, data, size);
  used_ = size;
}

std::array<std::uint8_t, 32> Sha256::Finish() {
  // Padding: a one bit, zeros up to 56 bytes modulo 64, the bit length.
  const std::uint64_t bits = length_ * 8;
  block_[used_++] = 0x80;
  if (used_ > 56) {
    std::memset(block_ + used_, 0, 64 - used_);
    Compress(block_);
    used_ = 0;
  }
  std::memset(block_ + used_, 0, 56 - used_);
  for (int k = 0; k < 8; ++k) block_[56 + k] = static_cast<std::uint8_t>(bits >> (56 - 8 * k));
  Compress(block_);
  std::array<std::uint8_t, 32> digest{};
  for (int k = 0; k < 8; ++k)
    for (int j = 0; j < 4; ++j) digest[4 * k + j] = static_cast<std::uint8_t>(h_[k] >> (24 - 8 * j));
  return digest;
}

}  // namespace orv
