// Where the emulated machine lives, how its folder is laid out, its drive
// letters and its settings.
//
// The layout is made with operations that tolerate a second process doing the
// same at the same moment: folders and the c: link are created unless they
// exist, and the settings file is written under a private name and then
// linked into place, which fails harmlessly when another process won.
// Every switch of the root bumps a generation counter that the other units
// of the layer compare against to drop what they cached.
#include "platform/MachineRoot.h"

#include "platform/posix/FolderCache.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <system_error>

namespace win::machine {

namespace fs = std::filesystem;

namespace {

constexpr DWORD kDefaultPlatformId = VER_PLATFORM_WIN32_NT;
constexpr UINT kDefaultOemCodePage = 437;
constexpr const char* kSettingsFile = "machine.ini";

struct Settings {
  DWORD platform_id = kDefaultPlatformId;
  UINT oem_code_page = kDefaultOemCodePage;
};

struct RootState {
  std::mutex mutex;
  std::optional<fs::path> testing_root;
  std::set<fs::path> laid_out;  // roots whose layout this process has ensured
  std::optional<Settings> settings;
  std::uint64_t settings_generation = 0;
};

RootState& State() {
  static RootState state;
  return state;
}

std::atomic<std::uint64_t> generation{1};

fs::path DefaultRoot() {
  if (const char* root = std::getenv("VR_SETUP_ROOT"); root != nullptr && *root != '\0') return fs::path(root);
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && *data == '/') {
    return fs::path(data) / "vr_setup";
  }
  const char* home = std::getenv("HOME");
  return fs::path(home != nullptr && *home != '\0' ? home : "/tmp") / ".local" / "share" / "vr_setup";
}

// A name no other process or thread uses for a file being prepared in `folder`.
fs::path PrivateName(const fs::path& folder, const char* stem) {
  static std::atomic<unsigned> counter{0};
  return folder / (std::string(stem) + ".tmp." + std::to_string(::getpid()) + "." + std::to_string(++counter));
}

std::string SettingsText(const Settings& s) {
  std::ostringstream out;
  out << "; Settings of the emulated Windows machine.\n"
      << "; PlatformId: 1 = Windows 95 family, 2 = NT family. OemCodePage: 437 or 850.\n"
      << "[Machine]\n"
      << "PlatformId=" << s.platform_id << "\n"
      << "OemCodePage=" << s.oem_code_page << "\n";
  return out.str();
}

bool WriteWhole(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
  out.flush();
  return static_cast<bool>(out);
}

void CreateSettingsIfMissing(const fs::path& root) {
  const fs::path target = root / kSettingsFile;
  std::error_code ec;
  if (fs::exists(fs::symlink_status(target, ec))) return;
  const fs::path temp = PrivateName(root, kSettingsFile);
  if (WriteWhole(temp, SettingsText(Settings{}))) {
    // link() refuses to replace, so a file another process put there first stays.
    (void)::link(temp.c_str(), target.c_str());
  }
  fs::remove(temp, ec);
}

void EnsureLayout(const fs::path& root) {
  std::error_code ec;
  for (const char* folder : {"drive_c/Windows/System", "drive_c/Windows/System32",
                             "drive_c/Windows/Start Menu/Programs", "drive_c/Program Files", "dosdevices"}) {
    fs::create_directories(root / folder, ec);
  }
  const fs::path c_link = root / "dosdevices" / "c:";
  if (!fs::exists(fs::symlink_status(c_link, ec))) fs::create_directory_symlink("../drive_c", c_link, ec);
  CreateSettingsIfMissing(root);
}

// REQUIRES: state.mutex held. Where the root is, whether it exists or not.
fs::path RootPathLocked(const RootState& state) { return state.testing_root ? *state.testing_root : DefaultRoot(); }

// REQUIRES: state.mutex held.
fs::path RootLocked(RootState& state) {
  fs::path root = RootPathLocked(state);
  if (state.laid_out.insert(root).second) {
    EnsureLayout(root);
    paths::cache::OneCall::Changed();
  }
  return root;
}

std::string Trim(std::string s) {
  const auto not_space = [](unsigned char c) { return c != ' ' && c != '\t' && c != '\r'; };
  s.erase(s.begin(), std::find_if(s.begin(), s.end(), not_space));
  s.erase(std::find_if(s.rbegin(), s.rend(), not_space).base(), s.end());
  return s;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::optional<unsigned long> ParseNumber(const std::string& text) {
  if (text.empty() || text.size() > 9 || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  return std::stoul(text);
}

Settings ReadSettings(const fs::path& root) {
  Settings s;
  std::ifstream in(root / kSettingsFile);
  std::string line;
  bool in_machine = false;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[') {
      in_machine = line.back() == ']' && EqualNoCase(Trim(line.substr(1, line.size() - 2)), "Machine");
      continue;
    }
    const auto eq = line.find('=');
    if (!in_machine || eq == std::string::npos) continue;
    const std::string key = Trim(line.substr(0, eq));
    std::string value = Trim(line.substr(eq + 1));
    if (const auto semicolon = value.find(';'); semicolon != std::string::npos) value = Trim(value.substr(0, semicolon));
    const auto number = ParseNumber(value);
    if (EqualNoCase(key, "PlatformId") && number && (*number == 1 || *number == 2)) {
      s.platform_id = static_cast<DWORD>(*number);
    } else if (EqualNoCase(key, "OemCodePage") && number && (*number == 437 || *number == 850)) {
      s.oem_code_page = static_cast<UINT>(*number);
    }
  }
  return s;
}

// REQUIRES: state.mutex held. Reading creates nothing: a root without a
// settings file has the default settings.
Settings& SettingsLocked(RootState& state) {
  const fs::path root = RootPathLocked(state);
  if (!state.settings || state.settings_generation != generation.load()) {
    state.settings = ReadSettings(root);
    state.settings_generation = generation.load();
  }
  return *state.settings;
}

// REQUIRES: state.mutex held.
void SaveSettingsLocked(RootState& state) {
  const fs::path root = RootLocked(state);
  const fs::path temp = PrivateName(root, kSettingsFile);
  std::error_code ec;
  if (WriteWhole(temp, SettingsText(*state.settings))) {
    fs::rename(temp, root / kSettingsFile, ec);
  }
  fs::remove(temp, ec);
}

}  // namespace

fs::path Root() {
  RootState& state = State();
  std::lock_guard lock(state.mutex);
  return RootLocked(state);
}

void UseRootForTesting(const fs::path& root) {
  RootState& state = State();
  std::lock_guard lock(state.mutex);
  if (root.empty()) {
    state.testing_root.reset();
  } else {
    state.testing_root = fs::absolute(root);
    state.laid_out.erase(*state.testing_root);
    RootLocked(state);
  }
  state.settings.reset();
  ++generation;
}

std::uint64_t Generation() { return generation.load(); }

fs::path RootPath() {
  RootState& state = State();
  std::lock_guard lock(state.mutex);
  return RootPathLocked(state);
}

std::optional<fs::path> DriveFolder(char letter) {
  // C: is the machine's own drive, and whoever asks for it may go on to
  // create files there, so it gets its layout now.
  if (letter == 'c' || letter == 'C') Root();
  return ExistingDriveFolder(letter);
}

std::optional<fs::path> ExistingDriveFolder(char letter) {
  const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
  if (lower < 'a' || lower > 'z') return std::nullopt;
  std::uint64_t epoch = 0;
  {
    paths::cache::Session session;
    if (auto known = session.KnownDrive(lower, epoch)) return *known;
  }
  const fs::path link = RootPath() / "dosdevices" / (std::string(1, lower) + ":");
  std::optional<fs::path> folder;
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(link, ec))) {
    if (lower == 'z') folder = fs::path("/");
  } else {
    fs::path target = fs::canonical(link, ec);
    if (!ec && fs::is_directory(target, ec)) folder = std::move(target);
  }
  paths::cache::Session session;
  session.RememberDrive(lower, folder, epoch);
  return folder;
}

std::string StartMenuProgramsPath() { return "C:\\Windows\\Start Menu\\Programs"; }

DWORD PlatformId() {
  RootState& state = State();
  std::lock_guard lock(state.mutex);
  return SettingsLocked(state).platform_id;
}

void SetPlatformId(DWORD id) {
  RootState& state = State();
  std::lock_guard lock(state.mutex);
  SettingsLocked(state).platform_id = (id == 1 || id == 2) ? id : kDefaultPlatformId;
  SaveSettingsLocked(state);
}

UINT OemCodePage() {
  RootState& state = State();
  std::lock_guard lock(state.mutex);
  return SettingsLocked(state).oem_code_page;
}

void SetOemCodePage(UINT cp) {
  RootState& state = State();
  std::lock_guard lock(state.mutex);
  SettingsLocked(state).oem_code_page = (cp == 437 || cp == 850) ? cp : kDefaultOemCodePage;
  SaveSettingsLocked(state);
}

}  // namespace win::machine
