// The run around a decoder that declares how much memory it needs: the
// component's MaxDecoderMemory reaches every context a run makes, an entry
// over it is refused with 25302 and a MsgEx naming both sizes, and that
// report is the same whether the entry was decoded on the caller's thread or
// ahead of the run and played back. The decoders ahead also count what they
// hold against their own bound, so that entries with large dictionaries are
// not all allocated at once.
//
// No decoder of the component declares memory yet, so the entries here use a
// method of the tests' own (SetTestDecoder): its data are the size to
// declare and the number of bytes to write, both 64-bit little-endian; it
// declares, then writes a pattern of that length. It allocates nothing, so a
// declaration of gigabytes costs nothing here.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <set>

#include "archive/err_msgs.h"
#include "archive/zip/EntryDecoding.h"
#include "archive/zip/UnZIP.h"
#include "tests/support/TempMachineRoot.h"
#include "tests/support/ZipBuilder.h"

namespace orv {
namespace {

using testing::Bytes;
using testing::ZipBuilder;
using testing::ZipEntry;

constexpr std::uint16_t kFakeMethod = 0x7E57;

std::uint8_t PatternByte(std::uint64_t i) { return static_cast<std::uint8_t>(i * 7 + (i >> 9)); }

// What the fake decoders hold and have asked for, across their threads.
struct FakeDecoderState {
  std::mutex mutex;
  std::condition_variable changed;
  std::set<std::uint64_t> asked;  // declarations made so far, granted or not
  std::uint64_t held = 0;         // declared and granted, not yet returned
  std::uint64_t peak = 0;         // most of `held` at any time
  std::set<std::uint64_t> granted;  // declarations granted so far
  // Run by the decoder of the entry declaring `memory`, on its thread,
  // without the mutex: before it declares, and once its declaration is
  // granted (before it writes anything).
  std::function<void(std::uint64_t memory)> before_declaring, once_granted;
  void Reset() {
    std::lock_guard lock(mutex);
    asked.clear();
    granted.clear();
    held = peak = 0;
    before_declaring = once_granted = nullptr;
  }
} fake;

void FakeDecoder(ExtractContext& ctx, const EntryCoding&) {
  std::uint8_t header[16] = {};
  if (ctx.ReadCompressedBlock(header, 16) != 16) ctx.host.RaiseError(msg::kBadBlock);
  std::uint64_t memory = 0, length = 0;
  for (int i = 7; i >= 0; --i) {
    memory = memory << 8 | header[i];
    length = length << 8 | header[8 + i];
  }
  {
    std::lock_guard lock(fake.mutex);
    fake.asked.insert(memory);
  }
  fake.changed.notify_all();
  if (fake.before_declaring) fake.before_declaring(memory);
  ctx.ReserveDecoderMemory(memory);
  {
    std::lock_guard lock(fake.mutex);
    fake.held += memory;
    fake.peak = std::max(fake.peak, fake.held);
    fake.granted.insert(memory);
  }
  fake.changed.notify_all();
  struct Release {
    std::uint64_t memory;
    ~Release() {
      std::lock_guard lock(fake.mutex);
      fake.held -= memory;
    }
  } release{memory};
  if (fake.once_granted) fake.once_granted(memory);
  Bytes block(32768);
  for (std::uint64_t done = 0; done < length;) {
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), length - done));
    for (std::size_t i = 0; i < n; ++i) block[i] = PatternByte(done + i);
    ctx.WriteBlock(block.data(), n);
    done += n;
  }
}

Bytes Pattern(std::uint64_t length) {
  Bytes b(length);
  for (std::uint64_t i = 0; i < length; ++i) b[i] = PatternByte(i);
  return b;
}

ZipEntry FakeEntry(std::string name, std::uint64_t memory, std::uint64_t length) {
  Bytes data;
  testing::Put64(data, memory);
  testing::Put64(data, length);
  return ZipEntry(std::move(name), data)
      .WithMethod(kFakeMethod)
      .WithCrc(testing::Crc32Of(Pattern(length)))
      .WithUncompressedSize(static_cast<std::uint32_t>(length));
}

class DecoderMemoryTest : public win::testing::MachineRootTest {
 protected:
  void SetUp() override {
    SetTestDecoder(kFakeMethod, FakeDecoder);
    fake.Reset();
  }
  void TearDown() override { SetTestDecoder(kFakeMethod, nullptr); }

