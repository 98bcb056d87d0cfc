// Writes the seed corpus of every fuzz target: real streams and archives
// made with the tests' own writers (ZipBuilder, the legacy encoders) and
// zlib, in the input layout each target reads. The seeds are kept in the
// repository (tests/fuzz/corpus/); run this again after a change of layout:
//
//   ninja -C build/fuzz make_fuzz_seeds
//   build/fuzz/tests/fuzz/make_fuzz_seeds tests/fuzz/corpus [sfx1.exe]
//
// The optional executable (the detection tests' resource stub,
// build/.../tests/archive/sfx_fixture/sfx1.exe) adds a self-extractor seed
// whose string table names where its archive starts.
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/ZipBuilder.h"
#include "tests/support/legacy_encoders/ImplodeEncoder.h"
#include "tests/support/legacy_encoders/ReduceEncoder.h"
#include "tests/support/legacy_encoders/SampleData.h"
#include "tests/support/legacy_encoders/ShrinkEncoder.h"

namespace {

namespace fs = std::filesystem;
using orv::testing::Bytes;
using orv::testing::ZipBuilder;
using orv::testing::ZipEntry;
namespace legacy = orv::testing::legacy;

// A raw deflate stream (no zlib header) of `data`.
Bytes Deflate(const Bytes& data, int level, int strategy = Z_DEFAULT_STRATEGY) {
  z_stream z{};
  if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) throw std::runtime_error("deflateInit2");
  Bytes out(deflateBound(&z, static_cast<uLong>(data.size())) + 16);
  z.next_in = const_cast<Bytef*>(data.data());
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

Bytes Runs(std::size_t size) {
  Bytes b;
  for (std::size_t i = 0; b.size() < size; ++i) b.insert(b.end(), 1 + (i * 37) % 300, static_cast<std::uint8_t>('a' + i % 7));
  b.resize(size);
  return b;
}

Bytes Cat(Bytes head, const Bytes& tail) {
  head.insert(head.end(), tail.begin(), tail.end());
  return head;
}

Bytes SizePrefix(std::uint8_t first, std::size_t size) {
  return {first, static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8)};
}

