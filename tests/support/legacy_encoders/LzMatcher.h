// Longest-match search for the test encoders of reduce and implode: a hash
// of the next three bytes chains earlier positions, and the search walks a
// bounded part of the chain. It finds good matches, not always the best;
// the encoders only need valid ones that exercise the decoders.
#pragma once

#include <cstdint>
#include <vector>

namespace orv::testing::legacy {

struct Match {
  std::size_t length = 0;
  std::size_t distance = 0;  // 1 = the previous byte
};

class LzMatcher {
 public:
  LzMatcher(const std::vector<std::uint8_t>& data, std::size_t max_distance, std::size_t max_length,
            int chain_limit = 64)
      : data_(data), max_distance_(max_distance), max_length_(max_length), chain_limit_(chain_limit),
        head_(1 << 15, -1), prev_(data.size(), -1) {}

  // The longest match at pos (length 0 when none of at least 3 bytes), and
  // records pos for later searches. Call for every position in order.
  Match FindAndInsert(std::size_t pos) {
    Match best;
    if (pos + 3 <= data_.size()) {
      const std::uint32_t h = Hash(pos);
      int tries = chain_limit_;
      for (std::int64_t cand = head_[h]; cand >= 0 && tries-- > 0; cand = prev_[static_cast<std::size_t>(cand)]) {
        const std::size_t c = static_cast<std::size_t>(cand);
        if (pos - c > max_distance_) break;
        std::size_t len = 0;
        while (len < max_length_ && pos + len < data_.size() && data_[c + len] == data_[pos + len]) ++len;
        if (len > best.length) best = {len, pos - c};
        if (len == max_length_) break;
      }
      prev_[pos] = head_[h];
      head_[h] = static_cast<std::int64_t>(pos);
    }
    return best.length >= 3 ? best : Match{};
  }

  // Records pos without searching, for the bytes inside a match.
  void Insert(std::size_t pos) {
    if (pos + 3 > data_.size()) return;
    const std::uint32_t h = Hash(pos);
    prev_[pos] = head_[h];
    head_[h] = static_cast<std::int64_t>(pos);
  }

  // A match of at least 2 bytes at the previous byte's distance or nearby;
  // explode with two trees takes matches of 2, which the hash never finds.
  Match FindShort(std::size_t pos, std::size_t max_distance) const {
    for (std::size_t d = 1; d <= max_distance && d <= pos; ++d) {
      if (pos + 2 <= data_.size() && data_[pos - d] == data_[pos] && data_[pos - d + 1] == data_[pos + 1]) return {2, d};
    }
    return {};
  }

 private:
  std::uint32_t Hash(std::size_t pos) const {
    return ((data_[pos] << 10) ^ (data_[pos + 1] << 5) ^ data_[pos + 2]) & ((1 << 15) - 1);
  }

  const std::vector<std::uint8_t>& data_;
  std::size_t max_distance_;
  std::size_t max_length_;
  int chain_limit_;
  std::vector<std::int64_t> head_;
  std::vector<std::int64_t> prev_;
};

}  // namespace orv::testing::legacy
