// Just enough ZIP for the older methods' tests: a reader that finds each
// entry through the central directory (method, flags, sizes, CRC and where
// its data starts), a writer for one-method archives that peers can read,
// and a helper that decodes one entry's data through the real decoders over
// memory. It stands in for the extraction run so the decoders can be checked
// on real archives on their own.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "archive/decoders/Decoders.h"
#include "tests/support/MemoryHost.h"

namespace orv::testing::legacy {

using Bytes = std::vector<std::uint8_t>;

inline std::uint32_t Crc32Of(const Bytes& data) {
  std::uint32_t crc = 0xFFFFFFFF;
  UpdateCRC32(data.data(), static_cast<std::int32_t>(data.size()), crc);
  return ~crc;
}

struct MiniEntry {
  std::string name;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint32_t crc = 0;
  std::uint32_t compressed_size = 0;
  std::uint32_t uncompressed_size = 0;
  Bytes data;  // the compressed bytes
};

inline Bytes ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot open " + path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void WriteWholeFile(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

inline std::uint32_t Get16(const Bytes& b, std::size_t at) {
  if (at + 2 > b.size()) throw std::runtime_error("truncated archive");
  return b[at] | (b[at + 1] << 8);
}
inline std::uint32_t Get32(const Bytes& b, std::size_t at) { return Get16(b, at) | (Get16(b, at + 2) << 16); }

// Every entry of an archive, in central-directory order.
inline std::vector<MiniEntry> ReadEntries(const Bytes& zip) {
  std::size_t eocd = std::string::npos;
  for (std::size_t i = zip.size() >= 22 ? zip.size() - 22 + 1 : 0; i-- > 0;) {
    if (Get32(zip, i) == 0x06054B50) {
      eocd = i;
      break;
    }
  }
  if (eocd == std::string::npos) throw std::runtime_error("no end of central directory");
  const std::uint32_t count = Get16(zip, eocd + 10);
  std::size_t at = Get32(zip, eocd + 16);
  std::vector<MiniEntry> entries;
  for (std::uint32_t n = 0; n < count; ++n) {
    if (Get32(zip, at) != 0x02014B50) throw std::runtime_error("bad central header");
    MiniEntry e;
    e.flags = static_cast<std::uint16_t>(Get16(zip, at + 8));
    e.method = static_cast<std::uint16_t>(Get16(zip, at + 10));
    e.crc = Get32(zip, at + 16);
    e.compressed_size = Get32(zip, at + 20);
    e.uncompressed_size = Get32(zip, at + 24);
    const std::uint32_t name_len = Get16(zip, at + 28);
    const std::uint32_t extra_len = Get16(zip, at + 30);
    const std::uint32_t comment_len = Get16(zip, at + 32);
    const std::uint32_t local = Get32(zip, at + 42);
    e.name.assign(zip.begin() + static_cast<std::ptrdiff_t>(at + 46),
                  zip.begin() + static_cast<std::ptrdiff_t>(at + 46 + name_len));
    if (Get32(zip, local) != 0x04034B50) throw std::runtime_error("bad local header");
    const std::size_t data = local + 30 + Get16(zip, local + 26) + Get16(zip, local + 28);
    if (data + e.compressed_size > zip.size()) throw std::runtime_error("entry data beyond the archive");
    e.data.assign(zip.begin() + static_cast<std::ptrdiff_t>(data),
                  zip.begin() + static_cast<std::ptrdiff_t>(data + e.compressed_size));
    entries.push_back(std::move(e));
    at += 46 + name_len + extra_len + comment_len;
  }
  return entries;
}

// A one-entry-per-item archive with the given method and flags for every
// entry; enough for unzip and 7zz to read.
struct MiniWriteEntry {
  std::string name;
  std::uint16_t method;
  std::uint16_t flags;
  Bytes compressed;
  Bytes plain;  // for the CRC and the uncompressed size
};

inline void Put16(Bytes& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Put32(Bytes& out, std::uint32_t v) {
  Put16(out, v & 0xFFFF);
  Put16(out, v >> 16);
}

inline Bytes WriteZip(const std::vector<MiniWriteEntry>& entries) {
  Bytes out;
  std::vector<std::uint32_t> offsets;
  auto header_fields = [&](const MiniWriteEntry& e) {
    Put16(out, e.flags);
    Put16(out, e.method);
    Put16(out, 0x6000);  // 12:00:00
    Put16(out, 0x2821);  // 1 Jan 2000
    Put32(out, Crc32Of(e.plain));
    Put32(out, static_cast<std::uint32_t>(e.compressed.size()));
    Put32(out, static_cast<std::uint32_t>(e.plain.size()));
    Put16(out, static_cast<std::uint32_t>(e.name.size()));
    Put16(out, 0);
  };
  for (const MiniWriteEntry& e : entries) {
    offsets.push_back(static_cast<std::uint32_t>(out.size()));
    Put32(out, 0x04034B50);
    Put16(out, 10);
    header_fields(e);
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.insert(out.end(), e.compressed.begin(), e.compressed.end());
  }
  const std::uint32_t central = static_cast<std::uint32_t>(out.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    Put32(out, 0x02014B50);
    Put16(out, 10);
    Put16(out, 10);
    header_fields(entries[i]);
    Put16(out, 0);  // comment
    Put16(out, 0);  // disk
    Put16(out, 0);  // internal attributes
    Put32(out, 0);  // external attributes
    Put32(out, offsets[i]);
    out.insert(out.end(), entries[i].name.begin(), entries[i].name.end());
  }
  const std::uint32_t central_size = static_cast<std::uint32_t>(out.size()) - central;
  Put32(out, 0x06054B50);
  Put16(out, 0);
  Put16(out, 0);
  Put16(out, static_cast<std::uint32_t>(entries.size()));
  Put16(out, static_cast<std::uint32_t>(entries.size()));
  Put32(out, central_size);
  Put32(out, central);
  Put16(out, 0);
  return out;
}

// What one decoding through the real decoders produced.
struct Decoded {
  Bytes output;
  std::vector<int> errors;  // reported or raised, in order
  std::uint32_t crc = 0;
  bool raised = false;
};

// Decodes `compressed` with `method` (1 to 6) as DecodeEntry would: the
// decoder, absorbing a raised error, then the final flush.
inline Decoded DecodeMethod(std::uint16_t method, std::uint16_t flags, const Bytes& compressed,
                            std::int32_t uncompressed_size) {
  MemoryExtraction m(compressed, uncompressed_size);
  Decoded d;
  try {
    if (method == 1) {
      DecodeShrunk(m.ctx);
    } else if (method >= 2 && method <= 5) {
      DecodeReduced(m.ctx, method - 1);
    } else if (method == 6) {
      DecodeImploded(m.ctx, flags);
    } else {
      throw std::runtime_error("not an older method");
    }
  } catch (const MemoryHost::Raised&) {
    d.raised = true;
  }
  m.ctx.FlushWindow();
  d.output = m.host.output;
  d.errors = m.host.errors;
  d.crc = m.Crc();
  return d;
}

inline Decoded DecodeEntry(const MiniEntry& e) {
  return DecodeMethod(e.method, e.flags, e.data, static_cast<std::int32_t>(e.uncompressed_size));
}


}  // namespace orv::testing::legacy
