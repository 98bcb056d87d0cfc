// Deterministic sample inputs for the older methods' tests and benchmark:
// word-salad text (many repeats at all distances), runs (very long
// matches), noise (few matches, every byte value), and a mix of all three
// with the reduce escape byte 144 sprinkled in.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace orv::testing::legacy {

inline std::vector<std::uint8_t> SampleText(std::size_t size, std::uint32_t seed = 1) {
  static const char* const kWords[] = {"the",   "whale", "ship",  "sea",     "captain", "and",   "of",
                                       "white", "water", "harpoon", "deck", "night", "Ishmael", "a",
                                       "storm", "sail",  "crew",  "ocean",   "wind",   "boat"};
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out;
  while (out.size() < size) {
    const std::string w = kWords[rng() % (sizeof(kWords) / sizeof(kWords[0]))];
    out.insert(out.end(), w.begin(), w.end());
    const std::uint32_t r = rng() % 16;
    out.push_back(r == 0 ? '\n' : r == 1 ? ',' : ' ');
  }
  out.resize(size);
  return out;
}

inline std::vector<std::uint8_t> SampleNoise(std::size_t size, std::uint32_t seed = 2) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out(size);
  for (auto& b : out) b = static_cast<std::uint8_t>(rng());
  return out;
}

inline std::vector<std::uint8_t> SampleMixed(std::size_t size, std::uint32_t seed = 3) {
  std::mt19937 rng(seed);
  std::vector<std::uint8_t> out;
  while (out.size() < size) {
    switch (rng() % 4) {
      case 0: {
        auto t = SampleText(200 + rng() % 2000, rng());
        out.insert(out.end(), t.begin(), t.end());
        break;
      }
      case 1:
        out.insert(out.end(), 100 + rng() % 600, static_cast<std::uint8_t>(rng()));
        break;
      case 2: {
        auto n = SampleNoise(50 + rng() % 300, rng());
        out.insert(out.end(), n.begin(), n.end());
        break;
      }
      default:
        out.insert(out.end(), {144, 144, 'x', 144, 0, 144});
        break;
    }
  }
  out.resize(size);
  return out;
}

}  // namespace orv::testing::legacy
