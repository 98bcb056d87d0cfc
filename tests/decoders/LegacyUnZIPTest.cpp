// The older methods end to end: each fixture archive extracted by TUnZIP on
// a fresh emulated machine, every entry passing its CRC check and every
// file as long as its directory entry says.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/zip/UnZIP.h"
#include "tests/support/TempMachineRoot.h"
#include "tests/decoders/LegacyFixtureArchives.h"
#include "tests/support/legacy_encoders/MiniZip.h"

namespace orv {
namespace {

namespace fs = std::filesystem;

class LegacyUnZIP : public ::testing::TestWithParam<const char*> {
 protected:
  win::testing::TempMachineRoot machine_root;
};

TEST_P(LegacyUnZIP, ExtractsEveryEntryWithItsCrc) {
  const fs::path source = testing::FixturePath(GetParam());
  fs::create_directories(machine_root.DriveC());
  fs::copy_file(source, machine_root.DriveC() / "arc.zip");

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
  for (const auto& e : testing::legacy::ReadEntries(testing::legacy::ReadWholeFile(source.string()))) {
    if (!e.name.empty() && e.name.back() == '/') continue;
    ++files;
    std::string relative = e.name;
    const fs::path out = machine_root.DriveC() / "out" / relative;
    ASSERT_TRUE(fs::exists(out)) << e.name;
    EXPECT_EQ(fs::file_size(out), e.uncompressed_size) << e.name;
  }
  EXPECT_TRUE(failures.empty()) << failures.front();
  EXPECT_EQ(passed, files);
}

// Cancel ends an imploded entry where it lands, as it ends a deflated one:
// the file keeps what was decoded (and the few bytes of the step that met
// the cut), fails its check, and a later run offers it like any other file
// already there, so nothing takes it for finished.
TEST(LegacyUnZIPCancel, ExplodeStopsAtTheCutAndTheFileFailsItsCheck) {
  win::testing::TempMachineRoot machine_root;
  fs::create_directories(machine_root.DriveC());
  fs::copy_file(testing::FixturePath("implode-lorem-ipsum.zip"), machine_root.DriveC() / "arc.zip");
  const fs::path out = machine_root.DriveC() / "out" / "LOREM.TXT";
  constexpr std::uintmax_t kWhole = 144060;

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
  EXPECT_EQ(ends, std::vector<std::string>{"C:\\out\\LOREM.TXT fail"});
  const std::uintmax_t cut = fs::file_size(out);
  EXPECT_GT(cut, 0u);
  EXPECT_LT(cut, kWhole / 4);

  // A run to the end writes the whole file over the cut one, which it
  // offers as existing first.
  reports = -1000;
  ends.clear();
  zip.Activate();
  EXPECT_EQ(offered, std::vector<std::string>{"C:\\out\\LOREM.TXT"});
  EXPECT_EQ(ends, std::vector<std::string>{"C:\\out\\LOREM.TXT pass"});
  EXPECT_EQ(fs::file_size(out), kWhole);
}

INSTANTIATE_TEST_SUITE_P(Fixtures, LegacyUnZIP, ::testing::ValuesIn(testing::kLegacyFixtures),
                         testing::FixtureTestName);

}  // namespace
}  // namespace orv
