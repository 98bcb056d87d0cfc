// Method 98: PPMd variant I revision 1 (see Ppmd.h for the model), and the
// entry driver that reads ZIP's 2-byte header and streams the symbols into
// the sink.
//
// The model is pointer-heavy and its memory layout is part of the format,
// so the structures below are overlaid on the model's block exactly as the
// format lays them out (6-byte symbol states, 12-byte contexts and free
// nodes) and are declared may_alias: the same 12 bytes are a context, a
// pair of states or a free node over the life of the model.
#include "archive/decoders/Ppmd.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "archive/decoders/Decoders.h"
#include "archive/decoders/RefillSource.h"
#include "archive/err_msgs.h"

namespace orv {

// ---------------------------------------------------------------------------
// Layout
// ---------------------------------------------------------------------------

namespace {
constexpr unsigned kUnitSize = 12;
constexpr unsigned kNumIndexes = 38;
constexpr unsigned kMaxFreq = 124;
constexpr unsigned kIntBits = 7;
constexpr unsigned kPeriodBits = 7;
constexpr unsigned kBinScale = 1u << (kIntBits + kPeriodBits);
constexpr std::uint32_t kEmptyNode = 0xFFFFFFFF;
constexpr std::uint32_t kTop = 1u << 24;
constexpr std::uint32_t kBot = 1u << 15;

constexpr std::uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};
constexpr std::uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

constexpr unsigned U2B(unsigned nu) { return nu * kUnitSize; }
}  // namespace

struct __attribute__((may_alias)) PpmdModel::State {
  std::uint8_t symbol;
  std::uint8_t freq;
  std::uint16_t successor_low;
  std::uint16_t successor_high;
  std::uint32_t Successor() const { return successor_low | static_cast<std::uint32_t>(successor_high) << 16; }
  void SetSuccessor(std::uint32_t v) {
    successor_low = static_cast<std::uint16_t>(v);
    successor_high = static_cast<std::uint16_t>(v >> 16);
  }
};

// A context: with num_stats == 0 it holds its only symbol in place of
// summ_freq and stats (OneState); else stats points to num_stats + 1 states.
// Flags: 0x10 the symbol that led here is >= 0x40, 0x08 one of its symbols
// is, 0x04 it has been rescaled. They select SEE and binary probabilities.
struct __attribute__((may_alias)) PpmdModel::Context {
  std::uint8_t num_stats;
  std::uint8_t flags;
  std::uint16_t summ_freq;
  std::uint32_t stats;
  std::uint32_t suffix;
};

struct __attribute__((may_alias)) PpmdModel::Node {
  std::uint32_t stamp;  // kEmptyNode while the block is free
  std::uint32_t next;
  std::uint32_t nu;
};


inline PpmdModel::State* PpmdModel::Stats(const Context* c) const {
  return reinterpret_cast<State*>(base_ + c->stats);
}
inline PpmdModel::Context* PpmdModel::Suffix(const Context* c) const { return Ctx(c->suffix); }
inline PpmdModel::State* PpmdModel::OneState(Context* c) {
  return reinterpret_cast<State*>(reinterpret_cast<std::uint8_t*>(c) + 2);
}

namespace {
inline void SwapStates(void* a, void* b) {
  std::uint8_t t[6];
  std::memcpy(t, a, 6);
  std::memcpy(a, b, 6);
  std::memcpy(b, t, 6);
}
inline void CopyState(void* dst, const void* src) { std::memmove(dst, src, 6); }
}  // namespace

PpmdModel::PpmdModel() {
  unsigned k = 0;
  for (unsigned i = 0; i < kNumIndexes; ++i) {
    unsigned step = i >= 12 ? 4 : (i >> 2) + 1;
    do {
      units2indx_[k++] = static_cast<std::uint8_t>(i);
    } while (--step);
    indx2units_[i] = static_cast<std::uint8_t>(k);
  }
  ns2bsindx_[0] = 0 << 1;
  ns2bsindx_[1] = 1 << 1;
  std::memset(ns2bsindx_ + 2, 2 << 1, 9);
  std::memset(ns2bsindx_ + 11, 3 << 1, 256 - 11);
  unsigned i = 0;
  for (; i < 5; ++i) ns2indx_[i] = static_cast<std::uint8_t>(i);
  for (unsigned m = i, step = 1; i < 260; ++i) {
    ns2indx_[i] = static_cast<std::uint8_t>(m);
    if (--step == 0) step = (++m) - 4;
  }
}

PpmdModel::~PpmdModel() = default;

void PpmdModel::Allocate(std::uint32_t bytes) {
  // The units end on a 4-byte boundary so that contexts and nodes are
  // aligned; a unit of slack lets the free-block scans read one node past
  // the end.
  align_offset_ = 4 - (bytes & 3);
  // Zeroed by the system as its pages are first touched, so a small entry
  // with a large declared model pays only for what it uses. The model reads
  // nothing it has not written; the zeros only make a fault repeatable.
  void* block = std::calloc(static_cast<std::size_t>(align_offset_) + bytes + kUnitSize, 1);
  if (block == nullptr) throw std::bad_alloc();
  block_.reset(static_cast<std::uint8_t*>(block));
  base_ = block_.get();
  size_ = bytes;
}

// ---------------------------------------------------------------------------
// Suballocator
// ---------------------------------------------------------------------------

