// Inflate against zlib and libdeflate on one corpus, in one run.
//
// The corpus is built the same way on any Debian machine: files from
// /usr/include, /usr/share/doc and /usr/bin (text, documentation, most of
// it already compressed, and executables), taken in sorted path order up
// to a fixed quota each, cut into 1 MB pieces, and each piece deflated on
// its own with zlib level 6, as a ZIP archiver makes entries. All three
// decoders decode every piece and compute its CRC-32, as extraction must:
// ours through an extraction context whose host copies the archive from
// memory and writes each 32 KB window to a memory buffer, with progress
// reports on (every 5 %); zlib by inflate() plus crc32(); libdeflate by
// libdeflate_deflate_decompress() plus libdeflate_crc32(). Each round runs
// the three decoders one after the other over the whole corpus, and each
// decoder's best round counts. Time is the process's CPU time, so a machine
// busy with other work slows all three alike instead of whichever happened
// to be running.
//
// Usage: bench_inflate [megabytes, default 100] [rounds, default 5]
#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "archive/decoders/Decoders.h"
#include "archive/zip/ExtractContext.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr std::size_t kPiece = 1 << 20;

// Appends the regular files under `root`, in sorted path order, until `quota`
// bytes have been taken from it.
void TakeFiles(const char* root, std::size_t quota, Bytes& corpus) {
  std::vector<std::filesystem::path> files;
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(
           root, std::filesystem::directory_options::skip_permission_denied, ec);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (it->is_regular_file(ec) && !it->is_symlink(ec)) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  const std::size_t start = corpus.size();
  for (const auto& f : files) {
    if (corpus.size() - start >= quota) break;
    std::ifstream in(f, std::ios::binary);
    Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t room = quota - (corpus.size() - start);
    corpus.insert(corpus.end(), data.begin(), data.begin() + static_cast<std::ptrdiff_t>(std::min(room, data.size())));
  }
}

Bytes RawDeflate(const std::uint8_t* data, std::size_t size) {
  z_stream z{};
  deflateInit2(&z, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  Bytes out(deflateBound(&z, static_cast<uLong>(size)));
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  if (deflate(&z, Z_FINISH) != Z_STREAM_END) std::abort();
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

struct Piece {
  Bytes compressed;
  std::size_t size;
  std::uint32_t crc;
};

// The extraction host over memory: the archive is the piece, the output file
// is a buffer. Progress reports are counted; any message is a failure.
class BenchHost : public orv::ExtractHost {
 public:
  std::int32_t ReadArchive(std::uint8_t* buffer, std::int32_t count) override {
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), input_size - input_pos);
    std::memcpy(buffer, input + input_pos, n);
    input_pos += n;
    return static_cast<std::int32_t>(n);
  }
  bool WriteSink(const std::uint8_t* buffer, std::int32_t& count) override {
    std::memcpy(output + output_pos, buffer, static_cast<std::size_t>(count));
    output_pos += static_cast<std::size_t>(count);
    return true;
  }
  void NotifyProgress(std::uint8_t) override { ++progress_reports; }
  void RequestCancel() override {}
  void ReportError(int number) override {
    std::fprintf(stderr, "message %d\n", number);
    std::exit(1);
  }
  [[noreturn]] void RaiseError(int number) override {
    std::fprintf(stderr, "message %d\n", number);
    std::exit(1);
  }

  const std::uint8_t* input = nullptr;
  std::size_t input_size = 0, input_pos = 0;
  std::uint8_t* output = nullptr;
  std::size_t output_pos = 0;
  long progress_reports = 0;
};

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Runs the decoders in turn, `rounds` times, and gives each one's best time.
std::vector<double> BestSeconds(int rounds, const std::vector<std::function<void()>>& decoders) {
  std::vector<double> best(decoders.size(), 1e30);
  for (int r = 0; r < rounds; ++r) {
    for (std::size_t i = 0; i < decoders.size(); ++i) {
      const double start = CpuSeconds();
      decoders[i]();
      best[i] = std::min(best[i], CpuSeconds() - start);
    }
  }
  return best;
}

