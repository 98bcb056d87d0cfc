// A test-only encoder for methods 2 to 5 (reduce, factor 1 to 4). First it
// turns the data into the intermediate byte stream: literals, 144 0 for a
// literal 144, and 144 V [extra length] distance for a back-reference of 3
// or more bytes. Then it picks follower sets from that stream's byte pairs
// and codes each byte as a follower index or as a plain byte. A reference
// whose V byte would be 0 (length 3 at a distance of at most 256) would read
// as a literal 144, so such matches are left as literals.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "tests/support/legacy_encoders/BitWriter.h"
#include "tests/support/legacy_encoders/LzMatcher.h"

namespace orv::testing::legacy {

struct ReduceOptions {
  bool matches = true;     // find back-references at all
  int max_followers = 32;  // per set; 0 sends every byte plain
};

struct ReduceStats {
  std::size_t matches = 0;
  std::size_t long_matches = 0;  // lengths that need the extra length byte
  std::size_t escaped_literals = 0;
  std::size_t follower_hits = 0;
};

class ReduceEncoder {
 public:
  ReduceEncoder(int factor, ReduceOptions options = {}) : factor_(factor), options_(options) {}

  std::vector<std::uint8_t> Encode(const std::vector<std::uint8_t>& data) {
    stats_ = ReduceStats();
    const std::vector<std::uint8_t> mid = Intermediate(data);
    return CodeIntermediate(mid);
  }
  const ReduceStats& Stats() const { return stats_; }

  // The intermediate byte stream alone, for tests of the second stage.
  std::vector<std::uint8_t> Intermediate(const std::vector<std::uint8_t>& data) {
    const int mask = 0x7F >> (factor_ - 1);
    const std::size_t max_distance = static_cast<std::size_t>(256) << factor_;
    const std::size_t max_length = static_cast<std::size_t>(mask) + 255 + 3;
    LzMatcher matcher(data, max_distance, max_length);
    std::vector<std::uint8_t> mid;
    std::size_t pos = 0;
    while (pos < data.size()) {
      Match m = options_.matches ? matcher.FindAndInsert(pos) : Match{};
      if (m.length == 3 && m.distance <= 256) m = Match{};
      if (m.length >= 3) {
        const std::size_t code_length = m.length - 3;
        const std::size_t d = m.distance - 1;
        const std::size_t low_length = std::min<std::size_t>(code_length, static_cast<std::size_t>(mask));
        mid.push_back(144);
        mid.push_back(static_cast<std::uint8_t>(((d >> 8) << (8 - factor_)) | low_length));
        if (low_length == static_cast<std::size_t>(mask)) {
          mid.push_back(static_cast<std::uint8_t>(code_length - mask));
          ++stats_.long_matches;
        }
        mid.push_back(static_cast<std::uint8_t>(d & 0xFF));
        ++stats_.matches;
        for (std::size_t i = 1; i < m.length; ++i) matcher.Insert(pos + i);
        pos += m.length;
      } else {
        mid.push_back(data[pos]);
        if (data[pos] == 144) {
          mid.push_back(0);
          ++stats_.escaped_literals;
        }
        ++pos;
      }
    }
    return mid;
  }

  // The follower sets and the bit stream for an intermediate byte stream.
  std::vector<std::uint8_t> CodeIntermediate(const std::vector<std::uint8_t>& mid) {
    // Followers of each byte, most frequent first.
    std::vector<std::array<std::size_t, 256>> pairs(256);
    for (auto& p : pairs) p.fill(0);
    std::uint8_t last = 0;
    for (std::uint8_t c : mid) {
      ++pairs[last][c];
      last = c;
    }
    std::vector<std::vector<std::uint8_t>> sets(256);
    for (int j = 0; j < 256; ++j) {
      std::vector<int> order;
      for (int c = 0; c < 256; ++c) {
        if (pairs[static_cast<std::size_t>(j)][static_cast<std::size_t>(c)] > 0) order.push_back(c);
      }
      std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
        return pairs[static_cast<std::size_t>(j)][static_cast<std::size_t>(a)] >
               pairs[static_cast<std::size_t>(j)][static_cast<std::size_t>(b)];
      });
      if (order.size() > static_cast<std::size_t>(options_.max_followers)) order.resize(static_cast<std::size_t>(options_.max_followers));
      for (int c : order) sets[static_cast<std::size_t>(j)].push_back(static_cast<std::uint8_t>(c));
    }

    BitWriter out;
    for (int j = 255; j >= 0; --j) {
      const auto& set = sets[static_cast<std::size_t>(j)];
      out.Put(static_cast<std::uint32_t>(set.size()), 6);
      for (std::uint8_t f : set) out.Put(f, 8);
    }
    last = 0;
    for (std::uint8_t c : mid) {
      const auto& set = sets[last];
      if (set.empty()) {
        out.Put(c, 8);
      } else {
        auto it = std::find(set.begin(), set.end(), c);
        if (it == set.end()) {
          out.PutBit(1);
          out.Put(c, 8);
        } else {
          out.PutBit(0);
          out.Put(static_cast<std::uint32_t>(it - set.begin()), IndexBits(set.size()));
          ++stats_.follower_hits;
        }
      }
      last = c;
    }
    return out.Bytes();
  }

  static int IndexBits(std::size_t n) {
    int bits = 1;
    while ((static_cast<std::size_t>(1) << bits) < n) ++bits;
    return bits;
  }

 private:
  int factor_;
  ReduceOptions options_;
  ReduceStats stats_;
};

}  // namespace orv::testing::legacy