void PpmdModel::InsertNode(void* node, unsigned indx) {
  Node* n = static_cast<Node*>(node);
  n->stamp = kEmptyNode;
  n->next = free_list_[indx];
  n->nu = indx2units_[indx];
  free_list_[indx] = Ref(node);
  ++stamps_[indx];
}

void* PpmdModel::RemoveNode(unsigned indx) {
  Node* n = reinterpret_cast<Node*>(Ptr(free_list_[indx]));
  free_list_[indx] = n->next;
  --stamps_[indx];
  return n;
}

void PpmdModel::SplitBlock(void* ptr, unsigned old_indx, unsigned new_indx) {
  const unsigned nu = indx2units_[old_indx] - indx2units_[new_indx];
  std::uint8_t* p = static_cast<std::uint8_t*>(ptr) + U2B(indx2units_[new_indx]);
  unsigned i = units2indx_[nu - 1];
  if (indx2units_[i] != nu) {
    const unsigned k = indx2units_[--i];
    InsertNode(p + U2B(k), nu - k - 1);
  }
  InsertNode(p, i);
}

void PpmdModel::GlueFreeBlocks() {
  std::uint32_t head = 0;
  std::uint32_t* prev = &head;
  glue_count_ = 1 << 13;
  std::memset(stamps_, 0, sizeof stamps_);
  // The lowest context sits in the top unit, so a run of free blocks ends
  // there at the latest; the untouched gap at lo_unit_ needs a guard.
  if (lo_unit_ != hi_unit_) reinterpret_cast<Node*>(lo_unit_)->stamp = 0;

  for (unsigned i = 0; i < kNumIndexes; ++i) {
    std::uint32_t next = free_list_[i];
    free_list_[i] = 0;
    while (next != 0) {
      Node* node = reinterpret_cast<Node*>(Ptr(next));
      if (node->nu != 0) {
        *prev = next;
        prev = &node->next;
        Node* node2;
        while ((node2 = node + node->nu)->stamp == kEmptyNode) {
          node->nu += node2->nu;
          node2->nu = 0;
        }
      }
      next = node->next;
    }
  }
  *prev = 0;

  while (head != 0) {
    Node* node = reinterpret_cast<Node*>(Ptr(head));
    head = node->next;
    std::uint32_t nu = node->nu;
    if (nu == 0) continue;
    for (; nu > 128; nu -= 128, node += 128) InsertNode(node, kNumIndexes - 1);
    unsigned i = units2indx_[nu - 1];
    if (indx2units_[i] != nu) {
      const unsigned k = indx2units_[--i];
      InsertNode(node + k, nu - k - 1);
    }
    InsertNode(node, i);
  }
}

void* PpmdModel::AllocUnitsRare(unsigned indx) {
  if (glue_count_ == 0) {
    GlueFreeBlocks();
    if (free_list_[indx] != 0) return RemoveNode(indx);
  }
  unsigned i = indx;
  do {
    if (++i == kNumIndexes) {
      const std::uint32_t bytes = U2B(indx2units_[indx]);
      --glue_count_;
      return static_cast<std::uint32_t>(units_start_ - text_) > bytes ? (units_start_ -= bytes) : nullptr;
    }
  } while (free_list_[i] == 0);
  void* r = RemoveNode(i);
  SplitBlock(r, i, indx);
  return r;
}

void* PpmdModel::AllocUnits(unsigned indx) {
  if (free_list_[indx] != 0) return RemoveNode(indx);
  const std::uint32_t bytes = U2B(indx2units_[indx]);
  if (bytes <= static_cast<std::uint32_t>(hi_unit_ - lo_unit_)) {
    void* r = lo_unit_;
    lo_unit_ += bytes;
    return r;
  }
  return AllocUnitsRare(indx);
}

void* PpmdModel::AllocContext() {
  if (hi_unit_ != lo_unit_) return hi_unit_ -= kUnitSize;
  if (free_list_[0] != 0) return RemoveNode(0);
  return AllocUnitsRare(0);
}

void* PpmdModel::ShrinkUnits(void* old_ptr, unsigned old_nu, unsigned new_nu) {
  const unsigned i0 = units2indx_[old_nu - 1];
  const unsigned i1 = units2indx_[new_nu - 1];
  if (i0 == i1) return old_ptr;
  if (free_list_[i1] != 0) {
    void* p = RemoveNode(i1);
    std::memmove(p, old_ptr, U2B(new_nu));
    InsertNode(old_ptr, i0);
    return p;
  }
  SplitBlock(old_ptr, i0, i1);
  return old_ptr;
}

// Moves a symbol list near the bottom of the units to a free block higher
// up, so that cutting the model off frees the bottom for the text.
void* PpmdModel::MoveUnitsUp(void* old_ptr, unsigned nu) {
  const unsigned indx = units2indx_[nu - 1];
  if (static_cast<std::uint8_t*>(old_ptr) > units_start_ + 16 * 1024 || Ref(old_ptr) > free_list_[indx])
    return old_ptr;
  void* p = RemoveNode(indx);
  std::memmove(p, old_ptr, U2B(nu));
  if (static_cast<std::uint8_t*>(old_ptr) != units_start_)
    InsertNode(old_ptr, indx);
  else
    units_start_ += U2B(indx2units_[indx]);
  return p;
}

void PpmdModel::FreeUnits(void* ptr, unsigned nu) { InsertNode(ptr, units2indx_[nu - 1]); }

