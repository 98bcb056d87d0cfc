// What vr_unzip adds to the component's messages. The component says what
// failed in its own fixed words and numbers, which scripts may match, so
// those are printed as they stand ("Bad file header (25108)"); this unit
// supplies the rest a user needs: which method an unsupported entry uses,
// the system's reason for a file that could not be made, and, where the
// message alone is jargon, what it means and what to do. The tool prints
// each such explanation once per run, under the first message it explains.
#pragma once

#include <cstdint>
#include <string>

#include "archive/OrvMain.h"

namespace vr_unzip {

// An entry's compression method or encryption as a user can look it up:
// "bzip2, method 12", "AES encryption", "method 77".
std::string MethodDescription(std::uint16_t method, std::uint16_t flags);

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
