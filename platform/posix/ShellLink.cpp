// The shell-link object; see ShellLink.h. Save resolves the link's Windows
// path through the machine root and replaces the file atomically (a
// temporary file renamed over it), so a reader of the Start menu never sees
// half a link. The header's attributes, size and times describe the target
// when it exists, as a link made on Windows would.
#include "platform/posix/ShellLink.h"

#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "platform/posix/AtomicFile.h"
#include "platform/ComText.h"
#include "platform/ShellLinkIdentity.h"
#include "platform/posix/LastError.h"
#include "platform/posix/Paths.h"
#include "platform/posix/ShellLinkFile.h"

namespace win {

namespace {

FILETIME FileTimeOf(const struct timespec& t) {
  constexpr std::uint64_t kSecondsFrom1601To1970 = 11644473600ull;
  const std::uint64_t ticks =
      (static_cast<std::uint64_t>(t.tv_sec) + kSecondsFrom1601To1970) * 10'000'000ull + static_cast<std::uint64_t>(t.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

bool Writable(const struct stat& st) { return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0; }

DWORD WriteAtomically(const std::filesystem::path& host, const std::vector<std::uint8_t>& bytes) {
  struct stat existing {};
  if (::stat(host.c_str(), &existing) == 0 && (S_ISDIR(existing.st_mode) || !Writable(existing))) {
    return ERROR_ACCESS_DENIED;
  }
  struct stat folder {};
  if (::stat(host.parent_path().c_str(), &folder) != 0) return ErrorFromWriteErrno(errno);
  if (!Writable(folder)) return ERROR_ACCESS_DENIED;

  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return ReplaceFileAtomically(host, text, {.temp = HiddenTempBeside(host), .mode = 0644});
}

class ShellLink final : public IShellLinkA, public IPersistFile {
 public:
  // IUnknown, shared by both interfaces.
  HRESULT QueryInterface(const IID& iid, void** object) override {
    return identity_.Query(this, this, iid, object);
  }
  DWORD AddRef() override { return identity_.AddRef(); }
  DWORD Release() override {
    const DWORD left = identity_.Release();
    if (left == 0) delete this;
    return left;
  }

  // IShellLinkA
  HRESULT SetPath(LPCSTR path) override {
    if (path == nullptr) return E_INVALIDARG;
    // As on Windows, a relative target is taken against the current folder.
    paths::WindowsPath absolute;
    target_ = (*path != '\0' && paths::MakeAbsolute(path, absolute) == ERROR_SUCCESS) ? absolute.Text() : path;
    return S_OK;
  }
  HRESULT SetArguments(LPCSTR arguments) override {
    if (arguments == nullptr) return E_INVALIDARG;
    arguments_ = arguments;
    return S_OK;
  }
  HRESULT SetWorkingDirectory(LPCSTR directory) override {
    if (directory == nullptr) return E_INVALIDARG;
    working_directory_ = directory;
    return S_OK;
  }

  // IPersistFile
  HRESULT Save(const char16_t* file_name, BOOL remember) override {
    std::u16string name;
    if (file_name != nullptr) {
      name = file_name;
    } else if (!remembered_.empty()) {
      name = remembered_;  // Save(nullptr) saves to the file the object came from
    } else {
      return E_INVALIDARG;
    }
    paths::Resolution where = paths::Resolve(Utf16ToUtf8(name));
    if (where.error != ERROR_SUCCESS) return Failed(where.error);

    auto bytes = ShellLinkBytes(Fields());
    if (!bytes) return E_INVALIDARG;
    if (DWORD error = WriteAtomically(where.host, *bytes); error != ERROR_SUCCESS) return Failed(error);
    if (remember) remembered_ = name;
    return S_OK;
  }

 private:
  ~ShellLink() override = default;

  static HRESULT Failed(DWORD error) {
    SetLastError(error);
    return HresultFromWin32(error);
  }

  ShellLinkFields Fields() const {
    ShellLinkFields fields;
    fields.target = target_;
    fields.arguments = arguments_;
    fields.working_directory = working_directory_;
    if (target_.empty()) return fields;
    paths::Resolution where = paths::Resolve(target_);
    struct stat st {};
    if (where.error == ERROR_SUCCESS && ::stat(where.host.c_str(), &st) == 0) {
      const DWORD attributes = GetFileAttributesA(target_.c_str());
      fields.target_attributes = attributes == INVALID_FILE_ATTRIBUTES ? 0 : attributes;
      fields.target_size = S_ISDIR(st.st_mode) ? 0 : static_cast<std::uint32_t>(st.st_size);
      fields.creation_time = FileTimeOf(st.st_mtim);  // the host keeps no creation time
      fields.access_time = FileTimeOf(st.st_atim);
      fields.write_time = FileTimeOf(st.st_mtim);
    }
    const std::string root = target_.substr(0, 3);
    DWORD serial = 0;
    if (root.size() == 3 && root[1] == ':' &&
        GetVolumeInformationA(root.c_str(), nullptr, 0, &serial, nullptr, nullptr, nullptr, 0)) {
      fields.drive_serial = serial;
    }
    return fields;
  }

  ShellLinkIdentity identity_;
  std::string target_;
  std::string arguments_;
  std::string working_directory_;
  std::u16string remembered_;
};

}  // namespace

IUnknown* CreateShellLink() { return static_cast<IShellLinkA*>(new ShellLink()); }

}  // namespace win