void PpmdModel::SpecialFreeUnit(void* ptr) {
  if (static_cast<std::uint8_t*>(ptr) != units_start_)
    InsertNode(ptr, 0);
  else
    units_start_ += kUnitSize;
}

// Gives the free blocks at the bottom of the units to the text area.
void PpmdModel::ExpandTextArea() {
  std::uint32_t count[kNumIndexes] = {};
  if (lo_unit_ != hi_unit_) reinterpret_cast<Node*>(lo_unit_)->stamp = 0;
  Node* node = reinterpret_cast<Node*>(units_start_);
  for (; node->stamp == kEmptyNode; node += node->nu) {
    node->stamp = 0;
    ++count[units2indx_[node->nu - 1]];
  }
  units_start_ = reinterpret_cast<std::uint8_t*>(node);

  for (unsigned i = 0; i < kNumIndexes; ++i) {
    std::uint32_t* next = &free_list_[i];
    while (count[i] != 0) {
      Node* n = reinterpret_cast<Node*>(Ptr(*next));
      while (n->stamp == 0) {
        *next = n->next;
        n = reinterpret_cast<Node*>(Ptr(*next));
        --stamps_[i];
        if (--count[i] == 0) break;
      }
      next = &n->next;
    }
  }
}

std::uint32_t PpmdModel::GetUsedMemory() const {
  std::uint32_t v = 0;
  for (unsigned i = 0; i < kNumIndexes; ++i) v += stamps_[i] * indx2units_[i];
  return size_ - static_cast<std::uint32_t>(hi_unit_ - lo_unit_) - static_cast<std::uint32_t>(units_start_ - text_) -
         U2B(v);
}

// ---------------------------------------------------------------------------
// Model
// ---------------------------------------------------------------------------

void PpmdModel::RestartModel() {
  std::memset(free_list_, 0, sizeof free_list_);
  std::memset(stamps_, 0, sizeof stamps_);
  text_ = base_ + align_offset_;
  hi_unit_ = text_ + size_;
  lo_unit_ = units_start_ = hi_unit_ - size_ / 8 / kUnitSize * 7 * kUnitSize;
  glue_count_ = 0;

  order_fall_ = max_order_;
  run_length_ = init_rl_ = -static_cast<std::int32_t>(max_order_ < 12 ? max_order_ : 12) - 1;
  prev_success_ = 0;

  hi_unit_ -= kUnitSize;
  min_context_ = max_context_ = reinterpret_cast<Context*>(hi_unit_);
  min_context_->suffix = 0;
  min_context_->num_stats = 255;
  min_context_->flags = 0;
  min_context_->summ_freq = 256 + 1;
  found_state_ = reinterpret_cast<State*>(lo_unit_);
  min_context_->stats = Ref(lo_unit_);
  lo_unit_ += U2B(256 / 2);
  for (unsigned i = 0; i < 256; ++i) {
    State* s = &found_state_[i];
    s->symbol = static_cast<std::uint8_t>(i);
    s->freq = 1;
    s->SetSuccessor(0);
  }

  for (unsigned i = 0, m = 0; m < 25; ++m) {
    while (ns2indx_[i] == m) ++i;
    for (unsigned k = 0; k < 8; ++k) {
      const std::uint16_t val = static_cast<std::uint16_t>(kBinScale - kInitBinEsc[k] / (i + 1));
      for (unsigned r = 0; r < 64; r += 8) bin_summ_[m][k + r] = val;
    }
  }
  for (unsigned i = 0, m = 0; m < 24; ++m) {
    while (ns2indx_[i + 3] == m + 3) ++i;
    for (unsigned k = 0; k < 32; ++k) {
      See& s = see_[m][k];
      s.shift = kPeriodBits - 4;
      s.summ = static_cast<std::uint16_t>((2 * i + 5) << s.shift);
      s.count = 7;
    }
  }
}

void PpmdModel::Init(unsigned max_order, unsigned restore) {
  max_order_ = max_order;
  restore_method_ = restore;
  RestartModel();
  dummy_see_.shift = kPeriodBits;
  dummy_see_.summ = 0;
  dummy_see_.count = 64;
}

PpmdModel::Context* PpmdModel::CreateSuccessors(bool skip, State* s1, Context* c) {
  const std::uint32_t up_branch = found_state_->Successor();
  State* ps[kMaxOrder + 1];
  unsigned num_ps = 0;
  if (!skip) ps[num_ps++] = found_state_;

  while (c->suffix) {
    State* s;
    c = Suffix(c);
    if (s1) {
      s = s1;
      s1 = nullptr;
    } else if (c->num_stats != 0) {
      for (s = Stats(c); s->symbol != found_state_->symbol; ++s) {
      }
      if (s->freq < kMaxFreq - 9) {
        ++s->freq;
        ++c->summ_freq;
      }
    } else {
      s = OneState(c);
      s->freq = static_cast<std::uint8_t>(s->freq + (!Suffix(c)->num_stats & (s->freq < 24)));
    }
    const std::uint32_t successor = s->Successor();
    if (successor != up_branch) {
      c = Ctx(successor);
      if (num_ps == 0) return c;
      break;
    }
    ps[num_ps++] = s;
  }

  State up_state;
  up_state.symbol = *Ptr(up_branch);
  up_state.SetSuccessor(up_branch + 1);
  const std::uint8_t flags =
      static_cast<std::uint8_t>(0x10 * (found_state_->symbol >= 0x40) + 0x08 * (up_state.symbol >= 0x40));

  if (c->num_stats == 0) {
    up_state.freq = OneState(c)->freq;
  } else {
    State* s;
    for (s = Stats(c); s->symbol != up_state.symbol; ++s) {
    }
    const unsigned cf = s->freq - 1u;
    const unsigned s0 = c->summ_freq - c->num_stats - cf;
    up_state.freq = static_cast<std::uint8_t>(1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((cf + 2 * s0 - 3) / s0)));
  }

  do {
    Context* c1 = static_cast<Context*>(AllocContext());
    if (!c1) return nullptr;
    c1->num_stats = 0;
    c1->flags = flags;
    CopyState(OneState(c1), &up_state);
    c1->suffix = Ref(c);
    ps[--num_ps]->SetSuccessor(Ref(c1));
    c = c1;
  } while (num_ps != 0);
  return c;
}

