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
//
// Most codes are decoded over a BitRun (LegacyBitReader.h), many bits at a
// time, and their strings written straight into the output window from the
// last byte back, using each code's string length. The lengths are a hint:
// a damaged stream can leave them stale, so a string is taken only when its
// walk ends on a literal exactly at the first byte; anything else - and every
// step next to a progress report, a refill, the end of the input or of the
// window - goes through DecodeStep, one ReadBits at a time.
#include <algorithm>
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
  // One code through ReadBits; false when decoding has ended.
  bool DecodeStep();
  // Codes from a BitRun; false when it could not take a single one.
  bool DecodeRun();
  // Writes the string of `code` (followed by `first` when `self_reference`)
  // at `out`, last byte first, and returns its first byte; -1, with the
  // bytes from `out` on in an unspecified state, when the string is not
  // exactly StringLength bytes long or does not end on a literal.
  int WriteString(int code, bool self_reference, std::uint8_t* out, std::int32_t length) const;

  ExtractContext& ctx_;
  int width_ = kStartWidth;
  int old_ = 0;              // the previous code
  std::uint8_t first_ = 0;   // the first byte of the previous code's string
  // Bytes in each code's string: 1 for literals, 0 for free codes. Kept up
  // to date by AddCode and PartialClear, but a chain through a code that was
  // freed and handed out again leaves a descendant's length stale.
  std::vector<std::int32_t> StringLength;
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
    StringLength.assign(kTableSize, 0);
    std::fill_n(StringLength.begin(), 256, 1);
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
  // Capped, so that no cycle of stale lengths can overflow; a string that
  // long is beyond the stack anyway.
  StringLength[c] = std::min(StringLength[static_cast<std::size_t>(parent)] + 1, kTableSize + 2);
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
    StringLength[c] = 0;
    --FreePtr;
    FreeList[FreePtr - kFirstFreeCode] = c;
  }
}

void Unshrinker::Unshrink() {
  width_ = kStartWidth;
  old_ = ReadBits(ctx_, width_);
  if (old_ == -1) {
    ctx_.host.ReportError(kBadBlock);
    return;
  }
  first_ = static_cast<std::uint8_t>(old_);
  ctx_.PutWindowByte(first_);
  for (;;) {
    if (!DecodeRun() && !DecodeStep()) return;
  }
}

bool Unshrinker::DecodeStep() {
  int code = ReadBits(ctx_, width_);
  if (code == -1) return false;  // the normal end of the entry
  if (code == kControlCode) {
    const int sub = ReadBits(ctx_, width_);
    if (sub == 1 && width_ < kWidestCode) {
      ++width_;
    } else if (sub == 2) {
      PartialClear();
    } else {
      ctx_.host.ReportError(kBadBlock);
      return false;
    }
    return true;
  }
  if (code >= kTableSize) {
    ctx_.host.ReportError(kInvalidCode);
    return false;
  }
  const int incoming = code;
  StackCount = 0;
  if (code >= kFirstFreeCode && CodeTable[static_cast<std::size_t>(code)].parent == -1) {
    // Used before it is defined: the previous string followed by its own
    // first byte.
    if (!Push(first_)) return false;
    code = old_;
  }
  while (code >= kFirstFreeCode) {
    if (!Push(CodeTable[static_cast<std::size_t>(code)].value)) return false;
    code = CodeTable[static_cast<std::size_t>(code)].parent;
  }
  // A chain that ends on a free code (parent -1 above 256) belongs to no
  // string: only a damaged stream builds one.
  if (code < 0) {
    ctx_.host.ReportError(kInvalidCode);
    return false;
  }
  first_ = CodeTable[static_cast<std::size_t>(code)].value;
  ctx_.PutWindowByte(first_);
  while (StackCount > 0) ctx_.PutWindowByte(static_cast<std::uint8_t>(DecodeStack[--StackCount]));
  AddCode(old_, first_);
  old_ = incoming;
  return true;
}

int Unshrinker::WriteString(int code, bool self_reference, std::uint8_t* out, std::int32_t length) const {
  std::int32_t i = length - 1;
  if (self_reference) out[i--] = first_;
  while (code >= kFirstFreeCode) {
    if (i <= 0) return -1;  // longer than its recorded length
    const CodeNode& node = CodeTable[static_cast<std::size_t>(code)];
    out[i--] = node.value;
    code = node.parent;
  }
  if (code < 0 || i != 0) return -1;  // ends on a free code, or shorter than recorded
  out[0] = CodeTable[static_cast<std::size_t>(code)].value;
  return out[0];
}

bool Unshrinker::DecodeRun() {
  BitRun run(ctx_);
  std::uint8_t* const window = ctx_.OutWindow.data();
  std::int32_t pos = ctx_.WindowPos;
  const std::int32_t start = pos;
  // A step takes one code, or a control code and its subcode; widths past
  // what a run can hold (damaged streams only) stay with DecodeStep.
  while (2 * width_ <= 56 && run.Ready(2 * width_)) {
    BitRun::Cursor b = run.Start();
    int code = b.Take(width_);
    if (code == kControlCode) {
      const int sub = b.Take(width_);
      if (sub == 1 && width_ < kWidestCode) {
        ++width_;
      } else if (sub == 2) {
        PartialClear();
      } else {
        break;
      }
      run.Accept(b);
      continue;
    }
    if (code >= kTableSize) break;
    const bool self_reference = code >= kFirstFreeCode && CodeTable[static_cast<std::size_t>(code)].parent == -1;
    const int chain = self_reference ? old_ : code;
    const std::int32_t length = StringLength[static_cast<std::size_t>(chain)] + (self_reference ? 1 : 0);
    // The string must fit before the window's end (where a flush is due) and
    // within the stack that DecodeStep would fill with all but its first byte.
    if (length < 1 || length > kTableSize || pos + length > kWindowSize) break;
    const int first = WriteString(chain, self_reference, window + pos, length);
    if (first < 0) break;
    pos += length;
    first_ = static_cast<std::uint8_t>(first);
    AddCode(old_, first_);
    old_ = code;
    run.Accept(b);
    if (pos == kWindowSize) break;
  }
  if (!run.Finish()) return false;
  ctx_.WindowPos = pos;
  ctx_.OutCount += pos - start;
  // A window filled to the last byte is written now, as PutWindowByte would
  // have done before any further read.
  if (ctx_.WindowPos >= kWindowSize) ctx_.FlushWindow();
  return true;
}

}  // namespace

void DecodeShrunk(ExtractContext& ctx) {
  Unshrinker unshrinker(ctx);
  if (!unshrinker.PrepareUnshrink()) return;  // no work areas: the entry ends without output
  unshrinker.Unshrink();
}

}  // namespace orv
