// What an installation made, kept so that it can be undone: by the run
// itself when a step fails, and later by the uninstall.
//
// The record is a text file in the installation folder T, "vr_setup.dat",
// one item per line ("file C:\...\vr.exe"). A file in T rather than a
// registry value: it grows line by line as the run goes (a run cut off by a
// crash leaves what it had done), it has no size limit for a product of
// many files, it goes with the folder it describes, and an administrator
// can read it. A run writes its own items to "vr_setup.run" beside it and
// only merges them into "vr_setup.dat" when it has succeeded, so a failed
// run over an installed copy leaves that copy's record as it was.
//
// A file the run replaces is first moved aside in its folder as
// "name.vr-old", given back if the run fails, and deleted once it succeeds:
// a failed run leaves the earlier product whole instead of half replaced.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace setup {

inline constexpr char kRecordName[] = "vr_setup.dat";
inline constexpr char kJournalName[] = "vr_setup.run";
inline constexpr char kAsideSuffix[] = ".vr-old";

enum class RecordKind {
  File,       // a file the installation wrote where there was none
  Replaced,   // a file it wrote over one it moved aside first (in the journal only)
  Folder,     // a folder it made, in T or below (T itself included)
  Link,       // a Start-menu link
  StartMenu,  // the Start-menu folder it made
  Entry,      // the Apps & features key it made
};

struct RecordItem {
  RecordKind kind;
  std::string path;  // a Windows path; the key's path below HKLM for Entry
  friend bool operator==(const RecordItem&, const RecordItem&) = default;
};

// One item as a record line, and back (false for a line of no known form).
std::string RecordLine(const RecordItem& item);
bool ParseRecordLine(const std::string& line, RecordItem& item);
// The items of a record file; empty when it is missing.
std::vector<RecordItem> ReadRecord(const std::string& file);
// Adds an item to the record of the installation in `folder`, when it has
// one and the item is not in it yet.
void AddToRecord(const std::string& folder, const RecordItem& item);

// A file that could not be replaced because a program holds it open.
class EFileInUse : public std::runtime_error {
 public:
  EFileInUse(const std::string& message, std::string path) : std::runtime_error(message), path_(std::move(path)) {}
  const std::string& Path() const { return path_; }

 private:
  std::string path_;
};

// The journal of one installation run.
class TRunRecord {
 public:
  // Starts a run into T (absolute); forgets any earlier run.
  void Begin(const std::string& target);
  // Starts writing the journal file in T, which must exist now; the items
  // noted so far go into it first.
  void OpenJournal();
  bool Active() const { return active_; }
  const std::string& Target() const { return target_; }

  // Notes an item before the run makes it (so that a crash in between
  // leaves nothing unrecorded), and logs it.
  void Note(RecordKind kind, const std::string& path);

  // Readies `path` for a write: a file already there is checked to be free
  // (EFileInUse when a program holds it), moved aside and noted as
  // replaced; a new file is noted. Other failures to move raise
  // runtime_error.
  void PrepareWrite(const std::string& path);
  // Notes the folders that a write of `path` will make between T and it.
  void NoteFoldersOf(const std::string& path);

  // Undoes the run from its items, last first: written files deleted,
  // replaced files given back, made folders, links and the Start-menu
  // folder removed, the Apps & features key removed. Each step is logged;
  // a step that fails is logged and the undo goes on. Ends the run.
  void Undo();
  // Ends a run that succeeded: its items merged into T's record (written
  // afresh), the journal deleted, the files moved aside deleted.
  void Commit();

  // Files this run wrote, with their sizes, for the Apps & features entry.
  std::uint64_t BytesWritten() const;

 private:
  void WriteJournalLine(const RecordItem& item);

  bool active_ = false;
  bool journal_open_ = false;
  std::string target_;
  std::vector<RecordItem> items_;
};

// The journal of the run at hand (one run at a time in a process).
extern TRunRecord RunRecord;

}  // namespace setup
