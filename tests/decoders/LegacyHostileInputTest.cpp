// Damaged and hostile input for the older methods: valid streams (from the
// test encoders, and from the real-world archives where they are found)
// with flipped bits, overwritten and repeated bytes, cuts, and pure noise.
// Whatever the input, a decoder must end without crashing or touching memory
// outside its tables (the sanitizer build checks that), report only its own
// messages, and write no more than its bounds allow. The seed is fixed, so a
// failure repeats.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <string>
#include <vector>

#include "tests/decoders/LegacyFixtureArchives.h"
#include "tests/support/legacy_encoders/ImplodeEncoder.h"
#include "tests/support/legacy_encoders/MiniZip.h"
#include "tests/support/legacy_encoders/ReduceEncoder.h"
#include "tests/support/legacy_encoders/SampleData.h"
#include "tests/support/legacy_encoders/ShrinkEncoder.h"

namespace orv::testing::legacy {
namespace {

struct Seed {
  std::uint16_t method;
  std::uint16_t flags;
  Bytes stream;
  std::int32_t size;
};

Bytes Mutate(const Bytes& in, std::mt19937& rng) {
  Bytes b = in;
  if (b.empty()) b.push_back(0);
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  switch (rng() % 6) {
    case 0:  // a few bit flips
      for (int i = 0, n = 1 + static_cast<int>(rng() % 4); i < n; ++i) b[pick(b.size())] ^= 1u << (rng() % 8);
      break;
    case 1:  // an overwritten byte, often in the header where the tables are
      b[pick(std::min<std::size_t>(b.size(), rng() % 2 ? 300 : b.size()))] = static_cast<std::uint8_t>(rng());
      break;
    case 2:  // cut short
      b.resize(pick(b.size()));
      break;
    case 3: {  // a run repeated
      const std::size_t at = pick(b.size());
      const std::size_t len = std::min<std::size_t>(b.size() - at, 1 + rng() % 64);
      Bytes run(b.begin() + static_cast<std::ptrdiff_t>(at), b.begin() + static_cast<std::ptrdiff_t>(at + len));
      b.insert(b.begin() + static_cast<std::ptrdiff_t>(pick(b.size())), run.begin(), run.end());
      break;
    }
    case 4:  // all ones or all zeros from some point on
      std::fill(b.begin() + static_cast<std::ptrdiff_t>(pick(b.size())), b.end(), rng() % 2 ? 0xFF : 0x00);
      break;
    default:  // noise
      for (auto& x : b) x = static_cast<std::uint8_t>(rng());
      break;
  }
  return b;
}

void Hammer(const std::vector<Seed>& seeds, const std::set<int>& allowed_errors, int rounds) {
  std::mt19937 rng(20261212);
  for (int round = 0; round < rounds; ++round) {
    const Seed& seed = seeds[static_cast<std::size_t>(round) % seeds.size()];
    const Bytes stream = Mutate(seed.stream, rng);
    // Sometimes a damaged size too, within reason for a test.
    const std::int32_t size = rng() % 4 == 0 ? static_cast<std::int32_t>(rng() % 70000) : seed.size;
    SCOPED_TRACE("round " + std::to_string(round));
    const Decoded d = DecodeMethod(seed.method, seed.flags, stream, size);
    for (int e : d.errors) ASSERT_TRUE(allowed_errors.count(e)) << "unexpected message " << e;
    if (seed.method == 6) {
      // Runs to the size; only the last match may run past it.
      ASSERT_LE(d.output.size(), static_cast<std::size_t>(size) + 63 + 255 + 3);
    } else if (seed.method >= 2) {
      ASSERT_LE(d.output.size(), static_cast<std::size_t>(size) + 127 + 255 + 3);
    } else {
      // Every code of at least 9 bits yields at most a stack's worth.
      ASSERT_LE(d.output.size(), (stream.size() * 8 / 9 + 1) * 8192);
    }
  }
}

std::vector<Seed> FixtureSeeds(std::uint16_t method_low, std::uint16_t method_high) {
  std::vector<Seed> seeds;
  for (const char* name : {"shrink-text.zip", "reduce-factor4.zip", "implode-binary.zip", "implode-4k-2trees.zip",
                           "implode-8k-3trees.zip", "shrunk-two-xml.zip"}) {
    for (const MiniEntry& e : ReadEntries(ReadWholeFile(FixturePath(name)))) {
      if (e.method >= method_low && e.method <= method_high) {
        seeds.push_back({e.method, e.flags, e.data, static_cast<std::int32_t>(e.uncompressed_size)});
      }
    }
  }
  return seeds;
}

// The test encoders' streams: every variant of each method, so that the
// hammering runs on the repository alone too.

std::vector<Seed> BuiltExplodeSeeds() {
  std::vector<Seed> seeds;
  const Bytes data = SampleMixed(6000, 31);
  for (bool big : {false, true}) {
    for (bool three : {false, true}) {
      ImplodeOptions options{big, three, true};
      seeds.push_back({6, options.Flags(), ImplodeEncoder(options).Encode(data), 6000});
    }
  }
  return seeds;
}

std::vector<Seed> BuiltUnshrinkSeeds() {
  const Bytes data = SampleMixed(8000, 32);
  return {{1, 0, ShrinkEncoder({{1, 40, 41}, true, 1}).Encode(data), 8000},
          {1, 0, ShrinkEncoder().Encode(Bytes(3000, 'w')), 3000}};
}

std::vector<Seed> BuiltUnreduceSeeds() {
  std::vector<Seed> seeds;
  const Bytes data = SampleMixed(6000, 33);
  for (int factor = 1; factor <= 4; ++factor) {
    seeds.push_back({static_cast<std::uint16_t>(factor + 1), 0, ReduceEncoder(factor).Encode(data), 6000});
  }
  return seeds;
}

// The messages each decoder may report.
const std::set<int> kExplodeErrors = {25292};
const std::set<int> kUnshrinkErrors = {25109, 25121, 25297};
const std::set<int> kUnreduceErrors = {};

TEST(LegacyHostileInput, Explode) { Hammer(BuiltExplodeSeeds(), kExplodeErrors, 600); }

TEST(LegacyHostileInput, Unshrink) { Hammer(BuiltUnshrinkSeeds(), kUnshrinkErrors, 600); }

TEST(LegacyHostileInput, Unreduce) { Hammer(BuiltUnreduceSeeds(), kUnreduceErrors, 600); }

// The real-world archives' streams come from the old tools themselves, with
// their own choices of trees, clears and followers; the built ones join them
// as before, so the rounds mutate both.

TEST(LegacyHostileInput, ExplodeOfRealArchives) {
  VR_SKIP_WITHOUT_REAL_ARCHIVES();
  std::vector<Seed> seeds = FixtureSeeds(6, 6);
  for (Seed& s : BuiltExplodeSeeds()) seeds.push_back(std::move(s));
  Hammer(seeds, kExplodeErrors, 600);
}

TEST(LegacyHostileInput, UnshrinkOfRealArchives) {
  VR_SKIP_WITHOUT_REAL_ARCHIVES();
  std::vector<Seed> seeds = FixtureSeeds(1, 1);
  for (Seed& s : BuiltUnshrinkSeeds()) seeds.push_back(std::move(s));
  Hammer(seeds, kUnshrinkErrors, 600);
}

TEST(LegacyHostileInput, UnreduceOfRealArchives) {
  VR_SKIP_WITHOUT_REAL_ARCHIVES();
  std::vector<Seed> seeds = FixtureSeeds(2, 5);
  for (Seed& s : BuiltUnreduceSeeds()) seeds.push_back(std::move(s));
  Hammer(seeds, kUnreduceErrors, 600);
}

}  // namespace
}  // namespace orv::testing::legacy
