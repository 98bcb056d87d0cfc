// The folder field's browse dialog on Windows: the shell's folder picker
// (SHBrowseForFolderW), opened at the folder the logic gives and showing
// the chosen folder's whole path as it goes.
//
// The logic speaks the platform layer's Windows paths; the shell speaks the
// system's. They are the same paths, except while a test has the layer put
// drive C: below a testing root: the way there and back then goes through
// the layer's mapping (win::machine::HostPath, WindowsPathOf).
#pragma once

#include <optional>
#include <string>

#include "setup/win32/WinApi.h"

namespace setup::win32 {

// Opens the picker over `owner` at `start` with `prompt` above the tree.
// Returns the folder chosen with OK; nullopt when cancelled, when the
// choice is no folder of the file system, or when it is the folder the
// picker opened at (`start`, or the nearest folder above it that exists):
// confirming where it was sent changes nothing. REQUIRES: COM initialised on this
// thread as an apartment.
std::optional<std::string> PickFolder(HWND owner, const std::string& start, const std::string& prompt);

}  // namespace setup::win32
