// Decoding ahead of the run. While the run creates, writes, dates and closes
// the file of one entry on the caller's thread, decoder threads already
// decode the entries that follow into memory, so that the file system's work
// and the decoding overlap.
//
// The run stays the authority on what happens: its own walk decides which
// entries are extracted, and every event still comes from it, on the
// caller's thread, in the design's order. The decoder threads follow a walk
// of their own (AheadWalk) and decode each entry it names into a log of
// steps: the bytes of every flush of the output window and every progress
// report, error and cancel request in between, exactly as the decoder gave
// them to its host. When the run reaches an entry and the host has accepted
// it, the run takes that entry's log and does every step again through its
// own host (TUnZIP::PlayEntry): the bytes reach the file, the reports reach
// the events, as if the decoder had run on the caller's thread. The log of
// an entry the host declines is dropped, and its decoder stopped.
//
// A log cannot know two things in advance: whether a write will fail, and
// whether the host sets Cancel in an event. A failed write ends every
// decoder in the same way (25136, nothing after it), so playing back can end
// there too. Cancel changes what the decoder reads next, so a log played
// back up to a step after which Cancel is set no longer holds; the run then
// decodes that entry once more on its own thread, silently up to that step
// (TUnZIP::CatchUp). To keep that repetition short, a decoder that has
// written more than kFreeRun bytes of an entry stops at each progress report
// and error after that until the run has played it back and answered with
// the Cancel flag as it then stands; from there on its log is exact.
//
// Memory is bounded whatever the entry sizes: the decoders hold at most
// kMostEntriesAhead entries and kMostBytesAhead bytes ahead of the run, and
// of the entry the run is at, kMostBytesOfOne bytes not yet played back. A
// large entry is thus streamed through in pieces of at most 32 KB. The
// entry the run is at is never kept waiting for room that the ones behind
// it hold, so the run always gets on.
//
// The memory a decoder takes for a dictionary, window or model its entry
// declares (ExtractContext::ReserveDecoderMemory) is bounded the same way:
// the decoders ahead hold at most kMostDecoderMemoryAhead of it together
// (or MaxDecoderMemory, when that is less), and a decoder whose entry would
// go beyond waits, before it allocates, until the ones before it give theirs
// back. The entry the run is at waits for none of theirs: it takes what its
// decoder asks within MaxDecoderMemory, as the run decoding it itself would,
// once the decoders of entries the run has let go have given theirs back
// (they do at their next step), so that the decoders ahead hold at most the
// bound and that one entry.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "archive/zip/AheadWalk.h"

namespace orv {

// One thing a decoder did through its host, kept for the run to do again.
struct AheadStep {
  enum class Kind : std::uint8_t {
    kWrite,     // WriteSink with `bytes`
    kProgress,  // NotifyProgress(percent)
    kReport,    // ReportError(number)
    kRaise,     // RaiseError(number): the decoder ended there
    kCancel,    // RequestCancel
  };
  Kind kind = Kind::kWrite;
  std::uint8_t percent = 0;
  std::string detail;  // kRaise: OnError's MsgEx
  // The decoder waits for DecodeAhead::Answer after this step.
  bool awaits_answer = false;
  std::int32_t number = 0;
  std::int32_t length = 0;  // of `bytes`
  std::unique_ptr<std::uint8_t[]> bytes;
};

// The decoding of one entry ahead of the run; its state belongs to
// DecodeAhead and is reached through it.
struct AheadDecoding;

class DecodeAhead {
 public:
  static constexpr std::size_t kMostEntriesAhead = 64;
  static constexpr std::int64_t kMostBytesAhead = std::int64_t{8} << 20;
  static constexpr std::int64_t kMostBytesOfOne = std::int64_t{2} << 20;
  static constexpr std::int64_t kFreeRun = std::int64_t{1} << 20;
  static constexpr std::uint64_t kMostDecoderMemoryAhead = std::uint64_t{256} << 20;

  DecodeAhead();
  ~DecodeAhead();
  DecodeAhead(const DecodeAhead&) = delete;
  DecodeAhead& operator=(const DecodeAhead&) = delete;

  // The number of decoder threads worth starting on this machine: one less
  // than its processors, and at least one.
  static int DecodersForThisMachine();

  // Starts `decoders` threads on the entries the walk from `start` names;
  // every entry is decoded with progress reports every `progress_step`
  // percent of its compressed size, and with `max_decoder_memory` as the
  // context's MaxDecoderMemory. REQUIRES: not running; the archive stays
  // open until Stop.
  void Start(AheadWalkStart start, std::uint8_t progress_step, int decoders,
             std::uint64_t max_decoder_memory = kDefaultMaxDecoderMemory);
  // Stops the decoder threads and drops everything decoded; returns once
  // they are gone. Does nothing when not running.
  void Stop();

  using Handle = std::shared_ptr<AheadDecoding>;

