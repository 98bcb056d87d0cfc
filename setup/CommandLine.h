// The wizard's command line and its unattended runs: the switches of each
// system (Windows installers' "/S /D=folder" habits, Linux's "--silent
// --dir=PATH"), the usage text, the exit statuses administrators script
// against, and the two entry points a program's main calls instead of
// running the window when a switch asks for it.
//
// Both parsers give the same TCommandLine, so the programs differ only in
// how they read their arguments. On Windows the raw text is parsed rather
// than argv, because "/D=" takes the rest of the line whole, spaces and all,
// as administrators know it from other installers; it must therefore be the
// last switch.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace setup {

struct TCommandLine {
  bool Silent = false;     // /S  | --silent
  bool Uninstall = false;  // /uninstall | --uninstall
  bool Usage = false;      // /?  | --help, -h
  // Windows only, set by the program itself: this process is the temporary
  // copy the uninstaller in T started so that T's own program can be
  // removed. "/TEMPCOPY", before "/D=" like any other switch.
  bool TempCopy = false;
  std::string Folder;   // /D=folder (last, taken whole, spaces allowed) | --dir=PATH
  std::string LogFile;  // /LOG=file | --log=FILE
  // Not empty: an unknown or malformed switch, in words for the usage text
  // ("unknown switch /X"); the program shows the usage and ends with
  // kExitUsage.
  std::string Error;
};

// Switch names are matched without regard to case ("/s", "/Uninstall",
// "/log="), as Windows installers accept them. Arguments are separated by
// blanks; a double quote starts or ends a quoted stretch in which blanks do
// not separate, and is itself dropped (/LOG="C:\a b\x.log" and
// "/LOG=C:\a b\x.log" both give C:\a b\x.log). A backslash is always an
// ordinary character, so a quoted folder may end in one. "/D=" takes the rest
// of the text after it (trailing blanks dropped; one pair of quotes around
// the whole folder dropped too). An argument that is not a switch is an
// error.
// `arguments` is the text after the program's name, UTF-8.
TCommandLine ParseWindowsCommandLine(std::string_view arguments);
// argv[1..]: --silent, --uninstall, --help (-h), --dir=PATH or --dir PATH,
// --log=FILE or --log FILE. Names are matched exactly, as Linux programs do.
TCommandLine ParseLinuxArguments(const std::vector<std::string>& arguments);

// The usage text, lines separated by "\n": the Windows switches for the
// "/?" box, or the Linux ones for --help; both list the exit statuses.
std::string UsageText(bool windows_switches);

// Exit statuses of the program. A silent run ends with the status of the
// first failure, after undoing what the run had done; the earlier
// installation and its record are kept.
enum TExitStatus : int {
  kExitOk = 0,         // installed (or uninstalled) completely
  kExitUsage = 1,      // an unknown or malformed switch; the usage was shown
  kExitCancelled = 2,  // the user said No, or there was nothing to uninstall
  kExitFolder = 3,     // the folder is empty, or could not be made or entered
  kExitFiles = 4,      // a file could not be written (also: in use) or unpacked
  kExitSettings = 5,   // the registry or the setup record could not be written
  kExitLinks = 6,      // the Start-menu folder or a link could not be made
  kExitUninstall = 7,  // the uninstall could not remove everything
  kExitRunning = 8,    // another setup is running
  kExitPackage = 9,    // data.res is missing or damaged
};

// Unattended: no window, no sound, no box (every box answered as documented,
// logged instead); installs into cl.Folder or the folder field's default,
// scheme 5, launches nothing; or, with Uninstall, uninstalls with the
// question answered Yes. Returns the exit status. The log goes to
// cl.LogFile, else %TEMP%\vr_setup.log in silent mode. Called by both
// programs' main, with the current folder the program was started in (the
// run finds data.res there). REQUIRES: COM is initialised on this thread;
// no forms exist.
int RunUnattended(const TCommandLine& cl);

// Interactive uninstall ("/uninstall" without "/S"): runs Button7Click over
// the view the program built (its boxes through the view), after
// CreateForms. Returns the exit status. REQUIRES: CreateForms has run.
int RunUninstall();

}  // namespace setup
