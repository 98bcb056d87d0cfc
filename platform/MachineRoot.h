// The emulated Windows machine: one host folder that holds drive C:, the
// drive letter links and the machine's settings, and the mapping between
// Windows paths and host paths over it.
//
// Layout of the root (created when first needed, safe when two processes do it
// at once; a program that only reads settings or reaches the host through
// Z: never creates it):
//   drive_c/                         drive C:
//   drive_c/Windows/System           C:\Windows\System
//   drive_c/Windows/System32         C:\Windows\System32
//   drive_c/Windows/Start Menu/Programs   the Start-menu programs folder
//   drive_c/Program Files            C:\Program Files
//   dosdevices/c: -> ../drive_c      one symbolic link per drive letter; a
//                                    user may add e.g. d: -> /media/cdrom
//   machine.ini                      the machine's settings (see below)
// Drive Z: is the host's whole file system unless dosdevices/z: says
// otherwise.
//
// machine.ini is a settings file in the usual section/key form:
//   [Machine]
//   PlatformId=2        ; 1 = Windows 95 family, 2 = NT family (default)
//   OemCodePage=437     ; 437 (default) or 850
// Unknown keys and lines are ignored; a value out of range reads as the
// default. It is read once per root and rewritten whole by the setters.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Windows.h"

namespace win::machine {

// The host folder of the emulated machine: $VR_SETUP_ROOT, else
// $XDG_DATA_HOME/vr_setup, else ~/.local/share/vr_setup. Created with its
// layout on the first call.
std::filesystem::path Root();
// The folder Root() names, creating nothing.
std::filesystem::path RootPath();

// Tests: switch to another root (created with its layout when missing);
// resets every cached state of the layer (the current directory goes back to
// the program's start folder seen through a drive, settings are re-read). An
// empty path forgets the testing root: the next use picks the default again.
void UseRootForTesting(const std::filesystem::path& root);

// Counts switches of the root. Units that cache state read from the root keep
// the generation they read it in and drop the cache when it changes.
std::uint64_t Generation();

// Resolves a Windows path (drive letter, '\' or '/', relative to the current
// directory) to a host path. Existing components are matched without regard
// to case; missing ones keep the case given. nullopt when the drive is not
// mapped, the name is not a valid Windows name, or the path would leave the
// drive's folder ("..", or a symbolic link inside the drive that points
// outside it).
std::optional<std::filesystem::path> HostPath(std::string_view windows_path);

// The Windows path of a host path: through the mapped drive whose folder
// contains it (the most specific one), else through Z:. Empty when no drive
// reaches it (only when z: is mapped to a folder that does not contain it).
std::string WindowsPathOf(const std::filesystem::path& host_path);

// The host folder of a drive (letter in either case), nullopt when the drive
// is not mapped or its folder cannot be reached. Asking for C: gives the root
// its layout.
std::optional<std::filesystem::path> DriveFolder(char letter);
// The same, creating nothing: C: of a root not laid out yet is not there.
std::optional<std::filesystem::path> ExistingDriveFolder(char letter);

// The Windows path of the Start-menu programs folder:
// "C:\Windows\Start Menu\Programs".
std::string StartMenuProgramsPath();

// Settings of the machine (machine.ini in the root). Setters rewrite the file
// atomically; tests use them.
DWORD PlatformId();
void SetPlatformId(DWORD id);
UINT OemCodePage();
void SetOemCodePage(UINT cp);

}  // namespace win::machine
