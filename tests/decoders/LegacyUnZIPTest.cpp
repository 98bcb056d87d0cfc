// The older methods end to end: an archive extracted by TUnZIP on a fresh
// emulated machine, every entry passing its CRC check and every file as long
// as its directory entry says. The real-world archives are the oracle where
// they are found; an archive of the test encoders' streams, one entry for
// each method and variant, runs everywhere.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/zip/UnZIP.h"
#include "tests/decoders/LegacyFixtureArchives.h"
#include "tests/support/TempMachineRoot.h"
#include "tests/support/legacy_encoders/ImplodeEncoder.h"
#include "tests/support/legacy_encoders/MiniZip.h"
#include "tests/support/legacy_encoders/ReduceEncoder.h"
#include "tests/support/legacy_encoders/SampleData.h"
#include "tests/support/legacy_encoders/ShrinkEncoder.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using testing::legacy::Bytes;
using testing::legacy::MiniWriteEntry;

// Extracts `archive` (its bytes) as C:\arc.zip into C:\out and checks every
// entry against its directory entry.
void ExpectEveryEntryExtractsWithItsCrc(const Bytes& archive) {
  win::testing::TempMachineRoot machine_root;
  fs::create_directories(machine_root.DriveC());
  testing::legacy::WriteWholeFile((machine_root.DriveC() / "arc.zip").string(), archive);

  TUnZIP zip;
  zip.SetArchiveFile("C:\\arc.zip");
  zip.SetExtractDir("C:\\out");
  int passed = 0;
  std::vector<std::string> failures;
  zip.OnEnd = [&](TObject*, const std::string& FN, bool CRC_PASS) {
    if (CRC_PASS) {
      ++passed;
    } else {
      failures.push_back(FN);
    }
  };
  zip.OnError = [&](TObject*, const std::string& FN, const std::string&, const std::string&, std::int32_t ECode) {
    failures.push_back(FN + " error " + std::to_string(ECode));
  };
  zip.Activate();

  int files = 0;
  for (const auto& e : testing::legacy::ReadEntries(archive)) {
    if (!e.name.empty() && e.name.back() == '/') continue;
    ++files;
    const fs::path out = machine_root.DriveC() / "out" / e.name;
    ASSERT_TRUE(fs::exists(out)) << e.name;
    EXPECT_EQ(fs::file_size(out), e.uncompressed_size) << e.name;
  }
  EXPECT_TRUE(failures.empty()) << failures.front();
  EXPECT_EQ(passed, files);
}

class LegacyUnZIP : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override { VR_SKIP_WITHOUT_REAL_ARCHIVES(); }
};

TEST_P(LegacyUnZIP, ExtractsEveryEntryWithItsCrc) {
  ExpectEveryEntryExtractsWithItsCrc(testing::legacy::ReadWholeFile(testing::FixturePath(GetParam())));
}

// Every method and variant the real-world archives hold, and those they do
// not (reduce with factors 1 to 3, implode with 4K and two trees), in one
// archive, each entry as its own decoder sees it: shrunk text with a partial
// clear, reduced mixed data, imploded mixed data with each dictionary and
// tree count.
TEST(LegacyUnZIPOfABuiltArchive, ExtractsEveryEntryWithItsCrc) {
  using namespace testing::legacy;
  const Bytes text = SampleText(30000, 41);
  const Bytes mixed = SampleMixed(20000, 42);
  std::vector<MiniWriteEntry> entries = {
      {"SHRUNK.TXT", 1, 0, ShrinkEncoder({{200}, true, 0}).Encode(text), text},
      {"RUN.TXT", 1, 0, ShrinkEncoder().Encode(Bytes(4000, 'r')), Bytes(4000, 'r')},
  };
  for (int factor = 1; factor <= 4; ++factor) {
    entries.push_back({"REDUCE" + std::to_string(factor) + ".BIN", static_cast<std::uint16_t>(factor + 1), 0,
                       ReduceEncoder(factor).Encode(mixed), mixed});
  }
  for (bool big : {false, true}) {
    for (bool three : {false, true}) {
      const ImplodeOptions options{big, three, true};
      entries.push_back({std::string("IMPL") + (big ? "8K" : "4K") + (three ? "3" : "2") + ".BIN", 6,
                         options.Flags(), ImplodeEncoder(options).Encode(mixed), mixed});
    }
  }
  ExpectEveryEntryExtractsWithItsCrc(WriteZip(entries));
}

// Cancel ends an imploded entry where it lands, as it ends a deflated one:
// the file keeps what was decoded (and the few bytes of the step that met
// the cut), fails its check, and a later run offers it like any other file
// already there, so nothing takes it for finished. `archive` holds the one
// imploded entry `name` of `whole` bytes.
void ExpectExplodeStopsAtTheCut(const Bytes& archive, const std::string& name, std::uintmax_t whole) {
  win::testing::TempMachineRoot machine_root;
  fs::create_directories(machine_root.DriveC());
  testing::legacy::WriteWholeFile((machine_root.DriveC() / "arc.zip").string(), archive);
  const fs::path out = machine_root.DriveC() / "out" / name;
  const std::string windows_name = "C:\\out\\" + name;

  TUnZIP zip;
  zip.SetArchiveFile("C:\\arc.zip");
  zip.SetExtractDir("C:\\out");
  std::vector<std::string> ends;
  std::vector<std::string> offered;
  zip.OnEnd = [&](TObject*, const std::string& FN, bool CRC_PASS) { ends.push_back(FN + (CRC_PASS ? " pass" : " fail")); };
  zip.OnFileExists = [&](TObject*, const std::string& FN, TDateTime, bool&) { offered.push_back(FN); };
  int reports = 0;
  zip.OnProgress = [&](TObject*, const std::string&, std::uint8_t) {
    if (++reports == 2) zip.SetCancel(true);
  };
  zip.Activate();
  EXPECT_EQ(ends, std::vector<std::string>{windows_name + " fail"});
  const std::uintmax_t cut = fs::file_size(out);
  EXPECT_GT(cut, 0u);
  EXPECT_LT(cut, whole / 4);

  // A run to the end writes the whole file over the cut one, which it
  // offers as existing first.
  reports = -1000;
  ends.clear();
  zip.Activate();
  EXPECT_EQ(offered, std::vector<std::string>{windows_name});
  EXPECT_EQ(ends, std::vector<std::string>{windows_name + " pass"});
  EXPECT_EQ(fs::file_size(out), whole);
}

TEST(LegacyUnZIPCancel, ExplodeStopsAtTheCutAndTheFileFailsItsCheck) {
  VR_SKIP_WITHOUT_REAL_ARCHIVES();
  ExpectExplodeStopsAtTheCut(testing::legacy::ReadWholeFile(testing::FixturePath("implode-lorem-ipsum.zip")),
                             "LOREM.TXT", 144060);
}

// The same on text of the same length imploded by the test encoder.
TEST(LegacyUnZIPCancel, ExplodeOfABuiltArchiveStopsAtTheCut) {
  using namespace testing::legacy;
  const Bytes text = SampleText(144060, 43);
  const ImplodeOptions options{false, true, true};
  ExpectExplodeStopsAtTheCut(WriteZip({{"TEXT.TXT", 6, options.Flags(), ImplodeEncoder(options).Encode(text), text}}),
                             "TEXT.TXT", text.size());
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LegacyUnZIP, ::testing::ValuesIn(testing::kLegacyFixtures),
                         testing::FixtureTestName);

}  // namespace
}  // namespace orv
