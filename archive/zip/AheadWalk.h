// The walk of the decoders that work ahead of the run (DecodeAhead.h): the
// central directory once more, from its first header, through a reader of
// its own, naming the entries the run will want decoded when it gets to them
// and where their data lie.
//
// It keeps the run's rules for which entries those are: files, not folders
// or volume labels, selected by FileSpec, a sound local header, data that meet
// neither the central directory nor an entry walked before, a method some
// decoder reads, and no encryption (an encrypted entry's keys come from the
// password search, which belongs to the run). So it never decodes what the
// run refuses (an archive of a thousand headers over one bomb is one
// decoding here too), and seldom passes over what the run extracts. It is a
// guess all the same, and one that may be wrong without harm: the run takes
// a decoding only when it is of the entry at hand with the same coding, and
// decodes anything else itself.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "archive/ZipRecords.h"
#include "archive/zip/ArchiveReader.h"
#include "archive/zip/EntryDecoding.h"
#include "platform/Windows.h"

namespace orv {

// Where the run's walk starts and what it keeps to, as the run found it.
struct AheadWalkStart {
  win::HANDLE archive = win::INVALID_HANDLE_VALUE;
  std::int64_t directory_start = 0;  // the first central header
  std::int64_t directory_end = 0;    // where the directory and its end records end
  std::int64_t walk_end = 0;         // no header is read from here on
  std::int64_t archive_size = 0;
  std::int64_t sfx_base = 0;         // added to stored offsets
  std::string file_spec;
  bool wildcards = true;             // false: the walk ends after the first selected entry
};

// An entry to decode ahead: where its central header is (which orders the
// entries as the run meets them) and how to decode it.
struct AheadCandidate {
  std::int64_t central_at = 0;
  EntryCoding coding;
};

class AheadWalk {
 public:
  explicit AheadWalk(AheadWalkStart start);

  // The next entry to decode ahead; nothing once the walk is over (the
  // directory ended, the archive could not be read, or a FileSpec without
  // wildcards has had its entry).
  std::optional<AheadCandidate> Next();
  // The position of the last central header looked at: the walk has passed
  // every entry before it. INT64_MAX once the walk is over.
  std::int64_t Passed() const { return passed_; }

 private:
  // Reads at `position`; false on a read error, which ends the walk.
  bool ReadAt(std::int64_t position, std::uint8_t* buffer, std::int32_t count, std::int32_t& got);
  // Whether the entry named `name` (as stored) goes by FileSpec.
  bool Selected(const std::string& name, bool utf8) const;
  // The checks of the run's CheckSelectedEntry, and the decoding to do.
  std::optional<AheadCandidate> Check(const CentralFileHeader& header, std::int64_t central_at,
                                      std::size_t name_bytes);

  AheadWalkStart start_;
  ArchiveReader reader_;
  std::int64_t position_ = 0;       // next central-directory byte to read
  std::int64_t passed_ = 0;
  bool over_ = false;
  std::vector<std::uint8_t> fields_;  // name and extra field of the header at hand
  std::map<std::int64_t, std::int64_t> walked_;  // as the run's: entry ranges by start
};

}  // namespace orv
