// Shell links: the COM object's interfaces and reference count, and .lnk
// files that the peer parser lnkinfo (liblnk-utils) reads back.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "platform/ComText.h"
#include "platform/MachineRoot.h"
#include "platform/Windows.h"
#include "tests/support/BackEnd.h"
#include "tests/support/TempMachineRoot.h"

namespace {

using namespace win;

// lnkinfo's report of a link file; empty when lnkinfo is not installed or
// fails.
std::string LnkInfo(const std::filesystem::path& link) {
  std::string command = "lnkinfo '" + link.string() + "' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return {};
  std::string out;
  char buffer[4096];
  while (std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, n);
  return ::pclose(pipe) == 0 ? out : std::string();
}

bool HaveLnkInfo() { return std::system("command -v lnkinfo >/dev/null 2>&1") == 0; }

// The value lnkinfo prints for `field` ("Local path", ...), or "<absent>".
std::string Field(const std::string& report, const std::string& field) {
  std::istringstream lines(report);
  for (std::string line; std::getline(lines, line);) {
    std::size_t at = line.find(field);
    std::size_t colon = line.find(": ", at);
    if (at != std::string::npos && colon != std::string::npos) return line.substr(colon + 2);
  }
  return "<absent>";
}

// A link made the way the wizard makes one: CoCreateInstance, the three
// setters, IPersistFile from IShellLinkA, Save.
HRESULT MakeLink(const std::string& target, const std::string& arguments, const std::string& working_directory,
                 const std::string& link_file) {
  IShellLinkA* link = nullptr;
  HRESULT hr = CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkA,
                                reinterpret_cast<void**>(&link));
  if (FAILED(hr)) return hr;
  link->SetPath(target.c_str());
  link->SetArguments(arguments.c_str());
  link->SetWorkingDirectory(working_directory.c_str());
  IPersistFile* file = nullptr;
  hr = link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file));
  if (SUCCEEDED(hr)) {
    hr = file->Save(Utf8ToUtf16(link_file).c_str(), FALSE);
    file->Release();
  }
  link->Release();
  return hr;
}

// A thread calls COM only after CoInitialize, as Windows requires.
class ShellLink : public win::testing::MachineRootTest {
 protected:
  void SetUp() override { ASSERT_TRUE(SUCCEEDED(CoInitialize(nullptr))); }
  void TearDown() override { CoUninitialize(); }
};

TEST_F(ShellLink, LnkInfoReadsBackTargetWorkingFolderAndArguments) {
  if (!HaveLnkInfo()) GTEST_SKIP() << "lnkinfo (liblnk-utils) is not installed";
  const auto product = machine_root.DriveC() / "Program Files" / "Größe Velmora";
  std::filesystem::create_directories(product);
  std::ofstream(product / "vr.exe") << "twelve bytes";
  const std::string menu = machine::StartMenuProgramsPath() + "\\Velmora";
  ASSERT_EQ(CreateDirectoryA(menu.c_str()), TRUE);

  struct Case {
    const char* target;
    const char* arguments;
    const char* working_directory;
    const char* link;
  };
  const Case cases[] = {
      {"C:\\Program Files\\Größe Velmora\\vr.exe", "", "C:\\Program Files\\Größe Velmora", "Velmora.lnk"},
      {"C:\\Program Files\\Größe Velmora\\readme.txt", "/s \"two words\"", "", "Readme.lnk"},
  };
  for (const Case& c : cases) {
    const std::string link_file = menu + "\\" + c.link;
    ASSERT_EQ(MakeLink(c.target, c.arguments, c.working_directory, link_file), S_OK) << c.link;
    const std::string report = LnkInfo(*machine::HostPath(link_file));
    ASSERT_FALSE(report.empty()) << c.link;
    EXPECT_EQ(Field(report, "Local path"), c.target) << report;
    EXPECT_EQ(Field(report, "Working directory"), *c.working_directory ? c.working_directory : "<absent>") << report;
    EXPECT_EQ(Field(report, "Command line arguments"), *c.arguments ? c.arguments : "<absent>") << report;
  }
  // The header describes a target that exists.
  const std::string report = LnkInfo(*machine::HostPath(menu + "\\Velmora.lnk"));
  EXPECT_EQ(Field(report, "File size"), "12 bytes") << report;
  EXPECT_EQ(Field(report, "Drive type"), "Fixed (3)") << report;
}

