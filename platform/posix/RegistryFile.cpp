// The registry file: its text format and its locked, atomic rewrite; see
// RegistryFile.h.
#include "platform/posix/RegistryFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>

#include "platform/posix/AtomicFile.h"
#include "platform/posix/LastError.h"
#include "platform/MachineRoot.h"
#include "platform/posix/Paths.h"

namespace win::registry {

namespace {

constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kFileName = "registry.reg";
constexpr std::string_view kLockName = "registry.lock";
constexpr std::string_view kTempSuffix = ".tmp";

bool IsHiveRoot(std::string_view path) {
  return paths::EqualNoCase(path, "HKEY_CURRENT_USER") || paths::EqualNoCase(path, "HKEY_LOCAL_MACHINE");
}

// True when `path` names `ancestor` itself or a key below it.
bool IsAtOrBelow(std::string_view path, std::string_view ancestor) {
  if (path.size() < ancestor.size()) return false;
  if (path.size() > ancestor.size() && path[ancestor.size()] != '\\') return false;
  return paths::EqualNoCase(path.substr(0, ancestor.size()), ancestor);
}

// As a failed save of any file reports it, except that the registry has
// always reported a folder in the way of its files as a write fault rather
// than a refusal.
DWORD ErrorOf(int error) { return error == EISDIR ? ERROR_WRITE_FAULT : ErrorFromWriteErrno(error); }

// ---------------------------------------------------------------------------
// Text format
// ---------------------------------------------------------------------------

std::string Quote(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  return out + '"';
}

// Reads a quoted text starting at line[pos] == '"'; leaves pos after the
// closing quote. False when the quote is not closed.
bool Unquote(std::string_view line, std::size_t& pos, std::string& out) {
  out.clear();
  for (++pos; pos < line.size(); ++pos) {
    char c = line[pos];
    if (c == '"') {
      ++pos;
      return true;
    }
    if (c == '\\' && pos + 1 < line.size()) {
      char next = line[++pos];
      out += next == 'n' ? '\n' : next == 'r' ? '\r' : next;
    } else {
      out += c;
    }
  }
  return false;
}

std::string_view TrimLeft(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

std::string_view Trim(std::string_view s) {
  s = TrimLeft(s);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

bool AllHex(std::string_view s) {
  for (char c : s) {
    if (!IsHexDigit(c)) return false;
  }
  return true;
}

// One line of a binary value's bytes, "01,02,0a" with an optional '\' at its
// end that continues the list on the next line; false when the line is not
// such a list.
bool HexBytesLine(std::string_view line, bool& continued) {
  line = Trim(line);
  continued = !line.empty() && line.back() == '\\';
  if (continued) line.remove_suffix(1);
  line = Trim(line);
  if (line.empty()) return true;
  // A continued line ends in a comma before its backslash.
  if (continued && line.back() == ',') line.remove_suffix(1);
  for (;;) {
    const std::size_t comma = line.find(',');
    const std::string_view byte = Trim(line.substr(0, comma));
    if (byte.empty() || byte.size() > 2 || !AllHex(byte)) return false;
    if (comma == std::string_view::npos) return true;
    line.remove_prefix(comma + 1);
  }
}

Document Seed() {
  Document seed;
  Document::SetString(seed.Ensure("HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"),
                      "Programs", machine::StartMenuProgramsPath());
  seed.Ensure("HKEY_LOCAL_MACHINE\\Software");
  return seed;
}

}  // namespace

Key* Document::Find(std::string_view path) {
  for (Key& key : keys_) {
    if (paths::EqualNoCase(key.path, path)) return &key;
  }
  return nullptr;
}

bool Document::Exists(std::string_view path) const {
  if (IsHiveRoot(path)) return true;
  for (const Key& key : keys_) {
    if (IsAtOrBelow(key.path, path)) return true;
  }
  return false;
}

Key& Document::Ensure(std::string_view path) {
  if (Key* key = Find(path)) return *key;
  keys_.push_back(Key{std::string(path), {}});
  return keys_.back();
}

const Value* Document::FindValue(const Key& key, std::string_view name) {
  for (const Value& value : key.values) {
    if (paths::EqualNoCase(value.name, name)) return &value;
  }
  return nullptr;
}

void Document::SetString(Key& key, std::string_view name, std::string_view text) {
  for (Value& value : key.values) {
    if (paths::EqualNoCase(value.name, name)) {
      value.is_string = true;
      value.text = text;
      return;
    }
  }
  key.values.push_back(Value{std::string(name), true, std::string(text)});
}

bool Parse(std::string_view text, Document& document) {
  document = Document();
  // Zero bytes are no part of a text file: a UTF-16 file, or garbage.
  if (text.find('\0') != std::string_view::npos) return false;
  std::vector<std::string_view> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  if (lines.empty() || lines[0] != kHeader) return false;

  // Index of the key whose values follow, -1 outside a key: before the first
  // one, or in a "[-...]" section that a merge file uses to delete a key.
  long current = -1;
  bool in_deletion = false;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string_view line = Trim(lines[i]);
    if (line.empty() || line.starts_with(';')) continue;
    if (line.starts_with('[')) {
      if (!line.ends_with(']') || line.size() < 3) return false;
      in_deletion = line.starts_with("[-");
      current = -1;
      if (in_deletion) continue;
      std::string_view path = line.substr(1, line.size() - 2);
      Key* existing = document.Find(path);
      if (existing == nullptr) existing = &document.Ensure(path);
      current = existing - document.Keys().data();
      continue;
    }
    if (!(line.starts_with('"') || line.starts_with('@')) || (current < 0 && !in_deletion)) return false;

    Value value;
    std::size_t pos = 0;
    if (line[0] == '@') {
      pos = 1;
    } else if (!Unquote(line, pos, value.name)) {
      return false;
    }
    std::string_view rest = TrimLeft(line.substr(pos));
    if (!rest.starts_with('=')) return false;
    rest = TrimLeft(rest.substr(1));
    if (rest == "-") continue;  // a deletion in a merge file
    if (rest.starts_with('"')) {
      std::size_t at = 0;
      if (!Unquote(rest, at, value.text) || at != rest.size()) return false;
    } else {
      // Another type, kept as written: a dword, or bytes in hex that may go
      // on over several lines ending in a backslash.
      value.is_string = false;
      value.text = rest;
      if (rest.starts_with("dword:")) {
        const std::string_view digits = rest.substr(6);
        if (digits.empty() || digits.size() > 8 || !AllHex(digits)) return false;
      } else {
        std::size_t colon = rest.find(':');
        const std::string_view type = rest.substr(0, colon);
        const bool typed_hex = type.starts_with("hex(") && type.ends_with(')') && type.size() > 5 &&
                               AllHex(type.substr(4, type.size() - 5));
        if (colon == std::string_view::npos || (type != "hex" && !typed_hex)) return false;
        bool continued = false;
        if (!HexBytesLine(rest.substr(colon + 1), continued)) return false;
        while (continued) {
          if (i + 1 >= lines.size() || !HexBytesLine(lines[i + 1], continued)) return false;  // cut off
          value.text += '\n';
          value.text += lines[++i];
        }
      }
    }
    if (current < 0) continue;  // a value of a deleted key
    Key& key = document.Keys()[static_cast<std::size_t>(current)];
    if (value.is_string) {
      Document::SetString(key, value.name, value.text);
    } else {
      key.values.push_back(std::move(value));
    }
  }
  return true;
}

std::string Serialize(const Document& document) {
  std::string out(kHeader);
  out += "\n\n";
  for (const Key& key : document.Keys()) {
    out += '[' + key.path + "]\n";
    for (const Value& value : key.values) {
      out += value.name.empty() ? std::string("@") : Quote(value.name);
      out += '=';
      out += value.is_string ? Quote(value.text) : value.text;
      out += '\n';
    }
    out += '\n';
  }
  return out;
}

// ---------------------------------------------------------------------------
// The file on disk
// ---------------------------------------------------------------------------

std::filesystem::path FilePath() { return machine::Root() / kFileName; }

namespace {

// ERROR_SUCCESS with the file's text, ERROR_FILE_NOT_FOUND when it does not
// exist, or the read error.
DWORD ReadWhole(const std::filesystem::path& path, std::string& text) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? ERROR_FILE_NOT_FOUND : ErrorOf(errno);
  text.clear();
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return ERROR_READ_FAULT;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return ERROR_SUCCESS;
}

// Replaces the file atomically; the folder is flushed too, so the rename
// itself survives a power cut. The temporary file is "<name>.<pid>.tmp",
// which RemoveLeftovers recognises.
DWORD SaveAtomically(const std::filesystem::path& path, std::string_view text) {
  const std::filesystem::path temp = path.string() + '.' + std::to_string(::getpid()) + std::string(kTempSuffix);
  return ReplaceFileAtomically(path, text, {.temp = temp, .mode = 0644, .sync_folder = true, .error_of = ErrorOf});
}

// Temporary files that a writer left behind when it died mid-save. Only a
// writer holding the lock creates them, so under the lock none is live.
void RemoveLeftovers(const std::filesystem::path& path) {
  const std::string prefix = path.filename().string() + '.';
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(path.parent_path(), ec)) {
    const std::string name = entry.path().filename().string();
    if (name.starts_with(prefix) && name.ends_with(kTempSuffix)) std::filesystem::remove(entry.path(), ec);
  }
}

}  // namespace

