// XXH64, the 64-bit hash whose low 32 bits a Zstandard frame may carry as
// its content checksum. Streaming: the frame decoder feeds its output in the
// large pieces it writes, and the hash is taken when the frame ends.
#pragma once

#include <cstddef>
#include <cstdint>

namespace orv {

class Xxh64 {
 public:
  explicit Xxh64(std::uint64_t seed = 0) { Reset(seed); }
  void Reset(std::uint64_t seed = 0);
  void Update(const std::uint8_t* data, std::size_t size);
  // The hash of everything fed since the last Reset; the state stays as it is.
  std::uint64_t Digest() const;

 private:
  std::uint64_t acc_[4];
  std::uint64_t seed_ = 0;
  std::uint64_t total_ = 0;
  std::uint8_t pending_[32];  // the start of a 32-byte stripe not yet complete
  std::size_t pending_size_ = 0;
};

}  // namespace orv
