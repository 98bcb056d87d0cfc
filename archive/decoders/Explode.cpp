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
// is reached or the input runs out. A step that meets the end of the input
// is finished with bits that read as all ones (the reader returns -1), and
// then decoding stops: a stream always holds every bit of its last step, so
// only a cut or forged one gets there, and the CRC check fails for it. Going
// on with ones up to the stated size would let a few kilobytes write
// gigabytes of nothing.
//
// Cancel ends the input the same way (the byte reader delivers nothing once
// it is set), so a cancelled entry stops where the cancel met it, as a
// deflated one does: its file is short and fails its check, rather than
// filled out to the stated size with noise that would look whole and make
// the cancel wait for it.
//
// Two decisions make this fast without changing what anyone can observe:
//
// - The history is the output window itself. The window is 32 KB, a
//   multiple of both dictionary sizes, it starts zero-filled for every entry
//   and it is flushed only when full, so output byte k always sits at k mod
//   32768 and the byte `distance` back is where a circular dictionary would
//   have it - including the zeros before the first byte. A separate
//   dictionary would only be a second copy of every byte.
//
// - Most steps are decoded many bits at a time with table lookups, over a
//   BitRun (LegacyBitReader.h): a stretch of input whose fetches nobody can
//   observe, after which the reader stands exactly where bit-at-a-time reads
//   would have left it. Everything else - the first and last bytes of the
//   input, steps next to a progress report or a refill, the end of the
//   window, and any step that meets a bit pattern no code uses - goes
//   through DecodeStep and ReadBits one symbol at a time.
#include <array>
#include <cstddef>
#include <cstring>
#include <new>
#include <vector>

#include "archive/decoders/Decoders.h"
#include "archive/decoders/LegacyBitReader.h"

namespace orv {
namespace {

constexpr int kAmbiguousTree = 25292;  // "Ambiguous Shannon-Fano decode tree encountered"
constexpr int kSortBufferSize = 256;

// Bits resolved by one table lookup. Codes up to this length (nearly all of
// them in real streams) cost one lookup; longer ones continue down the tree
// from the node the lookup reached.
constexpr int kTableBits = 10;
constexpr unsigned kTableSize = 1u << kTableBits;

// The longest match: length symbol 63, an extra byte of 255, and the larger
// minimum match.
constexpr std::int32_t kLongestMatch = 63 + 255 + 3;
// The most bits one step can take: the match flag, 7 low distance bits, two
// 16-bit codes and the extra length byte (a literal takes at most 1 + 16).
constexpr int kMostBitsPerStep = 1 + 7 + 16 + 16 + 8;

constexpr std::int32_t kWindowMask = kWindowSize - 1;
static_assert((kWindowSize & kWindowMask) == 0 && kWindowSize % 8192 == 0,
              "the window must be a power of two that both dictionary sizes divide");

// One Shannon-Fano tree; `symbols` is 256 for literals and 64 for lengths
// and distances.
struct SFTree {
  std::vector<std::array<std::int32_t, 2>> nodes;  // child slots: [0] for a 0 bit, [1] for a 1 bit
  std::int32_t root = 0;
  std::int32_t leaf_limit = 0;  // slot values up to this are symbols
  std::int32_t next_free = 0;   // next internal node to hand out
  std::int32_t symbols = 0;

  // Where the walk stands after the next kTableBits bits (first read in bit
  // 0): the symbol reached and the length of its code, or the node reached
  // after all kTableBits bits with that length, or length 0 when the bits
  // lead to an empty slot.
  struct TableEntry {
    std::int16_t target;
    std::uint8_t length;
  };
  std::array<TableEntry, kTableSize> table{};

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
      : ctx_(ctx),
        dictionary_size_((flags & 2) ? 8192 : 4096),
        three_trees_((flags & 4) != 0),
        low_bits_((flags & 2) ? 7 : 6) {}

  bool PrepareExplode();
  void Explode();

 private:
  void ReadSFTrees();
  void ReadSFTree(SFTree& tree);
  void InsertSFCode(SFTree& tree, int symbol, int length, std::uint16_t code);
  static void BuildTable(SFTree& tree);
  static void FillTable(SFTree& tree, std::int32_t node, int depth, unsigned prefix);
  int DecodeSFSymbol(const SFTree& tree);
  void DecodeStep();
  bool DecodeRun();

