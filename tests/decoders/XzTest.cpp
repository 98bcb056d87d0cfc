// The xz decoder (method 95) against liblzma's encoders: every check type,
// one block and many, sizes in the block headers, the branch converters,
// concatenated streams with padding. Then what it refuses, damaged streams
// (every one must end in the entry's failure), the memory limit and Cancel.
#include <gtest/gtest.h>

#include "archive/decoders/XzChecks.h"
#include "archive/err_msgs.h"
#include "tests/decoders/LzmaTestSupport.h"

namespace orv {
namespace {

using namespace orv::testing;

constexpr std::uint16_t kMethodXz = 95;

EntryResult DecodeXz(const Bytes& xz, std::size_t expected_size, EntryOptions o = {}) {
  return DecodeEntry(kMethodXz, xz, static_cast<std::int64_t>(expected_size), o);
}

void PutLe32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<std::uint8_t>(v >> (8 * k));
}

std::uint32_t Crc32(const std::uint8_t* p, std::size_t n) {
  std::uint32_t crc = 0xFFFFFFFF;
  UpdateCRC32(p, static_cast<std::int32_t>(n), crc);
  return ~crc;
}

// FIPS 180-2's examples, hashed in uneven pieces; CRC-64 against liblzma's
// over lengths around the eight-byte steps. (Every SHA-256 stream below
// checks the rest.)
TEST(XzChecks, KnownDigests) {
  auto hex = [](const std::array<std::uint8_t, 32>& d) {
    std::string s;
    for (auto b : d) s += "0123456789abcdef"[b >> 4], s += "0123456789abcdef"[b & 15];
    return s;
  };
  auto sha = [&](const std::string& text, std::size_t piece) {
    Sha256 h;
    for (std::size_t at = 0; at < text.size(); at += piece)
      h.Update(reinterpret_cast<const std::uint8_t*>(text.data()) + at, std::min(piece, text.size() - at));
    return hex(h.Finish());
  };
  EXPECT_EQ(sha("abc", 1), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(sha("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", 7),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  EXPECT_EQ(sha(std::string(1000000, 'a'), 4099), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  EXPECT_EQ(sha("", 1), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");

  std::uint32_t x = 7;
  Bytes data(1000);
  for (auto& b : data) b = static_cast<std::uint8_t>(NextRandom(x));
  for (std::size_t n : {0, 1, 7, 8, 9, 15, 16, 17, 999}) {
    Crc64 crc;
    crc.Update(data.data(), n / 2);
    crc.Update(data.data() + n / 2, n - n / 2);
    EXPECT_EQ(crc.Value(), lzma_crc64(data.data(), n, 0)) << n;
  }
}

TEST(XzDecoder, DecodesWhatLiblzmaEncodes) {
  struct Layout {
    const char* name;
    XzSettings s;
  };
  std::vector<Layout> layouts;
  for (lzma_check check : {LZMA_CHECK_NONE, LZMA_CHECK_CRC32, LZMA_CHECK_CRC64, LZMA_CHECK_SHA256}) {
    XzSettings s;
    s.check = check;
    layouts.push_back({"one block", s});
  }
  XzSettings blocks;
  blocks.full_flush_every = 50000;
  layouts.push_back({"a block per 50000 bytes", blocks});
  XzSettings sized;
  sized.sizes_in_headers = true;
  sized.full_flush_every = 100000;
  sized.check = LZMA_CHECK_SHA256;
  layouts.push_back({"sizes in block headers", sized});
  XzSettings small_dictionary;
  small_dictionary.dictionary = 1u << 16;
  small_dictionary.preset = 7;
  layouts.push_back({"64 KiB dictionary", small_dictionary});
  XzSettings x86;
  x86.branch_filter = LZMA_FILTER_X86;
  layouts.push_back({"x86 converter", x86});
  XzSettings x86_blocks = x86;
  x86_blocks.full_flush_every = 30001;
  layouts.push_back({"x86 converter, several blocks", x86_blocks});
  XzSettings arm;
  arm.branch_filter = LZMA_FILTER_ARM;
  layouts.push_back({"ARM converter", arm});
  for (const auto& input : Inputs()) {
    for (const auto& l : layouts) {
      SCOPED_TRACE(input.name + ", " + l.name);
      const Bytes xz = Xz(input.data, l.s);
      for (const std::size_t max_read : {SIZE_MAX, std::size_t{777}}) {
        EntryOptions o;
        o.max_read = max_read;
        const EntryResult r = DecodeXz(xz, input.data.size(), o);
        EXPECT_TRUE(r.errors.empty());
        EXPECT_TRUE(r.output == input.data);
        ASSERT_FALSE(r.progress.empty());
        EXPECT_EQ(r.progress.back(), 100);
      }
    }
  }
}

TEST(XzDecoder, ConcatenatedStreamsWithPadding) {
  const auto inputs = Inputs();
  const Bytes& a = inputs[4].data;
  const Bytes& b = inputs[1].data;
  XzSettings sha;
  sha.check = LZMA_CHECK_SHA256;
  Bytes xz = Xz(a, {});
  xz.insert(xz.end(), 8, 0);
  const Bytes second = Xz(b, sha);
  xz.insert(xz.end(), second.begin(), second.end());
  const Bytes third = Xz({}, {});
  xz.insert(xz.end(), third.begin(), third.end());
  xz.insert(xz.end(), 4, 0);
  Bytes expected = a;
  expected.insert(expected.end(), b.begin(), b.end());
  const EntryResult r = DecodeXz(xz, expected.size());
  EXPECT_TRUE(r.errors.empty());
  EXPECT_TRUE(r.output == expected);

  // Padding that is not a multiple of four bytes is damage.
  Bytes odd = Xz(a, {});
  odd.insert(odd.end(), 3, 0);
  odd.insert(odd.end(), second.begin(), second.end());
  EXPECT_EQ(DecodeXz(odd, expected.size()).errors, std::vector<int>{msg::kBadBlock});
}

// Filters other than LZMA2 and the two converters, and check types beyond
// the four the format defines, are refused as unsupported.
TEST(XzDecoder, RefusesWhatItCannotDecode) {
  const Bytes data = Inputs()[4].data;
  lzma_options_lzma opt;
  lzma_lzma_preset(&opt, 6);
  lzma_options_delta delta{};
  delta.type = LZMA_DELTA_TYPE_BYTE;
  delta.dist = 4;
  lzma_filter filters[3] = {{LZMA_FILTER_DELTA, &delta}, {LZMA_FILTER_LZMA2, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
  lzma_stream strm = LZMA_STREAM_INIT;
  ASSERT_EQ(lzma_stream_encoder(&strm, filters, LZMA_CHECK_CRC64), LZMA_OK);
  const Bytes with_delta = RunEncoder(strm, data);
  EntryResult r = DecodeXz(with_delta, data.size());
  EXPECT_EQ(r.errors, std::vector<int>{msg::kUnsupportedMethod});
  EXPECT_TRUE(r.output.empty());

  filters[0] = {LZMA_FILTER_SPARC, nullptr};
  strm = LZMA_STREAM_INIT;
  ASSERT_EQ(lzma_stream_encoder(&strm, filters, LZMA_CHECK_CRC64), LZMA_OK);
  EXPECT_EQ(DecodeXz(RunEncoder(strm, data), data.size()).errors, std::vector<int>{msg::kUnsupportedMethod});

  // Check type 2: reserved, four bytes long; the header's CRC is made right.
  XzSettings crc32;
  crc32.check = LZMA_CHECK_CRC32;
  Bytes reserved_check = Xz(data, crc32);
  reserved_check[7] = 0x02;
  PutLe32(reserved_check, 8, Crc32(reserved_check.data() + 6, 2));
  r = DecodeXz(reserved_check, data.size());
  EXPECT_EQ(r.errors, std::vector<int>{msg::kUnsupportedMethod});
  EXPECT_TRUE(r.output.empty());
}

// A refused filter is named in MsgEx, so that the user learns which one
// the entry needs. liblzma writes the filters it has in front of LZMA2; the
// others are made by writing another id over Delta's in the block header
// (the decoder refuses at the id, before it reads the properties).
TEST(XzDecoder, ARefusedFilterIsNamed) {
  const Bytes data = Inputs()[4].data;
  lzma_options_lzma opt;
  lzma_lzma_preset(&opt, 6);
  lzma_options_delta delta{};
  delta.type = LZMA_DELTA_TYPE_BYTE;
  delta.dist = 4;
  const auto encode = [&](lzma_vli first, void* options) {
    lzma_filter filters[3] = {{first, options}, {LZMA_FILTER_LZMA2, &opt}, {LZMA_VLI_UNKNOWN, nullptr}};
    lzma_stream strm = LZMA_STREAM_INIT;
    EXPECT_EQ(lzma_stream_encoder(&strm, filters, LZMA_CHECK_CRC64), LZMA_OK);
    return RunEncoder(strm, data);
  };
  const Bytes with_delta = encode(LZMA_FILTER_DELTA, &delta);
  // The block header after the 12-byte stream header: its size, its flags
  // (two filters, no sizes), then Delta's id.
  ASSERT_EQ(with_delta[13], 0x01);
  ASSERT_EQ(with_delta[14], 0x03);
  const auto with_id = [&](std::uint8_t id) {
    Bytes b = with_delta;
    b[14] = id;
    const std::size_t header_size = (static_cast<std::size_t>(b[12]) + 1) * 4;
    PutLe32(b, 12 + header_size - 4, Crc32(b.data() + 12, header_size - 4));
    return b;
  };
  struct Case {
    const char* named;
    Bytes xz;
  };
  const Case cases[] = {
      {"xz filter Delta (0x03)", with_delta},
      {"xz filter PowerPC (0x05)", encode(LZMA_FILTER_POWERPC, nullptr)},
      {"xz filter IA-64 (0x06)", encode(LZMA_FILTER_IA64, nullptr)},
      {"xz filter ARM-Thumb (0x08)", encode(LZMA_FILTER_ARMTHUMB, nullptr)},
      {"xz filter SPARC (0x09)", encode(LZMA_FILTER_SPARC, nullptr)},
      {"xz filter ARM64 (0x0A)", with_id(0x0A)},
      {"xz filter RISC-V (0x0B)", with_id(0x0B)},
      {"xz filter 0x0C", with_id(0x0C)},
      {"xz filter 0x7F", with_id(0x7F)},
      {"xz filter LZMA2 (0x21) before another filter", with_id(0x21)},
      {"xz filter x86 (0x04) with 1 byte of properties", with_id(0x04)},
  };
  for (const Case& c : cases) {
    const EntryResult r = DecodeXz(c.xz, data.size());
    EXPECT_EQ(r.errors, std::vector<int>{msg::kUnsupportedMethod}) << c.named;
    EXPECT_EQ(r.details, std::vector<std::string>{c.named});
    EXPECT_TRUE(r.output.empty()) << c.named;
  }
}

TEST(XzDecoder, DamagedStreamsFailTheEntry) {
  const Bytes data = Inputs()[5].data;  // x86-like
  struct Source {
    const char* name;
    XzSettings s;
  };
  XzSettings crc64;
  XzSettings sha;
  sha.check = LZMA_CHECK_SHA256;
  sha.full_flush_every = 70000;
  XzSettings x86_crc32;
  x86_crc32.check = LZMA_CHECK_CRC32;
  x86_crc32.branch_filter = LZMA_FILTER_X86;
  x86_crc32.sizes_in_headers = true;
  for (const auto& source : {Source{"crc64", crc64}, Source{"sha256, blocks", sha}, Source{"x86, crc32", x86_crc32}}) {
    const Bytes good = Xz(data, source.s);
    std::vector<std::pair<std::string, Bytes>> table;
    for (const std::size_t keep : {std::size_t{0}, std::size_t{6}, std::size_t{12}, std::size_t{13}, good.size() / 2,
                                   good.size() - 12, good.size() - 1}) {
      table.push_back({"cut to " + std::to_string(keep),
                       Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(keep))});
    }
    // The last block's check lies just before the index, which the footer
    // says how long it is.
    const std::size_t index_size = (static_cast<std::size_t>(good[good.size() - 8]) | good[good.size() - 7] << 8) * 4 + 4;
    const std::size_t check_end = good.size() - 12 - index_size;
    Bytes wrong_check = good;
    wrong_check[check_end - 1] ^= 0x40;
    table.push_back({"wrong check", wrong_check});
    Bytes trailing = good;
    trailing.insert(trailing.end(), {0, 0, 0, 0, 1, 2, 3, 4});
    table.push_back({"garbage after padding", trailing});
    std::uint32_t x = 5;
    for (int i = 0; i < 60; ++i) {
      Bytes flipped = good;
      const std::size_t at = NextRandom(x) % good.size();
      flipped[at] ^= static_cast<std::uint8_t>(1u << (NextRandom(x) % 8));
      table.push_back({"bit flipped at " + std::to_string(at), flipped});
    }
    for (const auto& [name, xz] : table) {
      SCOPED_TRACE(std::string(source.name) + ": " + name);
      const EntryResult r = DecodeXz(xz, data.size());
      // Every byte of a stream is covered by a check or CRC, so damage is
      // always reported, as "Bad block" or, in a field that names a
      // filter or check, as unsupported.
      ASSERT_EQ(r.errors.size(), 1u);
      EXPECT_TRUE(r.errors[0] == msg::kBadBlock || r.errors[0] == msg::kUnsupportedMethod) << r.errors[0];
      Bytes ref;
      EXPECT_FALSE(LiblzmaXz(xz, ref));
    }
  }
}

TEST(XzDecoder, RefusesADictionaryAboveTheLimitBeforeDecoding) {
  const Bytes data = Inputs()[4].data;
  XzSettings s;
  s.dictionary = 8u << 20;
  const Bytes xz = Xz(data, s);
  EntryOptions o;
  o.max_memory = 4u << 20;
  const EntryResult refused = DecodeXz(xz, data.size(), o);
  EXPECT_EQ(refused.errors, std::vector<int>{msg::kDecoderMemoryLimit});
  EXPECT_TRUE(refused.output.empty());
  o.max_memory = 8u << 20;
  const EntryResult allowed = DecodeXz(xz, data.size(), o);
  EXPECT_TRUE(allowed.errors.empty());
  EXPECT_TRUE(allowed.output == data);
}

TEST(XzDecoder, CancelEndsTheEntryQuietly) {
  const Bytes data = Inputs()[3].data;
  const Bytes xz = Xz(data, {});
  EntryOptions o;
  o.cancel_at_percent = 30;
  o.max_read = 1000;
  const EntryResult r = DecodeXz(xz, data.size(), o);
  EXPECT_TRUE(r.errors.empty());
  EXPECT_LT(r.output.size(), data.size());
  EXPECT_TRUE(std::equal(r.output.begin(), r.output.end(), data.begin()));
}

}  // namespace
}  // namespace orv
