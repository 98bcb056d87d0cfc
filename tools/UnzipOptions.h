// The command line of vr_unzip: `vr_unzip [options] ARCHIVE [FILESPEC]`.
// Single-letter flags may be grouped (-oq); -d and -P take their value
// either attached (-dout) or as the next argument; "--" ends the options.
// Parsing only records what was asked for; the tool decides what it means.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace vr_unzip {

enum class Overwrite { kAsk, kAlways, kNever };

struct UnzipOptions {
  std::string archive;                  // host path
  std::optional<std::string> file_spec; // a pattern over stored names
  std::optional<std::string> extract_dir;  // host path
  bool use_stored_dirs = true;          // -j clears it
  Overwrite overwrite = Overwrite::kAsk;
  std::vector<std::string> passwords;   // -P, in command-line order
  bool quiet = false;
  bool show_type = false;
  bool help = false;
};

// Parses argv[1..argc-1]. On a usage error returns its description and leaves
// `options` partly filled.
std::optional<std::string> ParseUnzipOptions(int argc, const char* const* argv, UnzipOptions& options);

// The text of --help.
std::string UsageText();

}  // namespace vr_unzip
