// The calls with which an extraction keeps its output inside its folder, on
// both back ends: a folder link below the output folder that leads out of it
// is refused, one that stays inside is followed, and a link at the file's
// own name is replaced rather than written through. A stored folder is made
// and dated under the same rule, applied to the folder itself as well.
#include <gtest/gtest.h>

#include <cstdint>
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

// The last-write time of a file or folder, as a find reports it.
std::uint64_t WriteTicks(const char* path) {
  WIN32_FIND_DATAA data{};
  const HANDLE find = FindFirstFileA(path, &data);
  if (find == INVALID_HANDLE_VALUE) return 0;
  FindClose(find);
  return (std::uint64_t{data.ftLastWriteTime.dwHighDateTime} << 32) | data.ftLastWriteTime.dwLowDateTime;
}

TEST_F(ExtractionOutputTest, StoredFoldersAreMadeAndDatedOnlyInside) {
  const fs::path c = machine_root.DriveC();
  fs::create_directories(c / "out");
  std::ofstream(c / "out" / "file.txt") << "a file";
  FILETIME stamp{};
  ASSERT_TRUE(DosDateTimeToFileTime(0x2A43, 0x2083, &stamp));  // 2001-02-03 04:04:06
  const std::uint64_t ticks = (std::uint64_t{stamp.dwHighDateTime} << 32) | stamp.dwLowDateTime;

  EXPECT_TRUE(CreateOutputFolderA("C:\\out", "C:\\out\\made"));
  EXPECT_TRUE(fs::is_directory(c / "out" / "made"));
  EXPECT_TRUE(CreateOutputFolderA("C:\\out", "C:\\out\\MADE")) << "a folder there already";
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(CreateOutputFolderA("C:\\out", "C:\\out\\file.txt"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

  EXPECT_TRUE(SetOutputFolderTimeA("C:\\out", "C:\\out\\made", &stamp));
  EXPECT_EQ(WriteTicks("C:\\out\\made"), ticks);
  EXPECT_FALSE(SetOutputFolderTimeA("C:\\out", "C:\\out\\file.txt", &stamp));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  EXPECT_NE(WriteTicks("C:\\out\\file.txt"), ticks);

  // A link planted where the folder goes is neither made nor dated through
  // when it leads out; one that stays inside is.
  fs::create_directories(c / "elsewhere");
  fs::create_directories(c / "out" / "real");
  std::error_code ec;
  fs::create_directory_symlink(c / "elsewhere", c / "out" / "away", ec);
  if (ec) GTEST_SKIP() << "no symbolic link can be made here: " << ec.message();
  fs::create_directory_symlink(c / "out" / "real", c / "out" / "inside");
  const std::uint64_t elsewhere_before = WriteTicks("C:\\elsewhere");
  EXPECT_FALSE(CreateOutputFolderA("C:\\out", "C:\\out\\away"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(CreateOutputFolderA("C:\\out", "C:\\out\\away\\sub"));
  EXPECT_FALSE(fs::exists(c / "elsewhere" / "sub"));
  EXPECT_FALSE(SetOutputFolderTimeA("C:\\out", "C:\\out\\away", &stamp));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(WriteTicks("C:\\elsewhere"), elsewhere_before);
  EXPECT_TRUE(CreateOutputFolderA("C:\\out", "C:\\out\\inside"));
  EXPECT_TRUE(SetOutputFolderTimeA("C:\\out", "C:\\out\\inside", &stamp));
  EXPECT_EQ(WriteTicks("C:\\out\\real"), ticks);
}

}  // namespace
}  // namespace win
