// The CRC-32 of ZIP, run over every byte an entry writes. Two ways to the
// same register:
//
//  - Where the CPU has carry-less multiplication (PCLMULQDQ, asked at run
//    time), long buffers are folded 64 bytes per step: four 128-bit lanes,
//    each multiplied forward by a power of x modulo the polynomial and added
//    to the data 64 bytes on. Nothing depends on the previous byte's result,
//    so the multiplier works at full throughput, several bytes per cycle.
//    The folded 16 bytes and the tail go through the tables. Where the CPU
//    also multiplies on 512-bit registers (VPCLMULQDQ with AVX-512), four
//    such registers fold 256 bytes per step first.
//  - Everywhere else, and for short buffers, eight bytes fold in with eight
//    independent table lookups (sliced tables).
//
// The multiplication routes are compiled with target attributes for those
// functions alone, so the rest of the build needs no CPU flags.
#include "archive/zip/ExtractContext.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VR_CRC_CLMUL 1
#include <immintrin.h>
#endif

namespace orv {

namespace {

constexpr std::uint32_t kPolynomial = 0xEDB88320u;  // reflected; 0x04C11DB7 read the usual way round

// Eight tables of the reflected polynomial, built at compile time. Table 0
// is the classic byte-at-a-time table; table k gives a byte's contribution to
// the register k bytes further on, so eight bytes fold in with eight
// independent lookups instead of a chain of eight dependent ones.
struct CrcTables {
  std::uint32_t t[8][256];
  constexpr CrcTables() : t{} {
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? kPolynomial ^ (c >> 1) : c >> 1;
      t[0][n] = c;
    }
    for (std::uint32_t n = 0; n < 256; ++n) {
      for (int k = 1; k < 8; ++k) t[k][n] = t[0][t[k - 1][n] & 0xFF] ^ (t[k - 1][n] >> 8);
    }
  }
};

constexpr CrcTables kCrc;

std::uint32_t SlicedCRC32(const std::uint8_t* p, std::int32_t length, std::uint32_t c) {
  for (; length >= 8; length -= 8, p += 8) {
    // Little-endian load of eight bytes; the register covers the first four.
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    v ^= c;
    c = kCrc.t[7][v & 0xFF] ^ kCrc.t[6][(v >> 8) & 0xFF] ^ kCrc.t[5][(v >> 16) & 0xFF] ^
        kCrc.t[4][(v >> 24) & 0xFF] ^ kCrc.t[3][(v >> 32) & 0xFF] ^ kCrc.t[2][(v >> 40) & 0xFF] ^
        kCrc.t[1][(v >> 48) & 0xFF] ^ kCrc.t[0][v >> 56];
  }
  for (; length > 0; --length, ++p) c = kCrc.t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
  return c;
}

#ifdef VR_CRC_CLMUL

// The arithmetic behind the folding. Bytes loaded little-endian into a
// 128-bit lane put the first bit of the message in bit 0, so bit k of a lane
// is the coefficient of x^(127 - k) of the lane's polynomial. The CRC of a
// message M with the register at 0 is M * x^32 mod P, and the register's
// start value is the same as XORing it into the first four bytes; so any
// part of the message may be replaced by something congruent modulo P at
// the same place.
//
// A lane L is moved D bits forward by splitting it into halves, L = A x^64
// + B, and multiplying: L x^D = A x^(D+64) + B x^D, with the powers reduced
// modulo P to 32 bits. The carry-less product of two 64-bit halves of this
// bit order comes out one place short (bit k holds x^(126 - k)), which is
// made up by taking one power of x less: the factors are x^(D+63) and
// x^(D-1) mod P.

// x^n mod P with bit i the coefficient of x^i.
constexpr std::uint32_t PowerOfXModP(unsigned n) {
  std::uint32_t r = 1;
  for (unsigned i = 0; i < n; ++i) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
  return r;
}

// A factor of at most 32 bits in the order of a lane half: x^i in bit 63 - i.
constexpr std::uint64_t AsLaneHalf(std::uint32_t v) {
  std::uint64_t r = 0;
  for (unsigned i = 0; i < 32; ++i) {
    if ((v >> i) & 1) r |= std::uint64_t{1} << (63 - i);
  }
  return r;
}

// Factors for D = 512 (a lane to the same lane 64 bytes on) and D = 128
// (a lane to the next one): low half x^(D+63), high half x^(D-1).
constexpr std::uint64_t kFold512Low = AsLaneHalf(PowerOfXModP(512 + 63));
constexpr std::uint64_t kFold512High = AsLaneHalf(PowerOfXModP(512 - 1));
constexpr std::uint64_t kFold128Low = AsLaneHalf(PowerOfXModP(128 + 63));
constexpr std::uint64_t kFold128High = AsLaneHalf(PowerOfXModP(128 - 1));

__attribute__((target("pclmul,sse2"))) inline __m128i Fold(__m128i lane, __m128i factors, __m128i next) {
  const __m128i low = _mm_clmulepi64_si128(lane, factors, 0x00);
  const __m128i high = _mm_clmulepi64_si128(lane, factors, 0x11);
  return _mm_xor_si128(_mm_xor_si128(low, high), next);
}

__attribute__((target("pclmul,sse2"))) inline __m128i Load128(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// REQUIRES: length >= 64.
__attribute__((target("pclmul,sse2"))) std::uint32_t FoldedCRC32(const std::uint8_t* p, std::int32_t length,
                                                                 std::uint32_t c) {
  __m128i x0 = _mm_xor_si128(Load128(p), _mm_cvtsi32_si128(static_cast<int>(c)));
  __m128i x1 = Load128(p + 16);
  __m128i x2 = Load128(p + 32);
  __m128i x3 = Load128(p + 48);
  p += 64;
  length -= 64;
  const __m128i k512 = _mm_set_epi64x(static_cast<long long>(kFold512High), static_cast<long long>(kFold512Low));
  for (; length >= 64; length -= 64, p += 64) {
    x0 = Fold(x0, k512, Load128(p));
    x1 = Fold(x1, k512, Load128(p + 16));
    x2 = Fold(x2, k512, Load128(p + 32));
    x3 = Fold(x3, k512, Load128(p + 48));
  }
  const __m128i k128 = _mm_set_epi64x(static_cast<long long>(kFold128High), static_cast<long long>(kFold128Low));
  __m128i x = Fold(x0, k128, x1);
  x = Fold(x, k128, x2);
  x = Fold(x, k128, x3);
  for (; length >= 16; length -= 16, p += 16) x = Fold(x, k128, Load128(p));
  // The folded lane stands for everything so far; its CRC from a zero
  // register, continued over the tail, is the message's.
  std::uint8_t lane[16];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lane), x);
  return SlicedCRC32(p, length, SlicedCRC32(lane, 16, 0));
}

