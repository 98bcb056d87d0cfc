// A test-only encoder for method 6 (implode), 4 or 8 KB dictionary, with
// two trees (literals sent as plain bytes, matches of 2 or more) or three
// (a literal tree, matches of 3 or more). Every symbol of every tree gets a
// code - the tree descriptions name each symbol from 0 up - so the code
// lengths come from a Huffman construction over counts raised by one, halved
// until no code is longer than 16 bits. The codes themselves are handed out
// exactly as a decoder rebuilds them from the lengths: sorted by length,
// then symbol, with the longest codes taking the smallest values.
#pragma once

#include <algorithm>
#include <cstdint>
#include <queue>
#include <vector>

#include "tests/support/legacy_encoders/BitWriter.h"
#include "tests/support/legacy_encoders/LzMatcher.h"

namespace orv::testing::legacy {

struct ImplodeOptions {
  bool big_dictionary = false;  // flag bit 1: 8 KB
  bool three_trees = false;     // flag bit 2: literal tree
  bool matches = true;

  std::uint16_t Flags() const {
    return static_cast<std::uint16_t>((big_dictionary ? 2 : 0) | (three_trees ? 4 : 0));
  }
};

struct ImplodeStats {
  std::size_t matches = 0;
  std::size_t long_matches = 0;  // length symbol 63 with its extra byte
  std::size_t max_distance = 0;
  int longest_code = 0;
};

// Bit lengths (1..16) for `counts`, every symbol included.
inline std::vector<int> LimitedCodeLengths(std::vector<std::size_t> counts) {
  for (auto& c : counts) c += 1;
  for (;;) {
    const std::size_t n = counts.size();
    // Nodes 0..n-1 are symbols; later ones are merged pairs.
    std::vector<int> parent(2 * n, -1);
    using Item = std::pair<std::size_t, int>;
    std::priority_queue<Item, std::vector<Item>, std::greater<Item>> queue;
    for (std::size_t i = 0; i < n; ++i) queue.push({counts[i], static_cast<int>(i)});
    int next = static_cast<int>(n);
    while (queue.size() > 1) {
      Item a = queue.top();
      queue.pop();
      Item b = queue.top();
      queue.pop();
      parent[static_cast<std::size_t>(a.second)] = next;
      parent[static_cast<std::size_t>(b.second)] = next;
      queue.push({a.first + b.first, next++});
    }
    std::vector<int> lengths(n, 0);
    int longest = 0;
    for (std::size_t i = 0; i < n; ++i) {
      for (int p = parent[i]; p != -1; p = parent[static_cast<std::size_t>(p)]) ++lengths[i];
      longest = std::max(longest, lengths[i]);
    }
    if (longest <= 16) return lengths;
    for (auto& c : counts) c = (c + 1) / 2;
  }
}

// The codes a decoder assigns to these lengths, as values of `length` bits.
inline std::vector<std::uint16_t> CodesForLengths(const std::vector<int>& lengths) {
  std::vector<int> order(lengths.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) {
    return lengths[static_cast<std::size_t>(a)] < lengths[static_cast<std::size_t>(b)];
  });
  std::vector<std::uint16_t> codes(lengths.size());
  std::uint16_t code = 0, increment = 0;
  int last = 0;
  for (std::size_t k = order.size(); k-- > 0;) {
    const int len = lengths[static_cast<std::size_t>(order[k])];
    code = static_cast<std::uint16_t>(code + increment);
    if (len != last) {
      last = len;
      increment = static_cast<std::uint16_t>(1u << (16 - len));
    }
    codes[static_cast<std::size_t>(order[k])] = static_cast<std::uint16_t>(code >> (16 - len));
  }
  return codes;
}

// The run-length description of a tree's lengths: a count byte, then one
// byte per run of up to 16 equal lengths.
inline void PutTreeDescription(BitWriter& out, const std::vector<int>& lengths) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t i = 0; i < lengths.size();) {
    std::size_t run = 1;
    while (run < 16 && i + run < lengths.size() && lengths[i + run] == lengths[i]) ++run;
    bytes.push_back(static_cast<std::uint8_t>(((run - 1) << 4) | static_cast<std::size_t>(lengths[i] - 1)));
    i += run;
  }
  out.Put(static_cast<std::uint32_t>(bytes.size() - 1), 8);
  for (std::uint8_t b : bytes) out.Put(b, 8);
}

