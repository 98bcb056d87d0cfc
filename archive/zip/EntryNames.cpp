// The choice of an entry's name and its encoding. See EntryNames.h for the
// rules and their order.
#include "archive/zip/EntryNames.h"

#include <optional>

#include "archive/NamesAndPaths.h"
#include "archive/ZipExtraFields.h"
#include "archive/zip/ExtractContext.h"

namespace orv {

namespace {

constexpr std::uint16_t kUtf8NameFlag = 1u << 11;
constexpr std::uint8_t kMadeOnUnix = 3;

std::string_view UpToZero(std::string_view text) { return text.substr(0, text.find('\0')); }

// The UTF-8 name of the first Unicode Path field written for exactly this
// stored name, or nothing. A field that names nothing, or holds bytes that
// are not UTF-8, is passed over like one written for another name.
std::optional<std::string> UnicodePathOf(std::string_view stored, std::span<const std::uint8_t> extra) {
  // The CRC covers the name field exactly as stored, zero bytes and all.
  std::uint32_t crc = 0xFFFFFFFF;
  UpdateCRC32(reinterpret_cast<const std::uint8_t*>(stored.data()), static_cast<std::int32_t>(stored.size()), crc);
  for (const UnicodePathField& field : UnicodePathFields(extra)) {
    const std::string_view unicode = UpToZero(field.Name);
    if (~crc == field.NameCrc32 && !unicode.empty() && IsValidUtf8(unicode)) return std::string(unicode);
  }
  return std::nullopt;
}

}  // namespace

EntryName ChooseEntryName(const CentralFileHeader& header, std::string_view stored,
                          std::span<const std::uint8_t> extra) {
  const std::string_view name = UpToZero(stored);
  if (name.empty()) {
    // Such a name ends the walk, unless a field written for it names the
    // entry after all.
    if (std::optional<std::string> unicode = UnicodePathOf(stored, extra)) return {std::move(*unicode), true};
    return {};
  }
  if ((header.Flags & kUtf8NameFlag) != 0) return {std::string(name), IsValidUtf8(name)};
  if (std::optional<std::string> unicode = UnicodePathOf(stored, extra)) return {std::move(*unicode), true};

  const bool made_on_unix = (header.VersionMadeBy >> 8) == kMadeOnUnix;
  return {std::string(name), made_on_unix && IsValidUtf8(name)};
}

}  // namespace orv
