// A tiny test-side ZIP writer for archives that peers will not make: damaged
// headers, wrong offsets, odd flags, over-long names, zip64 fields on small
// entries, entries sharing their data. Entries are stored as
// given (the data is taken as already compressed unless `method` is 0) and
// may be encrypted with the traditional cipher. Every field can be
// overridden after the fact, so a test states only what it breaks.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/zip/ExtractContext.h"
#include "archive/zip/crypt.h"

namespace orv::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes BytesOf(std::string_view s) { return Bytes(s.begin(), s.end()); }

inline std::uint32_t Crc32Of(const Bytes& data) {
  std::uint32_t crc = 0xFFFFFFFF;
  UpdateCRC32(data.data(), static_cast<std::int32_t>(data.size()), crc);
  return ~crc;
}

// Encrypts `plain` with the keys of `key_bytes` (the exact bytes fed to the
// key schedule).
inline Bytes EncryptTraditional(std::string_view key_bytes, const Bytes& plain) {
  ZipKeys keys;
  keys.InitKeys(key_bytes);
  Bytes out(plain.size());
  for (std::size_t i = 0; i < plain.size(); ++i) {
    out[i] = static_cast<std::uint8_t>(plain[i] ^ keys.DecryptByte());
    keys.UpdateKeys(plain[i]);
  }
  return out;
}

// The 12-byte encryption header as a creator writes it, ending in `check`.
inline Bytes PlainCryptHeader(std::uint8_t check) {
  Bytes h = {0x3A, 0x91, 0x0C, 0x5E, 0xD2, 0x47, 0x18, 0xE9, 0x66, 0xB3, 0x2F};
  h.push_back(check);
  return h;
}

struct ZipEntry {
  ZipEntry(std::string entry_name, Bytes entry_data = {}) : name(std::move(entry_name)), data(std::move(entry_data)) {}
  ZipEntry(std::string entry_name, std::string_view text) : ZipEntry(std::move(entry_name), BytesOf(text)) {}

  ZipEntry& WithMethod(std::uint16_t v) { return method = v, *this; }
  ZipEntry& WithFlags(std::uint16_t v) { return flags = v, *this; }
  ZipEntry& WithCrc(std::uint32_t v) { return crc = v, *this; }
  ZipEntry& WithAttributes(std::uint32_t v) { return external_attributes = v, *this; }
  ZipEntry& WithKey(std::string v) { return key_bytes = std::move(v), *this; }
  ZipEntry& WithLocalSignature(std::uint32_t v) { return local_signature = v, *this; }
  ZipEntry& WithVersionMadeBy(std::uint16_t v) { return version_made_by = v, *this; }
  ZipEntry& WithCentralExtra(Bytes v) { return central_extra = std::move(v), *this; }
  ZipEntry& WithLocalExtra(Bytes v) { return local_extra = std::move(v), *this; }
  // Sizes (and in the central header the local header's offset) in zip64
  // extended information, the fixed fields holding 0xFFFFFFFF.
  ZipEntry& WithZip64() { return zip64 = true, *this; }
  // The central header's zip64 block carries these bytes instead; empty
  // leaves the block out while the fixed fields still defer to it.
  ZipEntry& WithZip64Block(Bytes v) { return zip64 = true, zip64_block = std::move(v), *this; }
  // Flag bit 3: the local header holds no CRC and no sizes, a data
  // descriptor after the data does (8-byte sizes for a zip64 entry).
  ZipEntry& WithDescriptor() { return descriptor = true, *this; }
  // No local header and data of its own: the central header names those of
  // the entry added at `index`.
  ZipEntry& WithDataOf(std::size_t index) { return data_of = index, *this; }
  ZipEntry& WithCentralCompressedSize(std::uint32_t v) { return central_compressed_size = v, *this; }
  ZipEntry& WithUncompressedSize(std::uint32_t v) { return uncompressed_size = v, *this; }

  std::string name;
  Bytes data;                         // as it goes into the archive (before encryption)
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  std::uint16_t mod_time = 0x6C2A;    // 13:33:20
  std::uint16_t mod_date = 0x58A5;    // 2024-05-05
  std::optional<std::uint32_t> crc;   // default: CRC-32 of `data` when stored, else 0
  std::uint32_t external_attributes = 0x20;
  std::optional<std::string> key_bytes;  // encrypt with these key bytes (sets flag bit 0)
  std::uint32_t local_signature = 0x04034B50;
  std::uint16_t version_made_by = 20;  // upper byte: the host system (0 DOS, 3 Unix)
  Bytes central_extra;                 // further blocks of the central extra field
  Bytes local_extra;                   // further blocks of the local extra field
  bool zip64 = false;
  std::optional<Bytes> zip64_block;
  bool descriptor = false;
  std::optional<std::size_t> data_of;
  std::optional<std::uint32_t> central_compressed_size;
  std::optional<std::uint32_t> uncompressed_size;  // default: the size of `data`
};

