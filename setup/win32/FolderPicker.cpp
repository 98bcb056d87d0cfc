// The shell's folder picker; see FolderPicker.h.
#include "setup/win32/FolderPicker.h"

#include <shlobj.h>

#include <filesystem>
#include <system_error>

#include "platform/MachineRoot.h"
#include "setup/win32/Guard.h"

namespace setup::win32 {

namespace {

struct PickerState {
  std::wstring start;
};

// The path of an item of the shell's namespace; empty when it is no folder
// of the file system (a computer, a printer folder).
std::wstring PathOf(PCIDLIST_ABSOLUTE item) {
  wchar_t path[MAX_PATH] = {};
  if (!::SHGetPathFromIDListW(item, path)) return {};
  return path;
}

// The picker calls back when it is up (to go to the start folder) and each
// time the selection moves (to show the whole path, which the tree does not).
int CALLBACK BrowseCallback(HWND dialog, UINT message, LPARAM lparam, LPARAM data) noexcept {
  return Guard<int>(0, [&] {
    const auto* state = reinterpret_cast<const PickerState*>(data);
    if (message == BFFM_INITIALIZED && !state->start.empty()) {
      const auto start = reinterpret_cast<LPARAM>(state->start.c_str());
      ::SendMessageW(dialog, BFFM_SETSELECTIONW, TRUE, start);
      // Once more when the dialog has done its own setting up: Wine's may
      // select its root after this call, now and then. The state lives
      // until the dialog has ended.
      ::PostMessageW(dialog, BFFM_SETSELECTIONW, TRUE, start);
    }
    if (message == BFFM_SELCHANGED) {
      const std::wstring path = PathOf(reinterpret_cast<PCIDLIST_ABSOLUTE>(lparam));
      ::SendMessageW(dialog, BFFM_ENABLEOK, 0, !path.empty());
      ::SendMessageW(dialog, BFFM_SETSTATUSTEXTW, 0, reinterpret_cast<LPARAM>(path.c_str()));
    }
    return 0;
  });
}

}  // namespace

std::optional<std::string> PickFolder(HWND owner, const std::string& start, const std::string& prompt) {
  PickerState state;
  if (std::optional<std::filesystem::path> host = win::machine::HostPath(start)) {
    // The picker cannot select a folder that does not exist yet (the field
    // usually names one the installation will make): it starts at the
    // nearest folder above it that does.
    std::error_code error;
    while (!std::filesystem::is_directory(*host, error) && host->has_relative_path())
      *host = host->parent_path();
    const std::u8string utf8 = host->u8string();
    if (std::filesystem::is_directory(*host, error)) state.start = Wide(std::string(utf8.begin(), utf8.end()));
  }
  const std::wstring title = Wide(prompt);
  BROWSEINFOW info = {};
  info.hwndOwner = owner;
  info.lpszTitle = title.c_str();
  // The classic dialog: the resizable one has no line for the status text.
  info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_STATUSTEXT;
  info.lpfn = BrowseCallback;
  info.lParam = reinterpret_cast<LPARAM>(&state);
  PIDLIST_ABSOLUTE chosen = ::SHBrowseForFolderW(&info);
  if (!chosen) return std::nullopt;
  const std::wstring path = PathOf(chosen);
  ::CoTaskMemFree(chosen);
  if (path.empty()) return std::nullopt;
  // OK at the folder the picker opened at chooses nothing: that is where it
  // was sent, most often the parent of a folder not made yet, and taking it
  // would install the product's files loose in that parent.
  std::error_code error;
  if (!state.start.empty() && std::filesystem::equivalent(path, state.start, error)) return std::nullopt;
  const std::string utf8 = Narrow(path);
  std::string windows_path = win::machine::WindowsPathOf(std::filesystem::path(std::u8string(utf8.begin(), utf8.end())));
  if (windows_path.empty()) return std::nullopt;
  return windows_path;
}

}  // namespace setup::win32
