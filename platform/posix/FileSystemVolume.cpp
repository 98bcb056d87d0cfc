// The volume-information query that callers use to ask "does this drive
// answer?", and the error mode that goes with it.
//
// A drive answers when its letter is mapped and its folder can be read; what
// the volume is made of is asked once per folder. The error mode is only
// remembered: the host never shows critical-error dialogs.
// Every drive reports the same kind of volume: no label, a serial number
// made from the host device, names up to the host's limit, case preserved,
// Unicode names, and the file system "NTFS".
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <map>
#include <mutex>

#include "platform/posix/FolderCache.h"
#include "platform/posix/LastError.h"
#include "platform/MachineRoot.h"
#include "platform/posix/Paths.h"

namespace win {

namespace {

std::atomic<UINT> error_mode{0};

constexpr DWORD kCasePreservedNames = 0x00000002;
constexpr DWORD kUnicodeOnDisk = 0x00000004;

bool CopyName(const std::string& text, LPSTR buffer, DWORD size) {
  if (buffer == nullptr) return true;
  if (size <= text.size()) return false;
  text.copy(buffer, text.size());
  buffer[text.size()] = '\0';
  return true;
}

// What a drive's folder tells about its volume, asked once per folder:
// callers ask on every file they create.
struct Volume {
  dev_t device = 0;
  DWORD name_max = 0;
};

std::optional<Volume> VolumeOf(const std::filesystem::path& folder) {
  static std::mutex mutex;
  static std::map<std::filesystem::path, Volume> known;
  {
    std::lock_guard lock(mutex);
    if (const auto it = known.find(folder); it != known.end()) return it->second;
  }
  struct stat st;
  struct statvfs vfs;
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || ::statvfs(folder.c_str(), &vfs) != 0) {
    return std::nullopt;
  }
  const Volume volume{st.st_dev, static_cast<DWORD>(vfs.f_namemax)};
  std::lock_guard lock(mutex);
  known[folder] = volume;
  return volume;
}

// 0 when this process may read the drive's folder, else the host's error.
// Once the host has said yes, the folder cache keeps the answer while it
// holds the folder and the folder's attributes stay as they are.
int ReadError(const std::filesystem::path& folder) {
  paths::cache::Session session;
  paths::cache::Session::FolderFacts* facts = session.usable() ? session.Facts(folder.string()) : nullptr;
  if (facts != nullptr && facts->readable) return 0;
  if (::access(folder.c_str(), R_OK) != 0) return errno;
  if (facts != nullptr) facts->readable = true;
  return 0;
}

}  // namespace

UINT SetErrorMode(UINT mode) { return error_mode.exchange(mode); }

BOOL GetVolumeInformationA(LPCSTR root_path, LPSTR volume_name, DWORD volume_name_size, DWORD* serial_number,
                           DWORD* max_component_length, DWORD* file_system_flags, LPSTR file_system_name,
                           DWORD file_system_name_size) {
  const paths::cache::OneCall one_call;
  char letter = 0;
  if (root_path == nullptr) {
    letter = paths::CurrentDirectory().drive;
  } else {
    const std::string_view root(root_path);
    const bool letter_ok = root.size() == 3 && ((root[0] >= 'A' && root[0] <= 'Z') || (root[0] >= 'a' && root[0] <= 'z'));
    if (!letter_ok || root[1] != ':' || (root[2] != '\\' && root[2] != '/')) return Fail(ERROR_INVALID_NAME, FALSE);
    letter = root[0];
  }
  const std::optional<std::filesystem::path> folder = machine::DriveFolder(letter);
  if (!folder) {
    // A link that exists but leads nowhere is a drive that does not answer;
    // no link at all is no drive.
    std::error_code ec;
    const std::string link_name{static_cast<char>(std::tolower(static_cast<unsigned char>(letter))), ':'};
    const bool mapped = std::filesystem::is_symlink(machine::Root() / "dosdevices" / link_name, ec);
    return Fail(mapped ? ERROR_NOT_READY : ERROR_PATH_NOT_FOUND, FALSE);
  }
  if (const int error = ReadError(*folder); error != 0) {
    return Fail(error == EACCES ? ERROR_ACCESS_DENIED : ERROR_NOT_READY, FALSE);
  }
  const std::optional<Volume> volume = VolumeOf(*folder);
  if (!volume) return Fail(ERROR_NOT_READY, FALSE);

  if (!CopyName("", volume_name, volume_name_size) || !CopyName("NTFS", file_system_name, file_system_name_size)) {
    return Fail(ERROR_BAD_LENGTH, FALSE);
  }
  if (serial_number != nullptr) {
    const auto device = static_cast<std::uint64_t>(volume->device);
    *serial_number = static_cast<DWORD>(device ^ (device >> 32)) ^ 0x5EED0000u;
  }
  if (max_component_length != nullptr) *max_component_length = volume->name_max;
  if (file_system_flags != nullptr) *file_system_flags = kCasePreservedNames | kUnicodeOnDisk;
  return TRUE;
}

}  // namespace win
