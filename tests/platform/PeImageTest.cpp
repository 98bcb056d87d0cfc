// The PE resource reader, on a real executable that the mingw-w64 resource
// compiler made (see pe_fixture.cmake) and on generated images with damaged
// or hostile resource trees. Under AddressSanitizer the mutation test also
// proves that no lookup reads outside the file.
#include "platform/posix/PeImage.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "platform/MachineRoot.h"
#include "platform/Windows.h"
#include "tests/support/TempMachineRoot.h"

namespace {

using namespace win;

std::vector<std::uint8_t> ReadHostFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteHostFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// ---------------------------------------------------------------------------
// A real executable through LoadLibraryExA / LoadStringA
// ---------------------------------------------------------------------------

class RealExecutable : public win::testing::MachineRootTest {
 protected:
  void SetUp() override {
    if (std::string(VR_PE_FIXTURE).empty()) GTEST_SKIP() << "mingw-w64 binutils were not found at configure time";
    fixture_ = win::machine::WindowsPathOf(VR_PE_FIXTURE);
    ASSERT_FALSE(fixture_.empty());
  }
  std::string fixture_;
};

TEST_F(RealExecutable, StringsReadBackAsWindowsWouldGiveThem) {
  HMODULE module = LoadLibraryExA(fixture_.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr) << GetLastError();
  struct Case {
    UINT id;
    int buffer_max;
    const char* expected;
  };
  const Case cases[] = {
      {1, 6, "20480"},
      {2, 256, "Hello, world"},
      {3, 256, "Grüße €"},
      {4, 6, "12345"},  // the detection's limit of five digits
      {4, 256, "1234567"},
      {100, 256, "Block seven"},  // another block (id / 16 + 1 = 7)
      {5, 256, ""},               // an empty slot of a block that exists
      {0, 256, ""},
      {17, 256, ""},  // a block that does not exist
      {70000, 256, ""},
  };
  for (const Case& c : cases) {
    char buffer[256];
    std::memset(buffer, 'x', sizeof buffer);
    EXPECT_EQ(LoadStringA(module, c.id, buffer, c.buffer_max), static_cast<int>(std::strlen(c.expected))) << c.id;
    EXPECT_STREQ(buffer, c.expected) << c.id;
  }

  HRSRC blob = FindResourceA(module, "fixture_blob", RT_RCDATA);
  ASSERT_NE(blob, nullptr);
  ASSERT_GE(SizeofResource(module, blob), 3u);
  EXPECT_EQ(std::memcmp(LockResource(LoadResource(module, blob)), "abc", 3), 0);
  EXPECT_EQ(FindResourceA(module, "NO_SUCH_BLOB", RT_RCDATA), nullptr);

  EXPECT_EQ(FreeLibrary(module), TRUE);
  EXPECT_EQ(FreeLibrary(module), FALSE);
}

TEST_F(RealExecutable, LoadsThatCannotSucceedFailWithTheirErrors) {
  const auto windows = machine_root.DriveC() / "Windows";
  std::vector<std::uint8_t> plain_mz(200, 0);
  plain_mz[0] = 'M', plain_mz[1] = 'Z';
  WriteHostFile(windows / "plain.exe", plain_mz);
  WriteHostFile(windows / "text.exe", {'h', 'e', 'l', 'l', 'o'});
  struct Case {
    const char* path;
    DWORD flags;
    DWORD error;
  };
  const Case cases[] = {
      {"C:\\Windows\\plain.exe", LOAD_LIBRARY_AS_DATAFILE, ERROR_BAD_EXE_FORMAT},
      {"C:\\Windows\\text.exe", LOAD_LIBRARY_AS_DATAFILE, ERROR_BAD_EXE_FORMAT},
      {"C:\\Windows\\missing.exe", LOAD_LIBRARY_AS_DATAFILE, ERROR_FILE_NOT_FOUND},
      {"C:\\Windows", LOAD_LIBRARY_AS_DATAFILE, ERROR_ACCESS_DENIED},
      {fixture_.c_str(), 0, ERROR_INVALID_PARAMETER},  // running another program's code is not offered
  };
  for (const Case& c : cases) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(LoadLibraryExA(c.path, nullptr, c.flags), nullptr) << c.path;
    EXPECT_EQ(GetLastError(), c.error) << c.path;
  }
}

