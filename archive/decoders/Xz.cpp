// xz: the decoder of xz entries (compression method 95), after the xz file
// format: streams of blocks, each block an LZMA2 stream behind at most three
// branch converters, with an index and a footer that repeat what the blocks
// said, and stream padding between streams.
//
// LZMA2 cuts its data into chunks of at most 64 KiB compressed and 2 MiB
// uncompressed, each either stored or LZMA coded, each saying whether it
// resets the dictionary, the state or the properties. A chunk's compressed
// bytes are gathered in one piece before it is decoded, so the LZMA core
// runs over memory and knows exactly where the chunk ends.
//
// Output leaves the dictionary in large stretches: straight to WriteBlock
// when the block has no filters, else through a staging buffer that the
// converters work on in place. The block's check sees the final bytes.
//
// Failures: damaged data, a wrong check or an index that disagrees with the
// blocks raise "Bad block" (25109); a filter, check type or option this
// decoder does not know raises "Unsupported compression method" (25301).
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "archive/decoders/Bcj.h"
#include "archive/decoders/Decoders.h"
#include "archive/decoders/Lzma.h"
#include "archive/decoders/XzChecks.h"
#include "archive/err_msgs.h"

namespace orv {

namespace {

constexpr std::uint8_t kHeaderMagic[6] = {0xFD, '7', 'z', 'X', 'Z', 0x00};
constexpr std::uint8_t kFooterMagic[2] = {'Y', 'Z'};

constexpr std::uint64_t kFilterX86 = 0x04;
constexpr std::uint64_t kFilterArm = 0x07;
constexpr std::uint64_t kFilterLzma2 = 0x21;

// A filter as a refusal names it: the name xz gives its id, and the id.
std::string FilterName(std::uint64_t id) {
  static constexpr const char* kNames[] = {nullptr, nullptr, nullptr, "Delta", "x86", "PowerPC", "IA-64",
                                           "ARM", "ARM-Thumb", "SPARC", "ARM64", "RISC-V"};
  char number[24];
  std::snprintf(number, sizeof number, "0x%02llX", static_cast<unsigned long long>(id));
  const char* name = id < std::size(kNames) ? kNames[id] : id == kFilterLzma2 ? "LZMA2" : nullptr;
  return name != nullptr ? std::string("xz filter ") + name + " (" + number + ")" : std::string("xz filter ") + number;
}

constexpr unsigned kCheckNone = 0x00;
constexpr unsigned kCheckCrc32 = 0x01;
constexpr unsigned kCheckCrc64 = 0x04;
constexpr unsigned kCheckSha256 = 0x0A;

constexpr std::size_t kInputSize = std::size_t{1} << 17;  // twice the largest chunk
constexpr std::size_t kWriteChunk = std::size_t{1} << 20;
constexpr std::size_t kStagingSize = std::size_t{1} << 18;

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

std::uint32_t Crc32Of(const std::uint8_t* p, std::size_t n) {
  std::uint32_t crc = 0xFFFFFFFF;
  UpdateCRC32(p, static_cast<std::int32_t>(n), crc);
  return ~crc;
}

// One block's check, of the type its stream header names.
class BlockCheck {
 public:
  explicit BlockCheck(unsigned type) : type_(type) {}
  static std::size_t SizeOf(unsigned type) {
    switch (type) {
      case kCheckNone:
        return 0;
      case kCheckCrc32:
        return 4;
      case kCheckCrc64:
        return 8;
      default:
        return 32;
    }
  }
  void Update(const std::uint8_t* data, std::size_t n) {
    switch (type_) {
      case kCheckCrc32:
        UpdateCRC32(data, static_cast<std::int32_t>(n), crc32_);
        break;
      case kCheckCrc64:
        crc64_.Update(data, n);
        break;
      case kCheckSha256:
        sha256_.Update(data, n);
        break;
      default:
        break;
    }
  }
  // Whether the stored field (SizeOf(type) bytes) matches.
  bool Matches(const std::uint8_t* stored) {
    switch (type_) {
      case kCheckCrc32:
        return Le32(stored) == ~crc32_;
      case kCheckCrc64: {
        const std::uint64_t v = crc64_.Value();
        for (int k = 0; k < 8; ++k)
          if (stored[k] != static_cast<std::uint8_t>(v >> (8 * k))) return false;
        return true;
      }
      case kCheckSha256: {
        const auto digest = sha256_.Finish();
        return std::memcmp(stored, digest.data(), 32) == 0;
      }
      default:
        return true;
    }
  }

