// libFuzzer target for DecodeBzip2, differential against libbz2: the same
// bytes give the same result (the same output, or both fail). The input is
// the entry's compressed data; libbz2 reads it stream after stream as long
// as another "BZh" and a level digit follow, as our decoder does. Inputs
// are decoded a byte per read every other time, so chunked input is
// exercised too; the sanitizers watch memory.
#include <bzlib.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/decoders/Decoders.h"
#include "archive/zip/ExtractContext.h"

namespace {

struct Raised {};

// More output than this is not followed further (by either side).
constexpr std::size_t kOutputLimit = std::size_t{16} << 20;

class Host : public orv::ExtractHost {
 public:
  Host(const std::uint8_t* data, std::size_t size, std::int32_t chunk) : data_(data), size_(size), chunk_(chunk) {}
  std::int32_t ReadArchive(std::uint8_t* buffer, std::int32_t count) override {
    std::size_t n = static_cast<std::size_t>(count);
    if (chunk_ > 0 && n > static_cast<std::size_t>(chunk_)) n = static_cast<std::size_t>(chunk_);
    if (n > size_ - pos_) n = size_ - pos_;
    std::memcpy(buffer, data_ + pos_, n);
    pos_ += n;
    return static_cast<std::int32_t>(n);
  }
  bool WriteSink(const std::uint8_t* buffer, std::int32_t& count) override {
    if (output.size() > kOutputLimit) {
      too_long = true;
      count = 0;
      return false;
    }
    output.insert(output.end(), buffer, buffer + count);
    return true;
  }
  void NotifyProgress(std::uint8_t) override {}
  void ReportError(int) override { failed = true; }
  void RequestCancel() override {}
  [[noreturn]] void RaiseError(int) override {
    failed = true;
    throw Raised{};
  }
  std::vector<std::uint8_t> output;
  bool failed = false;
  bool too_long = false;

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  std::int32_t chunk_;
};

bool LibBz2(const std::uint8_t* in, std::size_t size, std::vector<std::uint8_t>& out) {
  std::size_t at = 0;
  bool first = true;
  while (first || (size - at >= 4 && in[at] == 'B' && in[at + 1] == 'Z' && in[at + 2] == 'h' && in[at + 3] >= '1' &&
                   in[at + 3] <= '9')) {
    first = false;
    bz_stream s{};
    if (BZ2_bzDecompressInit(&s, 0, 0) != BZ_OK) return false;
    s.next_in = const_cast<char*>(reinterpret_cast<const char*>(in + at));
    s.avail_in = static_cast<unsigned int>(size - at);
    int r;
    static char buf[1 << 16];
    do {
      s.next_out = buf;
      s.avail_out = sizeof buf;
      r = BZ2_bzDecompress(&s);
      out.insert(out.end(), buf, buf + (sizeof buf - s.avail_out));
    } while (r == BZ_OK && out.size() <= kOutputLimit && (s.avail_in > 0 || s.avail_out == 0));
    at = size - s.avail_in;
    BZ2_bzDecompressEnd(&s);
    if (r != BZ_STREAM_END) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  bool cancel = false;
  Host host(data, size, (size & 1) ? 1 : 0);
  orv::ExtractContext ctx(host, cancel);
  ctx.BeginEntry(static_cast<std::int64_t>(size), 0, false, 10);
  try {
    orv::DecodeBzip2(ctx);
  } catch (const Raised&) {
  }
  try {
    ctx.FlushWindow();
  } catch (const Raised&) {
  }
  std::vector<std::uint8_t> theirs;
  const bool ok = LibBz2(data, size, theirs);
  if (host.too_long || theirs.size() > kOutputLimit) return 0;  // not compared past the limit
  if (ok == host.failed) std::abort();
  if (ok && theirs != host.output) std::abort();
  return 0;
}
