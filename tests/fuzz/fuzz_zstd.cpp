// Differential libFuzzer target for the Zstandard decoder: the same bytes go
// through DecodeZstd and through libzstd's streaming decoder. Either both
// succeed with the same output or both fail; a crash, a hang or a sanitizer
// report is a failure of its own.
//
// Both sides get the same bounds: windows up to 8 MB (MaxDecoderMemory and
// libzstd's window log limit) and at most 16 MB of output; an input that
// makes either side write more is left alone, since a few bytes of RLE
// blocks can stand for gigabytes. The bounds keep each run's allocations
// small, which under AddressSanitizer decides how many runs a second fit.
//
// One difference is allowed: libzstd decodes Huffman literal streams that
// run out of bits before their last literal (what it then reads is its own
// affair), where DecodeZstd reports damage. In a frame with a content
// checksum the difference shows as both failing; in a frame without one,
// libzstd succeeds alone. So an input with a frame that has no checksum may
// fail here and pass there; never the other way round, and never with
// different output.
//
// Seeds are in tests/fuzz/corpus/fuzz_zstd (frames libzstd made of small
// texts, runs and noise, at several levels, with and without checksum).
#include <zstd.h>

#include <algorithm>

#include "tests/fuzz/FuzzHost.h"

namespace {

constexpr std::size_t kMostOutput = 16u << 20;
constexpr int kWindowLog = 23;

// libzstd's verdict: true with `out` filled on success. `too_much` is set
// when the output would pass kMostOutput.
// `out` is allocated once for all runs; `produced` tells how much it holds.
bool Reference(const std::uint8_t* data, std::size_t size, std::uint8_t* out, std::size_t& produced, bool& too_much) {
  static ZSTD_DCtx* const d = ZSTD_createDCtx();
  ZSTD_DCtx_reset(d, ZSTD_reset_session_and_parameters);
  ZSTD_DCtx_setParameter(d, ZSTD_d_windowLogMax, kWindowLog);
  ZSTD_inBuffer in{data, size, 0};
  ZSTD_outBuffer o{out, kMostOutput + 1, 0};
  std::size_t left = 0;
  bool ok = true;
  while (in.pos < in.size) {
    const std::size_t before_in = in.pos;
    const std::size_t before_out = o.pos;
    left = ZSTD_decompressStream(d, &o, &in);
    if (ZSTD_isError(left)) {
      ok = false;
      break;
    }
    if (o.pos == o.size) {
      too_much = true;
      break;
    }
    if (in.pos == before_in && o.pos == before_out) break;
  }
  // Flush what the decoder may still hold once the input is all taken.
  while (ok && !too_much && left != 0) {
    const std::size_t before_out = o.pos;
    left = ZSTD_decompressStream(d, &o, &in);
    if (ZSTD_isError(left)) {
      ok = false;
    } else if (o.pos == o.size) {
      too_much = true;
    } else if (o.pos == before_out) {
      break;
    }
  }
  produced = o.pos;
  // A frame still open when the input ends is a truncated one.
  return ok && left == 0;
}

// Whether some frame of the input lacks a content checksum (frames as
// libzstd delimits them; skippable frames have none to lack).
bool HasFrameWithoutChecksum(const std::uint8_t* data, std::size_t size) {
  while (size >= 5) {
    const std::size_t frame = ZSTD_findFrameCompressedSize(data, size);
    if (ZSTD_isError(frame) || frame > size) return true;
    const bool skippable = (data[3] == 0x18 && data[2] == 0x4D && data[1] == 0x2A && (data[0] & 0xF0) == 0x50);
    if (!skippable && (data[4] & 4) == 0) return true;
    data += frame;
    size -= frame;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (1u << 20)) return 0;
  fuzzing::Entry entry(data, size);
  entry.max_memory = std::uint64_t{1} << kWindowLog;
  entry.output_limit = kMostOutput;
  const fuzzing::Outcome ours = fuzzing::Decode(entry, 0, orv::DecodeZstd);
  if (ours.too_big) return 0;  // cut short at kMostOutput: not compared
  static std::uint8_t* const expected = new std::uint8_t[kMostOutput + 1];
  std::size_t produced = 0;
  bool too_much = false;
  const bool reference_ok = Reference(data, size, expected, produced, too_much);
  if (too_much) return 0;
  if (ours.failed() && reference_ok && HasFrameWithoutChecksum(data, size)) return 0;
  if (ours.failed() != !reference_ok) std::abort();
  if (reference_ok && (ours.output.size() != produced || !std::equal(ours.output.begin(), ours.output.end(), expected)))
    std::abort();
  return 0;
}