PpmdModel::Context* PpmdModel::ReduceOrder(State* s1, Context* c) {
  State* s = nullptr;
  Context* c1 = c;
  const std::uint32_t up_branch = Ref(text_);
  found_state_->SetSuccessor(up_branch);
  ++order_fall_;
  for (;;) {
    if (s1) {
      c = Suffix(c);
      s = s1;
      s1 = nullptr;
    } else {
      if (!c->suffix) return c;
      c = Suffix(c);
      if (c->num_stats) {
        s = Stats(c);
        while (s->symbol != found_state_->symbol) ++s;
        if (s->freq < kMaxFreq - 9) {
          s->freq += 2;
          c->summ_freq += 2;
        }
      } else {
        s = OneState(c);
        s->freq = static_cast<std::uint8_t>(s->freq + (s->freq < 32));
      }
    }
    if (s->Successor()) break;
    s->SetSuccessor(up_branch);
    ++order_fall_;
  }

  if (s->Successor() <= up_branch) {
    State* s2 = found_state_;
    found_state_ = s;
    Context* successor = CreateSuccessors(false, nullptr, c);
    s->SetSuccessor(successor ? Ref(successor) : 0);
    found_state_ = s2;
  }
  if (order_fall_ == 1 && c1 == max_context_) {
    found_state_->SetSuccessor(s->Successor());
    --text_;
  }
  if (s->Successor() == 0) return nullptr;
  return Ctx(s->Successor());
}

void PpmdModel::Refresh(Context* ctx, unsigned old_nu, unsigned scale) {
  unsigned i = ctx->num_stats;
  State* s = static_cast<State*>(ShrinkUnits(Stats(ctx), old_nu, (i + 2) >> 1));
  ctx->stats = Ref(s);
  unsigned flags = (ctx->flags & (0x10 + 0x04 * scale)) + 0x08 * (s->symbol >= 0x40);
  unsigned esc_freq = ctx->summ_freq - s->freq;
  unsigned sum_freq = (s->freq = static_cast<std::uint8_t>((s->freq + scale) >> scale));
  do {
    esc_freq -= (++s)->freq;
    sum_freq += (s->freq = static_cast<std::uint8_t>((s->freq + scale) >> scale));
    flags |= 0x08 * (s->symbol >= 0x40);
  } while (--i);
  ctx->summ_freq = static_cast<std::uint16_t>(sum_freq + ((esc_freq + scale) >> scale));
  ctx->flags = static_cast<std::uint8_t>(flags);
}

PpmdModel::Context* PpmdModel::CutOff(Context* ctx, unsigned order) {
  if (!ctx->num_stats) {
    State* s = OneState(ctx);
    if (Ptr(s->Successor()) >= units_start_) {
      if (order < max_order_) {
        Context* sub = CutOff(Ctx(s->Successor()), order + 1);
        s->SetSuccessor(sub ? Ref(sub) : 0);
      } else {
        s->SetSuccessor(0);
      }
      if (s->Successor() || order <= 9) return ctx;
    }
    SpecialFreeUnit(ctx);
    return nullptr;
  }

  const unsigned tmp = (static_cast<unsigned>(ctx->num_stats) + 2) >> 1;
  ctx->stats = Ref(MoveUnitsUp(Stats(ctx), tmp));
  int i = ctx->num_stats;
  for (State* s = Stats(ctx) + i; s >= Stats(ctx); --s) {
    if (Ptr(s->Successor()) < units_start_) {
      State* s2 = Stats(ctx) + (i--);
      s->SetSuccessor(0);
      SwapStates(s, s2);
    } else if (order < max_order_) {
      Context* sub = CutOff(Ctx(s->Successor()), order + 1);
      s->SetSuccessor(sub ? Ref(sub) : 0);
    } else {
      s->SetSuccessor(0);
    }
  }

  if (i != ctx->num_stats && order) {
    ctx->num_stats = static_cast<std::uint8_t>(i);
    State* s = Stats(ctx);
    if (i < 0) {
      FreeUnits(s, tmp);
      SpecialFreeUnit(ctx);
      return nullptr;
    }
    if (i == 0) {
      ctx->flags = static_cast<std::uint8_t>((ctx->flags & 0x10) + 0x08 * (s->symbol >= 0x40));
      CopyState(OneState(ctx), s);
      FreeUnits(s, tmp);
      OneState(ctx)->freq = static_cast<std::uint8_t>((OneState(ctx)->freq + 11u) >> 3);
    } else {
      Refresh(ctx, tmp, ctx->summ_freq > 16 * i);
    }
  }
  return ctx;
}

