// What vr_unzip adds to the component's messages. The component says what
// failed in its own fixed words and numbers, which scripts may match, so
// those are printed as they stand ("Bad file header (25108)"); this unit
// supplies the rest a user needs: which method an unsupported entry uses,
// the system's reason for a file that could not be made, and, where the
// message alone is jargon, what it means and what to do. The tool prints
// each such explanation once per run, under the first message it explains.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "archive/OrvMain.h"

namespace vr_unzip {

// What the WinZip AES extra field (0x9901) of an entry says: the key size
// and the method of the data under the encryption.
struct AesField {
  int key_bits = 0;  // 128, 192 or 256; 0 for a strength the format does not define
  std::uint16_t inner_method = 0;
};
std::optional<AesField> FindAesField(std::span<const std::uint8_t> central_extra);

// An entry's method by the name users know it by: "stored", "shrunk",
// "reduced (factor 2)", "imploded", "deflated", "Deflate64", "bzip2",
// "LZMA", "Zstandard", "xz", "PPMd", "AES-256 encrypted, LZMA inside" (the
// inner method from the AES extra field), a few other registered methods
// by name ("JPEG"), and "unknown (77)" for the rest.
std::string MethodTitle(std::uint16_t method, std::span<const std::uint8_t> central_extra = {});

// An entry's compression method or encryption as a user can look it up:
// "bzip2, method 12", "AES-256 encrypted, deflated inside, method 99",
// "method 77".
std::string MethodDescription(std::uint16_t method, std::uint16_t flags,
                              std::span<const std::uint8_t> central_extra = {});

// The system's text for a Windows error code. Where it reads strangely on
// this host (Windows' words on Linux), the host's own words follow in
// brackets: "The system cannot find the file specified. (No such file or
// directory)". (posix/SystemReason.cpp, win32/SystemReason.cpp)
std::string SystemReason(std::uint32_t code);

// What the component's message means and what to do, in a sentence or two;
// empty where the message says enough. `of_archive`: the message is about
// the archive as a whole, not one entry; `walked`: the run had read the
// archive's directory before the message; `testing`: the run only tests
// the entries (-t) and writes nothing.
std::string MeaningOf(int code, bool of_archive, bool walked, bool testing = false);

// Why a file whose type detection gave `type` cannot be extracted (message
// 25242), naming the kind of archive it is when detection knows it.
std::string MeaningOfArchiveType(orv::TArcType type, const std::string& archive);

}  // namespace vr_unzip
