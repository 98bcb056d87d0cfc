// XXH64 as its published description gives it: four accumulators over
// 32-byte stripes, merged and mixed with what is left at the end.
#include "archive/decoders/Xxh64.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace orv {

namespace {

constexpr std::uint64_t kPrime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t kPrime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t kPrime3 = 0x165667B19E3779F9ULL;
constexpr std::uint64_t kPrime4 = 0x85EBCA77C2B2AE63ULL;
constexpr std::uint64_t kPrime5 = 0x27D4EB2F165667C5ULL;

static_assert(std::endian::native == std::endian::little, "lanes are read as little-endian words");

inline std::uint64_t Read64(const std::uint8_t* p) {
  std::uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
inline std::uint32_t Read32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

inline std::uint64_t Round(std::uint64_t acc, std::uint64_t lane) {
  acc += lane * kPrime2;
  acc = std::rotl(acc, 31);
  return acc * kPrime1;
}

inline std::uint64_t Merge(std::uint64_t hash, std::uint64_t acc) {
  hash ^= Round(0, acc);
  return hash * kPrime1 + kPrime4;
}

inline void Stripe(std::uint64_t* acc, const std::uint8_t* p) {
  acc[0] = Round(acc[0], Read64(p));
  acc[1] = Round(acc[1], Read64(p + 8));
  acc[2] = Round(acc[2], Read64(p + 16));
  acc[3] = Round(acc[3], Read64(p + 24));
}

}  // namespace

void Xxh64::Reset(std::uint64_t seed) {
  seed_ = seed;
  acc_[0] = seed + kPrime1 + kPrime2;
  acc_[1] = seed + kPrime2;
  acc_[2] = seed;
  acc_[3] = seed - kPrime1;
  total_ = 0;
  pending_size_ = 0;
}

void Xxh64::Update(const std::uint8_t* data, std::size_t size) {
  total_ += size;
  if (pending_size_ > 0) {
    const std::size_t take = std::min<std::size_t>(32 - pending_size_, size);
    std::memcpy(pending_ + pending_size_, data, take);
    pending_size_ += take;
    data += take;
    size -= take;
    if (pending_size_ < 32) return;
    Stripe(acc_, pending_);
    pending_size_ = 0;
  }
  // Local copies keep the four chains in registers.
  std::uint64_t acc[4] = {acc_[0], acc_[1], acc_[2], acc_[3]};
  for (; size >= 32; data += 32, size -= 32) Stripe(acc, data);
  std::memcpy(acc_, acc, sizeof acc);
  std::memcpy(pending_, data, size);
  pending_size_ = size;
}

std::uint64_t Xxh64::Digest() const {
  std::uint64_t hash;
  if (total_ >= 32) {
    hash = std::rotl(acc_[0], 1) + std::rotl(acc_[1], 7) + std::rotl(acc_[2], 12) + std::rotl(acc_[3], 18);
    for (std::uint64_t a : acc_) hash = Merge(hash, a);
  } else {
    hash = seed_ + kPrime5;
  }
  hash += total_;
  const std::uint8_t* p = pending_;
  std::size_t left = pending_size_;
  for (; left >= 8; p += 8, left -= 8) {
    hash ^= Round(0, Read64(p));
    hash = std::rotl(hash, 27) * kPrime1 + kPrime4;
  }
  if (left >= 4) {
    hash ^= std::uint64_t{Read32(p)} * kPrime1;
    hash = std::rotl(hash, 23) * kPrime2 + kPrime3;
    p += 4;
    left -= 4;
  }
  for (; left > 0; ++p, --left) {
    hash ^= *p * kPrime5;
    hash = std::rotl(hash, 11) * kPrime1;
  }
  hash ^= hash >> 33;
  hash *= kPrime2;
  hash ^= hash >> 29;
  hash *= kPrime3;
  hash ^= hash >> 32;
  return hash;
}

}  // namespace orv
