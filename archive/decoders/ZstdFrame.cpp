// The Zstandard decoder (ZIP methods 93 and 20; RFC 8878): the frames of an
// entry one after another, skippable frames passed over, each frame's
// blocks decoded into its window and written to the host, and the content
// checksum compared when the frame has one.
//
// The input is taken a whole block at a time (at most 128 KB) through
// ReadCompressedBlock, so the block decoder (ZstdBlock.cpp) works on memory
// and progress is reported where the byte reader would report it.
//
// Output goes to one flat buffer: the window's worth of history, then room
// for at least 256 KB of new output (up to another window's worth, at most
// 64 MB). Matches and literal copies never wrap, and may write whole
// words past their end into the buffer's slack. When less than a block's
// room is left, everything not yet written goes to the host in one piece
// and the last window's bytes slide down to the start: the buffer stays
// bounded by the window, the host gets large writes, and each byte is moved
// at most once more. A frame whose content size is known and fits takes a
// buffer of exactly that size and never slides.
//
// A frame's window size is a promise of the writer that the reader must
// keep: it is checked against the decoder memory limit before anything is
// allocated, and a match reaching further back than the window is damage.
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <new>

#include "archive/decoders/Decoders.h"
#include "archive/decoders/Xxh64.h"
#include "archive/decoders/ZstdInternal.h"
#include "archive/err_msgs.h"

