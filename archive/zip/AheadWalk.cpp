// The look-ahead's walk over the central directory (see AheadWalk.h). Each
// step mirrors one in TUnZIP::WalkEntries or CheckSelectedEntry; where the
// walk cannot tell what the run will do without asking the platform (a name
// in the OEM code page, a name BuildOutputName refuses), it names the entry
// anyway, which costs a decoding the run then drops.
#include "archive/zip/AheadWalk.h"

#include <algorithm>
#include <climits>
#include <iterator>
#include <span>
#include <string_view>

#include "archive/NamesAndPaths.h"
#include "archive/ZipExtraFields.h"
#include "archive/zip/EntryNames.h"
#include "archive/zip/EntrySelection.h"

namespace orv {

namespace {

constexpr std::size_t kMaxNameLength = 256;  // TUnZIP::kMaxNameLength

}  // namespace

AheadWalk::AheadWalk(AheadWalkStart start) : start_(std::move(start)) {
  position_ = start_.directory_start;
  passed_ = position_;
}

bool AheadWalk::ReadAt(std::int64_t position, std::uint8_t* buffer, std::int32_t count, std::int32_t& got) {
  reader_.Seek(position);
  return reader_.Read(start_.archive, buffer, count, got);
}

bool AheadWalk::Selected(const std::string& name, bool utf8) const {
  // The run matches the name in the ANSI code page. A UTF-8 name, or one
  // of ASCII alone, is that already apart from its separators; any other
  // would need the platform's OEM table, which this thread leaves alone.
  const bool plain = utf8 || std::all_of(name.begin(), name.end(), [](char c) {
                       return static_cast<unsigned char>(c) < 0x80;
                     });
  return !plain || MatchesSpec(MatchedName(SlashToBackslash(name)), start_.file_spec);
}

std::optional<AheadCandidate> AheadWalk::Next() {
  while (!over_) {
    const std::int64_t at = position_;
    passed_ = at;
    if (at >= start_.walk_end) break;
    std::uint8_t raw[CentralFileHeader::kSize] = {};
    std::int32_t got = 0;
    if (!ReadAt(at, raw, CentralFileHeader::kSize, got)) break;
    CentralFileHeader header;
    header.Parse(raw);
    if (header.Signature != kCentralHeaderSig) break;
    position_ = at + got;

    const std::size_t name_length = header.NameLength;
    fields_.resize(name_length + header.ExtraLength);
    if (!ReadAt(position_, fields_.data(), static_cast<std::int32_t>(fields_.size()), got)) break;
    fields_.resize(static_cast<std::size_t>(got));
    const std::size_t name_bytes = std::min(fields_.size(), name_length);
    const std::size_t kept = std::min(name_bytes, kMaxNameLength);
    const std::span<const std::uint8_t> extra = std::span<const std::uint8_t>(fields_).subspan(name_bytes);
    const EntryName name = ChooseEntryName(
        header, std::string_view(reinterpret_cast<const char*>(fields_.data()), kept), extra);
    const std::int64_t tail = header.ExtraLength + header.CommentLength;
    position_ += static_cast<std::int64_t>(name_length);

    const EntryKind kind = KindOfEntry(header, name.name);
    if (kind != EntryKind::kFile) {
      // Nothing of a folder is decoded, but a selected one is the entry a
      // FileSpec without wildcards asks for.
      if (kind == EntryKind::kFolder && !start_.wildcards && Selected(name.name, name.utf8)) break;
      position_ += tail;
      continue;
    }
    if (name.name.empty()) break;  // ends the run's walk
    if (!Selected(name.name, name.utf8) || name_length > kMaxNameLength) {
      position_ += tail;
      continue;
    }
    std::optional<AheadCandidate> candidate = Check(header, at, name_bytes);
    if (!start_.wildcards) over_ = true;
    position_ += tail;
    if (candidate) return candidate;
  }
  over_ = true;
  passed_ = INT64_MAX;
  return std::nullopt;
}

std::optional<AheadCandidate> AheadWalk::Check(const CentralFileHeader& header, std::int64_t central_at,
                                               std::size_t name_bytes) {
  EntryFields fields;
  if (!ReadEntryFields(header, std::span<const std::uint8_t>(fields_).subspan(name_bytes), fields)) {
    return std::nullopt;
  }
  const std::uint64_t limit = static_cast<std::uint64_t>(start_.archive_size);
  LocalFileHeader local;
  std::int64_t local_at = 0;
  auto read_local_header = [&](std::uint64_t at) {
    std::uint8_t raw[LocalFileHeader::kSize] = {};
    std::int32_t got = 0;
    local_at = static_cast<std::int64_t>(at);
    if (!ReadAt(local_at, raw, LocalFileHeader::kSize, got)) return false;
    local.Parse(raw);
    return local.Signature == kLocalHeaderSig || local.Signature == kLocalHeaderSigAlt;
  };
  const std::uint64_t stored = std::min(fields.LocalHeaderOffset, limit);
  if (!read_local_header(stored + static_cast<std::uint64_t>(start_.sfx_base)) &&
      !(start_.sfx_base > 0 && read_local_header(stored))) {
    return std::nullopt;
  }
  const std::int64_t data_at = local_at + LocalFileHeader::kSize + local.NameLength + local.ExtraLength;
  if (fields.CompressedSize > limit) return std::nullopt;
  const std::int64_t data_end = data_at + static_cast<std::int64_t>(fields.CompressedSize);
  if (local_at < start_.directory_end && start_.directory_start < data_end) return std::nullopt;
  auto next = walked_.lower_bound(local_at);
  if (next != walked_.end() && next->first < data_end) return std::nullopt;
  if (next != walked_.begin() && std::prev(next)->second > local_at) return std::nullopt;
  walked_.emplace(local_at, data_end);

  if (!HasDecoder(header.Method, header.Flags | local.Flags) || (local.Flags & 1) != 0) return std::nullopt;
  AheadCandidate candidate;
  candidate.central_at = central_at;
  candidate.coding.data_at = data_at;
  candidate.coding.compressed_size = static_cast<std::int64_t>(fields.CompressedSize);
  candidate.coding.uncompressed_size = static_cast<std::int64_t>(std::min<std::uint64_t>(fields.UncompressedSize, INT64_MAX));
  candidate.coding.method = header.Method;
  candidate.coding.flags = header.Flags;
  return candidate;
}

}  // namespace orv