  ExtractContext& ctx_;
  const std::int32_t dictionary_size_;
  const bool three_trees_;
  const int low_bits_;  // distance bits sent raw, below the distance tree's six
  int min_match_ = 2;
  SFTree LiteralTree, LengthTree, DistanceTree;
  std::vector<SortEntry> SortBuffer;
};

// ---------------------------------------------------------------------------
// Trees
// ---------------------------------------------------------------------------

bool Exploder::PrepareExplode() {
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
  std::array<std::uint8_t, kSortBufferSize> lengths;
  std::array<int, 17> first_of_length{};  // how many codes are shorter than each length, once summed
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
    std::memset(&lengths[static_cast<std::size_t>(count)], length, static_cast<std::size_t>(repeat));
    first_of_length[static_cast<std::size_t>(length)] += repeat;
    count += repeat;
  }
  // Ascending by length, equal lengths by symbol: a counting sort, walking
  // the symbols in order.
  int shorter = 0;
  for (int& n : first_of_length) {
    const int of_this_length = n;
    n = shorter;
    shorter += of_this_length;
  }
  for (int symbol = 0; symbol < count; ++symbol) {
    const std::uint8_t length = lengths[static_cast<std::size_t>(symbol)];
    SortBuffer[static_cast<std::size_t>(first_of_length[length]++)] = {length, static_cast<std::uint8_t>(symbol),
                                                                        0};
  }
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
  BuildTable(tree);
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

void Exploder::BuildTable(SFTree& tree) {
  tree.table.fill({-1, 0});
  FillTable(tree, tree.root, 0, 0);
}

// Enters the subtree below `node`, reached by the `depth` bits of `prefix`
// (first bit in bit 0). A symbol at depth d owns every index whose low d
// bits are its path, hence the stride of 2^d.
void Exploder::FillTable(SFTree& tree, std::int32_t node, int depth, unsigned prefix) {
  for (unsigned bit = 0; bit < 2; ++bit) {
    const std::int32_t child = tree.nodes[static_cast<std::size_t>(node)][bit];
    if (child == -1) continue;
    const unsigned index = prefix | (bit << depth);
    const int length = depth + 1;
    if (child <= tree.leaf_limit || length == kTableBits) {
      for (unsigned i = index; i < kTableSize; i += 1u << length) {
        tree.table[i] = {static_cast<std::int16_t>(child), static_cast<std::uint8_t>(length)};
      }
    } else {
      FillTable(tree, child, length, index);
    }
  }
}

// ---------------------------------------------------------------------------
// One step at a time, through ReadBits
// ---------------------------------------------------------------------------

int Exploder::DecodeSFSymbol(const SFTree& tree) {
  std::int32_t node = tree.root;
  while (node > tree.leaf_limit) {
    const int b = ReadBits(ctx_, 1) & 1;
    const std::int32_t child = tree.nodes[static_cast<std::size_t>(node)][b];
    if (child == -1) ctx_.host.RaiseError(kAmbiguousTree);
    node = child;
  }
  return node;
}

void Exploder::DecodeStep() {
  const int flag = ReadBits(ctx_, 1);
  if ((flag & 0xFF) != 0) {
    const int literal = three_trees_ ? DecodeSFSymbol(LiteralTree) : ReadBits(ctx_, 8) & 0xFF;
    ctx_.PutWindowByte(static_cast<std::uint8_t>(literal));
    return;
  }
  // A match: the distance's low bits come raw, its high six bits from the
  // distance tree; then the length. A transmitted distance of 0 means the
  // previous byte. Input that has run out reads as -1 here, which the mask
  // turns into the longest distance.
  const std::int32_t low = ReadBits(ctx_, low_bits_);
  const std::int32_t high = DecodeSFSymbol(DistanceTree);
  const std::int32_t distance = ((high << low_bits_) | low) & (dictionary_size_ - 1);
  std::uint16_t length = static_cast<std::uint16_t>(DecodeSFSymbol(LengthTree));
  if (length == 63) length = static_cast<std::uint16_t>(length + ReadBits(ctx_, 8));
  length = static_cast<std::uint16_t>(length + min_match_);

  // Byte by byte, so a match longer than its distance repeats its pattern;
  // a flush on the way leaves the window's contents in place. The whole
  // match is written even when it runs past the uncompressed size.
  const std::uint8_t* const window = ctx_.OutWindow.data();
  std::int32_t source = (ctx_.WindowPos - (distance + 1)) & kWindowMask;
  for (unsigned i = 0; i < length; ++i) {
    ctx_.PutWindowByte(window[source]);
    source = (source + 1) & kWindowMask;
  }
}

// ---------------------------------------------------------------------------
// Many steps at once, from a local bit buffer
// ---------------------------------------------------------------------------

// Decodes one symbol at the cursor, taking the bits it uses; false, with the
// cursor in an unspecified state, when the bits lead to an empty slot.
// REQUIRES: the cursor holds at least 16 bits.
inline bool TakeSymbol(const SFTree& tree, BitRun::Cursor& cursor, std::int32_t& symbol) {
  const SFTree::TableEntry e = tree.table[cursor.bits & (kTableSize - 1)];
  if (e.length == 0) return false;
  cursor.Take(e.length);
  std::int32_t node = e.target;
  while (node > tree.leaf_limit) {
    const std::int32_t child = tree.nodes[static_cast<std::size_t>(node)][cursor.Take(1)];
    if (child == -1) return false;
    node = child;
  }
  symbol = node;
  return true;
}

// Copies a match inside the window.
// REQUIRES: pos + length <= kWindowSize; distance < 8192.
inline void CopyMatch(std::uint8_t* window, std::int32_t pos, std::int32_t distance, std::int32_t length) {
  const std::int32_t source = (pos - (distance + 1)) & kWindowMask;
  if (distance == 0) {
    std::memset(window + pos, window[source], static_cast<std::size_t>(length));
  } else if (distance >= length && source + length <= kWindowSize) {
    // Apart: either wholly behind pos, or (wrapped) at least 24 KB ahead of
    // it, since the window is four times the larger dictionary.
    std::memcpy(window + pos, window + source, static_cast<std::size_t>(length));
  } else {
    for (std::int32_t i = 0; i < length; ++i) window[pos + i] = window[(source + i) & kWindowMask];
  }
}

bool Exploder::DecodeRun() {
  BitRun run(ctx_);
  std::uint8_t* const window = ctx_.OutWindow.data();
  std::int32_t pos = ctx_.WindowPos;
  std::int64_t out = ctx_.OutCount;

  // Steps stop short of the window's end, where a flush is due; DecodeStep
  // carries on from there.
  while (out < ctx_.UncompressedSize && pos <= kWindowSize - kLongestMatch && run.Ready(kMostBitsPerStep)) {
    // A step that meets an unused bit pattern is not accepted; DecodeStep
    // redoes it and raises the error with everything before it written.
    BitRun::Cursor b = run.Start();
    if (b.Take(1) != 0) {
      std::int32_t literal;
      if (three_trees_) {
        if (!TakeSymbol(LiteralTree, b, literal)) break;
      } else {
        literal = b.Take(8);
      }
      window[pos++] = static_cast<std::uint8_t>(literal);
      ++out;
    } else {
      const std::int32_t low = b.Take(low_bits_);
      std::int32_t high, length;
      if (!TakeSymbol(DistanceTree, b, high) || !TakeSymbol(LengthTree, b, length)) break;
      if (length == 63) length += b.Take(8);
      length += min_match_;
      CopyMatch(window, pos, (high << low_bits_) | low, length);
      pos += length;
      out += length;
    }
    run.Accept(b);
  }
  if (!run.Finish()) return false;
  ctx_.WindowPos = pos;
  ctx_.OutCount = out;
  // A window filled to the last byte is written now, as PutWindowByte would
  // have done before any further read.
  if (ctx_.WindowPos >= kWindowSize) ctx_.FlushWindow();
  return true;
}

void Exploder::Explode() {
  ReadSFTrees();
  // The output window is the dictionary: zero-filled by BeginEntry, so a
  // reference to before the first byte copies zeros.
  while (ctx_.OutCount < ctx_.UncompressedSize && ctx_.LastFetched != -1) {
    if (!DecodeRun()) DecodeStep();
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
