// A test-only encoder for method 1 (shrink). It keeps a mirror of the
// decoder's code table - the same free list, the same partial clear - and
// defines each code at the moment the decoder will: when the code after it
// is emitted, not when the string is matched. That is what keeps the two
// tables in step across a partial clear. Codes widen lazily (a 256,1 pair
// just before the first code that needs the extra bit), and the encoder can
// be told to clear at chosen points, to widen early, and to use a code just
// before it is defined (the string that repeats its own first byte).
#pragma once

#include <cstdint>
#include <set>
#include <unordered_map>
#include <vector>

#include "tests/support/legacy_encoders/BitWriter.h"

namespace orv::testing::legacy {

struct ShrinkOptions {
  // Partial clears after this many codes (1: right after the first), each at
  // the first point after that where a clear is safe (see Encode).
  std::set<std::size_t> clear_after;
  bool clear_when_full = true;        // clear once every code is in use, as shrinkers do
  int early_widenings = 0;            // widen this many times right after the first code
};

struct ShrinkStats {
  int partial_clears = 0;
  int widenings = 0;
  int self_references = 0;  // codes used in the step that defines them
  int final_width = 9;
};

class ShrinkEncoder {
 public:
  explicit ShrinkEncoder(ShrinkOptions options = {}) : options_(std::move(options)) {}

  std::vector<std::uint8_t> Encode(const std::vector<std::uint8_t>& data) {
    Reset();
    std::size_t pos = 0;
    std::size_t emitted = 0;
    int prev = -1;
    std::size_t prev_pos = 0, prev_len = 0;
    bool clear_pending = false;
    while (pos < data.size()) {
      // Longest string already in the table.
      int code = data[pos];
      std::size_t len = 1;
      while (pos + len < data.size()) {
        auto it = child_.find(Key(code, data[pos + len]));
        if (it == child_.end()) break;
        code = it->second;
        ++len;
      }
      // The code the decoder is about to define stands for the previous
      // string plus its own first byte; it may be used already.
      if (prev >= 0 && free_ptr_ < kTableSize && prev_len + 1 > len && pos + prev_len + 1 <= data.size()) {
        bool repeats = data[pos + prev_len] == data[prev_pos];
        for (std::size_t i = 0; repeats && i < prev_len; ++i) repeats = data[pos + i] == data[prev_pos + i];
        if (repeats) {
          code = free_list_[free_ptr_ - kFirstFree];
          len = prev_len + 1;
          ++stats_.self_references;
        }
      }
      if (prev >= 0) AddCode(prev, data[pos]);
      Emit(code);
      ++emitted;
      prev = code;
      prev_pos = pos;
      prev_len = len;
      pos += len;

      if (emitted == 1) {
        for (int i = 0; i < options_.early_widenings; ++i) Widen();
      }
      if (options_.clear_after.count(emitted)) clear_pending = true;
      if (options_.clear_when_full && free_ptr_ >= kTableSize) clear_pending = true;
      // The decoder defines the code for the previous string only when the
      // next code arrives, after the clear. If that string's own code were
      // freed by the clear, the new code would extend a free code and name
      // no string, so the clear waits until the last code emitted is a
      // literal or one that others extend (and so survives the clear).
      if (pos < data.size() && clear_pending && (prev < kFirstFree || children_[prev] > 0)) {
        clear_pending = false;
        Control(2);
        PartialClear();
        ++stats_.partial_clears;
      }
    }
    stats_.final_width = width_;
    return out_.Bytes();
  }

  const ShrinkStats& Stats() const { return stats_; }

 private:
  static constexpr int kTableSize = 8192;
  static constexpr int kFirstFree = 257;

  static std::uint32_t Key(int parent, std::uint8_t byte) { return static_cast<std::uint32_t>(parent) << 8 | byte; }

  void Reset() {
    out_ = BitWriter();
    stats_ = ShrinkStats();
    width_ = 9;
    parent_.assign(kTableSize, -1);
    value_.assign(kTableSize, 0);
    children_.assign(kTableSize, 0);
    free_list_.clear();
    for (int c = kFirstFree; c < kTableSize; ++c) free_list_.push_back(c);
    free_ptr_ = kFirstFree;
    child_.clear();
  }

  void Emit(int code) {
    while (code >= (1 << width_)) Widen();
    out_.Put(static_cast<std::uint32_t>(code), width_);
  }
  void Control(int sub) {
    out_.Put(256, width_);
    out_.Put(static_cast<std::uint32_t>(sub), width_);
  }
  void Widen() {
    Control(1);
    ++width_;
    ++stats_.widenings;
  }

  void AddCode(int parent, std::uint8_t byte) {
    if (free_ptr_ >= kTableSize) return;
    const int c = free_list_[free_ptr_ - kFirstFree];
    ++free_ptr_;
    parent_[c] = parent;
    value_[c] = byte;
    ++children_[parent];
    child_[Key(parent, byte)] = c;
  }

  void PartialClear() {
    std::vector<int> leaves;
    for (int c = kFirstFree; c < kTableSize; ++c) {
      if (children_[c] == 0) leaves.push_back(c);
    }
    free_ptr_ = kTableSize;
    for (auto it = leaves.rbegin(); it != leaves.rend(); ++it) {
      const int c = *it;
      if (parent_[c] != -1) {
        --children_[parent_[c]];
        auto found = child_.find(Key(parent_[c], value_[c]));
        if (found != child_.end() && found->second == c) child_.erase(found);
      }
      parent_[c] = -1;
      value_[c] = 0;
      --free_ptr_;
      free_list_[free_ptr_ - kFirstFree] = c;
    }
  }

  ShrinkOptions options_;
  ShrinkStats stats_;
  BitWriter out_;
  int width_ = 9;
  std::vector<int> parent_;
  std::vector<std::uint8_t> value_;
  std::vector<int> children_;
  std::vector<int> free_list_;
  int free_ptr_ = kFirstFree;
  std::unordered_map<std::uint32_t, int> child_;  // (parent, byte) -> code
};

}  // namespace orv::testing::legacy