// The block is full: undoes what UpdateModel added to the contexts from
// max_context_ down to c1, then restarts the model or cuts it down to the
// contexts still reachable and frees at least a quarter of the block.
void PpmdModel::RestoreModel(Context* c1) {
  text_ = base_ + align_offset_;
  Context* c = max_context_;
  for (; c != c1; c = Suffix(c)) {
    if (--c->num_stats == 0) {
      State* s = Stats(c);
      c->flags = static_cast<std::uint8_t>((c->flags & 0x10) + 0x08 * (s->symbol >= 0x40));
      CopyState(OneState(c), s);
      SpecialFreeUnit(s);
      OneState(c)->freq = static_cast<std::uint8_t>((OneState(c)->freq + 11u) >> 3);
    } else {
      Refresh(c, (c->num_stats + 3) >> 1, 0);
    }
  }
  for (; c != min_context_; c = Suffix(c)) {
    if (!c->num_stats)
      OneState(c)->freq = static_cast<std::uint8_t>(OneState(c)->freq - (OneState(c)->freq >> 1));
    else if ((c->summ_freq += 4) > 128 + 4 * c->num_stats)
      Refresh(c, (c->num_stats + 2) >> 1, 1);
  }

  if (restore_method_ == kRestoreRestart || GetUsedMemory() < (size_ >> 1)) {
    RestartModel();
  } else {
    while (max_context_->suffix) max_context_ = Suffix(max_context_);
    do {
      CutOff(max_context_, 0);
      ExpandTextArea();
    } while (GetUsedMemory() > 3 * (size_ >> 2));
    glue_count_ = 0;
    order_fall_ = max_order_;
  }
  min_context_ = max_context_;
}

void PpmdModel::UpdateModel() {
  std::uint32_t f_successor = found_state_->Successor();
  const unsigned f_freq = found_state_->freq;
  const std::uint8_t f_symbol = found_state_->symbol;
  State* s = nullptr;

  if (found_state_->freq < kMaxFreq / 4 && min_context_->suffix != 0) {
    Context* c = Suffix(min_context_);
    if (c->num_stats == 0) {
      s = OneState(c);
      if (s->freq < 32) ++s->freq;
    } else {
      s = Stats(c);
      if (s->symbol != f_symbol) {
        do {
          ++s;
        } while (s->symbol != f_symbol);
        if (s[0].freq >= s[-1].freq) {
          SwapStates(&s[0], &s[-1]);
          --s;
        }
      }
      if (s->freq < kMaxFreq - 9) {
        s->freq += 2;
        c->summ_freq += 2;
      }
    }
  }

  Context* c = max_context_;
  if (order_fall_ == 0 && f_successor) {
    Context* cs = CreateSuccessors(true, s, min_context_);
    if (!cs) {
      found_state_->SetSuccessor(0);
      RestoreModel(c);
    } else {
      found_state_->SetSuccessor(Ref(cs));
      max_context_ = cs;
    }
    return;
  }

  *text_++ = f_symbol;
  std::uint32_t successor = Ref(text_);
  if (text_ >= units_start_) {
    RestoreModel(c);
    return;
  }

  if (!f_successor) {
    Context* cs = ReduceOrder(s, min_context_);
    if (!cs) {
      RestoreModel(c);
      return;
    }
    f_successor = Ref(cs);
  } else if (Ptr(f_successor) < units_start_) {
    Context* cs = CreateSuccessors(false, s, min_context_);
    if (!cs) {
      RestoreModel(c);
      return;
    }
    f_successor = Ref(cs);
  }

  if (--order_fall_ == 0) {
    successor = f_successor;
    text_ -= (max_context_ != min_context_);
  }

  const unsigned ns = min_context_->num_stats;
  const unsigned s0 = min_context_->summ_freq - ns - f_freq;
  const std::uint8_t flag = static_cast<std::uint8_t>(0x08 * (f_symbol >= 0x40));

  for (; c != min_context_; c = Suffix(c)) {
    const unsigned ns1 = c->num_stats;
    if (ns1 != 0) {
      if ((ns1 & 1) != 0) {
        // The list grows into one more unit.
        const unsigned old_nu = (ns1 + 1) >> 1;
        const unsigned i = units2indx_[old_nu - 1];
        if (i != units2indx_[old_nu]) {
          void* p = AllocUnits(i + 1);
          if (!p) {
            RestoreModel(c);
            return;
          }
          void* old_ptr = Stats(c);
          std::memmove(p, old_ptr, U2B(old_nu));
          InsertNode(old_ptr, i);
          c->stats = Ref(p);
        }
      }
      c->summ_freq = static_cast<std::uint16_t>(c->summ_freq + (3 * ns1 + 1 < ns));
    } else {
      State* st = static_cast<State*>(AllocUnits(0));
      if (!st) {
        RestoreModel(c);
        return;
      }
      CopyState(st, OneState(c));
      c->stats = Ref(st);
      if (st->freq < kMaxFreq / 4 - 1)
        st->freq = static_cast<std::uint8_t>(st->freq << 1);
      else
        st->freq = kMaxFreq - 4;
      c->summ_freq = static_cast<std::uint16_t>(st->freq + init_esc_ + (ns > 2));
    }
    std::uint32_t cf = 2 * f_freq * (c->summ_freq + 6u);
    const std::uint32_t sf = s0 + c->summ_freq;
    if (cf < 6 * sf) {
      cf = 1 + (cf > sf) + (cf >= 4 * sf);
      c->summ_freq = static_cast<std::uint16_t>(c->summ_freq + 4);
    } else {
      cf = 4 + (cf > 9 * sf) + (cf > 12 * sf) + (cf > 15 * sf);
      c->summ_freq = static_cast<std::uint16_t>(c->summ_freq + cf);
    }
    State* ns_state = Stats(c) + ns1 + 1;
    ns_state->SetSuccessor(successor);
    ns_state->symbol = f_symbol;
    ns_state->freq = static_cast<std::uint8_t>(cf);
    c->flags |= flag;
    c->num_stats = static_cast<std::uint8_t>(ns1 + 1);
  }
  max_context_ = min_context_ = Ctx(f_successor);
}

