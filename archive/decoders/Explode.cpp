// Method 6, imploded entries: a sliding dictionary of 4 or 8 KB whose
// literals, match lengths and match distances are coded with Shannon-Fano
// trees sent at the start of the entry. The general purpose flags choose the
// variant: bit 1 the 8 KB dictionary, bit 2 a third tree for literals (and a
// minimum match of 3 instead of 2).
//
// Each tree is an array of nodes with two child slots; a slot holds -1 when
// empty, a symbol when it is at most the tree's leaf limit, otherwise the
// index of another node. Internal nodes are handed out downward from just
// below the root, so a child always has a smaller index than its parent and
// every decode walk ends. Decoding runs until the entry's uncompressed size
// is reached; once the input runs out the reader returns -1, whose low bits
// read as all ones, and decoding carries on with them (the CRC check then
// fails) - it cannot stall, since every step writes at least one byte.
#include <algorithm>
#include <array>
#include <new>
#include <vector>

#include "archive/decoders/Decoders.h"
#include "archive/decoders/LegacyBitReader.h"

namespace orv {
namespace {

constexpr int kAmbiguousTree = 25292;  // "Ambiguous Shannon-Fano decode tree encountered"
constexpr int kSortBufferSize = 256;

// One Shannon-Fano tree; `symbols` is 256 for literals and 64 for lengths
// and distances.
struct SFTree {
  std::vector<std::array<std::int32_t, 2>> nodes;  // child slots: [0] for a 0 bit, [1] for a 1 bit
  std::int32_t root = 0;
  std::int32_t leaf_limit = 0;  // slot values up to this are symbols
  std::int32_t next_free = 0;   // next internal node to hand out
  std::int32_t symbols = 0;

  // Where the walk stands after the next eight bits (first read in bit 0):
  // a symbol and how many of the bits its code used, or the node reached
  // after all eight, or nothing when the bits lead to an empty slot.
  struct Shortcut {
    std::int32_t target;  // symbol or node; -1 for an empty slot
    std::uint8_t length;  // bits consumed
  };
  std::array<Shortcut, 256> shortcuts{};

  void Allocate(std::int32_t symbol_count) {
    nodes.assign(static_cast<std::size_t>(symbol_count) * 2, {-1, -1});
    symbols = symbol_count;
    root = symbol_count * 2 - 1;
    leaf_limit = (root + 1) / 2 - 1;
    next_free = root - 1;
  }
};

struct SortEntry {
  std::uint8_t length;
  std::uint8_t symbol;
  std::uint16_t code;
};

class Exploder {
 public:
  Exploder(ExtractContext& ctx, std::uint16_t flags)
      : ctx_(ctx), dictionary_(ctx, (flags & 2) ? 8192 : 4096), three_trees_((flags & 4) != 0) {}

  bool PrepareExplode();
  void Explode();

 private:
  void ReadSFTrees();
  void ReadSFTree(SFTree& tree);
  void InsertSFCode(SFTree& tree, int symbol, int length, std::uint16_t code);
  static void BuildShortcuts(SFTree& tree);
  int DecodeSFSymbol(const SFTree& tree);
  int WalkSFTree(const SFTree& tree, std::int32_t node);

