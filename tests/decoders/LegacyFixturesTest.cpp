// Real archives made by old and other tools: every entry of every fixture
// must decode with its CRC passing, and where a peer decodes the method
// (Info-ZIP unzip reads shrunk and imploded entries, not reduced ones) our
// bytes must equal the peer's. The peer runs at test time into a temporary
// folder; without it only the CRC half of the check runs. Without the
// archives themselves both skip: LegacyRoundTripTest checks the decoders on
// the test encoders' streams, against the same peers.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/decoders/LegacyFixtureArchives.h"
#include "tests/support/TempDir.h"
#include "tests/support/legacy_encoders/MiniZip.h"

namespace orv::testing::legacy {
namespace {

namespace fs = std::filesystem;

bool HaveUnzip() { return std::system("unzip -v >/dev/null 2>&1") == 0; }

using orv::testing::TempDir;

class LegacyFixture : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { VR_SKIP_WITHOUT_REAL_ARCHIVES(); }
};

TEST_P(LegacyFixture, EveryEntryDecodesWithItsCrc) {
  const auto entries = ReadEntries(ReadWholeFile(FixturePath(GetParam())));
  ASSERT_FALSE(entries.empty());
  for (const MiniEntry& e : entries) {
    if (e.method == 0 && e.uncompressed_size == 0) continue;  // a folder
    ASSERT_GE(e.method, 1) << e.name;
    ASSERT_LE(e.method, 6) << e.name;
    const Decoded d = DecodeEntry(e);
    EXPECT_TRUE(d.errors.empty()) << e.name;
    EXPECT_EQ(d.output.size(), e.uncompressed_size) << e.name;
    EXPECT_EQ(d.crc, e.crc) << e.name;
  }
}

TEST_P(LegacyFixture, MatchesUnzipByteForByte) {
  if (!HaveUnzip()) GTEST_SKIP() << "unzip is not installed";
  const std::string archive = FixturePath(GetParam());
  const auto entries = ReadEntries(ReadWholeFile(archive));
  TempDir out;
  const std::string command = "unzip -qq -o '" + archive + "' -d '" + out.path.string() + "' >/dev/null 2>&1";
  std::system(command.c_str());  // reduced entries make it fail; each entry is checked below
  int compared = 0;
  for (const MiniEntry& e : entries) {
    if (e.method != 1 && e.method != 6) continue;
    const fs::path file = out.path / e.name;
    ASSERT_TRUE(fs::exists(file)) << e.name;
    EXPECT_EQ(DecodeEntry(e).output, ReadWholeFile(file.string())) << e.name;
    ++compared;
  }
  if (compared == 0) GTEST_SKIP() << "no entry that unzip decodes";
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LegacyFixture, ::testing::ValuesIn(kLegacyFixtures), FixtureTestName);

}  // namespace
}  // namespace orv::testing::legacy