inline void Put16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void Put32(Bytes& out, std::uint32_t v) {
  Put16(out, static_cast<std::uint16_t>(v));
  Put16(out, static_cast<std::uint16_t>(v >> 16));
}
inline void Put64(Bytes& out, std::uint64_t v) {
  Put32(out, static_cast<std::uint32_t>(v));
  Put32(out, static_cast<std::uint32_t>(v >> 32));
}
// One extra-field block: id, length, data.
inline Bytes ExtraBlock(std::uint16_t id, const Bytes& data) {
  Bytes out;
  Put16(out, id);
  Put16(out, static_cast<std::uint16_t>(data.size()));
  out.insert(out.end(), data.begin(), data.end());
  return out;
}

class ZipBuilder {
 public:
  ZipBuilder& Add(ZipEntry e) {
    entries_.push_back(std::move(e));
    return *this;
  }
  // Bytes placed before the archive; offsets are written relative to the
  // archive's own start unless `absolute_offsets`.
  ZipBuilder& Stub(Bytes stub, bool absolute_offsets = false) {
    stub_ = std::move(stub);
    absolute_ = absolute_offsets;
    return *this;
  }
  ZipBuilder& Comment(std::string comment) {
    comment_ = std::move(comment);
    return *this;
  }
  ZipBuilder& CentralOffsetDelta(std::int32_t delta) {
    central_delta_ = delta;
    return *this;
  }
  // A zip64 end record and its locator before the end record; with
  // `defer`, the end record's counts, size and offset hold 0xFFFF and
  // 0xFFFFFFFF, leaving them to the zip64 record.
  ZipBuilder& Zip64EndRecords(bool defer = true) {
    zip64_end_ = true;
    defer_to_zip64_ = defer;
    return *this;
  }

