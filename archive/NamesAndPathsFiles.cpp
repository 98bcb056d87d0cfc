// The drive check and the file routines of the component: opening the
// archive, testing for an existing file, creating an output file with its
// folders, and the write sink. Files are platform handles. Opening the
// archive asks DriveAccessible first, and creating an output file asks it
// whenever the file cannot be made, so a missing removable disk turns into a
// Retry/Cancel question rather than a silent failure; a file that can be
// made costs no call beyond its own creation. Output stays inside the
// extraction folder: a symbolic link on the disk that would lead it
// elsewhere is refused or, at the file's own name, replaced.
#include <string>

#include "archive/NamesAndPaths.h"
#include "archive/OrvGbls.h"
#include "archive/err_msgs.h"
#include "platform/ExtractionOutput.h"

namespace orv {

namespace {

char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - ('a' - 'A')) : c; }

bool DirectoryExists(const std::string& path) {
  win::DWORD attributes = win::GetFileAttributesA(path.c_str());
  return attributes != win::INVALID_FILE_ATTRIBUTES && (attributes & win::FILE_ATTRIBUTE_DIRECTORY);
}

// Creates `dir` and each missing parent. Failures are left for the file
// creation that follows to notice.
void ForceDirectories(std::string dir) {
  while (!dir.empty() && dir.back() == '\\') dir.pop_back();
  if (dir.empty() || (dir.size() == 2 && dir[1] == ':') || DirectoryExists(dir)) return;
  std::size_t parent_end = dir.find_last_of('\\');
  if (parent_end != std::string::npos) ForceDirectories(dir.substr(0, parent_end));
  win::CreateDirectoryA(dir.c_str(), nullptr);
}

}  // namespace

bool DriveAccessible(const std::string& path) {
  if (path.size() <= 2 || path[1] != ':') return true;
  const char drive = UpperAscii(path[0]);
  const std::string root = std::string(1, path[0]) + ":\\";
  for (;;) {
    char volume_name[win::MAX_PATH];
    char file_system[win::MAX_PATH];
    win::DWORD serial = 0, max_component = 0, flags = 0;
    win::UINT previous_mode = win::SetErrorMode(win::SEM_FAILCRITICALERRORS);
    win::BOOL answered = win::GetVolumeInformationA(root.c_str(), volume_name, win::MAX_PATH, &serial,
                                                    &max_component, &flags, file_system, win::MAX_PATH);
    win::DWORD error = win::GetLastError();
    win::SetErrorMode(previous_mode);
    if (answered) return true;

    const std::string text = std::string(1, drive) + ":\\ " + MessageText(msg::kNotAccessible) + "\r\n\r\n" +
                             win::SysErrorMessage(error);
    const std::string caption = ApplicationTitle();
    int choice = win::MessageBoxA(nullptr, text.c_str(), caption.c_str(), win::MB_RETRYCANCEL | win::MB_ICONSTOP);
    if (choice != win::IDRETRY) return false;
  }
}

bool OpenArchiveFile(win::HANDLE& file, const std::string& name) {
  file = win::INVALID_HANDLE_VALUE;
  if (!DriveAccessible(name)) return false;
  file = win::CreateFileA(name.c_str(), win::GENERIC_READ, win::FILE_SHARE_READ, nullptr, win::OPEN_EXISTING, 0,
                          nullptr);
  return file != win::INVALID_HANDLE_VALUE;
}

bool FileExistsOnDisk(const std::string& name) {
  win::WIN32_FIND_DATAA data;
  win::HANDLE find = win::FindFirstFileA(name.c_str(), &data);
  if (find == win::INVALID_HANDLE_VALUE) return false;
  win::FindClose(find);
  return true;
}

bool CreateOutputFile(win::HANDLE& file, const std::string& name, const std::string& extract_dir) {
  // The folder output goes into, as BuildOutputName makes it: relative to
  // the root of the current drive when it names no drive.
  std::string folder = AddBackslash(extract_dir);
  if (folder.find(':') == std::string::npos && (folder.empty() || folder[0] != '\\')) folder = '\\' + folder;
  // A link already at the name is replaced, not written through.
  const auto create = [&] {
    file = win::CreateOutputFileA(folder.c_str(), name.c_str(), win::GENERIC_READ | win::GENERIC_WRITE, 0,
                                  win::FILE_ATTRIBUTE_NORMAL);
    return file != win::INVALID_HANDLE_VALUE;
  };
  // Nearly every file goes into a folder that exists on a drive that
  // answers, so the file is tried first; the drive check, the folders and
  // the read-only retry are the way back when it cannot be made.
  if (create()) return true;
  if (!DriveAccessible(name)) return false;
  const std::string dir = ExtractFilePath(name);
  if (!dir.empty() && !DirectoryExists(dir)) {
    // No folder is made through a link on the way that leads out of the
    // extraction folder.
    if (!win::OutputPathStaysInA(folder.c_str(), name.c_str()) && win::GetLastError() == win::ERROR_ACCESS_DENIED) {
      return false;
    }
    ForceDirectories(dir);
  }
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (create()) return true;
    // A read-only file from an earlier installation is made writable once;
    // anything else is a real failure. The file must lie inside the
    // extraction folder: a link on the way must not lead this to a file
    // elsewhere.
    if (!win::OutputPathStaysInA(folder.c_str(), name.c_str())) return false;
    win::DWORD attributes = win::GetFileAttributesA(name.c_str());
    if (attributes == win::INVALID_FILE_ATTRIBUTES || !(attributes & win::FILE_ATTRIBUTE_READONLY)) return false;
    win::SetFileAttributesA(name.c_str(), attributes & ~win::FILE_ATTRIBUTE_READONLY);
  }
  return false;
}

bool WriteOutput(TZipCommon*, win::HANDLE file, const std::uint8_t* buffer, std::int32_t& count) {
  const std::int32_t requested = count;
  if (requested <= 0) {
    count = 0;
    return requested == 0;
  }
  win::DWORD written = 0;
  if (!win::WriteFile(file, buffer, static_cast<win::DWORD>(requested), &written, nullptr)) {
    win::DWORD error = win::GetLastError();
    count = static_cast<std::int32_t>(written);
    throw EInOutError("Write error: " + win::SysErrorMessage(error), error);
  }
  count = static_cast<std::int32_t>(written);
  return written == static_cast<win::DWORD>(requested);
}

}  // namespace orv
