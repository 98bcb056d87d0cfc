// Settings files: GetPrivateProfileStringA / WritePrivateProfileStringA with
// Windows' semantics, and TIniFile with the toolkit's behaviour and message.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/IniFile.h"
#include "platform/Windows.h"
#include "tests/support/BackEnd.h"
#include "tests/support/FileText.h"
#include "tests/support/TempMachineRoot.h"

namespace {

using namespace win;

class Profile : public win::testing::MachineRootTest {
 protected:
  std::filesystem::path Host(const std::string& relative_to_c) { return machine_root.DriveC() / relative_to_c; }
  std::string Text(const std::string& relative_to_c) { return orv::testing::ReadFileText(Host(relative_to_c)); }
  void Put(const std::string& relative_to_c, const std::string& text) {
    std::filesystem::create_directories(Host(relative_to_c).parent_path());
    std::ofstream(Host(relative_to_c), std::ios::binary) << text;
  }
  std::string Get(const char* section, const char* key, const char* fallback, const char* file, DWORD size = 256) {
    char buffer[256];
    DWORD n = GetPrivateProfileStringA(section, key, fallback, buffer, size, file);
    return std::string(buffer, n);
  }
};

TEST_F(Profile, WritesKeepEveryOtherLine) {
  if (win::testing::OnWine()) GTEST_SKIP() << "Wine rewrites the whole file: blank lines go, line breaks become CR LF";
  struct Case {
    const char* what;
    const char* before;  // nullptr: no file
    const char* section;
    const char* key;
    const char* value;
    const char* after;
  };
  const Case cases[] = {
      {"a new file gets the section and key", nullptr, "MainForm", "Path", "C:\\Program Files\\Velmora",
       "[MainForm]\r\nPath=C:\\Program Files\\Velmora\r\n"},
      {"a key is replaced in place, matched without regard to case",
       "; settings\r\n[Global]\r\n; scheme below\r\nInit_Scheme = 2\r\nOther=x\r\n\r\n[Next]\r\nk=v\r\n", "global",
       "INIT_SCHEME", "5",
       "; settings\r\n[Global]\r\n; scheme below\r\nInit_Scheme=5\r\nOther=x\r\n\r\n[Next]\r\nk=v\r\n"},
      {"a new key follows the section's last line, before its blank lines",
       "[Global]\r\nOther=x\r\n\r\n[Next]\r\nk=v\r\n", "Global", "Init_scheme", "5",
       "[Global]\r\nOther=x\r\nInit_scheme=5\r\n\r\n[Next]\r\nk=v\r\n"},
      {"a new section is appended after a blank line, in the file's line endings", "[A]\nk=v\n", "Global",
       "Init_scheme", "3", "[A]\nk=v\n\n[Global]\nInit_scheme=3\n"},
      {"a last line without a line ending", "[Global]\nOther=x", "Global", "Init_scheme", "1",
       "[Global]\nOther=x\nInit_scheme=1\n"},
      {"a null value removes the key", "[A]\r\nk=v\r\nm=w\r\n", "a", "K", nullptr, "[A]\r\nm=w\r\n"},
      {"a null key removes the section", "[A]\r\nk=v\r\n[B]\r\nm=w\r\n", "A", nullptr, nullptr, "[B]\r\nm=w\r\n"},
  };
  for (const Case& c : cases) {
    const std::string file = "Program Files\\Velmora\\vr.ini";
    std::filesystem::create_directories(Host("Program Files/Velmora"));
    std::filesystem::remove(Host("Program Files/Velmora/vr.ini"));
    if (c.before) Put("Program Files/Velmora/vr.ini", c.before);
    EXPECT_EQ(WritePrivateProfileStringA(c.section, c.key, c.value, ("C:\\" + file).c_str()), TRUE) << c.what;
    EXPECT_EQ(Text("Program Files/Velmora/vr.ini"), c.after) << c.what;
  }
}

TEST_F(Profile, BareNameMeansTheWindowsFolder) {
  EXPECT_EQ(WritePrivateProfileStringA("MainForm", "Path", "C:\\Velmora", "vr.ini"), TRUE);
  EXPECT_EQ(Text("Windows/vr.ini"), "[MainForm]\r\nPath=C:\\Velmora\r\n");
  EXPECT_EQ(Get("mainform", "PATH", "", "VR.INI"), "C:\\Velmora");
  EXPECT_EQ(Get("MainForm", "Path", "", "C:\\Windows\\vr.ini"), "C:\\Velmora");
}

TEST_F(Profile, ReadsFollowWindows) {
  Put("Windows/app.ini",
      "[One]\r\n  Key = spaced value  \r\nQuoted=\"  kept  \"\r\n;Commented=no\r\n[Two]\r\nA=1\r\nB=2\r\n[one]\r\nKey=second\r\n");
  struct Case {
    const char* section;
    const char* key;
    const char* fallback;
    DWORD size;
    std::string expected;
  };
  const Case cases[] = {
      {"ONE", "key", "d", 256, "spaced value"},
      {"One", "Quoted", "d", 256, "  kept  "},
      {"One", "Missing", "default  ", 256, "default"},
      {"Three", "A", nullptr, 256, ""},
      {"Two", "A", "", 1, ""},
      {"One", "Key", "", 7, "spaced"},  // cut to size - 1
      {nullptr, nullptr, "", 256, std::string("One\0Two\0one\0", 12)},
      {"two", nullptr, "", 256, std::string("A\0B\0", 4)},
      {"two", nullptr, "", 4, std::string("A\0", 2)},  // a cut list stays doubly terminated
  };
  // A comment is no key; Wine reads ";Commented" as one.
  if (!win::testing::OnWine()) {
    EXPECT_EQ(Get("One", ";Commented", "d", "app.ini"), "d");
  }
  for (const Case& c : cases) {
    EXPECT_EQ(Get(c.section, c.key, c.fallback, "app.ini", c.size), c.expected)
        << (c.section ? c.section : "(all)") << "/" << (c.key ? c.key : "(all)");
  }
  EXPECT_EQ(Get("One", "Key", "absent", "C:\\Windows\\missing.ini"), "absent");
}

TEST_F(Profile, WritesThatCannotBeMadeFailAndChangeNothing) {
  if (win::testing::OnWine()) GTEST_SKIP() << "Wine keeps read-only as the host's write permission, which root passes";
  Put("Windows/locked.ini", "[A]\r\nk=v\r\n");
  using std::filesystem::perms;
  std::filesystem::permissions(Host("Windows/locked.ini"), perms::owner_read | perms::group_read | perms::others_read);
  std::filesystem::create_directories(Host("Locked"));
  std::filesystem::permissions(Host("Locked"), perms::owner_read | perms::owner_exec | perms::group_read |
                                                   perms::group_exec | perms::others_read | perms::others_exec);
  struct Case {
    const char* file;
    DWORD error;
  };
  std::vector<Case> cases = {
      {"locked.ini", ERROR_ACCESS_DENIED},
      {"C:\\No Such Folder\\vr.ini", ERROR_PATH_NOT_FOUND},
  };
  // Windows has no folder that refuses new files short of an access list.
  if (!win::testing::kOnWindows) cases.push_back({"C:\\Locked\\new.ini", ERROR_ACCESS_DENIED});
  for (const Case& c : cases) {
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(WritePrivateProfileStringA("A", "k", "changed", c.file), FALSE) << c.file;
    EXPECT_EQ(GetLastError(), c.error) << c.file;
  }
  EXPECT_EQ(Text("Windows/locked.ini"), "[A]\r\nk=v\r\n");
  EXPECT_FALSE(std::filesystem::exists(Host("Locked/new.ini")));
  EXPECT_TRUE(std::filesystem::is_empty(Host("Locked")));

  TIniFile ini("locked.ini");
  EXPECT_EQ(ini.FileName(), "locked.ini");
  EXPECT_EQ(ini.ReadString("a", "K", ""), "v");
  try {
    ini.WriteInteger("Global", "Init_scheme", 5);
    ADD_FAILURE() << "no exception";
  } catch (const EIniFileException& e) {
    EXPECT_STREQ(e.what(), "Unable to write to locked.ini");
  }
}

TEST_F(Profile, IniFileReadsAndWritesIntegers) {
  TIniFile ini("C:\\Windows\\numbers.ini");
  ini.WriteInteger("Global", "Init_scheme", 5);
  ini.WriteInteger("Global", "Negative", -12);
  ini.WriteString("Global", "Hex", "$1F");
  ini.WriteString("Global", "Hex2", "0xFFFFFFFF");
  ini.WriteString("Global", "Text", "five");
  EXPECT_EQ(Text("Windows/numbers.ini"),
            "[Global]\r\nInit_scheme=5\r\nNegative=-12\r\nHex=$1F\r\nHex2=0xFFFFFFFF\r\nText=five\r\n");
  EXPECT_EQ(ini.ReadInteger("global", "init_scheme", 0), 5);
  EXPECT_EQ(ini.ReadInteger("Global", "Negative", 0), -12);
  EXPECT_EQ(ini.ReadInteger("Global", "Hex", 0), 31);
  EXPECT_EQ(ini.ReadInteger("Global", "Hex2", 0), -1);
  EXPECT_EQ(ini.ReadInteger("Global", "Text", 7), 7);
  EXPECT_EQ(ini.ReadInteger("Global", "Missing", 7), 7);
}

#ifndef _WIN32  // processes made with fork
TEST_F(Profile, TwoProcessesWritingOneFileKeepEachOthersKeys) {
  constexpr int kKeysPerWriter = 200;
  std::filesystem::create_directories(Host("Race"));
  pid_t writers[2];
  for (int w = 0; w < 2; ++w) {
    writers[w] = ::fork();
    ASSERT_GE(writers[w], 0);
    if (writers[w] == 0) {
      int failures = 0;
      for (int i = 0; i < kKeysPerWriter; ++i) {
        const std::string key = "w" + std::to_string(w) + "_" + std::to_string(i);
        failures += WritePrivateProfileStringA("Race", key.c_str(), key.c_str(), "C:\\Race\\race.ini") != TRUE;
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
  }
  for (pid_t writer : writers) {
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  int lost = 0;
  for (int w = 0; w < 2; ++w) {
    for (int i = 0; i < kKeysPerWriter; ++i) {
      const std::string key = "w" + std::to_string(w) + "_" + std::to_string(i);
      lost += Get("Race", key.c_str(), "<lost>", "C:\\Race\\race.ini") != key;
    }
  }
  EXPECT_EQ(lost, 0);
  // Every temporary file went with its rename.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Host("Race"))) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"race.ini"});
}
#endif

TEST_F(Profile, AWriteRemovesTheTemporaryFilesOfAKilledWriter) {
  VR_ONLY_ON_THE_EMULATED_MACHINE("the temporary files are those of the emulated machine's atomic saves");
  Put("Windows/vr.ini", "[MainForm]\r\nPath=C:\\Velmora\r\n");
  // Two saves cut short by a kill, and files that are not such leftovers.
  const char* leftovers[] = {".vr.ini.4242.tmp", ".vr.ini.77.tmp"};
  const char* others[] = {".other.ini.4242.tmp", ".vr.ini.backup.tmp", "vr.ini.4242.tmp"};
  for (const char* name : leftovers) Put(std::string("Windows/") + name, "[MainForm]\r\nPa");
  for (const char* name : others) Put(std::string("Windows/") + name, "keep");
  EXPECT_EQ(Get("MainForm", "Path", "", "vr.ini"), "C:\\Velmora");  // a read touches nothing
  EXPECT_TRUE(std::filesystem::exists(Host(std::string("Windows/") + leftovers[0])));

  EXPECT_EQ(WritePrivateProfileStringA("MainForm", "Path", "D:\\Velmora", "vr.ini"), TRUE);
  for (const char* name : leftovers) EXPECT_FALSE(std::filesystem::exists(Host(std::string("Windows/") + name))) << name;
  for (const char* name : others) EXPECT_EQ(Text(std::string("Windows/") + name), "keep") << name;
  EXPECT_EQ(Text("Windows/vr.ini"), "[MainForm]\r\nPath=D:\\Velmora\r\n");
}

}  // namespace
