// The demo product's vr.exe on Windows. It stands in for the file manager so
// that the setup's finish page starts something a test can see: it notes its
// own path, its working folder (the installation folder, when the setup
// started it) and its command line in launched.txt in that folder, and then
// says so in a message box. The tests under Wine set VR_DEMO_QUIET in the
// environment, which the setup passes on to it, and wait for the file instead
// of the box.
//
// The note is written whole under a temporary name and then renamed, so that
// whoever waits for launched.txt never reads half of it. The program's
// manifest makes UTF-8 the ANSI code page, so the note is UTF-8.
#include <windows.h>

#include <string>

namespace {

std::string WorkingFolder() {
  std::string folder(GetCurrentDirectoryA(0, nullptr), '\0');
  folder.resize(GetCurrentDirectoryA(DWORD(folder.size()), folder.data()));
  return folder;
}

std::string ProgramPath() {
  std::string path(32768, '\0');
  path.resize(GetModuleFileNameA(nullptr, path.data(), DWORD(path.size())));
  return path;
}

// Writes `text` as launched.txt in the working folder; returns 0 or the
// system's error code.
DWORD NoteStart(const std::string& text) {
  HANDLE file = CreateFileA("launched.txt.tmp", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                            nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD written = 0;
  const bool complete = WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr) && written == text.size();
  DWORD error = complete ? 0 : GetLastError();
  CloseHandle(file);
  if (complete && !MoveFileExA("launched.txt.tmp", "launched.txt", MOVEFILE_REPLACE_EXISTING)) error = GetLastError();
  if (error != 0) DeleteFileA("launched.txt.tmp");
  return error;
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
  const std::string folder = WorkingFolder();
  const DWORD error = NoteStart("Velmora demo started\r\nProgram: " + ProgramPath() + "\r\nWorking folder: " + folder +
                                "\r\nCommand line: " + GetCommandLineA() + "\r\n");
  if (GetEnvironmentVariableA("VR_DEMO_QUIET", nullptr, 0) == 0) {
    std::string message =
        "This is the demo copy of Velmora that the setup installed. It stands in for the file manager and does "
        "nothing but show this message.\n\nStarted in " + folder + "\n";
    message += error == 0 ? "It noted its start in launched.txt there."
                          : "It could not note its start in launched.txt there (error " + std::to_string(error) + ").";
    MessageBoxA(nullptr, message.c_str(), "Velmora (demo)", MB_OK | MB_ICONINFORMATION);
  }
  return error == 0 ? 0 : 1;
}
