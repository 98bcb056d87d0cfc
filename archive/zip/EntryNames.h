// Which name an entry goes by and how its bytes are to be read. Stored names
// were long taken to be in the OEM code page, as DOS archivers wrote them;
// today's writers store UTF-8 and say so in one of three ways, tried in this
// order:
//   - bit 11 of the general purpose flags: the stored name is UTF-8 (when it
//     is not well-formed UTF-8 it is read in the OEM code page after all);
//   - a Unicode Path extra field (version 1) whose CRC-32 is that of the
//     stored name: its UTF-8 name stands for the stored one (a CRC that does
//     not match means the name was changed after the field was written, and
//     the field is ignored). Of several such fields the first whose CRC
//     matches and whose name is non-empty, well-formed UTF-8 is taken;
//   - an archive made on Unix (upper byte of "version made by" 3) whose
//     stored name is well-formed UTF-8: taken as UTF-8.
// Any other name is read in the OEM code page, so archives from DOS and
// Windows tools keep exactly the names they always had.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "archive/ZipRecords.h"

namespace orv {

struct EntryName {
  std::string name;   // the bytes that name the entry, up to the first zero byte
  bool utf8 = false;  // read them as UTF-8 rather than in the OEM code page
};

// `stored` is the name field as stored in `header`, `extra` the central
// header's extra field. The stored name ends at its first zero byte. A name
// that is empty there stays empty (and ends the walk) unless a Unicode Path
// field whose CRC-32 is that of the stored field names the entry; bit 11
// cannot make an empty name usable.
EntryName ChooseEntryName(const CentralFileHeader& header, std::string_view stored,
                          std::span<const std::uint8_t> extra);

}  // namespace orv
