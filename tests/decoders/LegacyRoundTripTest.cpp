// Round trips through the test encoders: what the shrink, reduce and implode
// encoders make must decode to the original through our decoders, and the
// encoders' statistics show that each stream really exercised what it was
// meant to (partial clears, width changes, escaped 144s, long matches, far
// distances). The peers (Info-ZIP unzip and 7-Zip) then decode the shrink
// and implode streams too, wrapped in a small archive, which checks the
// encoders themselves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/TempDir.h"
#include "tests/support/legacy_encoders/ImplodeEncoder.h"
#include "tests/support/legacy_encoders/MiniZip.h"
#include "tests/support/legacy_encoders/ReduceEncoder.h"
#include "tests/support/legacy_encoders/SampleData.h"
#include "tests/support/legacy_encoders/ShrinkEncoder.h"

namespace orv::testing::legacy {
namespace {

namespace fs = std::filesystem;

void ExpectDecodes(std::uint16_t method, std::uint16_t flags, const Bytes& compressed, const Bytes& plain) {
  const Decoded d = DecodeMethod(method, flags, compressed, static_cast<std::int32_t>(plain.size()));
  EXPECT_TRUE(d.errors.empty()) << "first error " << (d.errors.empty() ? 0 : d.errors[0]);
  ASSERT_EQ(d.output.size(), plain.size());
  EXPECT_TRUE(d.output == plain);
}

// --- Shrink ------------------------------------------------------------------

struct ShrinkCase {
  const char* name;
  Bytes data;
  ShrinkOptions options;
  bool expect_clear;
  bool expect_self_reference;
};

TEST(LegacyShrinkRoundTrip, DecodesWhatTheEncoderMakes) {
  const ShrinkCase cases[] = {
      {"short text", SampleText(3000), {}, false, false},
      {"run of one byte", Bytes(5000, 'a'), {}, false, true},
      {"noise", SampleNoise(4000), {}, false, false},
      {"table fills and clears", SampleMixed(120000), {}, true, true},
      {"clear right after the start", SampleText(5000), {{1}, true, 0}, true, false},
      {"clears every few codes", SampleText(20000, 7), {{2, 3, 50, 51, 400, 2000}, true, 0}, true, false},
      {"widened early, no clearing", SampleMixed(60000, 9), {{}, false, 3}, false, true},
  };
  for (const ShrinkCase& c : cases) {
    SCOPED_TRACE(c.name);
    ShrinkEncoder encoder(c.options);
    const Bytes compressed = encoder.Encode(c.data);
    ExpectDecodes(1, 0, compressed, c.data);
    EXPECT_EQ(encoder.Stats().partial_clears > 0, c.expect_clear);
    if (c.expect_self_reference) {
      EXPECT_GT(encoder.Stats().self_references, 0);
    }
  }
}

TEST(LegacyShrinkRoundTrip, WidthGrowsToThirteenBits) {
  const Bytes data = SampleMixed(100000, 5);
  ShrinkEncoder encoder;
  ExpectDecodes(1, 0, encoder.Encode(data), data);
  EXPECT_EQ(encoder.Stats().final_width, 13);
  EXPECT_EQ(encoder.Stats().widenings, 4);
}

// --- Reduce ------------------------------------------------------------------

TEST(LegacyReduceRoundTrip, AllFactorsWithAndWithoutMatchesAndFollowers) {
  const Bytes data = SampleMixed(30000, 11);
  struct Variant {
    const char* name;
    ReduceOptions options;
  };
  const Variant variants[] = {
      {"matches and full follower sets", {true, 32}},
      {"matches, no followers", {true, 0}},
      {"literals only, small follower sets", {false, 3}},
      {"one follower each", {true, 1}},
  };
  for (int factor = 1; factor <= 4; ++factor) {
    for (const Variant& v : variants) {
      SCOPED_TRACE(std::string(v.name) + ", factor " + std::to_string(factor));
      ReduceEncoder encoder(factor, v.options);
      ExpectDecodes(static_cast<std::uint16_t>(factor + 1), 0, encoder.Encode(data), data);
      EXPECT_GT(encoder.Stats().escaped_literals, 0u);
      EXPECT_EQ(encoder.Stats().matches > 0, v.options.matches);
      if (v.options.matches) {
        EXPECT_GT(encoder.Stats().long_matches, 0u);
      }
      EXPECT_EQ(encoder.Stats().follower_hits > 0, v.options.max_followers > 0);
    }
  }
}

// --- Implode -----------------------------------------------------------------

TEST(LegacyImplodeRoundTrip, BothDictionariesWithTwoAndThreeTrees) {
  const Bytes data = SampleMixed(60000, 13);
  for (bool big : {false, true}) {
    for (bool three : {false, true}) {
      SCOPED_TRACE(std::string(big ? "8K" : "4K") + (three ? ", 3 trees" : ", 2 trees"));
      ImplodeOptions options{big, three, true};
      ImplodeEncoder encoder(options);
      ExpectDecodes(6, options.Flags(), encoder.Encode(data), data);
      EXPECT_GT(encoder.Stats().long_matches, 0u);
      if (big) {
        EXPECT_GT(encoder.Stats().max_distance, 4096u);
      }
    }
  }
}

TEST(LegacyImplodeRoundTrip, LiteralsOnlyAndSkewedTrees) {
  // Noise makes flat trees; one repeated byte makes the longest codes.
  for (const Bytes& data : {SampleNoise(20000), Bytes(30000, 'z'), SampleText(1)}) {
    for (bool three : {false, true}) {
      ImplodeOptions options{true, three, true};
      ImplodeEncoder encoder(options);
      ExpectDecodes(6, options.Flags(), encoder.Encode(data), data);
    }
  }
}

// --- The peer reads our encoders' streams --------------------------------------

using orv::testing::TempDir;

// Runs a peer over an archive of our streams and checks every entry's bytes.
void ExpectPeerDecodes(const std::string& tool, const std::vector<MiniWriteEntry>& entries) {
  TempDir dir;
  const fs::path archive = dir.path / "ours.zip";
  WriteWholeFile(archive.string(), WriteZip(entries));
  const fs::path out = dir.path / "out";
  const std::string command =
      tool == "unzip" ? "unzip -qq -o '" + archive.string() + "' -d '" + out.string() + "' >/dev/null 2>&1"
                      : "7zz x -y '-o" + out.string() + "' '" + archive.string() + "' >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  for (const MiniWriteEntry& e : entries) {
    SCOPED_TRACE(tool + ": " + e.name);
    ASSERT_TRUE(fs::exists(out / e.name));
    EXPECT_TRUE(ReadWholeFile((out / e.name).string()) == e.plain);
  }
}

bool Have(const std::string& probe) { return std::system((probe + " >/dev/null 2>&1").c_str()) == 0; }

std::vector<MiniWriteEntry> ImplodeEntries() {
  std::vector<MiniWriteEntry> entries;
  const Bytes mixed = SampleMixed(120000, 21);
  for (bool big : {false, true}) {
    for (bool three : {false, true}) {
      ImplodeOptions options{big, three, true};
      entries.push_back({std::string("implode-") + (big ? "8k" : "4k") + (three ? "-3" : "-2") + ".bin", 6,
                         options.Flags(), ImplodeEncoder(options).Encode(mixed), mixed});
    }
  }
  return entries;
}

// Shrunk streams that neither fill the code table nor clear more than once.
std::vector<MiniWriteEntry> PlainShrinkEntries() {
  const Bytes text = SampleText(20000, 22);
  const Bytes run(5000, 'q');
  return {{"shrink-clear.txt", 1, 0, ShrinkEncoder({{1}, true, 2}).Encode(text), text},
          {"shrink-late-clear.txt", 1, 0, ShrinkEncoder({{900}, true, 0}).Encode(text), text},
          {"shrink-run.txt", 1, 0, ShrinkEncoder().Encode(run), run}};
}

// Shrunk streams whose table fills up and is cleared many times over.
std::vector<MiniWriteEntry> BusyShrinkEntries() {
  const Bytes mixed = SampleMixed(200000, 23);
  const Bytes text = SampleText(60000, 24);
  return {{"shrink-full.bin", 1, 0, ShrinkEncoder().Encode(mixed), mixed},
          {"shrink-clears.txt", 1, 0, ShrinkEncoder({{1, 2, 30, 31, 500, 501}, true, 2}).Encode(text), text},
          {"shrink-never-cleared.txt", 1, 0, ShrinkEncoder({{}, false, 0}).Encode(text), text}};
}

TEST(LegacyEncodersAgainstPeers, UnzipDecodesOurImplodeAndSimpleShrinkStreams) {
  if (!Have("unzip -v")) GTEST_SKIP() << "unzip is not installed";
  auto entries = ImplodeEntries();
  for (auto& e : PlainShrinkEntries()) entries.push_back(std::move(e));
  ExpectPeerDecodes("unzip", entries);
}

// Info-ZIP unzip 6.0 reads shrunk streams differently from this decoder once
// the code table has filled or a second partial clear comes, so those
// streams are checked against 7-Zip, which agrees with the decoder.
TEST(LegacyEncodersAgainstPeers, SevenZipDecodesAllOurShrinkAndImplodeStreams) {
  if (!Have("7zz i")) GTEST_SKIP() << "7zz is not installed";
  auto entries = ImplodeEntries();
  for (auto& e : PlainShrinkEntries()) entries.push_back(std::move(e));
  for (auto& e : BusyShrinkEntries()) entries.push_back(std::move(e));
  ExpectPeerDecodes("7zz", entries);
}

}  // namespace
}  // namespace orv::testing::legacy
