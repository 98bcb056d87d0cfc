// File times: reading and setting them on open files, and the DOS date and
// local-time conversions the extraction component uses to date its output.
// The conversions go through localtime_r, which reads the zone's rules once
// per process (and again after tzset), not once per call as mktime does.
//
// Local time here follows the host's time zone rules at the date converted,
// daylight saving included, so a DOS time stored in an archive shows on the
// host as that same wall-clock time. (Windows converts with the bias in
// force now, which shifts files from the other half of the year by an hour.)
// Linux cannot set a file's creation time: SetFileTime ignores it, and
// GetFileTime reports the birth time where the file system keeps one.
#include "platform/posix/FileTimes.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <initializer_list>

#include "platform/posix/FileSystemHandles.h"
#include "platform/posix/LastError.h"

namespace win {

namespace filetimes {

namespace {
constexpr std::int64_t kTicksPerSecond = 10'000'000;
}  // namespace

std::uint64_t Ticks(const FILETIME& time) {
  return (static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

FILETIME FromTicks(std::uint64_t ticks) {
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

FILETIME FromTimespec(const timespec& time) {
  const std::int64_t ticks = static_cast<std::int64_t>(time.tv_sec) * kTicksPerSecond + time.tv_nsec / 100 +
                             static_cast<std::int64_t>(kUnixEpoch);
  return FromTicks(ticks < 0 ? 0 : static_cast<std::uint64_t>(ticks));
}

timespec ToTimespec(const FILETIME& time) {
  const std::int64_t since_epoch = static_cast<std::int64_t>(Ticks(time) - kUnixEpoch);
  std::int64_t seconds = since_epoch / kTicksPerSecond;
  std::int64_t rest = since_epoch % kTicksPerSecond;
  if (rest < 0) {
    rest += kTicksPerSecond;
    --seconds;
  }
  return timespec{static_cast<time_t>(seconds), static_cast<long>(rest * 100)};
}

}  // namespace filetimes

namespace {

using filetimes::FromTicks;
using filetimes::Ticks;
constexpr std::int64_t kTicksPerSecond = 10'000'000;
constexpr std::int64_t kSecondsPerDay = 86'400;

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar
// (months 1-12). Counting in 400-year eras starting in March puts the leap
// day at the end of each year, which keeps the arithmetic branch-free.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
  year -= month <= 2;
  const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
  const unsigned year_of_era = static_cast<unsigned>(year - era * 400);
  const unsigned day_of_year = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + static_cast<std::int64_t>(day_of_era) - 719468;
}

bool IsLeap(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

unsigned DaysInMonth(unsigned year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

// Seconds since 1970 in the time scale of the file time (UTC or local) and
// the ticks below one second.
void SplitTicks(std::uint64_t ticks, std::int64_t& seconds, std::int64_t& rest) {
  const std::int64_t since_epoch = static_cast<std::int64_t>(ticks - filetimes::kUnixEpoch);
  seconds = since_epoch / kTicksPerSecond;
  rest = since_epoch % kTicksPerSecond;
  if (rest < 0) {
    rest += kTicksPerSecond;
    --seconds;
  }
}

std::uint64_t JoinTicks(std::int64_t seconds, std::int64_t rest) {
  return static_cast<std::uint64_t>(seconds * kTicksPerSecond + rest + static_cast<std::int64_t>(filetimes::kUnixEpoch));
}

std::shared_ptr<handles::OpenFile> FileOf(HANDLE file) {
  auto open = handles::Get<handles::OpenFile>(file);
  if (!open) SetLastError(ERROR_INVALID_HANDLE);
  return open;
}

}  // namespace

BOOL SetFileTime(HANDLE file, const FILETIME* /*creation*/, const FILETIME* access, const FILETIME* write) {
  const auto open = FileOf(file);
  if (!open) return FALSE;
  if (!(open->access & GENERIC_WRITE)) return Fail(ERROR_ACCESS_DENIED, FALSE);
  // A null pointer or a zero file time leaves that time as it is.
  const auto pick = [](const FILETIME* time) {
    return time == nullptr || Ticks(*time) == 0 ? timespec{0, UTIME_OMIT} : filetimes::ToTimespec(*time);
  };
  const timespec times[2] = {pick(access), pick(write)};
  if (::futimens(open->fd, times) != 0) return Fail(ErrorFromErrno(errno), FALSE);
  return TRUE;
}

BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* access, FILETIME* write) {
  const auto open = FileOf(file);
  if (!open) return FALSE;
  struct statx st {};
  if (::statx(open->fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) {
    return Fail(ErrorFromErrno(errno), FALSE);
  }
  const auto convert = [](const statx_timestamp& t) {
    return filetimes::FromTimespec(timespec{static_cast<time_t>(t.tv_sec), static_cast<long>(t.tv_nsec)});
  };
  if (creation != nullptr) *creation = convert((st.stx_mask & STATX_BTIME) ? st.stx_btime : st.stx_mtime);
  if (access != nullptr) *access = convert(st.stx_atime);
  if (write != nullptr) *write = convert(st.stx_mtime);
  return TRUE;
}

BOOL DosDateTimeToFileTime(WORD dos_date, WORD dos_time, FILETIME* local_time) {
  if (local_time == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  // Date: bits 15-9 year since 1980, 8-5 month, 4-0 day.
  // Time: bits 15-11 hour, 10-5 minute, 4-0 seconds divided by two.
  const unsigned year = 1980 + (dos_date >> 9);
  const unsigned month = (dos_date >> 5) & 0x0F;
  const unsigned day = dos_date & 0x1F;
  const unsigned hour = dos_time >> 11;
  const unsigned minute = (dos_time >> 5) & 0x3F;
  const unsigned second = (dos_time & 0x1F) * 2;
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 ||
      second > 59) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  const std::int64_t seconds = DaysFromCivil(year, month, day) * kSecondsPerDay + hour * 3600 + minute * 60 + second;
  *local_time = FromTicks(JoinTicks(seconds, 0));
  return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* local_time, FILETIME* utc_time) {
  if (local_time == nullptr || utc_time == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::int64_t seconds = 0;
  std::int64_t rest = 0;
  SplitTicks(Ticks(*local_time), seconds, rest);
  // The instant whose local time is `seconds`: one of the offsets in force
  // near it. Where clocks go back and the time happens twice, the earlier
  // instant; where they go forward and it never happens, the offset from
  // before the change (02:30 becomes 03:30), as mktime does.
  const auto offset = [](std::int64_t at) -> std::int64_t {
    const time_t t = static_cast<time_t>(at);
    std::tm tm{};
    return ::localtime_r(&t, &tm) == nullptr ? 0 : tm.tm_gmtoff;
  };
  const std::int64_t guess = offset(seconds - offset(seconds));
  const std::int64_t before = offset(seconds - guess - 3 * 3600);
  const std::int64_t after = offset(seconds - guess + 3 * 3600);
  bool found = false;
  std::int64_t utc = seconds - before;
  for (const std::int64_t candidate : {guess, before, after}) {
    if (offset(seconds - candidate) == candidate && (!found || seconds - candidate < utc)) {
      utc = seconds - candidate;
      found = true;
    }
  }
  *utc_time = FromTicks(JoinTicks(utc, rest));
  return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* utc_time, FILETIME* local_time) {
  if (utc_time == nullptr || local_time == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::int64_t seconds = 0;
  std::int64_t rest = 0;
  SplitTicks(Ticks(*utc_time), seconds, rest);
  const time_t t = static_cast<time_t>(seconds);
  std::tm tm{};
  if (::localtime_r(&t, &tm) == nullptr) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  *local_time = FromTicks(JoinTicks(seconds + tm.tm_gmtoff, rest));
  return TRUE;
}

}  // namespace win
