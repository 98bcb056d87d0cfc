// The x86 and ARM branch converters of xz (see Bcj.h).
//
// x86: an E8 (call) or E9 (jmp) opcode is followed by a 32-bit displacement.
// The encoder replaced plausible displacements, those whose high byte is
// 00 or FF, by absolute addresses; decoding subtracts the instruction's end
// address again. Which opcodes were converted is decided exactly as the
// encoder decided it, from the bytes before: an opcode is skipped when
// unconverted opcodes stand one, two or three bytes before it in a pattern
// the encoder avoids, and when one stands close enough that its operand
// bytes overlap, the result must also keep that operand byte plausible, or
// it is adjusted once more. The state carries over between stretches.
//
// ARM: a BL instruction (condition "always", top byte EB) holds a 24-bit
// word offset; the encoder made it absolute from the instruction's address
// plus 8, and decoding makes it relative again. Instructions are 4-byte
// aligned from the start of the block.
#include "archive/decoders/Bcj.h"

#include <algorithm>

namespace orv {

std::size_t BranchConverter::Decode(std::uint8_t* data, std::size_t size) {
  return kind_ == Kind::kX86 ? DecodeX86(data, size) : DecodeArm(data, size);
}

std::size_t BranchConverter::DecodeX86(std::uint8_t* data, std::size_t size) {
  // Indexed by the unconverted opcodes 1..3 bytes back (bit k-1 for k bytes
  // back): whether an opcode after that pattern may be converted, and which
  // operand byte of the earlier opcode overlaps this one's result.
  static constexpr bool kConvertible[8] = {true, true, true, false, true, false, false, false};
  static constexpr unsigned kOverlapByte[8] = {0, 1, 2, 2, 3, 3, 3, 3};
  auto plausible = [](std::uint8_t b) { return b == 0x00 || b == 0xFF; };

  std::int64_t last = -static_cast<std::int64_t>(since_last_);  // the last opcode, relative to data[0]
  std::size_t i = 0;
  while (i + 5 <= size) {
    if ((data[i] & 0xFE) != 0xE8) {
      ++i;
      continue;
    }
    const std::int64_t gap = static_cast<std::int64_t>(i) - last;
    last = static_cast<std::int64_t>(i);
    if (gap > 5) {
      recent_ = 0;
    } else {
      // Bits 3 and 7 are dropped before each step: a marker never travels
      // beyond three bytes, and the "plausible" flag (bit 4) of the opcode
      // before only survives as bit 5 and up, which blocks conversion.
      for (std::int64_t k = 0; k < gap; ++k) recent_ = (recent_ & 0x77) << 1;
    }
    const std::uint8_t high = data[i + 4];
    const unsigned pattern = recent_ >> 1;
    if (plausible(high) && pattern < 0x10 && kConvertible[pattern & 7]) {
      std::uint32_t value = static_cast<std::uint32_t>(data[i + 1]) | static_cast<std::uint32_t>(data[i + 2]) << 8 |
                            static_cast<std::uint32_t>(data[i + 3]) << 16 | static_cast<std::uint32_t>(high) << 24;
      const std::uint32_t end_address = address_ + static_cast<std::uint32_t>(i) + 5;
      std::uint32_t target;
      for (;;) {
        target = value - end_address;
        // recent_ has bit 0 clear here, so a non-zero value means a pattern
        // of 1..7 and an overlap byte of 1..3.
        if (recent_ == 0) break;
        const unsigned shift = 24 - 8 * kOverlapByte[pattern];
        if (!plausible(static_cast<std::uint8_t>(target >> shift))) break;
        value = target ^ ((std::uint32_t{1} << (shift + 8)) - 1);
      }
      // Only 25 bits of address survive; the top byte repeats bit 24.
      data[i + 1] = static_cast<std::uint8_t>(target);
      data[i + 2] = static_cast<std::uint8_t>(target >> 8);
      data[i + 3] = static_cast<std::uint8_t>(target >> 16);
      data[i + 4] = ((target >> 24) & 1) != 0 ? 0xFF : 0x00;
      i += 5;
      recent_ = 0;
    } else {
      ++i;
      recent_ |= 1;
      if (plausible(high)) recent_ |= 0x10;
    }
  }
  since_last_ = static_cast<std::uint64_t>(std::min<std::int64_t>(static_cast<std::int64_t>(i) - last, 6));
  address_ += static_cast<std::uint32_t>(i);
  return i;
}

std::size_t BranchConverter::DecodeArm(std::uint8_t* data, std::size_t size) {
  std::size_t i = 0;
  for (; i + 4 <= size; i += 4) {
    if (data[i + 3] != 0xEB) continue;
    std::uint32_t value = (static_cast<std::uint32_t>(data[i]) | static_cast<std::uint32_t>(data[i + 1]) << 8 |
                           static_cast<std::uint32_t>(data[i + 2]) << 16)
                          << 2;
    value = (value - (address_ + static_cast<std::uint32_t>(i) + 8)) >> 2;
    data[i] = static_cast<std::uint8_t>(value);
    data[i + 1] = static_cast<std::uint8_t>(value >> 8);
    data[i + 2] = static_cast<std::uint8_t>(value >> 16);
  }
  address_ += static_cast<std::uint32_t>(i);
  return i;
}

}  // namespace orv
