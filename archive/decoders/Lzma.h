// The LZMA decoder core that method 14 (Lzma.cpp) and the LZMA2 chunks of
// xz entries (Xz.cpp) share: the range decoder, the probability model and
// the dictionary, following the published LZMA specification.
//
// The dictionary is one flat circular buffer that is also the output
// buffer: the drivers hand its newly decoded stretch to the context's
// WriteBlock (or to a filter) between calls of Decode, so decoded bytes are
// never copied on their way to the sink. Decode runs up to an output limit
// the driver chooses, which keeps the hot loop free of every concern but
// decoding: it never wraps in the middle of a symbol's bytes except inside
// the match copy, and a match that crosses the limit is finished on the
// next call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "archive/decoders/RefillSource.h"

namespace orv {

class LzmaDecoder {
 public:
  using Input = RefillSource;

  enum class Status {
    kLimit,      // the output limit was reached
    kEndMarker,  // the end marker was decoded, and the range decoder ends cleanly
    kCorrupt,    // the data cannot be LZMA: a distance beyond the history, a bad marker
  };

  // Allocates the dictionary buffer (`bytes` at least 4096); the caller has
  // reserved the declared size. Throws std::bad_alloc. Resets the dictionary.
  void AllocateDictionary(std::size_t bytes);
  std::size_t DictionaryBytes() const { return dict_size_; }
  // Distances reach back no further than the declared dictionary (at least
  // 4096 bytes), even where the buffer is larger. REQUIRES: allocated.
  void LimitReach(std::uint64_t declared);

  // lc, lp and pb from the properties byte; false when it is out of range
  // (above 224) or, with `lzma2`, when lc + lp exceeds 4.
  bool SetProperties(std::uint8_t props, bool lzma2);
  // Forgets the history: distances may not reach before this point.
  void ResetDictionary();
  // Sets every probability to one half and the state and distances to zero.
  void ResetState();
  // Reads the range decoder's five starting bytes; false when they cannot
  // start a stream (the first byte is not 0).
  bool StartRange();

  // Decodes until the dictionary position reaches `limit` (<= the buffer's
  // size, > Position()), the end marker, or corruption. With
  // `marker_allowed` false an end marker counts as corruption.
  Status Decode(std::size_t limit, bool marker_allowed);
  // Whether a match was cut by the limit and still has bytes to copy.
  bool MatchPending() const { return pending_len_ != 0; }
  // Whether the range decoder stands where a finished stream leaves it.
  bool RangeFinished() const { return code_ == 0; }
  // Whether Refill ran dry: the bytes decoded since came from zeros.
  bool InputExhausted() const { return exhausted_; }

  // Appends `count` bytes verbatim (an LZMA2 uncompressed chunk); they
  // become history. REQUIRES: Position() + count <= DictionaryBytes().
  void AppendRaw(const std::uint8_t* data, std::size_t count);

  // The dictionary: Position() is where the next byte goes; the caller
  // moves it back to 0 (Wrap) once it has taken the bytes at the buffer's end.
  std::uint8_t* Buffer() { return dict_.get(); }
  std::size_t Position() const { return pos_; }
  void Wrap() { pos_ = 0; }

  // The input of the range decoder: bytes [next, end) first, then Refill.
  void SetInput(const std::uint8_t* next, const std::uint8_t* end, Input* refill) {
    in_next_ = next;
    in_end_ = end;
    input_ = refill;
  }
  const std::uint8_t* InputNext() const { return in_next_; }

 private:
  // Returns the next input stretch and leaves its end in in_end_.
  const std::uint8_t* RefillInput();

  // The range decoder: `range_` is the width of the current interval and
  // `code_` the distance of the encoded point from its low end; both are
  // topped up a byte at a time whenever range_ falls below 2^24.
  std::uint32_t range_ = 0;
  std::uint32_t code_ = 0;
  const std::uint8_t* in_next_ = nullptr;
  const std::uint8_t* in_end_ = nullptr;
  Input* input_ = nullptr;
  bool exhausted_ = false;

  // The model.
  unsigned lc_ = 3, lp_ = 0, pb_ = 2;
  std::vector<std::uint16_t> probs_;  // every probability in one array (see Lzma.cpp's layout)
  unsigned state_ = 0;
  std::uint32_t rep_[4] = {};
  std::uint32_t pending_len_ = 0;     // bytes of the last match not yet copied

  // The dictionary.
  std::unique_ptr<std::uint8_t[]> dict_;
  std::size_t dict_size_ = 0;
  std::size_t pos_ = 0;
  std::size_t filled_ = 0;  // bytes of history, up to dict_size_
  std::size_t reach_ = 0;   // farthest distance + 1 allowed, up to dict_size_
};

}  // namespace orv
