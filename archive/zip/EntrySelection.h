// Which entries of the central directory a walk takes up, as far as the
// central header and the name tell: files are taken up, folders made (never
// decoded), volume labels passed over, and FileSpec is matched against a name as the run reads it. The run's
// walk (UnZIP.cpp) and the walk of the decoders ahead of it (AheadWalk.cpp)
// keep to the same rules through here.
#pragma once

#include <string>
#include <string_view>

#include "archive/ZipRecords.h"

namespace orv {

// Whether the walk passes over the entry as a folder or a volume label. The
// attribute bits say so, but tools on Unix may store 0xFF there, and an
// entry whose name names a file must not vanish without a word because of
// them. A name ending in a separator is a folder. In an archive made on
// Unix the file's mode in the high half, when there is one, says what the
// entry is, as other extractors read such archives. Otherwise (a Unix tool
// that stored no mode, or any other system) an entry that holds data is a
// file whatever its bits say, and one without data keeps their word: an
// empty file made in a folder's place would keep the folder, and every file
// in it, from being made. So a label bit on an entry with data no longer
// hides that data either; such an entry is a file.
bool IsFolderOrLabel(const CentralFileHeader& header, std::string_view name);

// What the walk makes of an entry. A folder is an entry whose name ends in a
// separator, or one that its attribute bits make a folder (see
// IsFolderOrLabel); an entry that only the volume label bit passes over is a
// label, and nothing is made for it.
enum class EntryKind { kFile, kFolder, kLabel };
EntryKind KindOfEntry(const CentralFileHeader& header, std::string_view name);

// The name FileSpec is matched against. The matcher drops a trailing dot,
// which leaves "." and ".." as nothing that any pattern selects; they are
// matched as the folders they name ("..\"), so that "*.*" and "*" select
// them as they select "x\..", and a run over every entry reports them
// instead of passing them by.
std::string MatchedName(const std::string& name);

}  // namespace orv