TEST_F(RealExecutable, RandomMutationsNeverCrashOrReadOutOfBounds) {
  const std::vector<std::uint8_t> original = ReadHostFile(VR_PE_FIXTURE);
  ASSERT_GT(original.size(), 1024u);
  std::mt19937 random(20261212);
  for (int round = 0; round < 400; ++round) {
    std::vector<std::uint8_t> bytes = original;
    const int edits = 1 + static_cast<int>(random() % 8);
    for (int e = 0; e < edits; ++e) {
      const std::size_t at = random() % bytes.size();
      switch (random() % 4) {
        case 0:  // one byte
          bytes[at] = static_cast<std::uint8_t>(random());
          break;
        case 1:  // a 32-bit field set to an extreme
          for (std::size_t i = 0; i < 4 && at + i < bytes.size(); ++i) bytes[at + i] = (random() % 2) ? 0xFF : 0x7F;
          break;
        case 2:  // a field zeroed
          for (std::size_t i = 0; i < 4 && at + i < bytes.size(); ++i) bytes[at + i] = 0;
          break;
        default:  // cut short
          bytes.resize(std::max<std::size_t>(at, 1));
          break;
      }
    }
    auto image = PeImage::Open(MemorySource(std::move(bytes)));
    if (!image) continue;
    for (std::uint32_t id : {0u, 1u, 2u, 3u, 4u, 15u, 16u, 100u}) (void)image->LoadString(id);
    if (auto blob = image->FindResource(ResourceKey::Number(kResourceTypeRcData), ResourceKey::Text(u"FIXTURE_BLOB"))) {
      std::vector<std::uint8_t> data;
      (void)image->ReadBlob(*blob, data);
    }
  }
}

// ---------------------------------------------------------------------------
// Generated images
// ---------------------------------------------------------------------------

// A minimal PE32+ image with one section .rsrc at file offset 0x200 and RVA
// 0x1000, whose resource tree holds one string block (block 1, language
// 0x409) with string 1 = "Hi". Offsets below are inside the section.
class GeneratedImage {
 public:
  static constexpr std::size_t kSection = 0x200;
  static constexpr std::uint32_t kRva = 0x1000;
  // Fields of the tree that the hostile cases overwrite.
  static constexpr std::size_t kRootCounts = 0x0C;   // named and numbered entry counts of the root
  static constexpr std::size_t kRootEntry = 0x14;    // the root's one entry: subdirectory offset
  static constexpr std::size_t kNameEntry = 0x44;    // the name level's entry: language subdirectory
  static constexpr std::size_t kLanguageEntry = 0x5C;
  static constexpr std::size_t kDataRva = 0x60;
  static constexpr std::size_t kDataSize = 0x64;
  static constexpr std::size_t kBlock = 0x70;
  static constexpr std::size_t kTreeSize = 0x70 + 2 * 16 + 2 * 2;

  GeneratedImage() : bytes_(kSection + kTreeSize, 0) {
    bytes_[0] = 'M', bytes_[1] = 'Z';
    Put32(0x3C, 0x40);
    Put32(0x40, 0x00004550);
    Put16(0x44, 0x8664);
    Put16(0x46, 1);      // sections
    Put16(0x54, 240);    // optional header size
    Put16(0x58, 0x20B);  // PE32+
    Put32(0x58 + 108, 16);
    Put32(0x58 + 112 + 16, kRva);
    Put32(0x58 + 112 + 20, kTreeSize);
    const std::size_t section = 0x58 + 240;
    std::memcpy(&bytes_[section], ".rsrc", 5);
    Put32(section + 8, kTreeSize);
    Put32(section + 12, kRva);
    Put32(section + 16, kTreeSize);
    Put32(section + 20, kSection);

    // Root (type level) at 0x00, name level at 0x30, language level at 0x48.
    Tree16(kRootCounts + 2, 1);
    Tree32(0x10, 6), Tree32(kRootEntry, 0x80000030);
    Tree16(0x30 + 14, 1);
    Tree32(0x40, 1), Tree32(kNameEntry, 0x80000048);
    Tree16(0x48 + 14, 1);
    Tree32(0x58, 0x409), Tree32(kLanguageEntry, 0x68 - 8);  // the data entry sits at 0x60
    Tree32(kDataRva, kRva + kBlock), Tree32(kDataSize, 2 * 16 + 2 * 2);
    // Block: string 0 empty, string 1 "Hi", strings 2..15 empty.
    Tree16(kBlock + 2, 2), Tree16(kBlock + 4, 'H'), Tree16(kBlock + 6, 'i');
  }

