// The registry: its file in the machine root, case-insensitive keys, the
// locked atomic save that two processes share, and TRegistry as the wizard
// drives it.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstring>
#include <optional>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/MachineRoot.h"
#ifndef _WIN32
#include "platform/posix/RegistryFile.h"
#endif
#include "platform/RegistryObject.h"
#include "platform/Windows.h"
#include "tests/support/BackEnd.h"
#include "tests/support/FileText.h"
#include "tests/support/TempMachineRoot.h"

// On Windows, the system's keys of the product (RegistryTestKeys.cpp).
bool ProductKeysExist();
void RemoveProductKeys();

namespace {

using namespace win;

using orv::testing::ReadFileText;
using win::testing::MachineRootTest;

#ifndef _WIN32

void WriteText(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}
#endif

// The string value, or "<error N>" when it cannot be read.
std::string Query(HKEY root, const char* sub_key, const char* name) {
  HKEY key = nullptr;
  if (LSTATUS e = RegOpenKeyExA(root, sub_key, 0, KEY_READ, &key); e != ERROR_SUCCESS) {
    return "<error " + std::to_string(e) + ">";
  }
  char data[512];
  DWORD size = sizeof data;
  DWORD type = REG_NONE;
  LSTATUS e = RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(data), &size);
  RegCloseKey(key);
  if (e != ERROR_SUCCESS) return "<error " + std::to_string(e) + ">";
  EXPECT_EQ(type, REG_SZ);
  EXPECT_EQ(size, std::strlen(data) + 1);
  return data;
}

// A number value (REG_DWORD); nullopt when it cannot be read as one.
std::optional<DWORD> Number(HKEY root, const char* sub_key, const char* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExA(root, sub_key, 0, KEY_READ, &key) != ERROR_SUCCESS) return std::nullopt;
  BYTE data[4] = {};
  DWORD size = sizeof data;
  DWORD type = REG_NONE;
  const LSTATUS e = RegQueryValueExA(key, name, nullptr, &type, data, &size);
  RegCloseKey(key);
  if (e != ERROR_SUCCESS || type != REG_DWORD || size != 4) return std::nullopt;
  return static_cast<DWORD>(data[0] | (data[1] << 8) | (data[2] << 16) | (static_cast<DWORD>(data[3]) << 24));
}

void Set(HKEY root, const char* sub_key, const char* name, const std::string& value) {
  HKEY key = nullptr;
  ASSERT_EQ(RegCreateKeyExA(root, sub_key, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                           static_cast<DWORD>(value.size() + 1)),
            ERROR_SUCCESS);
  RegCloseKey(key);
}

// On Windows the registry is the system's own: the keys these tests write
// under Software\Velmora (of HKEY_LOCAL_MACHINE and HKEY_CURRENT_USER) are
// removed after each test, so that nothing reaches a later test or a program
// run after them. Where an installation's key is there already, the tests
// would change it: they are skipped.

class Registry : public MachineRootTest {
 protected:
  void SetUp() override {
    if (ProductKeysExist()) GTEST_SKIP() << "Software\\Velmora is in this system's registry; the tests would change it";
    remove_keys_ = true;
  }
  void TearDown() override {
    if (remove_keys_) RemoveProductKeys();
  }

 private:
  bool remove_keys_ = false;
};

