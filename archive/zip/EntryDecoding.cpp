// The method switch of an entry's decoding (see EntryDecoding.h).
#include "archive/zip/EntryDecoding.h"

#include <atomic>

#include "archive/decoders/Decoders.h"
#include "archive/err_msgs.h"

namespace orv {

namespace {
constexpr std::uint16_t kStrongEncryptionFlag = 0x40;
constexpr std::uint16_t kDeflate64Method = 9;
constexpr std::uint16_t kBzip2Method = 12;
constexpr std::uint16_t kLzmaMethod = 14;
constexpr std::uint16_t kXzMethod = 95;
constexpr std::uint16_t kZstdMethod = 93;
constexpr std::uint16_t kOldZstdMethod = 20;
constexpr std::uint16_t kPpmdMethod = 98;  // Zstandard as writers numbered it before 93 was assigned

// The test decoder and its method. Atomic because decoder threads read them;
// they change only between runs.
std::atomic<TestDecoder> test_decoder{nullptr};
std::atomic<std::uint16_t> test_method{0};

TestDecoder TestDecoderFor(std::uint16_t method) {
  const TestDecoder decoder = test_decoder.load();
  return decoder != nullptr && test_method.load() == method ? decoder : nullptr;
}
}  // namespace

void SetTestDecoder(std::uint16_t method, TestDecoder decoder) {
  test_method.store(method);
  test_decoder.store(decoder);
}

bool HasDecoder(std::uint16_t method, std::uint16_t flags) {
  if (TestDecoderFor(method) != nullptr) return (flags & kStrongEncryptionFlag) == 0;
  if (flags & kStrongEncryptionFlag) return false;
  switch (method) {
    case 0: case 1: case 2: case 3: case 4: case 5: case 6: case 8: case kDeflate64Method: case kBzip2Method:
    case kLzmaMethod: case kXzMethod: case kZstdMethod: case kOldZstdMethod: case kPpmdMethod:
      return true;
    default:
      return false;
  }
}

void RunDecoder(ExtractContext& ctx, const EntryCoding& coding) {
  try {
    if (const TestDecoder decoder = TestDecoderFor(coding.method)) {
      decoder(ctx, coding);
      return;
    }
    switch (coding.method) {
      case 0:
        ctx.CopyStored();
        break;
      case 1:
        DecodeShrunk(ctx);
        break;
      case 2:
      case 3:
      case 4:
      case 5:
        DecodeReduced(ctx, coding.method - 1);
        break;
      case 6:
        DecodeImploded(ctx, coding.flags);
        break;
      case 8:
        Inflate(ctx);
        break;
      case kLzmaMethod:
        DecodeLzma(ctx, coding.flags);
        break;
      case kXzMethod:
        DecodeXz(ctx);
        break;
      case kZstdMethod:
      case kOldZstdMethod:
        DecodeZstd(ctx);
        break;
      case kDeflate64Method:
        Inflate64(ctx);
        break;
      case kBzip2Method:
        DecodeBzip2(ctx);
        break;
      case kPpmdMethod:
        DecodePpmd(ctx);
        break;
      default:
        ctx.host.RaiseError(msg::kUnsupportedMethod);
    }
  } catch (const DecodingAbandoned&) {
    throw;
  } catch (...) {
    // Reported by whoever raised it; the CRC check tells the rest.
  }
}

}  // namespace orv
