// The Apps & features entry and the setup program's copy; see AppsEntry.h.
#include "setup/AppsEntry.h"

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "platform/RegistryObject.h"
#include "platform/Windows.h"
#include "setup/Folders.h"
#include "setup/InstallRecord.h"
#include "setup/RunLog.h"

namespace setup {

#ifdef _WIN32
// Not const: the logic's tests set it to true to check the entry's values off Windows.
bool WriteAppsEntry = true;
#else
bool WriteAppsEntry = false;
#endif
// Left empty, CopySetupProgram copies the running program.
std::string SetupProgramSource;

namespace {

constexpr char kDisplayVersion[] = "1.41";

std::string RunningProgram() {
  char module[1024] = {};
  const win::DWORD length = win::GetModuleFileNameA(nullptr, module, sizeof module);
  // On truncation the call returns the full buffer size, so the length is capped one below it;
  // 1024 gives 1023 characters.
  return std::string(module, std::min<win::DWORD>(length, sizeof module - 1));
}

// Only equal spellings up to letter case match, byte by byte; the same file reached by another
// spelling counts as different.
bool SameFile(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

void CopySetupProgram(const std::string& target) {
  const std::string source = SetupProgramSource.empty() ? RunningProgram() : SetupProgramSource;
  const std::string copy = WithTrailingBackslash(target) + kSetupProgramName;
  if (source.empty()) throw std::runtime_error("Cannot find the setup program");
  // When the running program is already the copy in T, there is nothing to copy, and opening it
  // for writing could not work.
  if (SameFile(source, copy)) return;
  // The record learns of the file before CREATE_ALWAYS replaces it, as for any file the run
  // writes.
  RunRecord.PrepareWrite(copy);
  win::HANDLE in = win::CreateFileA(source.c_str(), win::GENERIC_READ, win::FILE_SHARE_READ, nullptr,
                                    win::OPEN_EXISTING, win::FILE_ATTRIBUTE_NORMAL, nullptr);
  if (in == win::INVALID_HANDLE_VALUE)
    throw std::runtime_error("Cannot read " + source + ": " + win::SysErrorMessage(win::GetLastError()));
  win::HANDLE out = win::CreateFileA(copy.c_str(), win::GENERIC_WRITE, 0, nullptr, win::CREATE_ALWAYS,
                                     win::FILE_ATTRIBUTE_NORMAL, nullptr);
  if (out == win::INVALID_HANDLE_VALUE) {
    // The error is read before CloseHandle, which may change it.
    const win::DWORD error = win::GetLastError();
    win::CloseHandle(in);
    throw std::runtime_error("Cannot create file " + copy + ": " + win::SysErrorMessage(error));
  }
  char buffer[65536];
  win::DWORD read = 0;
  bool ok = true;
  // Blocks of up to 64 KB are copied until a read returns no bytes; a failed or short write ends
  // the loop with ok false.
  while (ok && win::ReadFile(in, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    win::DWORD written = 0;
    ok = win::WriteFile(out, buffer, read, &written, nullptr) && written == read;
  }
  win::CloseHandle(in);
  win::CloseHandle(out);
  // Both handles are closed before raising, so a failed copy leaves no file open.
  if (!ok) throw std::runtime_error("Cannot write " + copy);
}

void WriteUninstallEntry(const std::string& target, std::uint64_t bytes) {
  win::TRegistry registry;
  registry.SetRootKey(win::HKEY_LOCAL_MACHINE);
  // The key is opened without creating it first, so a key that is already there is not noted as
  // made by this run.
  if (!registry.OpenKey(std::string("\\") + kUninstallKey, false)) {
    // Noted first: a failure half way must not leave a key the list shows.
    RunRecord.Note(RecordKind::Entry, kUninstallKey);
    registry.OpenKey(std::string("\\") + kUninstallKey, true);
  }
  const std::string folder = WithTrailingBackslash(target);
  const std::string program = "\"" + folder + kSetupProgramName + "\" /uninstall";
  auto text = [&registry](const char* name, const std::string& value) {
    registry.WriteString(name, value);
    LogStep(std::string("registry HKLM\\") + kUninstallKey + " " + name + " = " + value);
  };
  auto number = [&registry](const char* name, win::DWORD value) {
    registry.WriteInteger(name, value);
    LogStep(std::string("registry HKLM\\") + kUninstallKey + " " + name + " = " + std::to_string(value));
  };
  text("DisplayName", "Velmora");
  text("DisplayVersion", kDisplayVersion);
  text("DisplayIcon", folder + "vr.exe");
  text("InstallLocation", target);
  // The list shows sizes in KB; a part of one counts as one.
  number("EstimatedSize", static_cast<win::DWORD>((bytes + 1023) / 1024));
  number("NoModify", 1);
  number("NoRepair", 1);
  text("UninstallString", program);
  text("QuietUninstallString", program + " /S");
}

bool RemoveUninstallEntry() {
  win::TRegistry registry;
  registry.SetRootKey(win::HKEY_LOCAL_MACHINE);
  // A missing key counts as removed.
  if (!registry.OpenKey(std::string("\\") + kUninstallKey, false)) return true;
  // The handle opened to test for the key is closed before the key is deleted by its path.
  registry.CloseKey();
  return registry.DeleteKey(std::string("\\") + kUninstallKey);
}

}  // namespace setup