#ifndef _WIN32  // the emulated machine's registry file
TEST_F(Registry, FirstUseSeedsTheStartMenuFolderInAReadableFile) {
  EXPECT_EQ(Query(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", "Programs"),
            machine::StartMenuProgramsPath());
  const std::string text = ReadFileText(machine_root.Path() / "registry.reg");
  EXPECT_EQ(text.rfind("Windows Registry Editor Version 5.00\n", 0), 0u) << text;
  EXPECT_NE(text.find("[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders]\n"
                      "\"Programs\"=\"C:\\\\Windows\\\\Start Menu\\\\Programs\"\n"),
            std::string::npos)
      << text;
}

#endif

TEST_F(Registry, ValuesPersistInTheFileAndMatchWithoutRegardToCase) {
  Set(HKEY_LOCAL_MACHINE, "Software\\Velmora", "Install_Path", "C:\\Program Files\\Velmora \"quoted\"");
#ifndef _WIN32  // the emulated machine's registry file
  EXPECT_NE(ReadFileText(registry::FilePath())
                .find("[HKEY_LOCAL_MACHINE\\Software\\Velmora]\n\"Install_Path\"=\"C:\\\\Program Files\\\\Velmora "
                      "\\\"quoted\\\"\"\n"),
            std::string::npos);
#endif
  // A fresh layer over the same root reads what the file holds.
  machine::UseRootForTesting(machine_root.Path());
  struct Case {
    HKEY root;
    const char* key;
    const char* name;
    const char* expected;
  };
  const Case cases[] = {
      {HKEY_LOCAL_MACHINE, "Software\\Velmora", "Install_Path", "C:\\Program Files\\Velmora \"quoted\""},
      {HKEY_LOCAL_MACHINE, "SOFTWARE\\velmora", "install_path", "C:\\Program Files\\Velmora \"quoted\""},
      {HKEY_LOCAL_MACHINE, "Software\\Velmora", "Missing", "<error 2>"},
      {HKEY_LOCAL_MACHINE, "Software\\Missing", "Install_Path", "<error 2>"},
      {HKEY_CURRENT_USER, "Software\\Velmora", "Install_Path", "<error 2>"},  // the other hive
  };
  for (const Case& c : cases) EXPECT_EQ(Query(c.root, c.key, c.name), c.expected) << c.key << " " << c.name;

  // Overwriting keeps one value, under its first spelling.
  Set(HKEY_LOCAL_MACHINE, "software\\VELMORA", "INSTALL_PATH", "D:\\Velmora");
  EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "Software\\Velmora", "Install_Path"), "D:\\Velmora");
#ifndef _WIN32
  const std::string text = ReadFileText(registry::FilePath());
  EXPECT_EQ(text.find("INSTALL_PATH"), std::string::npos) << text;
  EXPECT_EQ(text.find("VELMORA"), std::string::npos) << text;
#endif
}

#ifndef _WIN32  // the emulated machine's registry file
TEST_F(Registry, HandEditedFileIsReadAndItsOtherLinesSurviveAChange) {
  WriteText(registry::FilePath(),
            "Windows Registry Editor Version 5.00\r\n\r\n"
            "; a comment\r\n"
            "[HKEY_LOCAL_MACHINE\\Software\\Maker\\Tool]\r\n"
            "@=\"default text\"\r\n"
            "\"Count\"=dword:0000002a\r\n"
            "\"Blob\"=hex:01,02,\\\r\n  03,04\r\n"
            "\"Lines\"=\"one\\ntwo\"\r\n");
  EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "Software\\Maker\\Tool", ""), "default text");
  EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "Software\\Maker\\Tool", "Lines"), "one\ntwo");
  EXPECT_EQ(Number(HKEY_LOCAL_MACHINE, "Software\\Maker\\Tool", "Count"), 42u);
  EXPECT_EQ(Number(HKEY_LOCAL_MACHINE, "Software\\Maker\\Tool", "Blob"), std::nullopt);  // of no type kept here
  EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "Software\\Maker", "x"), "<error 2>");  // an implied parent key opens

  Set(HKEY_LOCAL_MACHINE, "Software\\Maker\\Tool", "New", "v");
  const std::string text = ReadFileText(registry::FilePath());
  EXPECT_NE(text.find("\"Count\"=dword:0000002a\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Blob\"=hex:01,02,\\\n  03,04\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\"Lines\"=\"one\\ntwo\"\n"), std::string::npos) << text;
  EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "Software\\Maker\\Tool", "New"), "v");
}

#endif