  // Runs over `archive` with `decoders` threads ahead and a limit of
  // `limit`; the entries go to a data sink. Returns every event, errors
  // with their MsgEx. `begin` runs in each OnBegin.
  std::vector<std::string> Run(const Bytes& archive, int decoders, std::uint64_t limit,
                               const std::function<void(TUnZIP&)>& begin = nullptr) {
    std::ofstream(machine_root.DriveC() / "arc.zip", std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
    std::vector<std::string> log;
    TUnZIP zip;
    zip.SetArchiveFile("C:\\arc.zip");
    zip.SetExtractDir("C:\\out");
    zip.SetDecodersAhead(decoders);
    zip.SetMaxDecoderMemory(limit);
    std::uint64_t written = 0;
    zip.SetDataSink([&](const std::uint8_t*, std::int32_t count) {
      written += static_cast<std::uint64_t>(count);
      return true;
    });
    zip.OnBegin = [&](TObject*, const std::string& FN, std::int32_t, bool&) {
      written = 0;
      log.push_back("Begin " + FN);
      if (begin) begin(zip);
    };
    zip.OnError = [&](TObject*, const std::string& FN, const std::string& MsgEx, const std::string&,
                      std::int32_t ECode) { log.push_back("Error " + FN + " " + std::to_string(ECode) + " " + MsgEx); };
    zip.OnEnd = [&](TObject*, const std::string& FN, bool CRC_PASS) {
      log.push_back("End " + FN + " " + std::to_string(written) + (CRC_PASS ? " pass" : " fail"));
    };
    zip.Activate();
    return log;
  }
};

TEST_F(DecoderMemoryTest, AnEntryOverTheLimitIsRefusedWithBothSizesAheadOrNot) {
  const std::uint64_t limit = 1 << 20;
  const Bytes archive = ZipBuilder()
                            .Add(FakeEntry("first.bin", 4096, 5000))
                            .Add(FakeEntry("greedy.bin", (2 << 20) + 1, 5000))
                            .Add(FakeEntry("modest.bin", limit, 70000))
                            .Build();
  const std::vector<std::string> expected = {
      "Begin C:\\out\\first.bin",
      "End C:\\out\\first.bin 5000 pass",
      "Begin C:\\out\\greedy.bin",
      "Error C:\\out\\greedy.bin 25302 " + DecoderMemoryDetail((2 << 20) + 1, limit),
      "End C:\\out\\greedy.bin 0 fail",
      "Begin C:\\out\\modest.bin",
      "End C:\\out\\modest.bin 70000 pass",
  };
  EXPECT_EQ(Run(archive, 0, limit), expected);
  // Ahead: the first entry's OnBegin waits until the others are decoded, so
  // that the refusal is one played back from a decoder thread's log.
  std::size_t decoded_ahead = 0;
  EXPECT_EQ(Run(archive, 2, limit,
                [&](TUnZIP& zip) {
                  if (zip.RecNum == 1) decoded_ahead = zip.WaitForDecodedAhead(2);
                }),
            expected);
  EXPECT_EQ(decoded_ahead, 2u);
  // The limit is the component's: raised, the same entry extracts.
  const std::vector<std::string> roomy = Run(archive, 2, std::uint64_t{4} << 20);
  EXPECT_EQ(std::count_if(roomy.begin(), roomy.end(), [](const std::string& e) { return e.ends_with(" pass"); }), 3);
}

TEST_F(DecoderMemoryTest, TheDecodersAheadHoldNoMoreThanTheirBoundBesidesTheRunsEntry) {
  // Three entries of 100 MiB each (declared only) against a bound of 256
  // MiB: the second may join the first, the third must wait until one of
  // them is done. Each writes more than a decoder may keep of one entry, so
  // every decoder stops while it holds its memory, until the run plays it
  // back; the run waits in the first OnBegin until the third has asked.
  static_assert(DecodeAhead::kMostDecoderMemoryAhead == std::uint64_t{256} << 20);
  const std::uint64_t mib = 1 << 20;
  const std::uint64_t length = 3 * mib;
  const Bytes archive = ZipBuilder()
                            .Add(FakeEntry("a.bin", 100 * mib + 1, length))
                            .Add(FakeEntry("b.bin", 100 * mib + 2, length))
                            .Add(FakeEntry("c.bin", 100 * mib + 3, length))
                            .Build();
  const std::vector<std::string> log = Run(archive, 3, kDefaultMaxDecoderMemory, [&](TUnZIP& zip) {
    if (zip.RecNum != 1) return;
    std::unique_lock lock(fake.mutex);
    fake.changed.wait(lock, [] { return fake.asked.size() == 3; });
  });
  const std::string size = std::to_string(length);
  EXPECT_EQ(log, (std::vector<std::string>{"Begin C:\\out\\a.bin", "End C:\\out\\a.bin " + size + " pass",
                                           "Begin C:\\out\\b.bin", "End C:\\out\\b.bin " + size + " pass",
                                           "Begin C:\\out\\c.bin", "End C:\\out\\c.bin " + size + " pass"}));
  // The entries behind the one the run comes to next hold at most the
  // bound; on top of it comes that entry alone, which waits for none of
  // them, but for the decoder of any entry the run has let go. Which
  // decoder asks first is up to the threads, so that is all a run can be
  // held to.
  EXPECT_LE(fake.peak, DecodeAhead::kMostDecoderMemoryAhead + (100 * mib + 3));
}

TEST_F(DecoderMemoryTest, TheNextEntryWaitsForTheMemoryOfAnEntryTheRunLetGo) {
  // c.bin (200 MiB) is granted first, within the bound; a.bin (250 MiB),
  // the run's entry, on top of it; then a.bin's decoder stops short of its
  // next step while the host declines the entry. b.bin (250 MiB) becomes
  // the entry the run comes to next: were it to take its memory at once, the
  // decoders would hold c.bin's, a.bin's and its own, the bound and two
  // entries. It waits until a.bin's decoder has given its memory back,
  // which it does once the run has come to b.bin.
  const std::uint64_t mib = 1 << 20;
  const std::uint64_t a = 250 * mib + 1, b = 250 * mib + 2, c = 200 * mib;
  std::mutex gate_mutex;
  std::condition_variable gate_changed;
  bool a_may_go = false;
  const auto granted = [](std::uint64_t memory) {
    std::unique_lock lock(fake.mutex);
    fake.changed.wait(lock, [&] { return fake.granted.count(memory) != 0; });
  };
  fake.before_declaring = [&](std::uint64_t memory) {
    if (memory == a) granted(c);
    if (memory == b) granted(a);
  };
  fake.once_granted = [&](std::uint64_t memory) {
    if (memory != a) return;
    std::unique_lock lock(gate_mutex);
    gate_changed.wait(lock, [&] { return a_may_go; });
  };
  const Bytes archive = ZipBuilder()
                            .Add(FakeEntry("a.bin", a, 3 * mib))
                            .Add(FakeEntry("b.bin", b, 3 * mib))
                            .Add(FakeEntry("c.bin", c, 3 * mib))
                            .Build();
  std::vector<std::string> log;
  {
    TUnZIP zip;
    std::ofstream(machine_root.DriveC() / "arc.zip", std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
    zip.SetArchiveFile("C:\\arc.zip");
    zip.SetExtractDir("C:\\out");
    zip.SetDecodersAhead(3);
    zip.SetDataSink([](const std::uint8_t*, std::int32_t) { return true; });
    zip.OnBegin = [&](TObject*, const std::string& FN, std::int32_t, bool& Extract) {
      log.push_back("Begin " + FN);
      if (FN.ends_with("a.bin")) {
        granted(a);
        Extract = false;
      } else if (FN.ends_with("b.bin")) {
        std::lock_guard lock(gate_mutex);
        a_may_go = true;
        gate_changed.notify_all();
      }
    };
    zip.OnEnd = [&](TObject*, const std::string& FN, bool CRC_PASS) {
      log.push_back("End " + FN + (CRC_PASS ? " pass" : " fail"));
    };
    zip.Activate();
  }
  EXPECT_EQ(log, (std::vector<std::string>{"Begin C:\\out\\a.bin", "Begin C:\\out\\b.bin",
                                           "End C:\\out\\b.bin pass", "Begin C:\\out\\c.bin",
                                           "End C:\\out\\c.bin pass"}));
  EXPECT_LE(fake.peak, DecodeAhead::kMostDecoderMemoryAhead + b);
}

TEST_F(DecoderMemoryTest, ALimitBelowTheBoundBoundsTheDecodersAheadToo) {
  // With a limit of 150 MiB, two entries of 100 MiB never decode ahead side
  // by side unless one of them is the run's.
  const std::uint64_t mib = 1 << 20;
  const Bytes archive = ZipBuilder()
                            .Add(FakeEntry("small.bin", 1, 10))
                            .Add(FakeEntry("a.bin", 100 * mib, 3 * mib))
                            .Add(FakeEntry("b.bin", 100 * mib + 1, 3 * mib))
                            .Build();
  const std::vector<std::string> log = Run(archive, 3, 150 * mib, [&](TUnZIP& zip) {
    if (zip.RecNum != 1) return;
    std::unique_lock lock(fake.mutex);
    fake.changed.wait(lock, [] { return fake.asked.size() == 3; });
  });
  EXPECT_EQ(std::count_if(log.begin(), log.end(), [](const std::string& e) { return e.ends_with(" pass"); }), 3);
  // Behind the entry the run comes to next, the limit bounds what is held
  // (one large entry at most); that entry comes on top, as in the test
  // above.
  EXPECT_LE(fake.peak, 150 * mib + (100 * mib + 1) + 1);
}

}  // namespace
}  // namespace orv