void PpmdModel::Rescale() {
  Context* mc = min_context_;
  State* stats = Stats(mc);
  State* s = found_state_;
  // The found symbol moves to the front.
  if (s != stats) {
    State tmp;
    CopyState(&tmp, s);
    do {
      CopyState(&s[0], &s[-1]);
    } while (--s != stats);
    CopyState(s, &tmp);
  }
  unsigned esc_freq = mc->summ_freq - s->freq;
  s->freq += 4;
  const unsigned adder = order_fall_ != 0;
  s->freq = static_cast<std::uint8_t>((s->freq + adder) >> 1);
  unsigned sum_freq = s->freq;

  unsigned i = mc->num_stats;
  do {
    esc_freq -= (++s)->freq;
    s->freq = static_cast<std::uint8_t>((s->freq + adder) >> 1);
    sum_freq += s->freq;
    if (s[0].freq > s[-1].freq) {
      State* s1 = s;
      State tmp;
      CopyState(&tmp, s1);
      do {
        CopyState(&s1[0], &s1[-1]);
      } while (--s1 != stats && tmp.freq > s1[-1].freq);
      CopyState(s1, &tmp);
    }
  } while (--i);

  if (s->freq == 0) {
    const unsigned num_stats = mc->num_stats;
    do {
      ++i;
    } while ((--s)->freq == 0);
    esc_freq += i;
    mc->num_stats = static_cast<std::uint8_t>(mc->num_stats - i);
    if (mc->num_stats == 0) {
      State tmp;
      CopyState(&tmp, stats);
      tmp.freq = static_cast<std::uint8_t>((2 * tmp.freq + esc_freq - 1) / esc_freq);
      if (tmp.freq > kMaxFreq / 3) tmp.freq = kMaxFreq / 3;
      InsertNode(stats, units2indx_[((num_stats + 2) >> 1) - 1]);
      mc->flags = static_cast<std::uint8_t>((mc->flags & 0x10) + 0x08 * (tmp.symbol >= 0x40));
      found_state_ = OneState(mc);
      CopyState(found_state_, &tmp);
      return;
    }
    const unsigned n0 = (num_stats + 2) >> 1;
    const unsigned n1 = (mc->num_stats + 2) >> 1;
    if (n0 != n1) mc->stats = Ref(ShrinkUnits(stats, n0, n1));
    mc->flags &= ~0x08;
    s = Stats(mc);
    mc->flags |= 0x08 * (s->symbol >= 0x40);
    i = mc->num_stats;
    do {
      mc->flags |= 0x08 * ((++s)->symbol >= 0x40);
    } while (--i);
  }
  mc->summ_freq = static_cast<std::uint16_t>(sum_freq + esc_freq - (esc_freq >> 1));
  mc->flags |= 0x04;
  found_state_ = Stats(mc);
}

inline PpmdModel::See* PpmdModel::MakeEscFreq(unsigned num_masked, std::uint32_t* esc_freq) {
  const Context* mc = min_context_;
  if (mc->num_stats != 0xFF) {
    See* see = see_[ns2indx_[mc->num_stats + 2] - 3] + (mc->summ_freq > 11 * (mc->num_stats + 1u)) +
               2 * (2u * mc->num_stats < Suffix(mc)->num_stats + num_masked) + mc->flags;
    const unsigned r = see->summ >> see->shift;
    see->summ = static_cast<std::uint16_t>(see->summ - r);
    *esc_freq = r + (r == 0);
    return see;
  }
  *esc_freq = 1;
  return &dummy_see_;
}

namespace {
// SEE learns the escapes it predicts: after `count` uses its period doubles
// (up to 2^7), so that its estimate moves more slowly once it is settled.
inline void UpdateSee(unsigned& shift, std::uint16_t& summ, std::uint8_t& count) {
  if (shift < kPeriodBits && --count == 0) {
    summ = static_cast<std::uint16_t>(summ << 1);
    count = static_cast<std::uint8_t>(3 << shift++);
  }
}
}  // namespace

inline void PpmdModel::NextContext() {
  Context* c = Ctx(found_state_->Successor());
  if (order_fall_ == 0 && reinterpret_cast<std::uint8_t*>(c) > text_)
    min_context_ = max_context_ = c;
  else
    UpdateModel();
  min_context_ = max_context_;
}

inline void PpmdModel::Update1() {
  State* s = found_state_;
  s->freq += 4;
  min_context_->summ_freq += 4;
  if (s[0].freq > s[-1].freq) {
    SwapStates(&s[0], &s[-1]);
    found_state_ = --s;
    if (s->freq > kMaxFreq) Rescale();
  }
  NextContext();
}

