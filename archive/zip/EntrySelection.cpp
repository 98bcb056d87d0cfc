// The rules of EntrySelection.h.
#include "archive/zip/EntrySelection.h"

namespace orv {

namespace {

constexpr std::uint32_t kDirectoryAttribute = 0x10;
constexpr std::uint32_t kVolumeLabelAttribute = 0x08;
constexpr int kMadeOnUnix = 3;                   // host in the high byte of "version made by"
constexpr std::uint32_t kUnixTypeMask = 0170000;  // file type bits of a Unix mode
constexpr std::uint32_t kUnixDirectory = 0040000;

}  // namespace

bool IsFolderOrLabel(const CentralFileHeader& header, std::string_view name) {
  const std::uint32_t attributes = header.ExternalAttributes;
  if ((attributes & (kDirectoryAttribute | kVolumeLabelAttribute)) == 0) return false;
  if (!name.empty() && (name.back() == '/' || name.back() == '\\')) return true;
  const std::uint32_t unix_type = (attributes >> 16) & kUnixTypeMask;
  if ((header.VersionMadeBy >> 8) == kMadeOnUnix && unix_type != 0) return unix_type == kUnixDirectory;
  return header.CompressedSize == 0 && header.UncompressedSize == 0;
}

EntryKind KindOfEntry(const CentralFileHeader& header, std::string_view name) {
  if (name.ends_with('/') || name.ends_with('\\')) return EntryKind::kFolder;
  if (!IsFolderOrLabel(header, name)) return EntryKind::kFile;
  return (header.ExternalAttributes & kDirectoryAttribute) != 0 ? EntryKind::kFolder : EntryKind::kLabel;
}

std::string MatchedName(const std::string& name) { return name == "." || name == ".." ? name + '\\' : name; }

}  // namespace orv
