// vr_unzip: extracts, lists, tests or pipes a ZIP archive from the command
// line through the same TUnZIP component that the setup wizard uses, with
// nothing of its own in between: the tool only sets the component's
// properties, answers its events on the terminal and turns what the events
// told it into output and an exit status. That makes it both a user's tool
// and the honest benchmark and test driver of the component.
//
// Each mode is a way of answering the events: a listing reads the entry's
// central header in OnBegin and declines the entry; a test and a pipe hand
// the component a data sink, so it decodes without creating a file; several
// patterns and exclusions are matched in OnFileExists and OnBegin with the
// component's own matcher. Ctrl-C sets Cancel from the next event, and the
// incomplete file is removed when the component reports the entry's end.
//
// Paths on the command line are host paths. The component speaks Windows
// paths, so they are handed over through the platform layer's mapping (the
// host's file system is drive Z:). Output paths are printed as the user
// named the target folder (relative when -d was) followed by the entry's
// path below it. Nothing that the archive names is printed without
// Printable. Text is UTF-8 throughout; Console.h says how it reaches a
// Windows console.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "archive/NamesAndPaths.h"
#include "archive/err_msgs.h"
#include "archive/zip/UnZIP.h"
#include "platform/MachineRoot.h"
#include "platform/Windows.h"
#include "tools/Console.h"
#include "tools/ExitStatus.h"
#include "tools/Interrupt.h"
#include "tools/Listing.h"
#include "tools/Messages.h"
#include "tools/Patterns.h"
#include "tools/UnzipOptions.h"

