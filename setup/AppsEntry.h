// The installation's entry in Windows' list of installed programs (Apps &
// features, formerly Add or Remove Programs), and the copy of the setup
// program it runs. The entry's uninstall commands run the setup program
// kept in T, so that the entry keeps working after the download is gone.
//
// Only Windows has such a list: the entry is written where the program is
// built for Windows, and the logic's tests switch it on to check its values
// in the emulated registry.
#pragma once

#include <cstdint>
#include <string>

namespace setup {

// Whether an installation writes the entry and copies the setup program
// into T. True on Windows, false elsewhere.
extern bool WriteAppsEntry;
// The program the installation copies into T as kSetupProgramName; empty
// for the running program itself (tests give a small file instead).
extern std::string SetupProgramSource;

inline constexpr char kSetupProgramName[] = "vr_setup.exe";
// The entry's key below HKEY_LOCAL_MACHINE.
inline constexpr char kUninstallKey[] = "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Velmora";

// Copies the setup program into T (noted in the run's record; a program
// there already is replaced as any file the run writes). Nothing when the
// running program is that copy. Raises on failure.
void CopySetupProgram(const std::string& target);
// Writes the entry for an installation in T of `bytes` bytes, noting the key
// in the run's record when this run made it. Raises on failure.
void WriteUninstallEntry(const std::string& target, std::uint64_t bytes);
// Removes the entry; true when it is gone (also when there was none).
bool RemoveUninstallEntry();

}  // namespace setup