DWORD Load(Document& document) {
  std::string text;
  DWORD error = ReadWhole(FilePath(), text);
  if (error == ERROR_FILE_NOT_FOUND) {
    // First use: the no-op change creates the file with its seed.
    error = Update([](Document&) { return ERROR_SUCCESS; });
    if (error == ERROR_SUCCESS) error = ReadWhole(FilePath(), text);
  }
  if (error != ERROR_SUCCESS) return error;
  return Parse(text, document) ? ERROR_SUCCESS : ERROR_BADDB;
}

DWORD Update(const std::function<DWORD(Document&)>& change) {
  const std::filesystem::path path = FilePath();
  int lock = ::open((path.parent_path() / kLockName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0) return ErrorOf(errno);
  while (::flock(lock, LOCK_EX) != 0) {
    if (errno != EINTR) {
      int saved = errno;
      ::close(lock);
      return ErrorOf(saved);
    }
  }
  RemoveLeftovers(path);

  std::string text;
  Document document;
  DWORD error = ReadWhole(path, text);
  if (error == ERROR_SUCCESS) {
    // A file that does not parse is left exactly as it is.
    if (!Parse(text, document)) error = ERROR_BADDB;
  } else if (error == ERROR_FILE_NOT_FOUND) {
    document = Seed();
    error = ERROR_SUCCESS;
  }
  if (error == ERROR_SUCCESS) error = change(document);
  if (error == ERROR_SUCCESS) error = SaveAtomically(path, Serialize(document));
  ::close(lock);  // releases the lock
  return error;
}

}  // namespace win::registry
