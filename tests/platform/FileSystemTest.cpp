// Files and folders through Windows paths: create dispositions, reading and
// writing, seeking, share modes, deleting, the current directory and the
// volume query.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cctype>
#include <fstream>

#include "platform/MachineRoot.h"
#include "platform/Windows.h"
#include "tests/support/BackEnd.h"
#include "tests/support/FileText.h"
#include "tests/support/TempMachineRoot.h"

namespace win {
namespace {

namespace fs = std::filesystem;

using orv::testing::ReadFileText;

class FileSystemTest : public testing::MachineRootTest {
 protected:
  fs::path C(const char* relative) const { return machine_root.DriveC() / relative; }
  static void Put(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }
};

TEST_F(FileSystemTest, CreateDispositionsOnMissingAndExistingFiles) {
  struct Case {
    DWORD disposition;
    bool exists;
    bool opens;
    DWORD error;           // last error after the call
    const char* contents;  // afterwards; nullptr: no file
  };
  const Case cases[] = {
      {CREATE_NEW, false, true, ERROR_SUCCESS, ""},
      {CREATE_NEW, true, false, ERROR_FILE_EXISTS, "old"},
      {CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS, ""},
      {OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {OPEN_EXISTING, true, true, ERROR_SUCCESS, "old"},
      {OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
      {OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS, "old"},
      {TRUNCATE_EXISTING, false, false, ERROR_FILE_NOT_FOUND, nullptr},
      {TRUNCATE_EXISTING, true, true, ERROR_SUCCESS, ""},
  };
  for (const Case& test : cases) {
    fs::remove(C("f.txt"));
    fs::remove(C("F.TXT"));
    if (test.exists) Put(C("f.txt"), "old");
    SetLastError(12345);
    HANDLE h = CreateFileA("C:\\F.TXT", GENERIC_READ | GENERIC_WRITE, 0, nullptr, test.disposition,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    const DWORD error = GetLastError();
    EXPECT_EQ(h != INVALID_HANDLE_VALUE, test.opens) << test.disposition << " " << test.exists;
    EXPECT_EQ(error, test.error) << test.disposition << " " << test.exists;
    if (h != INVALID_HANDLE_VALUE) {
      EXPECT_TRUE(CloseHandle(h));
    }
    if (test.contents == nullptr) {
      EXPECT_FALSE(fs::exists(C("f.txt")) || fs::exists(C("F.TXT")));
    } else {
      EXPECT_EQ(ReadFileText(C(test.exists ? "f.txt" : "F.TXT")), test.contents) << test.disposition << " " << test.exists;
    }
  }
}

TEST_F(FileSystemTest, CreateFailuresCarryWindowsErrors) {
  fs::create_directories(C("dir"));
  struct Case {
    const char* path;
    DWORD error;
  };
  const Case cases[] = {
      {"C:\\missing\\f.txt", ERROR_PATH_NOT_FOUND},
      {"C:\\dir", ERROR_ACCESS_DENIED},  // a folder is not a file
      {"C:\\", ERROR_ACCESS_DENIED},
      {"C:\\a?b", ERROR_INVALID_NAME},
      {"Q:\\f.txt", ERROR_PATH_NOT_FOUND},
      {"C:\\..\\machine.ini", ERROR_ACCESS_DENIED},
  };
  for (const Case& test : cases) {
    // Windows stops ".." at the drive's root, so that path names C:\machine.ini;
    // Wine reports a drive it does not have as ERROR_FILE_NOT_FOUND.
    const std::string path = test.path;
    if (testing::kOnWindows && (path.starts_with("C:\\..") || path.starts_with("Q:"))) continue;
    EXPECT_EQ(CreateFileA(test.path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE)
        << test.path;
    EXPECT_EQ(GetLastError(), test.error) << test.path;
  }
}

TEST_F(FileSystemTest, ReadWriteSeekAndSize) {
  HANDLE h = CreateFileA("C:\\data.bin", GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD n = 0;
  ASSERT_TRUE(WriteFile(h, "0123456789", 10, &n, nullptr));
  EXPECT_EQ(n, 10u);
  DWORD high = 99;
  EXPECT_EQ(GetFileSize(h, &high), 10u);
  EXPECT_EQ(high, 0u);
  EXPECT_EQ(SetFilePointer(h, -4, nullptr, FILE_END), 6u);
  char buffer[16] = {};
  ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &n, nullptr));
  EXPECT_EQ(std::string(buffer, n), "6789");
  ASSERT_TRUE(ReadFile(h, buffer, sizeof buffer, &n, nullptr)) << "end of file is success with no bytes";
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(SetFilePointer(h, 2, nullptr, FILE_BEGIN), 2u);
  EXPECT_EQ(SetFilePointer(h, 3, nullptr, FILE_CURRENT), 5u);
  EXPECT_EQ(SetFilePointer(h, -6, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  EXPECT_EQ(SetFilePointer(h, 0, nullptr, FILE_CURRENT), 5u) << "a refused move leaves the pointer";
  LONG far_high = 1;  // 4 GiB + 1, as a sparse position beyond the end
  EXPECT_EQ(SetFilePointer(h, 1, &far_high, FILE_BEGIN), 1u);
  EXPECT_EQ(far_high, 1);
  EXPECT_TRUE(CloseHandle(h));
  EXPECT_FALSE(CloseHandle(h));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  EXPECT_FALSE(ReadFile(h, buffer, 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);

  HANDLE reader = CreateFileA("C:\\data.bin", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(WriteFile(reader, "x", 1, &n, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  CloseHandle(reader);
}

TEST_F(FileSystemTest, ShareModesWithinTheProcess) {
  Put(C("shared.txt"), "x");
  HANDLE first = CreateFileA("C:\\shared.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(first, INVALID_HANDLE_VALUE);
  HANDLE second = CreateFileA("C:\\SHARED.TXT", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(second, INVALID_HANDLE_VALUE) << "readers that share reading coexist";
  EXPECT_EQ(CreateFileA("C:\\shared.txt", GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS, 0, nullptr),
            INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(ReadFileText(C("shared.txt")), "x") << "a refused open truncates nothing";
  EXPECT_FALSE(DeleteFileA("C:\\shared.txt"));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(first);
  CloseHandle(second);
  HANDLE exclusive = CreateFileA("C:\\shared.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(exclusive, INVALID_HANDLE_VALUE);
  EXPECT_EQ(CreateFileA("C:\\shared.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                        0, nullptr),
            INVALID_HANDLE_VALUE);
  CloseHandle(exclusive);
  EXPECT_TRUE(DeleteFileA("C:\\shared.txt"));
}

TEST_F(FileSystemTest, MovingAFileNeitherReplacesOneNorTakesOneHeldOpen) {
  Put(C("old.txt"), "old");
  Put(C("taken.txt"), "taken");
  EXPECT_FALSE(MoveFileA("C:\\old.txt", "C:\\TAKEN.TXT"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  HANDLE held = CreateFileA("C:\\old.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(MoveFileA("C:\\old.txt", "C:\\old.txt.vr-old"));
  EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
  CloseHandle(held);
  EXPECT_TRUE(MoveFileA("C:\\old.txt", "C:\\old.txt.vr-old"));
  EXPECT_EQ(ReadFileText(C("old.txt.vr-old")), "old");
  EXPECT_FALSE(fs::exists(C("old.txt")));
  EXPECT_FALSE(MoveFileA("C:\\missing.txt", "C:\\elsewhere.txt"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST_F(FileSystemTest, ReadOnlyFilesRefuseWritingAndDeletingUntilCleared) {
  if (testing::OnWine()) GTEST_SKIP() << "Wine keeps read-only as the host's write permission, which root passes";
  Put(C("ro.txt"), "keep");
  ASSERT_TRUE(SetFileAttributesA("C:\\ro.txt", FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(CreateFileA("C:\\ro.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr), INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_FALSE(DeleteFileA("C:\\ro.txt"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(ReadFileText(C("ro.txt")), "keep");
  HANDLE reader = CreateFileA("C:\\ro.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_NE(reader, INVALID_HANDLE_VALUE);
  CloseHandle(reader);
  ASSERT_TRUE(SetFileAttributesA("C:\\ro.txt", FILE_ATTRIBUTE_NORMAL));
  EXPECT_TRUE(DeleteFileA("C:\\ro.txt"));
}

TEST_F(FileSystemTest, FoldersAndDeletion) {
  EXPECT_TRUE(CreateDirectoryA("C:\\Program Files\\Velmora"));
  EXPECT_TRUE(fs::is_directory(C("Program Files/Velmora")));
  EXPECT_FALSE(CreateDirectoryA("c:\\program files\\VELMORA"));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);
  EXPECT_FALSE(CreateDirectoryA("C:\\a\\b"));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);

  Put(C("Program Files/Velmora/vr.exe"), "x");
  EXPECT_FALSE(RemoveDirectoryA("C:\\Program Files\\Velmora"));
  EXPECT_EQ(GetLastError(), ERROR_DIR_NOT_EMPTY);
  EXPECT_FALSE(RemoveDirectoryA("C:\\Program Files\\Velmora\\vr.exe"));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);
  EXPECT_FALSE(DeleteFileA("C:\\Program Files\\Velmora"));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_TRUE(DeleteFileA("C:\\Program Files\\Velmora\\VR.EXE"));
  EXPECT_FALSE(DeleteFileA("C:\\Program Files\\Velmora\\vr.exe"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_FALSE(DeleteFileA("C:\\Program Files\\Nowhere\\vr.exe"));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
  EXPECT_TRUE(RemoveDirectoryA("C:\\Program Files\\Velmora"));
  EXPECT_FALSE(RemoveDirectoryA("C:\\"));
  EXPECT_TRUE(fs::is_directory(machine_root.DriveC()));
}

TEST_F(FileSystemTest, CurrentDirectoryIsAWindowsPathWithTheCaseGiven) {
  char buffer[MAX_PATH];
  ASSERT_TRUE(SetCurrentDirectoryA("c:\\windows\\SYSTEM32\\.\\"));
  EXPECT_EQ(GetCurrentDirectoryA(MAX_PATH, buffer), 19u);
  // The names as given, not as on disk (the drive letter is compared apart:
  // the emulated machine writes it in capitals).
  EXPECT_EQ(std::toupper(static_cast<unsigned char>(buffer[0])), 'C');
  EXPECT_STREQ(buffer + 1, ":\\windows\\SYSTEM32");
  ASSERT_TRUE(SetCurrentDirectoryA(".."));
  ASSERT_TRUE(SetCurrentDirectoryA("\\"));
  EXPECT_EQ(GetCurrentDirectoryA(MAX_PATH, buffer), 3u);
  EXPECT_STREQ(buffer, "C:\\");

  EXPECT_FALSE(SetCurrentDirectoryA("C:\\nowhere"));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  Put(C("file"), "");
  EXPECT_FALSE(SetCurrentDirectoryA("C:\\file"));
  EXPECT_EQ(GetLastError(), ERROR_DIRECTORY);

  ASSERT_TRUE(SetCurrentDirectoryA("C:\\Windows"));
  char small[4] = "xyz";
  EXPECT_EQ(GetCurrentDirectoryA(sizeof small, small), 11u) << "the size needed, with the terminating zero";
  ASSERT_TRUE(CreateDirectoryA("Temp"));
  EXPECT_TRUE(fs::is_directory(C("Windows/Temp"))) << "relative paths start at the current directory";
}

TEST_F(FileSystemTest, VolumeInformationForMappedUnmappedAndBrokenDrives) {
  VR_ONLY_ON_THE_EMULATED_MACHINE("drives are mapped in the machine root's dosdevices folder");
  const fs::path dosdevices = machine_root.Path() / "dosdevices";
  fs::create_directory_symlink(machine_root.Path() / "gone", dosdevices / "e:");
  fs::create_directory_symlink(machine_root.Path(), dosdevices / "d:");
  struct Case {
    const char* root;
    bool answers;
    DWORD error;
  };
  const Case cases[] = {
      {"C:\\", true, 0},  {"c:\\", true, 0}, {"D:\\", true, 0}, {"Z:\\", true, 0},
      {"E:\\", false, ERROR_NOT_READY},     {"Q:\\", false, ERROR_PATH_NOT_FOUND},
      {"C:", false, ERROR_INVALID_NAME},
  };
  const UINT previous = SetErrorMode(SEM_FAILCRITICALERRORS);
  for (const Case& test : cases) {
    char name[MAX_PATH];
    char file_system[MAX_PATH];
    DWORD serial = 0;
    DWORD max_component = 0;
    DWORD flags = 0;
    const BOOL ok =
        GetVolumeInformationA(test.root, name, MAX_PATH, &serial, &max_component, &flags, file_system, MAX_PATH);
    EXPECT_EQ(ok != FALSE, test.answers) << test.root;
    if (ok) {
      EXPECT_GT(max_component, 0u) << test.root;
    } else {
      EXPECT_EQ(GetLastError(), test.error) << test.root;
    }
  }
  EXPECT_EQ(SetErrorMode(previous), SEM_FAILCRITICALERRORS);
  EXPECT_EQ(SysErrorMessage(ERROR_NOT_READY), "The device is not ready.");
}

}  // namespace
}  // namespace win
