// UTF-8, the text of the layer and of the programs above it, and UTF-16, the
// text of the system's "W" functions, for Windows code in and above the
// Win32 back end. Free of the Windows headers, so any Windows source of the
// project may include it.
#pragma once

#include <string>
#include <string_view>

namespace win::win32 {

std::wstring Wide(std::string_view utf8);
std::string Narrow(std::wstring_view utf16);

}  // namespace win::win32
