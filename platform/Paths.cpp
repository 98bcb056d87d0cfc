// Windows paths to host paths and back.
//
// ".." is applied to the Windows path before anything touches the host, and
// never climbs above the drive's root. A symbolic link met on the way inside
// a drive (other than Z:, which is the whole host) must lead to a place
// inside that drive's folder; a link that leads out, or nowhere, makes the
// path unusable. Between this check and the use of the path another process
// could swap a link: the layer guards against mistakes, not against a hostile
// user of the same account.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "platform/MachineRoot.h"
#include "platform/Paths.h"
#include "platform/Utf8.h"

namespace win::paths {

namespace fs = std::filesystem;

// ---------------------------------------------------------------------------
// Case folding
// ---------------------------------------------------------------------------

namespace {

char32_t FoldCodePoint(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 32;
  if (c < 0x80) return c;
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 32;     // Latin-1 capitals
  if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) return c + 32;  // Greek capitals
  if (c >= 0x410 && c <= 0x42F) return c + 32;                // Cyrillic capitals
  if (c >= 0x400 && c <= 0x40F) return c + 80;                // Cyrillic capitals with marks
  return c;
}

}  // namespace

std::string FoldCase(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (std::size_t i = 0; i < name.size();) {
    const auto b0 = static_cast<unsigned char>(name[i]);
    // Only two- and three-byte sequences can hold letters we fold; anything
    // else, valid or not, passes through byte by byte.
    if ((b0 & 0xE0) == 0xC0 && i + 1 < name.size() && (static_cast<unsigned char>(name[i + 1]) & 0xC0) == 0x80) {
      const char32_t c = (static_cast<char32_t>(b0 & 0x1F) << 6) | (name[i + 1] & 0x3F);
      if (c >= 0x80) {
        AppendUtf8(out, FoldCodePoint(c));
        i += 2;
        continue;
      }
    }
    out += static_cast<char>(b0 < 0x80 ? static_cast<unsigned char>(FoldCodePoint(b0)) : b0);
    ++i;
  }
  return out;
}

bool EqualNoCase(std::string_view a, std::string_view b) { return FoldCase(a) == FoldCase(b); }

// ---------------------------------------------------------------------------
// Windows paths
// ---------------------------------------------------------------------------

std::string WindowsPath::Text() const {
  std::string text{drive, ':', '\\'};
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i > 0) text += '\\';
    text += components[i];
  }
  return text;
}

namespace {

bool IsForbiddenInName(unsigned char c) { return c < 0x20 || std::strchr("<>:\"|?*", c) != nullptr; }

bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

}  // namespace

DWORD MakeAbsolute(std::string_view windows_path, WindowsPath& out) {
  std::string path(windows_path);
  std::replace(path.begin(), path.end(), '/', '\\');
  if (path.empty() || path.starts_with("\\\\")) return ERROR_PATH_NOT_FOUND;

  std::string_view rest = path;
  if (path.size() >= 2 && path[1] == ':') {
    if (!IsLetter(path[0])) return ERROR_INVALID_NAME;
    const char drive = Upper(path[0]);
    rest.remove_prefix(2);
    if (!rest.starts_with('\\')) {
      // "C:name" is relative to the current directory when it is on C:, as
      // Windows keeps one per drive; the others start at their root here.
      WindowsPath cwd = CurrentDirectory();
      out = cwd.drive == drive ? cwd : WindowsPath{drive, {}};
    } else {
      out = WindowsPath{drive, {}};
    }
  } else if (path.starts_with('\\')) {
    out = WindowsPath{CurrentDirectory().drive, {}};
  } else {
    out = CurrentDirectory();
  }

  while (!rest.empty()) {
    const std::size_t sep = rest.find('\\');
    std::string component(rest.substr(0, sep));
    rest = sep == std::string_view::npos ? std::string_view{} : rest.substr(sep + 1);
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      if (out.components.empty()) return ERROR_ACCESS_DENIED;
      out.components.pop_back();
      continue;
    }
    // Windows drops trailing dots and spaces from a name ("file." is "file").
    while (!component.empty() && (component.back() == '.' || component.back() == ' ')) component.pop_back();
    if (component.empty()) return ERROR_INVALID_NAME;
    if (std::any_of(component.begin(), component.end(),
                    [](char c) { return IsForbiddenInName(static_cast<unsigned char>(c)); })) {
      return ERROR_INVALID_NAME;
    }
    out.components.push_back(std::move(component));
  }
  return ERROR_SUCCESS;
}

namespace {

bool Within(const fs::path& path, const fs::path& folder) {
  if (folder == "/") return true;
  auto [f, p] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return f == folder.end();
}

// The name of the entry of `folder` that matches `name`: the exact name when
// it exists, else the first entry equal without regard to case.
std::optional<std::string> FindEntry(const fs::path& folder, const std::string& name) {
  struct stat st;
  if (::lstat((folder / name).c_str(), &st) == 0) return name;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return std::nullopt;
  const std::string folded = FoldCase(name);
  std::optional<std::string> found;
  while (const dirent* entry = ::readdir(dir)) {
    if (FoldCase(entry->d_name) == folded) {
      found = entry->d_name;
      break;
    }
  }
  ::closedir(dir);
  return found;
}

}  // namespace

