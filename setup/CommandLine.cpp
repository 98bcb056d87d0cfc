// The two command-line parsers and the usage text; see CommandLine.h.
#include "setup/CommandLine.h"

#include <cctype>

namespace setup {

namespace {

// Only these four characters separate arguments; other control characters and non-ASCII bytes
// belong to an argument.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Whether `text` starts with `prefix`, ASCII letters compared without regard
// to case.
bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  // A prefix longer than the text can never match, and the check also keeps the loop below inside
  // `text`.
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    // Each char is cast to unsigned char because std::tolower is undefined for negative values,
    // which bytes of UTF-8 text become where char is signed.
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  }
  return true;
}

bool EqualsNoCase(std::string_view text, std::string_view other) {
  // With equal sizes, a match of the whole of `other` as a prefix means the two strings are equal.
  return text.size() == other.size() && StartsWithNoCase(text, other);
}

std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// The Windows folder switch. Its rest of the line is the folder whole; the
// switch may itself be quoted ("/D=C:\a b"), or the folder after it
// (/D="C:\a b"), and either pair of quotes is dropped.
std::string FolderOfRestOfLine(std::string_view rest, bool switch_quoted) {
  // Trimming first makes the trailing quote the last character, e.g. `C:\a b"  ` becomes `C:\a
  // b"`.
  rest = TrimBlanks(rest);
  // With the switch quoted, only its closing quote remains at the end: `C:\a b"` gives `C:\a b`.
  if (switch_quoted) {
    if (!rest.empty() && rest.back() == '"') rest.remove_suffix(1);
  } else if (rest.size() >= 2 && rest.front() == '"' && rest.back() == '"') {
    rest = rest.substr(1, rest.size() - 2);
  }
  // A second trim drops blanks that were inside the quotes: `" C:\x "` gives `C:\x`.
  return std::string(TrimBlanks(rest));
}

}  // namespace

TCommandLine ParseWindowsCommandLine(std::string_view arguments) {
  TCommandLine cl;
  std::size_t at = 0;
  while (at < arguments.size()) {
    while (at < arguments.size() && IsBlank(arguments[at])) ++at;
    if (at == arguments.size()) break;

    // The folder switch ends the line: what follows it is the folder, even
    // blanks and what looks like another switch.
    const std::string_view here = arguments.substr(at);
    // This is tested before an argument is split, so blanks in an unquoted folder are not taken as
    // separators.
    if (StartsWithNoCase(here, "/D=") || StartsWithNoCase(here, "\"/D=")) {
      const bool quoted = here.front() == '"';
      // The offset skips `/D=` (3) or `"/D=` (4); the quote flag tells FolderOfRestOfLine which
      // closing quote to expect.
      cl.Folder = FolderOfRestOfLine(here.substr(quoted ? 4 : 3), quoted);
      // An earlier fault keeps precedence, so an empty folder is reported only when nothing before
      // it failed.
      if (cl.Folder.empty() && cl.Error.empty()) cl.Error = "/D= needs a folder";
      break;
    }

    // One argument: blanks inside quotes do not end it; quotes are dropped.
    std::string argument;
    // An unclosed quote runs to the end of the text, so everything left becomes one argument; `""`
    // alone gives an empty argument, which reaches the unexpected-argument branch below.
    bool in_quotes = false;
    for (; at < arguments.size(); ++at) {
      const char c = arguments[at];
      if (c == '"') {
        in_quotes = !in_quotes;
      } else if (IsBlank(c) && !in_quotes) {
        break;
      } else {
        argument += c;
      }
    }

    std::string error;
    if (EqualsNoCase(argument, "/S")) {
      cl.Silent = true;
    } else if (EqualsNoCase(argument, "/uninstall")) {
      cl.Uninstall = true;
    } else if (argument == "/?") {
      cl.Usage = true;
    } else if (EqualsNoCase(argument, "/TEMPCOPY")) {
      cl.TempCopy = true;
    } else if (StartsWithNoCase(argument, "/LOG=")) {
      // The file name keeps its case; only the `/LOG=` prefix (5 characters) was compared without
      // case. A later /LOG= overwrites an earlier one.
      cl.LogFile = argument.substr(5);
      if (cl.LogFile.empty()) error = "/LOG= needs a file";
    } else if (argument.starts_with('/')) {
      error = "unknown switch " + argument;
    } else {
      error = "unexpected argument " + argument;
    }
    // The first fault is the one reported.
    if (!error.empty() && cl.Error.empty()) cl.Error = error;
  }
  return cl;
}

