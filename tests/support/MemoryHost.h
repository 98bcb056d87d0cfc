// An ExtractHost over memory, for decoder tests: the compressed bytes come
// from a vector, the output goes to a vector, and every progress report and
// error is recorded in order. RaiseError throws MemoryHost::Raised.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "archive/zip/ExtractContext.h"

namespace orv::testing {

class MemoryHost : public ExtractHost {
 public:
  struct Raised {
    int message_number;
  };

  explicit MemoryHost(std::vector<std::uint8_t> input = {}) : input(std::move(input)) {}

  std::int32_t ReadArchive(std::uint8_t* buffer, std::int32_t count) override {
    std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), input.size() - read_pos);
    n = std::min(n, max_read);
    if (n > 0) std::memcpy(buffer, input.data() + read_pos, n);
    read_pos += n;
    return static_cast<std::int32_t>(n);
  }
  bool WriteSink(const std::uint8_t* buffer, std::int32_t& count) override {
    flushes.push_back(count);
    if (fail_writes) {
      count = 0;
      return false;
    }
    output.insert(output.end(), buffer, buffer + count);
    return true;
  }
  void NotifyProgress(std::uint8_t percent) override {
    progress.push_back(percent);
    if (on_progress) on_progress(percent);
  }
  void ReportError(int message_number) override { errors.push_back(message_number); }
  [[noreturn]] void RaiseError(int message_number) override {
    errors.push_back(message_number);
    throw Raised{message_number};
  }
  void RequestCancel() override {
    if (cancel_flag != nullptr) *cancel_flag = true;
  }
  [[noreturn]] void RaiseErrorWith(int message_number, const std::string& MsgEx) override {
    details.push_back(MsgEx);
    errors.push_back(message_number);
    throw Raised{message_number};
  }
  void HoldDecoderMemory(std::uint64_t bytes) override { memory_holds.push_back(bytes); }

  std::vector<std::uint8_t> input;
  std::size_t read_pos = 0;
  std::size_t max_read = SIZE_MAX;  // most bytes one ReadArchive delivers
  std::vector<std::uint8_t> output;
  std::vector<std::int32_t> flushes;  // size of every write, in order
  std::vector<int> progress;          // every reported percentage, in order
  std::vector<int> errors;            // every reported or raised message number, in order
  std::vector<std::string> details;   // the MsgEx of every RaiseErrorWith, in order
  std::vector<std::uint64_t> memory_holds;  // every HoldDecoderMemory, in order
  bool fail_writes = false;
  bool* cancel_flag = nullptr;  // the flag RequestCancel sets
  std::function<void(std::uint8_t)> on_progress;  // e.g. to set a cancel flag
};

// A context over a MemoryHost holding `compressed`, with the entry begun.
struct MemoryExtraction {
  explicit MemoryExtraction(std::vector<std::uint8_t> compressed, std::int32_t uncompressed_size = 0,
                            std::uint8_t progress_step = 10)
      : host(compressed), ctx(host, cancel) {
    host.cancel_flag = &cancel;
    ctx.BeginEntry(static_cast<std::int32_t>(compressed.size()), uncompressed_size, false, progress_step);
  }
  // The CRC-32 of what was written so far.
  std::uint32_t Crc() const { return ~ctx.RunningCRC; }

  bool cancel = false;
  MemoryHost host;
  ExtractContext ctx;
};

}  // namespace orv::testing
