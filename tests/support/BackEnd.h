// Which back end of the platform layer a test program runs on. Tests of the
// layer run against both: on Windows (Wine included) against the system's own
// functions, elsewhere against the emulated machine. A test that only makes
// sense for one of them says so with these, and is skipped on the other.
#pragma once

#include <gtest/gtest.h>

#include "platform/Windows.h"

namespace win::testing {

#ifdef _WIN32
constexpr bool kOnWindows = true;
#else
constexpr bool kOnWindows = false;
#endif

// Wine, not Windows: Wine keeps its own settings in the registry under
// HKEY_LOCAL_MACHINE\Software\Wine. Where Wine departs from Windows, a test
// leaves that check out under Wine and says why.
inline bool OnWine() {
  if (!kOnWindows) return false;
  static const bool on_wine = [] {
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Wine", 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }();
  return on_wine;
}

}  // namespace win::testing

// The emulated machine only: its root folder, its settings file, extended
// attributes, symbolic links, peers run as host processes.
#define VR_ONLY_ON_THE_EMULATED_MACHINE(why) \
  if (::win::testing::kOnWindows) GTEST_SKIP() << "only on the emulated machine: " << why

// The system's own functions only.
#define VR_ONLY_ON_WINDOWS(why) \
  if (!::win::testing::kOnWindows) GTEST_SKIP() << "only on Windows: " << why