class Corpus {
 public:
  explicit Corpus(fs::path dir) : dir_(std::move(dir)) {}
  void Put(const std::string& target, const std::string& name, const Bytes& data) {
    fs::create_directories(dir_ / target);
    std::ofstream out(dir_ / target / name, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    if (!out) throw std::runtime_error("cannot write " + (dir_ / target / name).string());
  }

 private:
  fs::path dir_;
};

struct Sample {
  const char* name;
  Bytes data;
};

std::vector<Sample> Samples() {
  return {{"empty", {}},
          {"byte", {'x'}},
          {"text1k", legacy::SampleText(1000, 1)},
          {"text6k", legacy::SampleText(6000, 2)},
          {"noise700", legacy::SampleNoise(700, 3)},
          {"mixed4k", legacy::SampleMixed(4000, 4)},
          {"runs3k", Runs(3000)}};
}

void InflateSeeds(Corpus& corpus) {
  // The first byte is the target's control byte: progress step, and with
  // bit 7 a cancel at some report.
  struct Setting {
    const char* name;
    int level;
    int strategy;
    std::uint8_t control;
  };
  const Setting settings[] = {{"stored", 0, Z_DEFAULT_STRATEGY, 0},
                              {"fast", 1, Z_DEFAULT_STRATEGY, 1},
                              {"best", 9, Z_DEFAULT_STRATEGY, 2},
                              {"fixed", 6, Z_FIXED, 3},
                              {"huffman", 6, Z_HUFFMAN_ONLY, 4},
                              {"rle", 6, Z_RLE, 0x85}};
  for (const Sample& s : Samples()) {
    for (const Setting& t : settings) {
      // Every setting for the text, the usual one for the rest.
      if (std::string(s.name) != "text6k" && std::string(t.name) != "best" && std::string(t.name) != "fixed") continue;
      corpus.Put("fuzz_inflate", std::string(s.name) + "-" + t.name, Cat({t.control}, Deflate(s.data, t.level, t.strategy)));
    }
  }
}

void ExplodeSeeds(Corpus& corpus) {
  for (const Sample& s : Samples()) {
    for (int variant = 0; variant < 4; ++variant) {
      if (s.data.size() < 100 && variant != 3) continue;
      legacy::ImplodeOptions options;
      options.big_dictionary = (variant & 1) != 0;
      options.three_trees = (variant & 2) != 0;
      legacy::ImplodeEncoder encoder(options);
      corpus.Put("fuzz_explode", std::string(s.name) + "-flags" + std::to_string(options.Flags()),
                 Cat(SizePrefix(static_cast<std::uint8_t>(options.Flags()), s.data.size()), encoder.Encode(s.data)));
    }
  }
}

void UnshrinkSeeds(Corpus& corpus) {
  for (const Sample& s : Samples()) {
    corpus.Put("fuzz_unshrink", std::string(s.name), legacy::ShrinkEncoder().Encode(s.data));
  }
  legacy::ShrinkOptions clears;
  clears.clear_after = {1, 40, 300};
  corpus.Put("fuzz_unshrink", "text6k-partial-clears", legacy::ShrinkEncoder(clears).Encode(legacy::SampleText(6000, 2)));
  legacy::ShrinkOptions widen;
  widen.early_widenings = 3;
  corpus.Put("fuzz_unshrink", "mixed4k-early-widenings", legacy::ShrinkEncoder(widen).Encode(legacy::SampleMixed(4000, 4)));
  corpus.Put("fuzz_unshrink", "noise9k-full-table", legacy::ShrinkEncoder().Encode(legacy::SampleNoise(9000, 5)));
}

void UnreduceSeeds(Corpus& corpus) {
  for (const Sample& s : Samples()) {
    for (int factor = 1; factor <= 4; ++factor) {
      if (s.data.size() < 100 && factor != 4) continue;
      if (std::string(s.name) == "noise700" && factor != 1) continue;
      // The target takes the factor from the first byte modulo 4, plus one.
      corpus.Put("fuzz_unreduce", std::string(s.name) + "-factor" + std::to_string(factor),
                 Cat(SizePrefix(static_cast<std::uint8_t>(factor - 1), s.data.size()),
                     legacy::ReduceEncoder(factor).Encode(s.data)));
    }
  }
  legacy::ReduceOptions plain;
  plain.max_followers = 0;
  corpus.Put("fuzz_unreduce", "text1k-no-followers",
             Cat(SizePrefix(1, 1000), legacy::ReduceEncoder(2, plain).Encode(legacy::SampleText(1000, 1))));
}

ZipEntry Compressed(std::string name, std::uint16_t method, const Bytes& plain, const Bytes& compressed,
                    std::uint16_t flags = 0) {
  return ZipEntry(std::move(name), compressed).WithMethod(method).WithFlags(flags).WithCrc(orv::testing::Crc32Of(plain));
}

// ZipBuilder records the stored data's size as the uncompressed size; the
// decoders of the older methods need the true one, so it is patched in.
Bytes WithUncompressedSizes(Bytes zip, std::uint32_t size) {
  for (std::size_t i = 0; i + 46 <= zip.size(); ++i) {
    const std::uint32_t sig = zip[i] | (zip[i + 1] << 8) | (zip[i + 2] << 16) | (static_cast<std::uint32_t>(zip[i + 3]) << 24);
    std::size_t at = 0;
    if (sig == 0x04034B50) at = i + 22;
    if (sig == 0x02014B50) at = i + 24;
    if (at == 0) continue;
    for (int k = 0; k < 4; ++k) zip[at + static_cast<std::size_t>(k)] = static_cast<std::uint8_t>(size >> (8 * k));
  }
  return zip;
}

void WalkSeeds(Corpus& corpus, const fs::path& sfx_stub) {
  const Bytes text = legacy::SampleText(1500, 7);
  const Bytes mixed = legacy::SampleMixed(2500, 8);
  auto put = [&](const std::string& name, const Bytes& archive) { corpus.Put("fuzz_walk", name + ".zip", archive); };

  put("empty", ZipBuilder().Build());
  put("stored-one", ZipBuilder().Add({"readme.txt", "Velmora readme\r\n"}).Build());
  put("stored-folders", ZipBuilder()
                            .Add(ZipEntry("docs/").WithAttributes(0x10))
                            .Add({"docs/a.txt", "alpha"})
                            .Add({"docs/sub/b.txt", "bravo"})
                            .Add(ZipEntry("LABEL").WithAttributes(0x08))
                            .Add(ZipEntry("ro.txt", std::string_view("read only")).WithAttributes(0x21))
                            .Comment("archive comment")
                            .Build());
  put("names-odd", ZipBuilder()
                       .Add({"../up.txt", "1"})
                       .Add({"a/./b/../c.txt", "2"})
                       .Add({"C:/abs.txt", "3"})
                       .Add({"\\lead.txt", "4"})
                       .Add({"dots/...", "5"})
                       .Add({"x/", "6"})
                       .Add({"same.txt", "first"})
                       .Add({"SAME.TXT", "second"})
                       .Build());
  put("deflated", ZipBuilder()
                      .Add(Compressed("text.txt", 8, text, Deflate(text, 9)))
                      .Add(Compressed("mixed.bin", 8, mixed, Deflate(mixed, 1)))
                      .Add(Compressed("fixed.txt", 8, text, Deflate(text, 6, Z_FIXED)))
                      .Build());
  put("deflated-descriptor-flag", ZipBuilder().Add(Compressed("d.txt", 8, text, Deflate(text, 6), 8)).Build());
  put("deflated-bad-crc", ZipBuilder().Add(Compressed("bad.txt", 8, text, Deflate(text, 6)).WithCrc(1)).Build());
  put("encrypted-stored", ZipBuilder().Add(ZipEntry("secret.txt", std::string_view("the fuzz password")).WithKey("fuzz")).Build());
  put("encrypted-deflated",
      ZipBuilder().Add(Compressed("secret.bin", 8, mixed, Deflate(mixed, 6)).WithKey("fuzz")).Build());
  put("encrypted-wrong-key", ZipBuilder().Add(ZipEntry("locked.txt", std::string_view("not for you")).WithKey("other")).Build());
  put("encrypted-descriptor-flag",
      ZipBuilder().Add(ZipEntry("t.txt", std::string_view("time check")).WithFlags(8).WithKey("fuzz")).Build());
  put("shrunk", WithUncompressedSizes(
                    ZipBuilder().Add(Compressed("s.txt", 1, text, legacy::ShrinkEncoder().Encode(text))).Build(),
                    static_cast<std::uint32_t>(text.size())));
  for (int factor = 1; factor <= 4; ++factor) {
    put("reduced" + std::to_string(factor),
        WithUncompressedSizes(ZipBuilder()
                                  .Add(Compressed("r.txt", static_cast<std::uint16_t>(1 + factor), text,
                                                  legacy::ReduceEncoder(factor).Encode(text)))
                                  .Build(),
                              static_cast<std::uint32_t>(text.size())));
  }
  for (int variant = 0; variant < 4; ++variant) {
    legacy::ImplodeOptions options;
    options.big_dictionary = (variant & 1) != 0;
    options.three_trees = (variant & 2) != 0;
    put("imploded-flags" + std::to_string(options.Flags()),
        WithUncompressedSizes(ZipBuilder()
                                  .Add(Compressed("i.bin", 6, mixed, legacy::ImplodeEncoder(options).Encode(mixed),
                                                  options.Flags()))
                                  .Build(),
                              static_cast<std::uint32_t>(mixed.size())));
  }
  put("method-unknown", ZipBuilder().Add(ZipEntry("u.bin", std::string_view("abc")).WithMethod(12)).Build());
  put("local-signature-bad", ZipBuilder().Add(ZipEntry("l.txt", std::string_view("x")).WithLocalSignature(0x08074B50)).Build());
  put("central-offset-off", ZipBuilder().Add({"o.txt", "offset"}).CentralOffsetDelta(5).Build());
  put("prepended-data", ZipBuilder().Add({"p.txt", "after junk"}).Stub(Bytes(300, 'J')).Build());
  Bytes mz(7612, 0);
  mz[0] = 'M';
  mz[1] = 'Z';
  put("stub-7612-absolute", ZipBuilder().Add({"e.txt", "in an executable"}).Stub(mz, true).Build());
  put("stub-7612-relative", ZipBuilder().Add({"e.txt", "in an executable"}).Stub(mz).Build());
  Bytes dos = mz;
  dos.resize(1100);
  dos[2] = 0x10;  // last page holds 16 bytes
  dos[4] = 2;     // two pages: the image ends at 512 + 16
  put("stub-dos-image", ZipBuilder().Add({"d.txt", "behind the DOS image"}).Stub(dos, true).Build());
  if (!sfx_stub.empty()) {
    std::ifstream in(sfx_stub, std::ios::binary);
    Bytes stub((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (stub.empty() || stub.size() > 20480) throw std::runtime_error("unusable stub " + sfx_stub.string());
    stub.resize(20480, 0);
    put("sfx-string-resource", ZipBuilder().Add(Compressed("w.txt", 8, text, Deflate(text, 9))).Stub(stub).Build());
  }
  // Other archive types that detection names and the run refuses.
  const std::vector<std::pair<std::string, Bytes>> others = {
      {"sig-arj", {0x60, 0xEA, 0x26, 0x00, 0x1E, 0x07}},
      {"sig-rar", {'R', 'a', 'r', '!', 0x1A, 0x07, 0x00}},
      {"sig-lha", {0x20, 0x00, '-', 'l', 'h', '5', '-', 0, 0, 0}},
      {"sig-gzip", {0x1F, 0x8B, 0x08, 0x00, 0, 0, 0, 0}},
      {"sig-cab", {'M', 'S', 'C', 'F', 0, 0, 0, 0}},
  };
  for (const auto& [name, bytes] : others) put(name, bytes);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: make_fuzz_seeds CORPUS_DIR [SFX_STUB.exe]\n");
    return 2;
  }
  try {
    Corpus corpus(argv[1]);
    InflateSeeds(corpus);
    ExplodeSeeds(corpus);
    UnshrinkSeeds(corpus);
    UnreduceSeeds(corpus);
    WalkSeeds(corpus, argc == 3 ? fs::path(argv[2]) : fs::path());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "make_fuzz_seeds: %s\n", e.what());
    return 1;
  }
  return 0;
}
