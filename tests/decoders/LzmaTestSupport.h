// Helpers for the LZMA and xz tests: liblzma as the encoder of the streams
// the tests decode (raw LZMA1 behind a ZIP LZMA header we build, and xz
// streams with any check, filter chain and block layout), a run of one entry
// through RunDecoder over memory, and the inputs every differential test
// uses.
#pragma once

#include <lzma.h>

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/zip/EntryDecoding.h"
#include "tests/support/MemoryHost.h"

namespace orv::testing {

using Bytes = std::vector<std::uint8_t>;

// --- Encoders -----------------------------------------------------------------

struct LzmaSettings {
  std::uint32_t dictionary = 1u << 20;
  unsigned lc = 3, lp = 0, pb = 2;
  std::uint32_t preset = 6;
};

// Runs a liblzma encoder over `input` (handed in in pieces of `piece`
// bytes, each piece ended with `flush_action`) and returns its output.
inline Bytes RunEncoder(lzma_stream& strm, const Bytes& input, std::size_t piece = 0,
                        lzma_action flush_action = LZMA_RUN) {
  Bytes out(input.size() + input.size() / 2 + 65536);
  strm.next_out = out.data();
  strm.avail_out = out.size();
  std::size_t at = 0;
  auto pump = [&](lzma_action action) {
    for (;;) {
      const lzma_ret ret = lzma_code(&strm, action);
      if (ret == LZMA_STREAM_END) return;
      if (ret != LZMA_OK) throw std::runtime_error("lzma_code failed: " + std::to_string(ret));
      if (strm.avail_out == 0) {
        const std::size_t used = out.size();
        out.resize(out.size() * 2);
        strm.next_out = out.data() + used;
        strm.avail_out = out.size() - used;
        continue;
      }
      if (action == LZMA_RUN && strm.avail_in == 0) return;
    }
  };
  if (piece > 0) {
    while (at < input.size()) {
      const std::size_t n = std::min(piece, input.size() - at);
      strm.next_in = input.data() + at;
      strm.avail_in = n;
      at += n;
      pump(flush_action);
    }
  } else {
    strm.next_in = input.data();
    strm.avail_in = input.size();
  }
  pump(LZMA_FINISH);
  out.resize(out.size() - strm.avail_out);
  lzma_end(&strm);
  return out;
}

// A ZIP LZMA entry's data: version 9.20, 5 property bytes, then a raw LZMA1
// stream with or without the end marker.
inline Bytes ZipLzma(const Bytes& input, const LzmaSettings& s, bool end_marker) {
  lzma_options_lzma opt;
  if (lzma_lzma_preset(&opt, s.preset)) throw std::runtime_error("preset");
  opt.dict_size = s.dictionary;
  opt.lc = s.lc;
  opt.lp = s.lp;
  opt.pb = s.pb;
  opt.ext_flags = end_marker ? LZMA_LZMA1EXT_ALLOW_EOPM : 0;
  lzma_filter filters[2] = {{LZMA_FILTER_LZMA1EXT, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&strm, filters) != LZMA_OK) throw std::runtime_error("raw encoder");
  const Bytes raw = RunEncoder(strm, input);
  Bytes entry = {9, 20, 5, 0};
  entry.push_back(static_cast<std::uint8_t>((s.pb * 5 + s.lp) * 9 + s.lc));
  for (int k = 0; k < 4; ++k) entry.push_back(static_cast<std::uint8_t>(s.dictionary >> (8 * k)));
  entry.insert(entry.end(), raw.begin(), raw.end());
  return entry;
}

struct XzSettings {
  lzma_check check = LZMA_CHECK_CRC64;
  std::uint32_t dictionary = 1u << 20;
  std::uint32_t preset = 6;
  lzma_vli branch_filter = LZMA_VLI_UNKNOWN;  // e.g. LZMA_FILTER_X86 before LZMA2
  std::size_t full_flush_every = 0;           // > 0: a new block after this many bytes
  bool sizes_in_headers = false;              // the multithreaded encoder writes them
};

inline Bytes Xz(const Bytes& input, const XzSettings& s) {
  lzma_options_lzma opt;
  if (lzma_lzma_preset(&opt, s.preset)) throw std::runtime_error("preset");
  opt.dict_size = s.dictionary;
  lzma_filter filters[3];
  int n = 0;
  if (s.branch_filter != LZMA_VLI_UNKNOWN) filters[n++] = {s.branch_filter, nullptr};
  filters[n++] = {LZMA_FILTER_LZMA2, &opt};
  filters[n] = {LZMA_VLI_UNKNOWN, nullptr};
  lzma_stream strm = LZMA_STREAM_INIT;
  if (s.sizes_in_headers) {
    lzma_mt mt{};
    mt.threads = 1;
    mt.block_size = s.full_flush_every > 0 ? s.full_flush_every : 0;
    mt.filters = filters;
    mt.check = s.check;
    if (lzma_stream_encoder_mt(&strm, &mt) != LZMA_OK) throw std::runtime_error("mt encoder");
    return RunEncoder(strm, input);
  }
  if (lzma_stream_encoder(&strm, filters, s.check) != LZMA_OK) throw std::runtime_error("stream encoder");
  return RunEncoder(strm, input, s.full_flush_every, s.full_flush_every > 0 ? LZMA_FULL_FLUSH : LZMA_RUN);
}

// liblzma's own reading of an xz stream: the output, or false when it fails.
inline bool LiblzmaXz(const Bytes& xz, Bytes& out) {
  lzma_stream strm = LZMA_STREAM_INIT;
  if (lzma_stream_decoder(&strm, UINT64_MAX, LZMA_CONCATENATED) != LZMA_OK) return false;
  out.assign(1 << 16, 0);
  strm.next_in = xz.data();
  strm.avail_in = xz.size();
  strm.next_out = out.data();
  strm.avail_out = out.size();
  lzma_ret ret;
  for (;;) {
    ret = lzma_code(&strm, LZMA_FINISH);
    if (ret != LZMA_OK) break;
    if (strm.avail_out == 0) {
      const std::size_t used = out.size();
      if (used > (std::size_t{1} << 28)) break;
      out.resize(used * 2);
      strm.next_out = out.data() + used;
      strm.avail_out = out.size() - used;
    }
  }
  out.resize(out.size() - strm.avail_out);
  lzma_end(&strm);
  return ret == LZMA_STREAM_END;
}

// --- Decoding one entry -------------------------------------------------------

struct EntryResult {
  Bytes output;
  std::vector<int> errors;
  std::vector<std::string> details;  // OnError's MsgEx of every raise that gave one
  std::vector<int> progress;
  std::uint32_t crc = 0;  // CRC-32 of the output, as the run checks it
};

struct EntryOptions {
  std::uint16_t flags = 0;
  std::int64_t uncompressed_size = -1;  // -1: the expected output's size
  std::uint64_t max_memory = 0;         // 0: the default
  std::size_t max_read = SIZE_MAX;      // most bytes per archive read
  int cancel_at_percent = -1;
};

inline EntryResult DecodeEntry(std::uint16_t method, const Bytes& compressed, std::int64_t uncompressed_size,
                               const EntryOptions& o = {}) {
  bool cancel = false;
  MemoryHost host(compressed);
  host.cancel_flag = &cancel;
  host.max_read = o.max_read;
  if (o.cancel_at_percent >= 0)
    host.on_progress = [&](std::uint8_t p) {
      if (p >= o.cancel_at_percent) cancel = true;
    };
  ExtractContext ctx(host, cancel);
  if (o.max_memory != 0) ctx.MaxDecoderMemory = o.max_memory;
  EntryCoding coding;
  coding.compressed_size = static_cast<std::int64_t>(compressed.size());
  coding.uncompressed_size = o.uncompressed_size >= 0 ? o.uncompressed_size : uncompressed_size;
  coding.method = method;
  coding.flags = o.flags;
  ctx.BeginEntry(coding.compressed_size, coding.uncompressed_size, false, 10);
  RunDecoder(ctx, coding);
  try {
    ctx.FlushWindow();
  } catch (const MemoryHost::Raised&) {
  }
  EntryResult r;
  r.output = std::move(host.output);
  r.errors = std::move(host.errors);
  r.details = std::move(host.details);
  r.progress = std::move(host.progress);
  r.crc = ~ctx.RunningCRC;
  ctx.EndEntry();
  return r;
}

// --- Inputs -------------------------------------------------------------------

struct Input {
  std::string name;
  Bytes data;
};

inline std::uint32_t NextRandom(std::uint32_t& x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

// Empty, one byte, runs, random, text, x86-like code and a stretch longer
// than a 64 KiB dictionary that keeps referring back across it.
inline std::vector<Input> Inputs() {
  std::vector<Input> inputs;
  std::uint32_t x = 2463534242u;
  inputs.push_back({"empty", {}});
  inputs.push_back({"one_byte", {'v'}});
  inputs.push_back({"long_run", Bytes(3u << 20, 'a')});
  Bytes random(300000);
  for (auto& b : random) b = static_cast<std::uint8_t>(NextRandom(x));
  inputs.push_back({"incompressible", random});
  static const char* words[] = {"velmora", "setup", "the", "window", "archive", "entry", "of", "and",
                                "folder",  "scheme", "a",  "file",   "to",      "install", "in", "progress"};
  Bytes text;
  while (text.size() < 200000) {
    const char* w = words[NextRandom(x) % 16];
    text.insert(text.end(), w, w + std::strlen(w));
    text.push_back(NextRandom(x) % 11 == 0 ? '\n' : ' ');
  }
  inputs.push_back({"text", text});
  // Calls and jumps with plausible operands packed close together, so the
  // x86 converter meets every pattern of neighbouring opcodes.
  Bytes code;
  static const std::uint8_t pieces[] = {0xE8, 0xE9, 0x00, 0xFF, 0x00, 0xFF, 0x8B, 0x45};
  while (code.size() < 200000) {
    const std::uint32_t r = NextRandom(x);
    code.push_back(r % 3 == 0 ? static_cast<std::uint8_t>(r >> 8) : pieces[(r >> 8) % 8]);
  }
  inputs.push_back({"x86_like", code});
  // 64 KiB of random bytes, then copies of random stretches of it with
  // changes, so matches reach back as far as the dictionary allows.
  Bytes far(65536);
  for (auto& b : far) b = static_cast<std::uint8_t>(NextRandom(x));
  while (far.size() < 300000) {
    const std::size_t len = 20 + NextRandom(x) % 300;
    const std::size_t from = far.size() - 65536 + NextRandom(x) % (65536 - len);
    for (std::size_t i = 0; i < len; ++i) far.push_back(far[from + i]);
    far.push_back(static_cast<std::uint8_t>(NextRandom(x)));
  }
  inputs.push_back({"crosses_dictionary", far});
  return inputs;
}

}  // namespace orv::testing
