// The calls with which an extraction keeps its output inside its folder, on
// both back ends: a folder link below the output folder that leads out of it
// is refused, one that stays inside is followed, and a link at the file's
// own name is replaced rather than written through.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "platform/ExtractionOutput.h"
#include "platform/Windows.h"
#include "tests/support/FileText.h"
#include "tests/support/TempMachineRoot.h"

namespace win {
namespace {

namespace fs = std::filesystem;

using orv::testing::ReadFileText;

class ExtractionOutputTest : public testing::MachineRootTest {};

TEST_F(ExtractionOutputTest, LinksLeadingOutAreRefusedAndALinkAtTheNameIsReplaced) {
  const fs::path c = machine_root.DriveC();
  fs::create_directories(c / "out" / "real");
  fs::create_directories(c / "elsewhere");
  std::ofstream(c / "elsewhere" / "precious.txt") << "keep";
  std::error_code ec;
  fs::create_directory_symlink(c / "elsewhere", c / "out" / "away", ec);
  if (ec) GTEST_SKIP() << "no symbolic link can be made here: " << ec.message();
  fs::create_directory_symlink(c / "out" / "real", c / "out" / "inside");
  fs::create_symlink(c / "elsewhere" / "precious.txt", c / "out" / "evil.txt");

  EXPECT_FALSE(OutputPathStaysInA("C:\\out", "C:\\out\\away\\x.txt"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(OutputPathStaysInA("C:\\out", "C:\\out\\inside\\x.txt"));
  EXPECT_TRUE(OutputPathStaysInA("C:\\out", "C:\\out\\new\\deeper\\x.txt")) << "folders yet to be made pass";

  HANDLE h = CreateOutputFileA("C:\\out", "C:\\out\\away\\x.txt", GENERIC_WRITE, 0, FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  EXPECT_FALSE(fs::exists(c / "elsewhere" / "x.txt"));

  h = CreateOutputFileA("C:\\out", "C:\\out\\inside\\x.txt", GENERIC_WRITE, 0, FILE_ATTRIBUTE_NORMAL);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_TRUE(fs::exists(c / "out" / "real" / "x.txt"));

  h = CreateOutputFileA("C:\\out", "C:\\out\\evil.txt", GENERIC_WRITE, 0, FILE_ATTRIBUTE_NORMAL);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(h, "new", 3, &written, nullptr));
  CloseHandle(h);
  EXPECT_EQ(ReadFileText(c / "elsewhere" / "precious.txt"), "keep");
  EXPECT_FALSE(fs::is_symlink(c / "out" / "evil.txt"));
  EXPECT_EQ(ReadFileText(c / "out" / "evil.txt"), "new");
}

}  // namespace
}  // namespace win
