// vr_unzip: extracts a ZIP archive from the command line through the same
// TUnZIP component that the setup wizard uses, with nothing of its own in
// between: the tool only sets the component's properties, answers its
// events on the terminal and turns what the events told it into output and
// an exit status. That makes it both a user's tool and the honest benchmark
// and test driver of the component.
//
// Paths on the command line are host paths. The component speaks Windows
// paths, so they are handed over through the platform layer's mapping (the
// host's file system is drive Z:), and paths in events are mapped back for
// printing.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "archive/err_msgs.h"
#include "archive/zip/UnZIP.h"
#include "platform/MachineRoot.h"
#include "tools/Console.h"
#include "tools/UnzipOptions.h"

namespace vr_unzip {
namespace {

namespace fs = std::filesystem;

const char* ArcTypeName(orv::TArcType t) {
  static const char* const kNames[] = {
      "atNA",   "atUnsupported", "atFileOpenErr", "atUnknown", "atARC",    "atArcExe", "atARJ",
      "atArjExe", "atBH",        "atBHExe",       "atCAB",     "atGZip",   "atHA",     "atLHA",
      "atLhaExe", "atLZH",       "atLzhExe",      "atPAK",     "atPakExe", "atRAR",    "atRarExe",
      "atTAR",  "atUUE",         "atZIP",         "atZipExe",  "atZip250", "atZip250Exe", "atZOO"};
  const auto index = static_cast<std::size_t>(t);
  return index < std::size(kNames) ? kNames[index] : "?";
}

// A Windows path of the component as the user knows it: the host path when
// it is an absolute path the platform can map, otherwise as it stands (the
// file-name part that error reports carry, for instance).
std::string ForDisplay(const std::string& windows_path) {
  if (windows_path.size() > 2 && windows_path[1] == ':') {
    if (auto host = win::machine::HostPath(windows_path)) return host->string();
  }
  return windows_path;
}

std::optional<std::string> WindowsPathOfHost(const std::string& host_path) {
  std::error_code ec;
  fs::path absolute = fs::absolute(host_path, ec);
  if (ec) return std::nullopt;
  std::string mapped = win::machine::WindowsPathOf(absolute.lexically_normal());
  if (mapped.empty()) return std::nullopt;
  return mapped;
}

struct RunTally {
  int extracted = 0;  // passed the CRC check
  int failed = 0;     // ended with a failed check
  // OnError events that mean an entry or the archive was lost. A wrong
  // answer at the password prompt is not one: the prompt comes back, and an
  // entry that never opens ends with a failed check anyway.
  int errors = 0;
  float elapsed = 0;
};

int Run(const UnzipOptions& options) {
  std::optional<std::string> archive = WindowsPathOfHost(options.archive);
  if (!archive) {
    std::cerr << "vr_unzip: cannot reach " << options.archive << " through the platform's drives\n";
    return 1;
  }

  orv::TUnZIP zip;
  RunTally tally;
  ProgressBar bar(!options.quiet && IsTerminal(STDERR_FILENO));
  const bool interactive = IsTerminal(STDIN_FILENO);

  zip.OnError = [&](orv::TObject*, const std::string& FN, const std::string&, const std::string&, std::int32_t code) {
    if (code != orv::msg::kInvalidPassword) ++tally.errors;
    bar.Clear();
    std::cerr << "vr_unzip: " << orv::MessageText(code) << " (" << code << "): " << ForDisplay(FN) << "\n";
  };

  // The setup wizard's setting: end records with comments of up to 2000
  // bytes are found behind an executable stub.
  zip.SetZipCmntBufSize(2000);
  try {
    zip.SetArchiveFile(*archive);
  } catch (const std::exception& e) {
    std::cerr << "vr_unzip: " << options.archive << ": " << e.what() << "\n";
    return 1;
  }
  if (options.show_type) {
    std::cout << "ArcType: " << ArcTypeName(zip.ArcType()) << "\nStartOffset: " << zip.StartOffset
              << "\nArchiveSize: " << zip.ArchiveSize << "\n";
    return 0;
  }
  if (zip.ArcType() == orv::TArcType::atFileOpenErr) {
    std::cerr << "vr_unzip: cannot open " << options.archive << "\n";
    return 1;
  }

  std::optional<std::string> target =
      WindowsPathOfHost(options.extract_dir ? *options.extract_dir : fs::current_path().string());
  if (!target) {
    std::cerr << "vr_unzip: cannot reach the folder " << options.extract_dir.value_or(".") << "\n";
    return 1;
  }
  zip.SetExtractDir(*target);
  zip.SetUseStoredDirs(options.use_stored_dirs);
  if (options.file_spec) zip.SetFileSpec(*options.file_spec);
  zip.SetPasswords(options.passwords);
  zip.SetProgressNotify(orv::TProgressNotify::Five);

  if (options.overwrite != Overwrite::kAlways) {
    zip.OnFileExists = [&](orv::TObject*, const std::string& FN, orv::TDateTime, bool& Accept) {
      Accept = false;
      if (options.overwrite == Overwrite::kAsk && interactive) {
        bar.Clear();
        std::optional<std::string> answer = AskLine("replace " + ForDisplay(FN) + "? [y]es, [n]o: ");
        Accept = answer && !answer->empty() && (answer->front() == 'y' || answer->front() == 'Y');
      }
      if (!Accept && !options.quiet) std::cout << "    skipping: " << ForDisplay(FN) << " (exists)\n";
    };
  }
  zip.OnBegin = [&](orv::TObject*, const std::string& FN, std::int32_t, bool&) {
    bar.Clear();
    if (!options.quiet) std::cout << "  extracting: " << ForDisplay(FN) << std::endl;
  };
  if (interactive) {
    zip.OnGetPassword = [&](orv::TObject*, const std::string& FN, std::string& Password, bool& TryAgain) {
      bar.Clear();
      std::optional<std::string> answer = AskSecret("password for " + ForDisplay(FN) + ": ");
      if (!answer) {
        TryAgain = false;
        return;
      }
      Password = *answer;
    };
  }
  zip.OnProgress = [&](orv::TObject*, const std::string& FN, std::uint8_t Progress) {
    if (!bar.Enabled()) return;
    // How far the walk has come through the archive's data: the entry's
    // start plus its decoded share, against where the data ends.
    const double end = zip.EndRecord.CentralDirOffset;
    const double done =
        zip.CentralHeader.LocalHeaderOffset + static_cast<double>(zip.CentralHeader.CompressedSize) * Progress / 100;
    const int overall = end > 0 ? static_cast<int>(done * 100 / end) : 100;
    bar.Show(ForDisplay(FN), Progress, overall > 100 ? 100 : overall);
  };
  zip.OnEnd = [&](orv::TObject*, const std::string& FN, bool CRC_PASS) {
    bar.Clear();
    if (CRC_PASS) {
      ++tally.extracted;
      return;
    }
    ++tally.failed;
    if (zip.OutputFailed()) return;  // its OnError said why
    const bool no_password = (zip.LocalHeader.Flags & 1) != 0 && !zip.EntryDecoded();
    std::cerr << "vr_unzip: " << ForDisplay(FN)
              << (no_password ? ": not extracted, no password fits\n"
                              : ": " + orv::MessageText(orv::msg::kFileFailsCrc) + "\n");
  };
  zip.OnElapsedTime = [&](orv::TObject*, float ElapsedTime) { tally.elapsed = ElapsedTime; };

  zip.Activate();
  bar.Clear();

  if (!options.quiet) {
    std::printf("%d file%s extracted, %d failed, %.2f s\n", tally.extracted, tally.extracted == 1 ? "" : "s",
                tally.failed, static_cast<double>(tally.elapsed));
  }
  return tally.failed == 0 && tally.errors == 0 ? 0 : 1;
}

}  // namespace
}  // namespace vr_unzip

int main(int argc, char** argv) {
  vr_unzip::UnzipOptions options;
  if (std::optional<std::string> problem = vr_unzip::ParseUnzipOptions(argc, argv, options)) {
    std::cerr << "vr_unzip: " << *problem << "\n" << vr_unzip::UsageText();
    return 2;
  }
  if (options.help) {
    std::cout << vr_unzip::UsageText();
    return 0;
  }
  try {
    return vr_unzip::Run(options);
  } catch (const std::exception& e) {
    std::cerr << "vr_unzip: " << e.what() << "\n";
    return 1;
  }
}
