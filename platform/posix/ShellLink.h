// The shell-link COM object: one object with both IShellLinkA and
// IPersistFile, which QueryInterface moves between, sharing one reference
// count. CoCreateInstance (Com.cpp) makes it for CLSID_ShellLink.
#pragma once

#include "platform/Windows.h"

namespace win {

// A new shell-link object with one reference, held through the returned
// IUnknown.
IUnknown* CreateShellLink();

// HRESULT of a Windows error code, as HRESULT_FROM_WIN32 makes it.
constexpr HRESULT HresultFromWin32(DWORD error) {
  return error == ERROR_SUCCESS ? S_OK : static_cast<HRESULT>((error & 0xFFFF) | 0x80070000u);
}

}  // namespace win