  // The decoding of the entry whose central header is at `central_at`, when
  // one with this coding was made or is under way; the decodings of the
  // entries before it, which the run has passed, are dropped. Null when
  // there is none: the run decodes the entry itself. The run holds the
  // decoding until it calls Release, and holds one at a time.
  Handle Take(std::int64_t central_at, const EntryCoding& coding);
  // The next step of `decoding`, waiting for its decoder when it has none
  // yet; false once the decoder is done and every step was taken.
  bool NextStep(AheadDecoding& decoding, AheadStep& step);
  // Answers a step that awaited it: `cancel` is the run's Cancel flag after
  // the step was done again, and becomes the decoder's.
  void Answer(AheadDecoding& decoding, bool cancel);
  // The CRC-32 register the decoder ended with. REQUIRES: NextStep has
  // returned false.
  std::uint32_t RunningCRC(const AheadDecoding& decoding);
  // Whether the decoder's own check of its output failed
  // (ExtractContext::CheckFailed). REQUIRES: NextStep has returned false.
  bool CheckFailed(const AheadDecoding& decoding);
  // Whether the decoder could not finish (it ran out of memory): its steps
  // are right as far as they go, and the run decodes the rest itself.
  // REQUIRES: NextStep has returned false.
  bool Broken(const AheadDecoding& decoding);
  // Lets the decoding go: its decoder stops if it still runs.
  void Release(Handle decoding);

  // For tests of the overlap: waits until `count` entries behind the one the
  // run holds are decoded, or fewer when the walk ends first; returns how
  // many are. REQUIRES: those entries are small enough to be decoded
  // without waiting for the run.
  std::size_t WaitForDecodedAhead(std::size_t count);

 private:
  class Recorder;
  // A decoder thread.
  void Decode();
  // The next entry for a decoder thread to decode, once there is room for
  // it; null when there is no more or the decoders are stopping.
  Handle NextDecoding();
  // Adds a step to `decoding`, waiting for room or for the run's answer as
  // needed; returns the answer (the Cancel flag the decoder is to see from
  // here), or nothing when the step awaited none. Throws DecodingAbandoned
  // when the decoding was dropped.
  std::optional<bool> Put(AheadDecoding& decoding, AheadStep step);
  void Finish(AheadDecoding& decoding, std::uint32_t crc, bool check_failed);
  // The decoder of `decoding` is to hold `bytes` of memory of its own (see
  // ExtractHost::HoldDecoderMemory): waits for room when that is more than
  // it holds and the entry is not the one the run is at. Throws
  // DecodingAbandoned when the decoding was dropped meanwhile.
  void HoldMemory(AheadDecoding& decoding, std::uint64_t bytes);
  // REQUIRES: mutex_ held. Gives back what `decoding`'s decoder holds.
  void ReleaseMemory(AheadDecoding& decoding);
  // REQUIRES: mutex_ held. The decoder memory of the decodings in the
  // queue; memory_ less this is what decoders the run has let go still hold.
  std::uint64_t MemoryOfQueued() const;
  // Marks `decoding` broken and abandons it (throws DecodingAbandoned).
  [[noreturn]] void Break(AheadDecoding& decoding);
  // REQUIRES: mutex_ held. Wakes whoever waits for what just changed.
  void WakeRun();
  void WakeDecoders();
  bool RoomForAnother() const;

  // REQUIRES: mutex_ held. Whether the decoders have played back half of
  // what they may hold, so that one waiting for room to start another entry
  // is worth waking.
  bool HalfPlayedBack() const;

  std::mutex mutex_;  // guards everything below but the walk and the threads
  std::condition_variable run_wakes_;
  std::condition_variable decoders_wake_;   // for room in a decoding, and answers
  std::condition_variable entries_wake_;    // for room for another decoding
  bool run_waiting_ = false;
  int decoders_waiting_ = 0;
  int decoders_waiting_for_entries_ = 0;
  bool running_ = false;
  bool stopping_ = false;
  bool walk_broken_ = false;  // a decoder ran out of memory: no more entries ahead
  std::deque<Handle> queue_;   // decodings in walk order, until the run releases them
  const AheadDecoding* taken_ = nullptr;  // the one the run holds
  std::int64_t held_ = 0;      // bytes in the steps of every queued decoding
  std::uint64_t memory_ = 0;   // decoder memory that the decodings under way hold
  std::uint64_t memory_bound_ = kMostDecoderMemoryAhead;  // of memory_, but for the run's entry
  std::uint64_t max_decoder_memory_ = kDefaultMaxDecoderMemory;
  std::int64_t passed_ = 0;    // the walk's Passed()
  std::uint8_t progress_step_ = 10;
  win::HANDLE archive_ = win::INVALID_HANDLE_VALUE;

  std::mutex walk_mutex_;  // taken before mutex_, never while holding it
  std::optional<AheadWalk> walk_;

  std::vector<std::thread> threads_;
};

}  // namespace orv