// Where lnkinfo cannot run beside the test (under Wine), the test only
// writes the link, to the file that VR_LINK_FOR_LNKINFO names, and
// scripts/test-windows.sh reads it back with lnkinfo afterwards.
TEST_F(ShellLink, WritesALinkForLnkInfoToReadBackLater) {
  const char* link_file = std::getenv("VR_LINK_FOR_LNKINFO");
  if (link_file == nullptr) GTEST_SKIP() << "VR_LINK_FOR_LNKINFO names no file (scripts/test-windows.sh sets it)";
  char windows[MAX_PATH];
  ASSERT_GT(GetWindowsDirectoryA(windows, sizeof windows), 0u);
  const std::string folder = windows;
  EXPECT_EQ(MakeLink(folder + "\\notepad.exe", "/s \"two words\"", folder, link_file), S_OK);
}

TEST_F(ShellLink, SaveOverwritesAnExistingLinkAndFailsWhereItCannotWrite) {
  const auto menu = machine_root.DriveC() / "Links";
  std::filesystem::create_directories(menu);
  std::ofstream(menu / "old.lnk") << "an older, longer file that the new link must replace entirely";
  ASSERT_EQ(MakeLink("C:\\x.exe", "", "", "C:\\Links\\old.lnk"), S_OK);
  std::ifstream in(menu / "old.lnk", std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GE(bytes.size(), 0x4Cu);
  EXPECT_EQ(bytes.substr(0, 4), std::string("\x4C\0\0\0", 4));
  EXPECT_EQ(bytes.substr(bytes.size() - 4), std::string(4, '\0'));  // the terminal block ends the file

  std::ofstream(menu / "locked.lnk") << "x";
  std::filesystem::permissions(menu / "locked.lnk", std::filesystem::perms::owner_read |
                                                          std::filesystem::perms::group_read |
                                                          std::filesystem::perms::others_read);
  struct Case {
    const char* link;
    HRESULT expected;
  };
  const Case cases[] = {
      {"C:\\No Such Folder\\Velmora.lnk", static_cast<HRESULT>(0x80070003)},
      {"\\Velmora\\Velmora.lnk", static_cast<HRESULT>(0x80070003)},  // root of the current drive, as with no Start menu
      {"C:\\Links\\locked.lnk", static_cast<HRESULT>(0x80070005)},
      {"Q:\\Velmora.lnk", static_cast<HRESULT>(0x80070003)},  // a drive that is not mapped
  };
  for (const Case& c : cases) {
    // Wine keeps read-only as the host's write permission, which root passes,
    // and reports a drive it does not have as ERROR_FILE_NOT_FOUND.
    const std::string link = c.link;
    if (win::testing::OnWine() && (link.ends_with("locked.lnk") || link.starts_with("Q:"))) continue;
    EXPECT_EQ(MakeLink("C:\\x.exe", "", "", c.link), c.expected) << c.link;
  }
}

TEST_F(ShellLink, OneObjectServesBothInterfacesWithOneReferenceCount) {
  IUnknown* unknown = nullptr;
  EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown,
                             reinterpret_cast<void**>(&unknown)),
            S_OK);
  ASSERT_NE(unknown, nullptr);
  IPersistFile* file = nullptr;
  IShellLinkA* link = nullptr;
  ASSERT_EQ(unknown->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)), S_OK);
  ASSERT_EQ(file->QueryInterface(IID_IShellLinkA, reinterpret_cast<void**>(&link)), S_OK);
  EXPECT_EQ(static_cast<IUnknown*>(link), unknown);  // IUnknown is the IShellLinkA face
  EXPECT_EQ(link->AddRef(), 4u);
  EXPECT_EQ(link->Release(), 3u);
  void* other = &file;
  EXPECT_EQ(link->QueryInterface(IID{0x12345678, 0, 0, {}}, &other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(link->QueryInterface(IID_IPersistFile, nullptr), E_POINTER);
  EXPECT_EQ(file->Save(nullptr, FALSE), E_INVALIDARG);  // no file to save to yet
  EXPECT_EQ(unknown->Release(), 2u);
  EXPECT_EQ(file->Release(), 1u);
  EXPECT_EQ(link->Release(), 0u);

  void* object = &file;
  EXPECT_EQ(CoCreateInstance(IID_IPersistFile, nullptr, CLSCTX_INPROC_SERVER, IID_IUnknown, &object),
            REGDB_E_CLASSNOTREG);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID{1, 2, 3, {}}, &object),
            E_NOINTERFACE);
  EXPECT_EQ(object, nullptr);
}

}  // namespace
