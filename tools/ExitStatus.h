// The exit statuses of vr_unzip. They keep unzip's numbers where the meaning
// is the same, so scripts written for one read the other; 3 is ours (unzip
// folds a file that is no ZIP archive into 9).
#pragma once

namespace vr_unzip {

enum class ExitStatus : int {
  kOk = 0,              // every selected entry extracted, tested or listed
  kWarning = 1,         // an entry not written: its file could not be created or written, or its name was refused
  kDamagedEntry = 2,    // an entry is damaged: CRC mismatch, bad compressed data, bad local header
  kNotAZipArchive = 3,  // no ZIP directory found, or another kind of archive
  kNoArchive = 9,       // the archive cannot be found or opened
  kUsage = 10,          // the command line is wrong
  kNoMatch = 11,        // a pattern on the command line matched no entry
  kInterrupted = 80,    // SIGINT or SIGTERM stopped the run
  kUnsupported = 81,    // an entry uses a compression method or encryption not supported
  kNoPassword = 82,     // no password opened an encrypted entry
};

// The status of a run in which several of these happened: the most serious.
// Seriousness runs 80, 9, 3, 2, 81, 82, 11, 1, 0: a stop outranks a lost
// archive, a lost archive outranks damaged entries, damage outranks what a
// different tool or password could still get out of the archive.
class StatusTally {
 public:
  void Note(ExitStatus status) {
    if (Rank(status) > Rank(worst_)) worst_ = status;
  }
  ExitStatus Worst() const { return worst_; }
  int Code() const { return static_cast<int>(worst_); }

 private:
  static int Rank(ExitStatus s) {
    switch (s) {
      case ExitStatus::kOk: return 0;
      case ExitStatus::kWarning: return 1;
      case ExitStatus::kNoMatch: return 2;
      case ExitStatus::kNoPassword: return 3;
      case ExitStatus::kUnsupported: return 4;
      case ExitStatus::kDamagedEntry: return 5;
      case ExitStatus::kNotAZipArchive: return 6;
      case ExitStatus::kNoArchive: return 7;
      case ExitStatus::kUsage: return 8;
      case ExitStatus::kInterrupted: return 9;
    }
    return 0;
  }
  ExitStatus worst_ = ExitStatus::kOk;
};

}  // namespace vr_unzip
