// Waiting in tests for a state that another process or thread brings about:
// a file that a started program writes, a window that the event loop shows.
// The tests wait for the state itself, however long the machine takes; the
// limit only keeps a program that never gets there from hanging the suite,
// and it is far beyond what a loaded machine or a sanitizer build needs, so
// reaching it means the state never came.
#pragma once

#include <chrono>
#include <thread>

namespace orv::testing {

inline constexpr std::chrono::seconds kPatience{120};

// Looks at `reached` until it holds or `limit` has passed; whether it holds.
template <typename Condition>
bool WaitFor(Condition reached, std::chrono::steady_clock::duration limit = kPatience) {
  const auto give_up = std::chrono::steady_clock::now() + limit;
  while (!reached()) {
    if (std::chrono::steady_clock::now() > give_up) return reached();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

// kPatience in the milliseconds that Qt's waits take.
inline constexpr int kPatienceMs = static_cast<int>(std::chrono::milliseconds(kPatience).count());

}  // namespace orv::testing