// Where the CPU multiplies four lane pairs in one instruction (VPCLMULQDQ
// on 512-bit registers), sixteen lanes fold 256 bytes per step; the four
// registers then fold into one, whose 64 bytes stand for everything so
// far and finish through the 128-bit route.
constexpr std::uint64_t kFold2048Low = AsLaneHalf(PowerOfXModP(2048 + 63));
constexpr std::uint64_t kFold2048High = AsLaneHalf(PowerOfXModP(2048 - 1));

__attribute__((target("avx512f,vpclmulqdq"))) inline __m512i WideFold(__m512i lanes, __m512i factors,
                                                                       __m512i next) {
  const __m512i low = _mm512_clmulepi64_epi128(lanes, factors, 0x00);
  const __m512i high = _mm512_clmulepi64_epi128(lanes, factors, 0x11);
  return _mm512_xor_si512(_mm512_xor_si512(low, high), next);
}

// The same two factors for each of the four lanes of a register.
__attribute__((target("avx512f"))) inline __m512i FourTimes(std::uint64_t high, std::uint64_t low) {
  const auto h = static_cast<long long>(high);
  const auto l = static_cast<long long>(low);
  return _mm512_set_epi64(h, l, h, l, h, l, h, l);
}

// REQUIRES: length >= 256.
__attribute__((target("avx512f,vpclmulqdq,pclmul,sse2"))) std::uint32_t WideFoldedCRC32(const std::uint8_t* p,
                                                                                       std::int32_t length,
                                                                                       std::uint32_t c) {
  const __m512i start = _mm512_inserti32x4(_mm512_setzero_si512(), _mm_cvtsi32_si128(static_cast<int>(c)), 0);
  __m512i x0 = _mm512_xor_si512(_mm512_loadu_si512(p), start);
  __m512i x1 = _mm512_loadu_si512(p + 64);
  __m512i x2 = _mm512_loadu_si512(p + 128);
  __m512i x3 = _mm512_loadu_si512(p + 192);
  p += 256;
  length -= 256;
  const __m512i k2048 = FourTimes(kFold2048High, kFold2048Low);
  for (; length >= 256; length -= 256, p += 256) {
    x0 = WideFold(x0, k2048, _mm512_loadu_si512(p));
    x1 = WideFold(x1, k2048, _mm512_loadu_si512(p + 64));
    x2 = WideFold(x2, k2048, _mm512_loadu_si512(p + 128));
    x3 = WideFold(x3, k2048, _mm512_loadu_si512(p + 192));
  }
  const __m512i k512 = FourTimes(kFold512High, kFold512Low);
  __m512i x = WideFold(x0, k512, x1);
  x = WideFold(x, k512, x2);
  x = WideFold(x, k512, x3);
  std::uint8_t lanes[64];
  _mm512_storeu_si512(lanes, x);
  const std::uint32_t folded = FoldedCRC32(lanes, 64, 0);
  return length >= 64 ? FoldedCRC32(p, length, folded) : SlicedCRC32(p, length, folded);
}

bool HasWideClmul() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("vpclmulqdq") != 0;
  }();
  return has;
}

bool HasClmul() {
  static const bool has = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("pclmul") != 0;
  }();
  return has;
}

#endif

}  // namespace

void UpdateCRC32(const std::uint8_t* buffer, std::int32_t length, std::uint32_t& crc) {
#ifdef VR_CRC_CLMUL
  if (length >= 256 && HasWideClmul()) {
    crc = WideFoldedCRC32(buffer, length, crc);
    return;
  }
  if (length >= 64 && HasClmul()) {
    crc = FoldedCRC32(buffer, length, crc);
    return;
  }
#endif
  crc = SlicedCRC32(buffer, length, crc);
}

}  // namespace orv