inline void PpmdModel::Update1_0() {
  prev_success_ = 2u * found_state_->freq >= min_context_->summ_freq;
  run_length_ += static_cast<std::int32_t>(prev_success_);
  min_context_->summ_freq += 4;
  if ((found_state_->freq += 4) > kMaxFreq) Rescale();
  NextContext();
}

inline void PpmdModel::UpdateBin() {
  found_state_->freq = static_cast<std::uint8_t>(found_state_->freq + (found_state_->freq < 196));
  prev_success_ = 1;
  ++run_length_;
  NextContext();
}

inline void PpmdModel::Update2() {
  min_context_->summ_freq += 4;
  if ((found_state_->freq += 4) > kMaxFreq) Rescale();
  run_length_ = init_rl_;
  UpdateModel();
  min_context_ = max_context_;
}

// ---------------------------------------------------------------------------
// Range decoder and symbol decoding
// ---------------------------------------------------------------------------

std::uint8_t PpmdModel::RefillByte() {
  if (input_ != nullptr && !exhausted_ && input_->Refill(in_next_, in_end_) && in_next_ != in_end_)
    return *in_next_++;
  exhausted_ = true;
  in_next_ = in_end_ = nullptr;
  return 0;
}

bool PpmdModel::StartRange() {
  code_ = 0;
  low_ = 0;
  range_ = 0xFFFFFFFF;
  for (int i = 0; i < 4; ++i) code_ = code_ << 8 | NextByte();
  return code_ < 0xFFFFFFFF;
}

inline void PpmdModel::DecodeRange(std::uint32_t start, std::uint32_t size) {
  start *= range_;
  low_ += start;
  code_ -= start;
  range_ *= size;
  // Carry-less normalisation: a byte is shifted out while the interval's
  // ends agree in their top byte; where they do not and the range has
  // become small, the range is cut to end at the next 2^15 boundary so that
  // they soon will.
  for (;;) {
    if ((low_ ^ (low_ + range_)) >= kTop) {
      if (range_ >= kBot) break;
      range_ = (0 - low_) & (kBot - 1);
    }
    code_ = code_ << 8 | NextByte();
    range_ <<= 8;
    low_ <<= 8;
  }
}

// Starts a new set of masked symbols: every entry of char_mask_ back to
// 0xFF (not masked). The escape loop reads an entry as a signed byte, -1 or
// 0, which lets it add a symbol's frequency and count it without a branch.
inline void PpmdModel::NewMask() { std::memset(char_mask_, 0xFF, sizeof char_mask_); }

// The context the decoded symbol leads to is nearly always far from the
// current one in memory, and it is the next symbol's first load: asking for
// it as soon as the symbol is known overlaps that cache miss with the range
// decoder's normalisation and the model's update. (A successor that is not a
// context yet points into the text or is 0; prefetching it is harmless.)
inline void PpmdModel::PrefetchSuccessor(const State* s) const { __builtin_prefetch(base_ + s->Successor()); }

// Inlined into Decode's loop: the call's saving and restoring of registers
// was a tenth of the instructions per symbol on text.
[[gnu::always_inline]] inline int PpmdModel::DecodeSymbol() {
  std::uint8_t* const char_mask = char_mask_;
  if (min_context_->num_stats != 0) {
    State* s = Stats(min_context_);
    std::uint32_t count = Threshold(min_context_->summ_freq);
    std::uint32_t hi_cnt = s->freq;
    if (count < hi_cnt) {
      PrefetchSuccessor(s);
      DecodeRange(0, s->freq);
      found_state_ = s;
      const std::uint8_t symbol = s->symbol;
      Update1_0();
      return symbol;
    }
    prev_success_ = 0;
    unsigned i = min_context_->num_stats;
    do {
      if ((hi_cnt += (++s)->freq) > count) {
        PrefetchSuccessor(s);
        DecodeRange(hi_cnt - s->freq, s->freq);
        found_state_ = s;
        const std::uint8_t symbol = s->symbol;
        Update1();
        return symbol;
      }
    } while (--i);
    if (count >= min_context_->summ_freq) return -2;
    DecodeRange(hi_cnt, min_context_->summ_freq - hi_cnt);
    NewMask();
    char_mask[s->symbol] = 0;
    i = min_context_->num_stats;
    do {
      char_mask[(--s)->symbol] = 0;
    } while (--i);
  } else {
    State* one = OneState(min_context_);
    std::uint16_t* prob =
        &bin_summ_[ns2indx_[one->freq - 1]][ns2bsindx_[Suffix(min_context_)->num_stats] + prev_success_ +
                                            min_context_->flags + ((run_length_ >> 26) & 0x20)];
    if (code_ / (range_ >>= 14) < *prob) {
      PrefetchSuccessor(one);
      DecodeRange(0, *prob);
      *prob = static_cast<std::uint16_t>(*prob + (1 << kIntBits) - ((*prob + (1 << (kPeriodBits - 2))) >> kPeriodBits));
      found_state_ = one;
      const std::uint8_t symbol = one->symbol;
      UpdateBin();
      return symbol;
    }
    DecodeRange(*prob, kBinScale - *prob);
    *prob = static_cast<std::uint16_t>(*prob - ((*prob + (1 << (kPeriodBits - 2))) >> kPeriodBits));
    init_esc_ = kExpEscape[*prob >> 10];
    NewMask();
    char_mask[one->symbol] = 0;
    prev_success_ = 0;
  }

  for (;;) {
    State* ps[256];
    const unsigned num_masked = min_context_->num_stats;
    do {
      ++order_fall_;
      if (!min_context_->suffix) return -1;
      min_context_ = Suffix(min_context_);
    } while (min_context_->num_stats == num_masked);

    std::uint32_t hi_cnt = 0;
    State* s = Stats(min_context_);
    std::size_t n = 0;
    const std::size_t num = min_context_->num_stats - num_masked;
    // Without a branch: on binary data most symbols of a large context are
    // masked in no predictable order. k is -1 for a symbol not masked, 0 for
    // a masked one, whose slot in ps the next symbol takes. (Counted in
    // size_t, so that n indexes ps without being widened each time.)
    do {
      const std::ptrdiff_t k = static_cast<std::int8_t>(char_mask[s->symbol]);
      const std::uint32_t freq = s->freq;
      ps[n] = s;
      hi_cnt += freq & static_cast<std::uint32_t>(k);
      n -= static_cast<std::size_t>(k);
      ++s;
    } while (n != num);

    std::uint32_t freq_sum;
    See* see = MakeEscFreq(num_masked, &freq_sum);
    freq_sum += hi_cnt;
    const std::uint32_t count = Threshold(freq_sum);

    if (count < hi_cnt) {
      State** pps = ps;
      for (hi_cnt = 0; (hi_cnt += (*pps)->freq) <= count; ++pps) {
      }
      s = *pps;
      PrefetchSuccessor(s);
      DecodeRange(hi_cnt - s->freq, s->freq);
      unsigned shift = see->shift;
      UpdateSee(shift, see->summ, see->count);
      see->shift = static_cast<std::uint8_t>(shift);
      found_state_ = s;
      const std::uint8_t symbol = s->symbol;
      Update2();
      return symbol;
    }
    if (count >= freq_sum) return -2;
    DecodeRange(hi_cnt, freq_sum - hi_cnt);
    see->summ = static_cast<std::uint16_t>(see->summ + freq_sum);
    do {
      char_mask[ps[--n]->symbol] = 0;
    } while (n != 0);
  }
}

