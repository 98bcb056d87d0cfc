// The decoder threads and the logs they keep (see DecodeAhead.h).
//
// One lock guards the queue of decodings and every log in it; a decoder
// takes it once per step, the run once per step it plays back. Each side
// sleeps on its own condition and is woken only when the other has done
// what it waits for, so that a run far behind its decoders, or far ahead,
// costs no wake-up per entry: a decoder that finds no room waits until the
// run has played back half of what is held.
#include "archive/zip/DecodeAhead.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "archive/err_msgs.h"

namespace orv {

struct AheadDecoding {
  AheadCandidate entry;
  std::deque<AheadStep> steps;  // done by the decoder, not yet taken by the run
  std::int64_t held = 0;        // bytes in `steps`
  std::int64_t written = 0;     // bytes the decoder has written in all
  std::uint64_t memory = 0;     // decoder memory held, counted in DecodeAhead::memory_
  bool finished = false;        // the decoder is done; `crc` holds its register
  bool dropped = false;         // given up: the decoder stops at its next step
  bool broken = false;          // the decoder could not go on: the steps end early
  std::uint32_t crc = 0;
  bool check_failed = false;    // the decoder's own check of its output failed
  std::uint64_t questions = 0;  // steps that awaited an answer
  std::uint64_t answers = 0;    // answers the run gave
  bool answer_cancel = false;   // the last answer
};

// The host of a decoder thread: reads the entry's data through a reader of
// its own and puts everything else into the log of the decoding at hand.
class DecodeAhead::Recorder final : public ExtractHost {
 public:
  explicit Recorder(DecodeAhead& owner) : owner_(owner) {}

  // What the decoder sees of Cancel: its own requests, then the run's
  // answers.
  bool cancel = false;

  void Bind(AheadDecoding& decoding) {
    decoding_ = &decoding;
    position_ = decoding.entry.coding.data_at;
    cancel = false;
  }

  std::int32_t ReadArchive(std::uint8_t* buffer, std::int32_t count) override {
    std::int32_t got = 0;
    reader_.Seek(position_);
    if (!reader_.Read(owner_.archive_, buffer, count, got)) return 0;
    position_ += got;
    return got;
  }
  bool WriteSink(const std::uint8_t* buffer, std::int32_t& count) override {
    AheadStep step;
    step.kind = AheadStep::Kind::kWrite;
    step.length = count;
    // Out of memory, the log would miss these bytes: it ends here, and the
    // run decodes the rest itself.
    step.bytes.reset(new (std::nothrow) std::uint8_t[static_cast<std::size_t>(count)]);
    if (!step.bytes) owner_.Break(*decoding_);
    std::memcpy(step.bytes.get(), buffer, static_cast<std::size_t>(count));
    owner_.Put(*decoding_, std::move(step));
    return true;
  }
  void NotifyProgress(std::uint8_t percent) override {
    AheadStep step;
    step.kind = AheadStep::Kind::kProgress;
    step.percent = percent;
    Follow(owner_.Put(*decoding_, std::move(step)));
  }
  void ReportError(int message_number) override {
    AheadStep step;
    step.kind = AheadStep::Kind::kReport;
    step.number = message_number;
    Follow(owner_.Put(*decoding_, std::move(step)));
  }
  [[noreturn]] void RaiseError(int message_number) override { RaiseErrorWith(message_number, {}); }
  [[noreturn]] void RaiseErrorWith(int message_number, const std::string& MsgEx) override {
    AheadStep step;
    step.kind = AheadStep::Kind::kRaise;
    step.number = message_number;
    step.detail = MsgEx;
    owner_.Put(*decoding_, std::move(step));
    throw E_RAISE(message_number);
  }
  void HoldDecoderMemory(std::uint64_t bytes) override { owner_.HoldMemory(*decoding_, bytes); }
  void RequestCancel() override {
    AheadStep step;
    step.kind = AheadStep::Kind::kCancel;
    owner_.Put(*decoding_, std::move(step));
    cancel = true;
  }

 private:
  void Follow(std::optional<bool> answer) {
    if (answer) cancel = *answer;
  }

