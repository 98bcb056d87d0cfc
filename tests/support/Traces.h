// Approval traces: a run's whole observable behaviour written as text, one
// event or file per line, and compared with a file kept in the repository,
// so that a change of behaviour shows as a change of that file in review.
// VR_UPDATE_TRACES=1 in the environment rewrites the files instead.
//
// What goes into a trace must read the same on Linux and under Wine: files
// are read through the platform layer's Windows calls on C:\ paths (never
// host paths), a date within two days of the run is written as "(time of
// the run)", and control characters are escaped. What the platform words in
// its own way (error texts) stays out; its numbers may go in.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "platform/Windows.h"
#include "tests/support/ZipBuilder.h"

namespace orv::testing::traces {

inline std::string Hex(std::uint32_t v, int width = 8) {
  char text[16];
  std::snprintf(text, sizeof text, "%0*x", width, v);
  return text;
}

// Seconds since 1970-01-01 as "YYYY-MM-DD hh:mm:ss" (proleptic Gregorian).
inline std::string DateText(std::int64_t seconds) {
  std::int64_t days = seconds / 86400, rest = seconds % 86400;
  if (rest < 0) rest += 86400, --days;
  // Days to a civil date, counting eras of 400 years from 0000-03-01.
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const std::int64_t doe = days - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const int day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  const int month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  const int year = static_cast<int>(era * 400 + yoe + (month <= 2 ? 1 : 0));
  char text[40];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", year, month, day, static_cast<int>(rest / 3600),
                static_cast<int>(rest / 60 % 60), static_cast<int>(rest % 60));
  return text;
}

// A file time as local wall-clock time (the way an extraction dates a file
// from a DOS date), or "(time of the run)" when it lies within two days of
// `run_time` (seconds since 1970, UTC; the margin covers every time zone).
inline std::string FileDateText(const win::FILETIME& utc, std::int64_t run_time) {
  win::FILETIME local{};
  win::FileTimeToLocalFileTime(&utc, &local);
  const std::uint64_t ticks = (static_cast<std::uint64_t>(local.dwHighDateTime) << 32) | local.dwLowDateTime;
  const std::int64_t seconds = static_cast<std::int64_t>(ticks / 10000000) - 11644473600LL;
  if (std::llabs(seconds - run_time) < 2 * 86400) return "(time of the run)";
  return DateText(seconds);
}

// R H S D for the attributes Windows shows (read-only, hidden, system,
// folder), '-' for each one not set; any other bit in hex after a '+'. The
// archive bit is left out: where the stored attributes have no bits of
// Windows' own (0, or a Unix mode alone), Windows and Wine leave a new
// file's archive bit as it is, while the emulated machine clears it.
inline std::string AttributeText(win::DWORD a) {
  std::string text = "----";
  const win::DWORD bits[] = {win::FILE_ATTRIBUTE_READONLY, win::FILE_ATTRIBUTE_HIDDEN, win::FILE_ATTRIBUTE_SYSTEM,
                             win::FILE_ATTRIBUTE_DIRECTORY};
  for (int i = 0; i < 4; ++i)
    if (a & bits[i]) text[static_cast<std::size_t>(i)] = "RHSD"[i];
  const win::DWORD rest = a & ~(win::FILE_ATTRIBUTE_READONLY | win::FILE_ATTRIBUTE_HIDDEN | win::FILE_ATTRIBUTE_SYSTEM |
                                win::FILE_ATTRIBUTE_DIRECTORY | win::FILE_ATTRIBUTE_ARCHIVE |
                                win::FILE_ATTRIBUTE_NORMAL);
  if (rest != 0) text += "+" + Hex(rest, 0);
  return text;
}

// The contents of a file, read through the platform layer.
inline Bytes ReadWindowsFile(const std::string& path) {
  Bytes data;
  win::HANDLE h =
      win::CreateFileA(path.c_str(), win::GENERIC_READ, win::FILE_SHARE_READ, nullptr, win::OPEN_EXISTING, 0, nullptr);
  if (h == win::INVALID_HANDLE_VALUE) return data;
  std::vector<std::uint8_t> buffer(65536);
  win::DWORD got = 0;
  while (win::ReadFile(h, buffer.data(), static_cast<win::DWORD>(buffer.size()), &got, nullptr) && got > 0)
    data.insert(data.end(), buffer.begin(), buffer.begin() + got);
  win::CloseHandle(h);
  return data;
}

