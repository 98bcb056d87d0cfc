// Inside the platform layer: host times as Windows file times and back.
#pragma once

#include <ctime>

#include "platform/Windows.h"

namespace win::filetimes {

// 100 ns intervals from 1601-01-01 to 1970-01-01, both UTC.
constexpr std::uint64_t kUnixEpoch = 116444736000000000ULL;

std::uint64_t Ticks(const FILETIME& time);
FILETIME FromTicks(std::uint64_t ticks);
FILETIME FromTimespec(const timespec& time);
timespec ToTimespec(const FILETIME& time);

}  // namespace win::filetimes
