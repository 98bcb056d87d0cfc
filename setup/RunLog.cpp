// The run's log; see RunLog.h.
#include "setup/RunLog.h"

#include "platform/Windows.h"

namespace setup {

namespace {

win::HANDLE log_file = win::INVALID_HANDLE_VALUE;

}  // namespace

bool OpenRunLog(const std::string& file) {
  CloseRunLog();
  log_file = win::CreateFileA(file.c_str(), win::GENERIC_WRITE, win::FILE_SHARE_READ, nullptr, win::CREATE_ALWAYS,
                              win::FILE_ATTRIBUTE_NORMAL, nullptr);
  return log_file != win::INVALID_HANDLE_VALUE;
}

void CloseRunLog() {
  if (log_file != win::INVALID_HANDLE_VALUE) win::CloseHandle(log_file);
  log_file = win::INVALID_HANDLE_VALUE;
}

bool RunLogOpen() { return log_file != win::INVALID_HANDLE_VALUE; }

void LogStep(const std::string& line) {
  if (log_file == win::INVALID_HANDLE_VALUE) return;
  // Windows' own tools read a log with CR LF line ends.
  const std::string text = line + "\r\n";
  win::DWORD written = 0;
  win::WriteFile(log_file, text.data(), static_cast<win::DWORD>(text.size()), &written, nullptr);
}

}  // namespace setup
