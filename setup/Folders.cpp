// Folder and path helpers; see Folders.h.
#include "setup/Folders.h"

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

}  // namespace setup
