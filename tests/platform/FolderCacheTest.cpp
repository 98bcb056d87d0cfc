// What the layer remembers of folders must stay true: names created, renamed
// or deleted by another process between two calls, a folder replaced by a
// link that leads out of the drive after the layer went through it, a
// folder's attributes changed, and case variants of one name made in the
// same run.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>

#include "platform/MachineRoot.h"
#include "platform/Windows.h"
#include "tests/support/TempMachineRoot.h"

namespace win {
namespace {

namespace fs = std::filesystem;

class FolderCacheTest : public testing::MachineRootTest {
 public:
  fs::path C(const char* relative) const { return machine_root.DriveC() / relative; }

  // Runs `change` in a child process: the layer in this one hears of it only
  // from the host.
  static void InAnotherProcess(const std::function<void()>& change) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      change();
      ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }

  static bool Exists(const char* path) { return GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES; }

  static std::vector<std::string> NamesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
};

TEST_F(FolderCacheTest, NamesChangedByAnotherProcessBetweenTwoCalls) {
  const fs::path d = C("d");
  fs::create_directories(d / "sub");
  std::ofstream(d / "a.txt") << "a";
  std::ofstream(d / "gone.txt") << "g";
  std::ofstream(d / "sub" / "f.txt") << "f";

  struct Case {
    const char* what;
    std::function<void()> change;
    const char* missing_after;  // a Windows path that no longer finds anything
    const char* found_after;    // a Windows path that now finds a file
    fs::path host_after;        // ... at this host path
  };
  const Case cases[] = {
      {"created", [&] { std::ofstream(d / "New.txt") << "n"; }, nullptr, "C:\\D\\NEW.TXT", d / "New.txt"},
      {"renamed", [&] { fs::rename(d / "a.txt", d / "B.txt"); }, "C:\\d\\A.TXT", "C:\\d\\b.txt", d / "B.txt"},
      {"deleted", [&] { fs::remove(d / "gone.txt"); }, "C:\\d\\GONE.txt", nullptr, {}},
      {"folder renamed", [&] { fs::rename(d / "sub", d / "Other"); }, "C:\\d\\sub\\f.txt", "C:\\d\\OTHER\\F.txt",
       d / "Other" / "f.txt"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    // Each call reads what it needs: missing names make the layer read the
    // whole folder, found ones are remembered.
    if (test.missing_after != nullptr) {
      EXPECT_TRUE(Exists(test.missing_after));
    }
    if (test.found_after != nullptr) {
      EXPECT_FALSE(Exists(test.found_after));
    }
    EXPECT_FALSE(Exists("C:\\d\\never.txt"));

    InAnotherProcess(test.change);

    if (test.missing_after != nullptr) {
      EXPECT_FALSE(Exists(test.missing_after));
      WIN32_FIND_DATAA data;
      EXPECT_EQ(FindFirstFileA(test.missing_after, &data), INVALID_HANDLE_VALUE);
    }
    if (test.found_after != nullptr) {
      EXPECT_TRUE(Exists(test.found_after));
      EXPECT_EQ(machine::HostPath(test.found_after), test.host_after);
      WIN32_FIND_DATAA data;
      HANDLE find = FindFirstFileA(test.found_after, &data);
      ASSERT_NE(find, INVALID_HANDLE_VALUE);
      EXPECT_EQ(data.cFileName, test.host_after.filename().string());
      FindClose(find);
    }
  }
}

TEST_F(FolderCacheTest, AFolderReplacedByALinkOutOfTheDriveIsRefused) {
  const fs::path outside = machine_root.Path() / "outside";
  fs::create_directories(outside / "sub");
  fs::create_directories(C("d/sub"));

  struct Case {
    const char* what;
    std::function<void()> replace;
    const char* path;  // a file to create after the replacement
    fs::path escaped;  // where it would land outside the drive
  };
  const Case cases[] = {
      {"the folder itself",
       [&] {
         fs::remove_all(C("d/sub"));
         fs::create_directory_symlink(outside / "sub", C("d/sub"));
       },
       "C:\\d\\sub\\f.txt", outside / "sub" / "f.txt"},
      {"a folder above it, moved out and linked back",
       [&] {
         fs::rename(C("d"), outside / "d");
         fs::create_directory_symlink(outside / "d", C("d"));
       },
       "C:\\d\\sub\\g.txt", outside / "d" / "sub" / "g.txt"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    if (fs::is_symlink(C("d"))) fs::remove(C("d"));  // left by the case before
    fs::remove_all(C("d"));
    fs::create_directories(C("d/sub"));
    HANDLE h = CreateFileA("C:\\d\\sub\\first.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    CloseHandle(h);

    InAnotherProcess(test.replace);

    SetLastError(ERROR_SUCCESS);
    h = CreateFileA(test.path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    EXPECT_EQ(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
    EXPECT_FALSE(fs::exists(test.escaped));
    EXPECT_EQ(machine::HostPath(test.path), std::nullopt);
  }
}

TEST_F(FolderCacheTest, AFolderAttributesChangedByAnotherProcessBetweenTwoCalls) {
  fs::create_directories(C("d/sub"));
  if (::setxattr(C("d").c_str(), "user.probe", "1", 1, 0) != 0) GTEST_SKIP() << "no extended attributes here";
  // Going through the folder makes the layer hold it.
  HANDLE h = CreateFileA("C:\\d\\sub\\f.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  ASSERT_EQ(GetFileAttributesA("C:\\d\\SUB"), FILE_ATTRIBUTE_DIRECTORY);

  const std::string sub = C("d/sub").string();
  InAnotherProcess([&] { ::setxattr(sub.c_str(), "user.DOSATTRIB", "0x2", 3, 0); });
  EXPECT_EQ(GetFileAttributesA("C:\\d\\sub"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN);
  InAnotherProcess([&] { ::removexattr(sub.c_str(), "user.DOSATTRIB"); });
  EXPECT_EQ(GetFileAttributesA("C:\\d\\sub"), FILE_ATTRIBUTE_DIRECTORY);
  // The layer's own change, seen by the next call.
  ASSERT_TRUE(SetFileAttributesA("C:\\d\\sub", FILE_ATTRIBUTE_SYSTEM));
  EXPECT_EQ(GetFileAttributesA("C:\\d\\sub"), FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_SYSTEM);
  // Removed and made again by another process: a new folder, no attributes.
  InAnotherProcess([&] {
    fs::remove_all(sub);
    fs::create_directory(sub);
  });
  EXPECT_EQ(GetFileAttributesA("C:\\d\\sub"), FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(FolderCacheTest, CaseVariantsMadeInOneRunNameOneFile) {
  ASSERT_TRUE(CreateDirectoryA("C:\\v", nullptr));
  HANDLE h = CreateFileA("C:\\v\\Readme.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  h = CreateFileA("C:\\V\\README.TXT", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  CloseHandle(h);

  ASSERT_TRUE(CreateDirectoryA("C:\\v\\Sub", nullptr));
  EXPECT_FALSE(CreateDirectoryA("C:\\v\\SUB", nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  h = CreateFileA("C:\\v\\sub\\x.txt", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_EQ(NamesIn(C("v")), (std::vector<std::string>{"Readme.txt", "Sub"}));
  EXPECT_EQ(NamesIn(C("v/Sub")), std::vector<std::string>{"x.txt"});

  // Deleted and made again in another case: the new spelling stands.
  ASSERT_TRUE(DeleteFileA("C:\\v\\readme.TXT"));
  EXPECT_FALSE(Exists("C:\\v\\Readme.txt"));
  h = CreateFileA("C:\\v\\README.TXT", GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  CloseHandle(h);
  EXPECT_EQ(NamesIn(C("v")), (std::vector<std::string>{"README.TXT", "Sub"}));
  EXPECT_EQ(machine::HostPath("C:\\v\\readme.txt"), fs::canonical(C("v")) / "README.TXT");
}

// Where the machine root is yet to be made (as for vr_unzip, which maps only
// the host's Z:), the drives are answered from the missing links, and a root
// that another process then makes, at any depth below the nearest existing
// folder, is seen at the next call.
TEST(FolderCacheWithoutRootTest, DrivesFollowARootThatAnotherProcessMakes) {
  const fs::path base = fs::canonical(orv::testing::MakeTempFolder("vr_noroot_"));
  const fs::path drive_d = base / "elsewhere";
  fs::create_directories(drive_d);
  std::ofstream(drive_d / "f.txt") << "f";
  const char* saved = std::getenv("VR_SETUP_ROOT");
  const std::string saved_root = saved != nullptr ? saved : "";

  for (const char* depth : {"machine", "deeper/machine"}) {
    SCOPED_TRACE(depth);
    const fs::path root = base / depth;
    ::setenv("VR_SETUP_ROOT", root.c_str(), 1);
    machine::UseRootForTesting({});
    const std::string d_file = "D:\\f.txt";
    const std::string z_file = "Z:" + (drive_d / "F.TXT").string();
    EXPECT_NE(GetFileAttributesA(z_file.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetFileAttributesA(d_file.c_str()), INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
    EXPECT_FALSE(fs::exists(root));

    FolderCacheTest::InAnotherProcess([&] {
      fs::create_directories(root / "dosdevices");
      fs::create_directory_symlink(drive_d, root / "dosdevices" / "d:");
    });
    EXPECT_NE(GetFileAttributesA(d_file.c_str()), INVALID_FILE_ATTRIBUTES);
  }

  if (saved != nullptr) {
    ::setenv("VR_SETUP_ROOT", saved_root.c_str(), 1);
  } else {
    ::unsetenv("VR_SETUP_ROOT");
  }
  machine::UseRootForTesting({});
  std::error_code ec;
  fs::remove_all(base, ec);
}

}  // namespace
}  // namespace win
