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

INSTANTIATE_TEST_SUITE_P(Fixtures, LegacyUnZIP, ::testing::ValuesIn(testing::kLegacyFixtures),
                         testing::FixtureTestName);

}  // namespace
}  // namespace orv
