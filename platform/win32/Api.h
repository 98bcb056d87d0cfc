// Private to the Win32 back end: the real Windows headers after the layer's
// own declarations, and the drive mapping of a testing root.
//
// platform/Windows.h comes first, so its names are declared before the
// Windows headers define macros of the same spelling (TRUE, MAX_PATH,
// ERROR_*...). Below this header, code of the back end refers to the real
// API with '::' and to its constants through the Windows macros.
#pragma once

#include "platform/Windows.h"

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
// The layer has a function of this name; the Windows headers make it another.
#undef OemToAnsi

#include <string>

namespace win::win32 {

// The path a Windows path names on this machine. Without a testing root this
// is the path itself. With one (win::machine::UseRootForTesting), drive C: is
// the root's drive_c folder: "C:\x", and "\x" while the current directory is
// on that drive, are made full (GetFullPathName rules: "." and ".." resolved,
// never above the drive's root) and moved below it; other paths are given
// unchanged.
std::string Native(LPCSTR path);
// The reverse: a full path below the testing root's drive_c becomes "C:\...";
// anything else is returned unchanged.
std::string FromNative(const std::string& path);
// Copies text into a caller's buffer of `size` characters the way the "A"
// functions that return a length do: the length without the zero when it
// fits, else the size needed with the zero.
DWORD CopyOut(const std::string& text, LPSTR buffer, DWORD size);

}  // namespace win::win32
