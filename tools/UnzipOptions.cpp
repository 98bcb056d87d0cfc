// Argument handling of vr_unzip. Kept apart from the extraction wiring so
// that what the command line means can be read in one place.
#include "tools/UnzipOptions.h"

#include <string_view>

namespace vr_unzip {

namespace {

std::optional<std::string> SetMode(UnzipOptions& options, Mode mode, char flag) {
  if (options.mode != Mode::kExtract && options.mode != mode) {
    return std::string("option -") + flag + " excludes the other one of -l, -v, -t and -p";
  }
  options.mode = mode;
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> ParseByteSize(std::string_view text) {
  std::uint64_t value = 0;
  std::size_t i = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const std::uint64_t digit = static_cast<std::uint64_t>(text[i] - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  if (i == 0) return std::nullopt;
  std::string unit;
  for (; i < text.size(); ++i) unit += static_cast<char>(text[i] >= 'a' && text[i] <= 'z' ? text[i] - 32 : text[i]);
  int shift = 0;
  if (unit.empty() || unit == "B") {
    shift = 0;
  } else if (unit == "K" || unit == "KB" || unit == "KIB") {
    shift = 10;
  } else if (unit == "M" || unit == "MB" || unit == "MIB") {
    shift = 20;
  } else if (unit == "G" || unit == "GB" || unit == "GIB") {
    shift = 30;
  } else {
    return std::nullopt;
  }
  if (value == 0 || value > (UINT64_MAX >> shift)) return std::nullopt;
  return value << shift;
}

std::optional<std::string> ParseUnzipOptions(int argc, const char* const* argv, UnzipOptions& options) {
  std::vector<std::string> operands;
  bool options_done = false;
  bool excluding = false;  // after -x, up to the next option
  bool saw_x = false;
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    if (!options_done && arg == "/?") {
      options.help = true;
      continue;
    }
    if (options_done || arg.size() < 2 || arg[0] != '-') {
      (excluding ? options.exclusions : operands).emplace_back(arg);
      continue;
    }
    excluding = false;
    if (arg == "--") {
      options_done = true;
      continue;
    }
    if (arg == "--help") {
      options.help = true;
      continue;
    }
    if (arg == "--version") {
      options.version = true;
      continue;
    }
    if (arg == "--type") {
      options.show_type = true;
      continue;
    }
    if (arg == "--max-memory" || arg.starts_with("--max-memory=")) {
      std::string value;
      if (arg.size() > 12) {
        value = std::string(arg.substr(13));
      } else if (i + 1 < argc) {
        value = argv[++i];
      } else {
        return std::string("option --max-memory needs a size");
      }
      options.max_memory = ParseByteSize(value);
      if (!options.max_memory) return "option --max-memory: not a size: " + value + " (say 512M or 2G)";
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
      std::optional<std::string> problem;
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
        case 'l':
          problem = SetMode(options, Mode::kList, flag);
          break;
        case 'v':
          problem = SetMode(options, Mode::kListVerbose, flag);
          break;
        case 't':
          problem = SetMode(options, Mode::kTest, flag);
          break;
        case 'p':
          problem = SetMode(options, Mode::kPipe, flag);
          break;
        case 'x':
          excluding = saw_x = true;
          break;
        default:
          return std::string("unknown option -") + flag;
      }
      if (problem) return problem;
    }
  }
  if (saw_x && options.exclusions.empty()) return "option -x needs at least one pattern";
  if (options.help || options.version) return std::nullopt;
  if (operands.empty()) return "no archive given";
  options.archive = operands[0];
  options.patterns.assign(operands.begin() + 1, operands.end());
  return std::nullopt;
}

std::string UsageText() {
  return "usage: vr_unzip [options] ARCHIVE [PATTERN...] [-x PATTERN...]\n"
         "\n"
         "Extracts, lists, tests or pipes the entries of the ZIP archive ARCHIVE.\n"
         "An entry is selected when its stored path matches any PATTERN (all entries\n"
         "when none is given) and no PATTERN after -x. In a pattern '*' and '?' match\n"
         "across folders too, [abc] one of the characters listed, [a-z] one of a\n"
         "range, [!a-z] or [^a-z] one outside it ([[] is a '['), and letters match\n"
         "without regard to case.\n"
         "\n"
         "what to do (one of them; default: extract):\n"
         "  -l           list the entries: size, date, time, name\n"
         "  -v           list with method, compressed size, ratio and CRC-32\n"
         "  -t           test: decode every entry and check its CRC; writes nothing\n"
         "  -p           write the entries' bytes to standard output, nothing else\n"
         "\n"
         "options:\n"
         "  -d DIR       extract below DIR (default: the current folder)\n"
         "  -j           ignore the stored folders, put every file straight into DIR\n"
         "  -o           overwrite existing files without asking\n"
         "  -n           never overwrite existing files\n"
         "               (without -o or -n: ask on a terminal, else keep the file\n"
         "               and end with status 1)\n"
         "  -x PATTERN.. leave out the entries that match any of these patterns\n"
         "  -P PASSWORD  try PASSWORD for encrypted entries (may be repeated).\n"
         "               Warning: a password on the command line is visible to other\n"
         "               users of this machine (process list, shell history); leave\n"
         "               -P out to be asked on the terminal without echo instead.\n"
         "  -q           quiet: print only errors, and no progress bar\n"
         "  --max-memory SIZE  the most memory one entry's decoder may take for the\n"
         "               dictionary or model its entry declares (bytes, or with K, M,\n"
         "               G; default 1G); an entry that asks for more is refused\n"
         "  --type       print the detected archive type, StartOffset and ArchiveSize\n"
         "               and extract nothing\n"
         "  --help, -h, /?  print this text\n"
         "  --version    print the version and what the extractor reads\n"
         "\n"
         "exit status (when several apply, the first in this order: 80 9 3 2 81 82 11 1):\n"
         "   0  success: every selected entry extracted, tested or listed\n"
         "   1  an entry was not written: its file could not be created or written,\n"
         "      or its name cannot be held by a Windows disk; or an existing file was\n"
         "      kept without -n because nobody could be asked\n"
         "   2  the archive is damaged: an entry failed its CRC check or its data or\n"
         "      header is broken\n"
         "   3  no ZIP directory was found, or the file is another kind of archive\n"
         "   9  the archive cannot be found or opened\n"
         "  10  the command line is wrong\n"
         "  11  a pattern matched no entry\n"
#ifdef _WIN32
         "  80  interrupted (Ctrl+C, Ctrl+Break); the file being written was removed\n"
#else
         "  80  interrupted (SIGINT, SIGTERM); the file being written was removed\n"
#endif
         "  81  an entry uses a compression method or encryption that is not supported\n"
         "  82  no password opened an encrypted entry\n";
}

std::string VersionText() {
  return "vr_unzip " VR_UNZIP_VERSION "\n"
         "Extracts ZIP archives with the extraction component of the Velmora setup.\n"
         "Reads stored, shrunk, reduced (1 to 4), imploded, deflated, Deflate64, bzip2,\n"
         "LZMA, xz and Zstandard entries, the traditional ZIP encryption and WinZip AES,\n"
         "zip64 archives and self-extracting programs.\n";
}

}  // namespace vr_unzip