class ImplodeEncoder {
 public:
  explicit ImplodeEncoder(ImplodeOptions options = {}) : options_(options) {}

  std::vector<std::uint8_t> Encode(const std::vector<std::uint8_t>& data) {
    stats_ = ImplodeStats();
    const std::size_t min_match = options_.three_trees ? 3 : 2;
    const std::size_t max_length = min_match + 63 + 255;
    const std::size_t dict = options_.big_dictionary ? 8192 : 4096;
    const int low_bits = options_.big_dictionary ? 7 : 6;

    struct Token {
      std::size_t length;  // 0 for a literal
      std::size_t distance;
      std::uint8_t literal;
    };
    std::vector<Token> tokens;
    LzMatcher matcher(data, dict, max_length);
    for (std::size_t pos = 0; pos < data.size();) {
      Match m = options_.matches ? matcher.FindAndInsert(pos) : Match{};
      if (options_.matches && m.length == 0 && min_match == 2) m = matcher.FindShort(pos, 16);
      if (m.length >= min_match) {
        tokens.push_back({m.length, m.distance, 0});
        for (std::size_t i = 1; i < m.length; ++i) matcher.Insert(pos + i);
        pos += m.length;
      } else {
        tokens.push_back({0, 0, data[pos]});
        ++pos;
      }
    }

    std::vector<std::size_t> literal_counts(256, 0), length_counts(64, 0), distance_counts(64, 0);
    for (const Token& t : tokens) {
      if (t.length == 0) {
        ++literal_counts[t.literal];
      } else {
        ++length_counts[std::min<std::size_t>(t.length - min_match, 63)];
        ++distance_counts[(t.distance - 1) >> low_bits];
      }
    }
    const auto literal_lengths = LimitedCodeLengths(literal_counts);
    const auto length_lengths = LimitedCodeLengths(length_counts);
    const auto distance_lengths = LimitedCodeLengths(distance_counts);
    const auto literal_codes = CodesForLengths(literal_lengths);
    const auto length_codes = CodesForLengths(length_lengths);
    const auto distance_codes = CodesForLengths(distance_lengths);
    for (const auto* l : {&literal_lengths, &length_lengths, &distance_lengths}) {
      stats_.longest_code = std::max(stats_.longest_code, *std::max_element(l->begin(), l->end()));
    }

    BitWriter out;
    if (options_.three_trees) PutTreeDescription(out, literal_lengths);
    PutTreeDescription(out, length_lengths);
    PutTreeDescription(out, distance_lengths);
    for (const Token& t : tokens) {
      if (t.length == 0) {
        out.PutBit(1);
        if (options_.three_trees) {
          out.PutMsbFirst(literal_codes[t.literal], literal_lengths[t.literal]);
        } else {
          out.Put(t.literal, 8);
        }
        continue;
      }
      out.PutBit(0);
      const std::size_t d = t.distance - 1;
      out.Put(static_cast<std::uint32_t>(d & ((1u << low_bits) - 1)), low_bits);
      const std::size_t high = d >> low_bits;
      out.PutMsbFirst(distance_codes[high], distance_lengths[high]);
      const std::size_t symbol = std::min<std::size_t>(t.length - min_match, 63);
      out.PutMsbFirst(length_codes[symbol], length_lengths[symbol]);
      if (symbol == 63) {
        out.Put(static_cast<std::uint32_t>(t.length - min_match - 63), 8);
        ++stats_.long_matches;
      }
      ++stats_.matches;
      stats_.max_distance = std::max(stats_.max_distance, t.distance);
    }
    return out.Bytes();
  }

  const ImplodeStats& Stats() const { return stats_; }

 private:
  ImplodeOptions options_;
  ImplodeStats stats_;
};

}  // namespace orv::testing::legacy
