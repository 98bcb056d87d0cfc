// The run's side of decoding ahead: playing an entry's log back through the
// run's own host, and the catch-up when the log no longer holds (see
// DecodeAhead.h for why it can stop holding).
//
// Playing back does, step by step, what the decoder did to its host: each
// write goes to the write sink, each report to the events, in the decoder's
// order, on the caller's thread. What the host did meanwhile is checked
// after every step. A write that fails, or a Cancel flag the decoder did not
// see, means the decoder would have gone on differently from there; the run
// then decodes the entry on its own thread from the start, passes over the
// steps already done (their writes and reports happened), and goes on live.
#include <optional>
#include <string>

#include "archive/err_msgs.h"
#include "archive/zip/UnZIP.h"

namespace orv {

namespace {

// The host of a catch-up decoding: the run's own, except that the first
// `played` steps were done already and are passed over. Until then the
// decoder sees Cancel as the decoder ahead saw it; after, as the run has it.
class CatchUpHost final : public ExtractHost {
 public:
  CatchUpHost(ExtractHost& run, const bool& run_cancel, std::size_t played, std::optional<std::int32_t> failed_write)
      : run_(run), run_cancel_(run_cancel), played_(played), failed_write_(failed_write) {
    Follow();
  }

  bool cancel = false;  // what the decoder sees

  std::int32_t ReadArchive(std::uint8_t* buffer, std::int32_t count) override {
    return run_.ReadArchive(buffer, count);
  }
  bool WriteSink(const std::uint8_t* buffer, std::int32_t& count) override {
    if (PassOver()) {
      // The last step done is the write that failed: it fails again,
      // without touching the file, and the decoder takes it from there.
      if (seen_ == played_ && failed_write_) {
        count = *failed_write_;
        Follow();
        return false;
      }
      Follow();
      return true;
    }
    const bool written = run_.WriteSink(buffer, count);
    Follow();
    return written;
  }
  void NotifyProgress(std::uint8_t percent) override {
    if (!PassOver()) run_.NotifyProgress(percent);
    Follow();
  }
  void ReportError(int message_number) override {
    if (!PassOver()) run_.ReportError(message_number);
    Follow();
  }
  [[noreturn]] void RaiseError(int message_number) override { RaiseErrorWith(message_number, {}); }
  [[noreturn]] void RaiseErrorWith(int message_number, const std::string& MsgEx) override {
    if (!PassOver()) run_.RaiseErrorWith(message_number, MsgEx);
    throw E_RAISE(message_number);
  }
  void RequestCancel() override {
    if (PassOver()) {
      cancel = true;
    } else {
      run_.RequestCancel();
    }
    Follow();
  }

 private:
  // Counts the step; true while it is one of those already done.
  bool PassOver() { return ++seen_ <= played_; }
  void Follow() {
    if (seen_ >= played_) cancel = run_cancel_;
  }

  ExtractHost& run_;
  const bool& run_cancel_;
  const std::size_t played_;
  const std::optional<std::int32_t> failed_write_;
  std::size_t seen_ = 0;
};

}  // namespace

void TUnZIP::PlayEntry(DecodeAhead::Handle& ahead, const EntryCoding& coding) {
  decoded_ = true;
  bool decoder_cancel = false;  // Cancel as the decoder saw it at this step
  std::size_t played = 0;
  AheadStep step;
  while (ahead_.NextStep(*ahead, step)) {
    ++played;
    switch (step.kind) {
      case AheadStep::Kind::kWrite: {
        std::int32_t count = step.length;
        if (!WriteSink(step.bytes.get(), count)) {
          ahead_.Release(std::move(ahead));
          CatchUp(coding, played, count);
          return;
        }
        break;
      }
      case AheadStep::Kind::kProgress:
        NotifyProgress(step.percent);
        break;
      case AheadStep::Kind::kReport:
        ReportError(step.number);
        break;
      case AheadStep::Kind::kRaise:
        ReportRaised(step.number, step.detail);
        break;
      case AheadStep::Kind::kCancel:
        decoder_cancel = true;
        RequestCancel();
        break;
    }
    if (step.awaits_answer) {
      ahead_.Answer(*ahead, cancel_);
      decoder_cancel = cancel_;
    } else if (cancel_ != decoder_cancel) {
      ahead_.Release(std::move(ahead));
      CatchUp(coding, played, std::nullopt);
      return;
    }
  }
  if (ahead_.Broken(*ahead)) {
    ahead_.Release(std::move(ahead));
    CatchUp(coding, played, std::nullopt);
    return;
  }
  ctx_.RunningCRC = ahead_.RunningCRC(*ahead);
  decoder_check_failed_ = ahead_.CheckFailed(*ahead);
  ahead_.Release(std::move(ahead));
}

void TUnZIP::CatchUp(const EntryCoding& coding, std::size_t played, std::optional<std::int32_t> failed_write) {
  CatchUpHost host(*this, cancel_, played, failed_write);
  ExtractContext ctx(host, host.cancel);
  SeekArchive(coding.data_at);
  try {
    DecodeWith(ctx, coding, false);
  } catch (...) {
    ctx_.RunningCRC = ctx.RunningCRC;
    throw;
  }
  ctx_.RunningCRC = ctx.RunningCRC;
}

}  // namespace orv
