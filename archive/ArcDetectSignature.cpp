// The tables of archive type detection: signature classes, the extension
// list and the two small number parsers. Pure functions over bytes and
// text, so they are tested without files.
#include <array>
#include <cstdint>
#include <string_view>

#include "archive/ArcDetect.h"

namespace orv {

TArcType ArcTypeFromSignature(TSignatureMode mode, std::uint32_t signature, std::int32_t& start_offset) {
  const std::uint8_t b0 = signature & 0xFF;
  const std::uint8_t b1 = (signature >> 8) & 0xFF;
  const std::uint8_t b2 = (signature >> 16) & 0xFF;
  const std::uint8_t b3 = (signature >> 24) & 0xFF;
  const bool exe = mode == TSignatureMode::smExecutable;
  // The first row that matches wins, so the tests keep the table's order.
  if (b0 == 'P' && b1 == 'K' && !(b2 == 0x47 && b3 == 0x34)) return exe ? TArcType::atZipExe : TArcType::atZIP;
  if (signature == 0x50000000) return exe ? TArcType::atZip250Exe : TArcType::atZip250;
  if (b0 == 'M' && b1 == 'S' && b2 == 'C' && b3 == 'F') return exe ? TArcType::atUnsupported : TArcType::atCAB;
  if (b0 == 0x42 && b1 == 0x48 && b2 == 0x05 && b3 == 0x07) return exe ? TArcType::atBHExe : TArcType::atBH;
  if (b0 == 'H' && b1 == 'A') return exe ? TArcType::atUnsupported : TArcType::atHA;
  if (b0 == 0x1F && (b1 == 0x8B || b1 == 0x9D || b1 == 0x9E || b1 == 0x1E || b1 == 0xA0))
    return exe ? TArcType::atUnsupported : TArcType::atGZip;
  if (b0 == 0x60 && b1 == 0xEA) return exe ? TArcType::atArjExe : TArcType::atARJ;
  if (b0 == 'Z' && b1 == 'O') return exe ? TArcType::atUnsupported : TArcType::atZOO;
  if (b2 == '-' && b3 == 'l') return exe ? TArcType::atLhaExe : TArcType::atLHA;
  if (b0 == 'R' && b1 == 'a') return exe ? TArcType::atRarExe : TArcType::atRAR;
  if (b0 == 0x1A && (b1 == 0x0A || b1 == 0x0B)) return exe ? TArcType::atPakExe : TArcType::atPAK;
  if (b0 == 0x1A && b1 == 0x1E) return exe ? TArcType::atUnsupported : TArcType::atARC;
  if (b0 == 0x1A && (b1 == 0x08 || b1 == 0x09)) return exe ? TArcType::atArcExe : TArcType::atARC;
  if (b0 == 0xB7 && (b1 == 0x92 || b1 == 0xDF)) {
    start_offset = kArcExeStartOffset;
    return TArcType::atArcExe;
  }
  return TArcType::atUnknown;
}

int ExtensionIndex(std::string_view extension) {
  static constexpr std::array<std::string_view, 18> kExtensions = {
      ".UUE", ".XXE", ".ENC", ".TAR", ".Z",   ".GZ",  ".ZIP", ".ZOO", ".LHA",
      ".LZH", ".ARC", ".ARJ", ".BH",  ".PAK", ".CAB", ".RAR", ".EXE", ".ACE"};
  for (std::size_t i = 0; i < kExtensions.size(); ++i) {
    const std::string_view candidate = kExtensions[i];
    if (candidate.size() != extension.size()) continue;
    bool equal = true;
    for (std::size_t k = 0; k < candidate.size() && equal; ++k) {
      char c = extension[k];
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - ('a' - 'A'));
      equal = c == candidate[k];
    }
    if (equal) return static_cast<int>(i);
  }
  return -1;
}

std::int32_t OctalToInt(std::string_view text) {
  std::uint32_t value = 0;
  for (char c : text)
    if (c >= '0' && c <= '7') value = value * 8 + static_cast<std::uint32_t>(c - '0');
  return static_cast<std::int32_t>(value);
}

std::optional<std::int32_t> ParseResourceInteger(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  int base = 10;
  if (i < text.size() && text[i] == '$') {
    base = 16;
    ++i;
  }
  if (i >= text.size()) return std::nullopt;
  std::int64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return std::nullopt;
    value = value * base + digit;
    if (value > 0x100000000LL) return std::nullopt;
  }
  if (negative) value = -value;
  // A hexadecimal text may spell a negative number through its top bit.
  if (base == 16 && value > INT32_MAX && value <= UINT32_MAX) value -= 0x100000000LL;
  if (value < INT32_MIN || value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

}  // namespace orv
