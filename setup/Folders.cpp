// Folder and path helpers; see Folders.h.
#include "setup/Folders.h"

#include <cctype>
#include <vector>

#include "platform/Exceptions.h"
#include "platform/Windows.h"

namespace setup {

namespace {

// The toolkit's I/O error, worded by the system's text for the code.
win::EInOutError IoError(win::DWORD code) { return win::EInOutError(win::SysErrorMessage(code), code); }

}  // namespace

std::string CurrentFolder() {
  char buffer[win::MAX_PATH * 4] = {};
  const win::DWORD length = win::GetCurrentDirectoryA(sizeof buffer, buffer);
  if (length == 0 || length >= sizeof buffer) return {};
  return std::string(buffer, length);
}

void ChangeFolder(const std::string& folder) {
  if (folder.empty()) return;
  if (win::lstrcmpiA(folder.c_str(), CurrentFolder().c_str()) == 0) return;
  if (!win::SetCurrentDirectoryA(folder.c_str())) throw IoError(win::GetLastError());
}

std::string FolderPart(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\:");
  if (cut == std::string::npos) return {};
  std::size_t end = cut + 1;  // keep the separator for now
  // Drop the trailing "\" unless it follows the drive ("C:\") or is the
  // only character ("\").
  if (path[cut] == '\\' && cut > 0 && path[cut - 1] != ':' && path[cut - 1] != '\\') end = cut;
  return path.substr(0, end);
}

std::string LastComponent(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

std::string WithTrailingBackslash(const std::string& folder) {
  return folder.size() == 3 ? folder : folder + "\\";
}

bool FolderExists(const std::string& path) {
  if (path.empty()) return false;
  const win::DWORD attributes = win::GetFileAttributesA(path.c_str());
  return attributes != win::INVALID_FILE_ATTRIBUTES && (attributes & win::FILE_ATTRIBUTE_DIRECTORY);
}

bool FileExists(const std::string& path) {
  win::WIN32_FIND_DATAA data{};
  win::HANDLE find = win::FindFirstFileA(path.c_str(), &data);
  if (find == win::INVALID_HANDLE_VALUE) return false;
  win::FindClose(find);
  return true;
}

void MakeFolder(const std::string& path) {
  // An empty name (the last component of "C:\Program Files\" or of a drive
  // root) is refused as Windows refuses it. No call is made for it, so the
  // last error would be whatever an earlier call left there.
  if (path.empty()) throw IoError(win::ERROR_PATH_NOT_FOUND);
  if (!win::CreateDirectoryA(path.c_str())) throw IoError(win::GetLastError());
}

namespace {

bool IsDriveLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// `folder` with its "." and ".." components resolved; the drive root and a
// trailing "\" stay.
std::string WithoutDots(const std::string& folder) {
  const std::string root = folder.substr(0, 3);  // "C:\"
  std::vector<std::string> parts;
  std::size_t at = 3;
  while (at <= folder.size()) {
    std::size_t end = folder.find('\\', at);
    if (end == std::string::npos) end = folder.size();
    const std::string part = folder.substr(at, end - at);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (part != "." && !part.empty()) {
      parts.push_back(part);
    }
    at = end + 1;
  }
  std::string result = root;
  for (std::size_t i = 0; i < parts.size(); ++i) result += (i ? "\\" : "") + parts[i];
  if (folder.ends_with('\\') && !parts.empty()) result += '\\';
  return result;
}

}  // namespace

std::string AbsoluteFolder(const std::string& typed, const std::string& current) {
  if (typed.empty() || typed.starts_with("\\\\")) return typed;
  if (typed.size() >= 3 && IsDriveLetter(typed[0]) && typed[1] == ':' && typed[2] == '\\') return typed;
  std::string absolute;
  if (typed.front() == '\\') {
    absolute = current.substr(0, 2) + typed;
  } else if (typed.size() >= 2 && IsDriveLetter(typed[0]) && typed[1] == ':') {
    // "D:folder": below the current folder when that is on the same drive,
    // else below the drive's root (a process keeps one current folder).
    const bool same_drive = std::toupper(static_cast<unsigned char>(typed[0])) ==
                            std::toupper(static_cast<unsigned char>(current[0]));
    absolute = (same_drive ? WithTrailingBackslash(current) : typed.substr(0, 2) + "\\") + typed.substr(2);
  } else {
    absolute = WithTrailingBackslash(current) + typed;
  }
  return WithoutDots(absolute);
}

}  // namespace setup
