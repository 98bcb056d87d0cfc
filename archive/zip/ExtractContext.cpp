// Input buffer, byte reader, output window, CRC-32 and stored copy of one
// extraction. See ExtractContext.h for the contract; the comments here say
// why each step is where it is.
#include "archive/zip/ExtractContext.h"


namespace orv {

namespace {

// Eight tables of the reflected polynomial, built at compile time. Table 0
// is the classic byte-at-a-time table; table k gives a byte's contribution to
// the register k bytes further on, so eight bytes fold in with eight
// independent lookups instead of a chain of eight dependent ones.
struct CrcTables {
  std::uint32_t t[8][256];
  constexpr CrcTables() : t{} {
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[0][n] = c;
    }
    for (std::uint32_t n = 0; n < 256; ++n) {
      for (int k = 1; k < 8; ++k) t[k][n] = t[0][t[k - 1][n] & 0xFF] ^ (t[k - 1][n] >> 8);
    }
  }
};

constexpr CrcTables kCrc;

}  // namespace

void UpdateCRC32(const std::uint8_t* buffer, std::int32_t length, std::uint32_t& crc) {
  std::uint32_t c = crc;
  const std::uint8_t* p = buffer;
  for (; length >= 8; length -= 8, p += 8) {
    // Little-endian load of eight bytes; the register covers the first four.
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    v ^= c;
    c = kCrc.t[7][v & 0xFF] ^ kCrc.t[6][(v >> 8) & 0xFF] ^ kCrc.t[5][(v >> 16) & 0xFF] ^
        kCrc.t[4][(v >> 24) & 0xFF] ^ kCrc.t[3][(v >> 32) & 0xFF] ^ kCrc.t[2][(v >> 40) & 0xFF] ^
        kCrc.t[1][(v >> 48) & 0xFF] ^ kCrc.t[0][v >> 56];
  }
  for (; length > 0; --length, ++p) c = kCrc.t[0][(c ^ *p) & 0xFF] ^ (c >> 8);
  crc = c;
}

std::uint8_t ProgressPercentOf(std::int64_t done, std::int64_t total) {
  if (total < 1) return 0;
  // Exact rational rounding, halves to even: no floating-point surprises at
  // the .5 boundaries.
  std::int64_t num = done * 100;
  std::int64_t q = num / total;
  std::int64_t r = num % total;
  if (2 * r > total || (2 * r == total && (q & 1))) ++q;
  if (q > 100) q = 100;
  if (q < 0) q = 0;
  return static_cast<std::uint8_t>(q);
}

ExtractContext::ExtractContext(ExtractHost& h, const bool& cancel) : host(h), Cancel(cancel) {}

void ExtractContext::BeginEntry(std::int64_t compressed_size, std::int64_t uncompressed_size, bool encrypted,
                                std::uint8_t progress_step) {
  InBuf.assign(kBlockAllocSize, 0);
  OutWindow.assign(kBlockAllocSize, 0);
  Encrypted = encrypted;
  RunningCRC = 0xFFFFFFFF;
  InPos = 0;
  InCount = 0;
  OutCount = 0;
  WindowPos = 0;
  FirstRead = true;
  CompressedSize = compressed_size;
  UncompressedSize = uncompressed_size;
  BytesLeft = compressed_size;
  StepBytes = progress_step * BytesLeft / 100;
  if (StepBytes == 0) StepBytes = BytesLeft;
}

void ExtractContext::EndEntry() {
  InBuf = {};
  OutWindow = {};
  Dictionary = {};
}

void ExtractContext::Refill() {
  std::int32_t want = BytesLeft < kInBufSize ? static_cast<std::int32_t>(BytesLeft) : kInBufSize;
  std::int32_t got = want > 0 ? host.ReadArchive(InBuf.data(), want) : 0;
  InCount = got > 0 ? got : 0;
  if (Encrypted) Keys.DecryptBuffer(InBuf.data(), InCount);
  InPos = 0;
}

int ExtractContext::ReadInputByte() {
  if (InPos >= InCount) Refill();
  if (InCount == 0) {
    BytesLeft = 0;
    InPos = 0;
    return -1;
  }
  return InBuf[InPos++];
}

void ExtractContext::FlushWindow() {
  if (WindowPos <= 0) return;
  std::int32_t count = WindowPos;
  if (!host.WriteSink(OutWindow.data(), count)) host.RaiseError(25136);  // "Error writing to file"
  UpdateCRC32(OutWindow.data(), count, RunningCRC);
  WindowPos = 0;
}

void ExtractContext::ReportProgress() {
  ProgressPercent = ProgressPercentOf(CompressedSize - BytesLeft, CompressedSize);
  host.NotifyProgress(ProgressPercent);
}

void ExtractContext::CopyStored() {
  while (BytesLeft > 0) {
    ReadInputByte();  // refills InBuf; the byte itself is written with the block
    if (InCount < 1) {
      BytesLeft = 0;
    } else {
      InPos = static_cast<std::uint16_t>(InCount);
      std::int32_t count = InCount;
      if (!host.WriteSink(InBuf.data(), count)) host.RaiseError(25136);  // "Error writing to file"
      UpdateCRC32(InBuf.data(), InCount, RunningCRC);
      BytesLeft -= InCount;
    }
    if (StepBytes > 0 && BytesLeft % StepBytes == 0) ReportProgress();
  }
}

}  // namespace orv