void Check(bool ok, const char* what, std::size_t piece) {
  if (!ok) {
    std::fprintf(stderr, "%s: piece %zu decoded wrongly\n", what, piece);
    std::exit(1);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 100;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  const std::size_t total = megabytes << 20;

  Bytes corpus;
  TakeFiles("/usr/include", total * 4 / 10, corpus);
  TakeFiles("/usr/share/doc", total * 2 / 10, corpus);
  TakeFiles("/usr/bin", total - corpus.size(), corpus);
  std::vector<Piece> pieces;
  std::size_t compressed_total = 0;
  for (std::size_t at = 0; at < corpus.size(); at += kPiece) {
    const std::size_t n = std::min(kPiece, corpus.size() - at);
    Piece p{RawDeflate(corpus.data() + at, n), n, static_cast<std::uint32_t>(crc32(0, corpus.data() + at, static_cast<uInt>(n)))};
    compressed_total += p.compressed.size();
    pieces.push_back(std::move(p));
  }
  std::printf("corpus: %.1f MB in %zu pieces of 1 MB, deflated (zlib level 6) to %.1f MB\n",
              corpus.size() / 1048576.0, pieces.size(), compressed_total / 1048576.0);
  Bytes out(kPiece + 64);

  BenchHost host;
  bool cancel = false;
  orv::ExtractContext ctx(host, cancel);
  auto ours_round = [&] {
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const Piece& p = pieces[i];
      host.input = p.compressed.data();
      host.input_size = p.compressed.size();
      host.input_pos = 0;
      host.output = out.data();
      host.output_pos = 0;
      ctx.BeginEntry(static_cast<std::int32_t>(p.compressed.size()), static_cast<std::int32_t>(p.size), false, 5);
      orv::Inflate(ctx);
      ctx.FlushWindow();
      ctx.EndEntry();
      Check(host.output_pos == p.size && ~ctx.RunningCRC == p.crc, "Inflate", i);
    }
  };

  z_stream z{};
  inflateInit2(&z, -15);
  auto zlib_round = [&] {
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const Piece& p = pieces[i];
      inflateReset(&z);
      z.next_in = const_cast<Bytef*>(p.compressed.data());
      z.avail_in = static_cast<uInt>(p.compressed.size());
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      const int r = inflate(&z, Z_FINISH);
      const auto crc = static_cast<std::uint32_t>(crc32(0, out.data(), static_cast<uInt>(z.total_out)));
      Check(r == Z_STREAM_END && z.total_out == p.size && crc == p.crc, "zlib", i);
    }
  };

  libdeflate_decompressor* d = libdeflate_alloc_decompressor();
  auto libdeflate_round = [&] {
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      const Piece& p = pieces[i];
      std::size_t n = 0;
      const auto r = libdeflate_deflate_decompress(d, p.compressed.data(), p.compressed.size(), out.data(),
                                                   out.size(), &n);
      const std::uint32_t crc = libdeflate_crc32(0, out.data(), n);
      Check(r == LIBDEFLATE_SUCCESS && n == p.size && crc == p.crc, "libdeflate", i);
    }
  };

  const std::vector<double> best = BestSeconds(rounds, {ours_round, zlib_round, libdeflate_round});
  const double ours = best[0], zlib = best[1], libdeflate = best[2];
  inflateEnd(&z);
  libdeflate_free_decompressor(d);

  const double mb = corpus.size() / 1e6;
  std::printf("%-12s %9s %9s   (best of %d rounds, CPU time)\n", "decoder", "MB/s", "seconds", rounds);
  std::printf("%-12s %9.1f %9.3f\n", "Inflate", mb / ours, ours);
  std::printf("%-12s %9.1f %9.3f\n", "zlib", mb / zlib, zlib);
  std::printf("%-12s %9.1f %9.3f\n", "libdeflate", mb / libdeflate, libdeflate);
  std::printf("ratio Inflate/zlib       %.2f\n", zlib / ours);
  std::printf("ratio Inflate/libdeflate %.2f\n", libdeflate / ours);
  std::printf("progress reports per round: %ld\n", host.progress_reports / rounds);
  return 0;
}