// What a trace says of a file that differs between platforms (a payload
// built for each, a shell link each system writes its own way): a text that
// stands for its size and CRC-32, or nullopt for those.
using ContentsText = std::function<std::optional<std::string>(const std::string& path, const Bytes& bytes)>;

// Every file and folder below `folder` (a Windows path ending in '\'), one
// line each, in byte order of their paths: "dir  PATH\  ATTRIBUTES  DATE",
// "file PATH  SIZE bytes  ATTRIBUTES  DATE  crc CRC-32" or, for a file that
// `contents` names, "file PATH  ATTRIBUTES  DATE  WHAT". PATH starts with
// `shown`.
inline void ListTree(const std::string& folder, const std::string& shown, std::int64_t run_time,
                     std::vector<std::string>& lines, const ContentsText& contents = nullptr) {
  std::vector<win::WIN32_FIND_DATAA> found;
  win::WIN32_FIND_DATAA data{};
  win::HANDLE find = win::FindFirstFileA((folder + "*").c_str(), &data);
  if (find == win::INVALID_HANDLE_VALUE) return;
  do {
    const std::string name = data.cFileName;
    if (name != "." && name != "..") found.push_back(data);
  } while (win::FindNextFileA(find, &data));
  win::FindClose(find);
  std::sort(found.begin(), found.end(),
            [](const auto& a, const auto& b) { return std::string(a.cFileName) < std::string(b.cFileName); });
  for (const auto& f : found) {
    const std::string name = f.cFileName;
    const std::string date = FileDateText(f.ftLastWriteTime, run_time);
    if (f.dwFileAttributes & win::FILE_ATTRIBUTE_DIRECTORY) {
      lines.push_back("dir  " + shown + name + "\\  " + AttributeText(f.dwFileAttributes) + "  " + date);
      ListTree(folder + name + "\\", shown + name + "\\", run_time, lines, contents);
    } else {
      const Bytes bytes = ReadWindowsFile(folder + name);
      const std::optional<std::string> what = contents ? contents(folder + name, bytes) : std::nullopt;
      if (what) {
        lines.push_back("file " + shown + name + "  " + AttributeText(f.dwFileAttributes) + "  " + date + "  " + *what);
      } else {
        lines.push_back("file " + shown + name + "  " + std::to_string(f.nFileSizeLow) + " bytes  " +
                        AttributeText(f.dwFileAttributes) + "  " + date + "  crc " + Hex(Crc32Of(bytes)));
      }
    }
  }
}

// `line` with its control characters as \xNN, so that a trace stays one
// line of plain text per event whatever the names hold.
inline std::string Printable(const std::string& line) {
  std::string out;
  for (char ch : line) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x20 || byte == 0x7F) {
      out += "\\x" + Hex(byte, 2);
    } else {
      out += ch;
    }
  }
  return out;
}

inline std::string Joined(const std::vector<std::string>& lines) {
  std::string trace;
  for (const std::string& line : lines) trace += Printable(line) + "\n";
  return trace;
}

// Compares `trace` with the file, or rewrites the file under
// VR_UPDATE_TRACES=1.
inline void ExpectTrace(const std::filesystem::path& file, const std::string& trace) {
  const char* update = std::getenv("VR_UPDATE_TRACES");
  if (update != nullptr && std::string(update) == "1") {
    std::ofstream(file, std::ios::binary) << trace;
    return;
  }
  ASSERT_TRUE(std::filesystem::exists(file)) << file << " is missing; VR_UPDATE_TRACES=1 writes it";
  std::ifstream in(file, std::ios::binary);
  std::string expected(std::istreambuf_iterator<char>(in), {});
  expected.erase(std::remove(expected.begin(), expected.end(), '\r'), expected.end());  // a CR LF checkout
  EXPECT_EQ(expected, trace) << "The run differs from " << file
                             << ". If the change is meant, rewrite the traces with VR_UPDATE_TRACES=1 and explain "
                                "each changed line in the commit.";
}

// Every NAME.trace in `folder` is one of `names`, so that a renamed or
// removed case leaves no stale trace behind.
inline void ExpectNoStrayTraces(const std::filesystem::path& folder, const std::vector<std::string>& names) {
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.path().extension() != ".trace") continue;
    const std::string stem = entry.path().stem().string();
    EXPECT_NE(std::find(names.begin(), names.end(), stem), names.end()) << entry.path() << " has no case";
  }
}

}  // namespace orv::testing::traces
