// The recovery scan of the extraction run: when the end record points at
// something that is not a central directory header, the first "PK" 1 2 in
// the archive's last 32 KB is taken as the start of the directory. The scan
// is bounded by the bytes actually read, and any failure counts as "not
// found", so a damaged archive ends the run with its own message.
#include <cstring>
#include <vector>

#include "archive/OrvMain.h"

namespace orv {

namespace {
constexpr std::int32_t kScanWindow = 32768;
constexpr std::uint8_t kCentralSig[4] = {'P', 'K', 1, 2};

bool SeekTo(win::HANDLE file, std::int64_t position) {
  win::LONG high = static_cast<win::LONG>(position >> 32);
  win::SetLastError(win::ERROR_SUCCESS);
  const win::DWORD low =
      win::SetFilePointer(file, static_cast<win::LONG>(position & 0xFFFFFFFF), &high, win::FILE_BEGIN);
  return low != win::INVALID_SET_FILE_POINTER || win::GetLastError() == win::ERROR_SUCCESS;
}
}  // namespace

bool TZipCommon::FindCentralHeader(win::HANDLE file) {
  WalkEnd = ArchiveSize64;
  try {
    std::int64_t start = ArchiveSize64 - kScanWindow;
    if (start <= 0) start = 1;
    const std::int64_t length = ArchiveSize64 - start - 2;
    if (length <= 0) return false;
    if (!SeekTo(file, start)) return false;
    std::vector<std::uint8_t> window(static_cast<std::size_t>(length));
    win::DWORD got = 0;
    if (!win::ReadFile(file, window.data(), static_cast<win::DWORD>(length), &got, nullptr)) return false;
    const std::int64_t n = got;
    for (std::int64_t i = 1; i + 4 <= n; ++i) {
      if (std::memcmp(window.data() + i, kCentralSig, 4) != 0) continue;
      DirStart = start + i;
      if (!SeekTo(file, DirStart)) return false;
      std::uint8_t header[CentralFileHeader::kSize] = {};
      got = 0;
      if (!win::ReadFile(file, header, CentralFileHeader::kSize, &got, nullptr)) return false;
      CentralHeader.Parse(header);
      WalkPos = start + i + CentralFileHeader::kSize;
      RecordLength = CentralFileHeader::kSize;
      return CentralHeader.Signature == kCentralHeaderSig;
    }
    return false;
  } catch (...) {
    return false;
  }
}

}  // namespace orv
