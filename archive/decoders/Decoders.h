// Entry points of the decoders, one per compression method. Each reads the
// entry's compressed bytes through the extraction context and writes through
// its output window; each prepares its own work areas, decodes, and releases
// them however it ends. Errors are reported through the context's host
// (RaiseError throws out of the decoder; DecodeEntry absorbs it).
#pragma once

#include <cstdint>

#include "archive/zip/ExtractContext.h"

namespace orv {

// Method 8: deflate.
void Inflate(ExtractContext& ctx);
// Method 9: Deflate64 (deflate with a 64 KB history and longer matches).
void Inflate64(ExtractContext& ctx);
// Method 12: bzip2, one or more streams.
void DecodeBzip2(ExtractContext& ctx);
// Method 1: shrink (dynamic LZW with partial clearing).
void DecodeShrunk(ExtractContext& ctx);
// Methods 2 to 5: reduce with compression factor 1 to 4.
void DecodeReduced(ExtractContext& ctx, int factor);
// Method 6: implode; `flags` are the central header's general purpose flags
// (bit 1: 8K dictionary, bit 2: three Shannon-Fano trees).
void DecodeImploded(ExtractContext& ctx, std::uint16_t flags);
// Method 14: LZMA; `flags` are the general purpose flags (bit 1: the stream
// ends with an end marker, else at ctx.UncompressedSize).
void DecodeLzma(ExtractContext& ctx, std::uint16_t flags);
// Method 95: xz streams with LZMA2 and the x86 and ARM branch converters.
void DecodeXz(ExtractContext& ctx);
// Methods 93 and 20 (the number older writers used): Zstandard frames, one
// or more, skippable frames passed over. A frame that needs a dictionary is
// refused as an unsupported method; a window beyond the context's
// MaxDecoderMemory with kDecoderMemoryLimit, before it is allocated; damage
// with "Bad block"; a wrong content checksum with "File fails CRC check".
void DecodeZstd(ExtractContext& ctx);
// Method 98: PPMd variant I revision 1 with ZIP's 2-byte header (order,
// model size, restoration method). The model's size is reserved before it
// is allocated; restoration method 2 (freeze) is refused as an unsupported
// method; the entry ends at ctx.UncompressedSize, and an end marker or the
// end of the data before it is "Bad block".
void DecodePpmd(ExtractContext& ctx);

}  // namespace orv
