// The system's reason on Windows: its own text for the code says it all.
#include "platform/Windows.h"
#include "tools/Messages.h"

namespace vr_unzip {

std::string SystemReason(std::uint32_t code) {
  std::string text = win::SysErrorMessage(code);
  return text.empty() ? "system error " + std::to_string(code) : text;
}

}  // namespace vr_unzip
