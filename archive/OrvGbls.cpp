// The unit-wide state, the message pump hook and the application title.
// Function-local statics keep them safe from static-initialisation order:
// a component may be created by another unit's static constructor.
#include "archive/OrvGbls.h"

#include <utility>

namespace orv {

namespace {

std::function<void()>& MessagesHook() {
  static std::function<void()> hook;
  return hook;
}

std::string& TitleStore() {
  static std::string title;
  return title;
}

}  // namespace

OrvGlobals& Gbls() {
  static OrvGlobals globals;
  return globals;
}

void SetProcessMessagesHook(std::function<void()> hook) { MessagesHook() = std::move(hook); }

void ProcessMessages() {
  // Copy first: a pumped handler may replace the hook while it runs.
  std::function<void()> hook = MessagesHook();
  if (hook) hook();
}

void SetApplicationTitle(const std::string& title) { TitleStore() = title; }

std::string ApplicationTitle() {
  if (!TitleStore().empty()) return TitleStore();
  char path[win::MAX_PATH + 1] = {};
  win::DWORD n = win::GetModuleFileNameA(nullptr, path, win::MAX_PATH);
  std::string name(path, n < win::MAX_PATH ? n : win::MAX_PATH);
  std::size_t slash = name.find_last_of("\\/:");
  if (slash != std::string::npos) name.erase(0, slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

}  // namespace orv