TEST_F(Registry, NumbersAreKeptAndValuesAndKeysRemoved) {
  Set(HKEY_LOCAL_MACHINE, "Software\\Velmora Test\\Entry", "Name", "x");
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Velmora Test\\Entry", 0, KEY_ALL_ACCESS, &key), ERROR_SUCCESS);
  const BYTE number[4] = {0x2a, 0x01, 0, 0};
  EXPECT_EQ(RegSetValueExA(key, "Size", 0, REG_DWORD, number, 4), ERROR_SUCCESS);
  EXPECT_EQ(Number(HKEY_LOCAL_MACHINE, "Software\\Velmora Test\\Entry", "Size"), 0x12au);
  EXPECT_EQ(RegDeleteValueA(key, "Name"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueA(key, "Name"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
  EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "Software\\Velmora Test\\Entry", "Name"), "<error 2>");
  // A key with a key below it stays; the key below goes, then the key.
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Velmora Test"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Velmora Test\\Entry"), ERROR_SUCCESS);
  EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "Software\\Velmora Test\\Entry", "Size"), "<error 2>");
  EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "Software\\Velmora Test", "x"), "<error 2>");  // the key opens: no value
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Velmora Test"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteKeyA(HKEY_LOCAL_MACHINE, "Software\\Velmora Test"), ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, QueryReportsTheSizeNeededAndRefusesBadHandlesAndMissingRights) {
  Set(HKEY_CURRENT_USER, "Software\\Velmora", "Name", "12345");
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Velmora", 0, KEY_READ, &key), ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 6u);
  BYTE small[3];
  size = sizeof small;
  EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, nullptr, small, &size), 234);  // ERROR_MORE_DATA
  EXPECT_EQ(size, 6u);
  // The key is open for reading only, which is checked before anything
  // else; nor can a key be made in it.
  EXPECT_EQ(RegSetValueExA(key, "Number", 0, 4 /* REG_DWORD */, small, 3), ERROR_ACCESS_DENIED);
  EXPECT_EQ(RegSetValueExA(key, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2), ERROR_ACCESS_DENIED);
  HKEY sub = nullptr;
  const LSTATUS made = RegCreateKeyExA(key, "Sub", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &sub, nullptr);
  // Wine makes the key all the same; Windows asks for the right to.
  if (!win::testing::OnWine()) {
    EXPECT_EQ(made, ERROR_ACCESS_DENIED);
  }
  if (made == ERROR_SUCCESS) RegCloseKey(sub);
  EXPECT_EQ(Query(HKEY_CURRENT_USER, "Software\\Velmora", "Name"), "12345");
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  // Open for writing only: values can be set but not read.
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Velmora", 0, KEY_WRITE, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegSetValueExA(key, "Name", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2), ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
  EXPECT_EQ(Query(HKEY_CURRENT_USER, "Software\\Velmora", "Name"), "x");
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);

  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Velmora", 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegQueryValueExA(key, "Name", nullptr, nullptr, nullptr, &size), ERROR_INVALID_HANDLE);
  EXPECT_EQ(RegSetValueExA(nullptr, "Name", 0, REG_SZ, small, 1), ERROR_INVALID_HANDLE);
}

#ifndef _WIN32  // the emulated machine's registry file, shared by processes
TEST_F(Registry, TwoProcessesWritingAtOnceKeepEachOthersValues) {
  constexpr int kValuesPerWriter = 12;
  pid_t writers[2];
  for (int w = 0; w < 2; ++w) {
    writers[w] = ::fork();
    ASSERT_GE(writers[w], 0);
    if (writers[w] == 0) {
      int failures = 0;
      for (int i = 0; i < kValuesPerWriter; ++i) {
        HKEY key = nullptr;
        const std::string name = "w" + std::to_string(w) + "_" + std::to_string(i);
        failures += RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Race", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                                    nullptr) != ERROR_SUCCESS;
        failures += RegSetValueExA(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(name.c_str()),
                                   static_cast<DWORD>(name.size() + 1)) != ERROR_SUCCESS;
        RegCloseKey(key);
      }
      ::_exit(failures == 0 ? 0 : 1);
    }
  }
  for (pid_t writer : writers) {
    int status = 0;
    ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  for (int w = 0; w < 2; ++w) {
    for (int i = 0; i < kValuesPerWriter; ++i) {
      const std::string name = "w" + std::to_string(w) + "_" + std::to_string(i);
      EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "Software\\Race", name.c_str()), name);
    }
  }
}

TEST_F(Registry, TemporaryFileLeftByACrashIsIgnoredAndCleanedUp) {
  Set(HKEY_LOCAL_MACHINE, "Software\\Velmora", "Install_Path", "C:\\Velmora");
  const std::filesystem::path leftover = registry::FilePath().string() + ".4242.tmp";
  WriteText(leftover, "Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Velmora]\n\"Install_Pa");
  EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "Software\\Velmora", "Install_Path"), "C:\\Velmora");
  Set(HKEY_LOCAL_MACHINE, "Software\\Velmora", "Other", "x");
  EXPECT_FALSE(std::filesystem::exists(leftover));
  EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "Software\\Velmora", "Install_Path"), "C:\\Velmora");
}