  ExtractContext& ctx_;
  DictionaryArea dictionary_;
  bool three_trees_;
  int min_match_ = 2;
  SFTree LiteralTree, LengthTree, DistanceTree;
  std::vector<SortEntry> SortBuffer;
};

bool Exploder::PrepareExplode() {
  if (!dictionary_.Allocated()) return false;
  min_match_ = three_trees_ ? 3 : 2;
  try {
    LengthTree.Allocate(64);
    DistanceTree.Allocate(64);
    if (three_trees_) LiteralTree.Allocate(256);
    SortBuffer.assign(kSortBufferSize, SortEntry{});
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

void Exploder::ReadSFTrees() {
  if (three_trees_) ReadSFTree(LiteralTree);
  ReadSFTree(LengthTree);
  ReadSFTree(DistanceTree);
}

void Exploder::ReadSFTree(SFTree& tree) {
  // The description is run-length coded: each byte gives a bit length (low
  // nibble + 1) for (high nibble + 1) consecutive symbols, from symbol 0 up.
  int count = 0;
  const int description_bytes = (ReadBits(ctx_, 8) & 0xFF) + 1;
  for (int i = 0; i < description_bytes; ++i) {
    const int v = ReadBits(ctx_, 8) & 0xFF;
    const int length = (v & 15) + 1;
    const int repeat = (v >> 4) + 1;
    // A description may name more codes than the tree has symbols (a damaged
    // header, or one cut short, whose missing bytes read as 255). No encoder
    // makes such a tree, and it cannot be built without overrunning the
    // tables, so it is refused as the ambiguous tree it is.
    if (count + repeat > tree.symbols) ctx_.host.RaiseError(kAmbiguousTree);
    for (int r = 0; r < repeat; ++r, ++count) {
      SortBuffer[static_cast<std::size_t>(count)] = {static_cast<std::uint8_t>(length),
                                                      static_cast<std::uint8_t>(count & 255), 0};
    }
  }
  // Ascending by length, equal lengths by symbol; the entries already stand
  // in symbol order, so a stable sort by length gives exactly that.
  std::stable_sort(SortBuffer.begin(), SortBuffer.begin() + count,
                   [](const SortEntry& a, const SortEntry& b) { return a.length < b.length; });
  // Codes are handed out from the longest down, as 16-bit left-aligned
  // values, so the longest codes get the numerically smallest values. A set
  // of lengths that oversubscribes the code space wraps around and collides,
  // which InsertSFCode catches.
  std::uint16_t code = 0;
  std::uint16_t increment = 0;
  int last_length = 0;
  for (int index = count - 1; index >= 0; --index) {
    SortEntry& e = SortBuffer[static_cast<std::size_t>(index)];
    code = static_cast<std::uint16_t>(code + increment);
    if (e.length != last_length) {
      last_length = e.length;
      increment = static_cast<std::uint16_t>(1u << (16 - e.length));
    }
    e.code = static_cast<std::uint16_t>(code >> (16 - e.length));
    InsertSFCode(tree, e.symbol, e.length, e.code);
  }
  BuildShortcuts(tree);
}

void Exploder::BuildShortcuts(SFTree& tree) {
  for (unsigned bits = 0; bits < 256; ++bits) {
    std::int32_t node = tree.root;
    SFTree::Shortcut cut{-1, 0};
    for (unsigned i = 0; i < 8; ++i) {
      const std::int32_t child = tree.nodes[static_cast<std::size_t>(node)][(bits >> i) & 1];
      if (child == -1) break;
      node = child;
      if (node <= tree.leaf_limit || i == 7) {
        cut = {node, static_cast<std::uint8_t>(i + 1)};
        break;
      }
    }
    tree.shortcuts[bits] = cut;
  }
}

void Exploder::InsertSFCode(SFTree& tree, int symbol, int length, std::uint16_t code) {
  // The code's most significant bit is the first bit read, so the walk
  // starts from the top bit.
  std::int32_t node = tree.root;
  for (int p = length - 1; p >= 1; --p) {
    if (node <= tree.leaf_limit) ctx_.host.RaiseError(kAmbiguousTree);
    std::int32_t& slot = tree.nodes[static_cast<std::size_t>(node)][(code >> p) & 1];
    // When the internal nodes run out, next_free reaches the leaf limit and
    // the node it names is refused on the next step: no slot below index 0
    // is ever touched.
    if (slot == -1) slot = tree.next_free--;
    node = slot;
  }
  if (node <= tree.leaf_limit) ctx_.host.RaiseError(kAmbiguousTree);
  std::int32_t& slot = tree.nodes[static_cast<std::size_t>(node)][code & 1];
  if (slot != -1) ctx_.host.RaiseError(kAmbiguousTree);
  slot = symbol;
}

int Exploder::DecodeSFSymbol(const SFTree& tree) {
  // The shortcut needs the next eight bits without taking them: the rest of
  // the current byte and, when it is short, the byte the reader will fetch
  // next. That byte is used only when its fetch is sure to deliver it
  // untouched - already in InBuf, no progress report due (a report may set
  // Cancel) and Cancel clear - so the bits then taken through ReadBits are
  // exactly the ones looked at, with every fetch where the bit-by-bit walk
  // would make it. Otherwise, and for empty slots, the plain walk decides.
  if (!ctx_.FirstRead && ctx_.LastFetched >= 0) {
    unsigned window = ctx_.CurrentByte;
    int available = ctx_.BitsLeft;
    if (available < 8 && ctx_.InPos < ctx_.InCount && ctx_.BytesLeft > 0 && !ctx_.Cancel &&
        (ctx_.StepBytes <= 0 || ctx_.BytesLeft % ctx_.StepBytes != 0)) {
      window |= static_cast<unsigned>(ctx_.InBuf[ctx_.InPos]) << available;
      available += 8;
    }
    if (available >= 8) {
      const SFTree::Shortcut cut = tree.shortcuts[window & 0xFF];
      if (cut.target != -1) {
        ReadBits(ctx_, cut.length);
        if (cut.target <= tree.leaf_limit) return cut.target;
        return WalkSFTree(tree, cut.target);
      }
    }
  }
  return WalkSFTree(tree, tree.root);
}

int Exploder::WalkSFTree(const SFTree& tree, std::int32_t node) {
  while (node > tree.leaf_limit) {
    const int b = ReadBits(ctx_, 1) & 1;
    const std::int32_t child = tree.nodes[static_cast<std::size_t>(node)][b];
    if (child == -1) ctx_.host.RaiseError(kAmbiguousTree);
    node = child;
  }
  return node;
}

void Exploder::Explode() {
  ReadSFTrees();
  ResetDictionary(ctx_);
  const bool big_dictionary = ctx_.DictionarySize == 8192;
  const int low_bits = big_dictionary ? 7 : 6;
  const std::uint16_t size_mask = static_cast<std::uint16_t>(ctx_.DictionarySize - 1);
  std::uint8_t* const dictionary = ctx_.Dictionary.data();

  while (ctx_.OutCount < ctx_.UncompressedSize) {
    const int flag = ReadBits(ctx_, 1);
    if ((flag & 0xFF) != 0) {
      const int literal = three_trees_ ? DecodeSFSymbol(LiteralTree) : ReadBits(ctx_, 8) & 0xFF;
      PutDictByte(ctx_, static_cast<std::uint8_t>(literal));
      continue;
    }
    // A match: the distance's low bits come raw, its high six bits from the
    // distance tree; then the length. A transmitted distance of 0 means the
    // previous byte.
    const std::int32_t low = ReadBits(ctx_, low_bits);
    const std::int32_t high = DecodeSFSymbol(DistanceTree);
    const std::int32_t distance = ((high << low_bits) | low) & size_mask;
    std::uint16_t length = static_cast<std::uint16_t>(DecodeSFSymbol(LengthTree));
    if (length == 63) length = static_cast<std::uint16_t>(length + ReadBits(ctx_, 8));
    length = static_cast<std::uint16_t>(length + min_match_);

    // The copy goes byte by byte, so a match longer than its distance
    // repeats its pattern; the whole match is written even when it runs past
    // the uncompressed size.
    std::uint16_t source = static_cast<std::uint16_t>((ctx_.DictionaryPos - (distance + 1)) & size_mask);
    for (unsigned i = 0; i < length; ++i) {
      PutDictByte(ctx_, dictionary[source]);
      source = static_cast<std::uint16_t>((source + 1) & size_mask);
    }
  }
  ctx_.host.NotifyProgress(100);
}

}  // namespace

void DecodeImploded(ExtractContext& ctx, std::uint16_t flags) {
  Exploder exploder(ctx, flags);
  if (!exploder.PrepareExplode()) return;  // no work areas: the entry ends without output
  exploder.Explode();
}

}  // namespace orv