TCommandLine ParseLinuxArguments(const std::vector<std::string>& arguments) {
  TCommandLine cl;
  // Keeps only the first error, like the Windows parser, so later faults do not hide the first.
  auto note = [&cl](const std::string& error) {
    if (cl.Error.empty()) cl.Error = error;
  };
  // --dir and --log take their value after "=" or as the next argument.
  auto value_of = [&](std::size_t& i, const std::string& name, std::string& value) -> bool {
    const std::string& argument = arguments[i];
    if (argument == name) {
      // A name that is the last argument is still treated as matched, with an error noted and
      // `value` left unchanged.
      if (i + 1 == arguments.size()) {
        note(name + " needs a value");
        return true;
      }
      // The next argument is taken whatever it looks like: `--dir --silent` sets the folder to
      // `--silent`.
      value = arguments[++i];
    } else if (argument.starts_with(name + "=")) {
      value = argument.substr(name.size() + 1);
    } else {
      return false;
    }
    if (value.empty()) note(name + " needs a value");
    return true;
  };

  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == "--silent") {
      cl.Silent = true;
    } else if (argument == "--uninstall") {
      cl.Uninstall = true;
    } else if (argument == "--help" || argument == "-h") {
      cl.Usage = true;
    } else if (value_of(i, "--dir", cl.Folder) || value_of(i, "--log", cl.LogFile)) {
    } else if (argument.starts_with('-')) {
      note("unknown option " + argument);
    } else {
      note("unexpected argument " + argument);
    }
  }
  return cl;
}

std::string UsageText(bool windows_switches) {
  std::string text;
  if (windows_switches) {
    text =
        "Usage: vr_setup.exe [/S] [/uninstall] [/LOG=file] [/D=folder]\n"
        "\n"
        "/S\tInstall (or, with /uninstall, uninstall) without any window or question.\n"
        "/uninstall\tRemove the installed Velmora.\n"
        "/LOG=file\tWrite what is done, one line per step, to the file\n"
        "\t(silent runs write %TEMP%\\vr_setup.log without it).\n"
        "/D=folder\tInstall into this folder. Must come last; the folder may\n"
        "\tcontain spaces and is not put in quotes.\n"
        "/?\tShow this text.\n";
  } else {
    text =
        "Usage: vr_setup [--silent] [--uninstall] [--log=FILE] [--dir=PATH]\n"
        "\n"
        "  --silent      install (or, with --uninstall, uninstall) without any\n"
        "                window or question\n"
        "  --uninstall   remove the installed Velmora\n"
        "  --log=FILE    write what is done, one line per step, to FILE\n"
        "                (silent runs write $TMPDIR/vr_setup.log without it)\n"
        "  --dir=PATH    install into PATH, a Windows path of the machine root\n"
        "                (C:\\Velmora) or a host path (/opt/velmora, as Z:\\...)\n"
        "  -h, --help    show this text\n";
  }
  // Both switch lists end with the same exit-status list, whose numbers follow TExitStatus.
  text +=
      "\n"
      "Exit status: 0 done; 1 bad switch; 2 cancelled or nothing to uninstall;\n"
      "3 folder; 4 files (or a file in use); 5 registry or setup record;\n"
      "6 Start-menu links; 7 uninstall incomplete; 8 another setup is running;\n"
      "9 data.res missing or damaged.\n";
  return text;
}

}  // namespace setup
