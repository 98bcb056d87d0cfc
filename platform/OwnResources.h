// Inside the platform layer: the program's own resources, the RCDATA blobs
// and string tables that cmake/VrResources.cmake embeds and registers at
// start-up (RegisterStringTable and RegisterRcData of Windows.h). Both back
// ends answer the program's own module, a null HMODULE, from here.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Windows.h"

namespace win::own_resources {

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

}  // namespace win::own_resources
