// libFuzzer target for Inflate64 (Deflate64), the harness of fuzz_inflate
// over the other format. The first input byte picks the progress step
// and whether Cancel is raised at some report; the rest is the compressed
// entry. Each input is decoded twice: once with the archive handed over in
// one piece (the decoder takes its quiet fast path) and once a byte per read
// (it never can). Both runs must tell the host exactly the same things and
// write the same bytes; the sanitizers watch memory.
//
// To have the decoder itself instrumented for coverage, configure with
//   CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DVR_FUZZ=ON -DVR_BUILD_SETUP=OFF \
//     -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link
// and run e.g. build-fuzz/tests/fuzz/fuzz_inflate64 -max_total_time=60.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/decoders/Decoders.h"
#include "archive/zip/ExtractContext.h"

namespace {

struct Raised {};

class TraceHost : public orv::ExtractHost {
 public:
  TraceHost(const std::uint8_t* data, std::size_t size, std::int32_t chunk) : data_(data), size_(size), chunk_(chunk) {}

  std::int32_t ReadArchive(std::uint8_t* buffer, std::int32_t count) override {
    std::size_t n = static_cast<std::size_t>(count);
    if (chunk_ > 0 && n > static_cast<std::size_t>(chunk_)) n = static_cast<std::size_t>(chunk_);
    if (n > size_ - pos_) n = size_ - pos_;
    std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return static_cast<std::int32_t>(n);
  }
  bool WriteSink(const std::uint8_t* buffer, std::int32_t& count) override {
    trace.push_back(static_cast<std::uint32_t>(0x10000000u | static_cast<std::uint32_t>(count)));
    output.insert(output.end(), buffer, buffer + count);
    return true;
  }
  void NotifyProgress(std::uint8_t percent) override {
    trace.push_back(0x20000000u | percent);
    if (cancel_at >= 0 && percent >= cancel_at && cancel != nullptr) *cancel = true;
  }
  void ReportError(int number) override { trace.push_back(0x30000000u | static_cast<std::uint32_t>(number)); }
  void RequestCancel() override {
    if (cancel != nullptr) *cancel = true;
  }
  [[noreturn]] void RaiseError(int number) override {
    trace.push_back(0x40000000u | static_cast<std::uint32_t>(number));
    throw Raised{};
  }

  std::vector<std::uint32_t> trace;
  std::vector<std::uint8_t> output;
  int cancel_at = -1;
  bool* cancel = nullptr;

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::int32_t chunk_;
};

struct Outcome {
  std::vector<std::uint32_t> trace;
  std::vector<std::uint8_t> output;
  std::uint32_t crc;
};

Outcome Decode(const std::uint8_t* data, std::size_t size, std::uint8_t control, std::int32_t chunk) {
  bool cancel = false;
  TraceHost host(data, size, chunk);
  host.cancel = &cancel;
  host.cancel_at = (control & 0x80) ? (control & 0x7F) : -1;
  orv::ExtractContext ctx(host, cancel);
  ctx.BeginEntry(static_cast<std::int32_t>(size), 0, false, static_cast<std::uint8_t>(5 + (control % 5) * 5));
  try {
    orv::Inflate64(ctx);
  } catch (const Raised&) {
  }
  try {
    ctx.FlushWindow();
  } catch (const Raised&) {
  }
  return {std::move(host.trace), std::move(host.output), ctx.RunningCRC};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  const std::uint8_t control = data[0];
  const Outcome whole = Decode(data + 1, size - 1, control, 0);
  const Outcome bytewise = Decode(data + 1, size - 1, control, 1);
  if (whole.trace != bytewise.trace || whole.output != bytewise.output || whole.crc != bytewise.crc) std::abort();
  return 0;
}