 private:
  unsigned type_;
  std::uint32_t crc32_ = 0xFFFFFFFF;
  Crc64 crc64_;
  Sha256 sha256_;
};

// Ends the decoding quietly once Cancel is seen.
struct Cancelled {};

// What the index must repeat of a block.
struct BlockRecord {
  std::uint64_t unpadded_size;
  std::uint64_t uncompressed_size;
};

class XzDecoder {
 public:
  explicit XzDecoder(ExtractContext& ctx) : ctx_(ctx), input_(new std::uint8_t[kInputSize]) {}
  void Run();

 private:
  // --- Input --------------------------------------------------------------
  // The entry's bytes come through input_[next_, end_). Contiguous(n) makes
  // n bytes (n <= kInputSize / 2) stand together there, or fails the entry.
  const std::uint8_t* Contiguous(std::size_t n);
  void Read(std::uint8_t* dst, std::size_t n) { std::memcpy(dst, Contiguous(n), n); }
  std::uint8_t ReadByte() { return *Contiguous(1); }
  // Whether the entry's data are used up (after Cancel, too).
  bool AtEnd();
  [[noreturn]] void Fail(int message);
  // Fail with OnError's MsgEx: what the number alone cannot say.
  [[noreturn]] void FailWith(int message, const std::string& detail);
  // The block check does not match what was written: the entry fails its
  // end check even when its own CRC-32 matches.
  [[noreturn]] void CheckFails();

  // --- Structure ----------------------------------------------------------
  void Stream();
  void Block(std::uint8_t first, unsigned check_type);
  void Lzma2(std::uint64_t& compressed);
  void Emit(const std::uint8_t* data, std::size_t n);
  void RunConverters(bool last);
  void Flush();
  void FinishOutput();

  ExtractContext& ctx_;
  std::unique_ptr<std::uint8_t[]> input_;
  std::size_t next_ = 0, end_ = 0;

  LzmaDecoder lzma_;
  bool dictionary_ready_ = false;  // allocated for this block
  std::size_t written_ = 0;        // dictionary bytes already emitted

  // The current block's converters (decoding order), check and output count.
  std::vector<BranchConverter> converters_;
  std::unique_ptr<std::uint8_t[]> staging_;  // kStagingSize bytes of filter input, unsettled ones first
  std::size_t staged_ = 0;
  std::vector<std::size_t> settled_;  // per converter: staging_ bytes it has converted
  BlockCheck* check_ = nullptr;
  std::uint64_t block_output_ = 0;

