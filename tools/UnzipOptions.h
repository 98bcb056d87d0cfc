// The command line of vr_unzip:
//   vr_unzip [options] ARCHIVE [PATTERN...] [-x PATTERN...]
// Single-letter flags may be grouped (-oq); -d and -P take their value
// either attached (-dout) or as the next argument; -x takes every argument
// after it up to the next option as a pattern to exclude; "--" ends the
// options. "/?" asks for the help, as Windows programs do. Parsing only records what was asked for; the tool decides what it
// means.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vr_unzip {

enum class Overwrite { kAsk, kAlways, kNever };

// What the run does with the selected entries.
enum class Mode {
  kExtract,      // files below the target folder
  kList,         // -l: size, date, time, name
  kListVerbose,  // -v: also method, compressed size, ratio, CRC-32
  kTest,         // -t: decode and check, write nothing
  kPipe,         // -p: the bytes to standard output
};

struct UnzipOptions {
  std::string archive;                   // host path
  std::vector<std::string> patterns;     // over stored names; an entry matching any is selected
  std::vector<std::string> exclusions;   // -x: an entry matching any is left out
  std::optional<std::string> extract_dir;  // host path
  Mode mode = Mode::kExtract;
  bool use_stored_dirs = true;           // -j clears it
  Overwrite overwrite = Overwrite::kAsk;
  std::vector<std::string> passwords;    // -P, in command-line order
  bool quiet = false;
  bool show_type = false;
  bool help = false;
  bool version = false;                  // --version
  std::optional<std::uint64_t> max_memory;  // --max-memory: the component's MaxDecoderMemory
};

// A size as --max-memory takes it: bytes, or a whole number with K, M or G
// (powers of 1024; "KB", "MiB" and lower case read alike). Nothing for
// anything else, zero included.
std::optional<std::uint64_t> ParseByteSize(std::string_view text);

// Parses argv[1..argc-1] (UTF-8). On a usage error returns its description and leaves
// `options` partly filled.
std::optional<std::string> ParseUnzipOptions(int argc, const char* const* argv, UnzipOptions& options);

// The text of --help, ending with the table of exit statuses.
std::string UsageText();

// The text of --version.
std::string VersionText();

}  // namespace vr_unzip
