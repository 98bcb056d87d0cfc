// vr_setup.exe's start: the switches' text taken from the command line as
// Windows passes it, and the session's setup lock that keeps a second setup
// from running beside the first.
#include "setup/win32/Startup.h"

#include <gtest/gtest.h>

#include <optional>
#include <thread>

namespace setup::testing {
namespace {

TEST(StartupTest, TheArgumentsAreTheTextAfterTheProgramsName) {
  struct Row {
    const wchar_t* command_line;
    const wchar_t* arguments;
  };
  const Row rows[] = {
      {L"vr_setup.exe", L""},
      {L"vr_setup.exe /S", L"/S"},
      {L"\"C:\\Program Files\\Velmora\\vr_setup.exe\" /uninstall /S", L"/uninstall /S"},
      // A quoted name may hold blanks and is not split at them; blanks after
      // it go, those inside the arguments stay (/D= takes them whole).
      {L"\"C:\\a b\\vr_setup.exe\"   /S /D=C:\\x  y ", L"/S /D=C:\\x  y "},
      {L"\"C:\\a b\\vr_setup.exe\"/S", L"/S"},
      {L"C:\\Setup\\vr_setup.exe\t/?", L"/?"},
      {L"\"unterminated", L""},
  };
  for (const Row& row : rows)
    EXPECT_EQ(win32::ArgumentsOf(row.command_line), row.arguments) << win32::Narrow(row.command_line);
}

TEST(StartupTest, TheSetupLockIsHeldByOneAtATimeAndFreedAtItsEnd) {
  auto held_elsewhere = [](DWORD wait_ms) {
    bool held = false;
    // Another thread: the lock is a mutex, which the thread that holds it
    // may take again.
    std::thread([&] { held = win32::SetupLock(wait_ms).Held(); }).join();
    return held;
  };
  {
    win32::SetupLock first;
    ASSERT_TRUE(first.Held());
    EXPECT_FALSE(held_elsewhere(0));
  }
  EXPECT_TRUE(held_elsewhere(0));
  // A holder that ends while the other waits hands it over.
  std::optional<win32::SetupLock> first(std::in_place);
  ASSERT_TRUE(first->Held());
  bool second_held = false;
  std::thread second([&] { second_held = win32::SetupLock(60000).Held(); });
  first.reset();
  second.join();
  EXPECT_TRUE(second_held);
}

}  // namespace
}  // namespace setup::testing
