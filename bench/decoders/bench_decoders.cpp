// The decoders of the newer ZIP methods against their reference decoders, in
// one run: MB/s of output, ours through RunDecoder as the run calls it, theirs
// through the library's one-shot call, both producing the entry's CRC-32 as
// extraction must.
//
// Two corpora, read from the machine at run time in sorted path order up to
// a fixed size each: text (/usr/include) and binary (/usr/bin). Each is
// compressed whole, as one ZIP entry, by the reference encoder of each
// method: libbz2 (level 9), liblzma (.lzma at preset 6 for method 14, its
// header turned into ZIP's; .xz at preset 6 with CRC-64 for method 95) and
// libzstd (level 3 with the content checksum). Deflate64 and PPMd have no
// library encoder: 7-Zip (7zz) makes those entries, and Deflate64 is timed
// against our own inflate on 7-Zip's plain deflate of the same data, PPMd
// against `7zz t` of the same archive (the child's CPU time, process start
// included). AES is timed against a fixed goal of 500 MB/s.
//
// Each round runs every row's decoders one after the other, ours first, and
// each decoder's best round counts. Time is the process's CPU time (its
// children's for 7zz), so a machine busy with other work slows all alike. A
// row whose decoder the component does not have yet (HasDecoder) says "not
// built yet"; it lights up when the decoder is merged.
//
// Usage: bench_decoders [megabytes per corpus, default 16] [rounds, default 5]
#include <bzlib.h>
#include <lzma.h>
#include <sys/resource.h>
#include <zlib.h>
#include <zstd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "archive/decoders/Decoders.h"
#include "archive/zip/EntryDecoding.h"
#include "archive/zip/ExtractContext.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Appends the regular files under `root`, in sorted path order, until `quota`
// bytes have been taken from it.
Bytes TakeFiles(const char* root, std::size_t quota) {
  std::vector<fs::path> files;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       it != fs::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->is_regular_file(ec) && !it->is_symlink(ec)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  Bytes corpus;
  for (const auto& f : files) {
    if (corpus.size() >= quota) break;
    std::ifstream in(f, std::ios::binary);
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t room = quota - corpus.size();
    corpus.insert(corpus.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(room, data.size())));
  }
  return corpus;
}

std::uint32_t Crc(const std::uint8_t* data, std::size_t size) {
  return static_cast<std::uint32_t>(crc32(0, data, static_cast<uInt>(size)));
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "bench_decoders: %s\n", what.c_str());
  std::exit(1);
}

// ---------------------------------------------------------------------------
// Entries made by the reference encoders
// ---------------------------------------------------------------------------

Bytes Bzip2Of(const Bytes& data) {
  Bytes out(data.size() + data.size() / 100 + 1024);
  unsigned int n = static_cast<unsigned int>(out.size());
  if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &n,
                               const_cast<char*>(reinterpret_cast<const char*>(data.data())),
                               static_cast<unsigned int>(data.size()), 9, 0, 0) != BZ_OK) {
    Fail("libbz2 could not compress");
  }
  out.resize(n);
  return out;
}

// liblzma's .lzma stream: 5 bytes of properties, 8 of size, then the data.
Bytes LzmaAloneOf(const Bytes& data) {
  lzma_options_lzma options;
  lzma_lzma_preset(&options, 6);
  lzma_stream s = LZMA_STREAM_INIT;
  if (lzma_alone_encoder(&s, &options) != LZMA_OK) Fail("liblzma: no .lzma encoder");
  Bytes out(data.size() + data.size() / 2 + 4096);
  s.next_in = data.data();
  s.avail_in = data.size();
  s.next_out = out.data();
  s.avail_out = out.size();
  if (lzma_code(&s, LZMA_FINISH) != LZMA_STREAM_END) Fail("liblzma could not compress");
  out.resize(s.total_out);
  lzma_end(&s);
  return out;
}

// Method 14 as ZIP stores it: the encoder's version (2 bytes), the size of
// the properties (2 bytes), the 5 properties, then the stream, which ends
// with its end marker (general purpose bit 1).
Bytes ZipLzmaOf(const Bytes& alone) {
  Bytes out = {9, 20, 5, 0};
  out.insert(out.end(), alone.begin(), alone.begin() + 5);
  out.insert(out.end(), alone.begin() + 13, alone.end());
  return out;
}

