// The program's own resources (see OwnResources.h).
//
// Registration happens from static initialisers in whatever order the linker
// chose, so the registry lives in a function-local static that comes to life
// on first use. HRSRC handles point at records in a deque, whose addresses
// stay put while later records are added.
#include "platform/posix/OwnResources.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>

#include "platform/ComText.h"

namespace win {

namespace {

std::string UpperAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  }
  return out;
}

struct OwnResources {
  std::mutex mutex;
  std::deque<own_resources::Record> records;
  std::map<std::string, own_resources::Record*> rcdata_by_name;  // "#12" or the name in capitals
  std::map<UINT, const char*> strings;
};

OwnResources& Own() {
  static OwnResources own;
  return own;
}

// The key of `name` in rcdata_by_name.
std::string KeyOf(LPCSTR name) {
  if (const auto number = own_resources::NumberOf(name)) return "#" + std::to_string(*number);
  return UpperAscii(name);
}

}  // namespace

void RegisterStringTable(const StringTableEntry* entries, std::size_t count) {
  OwnResources& own = Own();
  std::lock_guard lock(own.mutex);
  for (std::size_t i = 0; i < count; ++i) own.strings[entries[i].id] = entries[i].text;
}

void RegisterRcData(const char* name, const void* data, DWORD size) {
  OwnResources& own = Own();
  std::lock_guard lock(own.mutex);
  auto [it, added] = own.rcdata_by_name.try_emplace(KeyOf(name), nullptr);
  if (added) {
    own.records.push_back(own_resources::Record{data, size});
    it->second = &own.records.back();
  } else {
    *it->second = own_resources::Record{data, size};
  }
}

namespace own_resources {

bool IsIntResource(LPCSTR name) { return (reinterpret_cast<std::uintptr_t>(name) >> 16) == 0; }

std::optional<std::uint16_t> NumberOf(LPCSTR name) {
  if (IsIntResource(name)) return static_cast<std::uint16_t>(reinterpret_cast<std::uintptr_t>(name));
  if (name[0] != '#' || name[1] == '\0') return std::nullopt;
  unsigned long value = 0;
  const char* p = name + 1;
  while (*p >= '0' && *p <= '9' && value <= 0xFFFF) value = value * 10 + static_cast<unsigned long>(*p++ - '0');
  if (*p != '\0' || value > 0xFFFF) return std::nullopt;
  return static_cast<std::uint16_t>(value);
}

const Record* FindRcData(LPCSTR name) {
  OwnResources& own = Own();
  std::lock_guard lock(own.mutex);
  const auto it = own.rcdata_by_name.find(KeyOf(name));
  return it == own.rcdata_by_name.end() ? nullptr : it->second;
}

std::string String(UINT id) {
  OwnResources& own = Own();
  std::lock_guard lock(own.mutex);
  const auto it = own.strings.find(id);
  return it == own.strings.end() ? std::string() : std::string(it->second);
}

int CopyString(std::string_view text, LPSTR buffer, int buffer_max) {
  const std::string_view cut = Utf8Prefix(text, static_cast<std::size_t>(buffer_max - 1));
  std::memcpy(buffer, cut.data(), cut.size());
  buffer[cut.size()] = '\0';
  return static_cast<int>(cut.size());
}

}  // namespace own_resources

}  // namespace win
