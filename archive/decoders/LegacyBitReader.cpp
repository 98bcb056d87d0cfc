// Dictionary set-up and release for the older methods; the per-bit and
// per-byte operations are inline in LegacyBitReader.h.
#include "archive/decoders/LegacyBitReader.h"

#include <algorithm>
#include <new>

namespace orv {

void ResetDictionary(ExtractContext& ctx) {
  ctx.ReduceState = 0;
  std::fill_n(ctx.Dictionary.begin(), ctx.DictionarySize, std::uint8_t{0});
  ctx.DictionaryPos = 0;
}

DictionaryArea::DictionaryArea(ExtractContext& ctx, std::uint16_t size) : ctx_(ctx) {
  ctx_.DictionarySize = size;
  ctx_.DictionaryPos = 0;
  try {
    ctx_.Dictionary.assign(kDictionaryAllocSize, 0);
    allocated_ = true;
  } catch (const std::bad_alloc&) {
    ctx_.Dictionary = {};
  }
}

DictionaryArea::~DictionaryArea() { std::vector<std::uint8_t>().swap(ctx_.Dictionary); }

}  // namespace orv
