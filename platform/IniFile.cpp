// TIniFile over the private-profile functions; see IniFile.h.
#include "platform/IniFile.h"

#include <charconv>
#include <cstdint>

#include "platform/Exceptions.h"
#include "platform/Windows.h"

namespace win {

std::string TIniFile::ReadString(const std::string& section, const std::string& key,
                                 const std::string& default_value) const {
  char buffer[2048];
  DWORD length = GetPrivateProfileStringA(section.c_str(), key.c_str(), default_value.c_str(), buffer, sizeof buffer,
                                          file_name_.c_str());
  return std::string(buffer, length);
}

int TIniFile::ReadInteger(const std::string& section, const std::string& key, int default_value) const {
  const std::string text = ReadString(section, key, "");
  std::string_view digits = text;
  bool negative = false;
  if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  int base = 10;
  if (digits.starts_with('$')) {
    base = 16, digits.remove_prefix(1);
  } else if (digits.starts_with("0x") || digits.starts_with("0X")) {
    base = 16, digits.remove_prefix(2);
  }
  std::int64_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value, base);
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return default_value;
  if (negative) value = -value;
  // Hexadecimal text names the 32 bits themselves, so $FFFFFFFF reads as -1.
  if (base == 16 && !negative && value <= 0xFFFFFFFFLL) value = static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  if (value < INT32_MIN || value > INT32_MAX) return default_value;
  return static_cast<int>(value);
}

void TIniFile::WriteString(const std::string& section, const std::string& key, const std::string& value) {
  if (!WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), file_name_.c_str())) {
    throw EIniFileException("Unable to write to " + file_name_);
  }
}

void TIniFile::WriteInteger(const std::string& section, const std::string& key, int value) {
  WriteString(section, key, std::to_string(value));
}

}  // namespace win