  Bytes Build() const {
    Bytes out = stub_;
    const std::uint32_t base = absolute_ ? static_cast<std::uint32_t>(stub_.size()) : 0;
    const std::size_t start = stub_.size();
    auto here = [&] { return static_cast<std::uint32_t>(out.size() - start) + base; };
    std::vector<std::uint32_t> offsets;
    std::vector<Bytes> payloads;
    for (const ZipEntry& e : entries_) {
      if (e.data_of) {
        offsets.push_back(offsets[*e.data_of]);
        payloads.push_back(payloads[*e.data_of]);
        continue;
      }
      Bytes payload = e.data;
      std::uint16_t flags = e.flags | (e.descriptor ? 8 : 0);
      std::uint32_t crc = CrcOf(e);
      if (e.key_bytes) {
        flags |= 1;
        std::uint8_t check = (flags & 8) ? static_cast<std::uint8_t>(e.mod_time >> 8)
                                         : static_cast<std::uint8_t>(crc >> 24);
        Bytes plain = PlainCryptHeader(check);
        plain.insert(plain.end(), e.data.begin(), e.data.end());
        payload = EncryptTraditional(*e.key_bytes, plain);
      }
      payloads.push_back(payload);
      offsets.push_back(here());
      // A streaming writer knows neither the CRC nor the sizes when it
      // writes the local header.
      const std::uint64_t local_compressed = e.descriptor ? 0 : payload.size();
      const std::uint64_t local_uncompressed = e.descriptor ? 0 : e.data.size();
      Bytes local_extra;
      if (e.zip64) {
        Bytes sizes;
        Put64(sizes, local_uncompressed);
        Put64(sizes, local_compressed);
        local_extra = ExtraBlock(0x0001, sizes);
      }
      local_extra.insert(local_extra.end(), e.local_extra.begin(), e.local_extra.end());
      Put32(out, e.local_signature);
      Put16(out, e.zip64 ? 45 : 20);
      Put16(out, flags);
      Put16(out, e.method);
      Put16(out, e.mod_time);
      Put16(out, e.mod_date);
      Put32(out, (flags & 8) ? 0 : crc);
      Put32(out, e.zip64 ? 0xFFFFFFFF : static_cast<std::uint32_t>(local_compressed));
      Put32(out, e.zip64 ? 0xFFFFFFFF : e.uncompressed_size.value_or(static_cast<std::uint32_t>(local_uncompressed)));
      Put16(out, static_cast<std::uint16_t>(e.name.size()));
      Put16(out, static_cast<std::uint16_t>(local_extra.size()));
      out.insert(out.end(), e.name.begin(), e.name.end());
      out.insert(out.end(), local_extra.begin(), local_extra.end());
      out.insert(out.end(), payload.begin(), payload.end());
      if (e.descriptor) {
        Put32(out, 0x08074B50);
        Put32(out, crc);
        if (e.zip64) {
          Put64(out, payload.size());
          Put64(out, e.data.size());
        } else {
          Put32(out, static_cast<std::uint32_t>(payload.size()));
          Put32(out, static_cast<std::uint32_t>(e.data.size()));
        }
      }
    }
    const std::uint32_t central = here();
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const ZipEntry& e = entries_[i];
      std::uint16_t flags = e.flags | (e.key_bytes ? 1 : 0) | (e.descriptor ? 8 : 0);
      const std::uint32_t compressed =
          e.central_compressed_size.value_or(static_cast<std::uint32_t>(payloads[i].size()));
      Bytes extra;
      if (e.zip64) {
        Bytes wide;
        Put64(wide, e.data.size());
        Put64(wide, compressed);
        Put64(wide, offsets[i]);
        if (!e.zip64_block || !e.zip64_block->empty()) extra = ExtraBlock(0x0001, e.zip64_block.value_or(wide));
      }
      extra.insert(extra.end(), e.central_extra.begin(), e.central_extra.end());
      Put32(out, 0x02014B50);
      Put16(out, e.version_made_by);
      Put16(out, e.zip64 ? 45 : 20);
      Put16(out, flags);
      Put16(out, e.method);
      Put16(out, e.mod_time);
      Put16(out, e.mod_date);
      Put32(out, CrcOf(e));
      Put32(out, e.zip64 ? 0xFFFFFFFF : compressed);
      Put32(out, e.zip64 ? 0xFFFFFFFF : e.uncompressed_size.value_or(static_cast<std::uint32_t>(e.data.size())));
      Put16(out, static_cast<std::uint16_t>(e.name.size()));
      Put16(out, static_cast<std::uint16_t>(extra.size()));
      Put16(out, 0);
      Put16(out, 0);
      Put16(out, 0);
      Put32(out, e.external_attributes);
      Put32(out, e.zip64 ? 0xFFFFFFFF : offsets[i]);
      out.insert(out.end(), e.name.begin(), e.name.end());
      out.insert(out.end(), extra.begin(), extra.end());
    }
    const std::uint32_t central_size = here() - central;
    const std::uint32_t central_at = static_cast<std::uint32_t>(static_cast<std::int64_t>(central) + central_delta_);
    const bool defer = zip64_end_ && defer_to_zip64_;
    if (zip64_end_) {
      const std::uint32_t record_at = here();
      Put32(out, 0x06064B50);
      Put64(out, 44);
      Put16(out, 45);
      Put16(out, 45);
      Put32(out, 0);
      Put32(out, 0);
      Put64(out, entries_.size());
      Put64(out, entries_.size());
      Put64(out, central_size);
      Put64(out, central_at);
      Put32(out, 0x07064B50);
      Put32(out, 0);
      Put64(out, record_at);
      Put32(out, 1);
    }
    Put32(out, 0x06054B50);
    Put16(out, 0);
    Put16(out, 0);
    Put16(out, defer ? 0xFFFF : static_cast<std::uint16_t>(entries_.size()));
    Put16(out, defer ? 0xFFFF : static_cast<std::uint16_t>(entries_.size()));
    Put32(out, defer ? 0xFFFFFFFF : central_size);
    Put32(out, defer ? 0xFFFFFFFF : central_at);
    Put16(out, static_cast<std::uint16_t>(comment_.size()));
    out.insert(out.end(), comment_.begin(), comment_.end());
    return out;
  }

 private:
  static std::uint32_t CrcOf(const ZipEntry& e) { return e.crc.value_or(e.method == 0 ? Crc32Of(e.data) : 0); }

  std::vector<ZipEntry> entries_;
  Bytes stub_;
  bool absolute_ = false;
  std::string comment_;
  std::int32_t central_delta_ = 0;
  bool zip64_end_ = false;
  bool defer_to_zip64_ = true;
};

}  // namespace orv::testing
