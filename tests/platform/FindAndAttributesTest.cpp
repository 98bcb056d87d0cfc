// FindFirstFileA with wildcards, and file attributes: read-only through the
// host's write permission, hidden/system/archive through the extended
// attribute when the file system keeps one.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/xattr.h>
#endif

#include <algorithm>
#include <fstream>
#include <vector>

#include "platform/Windows.h"
#include "tests/support/BackEnd.h"
#include "tests/support/TempMachineRoot.h"

namespace win {
namespace {

namespace fs = std::filesystem;

class FindTest : public testing::MachineRootTest {
 protected:
  void SetUp() override {
    const fs::path dir = machine_root.DriveC() / "Data";
    fs::create_directories(dir / "Sub");
    for (const char* name : {"readme", "Readme.TXT", "a.b.txt", "a.txt.bak", "Ünï.txt", "abc", "ac"}) {
      std::ofstream(dir / fs::path(reinterpret_cast<const char8_t*>(name))) << name;  // UTF-8 on every host
    }
  }

  static std::vector<std::string> Find(const char* pattern) {
    std::vector<std::string> names;
    WIN32_FIND_DATAA data;
    HANDLE h = FindFirstFileA(pattern, &data);
    if (h == INVALID_HANDLE_VALUE) return names;
    do {
      names.push_back(data.cFileName);
    } while (FindNextFileA(h, &data));
    EXPECT_EQ(GetLastError(), ERROR_NO_MORE_FILES);
    EXPECT_TRUE(FindClose(h));
    return names;
  }
};

TEST_F(FindTest, WildcardsInTheLastComponent) {
  using Names = std::vector<std::string>;
  struct Case {
    const char* pattern;
    Names names;  // in the order returned
  };
  const Case cases[] = {
      {"C:\\data\\*.*", {".", "..", "a.b.txt", "a.txt.bak", "abc", "ac", "readme", "Readme.TXT", "Sub", "Ünï.txt"}},
      {"C:\\DATA\\*.txt", {"a.b.txt", "Readme.TXT", "Ünï.txt"}},
      {"c:/data/README", {"readme"}},
      {"C:\\Data\\readme.*", {"readme", "Readme.TXT"}},
      {"C:\\Data\\*.", {".", "..", "abc", "ac", "readme", "Sub"}},
      {"C:\\Data\\a?c", {"abc"}},
      {"C:\\Data\\?n?.TXT", {"Ünï.txt"}},  // '?' is one character, not one byte
      {"C:\\Data\\üNÏ.txt", {"Ünï.txt"}},
      {"C:\\Data\\nothing*", {}},
      {"C:\\*", {"Data", "Program Files", "Windows"}},  // no "." or ".." at a drive's root
  };
  for (const Case& test : cases) {
    const std::string pattern = test.pattern;
    // A testing root's drive C: is a folder on Windows, with "." and "..".
    if (testing::kOnWindows && pattern == "C:\\*") continue;
    // Wine lists every name for "*."; Windows lists those without a dot.
    if (testing::OnWine() && pattern.ends_with("*.")) continue;
    EXPECT_EQ(Find(test.pattern), test.names) << test.pattern;
  }
}

TEST_F(FindTest, FindDataAndFailures) {
  WIN32_FIND_DATAA data;
  HANDLE h = FindFirstFileA("C:\\Data\\abc", &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.nFileSizeLow, 3u);
  EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
  EXPECT_NE(data.ftLastWriteTime.dwHighDateTime, 0u);
  FindClose(h);
  h = FindFirstFileA("C:\\Data\\Sub", &data);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(data.dwFileAttributes, FILE_ATTRIBUTE_DIRECTORY);
  FindClose(h);

  EXPECT_EQ(FindFirstFileA("C:\\Data\\none.txt", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(FindFirstFileA("C:\\Missing\\*.*", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(FindFirstFileA("C:\\Da*\\x", &data), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_NAME);
  EXPECT_FALSE(FindClose(INVALID_HANDLE_VALUE));
}

bool XattrsSupported(const fs::path& folder) {
#ifdef _WIN32
  (void)folder;
  return true;  // Windows keeps the attributes itself
#else
  const fs::path probe = folder / "xattr-probe";
  std::ofstream(probe) << "";
  const bool ok = ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
  fs::remove(probe);
  return ok;
#endif
}

TEST_F(FindTest, AttributesReadOnlyFromPermissionsAndDirectoryFromTheHost) {
  VR_ONLY_ON_THE_EMULATED_MACHINE("Wine keeps the archive mark when read-only is set, and root ignores it");
  const fs::path file = machine_root.DriveC() / "Data" / "abc";
  EXPECT_EQ(GetFileAttributesA("C:\\Data\\ABC"), FILE_ATTRIBUTE_ARCHIVE);  // as every new file
  EXPECT_EQ(GetFileAttributesA("C:\\Data\\Sub"), FILE_ATTRIBUTE_DIRECTORY);
  ASSERT_TRUE(SetFileAttributesA("C:\\Data\\abc", FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(fs::status(file).permissions() & fs::perms::all & (fs::perms::owner_write | fs::perms::group_write |
                                                                 fs::perms::others_write),
            fs::perms::none);
  EXPECT_EQ(GetFileAttributesA("C:\\Data\\abc"), FILE_ATTRIBUTE_READONLY);
  ASSERT_TRUE(SetFileAttributesA("C:\\Data\\abc", FILE_ATTRIBUTE_NORMAL));
  EXPECT_NE(fs::status(file).permissions() & fs::perms::owner_write, fs::perms::none);

  EXPECT_EQ(GetFileAttributesA("C:\\Data\\missing"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesA("C:\\Missing\\x"), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_FALSE(SetFileAttributesA("C:\\Data\\missing", FILE_ATTRIBUTE_HIDDEN));
}

#ifndef _WIN32
// Unix modes from archives made on Unix exist on the emulated machine only.
TEST_F(FindTest, AUnixModeInTheHighHalfGivesExecuteBitsOnly) {
  const fs::path file = machine_root.DriveC() / "Data" / "abc";
  const mode_t saved_umask = ::umask(027);
  struct Case {
    std::uint32_t high_half;  // a Unix mode as ZIP archives made on Unix store it
    fs::perms before, after;  // the file's permissions (umask 027)
  } cases[] = {
      {0100755, fs::perms(0640), fs::perms(0750)},
      {0104711, fs::perms(0640), fs::perms(0750)},  // set-user-ID dropped
      {0103777, fs::perms(0600), fs::perms(0710)},  // set-group-ID and sticky dropped
      {0100644, fs::perms(0750), fs::perms(0640)},  // the mode has no execute bit
      {0120777, fs::perms(0640), fs::perms(0640)},  // a symbolic link's mode is no file's
      {0040755, fs::perms(0640), fs::perms(0640)},  // nor is a folder's
      {0, fs::perms(0750), fs::perms(0750)},        // no mode: execute bits stay
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.high_half);
    fs::permissions(file, c.before);
    ASSERT_TRUE(SetFileAttributesA("C:\\Data\\abc", (c.high_half << 16) | FILE_ATTRIBUTE_ARCHIVE));
    EXPECT_EQ(fs::status(file).permissions(), c.after);
  }
  ::umask(saved_umask);
}
#endif

TEST_F(FindTest, HiddenSystemArchiveLiveInTheExtendedAttribute) {
  VR_ONLY_ON_THE_EMULATED_MACHINE("Wine keeps the archive mark of every file and drops a folder's read-only flag");
  if (!XattrsSupported(machine_root.DriveC())) GTEST_SKIP() << "the file system refuses user extended attributes";
  const DWORD all = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE;
  ASSERT_TRUE(SetFileAttributesA("C:\\Data\\abc", all | FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(GetFileAttributesA("C:\\Data\\abc"), all | FILE_ATTRIBUTE_READONLY);
#ifndef _WIN32  // where the emulated machine keeps them
  char text[16] = {};
  const fs::path file = machine_root.DriveC() / "Data" / "abc";
  ASSERT_GT(::getxattr(file.c_str(), "user.DOSATTRIB", text, sizeof text - 1), 0);
  EXPECT_STREQ(text, "0x26");
#endif
  ASSERT_TRUE(SetFileAttributesA("C:\\Data\\abc", FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(GetFileAttributesA("C:\\Data\\abc"), FILE_ATTRIBUTE_NORMAL);
#ifndef _WIN32
  // The archive mark taken away is remembered; given back, it is the
  // default again and the attribute goes.
  ASSERT_GT(::getxattr(file.c_str(), "user.DOSATTRIB", text, sizeof text - 1), 0);
  ASSERT_TRUE(SetFileAttributesA("C:\\Data\\abc", FILE_ATTRIBUTE_ARCHIVE));
  EXPECT_EQ(GetFileAttributesA("C:\\Data\\abc"), FILE_ATTRIBUTE_ARCHIVE);
  EXPECT_LT(::getxattr(file.c_str(), "user.DOSATTRIB", text, sizeof text - 1), 0);
#endif

  // A folder's read-only flag is kept beside the others, leaving its contents writable.
  ASSERT_TRUE(SetFileAttributesA("C:\\Data\\Sub", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(GetFileAttributesA("C:\\Data\\Sub"),
            FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);
  EXPECT_TRUE(CreateDirectoryA("C:\\Data\\Sub\\Inner"));

  HANDLE h = CreateFileA("C:\\Data\\new.sys", GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_EQ(GetFileAttributesA("C:\\Data\\new.sys"),
            FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
  h = CreateFileA("C:\\Data\\new.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_EQ(GetFileAttributesA("C:\\Data\\new.txt"), FILE_ATTRIBUTE_ARCHIVE);
}

}  // namespace
}  // namespace win
