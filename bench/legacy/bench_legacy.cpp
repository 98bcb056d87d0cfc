// Explode and unshrink against Info-ZIP unzip, as ratios measured in one run.
//
// Each archive is extracted N times by our decoders (in this process: read
// the archive file, find every entry, decode it into a sink that only keeps
// the CRC, check the CRC) and N times by `unzip -p archive > /dev/null`.
// unzip pays a process start each time, so the run also times unzip on an
// archive holding one empty stored entry and reports unzip's time both as
// measured and with that start-up cost taken off. Times are CPU seconds
// (user + system, of this process or of the finished children), which a
// busy machine disturbs less than wall time; wall time is shown beside them.
//
// Usage: bench_legacy [iterations [label-part]]   (default 20 iterations, every archive)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "archive/decoders/Decoders.h"
#include "tests/support/legacy_encoders/ImplodeEncoder.h"
#include "tests/support/legacy_encoders/MiniZip.h"
#include "tests/support/legacy_encoders/SampleData.h"
#include "tests/support/legacy_encoders/ShrinkEncoder.h"

namespace {

namespace fs = std::filesystem;
using orv::testing::legacy::Bytes;

// Archive bytes in, CRC out: the output is folded into the CRC by the
// context's flush and otherwise dropped.
class SinkHost : public orv::ExtractHost {
 public:
  void RequestCancel() override {}
  void SetInput(const std::uint8_t* data, std::size_t size) {
    data_ = data;
    left_ = size;
  }
  std::int32_t ReadArchive(std::uint8_t* buffer, std::int32_t count) override {
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), left_);
    std::memcpy(buffer, data_, n);
    data_ += n;
    left_ -= n;
    return static_cast<std::int32_t>(n);
  }
  bool WriteSink(const std::uint8_t*, std::int32_t&) override { return true; }
  void NotifyProgress(std::uint8_t) override {}
  void ReportError(int) override { ++errors; }
  [[noreturn]] void RaiseError(int message_number) override {
    ++errors;
    throw message_number;
  }
  int errors = 0;

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t left_ = 0;
};

struct Times {
  double cpu = 0;
  double wall = 0;
};

