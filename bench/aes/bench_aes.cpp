// WinZip AES decryption (256-bit key) with its HMAC-SHA1, in MB/s of data:
// the cipher alone, fed 32 KB at a time as the input layer's refills feed
// it, and a whole stored entry through an extraction context whose host
// reads the archive from memory and throws the output away after its CRC,
// beside the same entry unencrypted. Time is the process's CPU time, best
// of several rounds, so a busy machine slows every row alike.
//
// Usage: bench_aes [megabytes, default 256] [rounds, default 5]
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <vector>

#include "archive/zip/ExtractContext.h"
#include "archive/zip/WinZipAes.h"
#include "platform/Crypto.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Serves the archive from memory; output is only counted.
class MemoryHost : public orv::ExtractHost {
 public:
  explicit MemoryHost(const Bytes& archive) : archive_(archive) {}
  std::int32_t ReadArchive(std::uint8_t* buffer, std::int32_t count) override {
    const std::size_t n = std::min<std::size_t>(static_cast<std::size_t>(count), archive_.size() - at_);
    std::memcpy(buffer, archive_.data() + at_, n);
    at_ += n;
    return static_cast<std::int32_t>(n);
  }
  bool WriteSink(const std::uint8_t*, std::int32_t& count) override {
    written += count;
    return true;
  }
  void NotifyProgress(std::uint8_t) override {}
  void ReportError(int) override {}
  [[noreturn]] void RaiseError(int) override { std::abort(); }
  void RequestCancel() override {}
  std::int64_t written = 0;

 private:
  const Bytes& archive_;
  std::size_t at_ = 0;
};

const std::array<std::uint8_t, 16> kSalt = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};

// The verifier of "bench" under kSalt, so that Open succeeds.
std::array<std::uint8_t, 2> VerifierOf(const char* password) {
  std::array<std::uint8_t, 66> keys{};
  win::DeriveKeyPbkdf2Sha1(reinterpret_cast<const std::uint8_t*>(password), static_cast<win::DWORD>(std::strlen(password)),
                           kSalt.data(), 16, 1000, keys.data(), 66);
  return {keys[64], keys[65]};
}

double Best(int rounds, const std::function<void()>& run) {
  double best = 1e30;
  for (int r = 0; r < rounds; ++r) {
    const double start = CpuSeconds();
    run();
    best = std::min(best, CpuSeconds() - start);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  const std::size_t megabytes = argc > 1 ? static_cast<std::size_t>(std::atoi(argv[1])) : 256;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
  Bytes data(megabytes << 20);
  std::uint32_t x = 12345;
  for (auto& b : data) b = static_cast<std::uint8_t>((x = x * 1103515245u + 12345u) >> 24);
  const auto verifier = VerifierOf("bench");
  const double mb = static_cast<double>(data.size()) / 1e6;

  Bytes work(data);
  const double cipher = Best(rounds, [&] {
    orv::WinZipAesDecryption aes;
    aes.Open("bench", 32, kSalt, verifier);
    for (std::size_t at = 0; at < work.size(); at += 32768) {
      aes.DecryptBuffer(work.data() + at, static_cast<std::int32_t>(std::min<std::size_t>(32768, work.size() - at)));
    }
    std::array<std::uint8_t, 10> code{};
    aes.CheckCode(code);
  });

  const bool cancel = false;
  auto stored = [&](bool encrypted) {
    MemoryHost host(data);
    orv::ExtractContext ctx(host, cancel);
    orv::WinZipAesDecryption aes;
    aes.Open("bench", 32, kSalt, verifier);
    ctx.Decryption = &aes;
    ctx.BeginEntry(static_cast<std::int64_t>(data.size()), static_cast<std::int64_t>(data.size()), encrypted, 5);
    ctx.CopyStored();
    ctx.EndEntry();
  };
  const double entry = Best(rounds, [&] { stored(true); });
  const double plain = Best(rounds, [&] { stored(false); });

  std::printf("%-44s %10s\n", "WinZip AES-256 + HMAC-SHA1", "MB/s");
  std::printf("%-44s %10.0f\n", "cipher and code, 32 KB pieces", mb / cipher);
  std::printf("%-44s %10.0f\n", "stored entry, decrypted, CRC-32", mb / entry);
  std::printf("%-44s %10.0f\n", "stored entry, not encrypted, CRC-32", mb / plain);
  return 0;
}
