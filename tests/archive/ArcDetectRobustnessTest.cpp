// Detection and the recovery scan on damaged input: thousands of random
// files and cut-short copies of every kind of file detection understands
// must give some archive type and never read or write out of bounds (the
// suite runs under AddressSanitizer).
#include <gtest/gtest.h>

#include <fstream>
#include <random>

#include "archive/ArcDetect.h"
#include "archive/NamesAndPaths.h"
#include "tests/archive/FrameTestSupport.h"

namespace orv::testing {
namespace {

class DetectionRobustness : public FrameTest {
 protected:
  void Check(const Bytes& bytes, const std::string& name, std::int32_t comment_buf) {
    FrameComponent c;
    if (comment_buf) c.SetZipCmntBufSize(comment_buf);
    const std::string path = WriteC(name, bytes);
    c.SetArchiveFile(path);
    ASSERT_LE(static_cast<int>(c.ArcType()), static_cast<int>(TArcType::atZOO));
    ASSERT_NE(c.ArcType(), TArcType::atFileOpenErr);
    ASSERT_EQ(c.ArchiveSize, static_cast<std::int32_t>(bytes.size()));
    win::HANDLE h;
    ASSERT_TRUE(OpenArchiveFile(h, path));
    c.FindCentralHeader(h);
    win::CloseHandle(h);
  }

  // Seeds: one file of each kind detection takes apart.
  std::vector<Bytes> Seeds() {
    std::vector<Bytes> seeds;
    Bytes zip = ZipBuilder().Add(ZipEntry("a.txt", std::string_view("hello"))).Comment("note").Build();
    seeds.push_back(zip);
    Bytes mz(400, 0);
    mz[0] = 'M';
    mz[1] = 'Z';
    mz[2] = 0x20;  // image ends at 32
    mz[4] = 1;
    mz[32] = 0x60;
    mz[33] = 0xEA;
    seeds.push_back(mz);
    seeds.push_back(ZipBuilder().Add(ZipEntry("b.txt", std::string_view("x"))).Stub(mz, true).Build());
    Bytes tar(1536, 0);
    tar[156] = 'V';
    seeds.push_back(tar);
    const std::string dir = VR_SFX_FIXTURE_DIR;
    if (!dir.empty()) {
      std::ifstream in(dir + "/sfx1.exe", std::ios::binary);
      Bytes pe((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (!pe.empty()) seeds.push_back(Concat({Padded(pe, 20480), zip}));
    }
    return seeds;
  }
};

TEST_F(DetectionRobustness, RandomAndCutShortFiles) {
  std::mt19937 rng(20240505);
  auto below = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  const char* names[] = {"r.bin", "r", "r.tar", "r.uue", "r.exe"};
  const std::int32_t comment_bufs[] = {0, 2000, 32767};

  // Pure noise, sometimes dressed as an executable or a ZIP.
  for (int i = 0; i < 1200; ++i) {
    Bytes b(below(1200));
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    if (b.size() >= 2 && i % 3 == 0) b[0] = 'M', b[1] = 'Z';
    if (b.size() >= 4 && i % 7 == 0) b[0] = 'P', b[1] = 'K', b[2] = 5, b[3] = 6;
    Check(b, names[i % 5], comment_bufs[i % 3]);
    if (HasFatalFailure()) return;
  }
  // Every seed cut at many lengths and with a few bytes flipped.
  for (const Bytes& seed : Seeds()) {
    for (int i = 0; i < 160; ++i) {
      Bytes b(seed.begin(), seed.begin() + static_cast<std::ptrdiff_t>(below(seed.size() + 1)));
      if (!b.empty() && i % 2)
        for (int f = 0; f < 4; ++f) b[below(b.size())] = static_cast<std::uint8_t>(rng());
      Check(b, names[i % 5], comment_bufs[i % 3]);
      if (HasFatalFailure()) return;
    }
  }
}

}  // namespace
}  // namespace orv::testing
