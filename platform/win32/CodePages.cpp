// Code pages: the system's conversions. The ANSI code page of our programs is
// UTF-8 (their manifest asks for it), and with it the process's OEM code page
// too, so OEM text is read in the system locale's OEM code page
// (machine::OemCodePage). An OEM character may take up to three bytes on the
// ANSI side; OemToCharA therefore converts through UTF-16
// with a buffer of that size rather than in place as the system's own
// OemToCharA does.
#include <string>

#include "platform/MachineRoot.h"
#include "platform/win32/Api.h"

namespace win {

std::string OemToAnsi(std::string_view oem) {
  if (oem.empty()) return {};
  const int count = static_cast<int>(oem.size());
  std::wstring wide(static_cast<std::size_t>(count), L'\0');
  const UINT oem_code_page = machine::OemCodePage();
  const int wide_length = ::MultiByteToWideChar(oem_code_page, 0, oem.data(), count, wide.data(), count);
  const int ansi_length = ::WideCharToMultiByte(CP_ACP, 0, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
  std::string ansi(static_cast<std::size_t>(ansi_length), '\0');
  ::WideCharToMultiByte(CP_ACP, 0, wide.data(), wide_length, ansi.data(), ansi_length, nullptr, nullptr);
  return ansi;
}

BOOL OemToCharA(LPCSTR src, LPSTR dst) {
  if (src == nullptr || dst == nullptr || src == dst) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  const std::string ansi = OemToAnsi(src);
  ansi.copy(dst, ansi.size());
  dst[ansi.size()] = '\0';
  return TRUE;
}

int MultiByteToWideChar(UINT code_page, DWORD flags, LPCSTR src, int src_len, char16_t* dst, int dst_size) {
  static_assert(sizeof(char16_t) == sizeof(wchar_t));
  return ::MultiByteToWideChar(code_page, flags, src, src_len, reinterpret_cast<wchar_t*>(dst), dst_size);
}

}  // namespace win
