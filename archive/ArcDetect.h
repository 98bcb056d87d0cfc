// Archive type detection helpers that need no component: the signature
// table, the extension table, the octal field of a TAR header and the
// integer text of an executable's string resource. DetectArcType and the
// searches that work on an open archive are members of TZipCommon
// (OrvMain.h); this header also names the offsets those searches use.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "archive/OrvMain.h"

namespace orv {

enum class TSignatureMode : std::uint8_t { smPlain, smExecutable };

// Self-extractor stub sizes at which a ZIP local header is looked for, in
// the order they are tried (after offset 0).
inline constexpr std::int32_t kZipStubOffsets[] = {7612, 15770, 25669};
// Where an archive of signature class 14 starts.
constexpr std::int32_t kArcExeStartOffset = 7717;

// Classifies the first four bytes at the examined position (`signature`,
// read little-endian, so b0 is its low byte). Class 14 also sets
// `start_offset`; nothing else touches it.
TArcType ArcTypeFromSignature(TSignatureMode mode, std::uint32_t signature, std::int32_t& start_offset);

// Index of `extension` (with its dot, any case) in the component's table of
// archive extensions, or -1.
int ExtensionIndex(std::string_view extension);

// The value of the octal digits of `text`; every other character is skipped.
// Wraps modulo 2^32 on absurdly long input.
std::int32_t OctalToInt(std::string_view text);

// The integer a string resource announces: leading spaces, an optional sign,
// then decimal digits or '$' and hexadecimal digits, and nothing after them.
// nullopt for anything else (also for an empty text or a value that does not
// fit 32 bits).
std::optional<std::int32_t> ParseResourceInteger(std::string_view text);

}  // namespace orv
