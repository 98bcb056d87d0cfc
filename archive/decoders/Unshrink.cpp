// Method 1, shrunk entries: LZW whose codes start 9 bits wide and widen only
// when the stream says so (control code 256, subcode 1), and whose table is
// cleared partially on request (subcode 2): only the codes that no other code
// extends are freed, and they are handed out again in ascending order
// through a free list.
//
// Strings are rebuilt by walking parent links onto a stack, one step per
// byte. A damaged stream can make a code its own ancestor or point a chain at
// a free code; the stack bound and the check for a chain that ends on a free
// code keep both from running away or reading outside the table. Errors are
// reported, not raised: the entry then ends and its CRC check decides.
#include <new>
#include <vector>

#include "archive/decoders/Decoders.h"
#include "archive/decoders/LegacyBitReader.h"

namespace orv {
namespace {

constexpr int kBadBlock = 25109;       // "Bad block"
constexpr int kInvalidCode = 25121;    // "Invalid code encountered"
constexpr int kStackOverflow = 25297;  // "Stack overflow"

constexpr int kTableSize = 8192;
constexpr int kFirstFreeCode = 257;
constexpr int kControlCode = 256;
constexpr int kStartWidth = 9;
// Conforming streams never go past 13 bits. Wider codes are still read (any
// above 8191 is refused as invalid), up to the widest that the bit reader
// can return; a request to widen beyond that is a bad control sequence.
constexpr int kWidestCode = 31;

class Unshrinker {
 public:
  explicit Unshrinker(ExtractContext& ctx) : ctx_(ctx) {}

  bool PrepareUnshrink();
  void Unshrink();

 private:
  struct CodeNode {
    std::int32_t parent;    // code this one extends; -1 for literals and free codes
    std::uint8_t value;     // last byte of the code's string
    std::uint16_t children; // defined codes that have this one as parent
  };

  void AddCode(int parent, std::uint8_t byte);
  void PartialClear();
  // Pushes onto DecodeStack; false (after flushing and reporting) when full.
  bool Push(std::uint16_t v);

  ExtractContext& ctx_;
  std::vector<CodeNode> CodeTable;
  std::vector<std::uint16_t> FreeList;  // codes to hand out, read at FreePtr - 257
  std::uint16_t FreePtr = kFirstFreeCode;
  std::vector<std::uint16_t> DecodeStack;
  std::uint16_t StackCount = 0;
};

bool Unshrinker::PrepareUnshrink() {
  try {
    CodeTable.resize(kTableSize);
    for (int c = 0; c < kTableSize; ++c) CodeTable[c] = {-1, static_cast<std::uint8_t>(c <= 255 ? c : 0), 0};
    FreeList.resize(kTableSize - kFirstFreeCode);
    for (int c = kFirstFreeCode; c < kTableSize; ++c) FreeList[c - kFirstFreeCode] = static_cast<std::uint16_t>(c);
    FreePtr = kFirstFreeCode;
    DecodeStack.resize(kTableSize);
    StackCount = 0;
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool Unshrinker::Push(std::uint16_t v) {
  if (StackCount >= kTableSize) {
    ctx_.FlushWindow();  // the bytes produced so far still reach the file
    ctx_.host.ReportError(kStackOverflow);
    return false;
  }
  DecodeStack[StackCount++] = v;
  return true;
}

void Unshrinker::AddCode(int parent, std::uint8_t byte) {
  if (FreePtr >= kTableSize) return;  // table full until the next partial clear
  const std::uint16_t c = FreeList[FreePtr - kFirstFreeCode];
  ++FreePtr;
  CodeTable[c].parent = parent;
  CodeTable[c].value = byte;
  ++CodeTable[static_cast<std::size_t>(parent)].children;
}

void Unshrinker::PartialClear() {
  // Collect the leaves first, then free them: a code whose only children
  // are freed in this same clear stays defined until a later one.
  StackCount = 0;
  for (int c = kFirstFreeCode; c < kTableSize; ++c) {
    if (CodeTable[c].children == 0) DecodeStack[StackCount++] = static_cast<std::uint16_t>(c);
  }
  FreePtr = kTableSize;
  // Popping the largest first and filling the free list from its end leaves
  // the freed codes in ascending order.
  while (StackCount > 0) {
    const std::uint16_t c = DecodeStack[--StackCount];
    CodeNode& node = CodeTable[c];
    if (node.parent != -1) --CodeTable[static_cast<std::size_t>(node.parent)].children;
    node = {-1, 0, 0};
    --FreePtr;
    FreeList[FreePtr - kFirstFreeCode] = c;
  }
}

void Unshrinker::Unshrink() {
  int width = kStartWidth;
  int old = ReadBits(ctx_, width);
  if (old == -1) {
    ctx_.host.ReportError(kBadBlock);
    return;
  }
  std::uint8_t first = static_cast<std::uint8_t>(old);
  ctx_.PutWindowByte(first);

  for (;;) {
    int code = ReadBits(ctx_, width);
    if (code == -1) return;  // the normal end of the entry
    if (code == kControlCode) {
      const int sub = ReadBits(ctx_, width);
      if (sub == 1 && width < kWidestCode) {
        ++width;
      } else if (sub == 2) {
        PartialClear();
      } else {
        ctx_.host.ReportError(kBadBlock);
        return;
      }
      continue;
    }
    if (code >= kTableSize) {
      ctx_.host.ReportError(kInvalidCode);
      return;
    }
    const int incoming = code;
    StackCount = 0;
    if (code >= kFirstFreeCode && CodeTable[static_cast<std::size_t>(code)].parent == -1) {
      // Used before it is defined: the previous string followed by its own
      // first byte.
      if (!Push(first)) return;
      code = old;
    }
    while (code >= kFirstFreeCode) {
      if (!Push(CodeTable[static_cast<std::size_t>(code)].value)) return;
      code = CodeTable[static_cast<std::size_t>(code)].parent;
    }
    // A chain that ends on a free code (parent -1 above 256) belongs to no
    // string: only a damaged stream builds one.
    if (code < 0) {
      ctx_.host.ReportError(kInvalidCode);
      return;
    }
    first = CodeTable[static_cast<std::size_t>(code)].value;
    ctx_.PutWindowByte(first);
    while (StackCount > 0) ctx_.PutWindowByte(static_cast<std::uint8_t>(DecodeStack[--StackCount]));
    AddCode(old, first);
    old = incoming;
  }
}

}  // namespace

void DecodeShrunk(ExtractContext& ctx) {
  Unshrinker unshrinker(ctx);
  if (!unshrinker.PrepareUnshrink()) return;  // no work areas: the entry ends without output
  unshrinker.Unshrink();
}

}  // namespace orv
