// FindFirstFileA / FindNextFileA / FindClose: the entries of one folder whose
// names match a pattern with '*' and '?' in its last component.
//
// Matching is without regard to case, and '?' stands for one character (not
// one byte) of a UTF-8 name. A name without a dot also matches as if it ended
// in one, which gives the DOS rules callers rely on: "*.*" finds every
// name and "readme.*" finds "readme". The folder is read once, at
// FindFirstFileA (a name without wildcards is looked up in the folder cache
// instead); the entries come back sorted without regard to case, with
// "." and ".." first outside a drive's root, as NTFS returns them.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/posix/Attributes.h"
#include "platform/posix/FileSystemHandles.h"
#include "platform/posix/FolderCache.h"
#include "platform/posix/FileTimes.h"
#include "platform/posix/LastError.h"
#include "platform/posix/Paths.h"

namespace win {

namespace {

struct FindObject : handles::Object {
  std::vector<WIN32_FIND_DATAA> entries;
  std::size_t next = 0;
};

// UTF-8 to code points; a byte that starts no valid sequence stands for
// itself (shifted out of the way of real characters).
std::u32string Decode(std::string_view text) {
  std::u32string out;
  for (std::size_t i = 0; i < text.size();) {
    const auto b0 = static_cast<unsigned char>(text[i]);
    const int extra = b0 < 0x80 ? 0 : (b0 & 0xE0) == 0xC0 ? 1 : (b0 & 0xF0) == 0xE0 ? 2 : (b0 & 0xF8) == 0xF0 ? 3 : -1;
    bool valid = extra >= 0 && i + static_cast<std::size_t>(extra) < text.size();
    char32_t c = extra <= 0 ? b0 : (b0 & (0x3F >> extra));
    for (int k = 1; valid && k <= extra; ++k) {
      const auto b = static_cast<unsigned char>(text[i + static_cast<std::size_t>(k)]);
      valid = (b & 0xC0) == 0x80;
      c = (c << 6) | (b & 0x3F);
    }
    if (!valid) {
      out += static_cast<char32_t>(0xDC00 + b0);
      ++i;
    } else {
      out += c;
      i += static_cast<std::size_t>(extra) + 1;
    }
  }
  return out;
}

// '*' matches any run of characters, '?' exactly one. On a mismatch the
// last '*' takes one more character and matching resumes after it.
bool WildcardMatch(const std::u32string& name, const std::u32string& pattern) {
  std::size_t i = 0;
  std::size_t j = 0;
  std::size_t star = std::u32string::npos;
  std::size_t star_name = 0;
  while (i < name.size()) {
    if (j < pattern.size() && (pattern[j] == U'?' || pattern[j] == name[i])) {
      ++i;
      ++j;
    } else if (j < pattern.size() && pattern[j] == U'*') {
      star = j++;
      star_name = i;
    } else if (star != std::u32string::npos) {
      j = star + 1;
      i = ++star_name;
    } else {
      return false;
    }
  }
  while (j < pattern.size() && pattern[j] == U'*') ++j;
  return j == pattern.size();
}

bool NameMatches(const std::string& name, const std::u32string& folded_pattern) {
  const std::u32string folded = Decode(paths::FoldCase(name));
  if (WildcardMatch(folded, folded_pattern)) return true;
  return folded.find(U'.') == std::u32string::npos && WildcardMatch(folded + U'.', folded_pattern);
}

// A pattern without wildcards names one file, in any case, and "name." also
// names "name" when that has no dot: those are taken from the folder cache
// instead of reading the whole folder. False when the pattern has
// wildcards or the cache cannot serve the folder.
bool ListedNamesMatching(const std::filesystem::path& folder, const std::string& pattern,
                         std::vector<std::string>& names) {
  if (pattern.find_first_of("*?") != std::string::npos || pattern == "." || pattern == "..") return false;
  const std::string folded = paths::FoldCase(pattern);
  std::optional<std::vector<std::string>> same = paths::NamesFolding(folder, folded);
  if (!same) return false;
  names = std::move(*same);
  if (folded.size() > 1 && folded.back() == '.') {
    if (std::optional<std::vector<std::string>> undotted =
            paths::NamesFolding(folder, folded.substr(0, folded.size() - 1))) {
      for (std::string& name : *undotted) {
        if (name.find('.') == std::string::npos) names.push_back(std::move(name));
      }
    }
  }
  return true;
}

bool FillEntry(const std::filesystem::path& folder, const std::string& name, WIN32_FIND_DATAA& data) {
  if (name.size() >= MAX_PATH) return false;
  const std::filesystem::path host = folder / name;
  struct stat st;
  if (::stat(host.c_str(), &st) != 0 && ::lstat(host.c_str(), &st) != 0) return false;
  data = WIN32_FIND_DATAA{};
  data.dwFileAttributes = attributes::Of(host.c_str(), st);
  // The host keeps no creation time that stat reports; the write time stands in.
  data.ftCreationTime = filetimes::FromTimespec(st.st_mtim);
  data.ftLastAccessTime = filetimes::FromTimespec(st.st_atim);
  data.ftLastWriteTime = filetimes::FromTimespec(st.st_mtim);
  const auto size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint64_t>(st.st_size);
  data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data.nFileSizeLow = static_cast<DWORD>(size);
  std::memcpy(data.cFileName, name.c_str(), name.size() + 1);
  return true;
}

}  // namespace

HANDLE FindFirstFileA(LPCSTR pattern, WIN32_FIND_DATAA* data) {
  if (pattern == nullptr || data == nullptr) return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  const paths::cache::OneCall one_call;
  std::string last;
  const paths::Resolution r = paths::ResolveFolderOf(pattern, last);
  if (r.error != ERROR_SUCCESS) return Fail(r.error, INVALID_HANDLE_VALUE);
  if (std::any_of(last.begin(), last.end(),
                  [](char c) { return static_cast<unsigned char>(c) < 0x20 || std::strchr("<>:\"|", c) != nullptr; })) {
    return Fail(ERROR_INVALID_NAME, INVALID_HANDLE_VALUE);
  }
  std::vector<std::string> names;
  if (!ListedNamesMatching(r.host, last, names)) {
    DIR* dir = ::opendir(r.host.c_str());
    if (dir == nullptr) {
      const int error = errno;
      return Fail(error == ENOENT || error == ENOTDIR ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(error),
                  INVALID_HANDLE_VALUE);
    }
    const std::u32string folded_pattern = Decode(paths::FoldCase(last));
    const bool at_root = r.windows.components.empty();
    while (const dirent* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (at_root && (name == "." || name == "..")) continue;
      if (NameMatches(name, folded_pattern)) names.push_back(name);
    }
    ::closedir(dir);
  }

  const auto rank = [](const std::string& name) { return name == "." ? 0 : name == ".." ? 1 : 2; };
  std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    const std::string fa = paths::FoldCase(a);
    const std::string fb = paths::FoldCase(b);
    return fa != fb ? fa < fb : a < b;
  });
  auto find = std::make_shared<FindObject>();
  for (const std::string& name : names) {
    WIN32_FIND_DATAA entry;
    if (FillEntry(r.host, name, entry)) find->entries.push_back(entry);
  }
  if (find->entries.empty()) return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
  *data = find->entries[0];
  find->next = 1;
  SetLastError(ERROR_SUCCESS);
  return handles::Register(std::move(find));
}

BOOL FindNextFileA(HANDLE handle, WIN32_FIND_DATAA* data) {
  const auto find = handles::Get<FindObject>(handle);
  if (!find) return Fail(ERROR_INVALID_HANDLE, FALSE);
  if (data == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  if (find->next >= find->entries.size()) return Fail(ERROR_NO_MORE_FILES, FALSE);
  *data = find->entries[find->next++];
  return TRUE;
}

BOOL FindClose(HANDLE handle) {
  if (!handles::Get<FindObject>(handle) || !handles::Close(handle)) return Fail(ERROR_INVALID_HANDLE, FALSE);
  return TRUE;
}

}  // namespace win