TEST_F(Registry, ADamagedFileIsNeverOverwrittenAndEveryCallAnswersBadDb) {
  const std::string header = "Windows Registry Editor Version 5.00\r\n\r\n";
  const std::string good = header + "[HKEY_LOCAL_MACHINE\\Software\\Velmora]\r\n\"Install_Path\"=\"C:\\\\Velmora\"\r\n";
  std::string utf16 = "\xFF\xFE";
  for (char c : good) utf16 += std::string{c, '\0'};
  struct Case {
    const char* what;
    std::string text;
  };
  const Case cases[] = {
      {"zero-length", ""},
      {"garbage", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
      {"UTF-16", utf16},
      {"no header", "[HKEY_LOCAL_MACHINE\\Software\\Velmora]\n\"Install_Path\"=\"C:\\\\Velmora\"\n"},
      {"cut off in a value", good.substr(0, good.size() - 9)},
      {"cut off in a name", good.substr(0, good.size() - 22)},
      {"cut off in a key", header + "[HKEY_LOCAL_MACHINE\\Softw"},
      {"cut off in the header", "Windows Registry Edi"},
      {"cut off in a continued value", header + "[HKEY_LOCAL_MACHINE\\Software\\Tool]\n\"Blob\"=hex:01,02,\\\n"},
      {"a line of no known form", good + "Install_Path=C:\\Velmora\r\n"},
      {"a value before any key", header + "\"Install_Path\"=\"C:\\\\Velmora\"\n"},
      {"text after a value", good + "\"Other\"=\"x\" trailing\r\n"},
      {"a value of no known type", good + "\"Count\"=42\r\n"},
  };
  for (const Case& c : cases) {
    WriteText(registry::FilePath(), c.text);
    HKEY key = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software", 0, KEY_READ, &key), ERROR_BADDB) << c.what;
    EXPECT_EQ(key, nullptr) << c.what;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, "Software\\Velmora", 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                              nullptr),
              ERROR_BADDB)
        << c.what;
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(HKEY_LOCAL_MACHINE, "Install_Path", nullptr, nullptr, nullptr, &size), ERROR_BADDB)
        << c.what;
    EXPECT_EQ(RegSetValueExA(HKEY_LOCAL_MACHINE, "x", 0, REG_SZ, reinterpret_cast<const BYTE*>("x"), 2), ERROR_BADDB)
        << c.what;
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_FALSE(reg.OpenKey("\\Software", false)) << c.what;
    EXPECT_THROW(reg.CreateKey("Velmora"), ERegistryException) << c.what;
    EXPECT_EQ(ReadFileText(registry::FilePath()), c.text) << c.what;
  }
  EXPECT_EQ(SysErrorMessage(ERROR_BADDB), "The configuration registry database is corrupt.");

  // Repaired, the registry answers again; removed, it starts afresh.
  WriteText(registry::FilePath(), good);
  EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "Software\\Velmora", "Install_Path"), "C:\\Velmora");
  std::filesystem::remove(registry::FilePath());
  EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "Software\\Velmora", "Install_Path"), "<error 2>");
  EXPECT_EQ(Query(HKEY_CURRENT_USER, "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", "Programs"),
            machine::StartMenuProgramsPath());
}

TEST_F(Registry, KeyNamesWithControlCharactersAreRefusedAndEverythingElseRoundTrips) {
  for (const char* name : {"Evil\n[HKEY_LOCAL_MACHINE\\Software\\Injected]\n\"Value\"=\"x\"", "cr\rlf", "tab\there",
                           "bell\a", "esc\x1b[2J", "del\x7f"}) {
    HKEY key = nullptr;
    const std::string sub_key = std::string("Software\\") + name;
    EXPECT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, sub_key.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
              ERROR_INVALID_NAME)
        << name;
    EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, sub_key.c_str(), 0, KEY_READ, &key), ERROR_INVALID_NAME) << name;
  }
  EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "Software\\Injected", "Value"), "<error 2>");

  // Printable key names, and value names and data of any bytes but zero.
  const std::vector<std::string> key_names = {"a]b", "[x]", " lead", "trail ", "q\"uote", ";semi", "eq=", "-dash",
                                              "@", "caf\xC3\xA9"};
  const std::vector<std::string> texts = {"",           "line\nbreak", "cr\r",      "crlf\r\n[HKEY_CURRENT_USER\\X]",
                                          "\"quoted\"", "back\\slash\\", "\\n",      "tab\tand\x01\x1f\x7f",
                                          "=",          "@",           "  spaced ", "caf\xC3\xA9 \xE9"};
  for (std::size_t i = 0; i < key_names.size(); ++i) {
    const std::string sub_key = "Software\\RoundTrip\\" + key_names[i];
    for (std::size_t j = 0; j < texts.size(); ++j) {
      const std::string& value_name = texts[(i + j) % texts.size()];
      Set(HKEY_LOCAL_MACHINE, sub_key.c_str(), value_name.c_str(), texts[j]);
    }
  }
  // Read back from the file by a fresh layer.
  machine::UseRootForTesting(machine_root.Path());
  registry::Document document;
  ASSERT_EQ(registry::Load(document), ERROR_SUCCESS);
  std::vector<std::string> keys;
  for (const registry::Key& key : document.Keys()) {
    if (key.path.starts_with("HKEY_LOCAL_MACHINE\\Software\\RoundTrip\\")) keys.push_back(key.path.substr(38));
    EXPECT_FALSE(key.path.starts_with("HKEY_CURRENT_USER\\X")) << key.path;
  }
  EXPECT_EQ(keys, key_names);
  for (std::size_t i = 0; i < key_names.size(); ++i) {
    const std::string sub_key = "Software\\RoundTrip\\" + key_names[i];
    for (std::size_t j = 0; j < texts.size(); ++j) {
      const std::string& value_name = texts[(i + j) % texts.size()];
      EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, sub_key.c_str(), value_name.c_str()), texts[j])
          << "key " << ::testing::PrintToString(key_names[i]) << " value " << ::testing::PrintToString(value_name);
    }
  }
}
#endif