Bytes XzOf(const Bytes& data) {
  Bytes out(lzma_stream_buffer_bound(data.size()));
  std::size_t n = 0;
  if (lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr, data.data(), data.size(), out.data(), &n, out.size()) !=
      LZMA_OK) {
    Fail("liblzma could not make .xz");
  }
  out.resize(n);
  return out;
}

Bytes ZstdOf(const Bytes& data) {
  ZSTD_CCtx* c = ZSTD_createCCtx();
  ZSTD_CCtx_setParameter(c, ZSTD_c_compressionLevel, 3);
  ZSTD_CCtx_setParameter(c, ZSTD_c_checksumFlag, 1);
  Bytes out(ZSTD_compressBound(data.size()));
  const std::size_t n = ZSTD_compress2(c, out.data(), out.size(), data.data(), data.size());
  ZSTD_freeCCtx(c);
  if (ZSTD_isError(n)) Fail("libzstd could not compress");
  out.resize(n);
  return out;
}

// ---------------------------------------------------------------------------
// Entries made by 7-Zip
// ---------------------------------------------------------------------------

bool Have7zz() { return std::system("command -v 7zz >/dev/null 2>&1") == 0; }

std::uint32_t Le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
std::uint16_t Le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

Bytes ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The compressed data of the one entry of a ZIP archive without a comment,
// as its central directory places and sizes it.
Bytes FirstEntryData(const Bytes& zip, std::uint16_t& method) {
  if (zip.size() < 22 || Le32(&zip[zip.size() - 22]) != 0x06054B50) Fail("7zz made no plain ZIP");
  const std::uint8_t* central = &zip[Le32(&zip[zip.size() - 22 + 16])];
  method = Le16(central + 10);
  const std::uint32_t size = Le32(central + 20);
  const std::uint8_t* local = &zip[Le32(central + 42)];
  const std::size_t at = static_cast<std::size_t>(local - zip.data()) + 30 + Le16(local + 26) + Le16(local + 28);
  return Bytes(zip.begin() + static_cast<std::ptrdiff_t>(at), zip.begin() + static_cast<std::ptrdiff_t>(at + size));
}

// Writes `data` as one file and archives it with 7zz -mm=`method`; returns
// the archive's path.
fs::path Make7zzArchive(const Bytes& data, const std::string& method, const std::string& tag) {
  const fs::path dir = fs::temp_directory_path() / ("bench_decoders." + std::to_string(getpid()));
  fs::create_directories(dir);
  const fs::path file = dir / (tag + ".bin");
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(data.data()),
                                               static_cast<std::streamsize>(data.size()));
  const fs::path zip = dir / (tag + "." + method + ".zip");
  fs::remove(zip);
  const std::string command = "7zz a -bd -bso0 -tzip -mm=" + method + " '" + zip.string() + "' '" + file.string() + "'";
  if (std::system(command.c_str()) != 0) Fail("7zz failed: " + command);
  return zip;
}

// ---------------------------------------------------------------------------
// Timing
// ---------------------------------------------------------------------------

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double ChildCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// A decoder to time: runs once, checks its output, and says how long it
// took in CPU seconds.
using Timed = std::function<double()>;

// The extraction host over memory: the archive is the entry's data, the
// output file a buffer as large as the corpus. Any message ends the run.
class BenchHost : public orv::ExtractHost {
 public:
  std::int32_t ReadArchive(std::uint8_t* buffer, std::int32_t count) override {
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), input_size - input_pos);
    std::memcpy(buffer, input + input_pos, n);
    input_pos += n;
    return static_cast<std::int32_t>(n);
  }
  bool WriteSink(const std::uint8_t* buffer, std::int32_t& count) override {
    if (output_pos + static_cast<std::size_t>(count) > output_size) return false;
    std::memcpy(output + output_pos, buffer, static_cast<std::size_t>(count));
    output_pos += static_cast<std::size_t>(count);
    return true;
  }
  void NotifyProgress(std::uint8_t) override {}
  void RequestCancel() override {}
  void ReportError(int number) override { Fail("our decoder reported message " + std::to_string(number)); }
  [[noreturn]] void RaiseError(int number) override { Fail("our decoder raised message " + std::to_string(number)); }

  const std::uint8_t* input = nullptr;
  std::size_t input_size = 0, input_pos = 0;
  std::uint8_t* output = nullptr;
  std::size_t output_size = 0, output_pos = 0;
};

