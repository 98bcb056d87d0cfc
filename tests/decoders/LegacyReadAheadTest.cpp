// Explode and unshrink read many bits at a time wherever nobody can tell the
// difference from the one-byte look-ahead of ReadBits. These tests hold them
// to that: the same stream is decoded once with a progress report due on
// every fetch (which leaves no room to read ahead, so every bit goes through
// ReadBits) and once with reports far apart, and everything the host sees
// must agree - the output, every write, every error, and for each report the
// bytes left and the bytes already written at that moment. Cancelling at a
// report, and damaged streams that fail half-way, must agree as well.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "tests/support/legacy_encoders/ImplodeEncoder.h"
#include "tests/support/legacy_encoders/MiniZip.h"
#include "tests/support/legacy_encoders/SampleData.h"
#include "tests/support/legacy_encoders/ShrinkEncoder.h"

namespace orv::testing::legacy {
namespace {

struct Stream {
  const char* name;
  std::uint16_t method;
  std::uint16_t flags;
  Bytes compressed;
  std::int32_t size;
};

// What the host saw.
struct Trace {
  Bytes output;
  std::vector<std::int32_t> flushes;
  std::vector<int> errors;
  std::vector<std::pair<std::int32_t, std::int32_t>> reports;  // BytesLeft and OutCount at each report
};

// Decodes with a progress report whenever BytesLeft is a multiple of
// `step_bytes`, and sets Cancel at the report where BytesLeft is
// `cancel_at` (never when it is -1). A step of 1 makes the reference run:
// then the archive is also read one byte at a time, so that two separate
// reasons rule out any reading ahead.
Trace Decode(const Stream& s, std::int32_t step_bytes, std::int32_t cancel_at = -1) {
  MemoryExtraction m(s.compressed, s.size);
  m.ctx.StepBytes = step_bytes;
  if (step_bytes == 1) m.host.max_read = 1;
  Trace t;
  m.host.on_progress = [&](std::uint8_t) {
    t.reports.emplace_back(m.ctx.BytesLeft, m.ctx.OutCount);
    if (m.ctx.BytesLeft == cancel_at) m.cancel = true;
  };
  try {
    if (s.method == 1) {
      DecodeShrunk(m.ctx);
    } else {
      DecodeImploded(m.ctx, s.flags);
    }
  } catch (const MemoryHost::Raised&) {
  }
  m.ctx.FlushWindow();
  t.output = m.host.output;
  t.flushes = m.host.flushes;
  t.errors = m.host.errors;
  return t;
}

// The reports of a run with every fetch reported, kept where a run with
// reports every `step_bytes` would make them. The final report of 100 that
// explode makes after its loop is kept as well.
std::vector<std::pair<std::int32_t, std::int32_t>> Every(const Stream& s, const Trace& all,
                                                         std::int32_t step_bytes) {
  std::vector<std::pair<std::int32_t, std::int32_t>> kept;
  for (std::size_t i = 0; i < all.reports.size(); ++i) {
    const bool final_report = s.method == 6 && i + 1 == all.reports.size();
    if (all.reports[i].first % step_bytes == 0 || final_report) kept.push_back(all.reports[i]);
  }
  return kept;
}

void ExpectSame(const Trace& a, const Trace& b) {
  EXPECT_EQ(a.output.size(), b.output.size());
  EXPECT_TRUE(a.output == b.output);
  EXPECT_EQ(a.flushes, b.flushes);
  EXPECT_EQ(a.errors, b.errors);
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
    const Trace all = Decode(s, 1);
    const Trace apart = Decode(s, kFarApart);
    ExpectSame(all, apart);
    EXPECT_TRUE(all.errors.empty());
    EXPECT_EQ(apart.reports, Every(s, all, kFarApart));
  }
}

TEST(LegacyReadAhead, CancelTakesEffectAtTheSameFetch) {
  for (const Stream& s : Streams()) {
    SCOPED_TRACE(s.name);
    const std::int32_t cancel_at = (static_cast<std::int32_t>(s.compressed.size()) / 2 / kFarApart) * kFarApart;
    const Trace all = Decode(s, 1, cancel_at);
    const Trace apart = Decode(s, kFarApart, cancel_at);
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
      const Trace all = Decode(damaged, 1);
      const Trace apart = Decode(damaged, kFarApart);
      ExpectSame(all, apart);
      EXPECT_EQ(apart.reports, Every(s, all, kFarApart));
      if (!all.errors.empty()) ++failed;
    }
  }
  EXPECT_GT(failed, 0);  // some of the damage is caught by the decoders themselves
}

}  // namespace
}  // namespace orv::testing::legacy