  DecodeAhead& owner_;
  AheadDecoding* decoding_ = nullptr;
  ArchiveReader reader_;
  std::int64_t position_ = 0;
};

DecodeAhead::DecodeAhead() = default;

DecodeAhead::~DecodeAhead() { Stop(); }

int DecodeAhead::DecodersForThisMachine() {
  // The run keeps one processor busy with the file system; decoders beyond
  // a few would only wait for it.
  constexpr int kMostDecoders = 8;
  const int processors = static_cast<int>(std::thread::hardware_concurrency());
  return std::clamp(processors - 1, 1, kMostDecoders);
}

void DecodeAhead::Start(AheadWalkStart start, std::uint8_t progress_step, int decoders,
                        std::uint64_t max_decoder_memory) {
  Stop();
  {
    std::lock_guard lock(mutex_);
    max_decoder_memory_ = max_decoder_memory;
    memory_bound_ = std::min(kMostDecoderMemoryAhead, max_decoder_memory);
    memory_ = 0;
    running_ = decoders > 0;
    stopping_ = false;
    walk_broken_ = false;
    taken_ = nullptr;
    archive_ = start.archive;
    progress_step_ = progress_step;
    passed_ = start.directory_start;
  }
  walk_.emplace(std::move(start));
  for (int i = 0; i < decoders; ++i) threads_.emplace_back([this] { Decode(); });
}

void DecodeAhead::Stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    for (const Handle& decoding : queue_) decoding->dropped = true;
    decoders_wake_.notify_all();
    entries_wake_.notify_all();
  }
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
  std::lock_guard lock(mutex_);
  queue_.clear();
  held_ = 0;
  memory_ = 0;
  taken_ = nullptr;
  running_ = false;
  walk_.reset();
}

// ---------------------------------------------------------------------------
// The decoder threads
// ---------------------------------------------------------------------------

void DecodeAhead::Decode() {
  Recorder recorder(*this);
  ExtractContext ctx(recorder, recorder.cancel);
  ctx.MaxDecoderMemory = max_decoder_memory_;
  Handle decoding;
  try {
    while ((decoding = NextDecoding())) {
      const EntryCoding& coding = decoding->entry.coding;
      recorder.Bind(*decoding);
      try {
        ctx.BeginEntry(coding.compressed_size, coding.uncompressed_size, false, progress_step_);
        RunDecoder(ctx, coding);
        ctx.FlushWindow();  // never fails here: every write is taken
        Finish(*decoding, ctx.RunningCRC, ctx.CheckFailed);
      } catch (const DecodingAbandoned&) {
        Finish(*decoding, 0, false);
      }
      ctx.EndEntry();
      decoding.reset();
    }
  } catch (...) {
    // Out of memory in the walk or around a decoding: this decoding ends
    // early, and the walk ahead ends for every decoder; the run decodes the
    // rest itself.
    std::lock_guard lock(mutex_);
    if (decoding) {
      decoding->broken = true;
      decoding->finished = true;
      ReleaseMemory(*decoding);
    }
    walk_broken_ = true;
    passed_ = INT64_MAX;
    WakeRun();
  }
}

void DecodeAhead::Break(AheadDecoding& decoding) {
  {
    std::lock_guard lock(mutex_);
    decoding.broken = true;
  }
  throw DecodingAbandoned{};
}

bool DecodeAhead::RoomForAnother() const {
  return queue_.size() < kMostEntriesAhead && held_ < kMostBytesAhead;
}

DecodeAhead::Handle DecodeAhead::NextDecoding() {
  {
    std::unique_lock lock(mutex_);
    if (!RoomForAnother() && !stopping_) {
      // Full: wait until the run has played back half, so that a run far
      // behind wakes its decoders once per half a queue, not per entry.
      ++decoders_waiting_for_entries_;
      entries_wake_.wait(lock, [this] { return stopping_ || HalfPlayedBack(); });
      --decoders_waiting_for_entries_;
    }
    if (stopping_ || walk_broken_) return nullptr;
  }
  std::lock_guard walk_lock(walk_mutex_);
  const std::optional<AheadCandidate> candidate = walk_->Next();
  std::lock_guard lock(mutex_);
  passed_ = walk_->Passed();
  Handle decoding;
  if (candidate && !stopping_) {
    decoding = std::make_shared<AheadDecoding>();
    decoding->entry = *candidate;
    queue_.push_back(decoding);
  }
  WakeRun();
  return decoding;
}

