// The branch converters of xz's filter chains for executables (x86 and
// ARM), in the decoding direction: they turn the absolute addresses the
// encoder wrote into call and branch instructions back into the relative
// ones of the original code.
//
// A converter sees the block's output in stretches; a stretch's last few
// bytes may belong to an instruction that the next stretch completes, so
// Decode says how many bytes it has settled and the caller hands the rest
// in again, followed by more. At the end of the block the unsettled bytes
// are left as they are.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orv {

class BranchConverter {
 public:
  enum class Kind { kX86, kArm };

  // `start`: the filter's start offset (its optional property), the address
  // the block's first byte is taken to have.
  BranchConverter(Kind kind, std::uint32_t start) : kind_(kind), address_(start) {}

  // Converts [data, data + size) in place as far as it can be decided and
  // returns how many leading bytes are final.
  std::size_t Decode(std::uint8_t* data, std::size_t size);

 private:
  std::size_t DecodeX86(std::uint8_t* data, std::size_t size);
  std::size_t DecodeArm(std::uint8_t* data, std::size_t size);

  Kind kind_;
  std::uint32_t address_;  // address of data[0] in the next Decode
  // x86 only: `recent_` keeps, bit k for k+1 bytes before the last E8/E9
  // opcode seen, whether an unconverted opcode stood there (bits 0..2) and
  // (bit 4) whether the last one was followed by a plausible high byte;
  // `since_last_` is how far back that opcode lies from data[0].
  std::uint32_t recent_ = 0;
  std::uint64_t since_last_ = 6;
};

}  // namespace orv
