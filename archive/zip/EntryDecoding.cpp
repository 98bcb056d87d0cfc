// The method switch of an entry's decoding (see EntryDecoding.h).
#include "archive/zip/EntryDecoding.h"

#include "archive/decoders/Decoders.h"
#include "archive/err_msgs.h"

namespace orv {

namespace {
constexpr std::uint16_t kStrongEncryptionFlag = 0x40;
}  // namespace

bool HasDecoder(std::uint16_t method, std::uint16_t flags) {
  return (method <= 6 || method == 8 || method == 9 || method == 12) && (flags & kStrongEncryptionFlag) == 0;
}

void RunDecoder(ExtractContext& ctx, const EntryCoding& coding) {
  try {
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
      case 9:
        Inflate64(ctx);
        break;
      case 12:
        DecodeBzip2(ctx);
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