std::optional<bool> DecodeAhead::Put(AheadDecoding& decoding, AheadStep step) {
  std::unique_lock lock(mutex_);
  const std::int64_t length = step.length;
  // Room for the bytes: the entry the run is at waits only for its own
  // limit, the others also for everyone's.
  const auto room = [&] {
    if (decoding.dropped || stopping_) return true;
    const bool fits_one = decoding.held == 0 || decoding.held + length <= kMostBytesOfOne;
    const bool first = !queue_.empty() && queue_.front().get() == &decoding;
    return fits_one && (first || held_ + length <= kMostBytesAhead);
  };
  if (length > 0 && !room()) {
    ++decoders_waiting_;
    decoders_wake_.wait(lock, room);
    --decoders_waiting_;
  }
  if (decoding.dropped || stopping_) throw DecodingAbandoned{};
  const bool asks = (step.kind == AheadStep::Kind::kProgress || step.kind == AheadStep::Kind::kReport) &&
                    decoding.written + length > kFreeRun;
  step.awaits_answer = asks;
  try {
    decoding.steps.push_back(std::move(step));
  } catch (const std::bad_alloc&) {
    decoding.broken = true;
    throw DecodingAbandoned{};
  }
  held_ += length;
  decoding.held += length;
  decoding.written += length;
  WakeRun();
  if (!asks) return std::nullopt;
  const std::uint64_t question = ++decoding.questions;
  ++decoders_waiting_;
  decoders_wake_.wait(lock, [&] { return decoding.answers >= question || decoding.dropped || stopping_; });
  --decoders_waiting_;
  if (decoding.dropped || stopping_) throw DecodingAbandoned{};
  return decoding.answer_cancel;
}

void DecodeAhead::Finish(AheadDecoding& decoding, std::uint32_t crc, bool check_failed) {
  std::lock_guard lock(mutex_);
  decoding.crc = crc;
  decoding.check_failed = check_failed;
  decoding.finished = true;
  // The decoder has returned, and its work areas with it.
  ReleaseMemory(decoding);
  WakeRun();
}

void DecodeAhead::HoldMemory(AheadDecoding& decoding, std::uint64_t bytes) {
  std::unique_lock lock(mutex_);
  if (bytes <= decoding.memory) {
    memory_ -= decoding.memory - bytes;
    decoding.memory = bytes;
    WakeDecoders();
    return;
  }
  const std::uint64_t more = bytes - decoding.memory;
  // As for the bytes of the logs: the entry the run is at (or comes to
  // next) is never kept waiting for what the ones behind it hold, which
  // give theirs back only once the run has passed it. It does wait for the
  // decoders of entries the run has let go (passed, declined, or taken over
  // by a catch-up): they give theirs back at their next step, waiting for
  // nothing, and until then the bound would count their entry and this one
  // both on top of it.
  const auto room = [&] {
    if (decoding.dropped || stopping_) return true;
    if (memory_ + more <= memory_bound_) return true;
    const bool first = !queue_.empty() && queue_.front().get() == &decoding;
    return first && MemoryOfQueued() == memory_;
  };
  if (!room()) {
    ++decoders_waiting_;
    decoders_wake_.wait(lock, room);
    --decoders_waiting_;
  }
  if (decoding.dropped || stopping_) throw DecodingAbandoned{};
  memory_ += more;
  decoding.memory = bytes;
}

std::uint64_t DecodeAhead::MemoryOfQueued() const {
  std::uint64_t sum = 0;
  for (const Handle& d : queue_) sum += d->memory;
  return sum;
}

void DecodeAhead::ReleaseMemory(AheadDecoding& decoding) {
  if (decoding.memory == 0) return;
  memory_ -= decoding.memory;
  decoding.memory = 0;
  WakeDecoders();
}

void DecodeAhead::WakeRun() {
  if (run_waiting_) run_wakes_.notify_one();
}

void DecodeAhead::WakeDecoders() {
  if (decoders_waiting_ > 0) decoders_wake_.notify_all();
  if (decoders_waiting_for_entries_ > 0 && HalfPlayedBack()) entries_wake_.notify_all();
}

