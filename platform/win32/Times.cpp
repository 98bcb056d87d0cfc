// File times: the system's own conversions.
#include "platform/win32/Api.h"

namespace win {

namespace {

::FILETIME ToSystem(const FILETIME& t) { return {t.dwLowDateTime, t.dwHighDateTime}; }
// ToSystem and FromSystem copy the two 32-bit halves field by field between the layer's FILETIME
// and the system's ::FILETIME, so the two types need not share a layout.
FILETIME FromSystem(const ::FILETIME& t) { return {t.dwLowDateTime, t.dwHighDateTime}; }

}  // namespace

BOOL SetFileTime(HANDLE file, const FILETIME* creation, const FILETIME* access, const FILETIME* write) {
  ::FILETIME c{};
  ::FILETIME a{};
  ::FILETIME w{};
  // A time the caller leaves null stays null in the system call, so the system does not change
  // that time; the locals only carry converted copies of the given ones.
  if (creation != nullptr) c = ToSystem(*creation);
  if (access != nullptr) a = ToSystem(*access);
  if (write != nullptr) w = ToSystem(*write);
  return ::SetFileTime(file, creation != nullptr ? &c : nullptr, access != nullptr ? &a : nullptr,
                       write != nullptr ? &w : nullptr);
}

BOOL GetFileTime(HANDLE file, FILETIME* creation, FILETIME* access, FILETIME* write) {
  ::FILETIME c{};
  ::FILETIME a{};
  ::FILETIME w{};
  // The system is asked for all three times into locals; only the requested ones are copied out,
  // and on failure no output is touched.
  if (!::GetFileTime(file, &c, &a, &w)) return FALSE;
  if (creation != nullptr) *creation = FromSystem(c);
  if (access != nullptr) *access = FromSystem(a);
  if (write != nullptr) *write = FromSystem(w);
  return TRUE;
}

// The result is a local time; LocalFileTimeToFileTime below turns it into UTC.
BOOL DosDateTimeToFileTime(WORD dos_date, WORD dos_time, FILETIME* local_time) {
  ::FILETIME t{};
  if (!::DosDateTimeToFileTime(dos_date, dos_time, &t)) return FALSE;
  *local_time = FromSystem(t);
  return TRUE;
}

BOOL LocalFileTimeToFileTime(const FILETIME* local_time, FILETIME* utc_time) {
  const ::FILETIME local = ToSystem(*local_time);
  ::FILETIME utc{};
  // The output is written only when the system conversion succeeds, as in FileTimeToLocalFileTime.
  if (!::LocalFileTimeToFileTime(&local, &utc)) return FALSE;
  *utc_time = FromSystem(utc);
  return TRUE;
}

BOOL FileTimeToLocalFileTime(const FILETIME* utc_time, FILETIME* local_time) {
  const ::FILETIME utc = ToSystem(*utc_time);
  ::FILETIME local{};
  if (!::FileTimeToLocalFileTime(&utc, &local)) return FALSE;
  *local_time = FromSystem(local);
  return TRUE;
}

}  // namespace win
