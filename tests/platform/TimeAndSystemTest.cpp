// DOS dates and local time, file times on open files, the version the
// machine reports for each platform family, its Windows folder and the
// program's own path.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <ctime>
#include <string>

#include "platform/MachineRoot.h"
#include "platform/Windows.h"
#include "tests/support/BackEnd.h"
#include "tests/support/TempMachineRoot.h"
#include "tests/support/WaitFor.h"

namespace win {
namespace {

namespace fs = std::filesystem;

std::uint64_t Ticks(const FILETIME& t) { return (std::uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime; }

// Runs a test under a fixed time zone with daylight saving time (central
// Europe: UTC+1, UTC+2 from the last Sunday of March to the last of
// October), given by rule so that no zone database is needed.
class CentralEuropeanTime : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    GTEST_SKIP() << "only on the emulated machine: the time zone comes from TZ, and it converts with the "
                    "offset of the date converted where Windows uses today's";
#else
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    had_tz_ = std::getenv("TZ") != nullptr;
    ::setenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3", 1);
    ::tzset();
#endif
  }
  void TearDown() override {
#ifndef _WIN32
    if (had_tz_) {
      ::setenv("TZ", saved_.c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
#endif
  }

 private:
  std::string saved_;
  bool had_tz_ = false;
};

constexpr WORD DosDate(unsigned year, unsigned month, unsigned day) {
  return static_cast<WORD>(((year - 1980) << 9) | (month << 5) | day);
}
constexpr WORD DosTime(unsigned hour, unsigned minute, unsigned second) {
  return static_cast<WORD>((hour << 11) | (minute << 5) | (second / 2));
}
// Seconds between 1601 and 1970.
constexpr std::uint64_t kEpoch = 11644473600ULL;

TEST_F(CentralEuropeanTime, DosTimesBecomeUtcWithTheOffsetOfTheirDate) {
  struct Case {
    WORD date;
    WORD time;
    std::int64_t unix_utc;  // the expected UTC instant
  };
  const Case cases[] = {
      {DosDate(2024, 1, 15), DosTime(12, 30, 10), 1705318210},  // winter: 11:30:10 UTC
      {DosDate(2024, 7, 15), DosTime(12, 30, 10), 1721039410},  // summer: 10:30:10 UTC
      {DosDate(1980, 1, 1), DosTime(0, 0, 0), 315529200},
      {DosDate(2000, 2, 29), DosTime(23, 59, 58), 951865198},  // a leap day
      {DosDate(2024, 10, 27), DosTime(2, 30, 0), 1729989000},  // happens twice: the earlier, still summer
  };
  for (const Case& test : cases) {
    FILETIME local{};
    FILETIME utc{};
    ASSERT_TRUE(DosDateTimeToFileTime(test.date, test.time, &local));
    ASSERT_TRUE(LocalFileTimeToFileTime(&local, &utc));
    EXPECT_EQ(Ticks(utc), (kEpoch + static_cast<std::uint64_t>(test.unix_utc)) * 10'000'000) << test.unix_utc;
    FILETIME back{};
    ASSERT_TRUE(FileTimeToLocalFileTime(&utc, &back));
    EXPECT_EQ(Ticks(back), Ticks(local)) << "round trip of " << test.unix_utc;
  }
}

// What needs no time zone runs on both back ends: a DOS time read as a
// local FILETIME, impossible DOS times refused, and a file time set through
// a handle, read back through it and through a search.
TEST(Dates, DosTimesAndHandleTimesWithoutATimeZone) {
  FILETIME local{};
  ASSERT_TRUE(DosDateTimeToFileTime(DosDate(2024, 7, 15), DosTime(12, 30, 11), &local));
  EXPECT_EQ(Ticks(local), (kEpoch + 1721046610) * 10'000'000) << "12:30:10: DOS keeps even seconds";
  FILETIME ignored{};
  for (const auto& [date, time] : {std::pair{DosDate(2024, 0, 1), DosTime(0, 0, 0)}, {DosDate(2023, 2, 29), 0},
                                   {DosDate(2024, 1, 1), DosTime(24, 0, 0)}, {DosDate(2024, 1, 1), DosTime(1, 60, 0)}}) {
    // Wine takes 29 February of any year; which matches Windows is unknown.
    if (testing::OnWine() && date == DosDate(2023, 2, 29)) continue;
    EXPECT_FALSE(DosDateTimeToFileTime(date, time, &ignored)) << date << " " << time;
  }

  testing::TempMachineRoot root;
  HANDLE h = CreateFileA("C:\\dated.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  const FILETIME utc{static_cast<DWORD>(Ticks(local)), static_cast<DWORD>(Ticks(local) >> 32)};
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &utc));
  FILETIME written{};
  ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &written));
  EXPECT_EQ(Ticks(written), Ticks(utc));
  CloseHandle(h);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA("C:\\dated.txt", &found);
  ASSERT_NE(search, INVALID_HANDLE_VALUE);
  FindClose(search);
  EXPECT_EQ(Ticks(found.ftLastWriteTime), Ticks(utc));