double CpuSeconds(int who) {
  rusage u{};
  getrusage(who, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

double WallSeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// One extraction of every entry by our decoders; returns false on a CRC
// mismatch or a decoder message.
bool ExtractOurs(const std::string& path) {
  const Bytes zip = orv::testing::legacy::ReadWholeFile(path);
  bool ok = true;
  for (const auto& e : orv::testing::legacy::ReadEntries(zip)) {
    SinkHost host;
    host.SetInput(e.data.data(), e.data.size());
    const bool cancel = false;
    orv::ExtractContext ctx(host, cancel);
    ctx.BeginEntry(static_cast<std::int32_t>(e.compressed_size), static_cast<std::int32_t>(e.uncompressed_size),
                   false, 25);
    try {
      if (e.method == 1) {
        orv::DecodeShrunk(ctx);
      } else if (e.method == 6) {
        orv::DecodeImploded(ctx, e.flags);
      } else if (e.method >= 2 && e.method <= 5) {
        orv::DecodeReduced(ctx, e.method - 1);
      } else if (e.method == 0) {
        ctx.CopyStored();
      }
    } catch (int) {
    }
    ctx.FlushWindow();
    ctx.EndEntry();
    ok = ok && host.errors == 0 && ~ctx.RunningCRC == e.crc;
  }
  return ok;
}

Times TimeOurs(const std::string& path, int iterations, bool& ok) {
  const double c0 = CpuSeconds(RUSAGE_SELF), w0 = WallSeconds();
  ok = true;
  for (int i = 0; i < iterations; ++i) ok = ExtractOurs(path) && ok;
  return {(CpuSeconds(RUSAGE_SELF) - c0) / iterations, (WallSeconds() - w0) / iterations};
}

// `unzip -p path` with its output thrown away; returns its exit status.
int RunUnzip(const std::string& path) {
  std::fflush(stdout);  // or the child would write our pending output again
  const pid_t pid = fork();
  if (pid == 0) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr || std::freopen("/dev/null", "w", stderr) == nullptr) {
      _exit(127);
    }
    execlp("unzip", "unzip", "-p", path.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Times TimeUnzip(const std::string& path, int iterations, bool& ok) {
  const double c0 = CpuSeconds(RUSAGE_CHILDREN), w0 = WallSeconds();
  ok = true;
  for (int i = 0; i < iterations; ++i) ok = RunUnzip(path) == 0 && ok;
  return {(CpuSeconds(RUSAGE_CHILDREN) - c0) / iterations, (WallSeconds() - w0) / iterations};
}

std::uintmax_t OutputBytes(const std::string& path) {
  std::uintmax_t total = 0;
  for (const auto& e : orv::testing::legacy::ReadEntries(orv::testing::legacy::ReadWholeFile(path))) {
    total += e.uncompressed_size;
  }
  return total;
}

// The larger archives, made once per run in a temporary folder. The shrunk
// entries are kept below the size that fills the code table, since unzip
// reads full-table streams differently (see the decoder tests).
std::vector<std::pair<std::string, std::string>> MakeArchives(const fs::path& dir) {
  using namespace orv::testing::legacy;
  std::vector<std::pair<std::string, std::string>> made;
  {
    std::vector<MiniWriteEntry> entries;
    for (std::uint32_t i = 0; i < 200; ++i) {
      Bytes text = SampleText(30000, 100 + i);
      entries.push_back({"text" + std::to_string(i) + ".txt", 1, 0, ShrinkEncoder().Encode(text), text});
    }
    const fs::path p = dir / "shrink-200x30k.zip";
    WriteWholeFile(p.string(), WriteZip(entries));
    made.push_back({"shrink, 200 x 30 KB text", p.string()});
  }
  for (bool big : {false, true}) {
    ImplodeOptions options{big, big, true};
    Bytes text = SampleText(3'000'000, big ? 7 : 8);
    Bytes mixed = SampleMixed(3'000'000, big ? 9 : 10);
    std::vector<MiniWriteEntry> entries = {
        {"text.txt", 6, options.Flags(), ImplodeEncoder(options).Encode(text), text},
        {"mixed.bin", 6, options.Flags(), ImplodeEncoder(options).Encode(mixed), mixed}};
    const std::string name = big ? "implode-8k-3trees" : "implode-4k-2trees";
    const fs::path p = dir / (name + ".zip");
    WriteWholeFile(p.string(), WriteZip(entries));
    made.push_back({std::string(big ? "implode 8K, 3 trees" : "implode 4K, 2 trees") + ", 2 x 3 MB", p.string()});
  }
  {
    // One empty stored entry: what unzip costs before it decodes anything.
    WriteWholeFile((dir / "empty.zip").string(), WriteZip({{"empty", 0, 0, {}, {}}}));
  }
  return made;
}

}  // namespace

int main(int argc, char** argv) {
  const int iterations = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const char* only = argc > 2 ? argv[2] : nullptr;  // runs only the archives whose label holds this
  if (std::system("unzip -v >/dev/null 2>&1") != 0) {
    std::printf("unzip is not installed; nothing to compare with\n");
    return 0;
  }
  std::string pattern = (fs::temp_directory_path() / "vr-bench-legacy-XXXXXX").string();
  const fs::path dir = mkdtemp(pattern.data());

  std::vector<std::pair<std::string, std::string>> archives = {
      {"1985 collection (134 imploded, 1 shrunk)", std::string(VR_FIXTURES_DIR) + "/moby-1985-implode-shrink.zip"}};
  for (auto& a : MakeArchives(dir)) archives.push_back(a);

  bool ok = true;
  const Times startup = TimeUnzip((dir / "empty.zip").string(), iterations, ok);
  std::printf("%d iterations each; unzip start-up (one empty stored entry): %.2f ms CPU, %.2f ms wall\n\n",
              iterations, startup.cpu * 1e3, startup.wall * 1e3);
  std::printf("%-44s %8s | %9s %9s | %9s %9s %9s | %7s %9s\n", "archive", "MB out", "ours CPU", "ours wall",
              "unzip CPU", "unzip wall", "less start", "ratio", "ratio net");
  for (const auto& [label, path] : archives) {
    if (only != nullptr && label.find(only) == std::string::npos) continue;
    bool ours_ok = false, unzip_ok = false;
    const Times ours = TimeOurs(path, iterations, ours_ok);
    const Times theirs = TimeUnzip(path, iterations, unzip_ok);
    const double net = std::max(theirs.cpu - startup.cpu, 1e-9);
    std::printf("%-44s %8.2f | %7.2fms %7.2fms | %7.2fms %8.2fms %7.2fms | %7.2f %9.2f%s%s\n", label.c_str(),
                static_cast<double>(OutputBytes(path)) / 1e6, ours.cpu * 1e3, ours.wall * 1e3, theirs.cpu * 1e3,
                theirs.wall * 1e3, net * 1e3, ours.cpu / theirs.cpu, ours.cpu / net, ours_ok ? "" : "  OURS FAILED",
                unzip_ok ? "" : "  UNZIP FAILED");
  }
  std::printf("\nratio = our CPU time / unzip's; below 1 means ours is faster. \"net\" takes unzip's start-up off.\n");
  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
