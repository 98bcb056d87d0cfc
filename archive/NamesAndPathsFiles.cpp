// The drive check and the file routines of the component: opening the
// archive, testing for an existing file, creating an output file with its
// folders or a folder the archive stores, and the write sink. Files are
// platform handles. Opening the archive or making a stored folder asks
// DriveAccessible first, and creating an output file asks it whenever the
// file cannot be made, so a missing removable disk turns into a Retry/Cancel
// question rather than a silent failure; a file that can be made costs no
// call beyond its own creation. Output stays inside the extraction folder: a symbolic link on the
// disk that would lead it elsewhere is refused or, at the file's own name,
// replaced. A name no Windows disk can hold is refused before anything is
// made for it, on every back end alike: on Windows a ':' would otherwise
// write into a stream of another file or folder.
#include <string>
#include <string_view>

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

// Whether every name of `path` after its drive is one a Windows disk can
// hold: no control character and none of "*:<>?|.
bool FitsWindowsDisk(std::string_view path) {
  if (HasDrivePrefix(path)) path.remove_prefix(2);
  for (const char c : path) {
    if (static_cast<unsigned char>(c) < 0x20 || std::string_view("\"*:<>?|").find(c) != std::string_view::npos) {
      return false;
    }
  }
  return true;
}

// Creates `dir` and each missing parent. Failures are left for the file
// creation that follows to notice; the first one's error code is returned
// (ERROR_SUCCESS when there was none), as it tells why that creation fails.
win::DWORD ForceDirectories(std::string dir) {
  while (!dir.empty() && dir.back() == '\\') dir.pop_back();
  if (dir.empty() || (dir.size() == 2 && dir[1] == ':') || DirectoryExists(dir)) return win::ERROR_SUCCESS;
  std::size_t parent_end = dir.find_last_of('\\');
  win::DWORD error = win::ERROR_SUCCESS;
  if (parent_end != std::string::npos) error = ForceDirectories(dir.substr(0, parent_end));
  if (!win::CreateDirectoryA(dir.c_str(), nullptr) && error == win::ERROR_SUCCESS) error = win::GetLastError();
  return error;
}

// Makes the missing folders on the way to `name`, unless a link among them
// leads out of the extraction folder `folder` (false). `folder_error` gets
// the error of the first folder that could not be made.
bool MakeFoldersOf(const std::string& folder, const std::string& name, win::DWORD& folder_error) {
  const std::string dir = ExtractFilePath(name);
  if (!dir.empty() && !DirectoryExists(dir)) {
    // No folder is made through a link on the way that leads out of the
    // extraction folder.
    if (!win::OutputPathStaysInA(folder.c_str(), name.c_str()) && win::GetLastError() == win::ERROR_ACCESS_DENIED) {
      return false;
    }
    folder_error = ForceDirectories(dir);
  }
  return true;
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
    if (choice != win::IDRETRY) {
      // The caller reports the failure with the drive's reason, not with
      // whatever showing the box left behind.
      win::SetLastError(error);
      return false;
    }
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
  file = win::INVALID_HANDLE_VALUE;
  if (!FitsWindowsDisk(name)) {
    win::SetLastError(win::ERROR_INVALID_NAME);
    return false;
  }
  const std::string folder = OutputFolderOf(extract_dir);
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
  win::DWORD folder_error = win::ERROR_SUCCESS;
  if (!MakeFoldersOf(folder, name, folder_error)) return false;
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (create()) return true;
    // The failure leaves its reason as the last error for the caller: a
    // folder that could not be made, else the creation's own.
    const win::DWORD error = folder_error != win::ERROR_SUCCESS ? folder_error : win::GetLastError();
    // A read-only file from an earlier installation is made writable once;
    // anything else is a real failure. The file must lie inside the
    // extraction folder: a link on the way must not lead this to a file
    // elsewhere.
    if (!win::OutputPathStaysInA(folder.c_str(), name.c_str())) {
      win::SetLastError(error);
      return false;
    }
    win::DWORD attributes = win::GetFileAttributesA(name.c_str());
    if (attributes == win::INVALID_FILE_ATTRIBUTES || !(attributes & win::FILE_ATTRIBUTE_READONLY) || attempt == 1) {
      win::SetLastError(error);
      return false;
    }
    win::SetFileAttributesA(name.c_str(), attributes & ~win::FILE_ATTRIBUTE_READONLY);
  }
  return false;
}

bool CreateOutputFolder(const std::string& name, const std::string& extract_dir) {
  if (!FitsWindowsDisk(name)) {
    win::SetLastError(win::ERROR_INVALID_NAME);
    return false;
  }
  if (!DriveAccessible(name)) return false;
  const std::string folder = OutputFolderOf(extract_dir);
  win::DWORD folder_error = win::ERROR_SUCCESS;
  if (!MakeFoldersOf(folder, name, folder_error)) return false;
  if (win::CreateOutputFolderA(folder.c_str(), name.c_str())) return true;
  if (folder_error != win::ERROR_SUCCESS) win::SetLastError(folder_error);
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