  // Setting a time needs a handle that may write; Wine does not check.
  HANDLE reader = CreateFileA("C:\\dated.txt", GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (!testing::OnWine()) {
    EXPECT_FALSE(SetFileTime(reader, nullptr, nullptr, &utc));
    EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  }
  CloseHandle(reader);
}

TEST_F(CentralEuropeanTime, FileTimeSetOnAHandleIsTheHostModificationTime) {
  testing::TempMachineRoot root;
  HANDLE h = CreateFileA("C:\\dated.txt", GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  FILETIME local{};
  FILETIME utc{};
  ASSERT_TRUE(DosDateTimeToFileTime(DosDate(1999, 12, 31), DosTime(23, 59, 30), &local));
  ASSERT_TRUE(LocalFileTimeToFileTime(&local, &utc));
  ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &utc));
  FILETIME written{};
  ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &written));
  EXPECT_EQ(Ticks(written), Ticks(utc));
  CloseHandle(h);

  const auto host_time = fs::last_write_time(root.DriveC() / "dated.txt");
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(
      std::chrono::file_clock::to_sys(host_time).time_since_epoch());
  const std::time_t t = seconds.count();
  std::tm tm{};
#ifdef _WIN32
  ::localtime_s(&tm, &t);
#else
  ::localtime_r(&t, &tm);
#endif
  EXPECT_EQ(tm.tm_year + 1900, 1999);
  EXPECT_EQ(tm.tm_hour, 23) << "the host shows the DOS time as local time";
  EXPECT_EQ(tm.tm_sec, 30);
}

TEST(SystemInfo, VersionFollowsThePlatformFamilySetting) {
  VR_ONLY_ON_THE_EMULATED_MACHINE("the machine's settings choose the platform family");
  testing::TempMachineRoot root;
  OSVERSIONINFOA info{};
  info.dwOSVersionInfoSize = sizeof info;
  ASSERT_EQ(sizeof info, 148u);
  ASSERT_TRUE(GetVersionExA(&info));
  EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_NT);
  EXPECT_EQ(info.dwMajorVersion, 4u);

  machine::SetPlatformId(VER_PLATFORM_WIN32_WINDOWS);
  ASSERT_TRUE(GetVersionExA(&info));
  EXPECT_EQ(info.dwPlatformId, VER_PLATFORM_WIN32_WINDOWS);
  EXPECT_EQ(info.dwBuildNumber & 0xFFFF, 950u);

  info.dwOSVersionInfoSize = 100;
  EXPECT_FALSE(GetVersionExA(&info));
}

TEST(SystemInfo, WindowsFolderAndProgramPath) {
  testing::TempMachineRoot root;
  char buffer[MAX_PATH];
  EXPECT_EQ(GetWindowsDirectoryA(buffer, MAX_PATH), 10u);
  EXPECT_STREQ(buffer, "C:\\Windows");
  EXPECT_EQ(GetWindowsDirectoryA(buffer, 5), 11u);
  EXPECT_TRUE(fs::is_directory(*machine::HostPath("C:\\Windows")));

  VR_ONLY_ON_THE_EMULATED_MACHINE("the program's path through the drives of the machine root");
  const DWORD length = GetModuleFileNameA(nullptr, buffer, MAX_PATH);
  ASSERT_GT(length, 3u);
  EXPECT_EQ(std::string(buffer, 3), "Z:\\");
  EXPECT_EQ(machine::HostPath(buffer), fs::canonical("/proc/self/exe"));
  char small[8];
  EXPECT_EQ(GetModuleFileNameA(nullptr, small, sizeof small), sizeof small) << "cut, zero-terminated";
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(std::string(small), std::string(buffer, 7));

  // Once a drive maps the program's folder, the program is named through it.
  fs::create_directory_symlink(fs::canonical("/proc/self/exe").parent_path(), root.Path() / "dosdevices" / "p:");
  ASSERT_GT(GetModuleFileNameA(nullptr, buffer, MAX_PATH), 0u);
  EXPECT_EQ(std::string(buffer, 3), "P:\\");
}

TEST(SystemInfo, TickCountAdvances) {
  // On Windows and under Wine the count moves in steps of about 16 ms, made
  // from outside the process, so a fixed pause may end before the step that
  // shows it: the test waits for the count itself.
  const DWORD first = GetTickCount();
  EXPECT_TRUE(orv::testing::WaitFor([&] { return static_cast<DWORD>(GetTickCount() - first) >= 20u; }));
}

}  // namespace
}  // namespace win
