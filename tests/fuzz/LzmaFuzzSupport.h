// What the LZMA and xz fuzz targets share: a host over the input bytes that
// records every write, report and error in one trace and caps the output,
// and a runner that decodes one entry through RunDecoder.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "archive/err_msgs.h"
#include "archive/zip/EntryDecoding.h"
#include "archive/zip/ExtractContext.h"

namespace fuzzing {

struct Raised {};

// Output beyond this ends the entry with a failed write; the reference is
// cut at the same size and the comparison skipped.
constexpr std::size_t kMaxOutput = std::size_t{4} << 20;
// The fuzzers' memory limit for declared dictionaries.
constexpr std::uint64_t kMaxMemory = std::uint64_t{16} << 20;

class TraceHost : public orv::ExtractHost {
 public:
  TraceHost(const std::uint8_t* data, std::size_t size, std::int32_t chunk) : data_(data), size_(size), chunk_(chunk) {}
  std::int32_t ReadArchive(std::uint8_t* buffer, std::int32_t count) override {
    std::size_t n = static_cast<std::size_t>(count);
    if (chunk_ > 0 && n > static_cast<std::size_t>(chunk_)) n = static_cast<std::size_t>(chunk_);
    if (n > size_ - pos_) n = size_ - pos_;
    if (n > 0) std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return static_cast<std::int32_t>(n);
  }
  bool WriteSink(const std::uint8_t* buffer, std::int32_t& count) override {
    if (output.size() + static_cast<std::size_t>(count) > kMaxOutput) {
      too_big = true;
      count = 0;
      return false;
    }
    output.insert(output.end(), buffer, buffer + count);
    return true;
  }
  void NotifyProgress(std::uint8_t percent) override { trace.push_back(0x20000000u | percent); }
  void ReportError(int number) override { errors.push_back(number); }
  void RequestCancel() override {}
  [[noreturn]] void RaiseError(int number) override {
    errors.push_back(number);
    throw Raised{};
  }

  std::vector<std::uint32_t> trace;
  std::vector<int> errors;
  std::vector<std::uint8_t> output;
  bool too_big = false;

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::int32_t chunk_;
};

struct Outcome {
  std::vector<std::uint32_t> trace;
  std::vector<int> errors;
  std::vector<std::uint8_t> output;
  bool too_big;
};

inline Outcome Decode(std::uint16_t method, std::uint16_t flags, std::int64_t uncompressed_size,
                      const std::uint8_t* data, std::size_t size, std::int32_t chunk) {
  bool cancel = false;
  TraceHost host(data, size, chunk);
  orv::ExtractContext ctx(host, cancel);
  ctx.MaxDecoderMemory = kMaxMemory;
  orv::EntryCoding coding;
  coding.compressed_size = static_cast<std::int64_t>(size);
  coding.uncompressed_size = uncompressed_size;
  coding.method = method;
  coding.flags = flags;
  ctx.BeginEntry(coding.compressed_size, uncompressed_size, false, 10);
  orv::RunDecoder(ctx, coding);
  try {
    ctx.FlushWindow();
  } catch (const Raised&) {
  }
  ctx.EndEntry();
  return {std::move(host.trace), std::move(host.errors), std::move(host.output), host.too_big};
}

// Whether an outcome is one the reference cannot be held to: a size or
// memory limit of ours, or something we refuse as unsupported.
inline bool OutsideComparison(const Outcome& o) {
  for (int e : o.errors)
    if (e == orv::msg::kDecoderMemoryLimit || e == orv::msg::kUnsupportedMethod ||
        e == orv::msg::kErrorWritingFile)
      return true;
  return o.too_big;
}

}  // namespace fuzzing
