// The decoding of one entry's data, which the run does on its own thread and
// the decoders ahead of it (DecodeAhead.h) do on theirs: the decoder of the
// entry's method over an extraction context. Both must decode alike, byte
// for byte and report for report, since the run plays back what was decoded
// ahead as if it had decoded it itself; so both come through here.
#pragma once

#include <cstdint>

#include "archive/zip/ExtractContext.h"

namespace orv {

// What decoding an entry's data needs to know of the entry. Two entries
// with equal codings decode alike.
struct EntryCoding {
  std::int64_t data_at = 0;            // archive position of the data (past an encryption header)
  std::int64_t compressed_size = 0;    // bytes of data (an encryption header left out)
  std::int64_t uncompressed_size = 0;  // what explode and unreduce decode up to
  std::uint16_t method = 0;
  std::uint16_t flags = 0;             // the central header's general purpose flags
  friend bool operator==(const EntryCoding&, const EntryCoding&) = default;
};

// Whether a decoder here reads entries of `method` whose general purpose
// flags (central and local ones together) are `flags`: stored, shrunk,
// reduced, imploded, deflated, Deflate64, bzip2, LZMA, xz and Zstandard
// entries not under strong encryption (flag bit 6). AES-encrypted entries
// carry method 99 and fall out with the other
// methods.
bool HasDecoder(std::uint16_t method, std::uint16_t flags);

// Thrown by an ExtractHost to give a decoding up midway. Decoders catch
// E_RAISE and bad_alloc only, so it leaves them and RunDecoder untouched.
struct DecodingAbandoned {};

// Runs the decoder of `coding.method` over `ctx`, which BeginEntry has
// prepared. The decoder reports through ctx.host; an error it raises ends
// the decoding here, as does anything else a decoder throws, except
// DecodingAbandoned. The last partial window is left for the caller to
// flush.
void RunDecoder(ExtractContext& ctx, const EntryCoding& coding);

// For tests of what the run does around a decoder (the memory limit, the
// decoders ahead, playback): a decoder that HasDecoder and RunDecoder take
// for `method` before their own; null takes it away. REQUIRES: no run is
// under way while it changes.
using TestDecoder = void (*)(ExtractContext& ctx, const EntryCoding& coding);
void SetTestDecoder(std::uint16_t method, TestDecoder decoder);

}  // namespace orv
