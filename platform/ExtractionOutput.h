// Files and folders an extraction writes: the calls with which the
// component that unpacks an archive into one folder keeps its output inside
// that folder, whatever symbolic links the disk already holds there. They
// stand beside the Win32 calls of Windows.h; on Windows they would be made
// of reparse-point checks and FILE_FLAG_OPEN_REPARSE_POINT.
#pragma once

#include "platform/Windows.h"

namespace win {

// TRUE when no folder of `path` that lies below `folder` (both Windows
// paths) is a symbolic link leading outside `folder`; folders that do not
// exist yet pass. Otherwise FALSE, with ERROR_ACCESS_DENIED for such a link
// or the error the path itself gives.
BOOL OutputPathStaysInA(LPCSTR folder, LPCSTR path);

// CreateFileA(path, access, share, nullptr, CREATE_ALWAYS,
// flags_and_attributes, nullptr) for a file extracted into `folder`, with
// the check of OutputPathStaysInA, and one difference: a symbolic link at
// `path` itself is replaced by the new file, never written through.
HANDLE CreateOutputFileA(LPCSTR folder, LPCSTR path, DWORD access, DWORD share, DWORD flags_and_attributes);

// CreateDirectoryA(path) for a folder that an archive stores, made inside
// `folder`, with the check of OutputPathStaysInA extended to `path` itself:
// a symbolic link there that leads outside `folder` fails with
// ERROR_ACCESS_DENIED. A folder already at `path` is success, with
// ERROR_ALREADY_EXISTS as the last error; a file there fails with it.
BOOL CreateOutputFolderA(LPCSTR folder, LPCSTR path);

// Sets the last-write time (UTC) of the folder `path` inside `folder`, with
// the check of CreateOutputFolderA; a path that is no folder fails with
// ERROR_DIRECTORY. The folder's other times stay as they are.
BOOL SetOutputFolderTimeA(LPCSTR folder, LPCSTR path, const FILETIME* write_time);

}  // namespace win