  void Tree16(std::size_t at, std::uint16_t v) { Put16(kSection + at, v); }
  void Tree32(std::size_t at, std::uint32_t v) { Put32(kSection + at, v); }
  void Put16(std::size_t at, std::uint16_t v) { bytes_[at] = v & 0xFF, bytes_[at + 1] = v >> 8; }
  void Put32(std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes_[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
  }
  std::vector<std::uint8_t>& Bytes() { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

TEST(PeImage, GeneratedImageYieldsItsString) {
  GeneratedImage pe;
  auto image = PeImage::Open(MemorySource(pe.Bytes()));
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->LoadString(1), std::u16string(u"Hi"));
  EXPECT_EQ(image->LoadString(2), std::u16string());
  EXPECT_EQ(image->LoadString(16), std::nullopt);
}

TEST(PeImage, HostileTreesFailTheLookupWithoutReadingOutside) {
  struct Case {
    const char* what;
    std::size_t field;  // offset inside the tree
    std::uint32_t value;
  };
  const Case cases[] = {
      {"type entry points back at the root", GeneratedImage::kRootEntry, 0x80000000},
      {"name entry points back at the root", GeneratedImage::kNameEntry, 0x80000000},
      {"language level leads to a directory", GeneratedImage::kLanguageEntry, 0x80000000},
      {"absurd entry counts", GeneratedImage::kRootCounts, 0xFFFFFFFF},
      {"subdirectory far outside", GeneratedImage::kRootEntry, 0xFFFFFFFF},
      {"data entry outside the tree", GeneratedImage::kLanguageEntry, 0x7FFFFFF0},
      {"data outside the section", GeneratedImage::kDataRva, 0x00FFFFFF},
      {"data size beyond the file", GeneratedImage::kDataSize, 0xFFFFFFFF},
      {"data size wrapping past 4 GiB", GeneratedImage::kDataRva, 0xFFFFFFF0},
      {"string length beyond the block", GeneratedImage::kBlock + 2, 0x7FFF},
  };
  for (const Case& c : cases) {
    GeneratedImage pe;
    if (c.field == GeneratedImage::kBlock + 2) {
      pe.Tree16(c.field, static_cast<std::uint16_t>(c.value));
    } else {
      pe.Tree32(c.field, c.value);
    }
    auto image = PeImage::Open(MemorySource(pe.Bytes()));
    ASSERT_NE(image, nullptr) << c.what;
    EXPECT_EQ(image->LoadString(1), std::nullopt) << c.what;
  }
}

TEST(PeImage, DamagedHeadersAreNotImages) {
  struct Case {
    const char* what;
    std::size_t at;  // file offset
    std::uint32_t value;
  };
  const Case cases[] = {
      {"PE header offset beyond the file", 0x3C, 0x7FFFFFF0},
      {"no PE signature", 0x40, 0x00004551},
      {"unknown optional header", 0x58, 0x0000010C},
      {"optional header too short", 0x54, 0x00000010},
      {"section table beyond the file", 0x46, 0x0000FFFF},
  };
  for (const Case& c : cases) {
    GeneratedImage pe;
    if (c.at == 0x46 || c.at == 0x54 || c.at == 0x58) {
      pe.Put16(c.at, static_cast<std::uint16_t>(c.value));
    } else {
      pe.Put32(c.at, c.value);
    }
    EXPECT_EQ(PeImage::Open(MemorySource(pe.Bytes())), nullptr) << c.what;
  }
  GeneratedImage truncated;
  truncated.Bytes().resize(0x100);
  EXPECT_EQ(PeImage::Open(MemorySource(truncated.Bytes())), nullptr);
}

}  // namespace
