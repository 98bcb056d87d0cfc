// Comparison of texts without regard to case, by the same folding that
// matches file names (Paths.cpp), so that a folder name the wizard compares
// and a folder name the file functions find agree on what "the same" means.
#include <cstring>

#include "platform/Windows.h"
#include "platform/posix/Paths.h"

namespace win {

int lstrcmpiA(LPCSTR a, LPCSTR b) {
  // Windows takes a null pointer as the empty text.
  const std::string folded_a = paths::FoldCase(a != nullptr ? a : "");
  const std::string folded_b = paths::FoldCase(b != nullptr ? b : "");
  const int order = std::strcmp(folded_a.c_str(), folded_b.c_str());
  return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

}  // namespace win