// Ours: the entry through RunDecoder, as the run decodes it.
Timed Ours(const Bytes& entry, std::uint16_t method, std::uint16_t flags, const Bytes& plain, Bytes& out) {
  return [&entry, method, flags, &plain, &out] {
    BenchHost host;
    bool cancel = false;
    orv::ExtractContext ctx(host, cancel);
    host.input = entry.data();
    host.input_size = entry.size();
    host.output = out.data();
    host.output_size = out.size();
    orv::EntryCoding coding;
    coding.compressed_size = static_cast<std::int64_t>(entry.size());
    coding.uncompressed_size = static_cast<std::int64_t>(plain.size());
    coding.method = method;
    coding.flags = flags;
    const double start = CpuSeconds();
    ctx.BeginEntry(coding.compressed_size, coding.uncompressed_size, false, 5);
    orv::RunDecoder(ctx, coding);
    ctx.FlushWindow();
    ctx.EndEntry();
    const double seconds = CpuSeconds() - start;
    if (host.output_pos != plain.size() || ~ctx.RunningCRC != Crc(plain.data(), plain.size())) {
      Fail("our decoder of method " + std::to_string(method) + " decoded wrongly");
    }
    return seconds;
  };
}

void CheckReference(bool ok, const char* what) {
  if (!ok) Fail(std::string(what) + " decoded wrongly");
}

struct Row {
  std::string method;   // as the table names it
  std::string corpus;
  std::uint16_t number = 0;  // the ZIP method of our decoder
  std::optional<Timed> ours;      // none: not built yet
  std::string reference;          // its name
  std::optional<Timed> theirs;    // none: a fixed goal instead
  double goal_ratio = 0;          // ours/theirs at least this
  double goal_mbps = 0;           // or this many MB/s, without a reference
  std::string note;               // why a side is missing
  double best_ours = 1e30, best_theirs = 1e30;
  double megabytes = 0;
};