std::size_t PpmdModel::Decode(std::uint8_t* out, std::size_t count, int* status) {
  *status = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const int sym = DecodeSymbol();
    if (sym < 0) {
      *status = sym == -1 ? 1 : -1;
      return i;
    }
    out[i] = static_cast<std::uint8_t>(sym);
  }
  return count;
}

}  // namespace orv

// ---------------------------------------------------------------------------
// Method 98
// ---------------------------------------------------------------------------

namespace orv {

namespace {

// Decoded bytes gathered before they go to the sink; Cancel is looked at
// between two such stretches.
constexpr std::size_t kPpmdWriteChunk = std::size_t{1} << 16;

}  // namespace

void DecodePpmd(ExtractContext& ctx) {
  EntryRefillSource input(ctx);
  // The 2-byte header: order - 1 in bits 0-3, the model's size in MB - 1 in
  // bits 4-11, the restoration method in bits 12-15.
  std::uint8_t header[2];
  const std::uint8_t* next = nullptr;
  const std::uint8_t* end = nullptr;
  if (!input.ReadHeader(header, sizeof header, next, end)) {
    if (ctx.Cancel) return;
    ctx.host.RaiseError(msg::kBadBlock);
  }
  const unsigned value = header[0] | header[1] << 8;
  const unsigned order = (value & 0x0F) + 1;
  const std::uint32_t memory = (((value >> 4) & 0xFF) + 1) << 20;
  const unsigned restore = value >> 12;
  if (order < PpmdModel::kMinOrder) ctx.host.RaiseError(msg::kBadBlock);
  // Method 2 (freezing the model when it is full) is defined by the format
  // but no writer we know of produces it; it is refused as unsupported.
  if (restore == 2) ctx.host.RaiseError(msg::kUnsupportedMethod);
  if (restore > 2) ctx.host.RaiseError(msg::kBadBlock);

  ctx.ReserveDecoderMemory(memory);
  auto model = std::make_unique<PpmdModel>();
  try {
    model->Allocate(memory);
  } catch (const std::bad_alloc&) {
    ctx.host.RaiseError(msg::kOutOfMemory);
  }
  model->SetInput(next, end, &input);
  if (!model->StartRange()) {
    if (ctx.Cancel) return;
    ctx.host.RaiseError(msg::kBadBlock);
  }
  model->Init(order, restore);

  std::uint64_t left = ctx.UncompressedSize > 0 ? static_cast<std::uint64_t>(ctx.UncompressedSize) : 0;
  std::unique_ptr<std::uint8_t[]> out(new std::uint8_t[kPpmdWriteChunk]);
  while (left > 0) {
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kPpmdWriteChunk));
    int status = 0;
    const std::size_t got = model->Decode(out.get(), want, &status);
    // Bytes that came from past the end of the entry's data are not output.
    if (model->InputExhausted()) {
      if (ctx.Cancel) return;
      ctx.host.RaiseError(msg::kBadBlock);
    }
    ctx.WriteBlock(out.get(), got);
    // An end marker or damage before the entry's size.
    if (got != want) ctx.host.RaiseError(msg::kBadBlock);
    left -= got;
    if (ctx.Cancel) return;
  }
  if (!ctx.Cancel) ctx.host.NotifyProgress(100);
}

}  // namespace orv
