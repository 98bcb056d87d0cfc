// The archive reader must hand out exactly the bytes a seek and a read of the
// file would, wherever its cached blocks begin and end.
#include "archive/zip/ArchiveReader.h"

#include <gtest/gtest.h>

#include <fstream>

#include "tests/support/TempMachineRoot.h"

namespace orv {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::int32_t kBlock = ArchiveReader::kBlockSize;

class ArchiveReaderTest : public win::testing::MachineRootTest {
 protected:
  void SetUp() override {
    contents.resize(3 * kBlock + 1000);
    for (std::size_t i = 0; i < contents.size(); ++i) contents[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
    std::ofstream(machine_root.DriveC() / "a.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(contents.data()), static_cast<std::streamsize>(contents.size()));
  }
  void TearDown() override {
    if (file != win::INVALID_HANDLE_VALUE) win::CloseHandle(file);
  }
  win::HANDLE Open(win::DWORD access) {
    file = win::CreateFileA("C:\\a.bin", access, win::FILE_SHARE_READ, nullptr, win::OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(file, win::INVALID_HANDLE_VALUE);
    return file;
  }
  // What a seek to `at` and a read of `count` bytes give.
  Bytes Expected(std::int64_t at, std::int32_t count) const {
    const auto size = static_cast<std::int64_t>(contents.size());
    const std::int64_t end = std::min(at + count, size);
    return at >= size ? Bytes{} : Bytes(contents.begin() + at, contents.begin() + end);
  }

  Bytes contents;
  win::HANDLE file = win::INVALID_HANDLE_VALUE;
};

TEST_F(ArchiveReaderTest, ReadsGiveTheFilesBytesWhereverBlocksBeginAndEnd) {
  // Back and forth between two places, as the walk goes between the central
  // directory and the entries, with reads that straddle a block's end, fill
  // a whole block, run past the end of the file or start beyond it.
  const struct {
    std::int64_t at;
    std::int32_t count;
  } reads[] = {
      {70000, 46},  {100, 30},      {70046, 12},  {130, 5000},    {70058, kBlock},  {102700, 46},
      {5, 46},      {kBlock - 10, 20}, {102700, 2000}, {0, 3 * kBlock}, {98000, 0},   {200000, 10},
      {70000, 46},  {101, 29},
  };
  ArchiveReader reader;
  Open(win::GENERIC_READ);
  for (const auto& r : reads) {
    SCOPED_TRACE(::testing::Message() << r.at << "+" << r.count);
    Bytes got(static_cast<std::size_t>(r.count));
    std::int32_t n = -1;
    reader.Seek(r.at);
    ASSERT_TRUE(reader.Read(file, got.data(), r.count, n));
    got.resize(static_cast<std::size_t>(n));
    EXPECT_EQ(got, Expected(r.at, r.count));
    EXPECT_EQ(reader.Position(), r.at + n);
  }
}

TEST_F(ArchiveReaderTest, ARefillDoesNotTrustTheFilePointer) {
  // The recovery scan moves the file pointer behind the reader's back.
  ArchiveReader reader;
  Open(win::GENERIC_READ);
  Bytes got(46);
  std::int32_t n = 0;
  reader.Seek(10);
  ASSERT_TRUE(reader.Read(file, got.data(), 46, n));
  win::SetFilePointer(file, 90000, nullptr, win::FILE_BEGIN);
  reader.Seek(50000);
  ASSERT_TRUE(reader.Read(file, got.data(), 46, n));
  EXPECT_EQ(got, Expected(50000, 46));
}

TEST_F(ArchiveReaderTest, AFileThatCannotBeReadFails) {
  ArchiveReader reader;
  Open(win::GENERIC_WRITE);
  Bytes got(46);
  std::int32_t n = -1;
  EXPECT_FALSE(reader.Read(file, got.data(), 46, n));
  EXPECT_EQ(n, 0);
}

}  // namespace
}  // namespace orv
