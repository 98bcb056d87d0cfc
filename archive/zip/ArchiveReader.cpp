// Cached positioned reads of the archive. See ArchiveReader.h for the
// contract.
#include "archive/zip/ArchiveReader.h"

#include <algorithm>
#include <cstring>

namespace orv {

namespace {

// One read at `position`, which neither uses nor moves a file pointer that
// others count on, so the run and the decoders ahead of it can read one
// handle at once; false when it fails. The platform's ReadFile keeps reading
// until it has `count` bytes or the file ends.
bool ReadFileAt(win::HANDLE file, std::int64_t position, std::uint8_t* buffer, std::int32_t count,
                std::int32_t& got) {
  got = 0;
  win::OVERLAPPED at{};
  at.Offset = static_cast<win::DWORD>(position & 0xFFFFFFFF);
  at.OffsetHigh = static_cast<win::DWORD>(static_cast<std::uint64_t>(position) >> 32);
  win::DWORD read = 0;
  const bool ok = win::ReadFile(file, buffer, static_cast<win::DWORD>(count), &read, &at);
  got = static_cast<std::int32_t>(read);
  // A read at a position that names the end of the file fails with
  // ERROR_HANDLE_EOF where one at the file pointer returns no bytes; both
  // mean the same here.
  return ok || (read == 0 && win::GetLastError() == win::ERROR_HANDLE_EOF);
}

}  // namespace

void ArchiveReader::Reset() {
  blocks_ = {};
  uses_ = 0;
  position_ = 0;
  file_ = win::INVALID_HANDLE_VALUE;
}

ArchiveReader::Block* ArchiveReader::Holding(std::int64_t position) {
  for (Block& block : blocks_) {
    if (position >= block.start && position < block.start + block.length) return &block;
  }
  return nullptr;
}

bool ArchiveReader::Refill(win::HANDLE file, std::int64_t position) {
  Block& block = blocks_[0].last_use <= blocks_[1].last_use ? blocks_[0] : blocks_[1];
  block.bytes.resize(kBlockSize);
  block.start = position;
  block.last_use = ++uses_;
  if (ReadFileAt(file, position, block.bytes.data(), kBlockSize, block.length)) return true;
  block.length = 0;
  return false;
}

bool ArchiveReader::Read(win::HANDLE file, std::uint8_t* buffer, std::int32_t count, std::int32_t& got) {
  got = 0;
  if (file != file_) {
    blocks_ = {};  // bytes of another file; the position stays
    file_ = file;
  }
  while (got < count) {
    if (Block* block = Holding(position_)) {
      const auto offset = static_cast<std::int32_t>(position_ - block->start);
      const std::int32_t n = std::min(count - got, block->length - offset);
      std::memcpy(buffer + got, block->bytes.data() + offset, static_cast<std::size_t>(n));
      block->last_use = ++uses_;
      got += n;
      position_ += n;
      continue;
    }
    const std::int32_t rest = count - got;
    if (rest < kBlockSize && Refill(file, position_)) {
      if (Holding(position_) == nullptr) break;  // the file ends here
      continue;
    }
    // A whole block's worth goes straight to the caller. So does a read whose
    // block could not be filled: the error may lie in bytes beyond those
    // asked for, and only an error in these counts.
    std::int32_t n = 0;
    const bool ok = ReadFileAt(file, position_, buffer + got, rest, n);
    got += n;
    position_ += n;
    if (!ok) return false;
    break;  // all of it, or the file ended
  }
  return true;
}

}  // namespace orv