// ---------------------------------------------------------------------------
// TRegistry
// ---------------------------------------------------------------------------

TEST_F(Registry, ToolkitObjectFollowsTheWizardsSequences) {
  {  // the Install handler: create the product key and write the folder
    TRegistry reg;
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_TRUE(reg.OpenKey("\\", false));
    EXPECT_TRUE(reg.OpenKey("Software", false));
    EXPECT_EQ(reg.CurrentPath(), "Software");
    EXPECT_TRUE(reg.CreateKey("Velmora"));
    EXPECT_EQ(reg.CurrentPath(), "Software");  // creating does not open
    EXPECT_TRUE(reg.OpenKey("\\", false));
    EXPECT_TRUE(reg.OpenKey("Software\\Velmora", false));
    reg.WriteString("Install_Path", "C:\\Apps\\Velmora");
  }
  {  // start-up and the welcome page: read it back
    TRegistry reg;
    EXPECT_EQ(reg.RootKey(), HKEY_CURRENT_USER);
    EXPECT_TRUE(reg.OpenKey("\\", false));
    EXPECT_TRUE(reg.OpenKey("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", false));
    EXPECT_EQ(reg.ReadString("Programs"), machine::StartMenuProgramsPath());
    reg.SetRootKey(HKEY_LOCAL_MACHINE);
    EXPECT_EQ(reg.CurrentKey(), nullptr);
    EXPECT_TRUE(reg.OpenKey("\\Software\\Velmora", false));
    EXPECT_EQ(reg.ReadString("Install_Path"), "C:\\Apps\\Velmora");
    EXPECT_EQ(reg.ReadString("Missing"), "");
    // A failed open keeps the current key.
    EXPECT_FALSE(reg.OpenKey("Nothing\\Here", false));
    EXPECT_EQ(reg.CurrentPath(), "Software\\Velmora");
    // Creating through OpenKey opens the new key relative to the current one.
    EXPECT_TRUE(reg.OpenKey("Sub", true));
    EXPECT_EQ(reg.CurrentPath(), "Software\\Velmora\\Sub");
  }
  EXPECT_EQ(Query(HKEY_LOCAL_MACHINE, "Software\\Velmora\\Sub", "x"), "<error 2>");
}

TEST_F(Registry, ToolkitObjectRaisesWithTheToolkitsMessages) {
  TRegistry reg;
  reg.SetRootKey(HKEY_LOCAL_MACHINE);
  // No key open: the value has nowhere to go.
  try {
    reg.WriteString("Install_Path", "C:\\x");
    ADD_FAILURE() << "no exception";
  } catch (const ERegistryException& e) {
    EXPECT_STREQ(e.what(), "Failed to set data for 'Install_Path'");
  }
  EXPECT_EQ(reg.ReadString("Install_Path"), "");

#ifndef _WIN32  // A registry that cannot be changed: its lock cannot be taken.
  ASSERT_TRUE(reg.OpenKey("\\Software", false));
  std::filesystem::remove(machine_root.Path() / "registry.lock");
  std::filesystem::create_directory(machine_root.Path() / "registry.lock");
  for (bool through_open : {false, true}) {
    try {
      through_open ? reg.OpenKey("Velmora", true) : reg.CreateKey("Velmora");
      ADD_FAILURE() << "no exception";
    } catch (const ERegistryException& e) {
      EXPECT_STREQ(e.what(), "Failed to create key Velmora");
    }
  }
  try {
    reg.WriteString("Install_Path", "C:\\x");
    ADD_FAILURE() << "no exception";
  } catch (const ERegistryException& e) {
    EXPECT_STREQ(e.what(), "Failed to set data for 'Install_Path'");
  }
#endif
}

}  // namespace
