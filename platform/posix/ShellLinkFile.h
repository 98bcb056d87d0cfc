// The Shell Link (.lnk) file format as MS-SHLLINK defines it, written from
// the few fields a shortcut of this system carries.
//
// The link names its target through LinkInfo (a VolumeID and the local base
// path) and keeps the working folder and arguments as StringData; it has no
// item-id list. Text fields are written as UTF-16 (IsUnicode), and the
// LinkInfo carries the Unicode base path beside the ANSI one, so a reader
// never has to guess a code page.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Windows.h"

namespace win {

struct ShellLinkFields {
  std::string target;             // absolute Windows path, UTF-8; empty: no LinkInfo
  std::string arguments;          // UTF-8; empty: none
  std::string working_directory;  // UTF-8; empty: none
  // What the header records about the target when it exists.
  DWORD target_attributes = 0;
  std::uint32_t target_size = 0;
  FILETIME creation_time{};
  FILETIME access_time{};
  FILETIME write_time{};
  DWORD drive_serial = 0;
};

// The bytes of the link file; nullopt when a text is too long for the
// format's 16-bit character counts.
std::optional<std::vector<std::uint8_t>> ShellLinkBytes(const ShellLinkFields& fields);

}  // namespace win