namespace orv {

namespace {

using zstd::BlockState;
using zstd::kBlockMax;
using zstd::kSlack;
using zstd::ZstdCorrupt;

constexpr std::uint32_t kFrameMagic = 0xFD2FB528;
constexpr std::uint32_t kSkippableMagic = 0x184D2A50;  // the low four bits are free
constexpr std::uint32_t kSkippableMask = 0xFFFFFFF0;
constexpr std::uint64_t kUnknownSize = UINT64_MAX;
// New output the buffer holds beyond the window: at least this much ...
constexpr std::uint64_t kLeastRoom = 256u << 10;
// ... and at most this much, however large the window.
constexpr std::uint64_t kMostRoom = 64u << 20;

// Cancel cut the input short: the decoder stops without a message.
struct Stopped {};

// The output buffer, uninitialized: every byte is written before it is read
// or written out.
struct FreeBuffer {
  void operator()(std::uint8_t* p) const { std::free(p); }
};
using OutputBuffer = std::unique_ptr<std::uint8_t[], FreeBuffer>;

OutputBuffer AllocateOutput(std::size_t bytes) { return OutputBuffer(static_cast<std::uint8_t*>(std::malloc(bytes))); }

std::uint32_t Le32(const std::uint8_t* p) {
  return p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

class ZstdDecoder {
 public:
  explicit ZstdDecoder(ExtractContext& ctx) : ctx_(ctx) {}
  void Run();

 private:
  std::size_t Read(std::uint8_t* dst, std::size_t count);
  void ReadExact(std::uint8_t* dst, std::size_t count);
  void Skip(std::uint64_t count);
  void DecodeFrame();
  void PrepareBuffer(std::uint64_t window, std::uint64_t content_size);
  void MakeRoom();
  void Emit();

  ExtractContext& ctx_;
  std::unique_ptr<BlockState> state_;
  std::unique_ptr<std::uint8_t[]> block_;  // one compressed block, then kSlack bytes
  OutputBuffer buffer_;                    // history and new output, then kSlack bytes
  std::size_t capacity_ = 0;               // bytes of buffer_ before its slack
  // The frame at hand:
  std::size_t limit_ = 0;     // bytes of buffer_ it may fill
  std::size_t window_ = 0;    // its window size, at most limit_
  std::size_t pos_ = 0;       // end of its output in buffer_
  std::size_t written_ = 0;   // end of what the host has been given
  bool sliding_ = false;      // the buffer holds less than the content: MakeRoom slides
  bool checksum_ = false;     // the frame ends with a content checksum
  Xxh64 hash_;                // of everything given to the host, when checksum_
};

// ---------------------------------------------------------------------------
// Input
// ---------------------------------------------------------------------------

std::size_t ZstdDecoder::Read(std::uint8_t* dst, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const std::int32_t want = static_cast<std::int32_t>(std::min<std::size_t>(count - done, 1u << 30));
    const std::int32_t got = ctx_.ReadCompressedBlock(dst + done, want);
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void ZstdDecoder::ReadExact(std::uint8_t* dst, std::size_t count) {
  if (Read(dst, count) == count) return;
  if (ctx_.Cancel) throw Stopped{};
  throw ZstdCorrupt{};
}

void ZstdDecoder::Skip(std::uint64_t count) {
  while (count > 0) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(count, kBlockMax));
    ReadExact(block_.get(), n);
    count -= n;
  }
}

// ---------------------------------------------------------------------------
// Output buffer
// ---------------------------------------------------------------------------

void ZstdDecoder::PrepareBuffer(std::uint64_t window, std::uint64_t content_size) {
  ctx_.ReserveDecoderMemory(window);
  // Only a host that lifts the limit altogether gets this far with a size
  // no machine could hold.
  if (window > (std::uint64_t{1} << 48)) ctx_.host.RaiseError(msg::kOutOfMemory);
  const std::uint64_t room = std::clamp(window, kLeastRoom, kMostRoom);
  // A block's room more, so that a slide (when less than a block's room is
  // left) finds the window's bytes at least `room` past the start: up to
  // 64 MB windows, source and destination of the move never overlap. An
  // overlapping move of megabytes is several times slower.
  std::uint64_t need = window + room + kBlockMax;
  sliding_ = true;
  if (content_size != kUnknownSize && content_size < need) {
    // The whole content fits: no block ever needs room made.
    need = content_size;
    sliding_ = false;
  }
  // An empty frame still gets a buffer: blocks of no bytes write to it too.
  if (need > capacity_ || !buffer_) {
    buffer_.reset();
    capacity_ = 0;
    buffer_ = AllocateOutput(static_cast<std::size_t>(need) + kSlack);
    if (!buffer_) ctx_.host.RaiseError(msg::kOutOfMemory);
    capacity_ = static_cast<std::size_t>(need);
  }
  limit_ = static_cast<std::size_t>(need);
  window_ = static_cast<std::size_t>(std::min<std::uint64_t>(window, need));
  pos_ = 0;
  written_ = 0;
}

void ZstdDecoder::Emit() {
  const std::size_t count = pos_ - written_;
  if (count == 0) return;
  ctx_.WriteBlock(buffer_.get() + written_, count);
  if (checksum_) hash_.Update(buffer_.get() + written_, count);
  written_ = pos_;
}

void ZstdDecoder::MakeRoom() {
  if (!sliding_ || limit_ - pos_ >= kBlockMax) return;
  Emit();
  std::memmove(buffer_.get(), buffer_.get() + pos_ - window_, window_);
  pos_ = window_;
  written_ = window_;
}

// ---------------------------------------------------------------------------
// Frames
// ---------------------------------------------------------------------------

void ZstdDecoder::DecodeFrame() {
  // Frame header: descriptor, window descriptor unless single segment,
  // dictionary ID, content size.
  std::uint8_t header[14];
  ReadExact(header, 1);
  const unsigned descriptor = header[0];
  const unsigned size_flag = descriptor >> 6;
  const bool single_segment = (descriptor >> 5) & 1;
  const unsigned dictionary_flag = descriptor & 3;
  if (descriptor & 8) throw ZstdCorrupt{};  // reserved bit
  checksum_ = (descriptor >> 2) & 1;
  static constexpr unsigned kDictionaryBytes[4] = {0, 1, 2, 4};
  static constexpr unsigned kSizeBytes[4] = {0, 2, 4, 8};
  const unsigned size_bytes = size_flag == 0 && single_segment ? 1 : kSizeBytes[size_flag];
  const unsigned window_bytes = single_segment ? 0 : 1;
  const unsigned rest = window_bytes + kDictionaryBytes[dictionary_flag] + size_bytes;
  ReadExact(header + 1, rest);
  const std::uint8_t* p = header + 1;

  std::uint64_t window = 0;
  if (!single_segment) {
    const unsigned exponent = p[0] >> 3;
    const unsigned mantissa = p[0] & 7;
    const std::uint64_t base = std::uint64_t{1} << (10 + exponent);
    window = base + (base / 8) * mantissa;
    ++p;
  }
  std::uint32_t dictionary = 0;
  for (unsigned i = 0; i < kDictionaryBytes[dictionary_flag]; ++i) dictionary |= std::uint32_t{*p++} << (8 * i);
  // Dictionaries are not supported: the entry cannot be decoded without one.
  if (dictionary != 0) ctx_.host.RaiseError(msg::kUnsupportedMethod);
  std::uint64_t content_size = kUnknownSize;
  if (size_bytes > 0) {
    content_size = 0;
    for (unsigned i = 0; i < size_bytes; ++i) content_size |= std::uint64_t{*p++} << (8 * i);
    if (size_bytes == 2) content_size += 256;
  }
  if (single_segment) window = content_size;

  PrepareBuffer(window, content_size);
  if (checksum_) hash_.Reset();
  state_->BeginFrame();
  const std::size_t block_max = static_cast<std::size_t>(std::min<std::uint64_t>(window, kBlockMax));
  std::uint64_t produced = 0;
  std::uint8_t* const buffer = buffer_.get();

  for (bool last = false; !last;) {
    std::uint8_t block_header[3];
    ReadExact(block_header, 3);
    const std::uint32_t fields = block_header[0] | std::uint32_t{block_header[1]} << 8 |
                                 std::uint32_t{block_header[2]} << 16;
    last = fields & 1;
    const unsigned type = (fields >> 1) & 3;
    const std::size_t size = fields >> 3;
    if (type == 3 || size > block_max) throw ZstdCorrupt{};
    MakeRoom();
    const std::size_t room = std::min(kBlockMax, limit_ - pos_);
    std::size_t made;
    switch (type) {
      case 0:
        if (size > room) throw ZstdCorrupt{};
        ReadExact(buffer + pos_, size);
        made = size;
        break;
      case 1: {
        if (size > room) throw ZstdCorrupt{};
        std::uint8_t byte;
        ReadExact(&byte, 1);
        std::memset(buffer + pos_, byte, size);
        made = size;
        break;
      }
      default:
        ReadExact(block_.get(), size);
        made = zstd::DecodeCompressedBlock(*state_, block_.get(), size, buffer + pos_, std::min(pos_, window_), room);
    }
    pos_ += made;
    produced += made;
    if (produced > content_size) throw ZstdCorrupt{};
  }
  Emit();
  if (content_size != kUnknownSize && produced != content_size) throw ZstdCorrupt{};
  if (checksum_) {
    std::uint8_t stored[4];
    ReadExact(stored, 4);
    if (Le32(stored) != static_cast<std::uint32_t>(hash_.Digest())) {
      // The bytes written may still sum to the entry's CRC-32 (only the
      // checksum was damaged); the entry fails its end check all the same.
      ctx_.CheckFailed = true;
      ctx_.host.RaiseError(msg::kFileFailsCrc);
    }
  }
}

void ZstdDecoder::Run() {
  try {
    state_.reset(new BlockState);
    // The slack is zeroed, so that copies running into it read defined bytes.
    block_.reset(new std::uint8_t[kBlockMax + kSlack]);
    std::memset(block_.get() + kBlockMax, 0, kSlack);
    for (;;) {
      std::uint8_t magic[4];
      const std::size_t got = Read(magic, 4);
      if (got == 0) return;  // the entry's data end after a whole frame
      if (got < 4) {
        if (ctx_.Cancel) return;
        throw ZstdCorrupt{};
      }
      const std::uint32_t value = Le32(magic);
      if ((value & kSkippableMask) == kSkippableMagic) {
        std::uint8_t size[4];
        ReadExact(size, 4);
        Skip(Le32(size));
      } else if (value == kFrameMagic) {
        DecodeFrame();
      } else {
        throw ZstdCorrupt{};
      }
    }
  } catch (const ZstdCorrupt&) {
    ctx_.host.RaiseError(msg::kBadBlock);
  } catch (const Stopped&) {
  } catch (const std::bad_alloc&) {
    ctx_.host.RaiseError(msg::kOutOfMemory);
  }
}

}  // namespace

void DecodeZstd(ExtractContext& ctx) {
  ZstdDecoder decoder(ctx);
  decoder.Run();
}

}  // namespace orv