namespace vr_unzip {
namespace {

namespace fs = std::filesystem;

// Entries at least this large get a progress bar; smaller ones are done
// before a bar could tell anything.
constexpr std::uint64_t kLongEntry = 1 << 20;

const char* ArcTypeName(orv::TArcType t) {
  static const char* const kNames[] = {
      "atNA",   "atUnsupported", "atFileOpenErr", "atUnknown", "atARC",    "atArcExe", "atARJ",
      "atArjExe", "atBH",        "atBHExe",       "atCAB",     "atGZip",   "atHA",     "atLHA",
      "atLhaExe", "atLZH",       "atLzhExe",      "atPAK",     "atPakExe", "atRAR",    "atRarExe",
      "atTAR",  "atUUE",         "atZIP",         "atZipExe",  "atZip250", "atZip250Exe", "atZOO"};
  const auto index = static_cast<std::size_t>(t);
  return index < std::size(kNames) ? kNames[index] : "?";
}

#ifdef _WIN32
constexpr char kSeparator = '\\';
#else
constexpr char kSeparator = '/';
#endif

// Paths are UTF-8 inside the tool. A std::filesystem path made from a plain
// string would read it in the C runtime's code page on Windows, so paths
// cross into and out of std::filesystem as UTF-8 explicitly.
fs::path PathOfUtf8(const std::string& text) { return fs::path(std::u8string(text.begin(), text.end())); }
std::string Utf8OfPath(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// A Windows path of the component as the user knows it: the host path when
// it is an absolute path the platform can map, otherwise as it stands (the
// file-name part that error reports carry, for instance).
std::string ForDisplay(const std::string& windows_path) {
  if (windows_path.size() > 2 && windows_path[1] == ':') {
    if (auto host = win::machine::HostPath(windows_path)) return Printable(Utf8OfPath(*host));
    // A name that no Windows disk can hold does not map; its folder does.
    if (auto folder = win::machine::HostPath(orv::ExtractFilePath(windows_path))) {
      return Printable(Utf8OfPath(*folder / PathOfUtf8(orv::ExtractFileName(windows_path))));
    }
  }
  return Printable(windows_path);
}

std::optional<std::string> WindowsPathOfHost(const std::string& host_path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(PathOfUtf8(host_path), ec);
  if (ec) return std::nullopt;
  std::string mapped = win::machine::WindowsPathOf(absolute.lexically_normal());
  if (mapped.empty()) return std::nullopt;
  return mapped;
}

// `text` broken into lines of at most 76 columns, each indented by four
// spaces: the explanation printed under a message.
std::string Indented(const std::string& text) {
  std::istringstream words(text);
  std::string out, line, word;
  while (words >> word) {
    if (!line.empty() && DisplayColumns(line) + 1 + DisplayColumns(word) > 72) {
      out += "    " + line + "\n";
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
  }
  if (!line.empty()) out += "    " + line + "\n";
  return out;
}

// Whether the entry at hand is a symbolic link stored by a Unix archiver:
// made on Unix (host 3), with the link type in the mode of the attributes'
// high half.
bool IsSymbolicLink(const orv::CentralFileHeader& h) {
  constexpr unsigned kUnixHost = 3, kTypeMask = 0170000, kLinkType = 0120000;
  return (h.VersionMadeBy >> 8) == kUnixHost && ((h.ExternalAttributes >> 16) & kTypeMask) == kLinkType;
}

// What a numbered failure of the component means for the exit status.
// `archive_level` is a failure of the archive as a whole (FN is the archive).
ExitStatus StatusOf(int code, bool archive_level) {
  switch (code) {
    case orv::msg::kErrorOpeningFile:
    case orv::msg::kInvalidFileName:
      return archive_level ? ExitStatus::kNoArchive : ExitStatus::kWarning;
    case orv::msg::kBadFileHeader:
    case orv::msg::kHeaderIdError:
    case orv::msg::kUnsupportedArchiveType:
      return ExitStatus::kNotAZipArchive;
    case orv::msg::kErrorWritingFile:
      return ExitStatus::kWarning;
    case orv::msg::kUnsupportedMethod:
    case orv::msg::kDecoderMemoryLimit:  // readable with a higher --max-memory; not damaged
      return ExitStatus::kUnsupported;
    case orv::msg::kPasswordFailed:
      return ExitStatus::kNoPassword;
    default:
      return ExitStatus::kDamagedEntry;  // bad blocks, codes, trees, headers, CRCs
  }
}

std::string Described(int code) { return orv::MessageText(code) + " (" + std::to_string(code) + ")"; }

// An entry that a [r]ename answer sends to a file of the user's naming. The
// component writes it through its data sink; the date and attributes that
// the component gives its own files are given here.
struct RenamedOutput {
  win::HANDLE file = win::INVALID_HANDLE_VALUE;
  std::string path;  // Windows path
};

// One run of the tool over one archive: the component, its handlers, and
// what they learnt for the summary and the exit status.
class Session {
 public:
  explicit Session(const UnzipOptions& options)
      : options_(options),
        overwrite_(options.overwrite),
        listing_(options.mode == Mode::kListVerbose),
        // With -p on a terminal the bar would be drawn into the data.
        bar_(!options.quiet && IsTerminal(STDERR_FILENO) &&
             !(options.mode == Mode::kPipe && IsTerminal(STDOUT_FILENO))),
        interactive_(IsTerminal(STDIN_FILENO)),
        patterns_(options.patterns.begin(), options.patterns.end()),
        exclusions_(options.exclusions.begin(), options.exclusions.end()),
        matched_(options.patterns.size(), false) {}
  ~Session() { win::SetMessageBoxHandler(nullptr); }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  int Run();

 private:
  bool Lists() const { return options_.mode == Mode::kList || options_.mode == Mode::kListVerbose; }
  int OpenArchive();
  void AnswerDriveChecks();
  void WireEvents();

  // The stored path of the entry at hand as FileSpec is matched against it,
  // with '/' between folders for printing.
  std::string StoredName() const;
  // Whether the entry at hand is selected by the patterns and exclusions;
  // marks the patterns it matches.
  bool Selected();
  // Sets Cancel once a signal came; true from then on.
  bool StopIfInterrupted();

  // An output path of the component as the user named it: the target
  // folder as given with -d (nothing without it), then the path below it.
  std::string Shown(const std::string& windows_path) const;

  void FileExists(const std::string& FN, bool& Accept);
  bool AskOverwrite(const std::string& FN);
  bool AskNewName(const std::string& FN);
  void Begin(bool& Extract);
  const std::string& EntryName() {
    if (!entry_name_) entry_name_ = Shown(entry_path_);
    return *entry_name_;
  }
  void End(bool CRC_PASS);
  void Error(const std::string& FN, const std::string& MsgEx, int code);
  // Prints `meaning` under a message on `out`, unless this run has
  // explained it before.
  void Explain(std::ostream& out, const std::string& meaning);
  void FinishRenamed(bool keep);
  void Summarize();

  const UnzipOptions& options_;
  orv::TUnZIP zip_;
  Overwrite overwrite_;  // [A]ll and [N]one change it for the rest of the run
  Listing listing_;
  ProgressBar bar_;
  const bool interactive_;
  const std::vector<Pattern> patterns_, exclusions_;
  std::vector<bool> matched_;  // per pattern
  StatusTally status_;
  std::optional<RenamedOutput> renamed_;
  std::string target_;        // the extraction folder, a Windows path ending in '\'
  std::string shown_target_;  // how output paths start when printed
  std::set<std::string> explained_;  // explanations printed so far

  // The entry at hand, between OnBegin and OnEnd.
  bool in_entry_ = false;
  // The entry's name as printed; for an extracted file made on first use
  // from the Windows path it goes to.
  std::optional<std::string> entry_name_;
  std::string entry_path_;
  int entry_error_ = 0;              // first message reported for it
  std::uint32_t entry_system_error_ = 0;  // the system's reason for a file not created
  std::string entry_detail_;               // the MsgEx of entry_error_ (a size asked and the limit)
  bool entry_bar_ = false;

  bool walked_ = false;  // the component found the directory and walked it
  int extracted_ = 0, skipped_ = 0, tested_ = 0;
  // Existing files kept without an answer: no terminal to ask, or its input
  // ended (answers_ended_) before the question was answered.
  int kept_unasked_ = 0;
  bool answers_ended_ = false;
  int links_ = 0;  // symbolic links written as files
  std::vector<std::string> failures_;  // "name: reason"
  std::string removed_;                // the incomplete file an interrupt removed
  std::string password_stop_;          // the entry whose password failure ended the run
  bool directory_ended_early_ = false;  // the walk stopped before the entries the end record announces
  float elapsed_ = 0;
};

std::string Session::StoredName() const {
  std::string name = zip_.EntryNameAnsi();
  for (char& c : name) {
    if (c == '\\') c = '/';
  }
  return name;
}

bool Session::Selected() {
  const std::string name = StoredName();
  bool selected = patterns_.empty();
  for (std::size_t i = 0; i < patterns_.size(); ++i) {
    if (patterns_[i].Matches(name)) selected = matched_[i] = true;
  }
  for (const Pattern& exclusion : exclusions_) {
    if (exclusion.Matches(name)) return false;
  }
  return selected;
}

bool Session::StopIfInterrupted() {
  if (!Interrupted()) return false;
  if (!zip_.Cancel()) zip_.SetCancel(true);
  return true;
}

std::string Session::Shown(const std::string& windows_path) const {
  if (target_.empty() || windows_path.size() <= target_.size() || windows_path.compare(0, target_.size(), target_) != 0) {
    return ForDisplay(windows_path);
  }
  std::string below = windows_path.substr(target_.size());
  for (char& c : below) {
    if (c == '\\') c = kSeparator;
  }
  return Printable(shown_target_ + below);
}

void Session::Explain(std::ostream& out, const std::string& meaning) {
  if (meaning.empty() || !explained_.insert(meaning).second) return;
  out << Indented(meaning);
}

// ---------------------------------------------------------------------------
// Existing files: the question and the renamed output
// ---------------------------------------------------------------------------

void Session::FileExists(const std::string& FN, bool& Accept) {
  if (!Selected() || StopIfInterrupted()) {
    Accept = false;
    return;
  }
  if (overwrite_ == Overwrite::kAsk && interactive_) {
    Accept = AskOverwrite(FN);
    if (Accept || StopIfInterrupted()) return;
  } else {
    Accept = overwrite_ == Overwrite::kAlways;
    if (Accept) return;
  }
  ++skipped_;
  // Without -n, a file kept because nobody could be asked may be one the
  // user wanted replaced: the run did not do all it was asked to, and says
  // so in its status, as unzip does.
  if (overwrite_ == Overwrite::kAsk || answers_ended_) {
    ++kept_unasked_;
    status_.Note(ExitStatus::kWarning);
  }
  if (options_.quiet) return;
  bar_.Clear();
  if (overwrite_ == Overwrite::kAsk && !interactive_) {
    std::cout << "    skipping: " << Shown(FN) << " (exists; kept, as there is no terminal to ask; -o replaces it)\n";
  } else {
    std::cout << "    skipping: " << Shown(FN) << " (exists)\n";
  }
}

bool Session::AskOverwrite(const std::string& FN) {
  bar_.Clear();
  std::cout.flush();
  for (;;) {
    std::optional<std::string> answer = AskLine("replace " + Shown(FN) + "? [y]es, [n]o, [A]ll, [N]one, [r]ename: ");
    if (!answer) {
      if (StopIfInterrupted()) return false;
      // The input has ended: nobody is left to answer, so keep this file
      // and every other one.
      overwrite_ = Overwrite::kNever;
      answers_ended_ = true;
      return false;
    }
    const char first = answer->empty() ? '\0' : answer->front();
    switch (first) {
      case 'y':
      case 'Y':
        return true;
      case 'n':
        return false;
      case 'A':
      case 'a':
        overwrite_ = Overwrite::kAlways;
        return true;
      case 'N':
        overwrite_ = Overwrite::kNever;
        return false;
      case 'r':
      case 'R':
        if (AskNewName(FN)) return true;
        if (StopIfInterrupted()) return false;
        break;
      default:
        std::cerr << "answer y, n, A, N or r\n";
    }
  }
}

// Opens the file of the user's new name and points the component's data
// sink at it. False when the user gave no name (the question comes back).
bool Session::AskNewName(const std::string& FN) {
  for (;;) {
    std::optional<std::string> answer = AskLine("new name: ");
    if (!answer || answer->empty()) return false;
    const std::string path = orv::ExtractFilePath(FN) + orv::SlashToBackslash(*answer);
    win::HANDLE file = win::CreateFileA(path.c_str(), win::GENERIC_WRITE, 0, nullptr, win::CREATE_NEW,
                                        win::FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == win::INVALID_HANDLE_VALUE) {
      std::cerr << "vr_unzip: cannot create " << Shown(path) << ": " << SystemReason(win::GetLastError()) << "\n";
      continue;
    }
    renamed_ = RenamedOutput{file, path};
    zip_.SetDataSink([file](const std::uint8_t* buffer, std::int32_t count) {
      win::DWORD written = 0;
      return win::WriteFile(file, buffer, static_cast<win::DWORD>(count), &written, nullptr) &&
             written == static_cast<win::DWORD>(count);
    });
    return true;
  }
}

// Dates, closes and gives attributes to the renamed file as the component
// does with its own; removes it when it must not stay.
void Session::FinishRenamed(bool keep) {
  const orv::CentralFileHeader& h = zip_.CentralHeader;
  win::FILETIME local{}, utc{};
  if (win::DosDateTimeToFileTime(h.ModDate, h.ModTime, &local) && win::LocalFileTimeToFileTime(&local, &utc)) {
    win::SetFileTime(renamed_->file, nullptr, nullptr, &utc);
  }
  win::CloseHandle(renamed_->file);
  if (keep) {
    win::SetFileAttributesA(renamed_->path.c_str(), zip_.OutputAttributes());
  } else {
    win::DeleteFileA(renamed_->path.c_str());
  }
  zip_.SetDataSink(nullptr);
  renamed_.reset();
}

// ---------------------------------------------------------------------------
// One entry
// ---------------------------------------------------------------------------

void Session::Begin(bool& Extract) {
  if (!Selected() || StopIfInterrupted()) {
    Extract = false;
    return;
  }
  const orv::CentralFileHeader& h = zip_.CentralHeader;
  if (Lists()) {
    Extract = false;
    std::cout << listing_.Line({Printable(StoredName()), zip_.Entry.UncompressedSize, zip_.Entry.CompressedSize, h.Method, h.Flags,
                                h.ModDate, h.ModTime, h.Crc32, MethodTitle(h.Method, zip_.CentralExtraField())});
    return;
  }
  in_entry_ = true;
  entry_error_ = 0;
  entry_detail_.clear();
  entry_system_error_ = 0;
  entry_name_.reset();
  if (options_.mode == Mode::kExtract) {
    entry_path_ = renamed_ ? renamed_->path : zip_.CurrentFileName;
  } else {
    entry_name_ = Printable(StoredName());
  }
  bar_.Clear();
  // The entry's line comes when it is done, so that only what was
  // extracted is listed as extracted; until then the bar shows the name.
  entry_bar_ = bar_.Enabled() && zip_.Entry.UncompressedSize >= kLongEntry;
  if (entry_bar_) bar_.Begin(zip_.Entry.UncompressedSize);
}

void Session::End(bool CRC_PASS) {
  in_entry_ = false;
  const bool interrupted = StopIfInterrupted();
  if (interrupted && !CRC_PASS) {
    bar_.EndLine();
  } else {
    bar_.Clear();
  }
  const bool decoded = zip_.EntryDecoded();
  const bool own_file = options_.mode == Mode::kExtract && !renamed_;  // made by the component
  if (renamed_) FinishRenamed(decoded && !(interrupted && !CRC_PASS));

  if (CRC_PASS && entry_error_ == 0) {
    if (options_.mode == Mode::kExtract) {
      ++extracted_;
      if (IsSymbolicLink(zip_.CentralHeader)) ++links_;
      if (!options_.quiet) std::cout << "  extracting: " << EntryName() << "\n";
    }
    if (options_.mode == Mode::kTest) {
      ++tested_;
      if (!options_.quiet) std::cout << "    testing: " << EntryName() << "  OK\n";
    }
    return;
  }

  if (interrupted) {
    // The entry was cut short, not damaged. Its file is incomplete; a later
    // run must not find it and take it for the whole entry.
    if (own_file && decoded) {
      win::DeleteFileA(zip_.CurrentFileName.c_str());
      removed_ = EntryName();
    }
    return;
  }

  std::string reason, meaning;
  ExitStatus status = ExitStatus::kDamagedEntry;
  const bool encrypted = (zip_.LocalHeader.Flags & 1) != 0;
  if (entry_error_ != 0) {
    reason = Described(entry_error_);
    status = StatusOf(entry_error_, false);
    if (entry_error_ == orv::msg::kUnsupportedMethod) {
      reason += ": " + MethodDescription(zip_.CentralHeader.Method, zip_.CentralHeader.Flags | zip_.LocalHeader.Flags,
                                         zip_.CentralExtraField());
      // A decoder that knows the method may still meet a part of it that it
      // lacks (an xz filter), and names that part.
      if (!entry_detail_.empty()) reason += "; " + Printable(entry_detail_);
    } else if (entry_error_ == orv::msg::kErrorOpeningFile && entry_system_error_ != 0) {
      reason += ": " + SystemReason(entry_system_error_);
    } else if (!entry_detail_.empty()) {
      reason += ": " + Printable(entry_detail_);
    }
    meaning = MeaningOf(entry_error_, false, true, options_.mode == Mode::kTest);
  } else if (encrypted && !decoded) {
    reason = "no password fits";
    status = ExitStatus::kNoPassword;
    if (!interactive_) {
      meaning = options_.passwords.empty()
                    ? "The entry is encrypted and no password was given: give it with -P, or run vr_unzip on a "
                      "terminal to be asked for it."
                    : "None of the passwords given with -P opens the entry.";
    }
  } else if (!decoded) {
    // The component raises this one without an event of its own.
    reason = "not extracted: " + Described(orv::msg::kErrorOpeningFile);
    status = ExitStatus::kWarning;
  } else {
    reason = Described(orv::msg::kFileFailsCrc);
    meaning = MeaningOf(orv::msg::kFileFailsCrc, false, true, options_.mode == Mode::kTest);
  }
  status_.Note(status);
  failures_.push_back(EntryName() + ": " + reason);
  if (options_.mode == Mode::kTest) {
    ++tested_;
    if (options_.quiet) return;
    std::cout << "    testing: " << EntryName() << "  FAILED: " << reason << "\n";
    Explain(std::cout, meaning);
  } else {
    std::cout.flush();
    std::cerr << "vr_unzip: " << EntryName() << ": " << reason << "\n";
    Explain(std::cerr, meaning);
  }
}

void Session::Error(const std::string& FN, const std::string& MsgEx, int code) {
  // Taken first: whatever runs next may change it.
  const win::DWORD system_error = win::GetLastError();
  if (code == orv::msg::kPasswordFailed) password_stop_ = in_entry_ ? EntryName() : ForDisplay(FN);
  if (code == orv::msg::kInvalidPassword) {
    // The prompt comes back; the entry's end tells whether any answer fitted.
    std::cerr << "vr_unzip: " << (in_entry_ ? EntryName() : ForDisplay(FN)) << ": " << Described(code) << "\n";
    return;
  }
  if (in_entry_) {
    if (entry_error_ == 0) {  // told with the entry's end
      entry_error_ = code;
      entry_detail_ = MsgEx;
      if (code == orv::msg::kErrorOpeningFile) entry_system_error_ = system_error;
    }
    return;
  }
  // A failure of the archive or of an entry the component refused before
  // offering it (a damaged local header, a name no Windows disk holds).
  const bool archive_level = FN == zip_.ArchiveFile();
  status_.Note(StatusOf(code, archive_level));
  bar_.Clear();
  std::cout.flush();
  const std::string who = archive_level ? Printable(options_.archive) : Printable(StoredName());
  std::cerr << "vr_unzip: " << who << ": " << Described(code);
  // The component adds a word only where it knows more than the number: how
  // many entries a directory that ended early kept from the run.
  if (archive_level && !MsgEx.empty()) {
    std::cerr << ": " << Printable(MsgEx);
    if (code == orv::msg::kBadFileHeader) directory_ended_early_ = true;
  }
  // Besides the archive, the component names outside an entry only the
  // folders an archive stores, when one cannot be made.
  if (code == orv::msg::kErrorOpeningFile && system_error != win::ERROR_SUCCESS) {
    std::cerr << ": " << SystemReason(system_error);
  }
  std::cerr << "\n";
  if (archive_level && code == orv::msg::kUnsupportedArchiveType) {
    Explain(std::cerr, MeaningOfArchiveType(zip_.ArcType(), Printable(options_.archive)));
  } else if (!archive_level && code == orv::msg::kErrorOpeningFile) {
    Explain(std::cerr,
            "The archive stores this folder, and it could not be made: a file of its name is in the way, or its "
            "name cannot be a folder's on a Windows disk (it holds one of : ? * \" < > | or a control character).");
  } else {
    Explain(std::cerr, MeaningOf(code, archive_level, walked_));
  }
}

// ---------------------------------------------------------------------------
// The run
// ---------------------------------------------------------------------------

// The component checks that a drive answers before it opens a file there,
// and asks Retry or Cancel in a message box when it does not. A console
// tool asks on the terminal instead, and without one cancels at once; the
// failure that follows gives the system's reason.
void Session::AnswerDriveChecks() {
  win::SetMessageBoxHandler([this](win::HWND, std::string_view text, std::string_view, win::UINT type) {
    int answer = win::IDCANCEL;
    constexpr win::UINT kButtons = 0x0F;  // the low bits of a box's type choose its buttons
    if (interactive_ && (type & kButtons) == win::MB_RETRYCANCEL && !Interrupted()) {
      bar_.Clear();
      std::cout.flush();
      // "Q:\ is not accessible.", a blank line and the reason, on one line.
      std::string message;
      for (char c : text) {
        if (c == '\r' || c == '\n') c = ' ';
        if (c != ' ' || (!message.empty() && message.back() != ' ')) message += c;
      }
      for (;;) {
        const std::optional<std::string> typed = AskLine("vr_unzip: " + Printable(message) + " [r]etry, [c]ancel: ");
        if (!typed || typed->starts_with('c') || typed->starts_with('C')) break;
        if (typed->starts_with('r') || typed->starts_with('R')) {
          answer = win::IDRETRY;
          break;
        }
      }
    }
    return answer;
  });
}

// Points the component at the archive; a status other than 0 ends the run.
int Session::OpenArchive() {
  std::optional<std::string> archive = WindowsPathOfHost(options_.archive);
  if (!archive) {
    std::cerr << "vr_unzip: cannot reach " << Printable(options_.archive) << " through the platform's drives\n";
    return static_cast<int>(ExitStatus::kNoArchive);
  }
  // The setup wizard's setting: end records with comments of up to 2000
  // bytes are found behind an executable stub.
  zip_.SetZipCmntBufSize(2000);
  try {
    win::SetLastError(win::ERROR_SUCCESS);
    zip_.SetArchiveFile(*archive);
  } catch (const std::exception& e) {
    std::cerr << "vr_unzip: " << Printable(options_.archive) << ": " << Printable(e.what()) << "\n";
    return static_cast<int>(ExitStatus::kNoArchive);
  }
  if (zip_.ArcType() == orv::TArcType::atFileOpenErr) {
    // Detection tells only that the file did not open; the system says why.
    const win::DWORD error = win::GetLastError();
    std::cerr << "vr_unzip: cannot open " << Printable(options_.archive)
              << (error != win::ERROR_SUCCESS ? ": " + SystemReason(error) : std::string()) << "\n";
    return static_cast<int>(ExitStatus::kNoArchive);
  }
  return 0;
}

void Session::WireEvents() {
  zip_.OnError = [this](orv::TObject*, const std::string& FN, const std::string& MsgEx, const std::string&,
                        std::int32_t code) { Error(FN, MsgEx, code); };
  zip_.OnActivate = [this](orv::TObject*) {
    walked_ = true;
    // Data before the archive that its offsets leave out (a launcher script,
    // a stub): told in the words other extractors use, and read past.
    if (const std::int64_t extra = zip_.BytesBeforeArchive(); extra > 0 && !options_.quiet) {
      std::cerr << "vr_unzip: " << Printable(options_.archive) << ": " << extra << " extra byte"
                << (extra == 1 ? "" : "s") << " at beginning or within zipfile\n";
    }
    if (Lists()) std::cout << listing_.Header(Printable(options_.archive));
    if ((options_.mode == Mode::kTest || options_.mode == Mode::kExtract) && !options_.quiet) {
      std::cout << "Archive:  " << Printable(options_.archive) << "\n";
    }
  };
  if (options_.mode == Mode::kExtract) {
    zip_.OnFileExists = [this](orv::TObject*, const std::string& FN, orv::TDateTime, bool& Accept) {
      FileExists(FN, Accept);
    };
  }
  zip_.OnBegin = [this](orv::TObject*, const std::string&, std::int32_t, bool& Extract) { Begin(Extract); };
  if (interactive_) {
    zip_.OnGetPassword = [this](orv::TObject*, const std::string&, std::string& Password, bool& TryAgain) {
      bar_.Clear();
      std::cout.flush();
      std::optional<std::string> answer =
          StopIfInterrupted() ? std::nullopt : AskSecret("password for " + EntryName() + ": ");
      if (!answer || StopIfInterrupted()) {
        TryAgain = false;
        return;
      }
      Password = *answer;
    };
  }
  zip_.OnProgress = [this](orv::TObject*, const std::string&, std::uint8_t Progress) {
    if (StopIfInterrupted()) return;
    if (entry_bar_) bar_.Show(EntryName(), Progress);
    StopIfInterrupted();  // a signal may have cut the bar's write short
  };
  zip_.OnEnd = [this](orv::TObject*, const std::string&, bool CRC_PASS) { End(CRC_PASS); };
  zip_.OnElapsedTime = [this](orv::TObject*, float ElapsedTime) { elapsed_ = ElapsedTime; };

  if (options_.mode == Mode::kTest) {
    zip_.SetDataSink([](const std::uint8_t*, std::int32_t) { return true; });
  } else if (options_.mode == Mode::kPipe) {
    zip_.SetDataSink([](const std::uint8_t* buffer, std::int32_t count) {
      return WriteOutput(buffer, static_cast<std::size_t>(count));
    });
  }
  // Stored folders follow the patterns as files do; only an extraction
  // makes them.
  zip_.SetFolderFilter([this] { return options_.mode == Mode::kExtract && !StopIfInterrupted() && Selected(); });
}

void Session::Summarize() {
  if (Interrupted()) {
    status_.Note(ExitStatus::kInterrupted);
    // One write: the line is the last thing a stopped run says.
    std::string message = "vr_unzip: interrupted";
    if (options_.mode == Mode::kExtract) {
      message += " after " + std::to_string(extracted_) + " file" + (extracted_ == 1 ? "" : "s") + " extracted";
      if (!removed_.empty()) message += "; the incomplete " + removed_ + " was removed";
    }
    std::cerr << message + "\n";
    return;
  }
  // A password that fits no entry ends the run where it stands (when there
  // is a terminal to ask); the entries after it go unmentioned otherwise.
  // So does a directory that ends before the entries its end record
  // announces; the error above has said so, and the count says how many.
  const std::uint64_t not_reached =
      password_stop_.empty() && !directory_ended_early_ ? 0 : zip_.EntriesNotReached();
  const std::string unreached =
      std::to_string(not_reached) + (not_reached == 1 ? " entry" : " entries") + " not reached: " +
      (password_stop_.empty() ? std::string("the archive's directory ends before them")
                              : "no password opened " + password_stop_ + ", and that ends the run");
  if (not_reached > 0 && options_.mode != Mode::kTest) std::cerr << "vr_unzip: " << unreached << "\n";
  if (walked_) {
    for (std::size_t i = 0; i < patterns_.size(); ++i) {
      if (matched_[i]) continue;
      status_.Note(ExitStatus::kNoMatch);
      std::cerr << "vr_unzip: no entry matches " << Printable(patterns_[i].Text());
      if (patterns_[i].Unclosed()) std::cerr << " (a '[' without its ']' matches nothing; [[] stands for a '[')";
      std::cerr << "\n";
    }
  }
  switch (options_.mode) {
    case Mode::kList:
    case Mode::kListVerbose:
      if (walked_) std::cout << listing_.Footer();
      break;
    case Mode::kTest:
      if (!walked_) break;
      if (failures_.empty()) {
        std::cout << "No errors detected in " << Printable(options_.archive) << ".\n";
      } else {
        std::cout << "Errors detected in " << Printable(options_.archive) << ", in " << failures_.size() << " of "
                  << tested_ << " tested entries:\n";
        for (const std::string& failure : failures_) std::cout << "  " << failure << "\n";
      }
      if (not_reached > 0) std::cout << unreached << "\n";
      break;
    case Mode::kPipe:
      break;
    case Mode::kExtract:
      if (options_.quiet) break;
      std::cout << extracted_ << " file" << (extracted_ == 1 ? "" : "s") << " extracted, " << skipped_
                << " skipped"
                << (kept_unasked_ > 0 ? " (" + std::to_string(kept_unasked_) + " existing file" +
                                          (kept_unasked_ == 1 ? "" : "s") + " kept without asking)"
                                    : std::string())
                << ", " << failures_.size() << " failed, "
                << (not_reached > 0 ? std::to_string(not_reached) + " not reached, " : std::string()) << std::fixed
                << std::setprecision(2) << static_cast<double>(elapsed_) << " s\n";
      if (links_ > 0) {
        std::cout << "note: " << (links_ == 1 ? "1 entry is a symbolic link; it was"
                                              : std::to_string(links_) + " entries are symbolic links; each was")
                  << " written as a file that holds the link's target, and no link was created (as on Windows)\n";
      }
      break;
  }
}

int Session::Run() {
  AnswerDriveChecks();
  if (int status = OpenArchive(); status != 0) return status;
  if (options_.show_type) {
    std::cout << "ArcType: " << ArcTypeName(zip_.ArcType()) << "\nStartOffset: " << zip_.StartOffset
              << "\nArchiveSize: " << zip_.ArchiveSize << "\n";
    return 0;
  }
  const bool makes_files = options_.mode == Mode::kExtract;
  std::optional<std::string> target = WindowsPathOfHost(
      makes_files && options_.extract_dir ? *options_.extract_dir : Utf8OfPath(fs::current_path()));
  if (!target) {
    std::cerr << "vr_unzip: cannot reach the folder " << Printable(options_.extract_dir.value_or(".")) << "\n";
    return static_cast<int>(ExitStatus::kUsage);
  }
  zip_.SetExtractDir(*target);
  target_ = zip_.ExtractDir();
  if (makes_files && options_.extract_dir) {
    shown_target_ = *options_.extract_dir;
    const char last = shown_target_.back();
    if (last != '/' && last != kSeparator) shown_target_ += kSeparator;
  }
  zip_.SetUseStoredDirs(options_.use_stored_dirs);
  if (options_.max_memory) zip_.SetMaxDecoderMemory(*options_.max_memory);
  // One pattern is the component's own FileSpec, unless it needs more than
  // the component's '*' and '?'; several, or exclusions, need every entry
  // offered so that the events can choose.
  const bool one_pattern = patterns_.size() == 1 && exclusions_.empty() && !patterns_.front().HasClass();
  zip_.SetFileSpec(one_pattern ? options_.patterns.front() : "*.*");
  zip_.SetPasswords(options_.passwords);
  zip_.SetProgressNotify(orv::TProgressNotify::Five);
  // A listing declines every entry: decoding any of them ahead is wasted.
  if (Lists()) zip_.SetDecodersAhead(0);
  WireEvents();

  zip_.Activate();
  if (renamed_) FinishRenamed(false);  // a run that ended between the question and the entry
  std::cout.flush();
  bar_.Clear();
  Summarize();
  std::cout.flush();
  return status_.Code();
}

}  // namespace
}  // namespace vr_unzip

int main(int argc, char** argv) {
  const std::vector<std::string> arguments = vr_unzip::CommandLineArguments(argc, argv);
  std::vector<const char*> argument_texts = {"vr_unzip"};
  for (const std::string& argument : arguments) argument_texts.push_back(argument.c_str());
  vr_unzip::UnzipOptions options;
  const std::optional<std::string> problem =
      vr_unzip::ParseUnzipOptions(static_cast<int>(argument_texts.size()), argument_texts.data(), options);
  vr_unzip::PrepareStandardStreams(!problem && options.mode == vr_unzip::Mode::kPipe);
  if (problem) {
    std::cerr << "vr_unzip: " << vr_unzip::Printable(*problem)
              << "\nusage: vr_unzip [options] ARCHIVE [PATTERN...] [-x PATTERN...] (vr_unzip --help tells more)\n";
    return static_cast<int>(vr_unzip::ExitStatus::kUsage);
  }
  if (options.help || options.version) {
    std::cout << (options.help ? vr_unzip::UsageText() : vr_unzip::VersionText()) << std::flush;
    return 0;
  }
  vr_unzip::CatchInterrupts();
  try {
    vr_unzip::Session session(options);
    return session.Run();
  } catch (const std::exception& e) {
    std::cerr << "vr_unzip: " << vr_unzip::Printable(e.what()) << "\n";
    return static_cast<int>(vr_unzip::ExitStatus::kWarning);
  }
}
