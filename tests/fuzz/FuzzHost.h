// What the decoder fuzz targets share: an ExtractHost over the input bytes
// and a driver that decodes one entry through it. The host hands the archive
// over in pieces of at most `chunk` bytes (0: whatever is asked), keeps every
// byte written, and records what the decoder told it, both as one ordered
// trace and as separate lists of progress reports and errors; RaiseError
// throws Raised, which the driver catches as the entry's end. Decoding an
// input twice, in one piece (where decoders take their quiet fast paths) and
// a byte per read (where they never can), and holding the two runs to the
// same account is how a target finds the faults a single run cannot show.
// A target adds only its decoder and, for the differential ones, the
// reference library's verdict.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "archive/decoders/Decoders.h"
#include "archive/zip/ExtractContext.h"

namespace fuzzing {

struct Raised {};

// Trace entries: the kind in the top nibble, its figure below.
constexpr std::uint32_t kTraceWrite = 0x10000000u;     // byte count handed to WriteSink
constexpr std::uint32_t kTraceProgress = 0x20000000u;  // percent
constexpr std::uint32_t kTraceReport = 0x30000000u;    // ReportError's number
constexpr std::uint32_t kTraceRaise = 0x40000000u;     // RaiseError's number

class TraceHost : public orv::ExtractHost {
 public:
  TraceHost(const std::uint8_t* data, std::size_t size, std::int32_t chunk, std::size_t output_limit)
      : data_(data), size_(size), chunk_(chunk), output_limit_(output_limit) {}

  std::int32_t ReadArchive(std::uint8_t* buffer, std::int32_t count) override {
    std::size_t n = static_cast<std::size_t>(count);
    if (chunk_ > 0 && n > static_cast<std::size_t>(chunk_)) n = static_cast<std::size_t>(chunk_);
    if (n > size_ - pos_) n = size_ - pos_;
    if (n > 0) std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return static_cast<std::int32_t>(n);
  }
  // A write that would take the output past the limit is refused (and so
  // becomes the decoder's "Error writing to file"); too_big tells the target
  // that the entry was cut short by us, not by its data.
  bool WriteSink(const std::uint8_t* buffer, std::int32_t& count) override {
    if (output.size() + static_cast<std::size_t>(count) > output_limit_) {
      too_big = true;
      count = 0;
      return false;
    }
    trace.push_back(kTraceWrite | static_cast<std::uint32_t>(count));
    output.insert(output.end(), buffer, buffer + count);
    return true;
  }
  void NotifyProgress(std::uint8_t percent) override {
    trace.push_back(kTraceProgress | percent);
    progress.push_back(percent);
    if (cancel_at >= 0 && percent >= cancel_at && cancel != nullptr) *cancel = true;
  }
  void ReportError(int number) override {
    trace.push_back(kTraceReport | static_cast<std::uint32_t>(number));
    errors.push_back(number);
  }
  void RequestCancel() override {
    if (cancel != nullptr) *cancel = true;
  }
  [[noreturn]] void RaiseError(int number) override {
    trace.push_back(kTraceRaise | static_cast<std::uint32_t>(number));
    errors.push_back(number);
    throw Raised{};
  }

  std::vector<std::uint32_t> trace;
  std::vector<std::uint8_t> progress;
  std::vector<int> errors;  // reported and raised, in order
  std::vector<std::uint8_t> output;
  bool too_big = false;
  int cancel_at = -1;      // the first report at or past this percent sets Cancel; -1: never
  bool* cancel = nullptr;  // the context's Cancel

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::int32_t chunk_;
  std::size_t output_limit_;
};

// One entry as a target sets it up; the data is the entry's compressed bytes.
struct Entry {
  Entry(const std::uint8_t* entry_data, std::size_t entry_size) : data(entry_data), size(entry_size) {}

  const std::uint8_t* data;
  std::size_t size;
  std::int64_t uncompressed_size = 0;
  std::uint8_t progress_step = 10;
  int cancel_at = -1;
  std::uint64_t max_memory = orv::kDefaultMaxDecoderMemory;
  std::size_t output_limit = std::numeric_limits<std::size_t>::max();
  // Whether the two runs of DecodeTwice must also hand their output over
  // in the same pieces and agree on the CRC, or only on the bytes, the
  // progress reports and the errors.
  bool same_writes = true;
};

struct Outcome {
  std::vector<std::uint32_t> trace;
  std::vector<std::uint8_t> progress;
  std::vector<int> errors;
  std::vector<std::uint8_t> output;
  std::uint32_t crc = 0;
  bool too_big = false;

  bool failed() const { return !errors.empty(); }
};

// Runs `decode` over the entry with the archive read `chunk` bytes at a time
// (0: in one piece), then flushes what it left in the window, as the
// component does after each entry.
inline Outcome Decode(const Entry& entry, std::int32_t chunk, const std::function<void(orv::ExtractContext&)>& decode) {
  bool cancel = false;
  TraceHost host(entry.data, entry.size, chunk, entry.output_limit);
  host.cancel = &cancel;
  host.cancel_at = entry.cancel_at;
  orv::ExtractContext ctx(host, cancel);
  ctx.MaxDecoderMemory = entry.max_memory;
  ctx.BeginEntry(static_cast<std::int64_t>(entry.size), entry.uncompressed_size, false, entry.progress_step);
  try {
    decode(ctx);
  } catch (const Raised&) {
  }
  try {
    ctx.FlushWindow();
  } catch (const Raised&) {
  }
  const std::uint32_t crc = ctx.RunningCRC;
  ctx.EndEntry();
  return {std::move(host.trace), std::move(host.progress), std::move(host.errors), std::move(host.output), crc,
          host.too_big};
}

// Decodes the entry in one piece and a byte per read; aborts unless both runs
// told the host the same and wrote the same bytes. Returns the first run.
inline Outcome DecodeTwice(const Entry& entry, const std::function<void(orv::ExtractContext&)>& decode) {
  Outcome whole = Decode(entry, 0, decode);
  const Outcome bytewise = Decode(entry, 1, decode);
  if (whole.output != bytewise.output || whole.errors != bytewise.errors || whole.progress != bytewise.progress)
    std::abort();
  if (entry.same_writes && (whole.trace != bytewise.trace || whole.crc != bytewise.crc)) std::abort();
  return whole;
}

// The whole of a target for a decoder without a reference: the first input
// byte picks the progress step and whether Cancel is raised at some report;
// the rest is the entry, decoded twice by DecodeTwice down to the last write.
inline int FuzzWithControlByte(const std::uint8_t* data, std::size_t size, void (*decoder)(orv::ExtractContext&)) {
  if (size < 1 || size > (1u << 20)) return 0;
  const std::uint8_t control = data[0];
  Entry entry(data + 1, size - 1);
  entry.progress_step = static_cast<std::uint8_t>(5 + (control % 5) * 5);
  entry.cancel_at = (control & 0x80) ? (control & 0x7F) : -1;
  DecodeTwice(entry, decoder);
  return 0;
}

}  // namespace fuzzing
