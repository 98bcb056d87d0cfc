// The installed message-box handler (see MessageBoxHandler.h).
#include "platform/MessageBoxHandler.h"

#include <mutex>

namespace win {

namespace {

struct Handler {
  std::mutex mutex;
  MessageBoxHandler handler;
};

Handler& TheHandler() {
  static Handler handler;
  return handler;
}

}  // namespace

void SetMessageBoxHandler(MessageBoxHandler handler) {
  Handler& h = TheHandler();
  std::lock_guard lock(h.mutex);
  h.handler = std::move(handler);
}

MessageBoxHandler message_box::CurrentHandler() {
  Handler& h = TheHandler();
  std::lock_guard lock(h.mutex);
  return h.handler;
}

}  // namespace win