Row MakeRow(std::string method, std::string corpus, std::uint16_t number, std::optional<Timed> ours,
            std::string reference, std::optional<Timed> theirs, double goal_ratio, double goal_mbps = 0,
            std::string note = {}) {
  Row row;
  row.method = std::move(method);
  row.corpus = std::move(corpus);
  row.number = number;
  row.ours = std::move(ours);
  row.reference = std::move(reference);
  row.theirs = std::move(theirs);
  row.goal_ratio = goal_ratio;
  row.goal_mbps = goal_mbps;
  row.note = std::move(note);
  return row;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 16;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  struct Corpus {
    const char* name;
    const char* root;
    Bytes data;
    Bytes out;
    std::uint32_t crc = 0;
  };
  std::vector<Corpus> corpora = {{"text", "/usr/include", {}, {}}, {"binary", "/usr/bin", {}, {}}};
  for (Corpus& c : corpora) {
    c.data = TakeFiles(c.root, megabytes << 20);
    c.out.resize(c.data.size());
    c.crc = Crc(c.data.data(), c.data.size());
    std::printf("corpus %s: %.1f MB from %s\n", c.name, c.data.size() / 1e6, c.root);
  }
  const bool have_7zz = Have7zz();

  // Every entry a row decodes, kept alive for the rows' lambdas.
  std::vector<std::unique_ptr<Bytes>> entries;
  auto keep = [&](Bytes b) -> const Bytes& { return *entries.emplace_back(std::make_unique<Bytes>(std::move(b))); };
  std::vector<Row> rows;

  for (Corpus& c : corpora) {
    const Bytes& plain = c.data;
    Bytes& out = c.out;
    auto ours_if_built = [&](const Bytes& entry, std::uint16_t method, std::uint16_t flags) -> std::optional<Timed> {
      if (!orv::HasDecoder(method, flags)) return std::nullopt;
      return Ours(entry, method, flags, plain, out);
    };

    {  // bzip2 (12)
      const Bytes& entry = keep(Bzip2Of(plain));
      Timed theirs = [&entry, &plain, &out] {
        const double start = CpuSeconds();
        unsigned int n = static_cast<unsigned int>(out.size());
        const int r = BZ2_bzBuffToBuffDecompress(reinterpret_cast<char*>(out.data()), &n,
                                                 const_cast<char*>(reinterpret_cast<const char*>(entry.data())),
                                                 static_cast<unsigned int>(entry.size()), 0, 0);
        const std::uint32_t crc = Crc(out.data(), n);
        const double seconds = CpuSeconds() - start;
        CheckReference(r == BZ_OK && n == plain.size() && crc == Crc(plain.data(), plain.size()), "libbz2");
        return seconds;
      };
      rows.push_back(MakeRow("bzip2 (12)", c.name, 12, ours_if_built(entry, 12, 0), "libbz2", theirs, 1.0));
    }
    {  // LZMA (14), with the end marker
      const Bytes& alone = keep(LzmaAloneOf(plain));
      const Bytes& entry = keep(ZipLzmaOf(alone));
      Timed theirs = [&alone, &plain, &out] {
        const double start = CpuSeconds();
        lzma_stream s = LZMA_STREAM_INIT;
        if (lzma_alone_decoder(&s, UINT64_MAX) != LZMA_OK) Fail("liblzma: no .lzma decoder");
        s.next_in = alone.data();
        s.avail_in = alone.size();
        s.next_out = out.data();
        s.avail_out = out.size();
        const lzma_ret r = lzma_code(&s, LZMA_FINISH);
        const std::size_t n = s.total_out;
        lzma_end(&s);
        const std::uint32_t crc = Crc(out.data(), n);
        const double seconds = CpuSeconds() - start;
        CheckReference(r == LZMA_STREAM_END && n == plain.size() && crc == Crc(plain.data(), plain.size()),
                       "liblzma (.lzma)");
        return seconds;
      };
      rows.push_back(MakeRow("LZMA (14)", c.name, 14, ours_if_built(entry, 14, 2), "liblzma", theirs, 1.0));
    }
    {  // xz (95)
      const Bytes& entry = keep(XzOf(plain));
      Timed theirs = [&entry, &plain, &out] {
        const double start = CpuSeconds();
        std::uint64_t limit = UINT64_MAX;
        std::size_t in_pos = 0, n = 0;
        const lzma_ret r = lzma_stream_buffer_decode(&limit, 0, nullptr, entry.data(), &in_pos, entry.size(),
                                                     out.data(), &n, out.size());
        const std::uint32_t crc = Crc(out.data(), n);
        const double seconds = CpuSeconds() - start;
        CheckReference(r == LZMA_OK && n == plain.size() && crc == Crc(plain.data(), plain.size()), "liblzma (.xz)");
        return seconds;
      };
      rows.push_back(MakeRow("xz (95)", c.name, 95, ours_if_built(entry, 95, 0), "liblzma", theirs, 1.0));
    }
    {  // Zstandard (93)
      const Bytes& entry = keep(ZstdOf(plain));
      ZSTD_DCtx* d = ZSTD_createDCtx();  // lives as long as the program
      Timed theirs = [&entry, &plain, &out, d] {
        const double start = CpuSeconds();
        const std::size_t n = ZSTD_decompressDCtx(d, out.data(), out.size(), entry.data(), entry.size());
        const std::uint32_t crc = ZSTD_isError(n) ? 0 : Crc(out.data(), n);
        const double seconds = CpuSeconds() - start;
        CheckReference(!ZSTD_isError(n) && n == plain.size() && crc == Crc(plain.data(), plain.size()), "libzstd");
        return seconds;
      };
      rows.push_back(MakeRow("Zstandard (93)", c.name, 93, ours_if_built(entry, 93, 0), "libzstd", theirs, 0.8));
    }
    if (have_7zz) {
      // Deflate64 (9) against our inflate on 7-Zip's deflate of the same data.
      std::uint16_t method = 0;
      const Bytes& d64 = keep(FirstEntryData(ReadFile(Make7zzArchive(plain, "Deflate64", c.name)), method));
      if (method != 9) Fail("7zz stored the Deflate64 entry");
      const Bytes& deflated = keep(FirstEntryData(ReadFile(Make7zzArchive(plain, "Deflate", c.name)), method));
      if (method != 8) Fail("7zz stored the Deflate entry");
      rows.push_back(MakeRow("Deflate64 (9)", c.name, 9, ours_if_built(d64, 9, 0), "our inflate",
                      Ours(deflated, 8, 0, plain, out), 0.9));
      // PPMd (98) against `7zz t` of the same archive.
      const fs::path ppmd = Make7zzArchive(plain, "PPMd", c.name);
      const Bytes& entry = keep(FirstEntryData(ReadFile(ppmd), method));
      Timed theirs = [ppmd] {
        const double start = ChildCpuSeconds();
        if (std::system(("7zz t -bd -bso0 '" + ppmd.string() + "'").c_str()) != 0) Fail("7zz t failed");
        return ChildCpuSeconds() - start;
      };
      rows.push_back(MakeRow("PPMd (98)", c.name, 98, ours_if_built(entry, 98, 0), "7zz t", theirs, 1.0));
    } else {
      rows.push_back(MakeRow("Deflate64 (9)", c.name, 9, std::nullopt, "our inflate", std::nullopt, 0.9, 0, "no 7zz"));
      rows.push_back(MakeRow("PPMd (98)", c.name, 98, std::nullopt, "7zz t", std::nullopt, 1.0, 0, "no 7zz"));
    }
    // AES (99) with HMAC-SHA1: the platform layer's crypto, against a goal.
    // FLIP at merge: time the AES decryption of an AE-2 entry here once the
    // platform layer offers it.
    rows.push_back(MakeRow("AES-256 (99)", c.name, 99, std::nullopt, "goal", std::nullopt, 0, 500));
  }
  for (Row& row : rows) {
    for (const Corpus& c : corpora) {
      if (row.corpus == c.name) row.megabytes = c.data.size() / 1e6;
    }
  }

  // Rounds: every row's decoders in turn, ours then theirs, so that both
  // meet the machine in the same state.
  for (int r = 0; r < rounds; ++r) {
    for (Row& row : rows) {
      if (row.ours) row.best_ours = std::min(row.best_ours, (*row.ours)());
      if (row.theirs) row.best_theirs = std::min(row.best_theirs, (*row.theirs)());
    }
  }

  std::printf("\n%-15s %-7s %13s %-12s %10s %7s %s   (best of %d rounds, CPU time)\n", "method", "corpus", "ours MB/s",
              "reference", "ref MB/s", "ratio", "goal", rounds);
  for (const Row& row : rows) {
    char ours[32], theirs[32], ratio[32] = "-", goal[32];
    if (row.ours) {
      std::snprintf(ours, sizeof ours, "%13.1f", row.megabytes / row.best_ours);
    } else {
      std::snprintf(ours, sizeof ours, "%s", "not built yet");
    }
    if (row.theirs) {
      std::snprintf(theirs, sizeof theirs, "%10.1f", row.megabytes / row.best_theirs);
    } else {
      std::snprintf(theirs, sizeof theirs, "%10s", row.note.empty() ? "-" : row.note.c_str());
    }
    if (row.ours && row.theirs) std::snprintf(ratio, sizeof ratio, "%.2f", row.best_theirs / row.best_ours);
    if (row.goal_mbps > 0) {
      std::snprintf(goal, sizeof goal, ">= %.0f MB/s", row.goal_mbps);
    } else {
      std::snprintf(goal, sizeof goal, ">= %.1fx", row.goal_ratio);
    }
    std::printf("%-15s %-7s %13s %-12s %10s %7s %s\n", row.method.c_str(), row.corpus.c_str(), ours,
                row.reference.c_str(), theirs, ratio, goal);
  }
  std::error_code ec;
  fs::remove_all(fs::temp_directory_path() / ("bench_decoders." + std::to_string(getpid())), ec);
  return 0;
}
