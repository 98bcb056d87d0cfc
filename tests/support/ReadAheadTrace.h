// Explode and unshrink read many bits at a time wherever nobody can tell the
// difference from the one-byte look-ahead of ReadBits. What follows records
// everything the host sees of one decoding run, so that a run can be held to
// the reference run: the one with a progress report due on every fetch and
// the archive delivered a byte at a time, which leaves two separate reasons
// why nothing can be read ahead.
#pragma once

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

#include "tests/support/MemoryHost.h"

namespace orv::testing {

using EntryDecoder = std::function<void(ExtractContext&)>;
using ProgressReport = std::pair<std::int32_t, std::int32_t>;  // BytesLeft and OutCount at a report

struct HostTrace {
  std::int32_t step_bytes = 0;  // the step the run reported at
  std::vector<std::uint8_t> output;
  std::vector<std::int32_t> flushes;
  std::vector<int> errors;
  std::vector<ProgressReport> reports;
  bool raised = false;
};

// Decodes `compressed` (`size` bytes once decoded) with a progress report
// whenever BytesLeft is a multiple of `step_bytes`, or of the usual step when
// it is 0, and sets Cancel at the report where BytesLeft is `cancel_at`
// (never when it is -1). A step of 1 makes the reference run.
inline HostTrace DecodeTraced(const std::vector<std::uint8_t>& compressed, std::int32_t size,
                              const EntryDecoder& decode, std::int32_t step_bytes, std::int32_t cancel_at = -1) {
  MemoryExtraction m(compressed, size);
  if (step_bytes != 0) m.ctx.StepBytes = step_bytes;
  if (step_bytes == 1) m.host.max_read = 1;
  HostTrace t;
  t.step_bytes = m.ctx.StepBytes;
  m.host.on_progress = [&](std::uint8_t) {
    t.reports.emplace_back(m.ctx.BytesLeft, m.ctx.OutCount);
    if (m.ctx.BytesLeft == cancel_at) m.cancel = true;
  };
  try {
    decode(m.ctx);
  } catch (const MemoryHost::Raised&) {
    t.raised = true;
  }
  m.ctx.FlushWindow();
  t.output = m.host.output;
  t.flushes = m.host.flushes;
  t.errors = m.host.errors;
  return t;
}

// The reports of the reference run, kept where a run reporting every
// `step_bytes` makes them. A decoder that reports 100 after its loop
// (`final_report`) does so only when it ends without raising an error.
inline std::vector<ProgressReport> ReportsEvery(const HostTrace& reference, std::int32_t step_bytes,
                                                bool final_report) {
  std::vector<ProgressReport> kept;
  for (std::size_t i = 0; i < reference.reports.size(); ++i) {
    const bool last = i + 1 == reference.reports.size();
    const bool on_step = step_bytes > 0 && reference.reports[i].first % step_bytes == 0;
    if (on_step || (last && final_report && !reference.raised)) kept.push_back(reference.reports[i]);
  }
  return kept;
}

// Whether two runs wrote, failed and reported alike.
inline bool SameAsReference(const HostTrace& run, const HostTrace& reference, bool final_report) {
  return run.output == reference.output && run.flushes == reference.flushes && run.errors == reference.errors &&
         run.raised == reference.raised &&
         run.reports == ReportsEvery(reference, run.step_bytes, final_report);
}

}  // namespace orv::testing
