// Explode and unshrink may read ahead only where the host cannot tell. These
// tests decode each stream as the reference run (ReadAheadTrace.h) and with
// reports far apart, and everything the host sees must agree - the output,
// every write, every error, and for each report the bytes left and the bytes
// already written at that moment. Cancelling at a report, and damaged streams
// that fail half-way, must agree as well.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/legacy_encoders/ImplodeEncoder.h"
#include "tests/support/legacy_encoders/MiniZip.h"
#include "tests/support/legacy_encoders/SampleData.h"
#include "tests/support/legacy_encoders/ShrinkEncoder.h"
#include "tests/support/ReadAheadTrace.h"

namespace orv::testing::legacy {
namespace {

struct Stream {
  const char* name;
  std::uint16_t method;
  std::uint16_t flags;
  Bytes compressed;
  std::int32_t size;
};

EntryDecoder DecoderFor(const Stream& s) {
  if (s.method == 1) return [](ExtractContext& ctx) { DecodeShrunk(ctx); };
  return [flags = s.flags](ExtractContext& ctx) { DecodeImploded(ctx, flags); };
}

HostTrace Decode(const Stream& s, std::int32_t step_bytes, std::int32_t cancel_at = -1) {
  return DecodeTraced(s.compressed, s.size, DecoderFor(s), step_bytes, cancel_at);
}

// Explode reports 100 once its loop ends.
std::vector<ProgressReport> Every(const Stream& s, const HostTrace& reference, std::int32_t step_bytes) {
  return ReportsEvery(reference, step_bytes, s.method == 6);
}

void ExpectSame(const HostTrace& a, const HostTrace& b) {
  EXPECT_EQ(a.output.size(), b.output.size());
  EXPECT_TRUE(a.output == b.output);
  EXPECT_EQ(a.flushes, b.flushes);
  EXPECT_EQ(a.errors, b.errors);
  EXPECT_EQ(a.raised, b.raised);
}

std::vector<Stream> Streams() {
  const Bytes text = SampleText(400000, 3);
  const Bytes mixed = SampleMixed(300000, 4);
  std::vector<Stream> streams;
  for (bool big : {false, true}) {
    for (bool three : {false, true}) {
      const ImplodeOptions options{big, three, true};
      const Bytes& data = three ? text : mixed;
      streams.push_back({big ? (three ? "implode 8K 3 trees" : "implode 8K 2 trees")
                             : (three ? "implode 4K 3 trees" : "implode 4K 2 trees"),
                         6, options.Flags(), ImplodeEncoder(options).Encode(data),
                         static_cast<std::int32_t>(data.size())});
    }
  }
  streams.push_back({"shrink with widening and clears", 1, 0, ShrinkEncoder().Encode(mixed),
                     static_cast<std::int32_t>(mixed.size())});
  streams.push_back({"shrink, clears every few codes", 1, 0,
                     ShrinkEncoder({{2, 3, 50, 51, 400, 2000}, true, 0}).Encode(text),
                     static_cast<std::int32_t>(text.size())});
  return streams;
}

constexpr std::int32_t kFarApart = 4093;  // prime, so reports fall at every phase of the input buffer

TEST(LegacyReadAhead, ReportsOutputAndWritesMatchTheByteAtATimeReader) {
  for (const Stream& s : Streams()) {
    SCOPED_TRACE(s.name);
    ASSERT_GT(s.compressed.size(), 40000u);  // crosses at least one refill of the input buffer
    const HostTrace all = Decode(s, 1);
    const HostTrace apart = Decode(s, kFarApart);
    ExpectSame(all, apart);
    EXPECT_TRUE(all.errors.empty());
    EXPECT_EQ(apart.reports, Every(s, all, kFarApart));
  }
}

TEST(LegacyReadAhead, CancelTakesEffectAtTheSameFetch) {
  for (const Stream& s : Streams()) {
    SCOPED_TRACE(s.name);
    const std::int32_t cancel_at = (static_cast<std::int32_t>(s.compressed.size()) / 2 / kFarApart) * kFarApart;
    const HostTrace all = Decode(s, 1, cancel_at);
    const HostTrace apart = Decode(s, kFarApart, cancel_at);
    ExpectSame(all, apart);
    EXPECT_LT(apart.reports.size(), Decode(s, kFarApart).reports.size());
  }
}

TEST(LegacyReadAhead, DamagedStreamsFailAtTheSamePoint) {
  int failed = 0;
  for (const Stream& s : Streams()) {
    for (std::size_t at : {s.compressed.size() / 3, s.compressed.size() / 2, s.compressed.size() - 50}) {
      Stream damaged = s;
      for (std::size_t i = at; i < at + 24 && i < damaged.compressed.size(); ++i) {
        damaged.compressed[i] = static_cast<std::uint8_t>(damaged.compressed[i] * 37 + 11);
      }
      SCOPED_TRACE(std::string(s.name) + " damaged at " + std::to_string(at));
      const HostTrace all = Decode(damaged, 1);
      const HostTrace apart = Decode(damaged, kFarApart);
      ExpectSame(all, apart);
      EXPECT_EQ(apart.reports, Every(s, all, kFarApart));
      if (!all.errors.empty()) ++failed;
    }
  }
  EXPECT_GT(failed, 0);  // some of the damage is caught by the decoders themselves
}

}  // namespace
}  // namespace orv::testing::legacy
