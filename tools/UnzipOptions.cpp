// Argument handling of vr_unzip. Kept apart from the extraction wiring so
// that what the command line means can be read in one place.
#include "tools/UnzipOptions.h"

#include <string_view>

namespace vr_unzip {

std::optional<std::string> ParseUnzipOptions(int argc, const char* const* argv, UnzipOptions& options) {
  std::vector<std::string> operands;
  bool options_done = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      operands.emplace_back(arg);
      continue;
    }
    if (arg == "--") {
      options_done = true;
      continue;
    }
    if (arg == "--help") {
      options.help = true;
      continue;
    }
    if (arg == "--type") {
      options.show_type = true;
      continue;
    }
    if (arg.starts_with("--")) return "unknown option " + std::string(arg);
    for (std::size_t k = 1; k < arg.size(); ++k) {
      const char flag = arg[k];
      if (flag == 'd' || flag == 'P') {
        std::string value;
        if (k + 1 < arg.size()) {
          value = std::string(arg.substr(k + 1));
        } else if (i + 1 < argc) {
          value = argv[++i];
        } else {
          return std::string("option -") + flag + " needs a value";
        }
        if (flag == 'd') {
          if (value.empty()) return "option -d needs a folder";
          options.extract_dir = value;
        } else {
          options.passwords.push_back(value);
        }
        break;  // the value took the rest of this argument
      }
      switch (flag) {
        case 'j':
          options.use_stored_dirs = false;
          break;
        case 'o':
          if (options.overwrite == Overwrite::kNever) return "options -o and -n exclude each other";
          options.overwrite = Overwrite::kAlways;
          break;
        case 'n':
          if (options.overwrite == Overwrite::kAlways) return "options -o and -n exclude each other";
          options.overwrite = Overwrite::kNever;
          break;
        case 'q':
          options.quiet = true;
          break;
        case 'h':
          options.help = true;
          break;
        default:
          return std::string("unknown option -") + flag;
      }
    }
  }
  if (options.help) return std::nullopt;
  if (operands.empty()) return "no archive given";
  if (operands.size() > 2) return "too many arguments: one archive and at most one file specification";
  options.archive = operands[0];
  if (operands.size() == 2) options.file_spec = operands[1];
  return std::nullopt;
}

std::string UsageText() {
  return "usage: vr_unzip [options] ARCHIVE [FILESPEC]\n"
         "\n"
         "Extracts the entries of the ZIP archive ARCHIVE whose stored path matches\n"
         "FILESPEC (one pattern; '*' and '?' match across folders; default *.*).\n"
         "\n"
         "options:\n"
         "  -d DIR       extract below DIR (default: the current folder)\n"
         "  -j           ignore the stored folders, put every file straight into DIR\n"
         "  -o           overwrite existing files without asking\n"
         "  -n           never overwrite existing files\n"
         "               (without -o or -n: ask on a terminal, else keep the file)\n"
         "  -P PASSWORD  try PASSWORD for encrypted entries (may be repeated).\n"
         "               Warning: a password on the command line is visible to other\n"
         "               users of this machine (process list, shell history); leave\n"
         "               -P out to be asked on the terminal without echo instead.\n"
         "  -q           quiet: print only errors\n"
         "  --type       print the detected archive type, StartOffset and ArchiveSize\n"
         "               and extract nothing\n"
         "  --help       print this text\n"
         "\n"
         "Exit status: 0 when every selected entry was extracted and passed its CRC\n"
         "check, 1 when any entry or the archive failed, 2 on a usage error.\n";
}

}  // namespace vr_unzip
