// Positioned reads of the open archive through two cached blocks, so that
// the walk's small reads (a central header, a name, a local header, an
// encryption header) and the data of small entries cost no system call of
// their own.
//
// The run reads the archive in two places by turns: the central directory,
// header by header, and the entry that header points at (its local header and
// data, further ahead in the file). One block for each keeps both at hand: a
// read that neither block holds refills the one used least recently with the
// 32 KB that start at the read position, and a read of a whole block or more
// goes straight into the caller's buffer. Every read names its position
// (ReadFile with an OVERLAPPED), so a reader neither depends on the file
// pointer nor disturbs another reader of the same handle: the decoders that
// work ahead of the run read the archive beside it, each through a reader of
// its own. Callers get exactly what a seek and a read of the file would give
// them: the same bytes, the same short count at the end of the file, and a
// failure when the file reports one for the bytes they asked for.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "platform/Windows.h"

namespace orv {

class ArchiveReader {
 public:
  static constexpr std::int32_t kBlockSize = 32768;

  // Forgets every cached byte and frees the blocks; the next read goes to the
  // file. Called whenever the archive is closed, since a new file may come
  // back under the same handle value.
  void Reset();

  // Moves the read position. No system call: the file is positioned when a
  // read needs it. REQUIRES: position >= 0.
  void Seek(std::int64_t position) { position_ = position; }
  std::int64_t Position() const { return position_; }

  // Reads up to `count` bytes of `file` at the read position into `buffer`,
  // sets `got` to the number delivered and moves the position past them.
  // Fewer than `count` bytes means the file ends there. Returns false when
  // the file reported an error; `got` then counts the bytes delivered before.
  bool Read(win::HANDLE file, std::uint8_t* buffer, std::int32_t count, std::int32_t& got);

 private:
  struct Block {
    std::int64_t start = 0;           // file position of bytes[0]
    std::int32_t length = 0;          // valid bytes; 0 when the block holds nothing
    std::uint64_t last_use = 0;       // value of uses_ when last read from
    std::vector<std::uint8_t> bytes;  // kBlockSize bytes once used
  };

  Block* Holding(std::int64_t position);
  // Fills the least recently used block from `position`; false on a read
  // error, which leaves that block empty.
  bool Refill(win::HANDLE file, std::int64_t position);

  std::array<Block, 2> blocks_;
  std::uint64_t uses_ = 0;                            // reads served so far, for the LRU choice
  std::int64_t position_ = 0;                         // where the next read starts
  win::HANDLE file_ = win::INVALID_HANDLE_VALUE;      // the file the blocks came from
};

}  // namespace orv
