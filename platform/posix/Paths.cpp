// Windows paths to host paths and back.
//
// Existing components keep the spelling they have on the host. The folders
// on the way are looked up in the folder cache (FolderCache.h), so a path
// costs no host call per component once its folders are known, and a name
// missing from a large folder costs no reading of the folder.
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

#include "platform/posix/FolderCache.h"
#include "platform/MachineRoot.h"
#include "platform/posix/Paths.h"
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
// it exists, else the first entry equal without regard to case. Used where
// the folder cache is not available.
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

using Entered = cache::Session::Entered;

// The two ways of looking at folders: through the cache, or with host calls
// every time.
struct CachedFolders {
  cache::Session& session;
  std::optional<std::string> Find(const std::string& host, const std::string& name) {
    return session.Find(host, name);
  }
  Entered Enter(const std::string& host, bool& link) { return session.Enter(host, link); }
};

struct UncachedFolders {
  std::optional<std::string> Find(const std::string& host, const std::string& name) {
    return FindEntry(host, name);
  }
  Entered Enter(const std::string& host, bool& link) {
    struct stat st;
    if (::lstat(host.c_str(), &st) != 0) return Entered::kNoFolder;
    link = S_ISLNK(st.st_mode);
    return Entered::kFolder;  // not a folder: the next component is not found
  }
};

void Append(std::string& host, const std::string& name) {
  if (host.back() != '/') host += '/';
  host += name;
}

bool LeadsInto(const std::string& link, const std::string& folder) {
  std::error_code ec;
  const fs::path target = fs::canonical(link, ec);
  if (ec) return false;
  const fs::path inside = fs::canonical(folder, ec);
  return !ec && Within(target, inside);
}

// Finds the host spelling of each existing component of `r.windows` below
// the drive's folder. Links met on the way must lead inside the drive's
// folder on a confined drive and, from component `below` on (the
// components inside an output folder), inside the output folder; the last
// component is held to that only when it is an output folder itself
// (`last_is_folder`). False when the cache cannot serve this path.
template <typename Folders>
bool Walk(Folders folders, Resolution& r, const fs::path& drive_folder, std::size_t below, bool last_is_folder) {
  const bool confined = drive_folder != "/";
  const std::vector<std::string>& components = r.windows.components;
  std::string host = drive_folder.string();
  std::string output_host = below == 0 ? host : std::string();
  bool existing = true;
  bool drive_link = false;
  switch (folders.Enter(host, drive_link)) {
    case Entered::kFolder: break;
    case Entered::kNoFolder: r.error = ERROR_PATH_NOT_FOUND; return true;
    case Entered::kUnavailable: return false;
  }
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (!existing) {
      Append(host, components[i]);
      continue;
    }
    const std::optional<std::string> actual = folders.Find(host, components[i]);
    if (!actual) {
      existing = false;
      r.absent = i + 1 == components.size();
      Append(host, components[i]);
      continue;
    }
    Append(host, *actual);
    const bool last = i + 1 == components.size();
    bool link = false;
    if (!last) {
      const Entered entered = folders.Enter(host, link);
      if (entered == Entered::kUnavailable) return false;
      if (entered == Entered::kNoFolder) {
        existing = false;
        struct stat st;
        link = ::lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
      }
    } else if (confined || last_is_folder) {
      struct stat st;
      link = ::lstat(host.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    }
    if (link && confined && !LeadsInto(host, drive_folder.string())) {
      r.error = ERROR_ACCESS_DENIED;
      return true;
    }
    if (link && (!last || last_is_folder) && i >= below && below != std::string::npos &&
        !LeadsInto(host, output_host)) {
      r.error = ERROR_ACCESS_DENIED;
      return true;
    }
    if (i + 1 == below) output_host = host;
  }
  r.host = std::move(host);
  return true;
}

// How many components of `path` lie above the output folder `folder`:
// npos when `path` is not below it.
std::size_t DepthBelow(const WindowsPath& path, const WindowsPath* folder) {
  if (folder == nullptr || folder->drive != path.drive || folder->components.size() >= path.components.size()) {
    return std::string::npos;
  }
  for (std::size_t i = 0; i < folder->components.size(); ++i) {
    if (!EqualNoCase(folder->components[i], path.components[i])) return std::string::npos;
  }
  return folder->components.size();
}

Resolution ResolveWithin(std::string_view windows_path, const WindowsPath* output_folder, bool last_is_folder) {
  Resolution r;
  r.error = MakeAbsolute(windows_path, r.windows);
  if (r.error != ERROR_SUCCESS) return r;
  const std::size_t below = DepthBelow(r.windows, output_folder);
  const char letter = static_cast<char>(r.windows.drive - 'A' + 'a');
  std::optional<fs::path> folder;
  for (int attempt = 0; attempt < 2; ++attempt) {
    {
      // Usually all of it under one hold of the cache.
      cache::Session session;
      std::uint64_t epoch = 0;
      std::optional<std::optional<fs::path>> known = session.KnownDrive(letter, epoch);
      if (known && !*known) {
        r.error = ERROR_PATH_NOT_FOUND;
        return r;
      }
      if (known && session.usable() && Walk(CachedFolders{session}, r, **known, below, last_is_folder)) return r;
      if (known) {
        folder = *known;
        break;
      }
    }
    if (attempt == 0) {
      folder = machine::DriveFolder(r.windows.drive);
      if (!folder) {
        r.error = ERROR_PATH_NOT_FOUND;
        return r;
      }
    }
  }
  r.error = ERROR_SUCCESS;
  r.absent = false;
  Walk(UncachedFolders{}, r, *folder, below, last_is_folder);
  return r;
}

}  // namespace

Resolution Resolve(std::string_view windows_path) { return ResolveWithin(windows_path, nullptr, false); }

namespace {

Resolution ResolveOutputPath(std::string_view windows_path, std::string_view output_folder, bool last_is_folder) {
  WindowsPath folder;
  if (MakeAbsolute(output_folder, folder) != ERROR_SUCCESS) return ResolveWithin(windows_path, nullptr, false);
  return ResolveWithin(windows_path, &folder, last_is_folder);
}

}  // namespace

Resolution ResolveOutput(std::string_view windows_path, std::string_view output_folder) {
  return ResolveOutputPath(windows_path, output_folder, false);
}

Resolution ResolveOutputFolder(std::string_view windows_path, std::string_view output_folder) {
  return ResolveOutputPath(windows_path, output_folder, true);
}

std::optional<std::vector<std::string>> NamesFolding(const std::filesystem::path& folder, const std::string& folded) {
  cache::Session session;
  if (!session.usable()) return std::nullopt;
  bool link = false;
  if (session.Enter(folder.string(), link) != Entered::kFolder) return std::nullopt;
  return session.NamesFolding(folder.string(), folded);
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
