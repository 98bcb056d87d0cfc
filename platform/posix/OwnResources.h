// The program's own resources on the emulated machine: the RCDATA blobs and
// string tables that cmake/VrResources.cmake embeds in the program and
// registers at start-up. The resource functions answer the program's own
// module, a null HMODULE, from here. (A Windows build puts the same
// resources in the executable's resource section instead.)
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Windows.h"

namespace win {

// Registration, called by the code that cmake/VrResources.cmake generates.
// Registering a name or id again replaces what it held.
struct StringTableEntry {
  UINT id;
  const char* text;  // UTF-8
};
void RegisterStringTable(const StringTableEntry* entries, std::size_t count);
void RegisterRcData(const char* name, const void* data, DWORD size);

namespace own_resources {

// What an HRSRC of the program's own points at.
struct Record {
  const void* data;
  DWORD size;
};

// Whether a resource type or name is a number in the pointer itself
// (MAKEINTRESOURCE) rather than a text.
bool IsIntResource(LPCSTR name);

// The number a resource type or name stands for: MAKEINTRESOURCE(12) and
// "#12" both give 12; nullopt for a text name.
std::optional<std::uint16_t> NumberOf(LPCSTR name);

// The RCDATA resource `name`: MAKEINTRESOURCE(12) and "#12" name the same
// one, and a text name is matched without regard to ASCII case. nullptr
// when the program has none of that name.
const Record* FindRcData(LPCSTR name);

// The text of string `id`; empty when there is none, which is also how a
// string table says "no string".
std::string String(UINT id);

// Copies `text` into a LoadStringA buffer: cut to buffer_max - 1 bytes on a
// character boundary and zero-terminated. Returns the length copied.
int CopyString(std::string_view text, LPSTR buffer, int buffer_max);

}  // namespace own_resources

}  // namespace win
