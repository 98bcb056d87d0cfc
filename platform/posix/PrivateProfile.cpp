// Settings files (private profiles) with the semantics Windows gives them.
//
// The file is kept as its lines: a read finds the section and key (without
// regard to case) among them, and a write changes, inserts or removes the one
// line concerned and writes every other line back byte for byte, comments and
// line endings included. A write goes to a temporary file beside the target,
// which is flushed to disk and renamed over it, so a reader never sees half a
// file. A file or folder without write permission is read-only, as the file
// attributes report it, even for a process that could override that.
//
// Windows serialises the profile functions, so a write never loses another's
// update. Here every write (read, change, save) holds an exclusive flock on
// profile.lock in the machine root, one lock for every settings file of the
// machine, as the registry holds registry.lock; readers need none. Under the
// lock no other writer is saving, so temporary files beside the target are
// leftovers of a writer that died mid-save, and the write removes them.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "platform/posix/AtomicFile.h"
#include "platform/posix/LastError.h"
#include "platform/MachineRoot.h"
#include "platform/posix/Paths.h"
#include "platform/Windows.h"

namespace win {

namespace {

BOOL Fail(DWORD error) {
  SetLastError(error);
  return FALSE;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// A bare name ("vr.ini") lives in the Windows folder; anything with a folder
// or drive in it is an ordinary Windows path.
paths::Resolution ResolveProfile(LPCSTR file_name) {
  std::string name = file_name;
  if (name.find_first_of("\\/:") == std::string::npos) {
    char windows[MAX_PATH];
    UINT length = GetWindowsDirectoryA(windows, sizeof windows);
    if (length > 0 && length < sizeof windows) name = std::string(windows, length) + '\\' + name;
  }
  return paths::Resolve(name);
}

// ---------------------------------------------------------------------------
// The file as lines
// ---------------------------------------------------------------------------

struct Line {
  std::string text;  // without its line ending
  std::string ending;  // "\r\n", "\n" or "" for a last line without one
};

struct Profile {
  std::vector<Line> lines;
  std::string newline = "\r\n";  // for lines this layer adds
};

std::vector<Line> SplitLines(std::string_view text) {
  std::vector<Line> lines;
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    std::string ending = end == std::string_view::npos ? "" : "\n";
    if (!line.empty() && line.back() == '\r' && !ending.empty()) {
      line.remove_suffix(1);
      ending = "\r\n";
    }
    lines.push_back(Line{std::string(line), ending});
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

// The section name of a "[name]" line.
std::optional<std::string_view> SectionOf(std::string_view line) {
  line = Trim(line);
  if (!line.starts_with('[')) return std::nullopt;
  std::size_t close = line.find(']');
  return Trim(line.substr(1, close == std::string_view::npos ? std::string_view::npos : close - 1));
}

// The key of a "key=value" line; comments (';') and lines without '=' have none.
std::optional<std::string_view> KeyOf(std::string_view line) {
  std::string_view trimmed = Trim(line);
  if (trimmed.empty() || trimmed.front() == ';') return std::nullopt;
  std::size_t equals = trimmed.find('=');
  if (equals == std::string_view::npos) return std::nullopt;
  return Trim(trimmed.substr(0, equals));
}

std::string_view ValueOf(std::string_view line) {
  std::string_view value = Trim(line.substr(line.find('=') + 1));
  // A value in matching quotes is given without them.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front()) {
    value = value.substr(1, value.size() - 2);
  }
  return value;
}

// Lines [begin, end) of the first section named `section`; nullopt when the
// file has no such section. begin is the header line.
std::optional<std::pair<std::size_t, std::size_t>> FindSection(const Profile& p, std::string_view section) {
  for (std::size_t i = 0; i < p.lines.size(); ++i) {
    auto name = SectionOf(p.lines[i].text);
    if (!name || !paths::EqualNoCase(*name, section)) continue;
    std::size_t end = i + 1;
    while (end < p.lines.size() && !SectionOf(p.lines[end].text)) ++end;
    return std::make_pair(i, end);
  }
  return std::nullopt;
}

std::optional<std::size_t> FindKey(const Profile& p, std::pair<std::size_t, std::size_t> section, std::string_view key) {
  for (std::size_t i = section.first + 1; i < section.second; ++i) {
    auto name = KeyOf(p.lines[i].text);
    if (name && paths::EqualNoCase(*name, key)) return i;
  }
  return std::nullopt;
}

// Reads the file; false with the error when it cannot be read (a missing
// file is an empty profile).
bool Load(const std::filesystem::path& host, Profile& p, DWORD& error) {
  int fd = ::open(host.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return true;
    error = ErrorFromWriteErrno(errno);
    return false;
  }
  std::string text;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      error = ERROR_READ_FAULT;
      ::close(fd);
      return false;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  p.lines = SplitLines(text);
  if (text.find('\n') != std::string::npos && text.find("\r\n") == std::string::npos) p.newline = std::string(1, '\n');
  return true;
}

bool Writable(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0; }

DWORD Save(const std::filesystem::path& host, const Profile& p) {
  struct stat folder {};
  if (::stat(host.parent_path().c_str(), &folder) != 0) return ErrorFromWriteErrno(errno);
  if (!Writable(folder)) return ERROR_ACCESS_DENIED;
  mode_t mode = 0644;
  struct stat existing {};
  if (::stat(host.c_str(), &existing) == 0) {
    if (S_ISDIR(existing.st_mode) || !Writable(existing)) return ERROR_ACCESS_DENIED;
    mode = existing.st_mode & 07777;
  }

  std::string text;
  for (const Line& line : p.lines) text += line.text + line.ending;
  // The rewrite keeps the file's own permissions, whatever the umask.
  return ReplaceFileAtomically(host, text, {.temp = HiddenTempBeside(host), .mode = mode, .exact_mode = true});
}

// The machine-wide writers' lock, held from construction to destruction.
class WriterLock {
 public:
  WriterLock() {
    fd_ = ::open((machine::Root() / "profile.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd_ < 0) {
      error_ = ErrorFromWriteErrno(errno);
      return;
    }
    while (::flock(fd_, LOCK_EX) != 0) {
      if (errno == EINTR) continue;
      error_ = ErrorFromWriteErrno(errno);
      break;
    }
  }
  ~WriterLock() {
    if (fd_ >= 0) ::close(fd_);  // releases the lock
  }
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;

  // ERROR_SUCCESS when the lock is held.
  DWORD Error() const { return error_; }

 private:
  int fd_ = -1;
  DWORD error_ = ERROR_SUCCESS;
};

// Removes the temporary files that dead writers left beside `host`: the
// names HiddenTempBeside gives, ".<name>.<pid>.tmp". REQUIRES: the writers'
// lock is held.
void RemoveLeftovers(const std::filesystem::path& host) {
  const std::string prefix = '.' + host.filename().string() + '.';
  constexpr std::string_view kSuffix = ".tmp";
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(host.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.size() <= prefix.size() + kSuffix.size() || !name.starts_with(prefix) || !name.ends_with(kSuffix))
      continue;
    const std::string_view pid(name.data() + prefix.size(), name.size() - prefix.size() - kSuffix.size());
    if (pid.find_first_not_of("0123456789") == std::string_view::npos) std::filesystem::remove(entry.path(), ec);
  }
}

// Copies a list of names, each zero-terminated, plus a final zero, the way
// the Windows functions do when the buffer is too small: cut, still doubly
// terminated, returning size - 2.
DWORD CopyList(const std::vector<std::string>& names, LPSTR buffer, DWORD size) {
  std::string list;
  for (const std::string& name : names) list += name + '\0';
  if (size < 2) {
    if (size == 1) buffer[0] = '\0';
    return 0;
  }
  if (list.size() + 1 <= size) {
    std::memcpy(buffer, list.data(), list.size());
    buffer[list.size()] = '\0';
    if (list.empty()) buffer[1] = '\0';
    return static_cast<DWORD>(list.size());
  }
  std::memcpy(buffer, list.data(), size - 2);
  buffer[size - 2] = '\0';
  buffer[size - 1] = '\0';
  return size - 2;
}

DWORD CopyValue(std::string_view value, LPSTR buffer, DWORD size) {
  if (size == 0) return 0;
  const std::size_t n = std::min<std::size_t>(value.size(), size - 1);
  std::memcpy(buffer, value.data(), n);
  buffer[n] = '\0';
  return static_cast<DWORD>(n);
}

}  // namespace

DWORD GetPrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR default_value, LPSTR buffer, DWORD size,
                               LPCSTR file_name) {
  if (buffer == nullptr || file_name == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Windows drops trailing blanks of the default.
  std::string_view fallback = default_value ? default_value : "";
  while (!fallback.empty() && fallback.back() == ' ') fallback.remove_suffix(1);

  Profile p;
  DWORD error = ERROR_SUCCESS;
  paths::Resolution where = ResolveProfile(file_name);
  if (where.error != ERROR_SUCCESS || !Load(where.host, p, error)) {
    SetLastError(where.error != ERROR_SUCCESS ? where.error : error);
    p.lines.clear();
  } else if (p.lines.empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
  }

  if (section == nullptr) {
    std::vector<std::string> names;
    for (const Line& line : p.lines) {
      if (auto name = SectionOf(line.text)) names.emplace_back(*name);
    }
    return CopyList(names, buffer, size);
  }
  auto found = FindSection(p, section);
  if (key == nullptr) {
    std::vector<std::string> names;
    for (std::size_t i = found ? found->first + 1 : 0; found && i < found->second; ++i) {
      if (auto name = KeyOf(p.lines[i].text)) names.emplace_back(*name);
    }
    return CopyList(names, buffer, size);
  }
  std::optional<std::size_t> line = found ? FindKey(p, *found, key) : std::nullopt;
  return CopyValue(line ? ValueOf(p.lines[*line].text) : fallback, buffer, size);
}

BOOL WritePrivateProfileStringA(LPCSTR section, LPCSTR key, LPCSTR value, LPCSTR file_name) {
  if (section == nullptr || file_name == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  paths::Resolution where = ResolveProfile(file_name);
  if (where.error != ERROR_SUCCESS) return Fail(where.error);
  const WriterLock lock;
  if (lock.Error() != ERROR_SUCCESS) return Fail(lock.Error());
  RemoveLeftovers(where.host);
  Profile p;
  DWORD error = ERROR_SUCCESS;
  if (!Load(where.host, p, error)) return Fail(error);

  auto found = FindSection(p, section);
  if (key == nullptr) {  // remove the whole section
    if (!found) return TRUE;
    p.lines.erase(p.lines.begin() + static_cast<long>(found->first), p.lines.begin() + static_cast<long>(found->second));
  } else if (value == nullptr) {  // remove the key
    std::optional<std::size_t> line = found ? FindKey(p, *found, key) : std::nullopt;
    if (!line) return TRUE;
    p.lines.erase(p.lines.begin() + static_cast<long>(*line));
  } else if (!found) {
    // A new section goes at the end, after a blank line.
    if (!p.lines.empty()) {
      if (p.lines.back().ending.empty()) p.lines.back().ending = p.newline;
      if (!Trim(p.lines.back().text).empty()) p.lines.push_back(Line{"", p.newline});
    }
    p.lines.push_back(Line{"[" + std::string(section) + "]", p.newline});
    p.lines.push_back(Line{std::string(key) + "=" + value, p.newline});
  } else if (auto line = FindKey(p, *found, key)) {
    // Replaced in place, under the key's spelling in the file.
    p.lines[*line].text = std::string(*KeyOf(p.lines[*line].text)) + "=" + value;
  } else {
    // A new key follows the section's last non-blank line.
    std::size_t at = found->second;
    while (at > found->first + 1 && Trim(p.lines[at - 1].text).empty()) --at;
    if (p.lines[at - 1].ending.empty()) p.lines[at - 1].ending = p.newline;
    p.lines.insert(p.lines.begin() + static_cast<long>(at), Line{std::string(key) + "=" + value, p.newline});
  }
  if (DWORD saved = Save(where.host, p); saved != ERROR_SUCCESS) return Fail(saved);
  return TRUE;
}

}  // namespace win