bool DecodeAhead::HalfPlayedBack() const {
  return queue_.size() <= kMostEntriesAhead / 2 && held_ <= kMostBytesAhead / 2;
}

// ---------------------------------------------------------------------------
// The run's side
// ---------------------------------------------------------------------------

DecodeAhead::Handle DecodeAhead::Take(std::int64_t central_at, const EntryCoding& coding) {
  std::unique_lock lock(mutex_);
  if (!running_) return nullptr;
  bool dropped_any = false;
  // The walk ahead has not come so far yet: wait for it, rather than decode
  // the entry here while a decoder does the same.
  for (;;) {
    while (!queue_.empty() && queue_.front()->entry.central_at < central_at) {
      Handle passed = std::move(queue_.front());
      queue_.pop_front();
      passed->dropped = true;
      held_ -= passed->held;
      dropped_any = true;
    }
    if (dropped_any) WakeDecoders();
    dropped_any = false;
    // An entry left in the queue lies at or after the one asked for, so the
    // walk has come to it; else the walk must have gone past it (Passed is
    // the header it looks at, not yet one it is done with).
    if (!queue_.empty() || passed_ > central_at || stopping_) break;
    run_waiting_ = true;
    run_wakes_.wait(lock);
    run_waiting_ = false;
  }
  if (queue_.empty() || queue_.front()->entry.central_at != central_at) return nullptr;
  Handle decoding = queue_.front();
  if (decoding->entry.coding != coding) return nullptr;
  taken_ = decoding.get();
  return decoding;
}

bool DecodeAhead::NextStep(AheadDecoding& decoding, AheadStep& step) {
  std::unique_lock lock(mutex_);
  if (decoding.steps.empty() && !decoding.finished) {
    run_waiting_ = true;
    run_wakes_.wait(lock, [&] { return !decoding.steps.empty() || decoding.finished; });
    run_waiting_ = false;
  }
  if (decoding.steps.empty()) return false;
  step = std::move(decoding.steps.front());
  decoding.steps.pop_front();
  if (step.length > 0) {
    held_ -= step.length;
    decoding.held -= step.length;
    WakeDecoders();
  }
  return true;
}

void DecodeAhead::Answer(AheadDecoding& decoding, bool cancel) {
  std::lock_guard lock(mutex_);
  ++decoding.answers;
  decoding.answer_cancel = cancel;
  WakeDecoders();
}

std::uint32_t DecodeAhead::RunningCRC(const AheadDecoding& decoding) {
  std::lock_guard lock(mutex_);
  return decoding.crc;
}

bool DecodeAhead::CheckFailed(const AheadDecoding& decoding) {
  std::lock_guard lock(mutex_);
  return decoding.check_failed;
}

bool DecodeAhead::Broken(const AheadDecoding& decoding) {
  std::lock_guard lock(mutex_);
  return decoding.broken;
}

void DecodeAhead::Release(Handle decoding) {
  std::lock_guard lock(mutex_);
  decoding->dropped = !decoding->finished;
  held_ -= decoding->held;
  decoding->held = 0;
  decoding->steps.clear();
  if (!queue_.empty() && queue_.front() == decoding) queue_.pop_front();
  if (taken_ == decoding.get()) taken_ = nullptr;
  WakeDecoders();
}

std::size_t DecodeAhead::WaitForDecodedAhead(std::size_t count) {
  std::unique_lock lock(mutex_);
  // The decodings behind the one the run holds, finished ones first.
  const auto behind = [&] { return queue_.begin() + (!queue_.empty() && queue_.front().get() == taken_ ? 1 : 0); };
  const auto decoded = [&] {
    const auto first = behind();
    return static_cast<std::size_t>(
        std::find_if(first, queue_.end(), [](const Handle& d) { return !d->finished; }) - first);
  };
  run_waiting_ = true;
  run_wakes_.wait(lock, [&] {
    const bool walk_over = passed_ == INT64_MAX;
    return stopping_ || !running_ || decoded() >= count ||
           (walk_over && decoded() == static_cast<std::size_t>(queue_.end() - behind()));
  });
  run_waiting_ = false;
  return std::min(decoded(), count);
}

}  // namespace orv