  std::vector<BlockRecord> records_;
};

// ---------------------------------------------------------------------------
// Input
// ---------------------------------------------------------------------------

void XzDecoder::Fail(int message) {
  if (ctx_.Cancel) throw Cancelled{};  // the input ended for Cancel: nothing to report
  ctx_.host.RaiseError(message);
  throw E_RAISE(message);  // not reached: RaiseError throws
}

void XzDecoder::FailWith(int message, const std::string& detail) {
  if (ctx_.Cancel) throw Cancelled{};
  ctx_.host.RaiseErrorWith(message, detail);
  throw E_RAISE(message);  // not reached: RaiseErrorWith throws
}

void XzDecoder::CheckFails() {
  if (!ctx_.Cancel) ctx_.CheckFailed = true;
  Fail(msg::kBadBlock);
}

const std::uint8_t* XzDecoder::Contiguous(std::size_t n) {
  if (end_ - next_ < n) {
    std::memmove(input_.get(), input_.get() + next_, end_ - next_);
    end_ -= next_;
    next_ = 0;
    while (end_ < n) {
      const std::int32_t got = ctx_.ReadCompressedBlock(
          input_.get() + end_, static_cast<std::int32_t>(kInputSize - end_));
      if (got <= 0) Fail(msg::kBadBlock);
      end_ += static_cast<std::size_t>(got);
    }
  }
  const std::uint8_t* p = input_.get() + next_;
  next_ += n;
  return p;
}

bool XzDecoder::AtEnd() {
  if (next_ < end_) return false;
  const std::int32_t got = ctx_.ReadCompressedBlock(input_.get(), static_cast<std::int32_t>(kInputSize));
  next_ = 0;
  end_ = got > 0 ? static_cast<std::size_t>(got) : 0;
  return end_ == 0;
}

// Reads a variable-length integer: seven bits a byte, lowest first, at most
// nine bytes, and no needless zero byte at the end.
std::uint64_t ReadVli(const std::uint8_t*& p, const std::uint8_t* end, bool& ok) {
  std::uint64_t value = 0;
  for (int i = 0; i < 9; ++i) {
    if (p == end) break;
    const std::uint8_t b = *p++;
    value |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
    if ((b & 0x80) == 0) {
      ok = !(i > 0 && b == 0);
      return value;
    }
  }
  ok = false;
  return 0;
}

// ---------------------------------------------------------------------------
// Output
// ---------------------------------------------------------------------------

void XzDecoder::Emit(const std::uint8_t* data, std::size_t n) {
  block_output_ += n;
  if (converters_.empty()) {
    check_->Update(data, n);
    ctx_.WriteBlock(data, n);
    return;
  }
  while (n > 0) {
    const std::size_t take = std::min(n, kStagingSize - staged_);
    std::memcpy(staging_.get() + staged_, data, take);
    staged_ += take;
    data += take;
    n -= take;
    RunConverters(false);
  }
}

void XzDecoder::RunConverters(bool last) {
  // Converter k works on what converter k-1 has settled; at the block's end
  // each one's unsettled tail counts as settled, as it stands.
  std::size_t limit = staged_;
  for (std::size_t k = 0; k < converters_.size(); ++k) {
    std::size_t& done = settled_[k];
    done += converters_[k].Decode(staging_.get() + done, limit - done);
    if (last) done = limit;
    limit = done;
  }
  check_->Update(staging_.get(), limit);
  ctx_.WriteBlock(staging_.get(), limit);
  std::memmove(staging_.get(), staging_.get() + limit, staged_ - limit);
  staged_ -= limit;
  for (auto& done : settled_) done -= limit;
}

void XzDecoder::Flush() {
  if (lzma_.Position() > written_) {
    Emit(lzma_.Buffer() + written_, lzma_.Position() - written_);
    written_ = lzma_.Position();
  }
}

void XzDecoder::FinishOutput() {
  Flush();
  if (!converters_.empty()) RunConverters(true);
}

// ---------------------------------------------------------------------------
// LZMA2
// ---------------------------------------------------------------------------

void XzDecoder::Lzma2(std::uint64_t& compressed) {
  bool need_dictionary_reset = true;
  bool need_properties = true;
  bool need_state_reset = true;
  for (;;) {
    const std::uint8_t control = ReadByte();
    ++compressed;
    if (control == 0x00) break;
    if (control == 0x01 || control >= 0xE0) {
      // A dictionary reset: history before this point is gone, so
      // everything decoded so far may leave now.
      Flush();
      lzma_.Wrap();
      written_ = 0;
      lzma_.ResetDictionary();
      need_dictionary_reset = false;
    } else if (need_dictionary_reset) {
      Fail(msg::kBadBlock);
    }

    if (control < 0x80) {
      if (control > 0x02) Fail(msg::kBadBlock);
      const std::uint8_t* h = Contiguous(2);
      std::size_t size = (static_cast<std::size_t>(h[0]) << 8 | h[1]) + 1;
      compressed += 2 + size;
      while (size > 0) {
        if (lzma_.Position() == lzma_.DictionaryBytes()) {
          Flush();
          lzma_.Wrap();
          written_ = 0;
        }
        const std::size_t n = std::min(size, lzma_.DictionaryBytes() - lzma_.Position());
        lzma_.AppendRaw(Contiguous(n), n);
        size -= n;
      }
      // The next LZMA chunk continues the state but must not rely on a
      // range decoder, which each chunk starts afresh anyway.
      if (lzma_.Position() - written_ >= kWriteChunk) Flush();
      continue;
    }

    const std::uint8_t* h = Contiguous(4);
    std::size_t unpacked = ((static_cast<std::size_t>(control & 0x1F) << 16) | static_cast<std::size_t>(h[0]) << 8 | h[1]) + 1;
    const std::size_t packed = (static_cast<std::size_t>(h[2]) << 8 | h[3]) + 1;
    compressed += 4 + packed;
    const unsigned reset = (control >> 5) & 3;
    if (reset >= 2) {
      ++compressed;
      if (!lzma_.SetProperties(ReadByte(), true)) Fail(msg::kBadBlock);
      need_properties = false;
    } else if (need_properties) {
      Fail(msg::kBadBlock);
    }
    if (reset >= 1) {
      lzma_.ResetState();
      need_state_reset = false;
    } else if (need_state_reset) {
      Fail(msg::kBadBlock);
    }

    const std::uint8_t* chunk = Contiguous(packed);
    lzma_.SetInput(chunk, chunk + packed, nullptr);
    if (!lzma_.StartRange()) Fail(msg::kBadBlock);
    while (unpacked > 0) {
      if (lzma_.Position() == lzma_.DictionaryBytes()) {
        Flush();
        lzma_.Wrap();
        written_ = 0;
      }
      const std::size_t limit = std::min(lzma_.DictionaryBytes(), lzma_.Position() + unpacked);
      const std::size_t before = lzma_.Position();
      if (lzma_.Decode(limit, false) != LzmaDecoder::Status::kLimit || lzma_.InputExhausted())
        Fail(msg::kBadBlock);
      unpacked -= lzma_.Position() - before;
    }
    // A chunk ends with its last match, exactly at its last byte, with the
    // range decoder flushed.
    if (lzma_.MatchPending() || lzma_.InputNext() != chunk + packed || !lzma_.RangeFinished())
      Fail(msg::kBadBlock);
    if (lzma_.Position() - written_ >= kWriteChunk) Flush();
    if (ctx_.Cancel) throw Cancelled{};
  }
}

// ---------------------------------------------------------------------------
// Blocks, index and streams
// ---------------------------------------------------------------------------

void XzDecoder::Block(std::uint8_t first, unsigned check_type) {
  const std::size_t header_size = (static_cast<std::size_t>(first) + 1) * 4;
  std::uint8_t header[1024];
  header[0] = first;
  Read(header + 1, header_size - 1);
  if (Crc32Of(header, header_size - 4) != Le32(header + header_size - 4)) Fail(msg::kBadBlock);

  const std::uint8_t flags = header[1];
  if ((flags & 0x3C) != 0) Fail(msg::kUnsupportedMethod);
  const std::uint8_t* p = header + 2;
  const std::uint8_t* const end = header + header_size - 4;
  bool ok = true;
  std::uint64_t declared_compressed = 0, declared_uncompressed = 0;
  if ((flags & 0x40) != 0) {
    declared_compressed = ReadVli(p, end, ok);
    if (!ok || declared_compressed == 0) Fail(msg::kBadBlock);
  }
  if ((flags & 0x80) != 0) {
    declared_uncompressed = ReadVli(p, end, ok);
    if (!ok) Fail(msg::kBadBlock);
  }

  // The filter chain: up to three converters, then LZMA2 with its
  // dictionary byte. Any other filter (delta, the other branch converters,
  // or one of a newer xz) is refused as an unsupported method, named in
  // MsgEx so that the user learns which one.
  const unsigned filters = (flags & 3) + 1;
  std::uint8_t dictionary_byte = 0;
  std::vector<BranchConverter> chain;
  for (unsigned f = 0; f < filters; ++f) {
    const std::uint64_t id = ReadVli(p, end, ok);
    if (!ok) Fail(msg::kBadBlock);
    const std::uint64_t size = ReadVli(p, end, ok);
    if (!ok || size > static_cast<std::uint64_t>(end - p)) Fail(msg::kBadBlock);
    const std::uint8_t* props = p;
    p += size;
    const bool last = f + 1 == filters;
    const auto properties = [&] {
      return FilterName(id) + " with " + std::to_string(size) + (size == 1 ? " byte" : " bytes") + " of properties";
    };
    if (id == kFilterLzma2 && last) {
      if (size != 1) FailWith(msg::kUnsupportedMethod, properties());
      dictionary_byte = props[0];
    } else if ((id == kFilterX86 || id == kFilterArm) && !last) {
      std::uint32_t start = 0;
      if (size == 4)
        start = Le32(props);
      else if (size != 0)
        FailWith(msg::kUnsupportedMethod, properties());
      chain.emplace_back(id == kFilterX86 ? BranchConverter::Kind::kX86 : BranchConverter::Kind::kArm, start);
    } else if (id == kFilterLzma2) {
      FailWith(msg::kUnsupportedMethod, FilterName(id) + " before another filter");
    } else if ((id == kFilterX86 || id == kFilterArm) && last) {
      FailWith(msg::kUnsupportedMethod, FilterName(id) + " as the last filter");
    } else {
      FailWith(msg::kUnsupportedMethod, FilterName(id));
    }
  }
  for (; p < end; ++p)
    if (*p != 0) Fail(msg::kUnsupportedMethod);
  if (dictionary_byte > 40) Fail(msg::kBadBlock);

  // The dictionary: the declared size is what is asked of the limit; the
  // buffer takes no more than the block or the entry can fill.
  const std::uint64_t declared =
      dictionary_byte == 40 ? 0xFFFFFFFFull
                            : static_cast<std::uint64_t>(2 | (dictionary_byte & 1)) << (dictionary_byte / 2 + 11);
  ctx_.ReserveDecoderMemory(declared);
  std::uint64_t need = declared;
  if (ctx_.UncompressedSize > 0) need = std::min<std::uint64_t>(need, static_cast<std::uint64_t>(ctx_.UncompressedSize));
  if ((flags & 0x80) != 0) need = std::min(need, declared_uncompressed);
  need = std::max<std::uint64_t>(need, 4096);
  try {
    if (!dictionary_ready_ || lzma_.DictionaryBytes() < need) {
      lzma_.AllocateDictionary(static_cast<std::size_t>(need));
      dictionary_ready_ = true;
    }
    // Converters hold back at most four bytes each, so a staging buffer of
    // a few writes' worth keeps the writes large.
    if (!chain.empty() && !staging_) staging_.reset(new std::uint8_t[kStagingSize]);
  } catch (const std::bad_alloc&) {
    ctx_.host.RaiseError(msg::kOutOfMemory);
  }
  lzma_.LimitReach(declared);
  lzma_.Wrap();
  lzma_.ResetDictionary();
  written_ = 0;
  converters_ = std::move(chain);
  // The header lists filters in the order they encoded; decoding undoes
  // the last first.
  std::reverse(converters_.begin(), converters_.end());
  settled_.assign(converters_.size(), 0);
  staged_ = 0;
  block_output_ = 0;
  BlockCheck check(check_type);
  check_ = &check;

  std::uint64_t compressed = 0;
  Lzma2(compressed);
  FinishOutput();
  check_ = nullptr;
  if ((flags & 0x40) != 0 && compressed != declared_compressed) Fail(msg::kBadBlock);
  if ((flags & 0x80) != 0 && block_output_ != declared_uncompressed) Fail(msg::kBadBlock);

  // Block padding to a multiple of four, then the check.
  for (std::uint64_t k = compressed; k % 4 != 0; ++k)
    if (ReadByte() != 0) Fail(msg::kBadBlock);
  const std::size_t check_size = BlockCheck::SizeOf(check_type);
  if (check_size > 0 && !check.Matches(Contiguous(check_size))) CheckFails();
  records_.push_back({header_size + compressed + check_size, block_output_});
}

void XzDecoder::Stream() {
  // The header: magic, flags (the check type), their CRC-32.
  std::uint8_t header[12];
  Read(header, 12);
  if (std::memcmp(header, kHeaderMagic, 6) != 0) Fail(msg::kBadBlock);
  if (Crc32Of(header + 6, 2) != Le32(header + 8)) Fail(msg::kBadBlock);
  if (header[6] != 0 || (header[7] & 0xF0) != 0) Fail(msg::kUnsupportedMethod);
  const unsigned check_type = header[7] & 0x0F;
  // Reserved check types have sizes, but no known content: the data could
  // not be verified, so they are refused rather than skipped.
  if (check_type != kCheckNone && check_type != kCheckCrc32 && check_type != kCheckCrc64 &&
      check_type != kCheckSha256)
    Fail(msg::kUnsupportedMethod);

  records_.clear();
  std::uint8_t first;
  while ((first = ReadByte()) != 0x00) Block(first, check_type);

  // The index: the record count and, per block, its unpadded and
  // uncompressed sizes, which must be the blocks' own; padding; CRC-32.
  std::vector<std::uint8_t> index{0x00};
  auto vli = [&] {
    std::uint64_t value = 0;
    for (int i = 0;; ++i) {
      const std::uint8_t b = ReadByte();
      index.push_back(b);
      value |= static_cast<std::uint64_t>(b & 0x7F) << (7 * i);
      if ((b & 0x80) == 0) {
        if (i > 0 && b == 0) Fail(msg::kBadBlock);
        return value;
      }
      if (i == 8) Fail(msg::kBadBlock);
    }
  };
  if (vli() != records_.size()) Fail(msg::kBadBlock);
  for (const auto& r : records_) {
    if (vli() != r.unpadded_size || vli() != r.uncompressed_size) Fail(msg::kBadBlock);
  }
  while (index.size() % 4 != 0) {
    const std::uint8_t b = ReadByte();
    if (b != 0) Fail(msg::kBadBlock);
    index.push_back(b);
  }
  std::uint8_t crc[4];
  Read(crc, 4);
  if (Crc32Of(index.data(), index.size()) != Le32(crc)) Fail(msg::kBadBlock);

  // The footer: CRC-32 of what follows it, the index size, the flags again,
  // magic.
  std::uint8_t footer[12];
  Read(footer, 12);
  if (Crc32Of(footer + 4, 6) != Le32(footer)) Fail(msg::kBadBlock);
  if ((static_cast<std::uint64_t>(Le32(footer + 4)) + 1) * 4 != index.size() + 4) Fail(msg::kBadBlock);
  if (footer[8] != header[6] || footer[9] != header[7]) Fail(msg::kBadBlock);
  if (std::memcmp(footer + 10, kFooterMagic, 2) != 0) Fail(msg::kBadBlock);
}

void XzDecoder::Run() {
  Stream();
  // More streams may follow, each after stream padding: zero bytes in
  // groups of four.
  for (;;) {
    if (AtEnd()) break;
    const std::uint8_t* group = Contiguous(4);
    if (Le32(group) == 0) continue;
    next_ -= 4;
    Stream();
  }
  if (ctx_.Cancel) return;
  ctx_.host.NotifyProgress(100);
}

}  // namespace

void DecodeXz(ExtractContext& ctx) {
  XzDecoder xz(ctx);
  try {
    xz.Run();
  } catch (const Cancelled&) {
  }
}

}  // namespace orv
