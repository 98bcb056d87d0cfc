// Inside the platform layer: Windows paths taken apart, made absolute against
// the process's current directory, and resolved to host paths with the
// Windows error code a failing file operation reports.
//
// The current directory is a Windows path kept in memory; the host process's
// own working directory never changes, so threads and tests cannot disturb
// each other through it.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Windows.h"

namespace win::paths {

// An absolute Windows path: an upper-case drive letter and its components,
// without "." or "..".
struct WindowsPath {
  char drive = 'C';
  std::vector<std::string> components;

  // "C:\" for the root, else "C:\a\b".
  std::string Text() const;
};

struct Resolution {
  DWORD error = ERROR_SUCCESS;  // ERROR_SUCCESS when `host` is usable
  WindowsPath windows;          // the absolute Windows path
  std::filesystem::path host;
  // The folder of the path exists and held no entry of its last component's
  // name when resolved (a hint: another process may make one at any time).
  bool absent = false;
};

// Makes `windows_path` absolute. Errors: ERROR_PATH_NOT_FOUND (empty, UNC,
// a drive letter that is no letter), ERROR_INVALID_NAME (a character Windows
// forbids in names), ERROR_ACCESS_DENIED (".." above the drive's root).
DWORD MakeAbsolute(std::string_view windows_path, WindowsPath& out);

// Makes the path absolute and finds its host path (see machine::HostPath).
// Further errors: ERROR_PATH_NOT_FOUND for an unmapped or unreachable drive,
// ERROR_ACCESS_DENIED for a symbolic link that leads out of the drive.
Resolution Resolve(std::string_view windows_path);

// Resolve for a file that an extraction writes below `output_folder`: a
// folder of the path below the output folder that is a symbolic link must
// also lead to a place inside the output folder (ERROR_ACCESS_DENIED).
Resolution ResolveOutput(std::string_view windows_path, std::string_view output_folder);
// ResolveOutput for a folder that an extraction makes or dates: its last
// component is checked like the folders on its way.
Resolution ResolveOutputFolder(std::string_view windows_path, std::string_view output_folder);

// The names in the host folder `folder` whose folded form (FoldCase) is
// `folded`, from the folder cache; nullopt when the cache cannot serve it.
std::optional<std::vector<std::string>> NamesFolding(const std::filesystem::path& folder, const std::string& folded);

// Splits off the last component of `windows_path` (for wildcard patterns):
// the folder part is resolved, the last component is returned verbatim.
Resolution ResolveFolderOf(std::string_view windows_path, std::string& last_component);

// Compares names as Windows does: without regard to case (ASCII, Latin-1,
// basic Greek and Cyrillic letters).
bool EqualNoCase(std::string_view a, std::string_view b);
// Folds one name for comparison.
std::string FoldCase(std::string_view name);

// The current directory as an absolute Windows path.
WindowsPath CurrentDirectory();
void SetCurrentDirectory(const WindowsPath& path);

// The host folder the program was started in.
const std::filesystem::path& StartFolder();

// Copies `text` to a caller's buffer the way the Win32 string getters do:
// returns the length copied, or the size needed including the terminating
// zero when the buffer is too small (buffer left empty if it has room).
DWORD CopyOut(const std::string& text, char* buffer, DWORD size);

}  // namespace win::paths