Resolution Resolve(std::string_view windows_path) {
  Resolution r;
  r.error = MakeAbsolute(windows_path, r.windows);
  if (r.error != ERROR_SUCCESS) return r;
  const std::optional<fs::path> folder = machine::DriveFolder(r.windows.drive);
  if (!folder) {
    r.error = ERROR_PATH_NOT_FOUND;
    return r;
  }
  const bool confined = *folder != "/";
  fs::path host = *folder;
  bool existing = true;
  for (const std::string& component : r.windows.components) {
    std::optional<std::string> actual = existing ? FindEntry(host, component) : std::nullopt;
    if (!actual) {
      existing = false;
      host /= component;
      continue;
    }
    host /= *actual;
    struct stat st;
    if (confined && ::lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
      std::error_code ec;
      const fs::path target = fs::canonical(host, ec);
      if (ec || !Within(target, *folder)) {
        r.error = ERROR_ACCESS_DENIED;
        return r;
      }
    }
  }
  r.host = std::move(host);
  return r;
}

Resolution ResolveFolderOf(std::string_view windows_path, std::string& last_component) {
  std::string path(windows_path);
  std::replace(path.begin(), path.end(), '/', '\\');
  const std::size_t sep = path.rfind('\\');
  std::string folder;
  if (sep != std::string::npos) {
    folder = path.substr(0, sep + 1);
    last_component = path.substr(sep + 1);
  } else if (path.size() >= 2 && path[1] == ':') {
    folder = path.substr(0, 2);
    last_component = path.substr(2);
  } else {
    folder = ".";
    last_component = path;
  }
  Resolution r = Resolve(folder);
  if (r.error == ERROR_SUCCESS && last_component.empty()) r.error = ERROR_FILE_NOT_FOUND;
  return r;
}

// ---------------------------------------------------------------------------
// Current directory and start folder
// ---------------------------------------------------------------------------

const fs::path& StartFolder() {
  static const fs::path folder = [] {
    std::error_code ec;
    fs::path cwd = fs::current_path(ec);
    return ec ? fs::path("/") : cwd;
  }();
  return folder;
}

namespace {

// Captures the start folder while the program is starting, before anything
// could change the host's working directory.
[[maybe_unused]] const fs::path& start_folder_at_load = StartFolder();

struct CurrentDirectoryState {
  std::mutex mutex;
  std::uint64_t generation = 0;  // of the machine root the directory belongs to
  WindowsPath path;
};

CurrentDirectoryState& CwdState() {
  static CurrentDirectoryState state;
  return state;
}

WindowsPath StartDirectory() {
  WindowsPath start;
  const std::string text = machine::WindowsPathOf(StartFolder());
  if (text.empty() || MakeAbsolute(text, start) != ERROR_SUCCESS) return WindowsPath{'C', {}};
  return start;
}

}  // namespace

WindowsPath CurrentDirectory() {
  CurrentDirectoryState& state = CwdState();
  const std::uint64_t generation = machine::Generation();
  {
    std::lock_guard lock(state.mutex);
    if (state.generation == generation) return state.path;
  }
  // Computed outside the lock: it asks the machine root for drives.
  WindowsPath start = StartDirectory();
  std::lock_guard lock(state.mutex);
  if (state.generation != generation) {
    state.path = std::move(start);
    state.generation = generation;
  }
  return state.path;
}

void SetCurrentDirectory(const WindowsPath& path) {
  CurrentDirectoryState& state = CwdState();
  const std::uint64_t generation = machine::Generation();
  std::lock_guard lock(state.mutex);
  state.path = path;
  state.generation = generation;
}

DWORD CopyOut(const std::string& text, char* buffer, DWORD size) {
  if (buffer != nullptr && size > text.size()) {
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return static_cast<DWORD>(text.size());
  }
  if (buffer != nullptr && size > 0) buffer[0] = '\0';
  return static_cast<DWORD>(text.size() + 1);
}

}  // namespace win::paths

// ---------------------------------------------------------------------------
// The machine's public mapping
// ---------------------------------------------------------------------------

namespace win::machine {

namespace fs = std::filesystem;

std::optional<fs::path> HostPath(std::string_view windows_path) {
  paths::Resolution r = paths::Resolve(windows_path);
  if (r.error != ERROR_SUCCESS) return std::nullopt;
  return std::move(r.host);
}

std::string WindowsPathOf(const fs::path& host_path) {
  std::error_code ec;
  fs::path path = fs::weakly_canonical(fs::absolute(host_path, ec), ec);
  if (ec) path = fs::absolute(host_path, ec).lexically_normal();

  char best_drive = 0;
  fs::path best_folder;
  std::size_t best_length = 0;
  auto consider = [&](char letter) {
    // A host path inside drive C: exists only once the root is laid out, so
    // mapping a path never needs to create the root.
    const std::optional<fs::path> folder = ExistingDriveFolder(letter);
    if (!folder) return;
    const std::size_t length = folder->native().size();
    if (paths::Within(path, *folder) && (best_drive == 0 || length > best_length)) {
      best_drive = letter;
      best_folder = *folder;
      best_length = length;
    }
  };
  for (char letter = 'a'; letter <= 'z'; ++letter) consider(letter);
  if (best_drive == 0) return {};

  std::string text{paths::Upper(best_drive), ':', '\\'};
  bool first = true;
  for (const fs::path& part : path.lexically_relative(best_folder)) {
    if (part.empty() || part == ".") continue;  // a trailing '/' or the drive's folder itself
    if (!first) text += '\\';
    text += part.native();
    first = false;
  }
  return text;
}

}  // namespace win::machine
