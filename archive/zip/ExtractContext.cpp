// Input buffer, byte reader, output window and stored copy of one
// extraction (the CRC-32 is in Crc32.cpp). See ExtractContext.h for the
// contract; the comments here say why each step is where it is.
#include "archive/zip/ExtractContext.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "archive/err_msgs.h"

namespace orv {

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
  CheckFailed = false;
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
  if (DecoderMemory != 0) {
    DecoderMemory = 0;
    host.HoldDecoderMemory(0);
  }
}

void ExtractContext::Refill() {
  std::int32_t want = BytesLeft < kInBufSize ? static_cast<std::int32_t>(BytesLeft) : kInBufSize;
  std::int32_t got = want > 0 ? host.ReadArchive(InBuf.data(), want) : 0;
  InCount = got > 0 ? got : 0;
  if (Encrypted) (Decryption != nullptr ? *Decryption : Keys).DecryptBuffer(InBuf.data(), InCount);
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

std::int32_t ExtractContext::ReadCompressedBlock(std::uint8_t* dst, std::int32_t max) {
  std::int32_t done = 0;
  while (done < max) {
    // ReadCompressedByte reports before each byte whose BytesLeft is a
    // multiple of StepBytes; a block stops at every such byte so that the
    // reports fall where they would.
    if (StepBytes > 0 && BytesLeft % StepBytes == 0) ReportProgress();
    if (Cancel) BytesLeft = 0;
    if (BytesLeft < 1) {
      InCount = 0;
      break;
    }
    if (InPos >= InCount) {
      Refill();
      if (InCount == 0) {
        BytesLeft = 0;
        InPos = 0;
        break;
      }
    }
    std::int64_t to_step = StepBytes > 0 ? (BytesLeft % StepBytes == 0 ? StepBytes : BytesLeft % StepBytes) : BytesLeft;
    std::int64_t n = std::min<std::int64_t>({max - done, InCount - InPos, BytesLeft, to_step});
    std::memcpy(dst + done, InBuf.data() + InPos, static_cast<std::size_t>(n));
    InPos = static_cast<std::uint16_t>(InPos + n);
    BytesLeft -= n;
    done += static_cast<std::int32_t>(n);
  }
  return done;
}

void ExtractContext::WriteBlock(const std::uint8_t* data, std::size_t count) {
  FlushWindow();
  while (count > 0) {
    // The sink takes 32-bit counts.
    std::int32_t n = static_cast<std::int32_t>(std::min<std::size_t>(count, std::size_t{1} << 30));
    std::int32_t written = n;
    if (!host.WriteSink(data, written)) host.RaiseError(msg::kErrorWritingFile);
    UpdateCRC32(data, n, RunningCRC);
    OutCount += n;
    data += n;
    count -= static_cast<std::size_t>(n);
  }
}

std::string DecoderMemoryDetail(std::uint64_t asked, std::uint64_t limit) {
  // MiB rounded up, so that a size just over the limit never reads as equal
  // to it.
  const auto mib = [](std::uint64_t bytes) { return std::to_string((bytes >> 20) + ((bytes & 0xFFFFF) != 0)); };
  return std::to_string(asked) + " bytes asked (" + mib(asked) + " MiB), " + std::to_string(limit) +
         " allowed (" + mib(limit) + " MiB)";
}

void ExtractContext::ReserveDecoderMemory(std::uint64_t bytes) {
  if (bytes > MaxDecoderMemory) {
    host.RaiseErrorWith(msg::kDecoderMemoryLimit, DecoderMemoryDetail(bytes, MaxDecoderMemory));
  }
  host.HoldDecoderMemory(bytes);
  DecoderMemory = bytes;
}

}  // namespace orv
