// The PPMd variant I (revision 1) model and its range decoder, as method 98
// of ZIP uses them. Prediction by partial matching: every context of up to
// MaxOrder preceding bytes keeps the symbols seen after it with their
// frequencies; a symbol is coded in the longest context that knows it, and
// escapes lead to shorter contexts. Contexts with one symbol ("binary
// contexts") code their symbol with an adaptive probability, larger contexts
// take their escape estimate from SEE (secondary escape estimation).
//
// The whole model lives in one block of the declared memory size, carved by
// a suballocator into 12-byte units (contexts and symbol lists) from the top
// and into the text area (the bytes seen, which new contexts point into)
// from the bottom. The encoder and the decoder must run the same allocator
// step for step: when the block is full the model is restarted or cut
// down, and where that happens depends on every allocation before it. So the
// layout here is the format's, 32-bit offsets from the block's start
// included, and the block is never grown or moved.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "archive/decoders/RefillSource.h"

namespace orv {

class PpmdModel {
 public:
  static constexpr unsigned kMinOrder = 2;
  static constexpr unsigned kMaxOrder = 16;
  static constexpr unsigned kRestoreRestart = 0;
  static constexpr unsigned kRestoreCutOff = 1;

  using Input = RefillSource;

  PpmdModel();
  ~PpmdModel();
  PpmdModel(const PpmdModel&) = delete;
  PpmdModel& operator=(const PpmdModel&) = delete;

  // Allocates the model's block of `bytes` (the declared memory size, which
  // the caller has reserved). Throws std::bad_alloc.
  void Allocate(std::uint32_t bytes);
  // Starts an empty model. REQUIRES: allocated; order in [kMinOrder,
  // kMaxOrder]; restore is kRestoreRestart or kRestoreCutOff.
  void Init(unsigned max_order, unsigned restore);

  void SetInput(const std::uint8_t* next, const std::uint8_t* end, Input* refill) {
    in_next_ = next;
    in_end_ = end;
    input_ = refill;
  }
  // Reads the range decoder's four starting bytes; false when they cannot
  // start a stream.
  bool StartRange();

  // Decodes up to `count` symbols into `out`; returns how many were decoded.
  // Fewer than `count` means the stream ended: `*status` says whether with
  // the end marker (1) or on damaged data (-1); 0 otherwise.
  std::size_t Decode(std::uint8_t* out, std::size_t count, int* status);
  // Whether Refill ran dry: the bytes decoded since came from zeros.
  bool InputExhausted() const { return exhausted_; }

 private:
  struct State;
  struct Context;
  struct Node;
  struct See {
    std::uint16_t summ;
    std::uint8_t shift;
    std::uint8_t count;
  };

  // --- Memory block -------------------------------------------------------
  std::uint8_t* Ptr(std::uint32_t ref) const { return base_ + ref; }
  std::uint32_t Ref(const void* p) const {
    return static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(p) - base_);
  }
  Context* Ctx(std::uint32_t ref) const { return reinterpret_cast<Context*>(base_ + ref); }
  State* Stats(const Context* c) const;
  Context* Suffix(const Context* c) const;
  static State* OneState(Context* c);

  void InsertNode(void* node, unsigned indx);
  void* RemoveNode(unsigned indx);
  void SplitBlock(void* ptr, unsigned old_indx, unsigned new_indx);
  void GlueFreeBlocks();
  void* AllocUnitsRare(unsigned indx);
  void* AllocUnits(unsigned indx);
  void* AllocContext();
  void* ShrinkUnits(void* old_ptr, unsigned old_nu, unsigned new_nu);
  void* MoveUnitsUp(void* old_ptr, unsigned nu);
  void FreeUnits(void* ptr, unsigned nu);
  void SpecialFreeUnit(void* ptr);
  void ExpandTextArea();
  std::uint32_t GetUsedMemory() const;

  // --- Model --------------------------------------------------------------
  void RestartModel();
  Context* CreateSuccessors(bool skip, State* s1, Context* c);
  Context* ReduceOrder(State* s1, Context* c);
  void Refresh(Context* ctx, unsigned old_nu, unsigned scale);
  Context* CutOff(Context* ctx, unsigned order);
  void RestoreModel(Context* c1);
  void UpdateModel();
  void Rescale();
  void NextContext();
  void Update1();
  void Update1_0();
  void UpdateBin();
  void Update2();
  See* MakeEscFreq(unsigned num_masked, std::uint32_t* esc_freq);
  void NewMask();
  void PrefetchSuccessor(const State* s) const;
  // One symbol: 0..255, -1 for the end marker, -2 for damaged data.
  int DecodeSymbol();

  // --- Range decoder ------------------------------------------------------
  // The point's place among `total` equal parts of the range. A total above
  // the range is beyond what any writer could have coded (its range would
  // have become 0): the answer is then past every total, which the callers
  // take as damage.
  std::uint32_t Threshold(std::uint32_t total) {
    range_ /= total;
    return range_ != 0 ? code_ / range_ : 0xFFFFFFFF;
  }
  void DecodeRange(std::uint32_t start, std::uint32_t size);
  std::uint8_t NextByte() {
    if (in_next_ != in_end_) return *in_next_++;
    return RefillByte();
  }
  std::uint8_t RefillByte();

  // The range decoder: low_ is the low end of the current interval (kept
  // only for the carry-less normalisation, which narrows the range where
  // low_ and low_ + range_ differ in their top byte), range_ its width and
  // code_ the encoded point's distance from low_.
  std::uint32_t low_ = 0;
  std::uint32_t range_ = 0;
  std::uint32_t code_ = 0;
  const std::uint8_t* in_next_ = nullptr;
  const std::uint8_t* in_end_ = nullptr;
  Input* input_ = nullptr;
  bool exhausted_ = false;

  // The block: base_ + align_offset_ is where the text starts; the units
  // end at base_ + align_offset_ + size_, which is 4-byte aligned.
  struct FreeBlock {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<std::uint8_t, FreeBlock> block_;
  std::uint8_t* base_ = nullptr;
  std::uint32_t size_ = 0;
  std::uint32_t align_offset_ = 0;
  std::uint8_t* text_ = nullptr;        // next byte of the text area
  std::uint8_t* units_start_ = nullptr; // lowest unit; the text area ends here
  std::uint8_t* lo_unit_ = nullptr;     // [lo_unit_, hi_unit_) is never handed out yet
  std::uint8_t* hi_unit_ = nullptr;
  std::uint32_t glue_count_ = 0;        // allocations that may fail before free blocks are glued again
  std::uint32_t free_list_[38] = {};
  std::uint32_t stamps_[38] = {};       // blocks in each free list

  // The model's state between symbols.
  Context* min_context_ = nullptr;
  Context* max_context_ = nullptr;
  State* found_state_ = nullptr;
  unsigned order_fall_ = 0;
  unsigned init_esc_ = 0;
  unsigned prev_success_ = 0;
  unsigned max_order_ = 0;
  unsigned restore_method_ = 0;
  std::int32_t run_length_ = 0;
  std::int32_t init_rl_ = 0;

  // The symbols escaped from since the last decoded symbol have 0 here, the
  // others 0xFF (see NewMask).
  std::uint8_t char_mask_[256] = {};

  std::uint8_t indx2units_[38];
  std::uint8_t units2indx_[128];
  std::uint8_t ns2indx_[260];
  std::uint8_t ns2bsindx_[256];
  See dummy_see_{};
  See see_[24][32];
  std::uint16_t bin_summ_[25][64];
};

}  // namespace orv
