// libFuzzer target for the whole extraction as a host sees it: the input is
// written as an archive file, TUnZIP detects its type and, when it is a ZIP,
// runs the walk with every entry extracted below a throwaway output folder.
//
// The run happens on a private emulated machine: a temporary root whose
// drive C: holds the archive and the output folder and whose drive Z: is
// mapped to a folder of its own instead of the host's file system, so no
// path the component can name reaches outside the root. After every run the
// root, the output folder aside, must look exactly as before (same entries,
// sizes and times, the archive file unchanged); anything else aborts. The
// output folder is emptied before each run and the root removed at exit
// (a run that is killed or crashes leaves it in $TMPDIR).
//
// The handlers a host assigns are assigned (existing files are replaced);
// OnGetPassword is not, but the password "fuzz" is in the component's list,
// so entries encrypted with it decode; the seeds hold some.
//
// Each input runs twice: once with every entry decoded on the run's own
// thread, once with a decoder working ahead of it. The host must see the
// same of both (every event with its arguments, in order, and the same files
// in the output folder); any difference aborts.
#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "archive/OrvGbls.h"
#include "archive/zip/UnZIP.h"
#include "platform/MachineRoot.h"

namespace {

namespace fs = std::filesystem;

// Type, size (files) and modification time of one entry of the root.
using EntryState = std::tuple<int, std::uintmax_t, fs::file_time_type>;
using Snapshot = std::map<fs::path, EntryState>;

struct Machine {
  fs::path root;
  fs::path archive;  // host path of C:\in.zip
  fs::path out;      // host path of C:\out
  Snapshot before;
};

Machine* machine = nullptr;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_walk: %s\n", what.c_str());
  std::abort();
}

// Everything under the root except the output folder and the archive file.
Snapshot TakeSnapshot(const Machine& m) {
  Snapshot snapshot;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(m.root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const fs::path& p = it->path();
    if (p == m.out) {
      it.disable_recursion_pending();
      continue;
    }
    if (p == m.archive) continue;
    const fs::file_status st = it->symlink_status();
    const std::uintmax_t size = fs::is_regular_file(st) ? fs::file_size(p) : 0;
    // A folder's own time changes with its entries, which are compared anyway.
    const fs::file_time_type time = fs::is_regular_file(st) ? fs::last_write_time(p) : fs::file_time_type{};
    snapshot[p] = {static_cast<int>(st.type()), size, time};
  }
  if (ec) Fail("cannot list the machine root: " + ec.message());
  return snapshot;
}

// Empties the output folder; gives back permissions a run may have taken
// (a read-only folder) when the first attempt fails.
void ClearOutput(const Machine& m) {
  std::error_code ec;
  fs::remove_all(m.out, ec);
  if (!ec) return;
  for (auto it = fs::recursive_directory_iterator(m.out, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  ec.clear();
  fs::remove_all(m.out, ec);
  if (ec) Fail("cannot empty the output folder: " + ec.message());
}

void RemoveMachine() {
  if (machine == nullptr) return;
  win::machine::UseRootForTesting({});
  ClearOutput(*machine);
  std::error_code ec;
  fs::remove_all(machine->root, ec);
}

Machine& SetUpMachine() {
  if (machine != nullptr) return *machine;
  std::string pattern = (fs::temp_directory_path() / "vr_fuzz_walk_XXXXXX").string();
  if (::mkdtemp(pattern.data()) == nullptr) Fail("mkdtemp failed");
  machine = new Machine;
  machine->root = fs::canonical(pattern);
  win::machine::UseRootForTesting(machine->root);
  // Drive Z: is the host's whole file system unless mapped; map it inside.
  fs::create_directories(machine->root / "drive_z" / "host");
  fs::create_directory_symlink("../drive_z", machine->root / "dosdevices" / "z:");
  std::ofstream(machine->root / "drive_c" / "Windows" / "sentinel.ini") << "[Sentinel]\nKeep=1\n";
  std::ofstream(machine->root / "drive_z" / "host" / "sentinel.txt") << "outside the output folder\n";
  machine->archive = machine->root / "drive_c" / "in.zip";
  machine->out = machine->root / "drive_c" / "out";
  machine->before = TakeSnapshot(*machine);
  std::atexit(RemoveMachine);
  return *machine;
}

// What the host saw of one run: its events, and the files it left.
struct Seen {
  std::vector<std::string> events;
  std::map<fs::path, std::string> files;
  bool operator==(const Seen&) const = default;
};

// One run over the archive with `decoders` decoder threads ahead of it;
// false when detection failed.
bool RunOnce(Machine& m, int decoders, Seen& seen) {
  ClearOutput(m);
  // Unit-wide state left by the previous run would make runs depend on
  // their order.
  orv::Gbls().SfxBaseOffset = 0;
  orv::TUnZIP zip;
  zip.SetDecodersAhead(decoders);
  zip.SetZipCmntBufSize(2000);  // the wizard's setting
  zip.SetFileSpec("*.*");
  zip.SetPasswords({"fuzz"});
  auto& events = seen.events;
  zip.OnError = [&](orv::TObject*, const std::string& FN, const std::string& MsgEx, const std::string&,
                    std::int32_t ECode) { events.push_back("Error " + FN + " " + MsgEx + " " + std::to_string(ECode)); };
  zip.OnFileExists = [&](orv::TObject*, const std::string& FN, orv::TDateTime, bool& Accept) {
    events.push_back("Exists " + FN);
    Accept = true;
  };
  zip.OnBegin = [&](orv::TObject*, const std::string& FN, std::int32_t RecNum, bool&) {
    events.push_back("Begin " + FN + " " + std::to_string(RecNum));
  };
  zip.OnProgress = [&](orv::TObject*, const std::string& FN, std::uint8_t Progress) {
    events.push_back("Progress " + FN + " " + std::to_string(Progress));
  };
  zip.OnEnd = [&](orv::TObject*, const std::string& FN, bool CRC_PASS) {
    events.push_back("End " + FN + (CRC_PASS ? " pass" : " fail"));
  };
  try {
    zip.SetArchiveFile("C:\\in.zip");
  } catch (const std::exception&) {
    return false;  // a failed read during detection reaches the host as an exception
  }
  zip.SetExtractDir("C:\\out");
  zip.Activate();
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(m.out, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file(ec)) continue;
    std::ifstream in(it->path(), std::ios::binary);
    seen.files[it->path()] = std::string(std::istreambuf_iterator<char>(in), {});
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Machine& m = SetUpMachine();
  ClearOutput(m);
  {
    std::ofstream file(m.archive, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!file) Fail("cannot write the archive file");
  }
  Seen alone, ahead;
  if (!RunOnce(m, 0, alone)) return 0;
  RunOnce(m, 1, ahead);
  if (ahead.events != alone.events) Fail("the events differ with a decoder ahead of the run");
  if (ahead.files != alone.files) Fail("the files differ with a decoder ahead of the run");

  if (TakeSnapshot(m) != m.before) Fail("the run changed the machine outside its output folder");
  std::ifstream in(m.archive, std::ios::binary);
  const std::vector<char> archive((std::istreambuf_iterator<char>(in)), {});
  if (archive.size() != size || !std::equal(archive.begin(), archive.end(), reinterpret_cast<const char*>(data))) {
    Fail("the run changed the archive file");
  }
  return 0;
}
