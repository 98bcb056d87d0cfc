// The input/output layer of one extraction: the 32 KB input buffer with its
// refill and on-the-fly decryption (by whichever EntryDecryption the run
// chose: the traditional keys or WinZip's AES), the byte reader that counts an entry's
// compressed bytes down and drives progress and cancellation, the bit-buffer
// operations of inflate, the 32 KB output window with its flush into the
// output file, the CRC-32 of everything written, and the copy loop of stored
// entries.
//
// All of it is the state of a single extraction, held in one context object
// that the run owns; the decoders read and write through it. The context does
// not know about archives or components: an ExtractHost supplies the archive
// bytes, takes the output and hears about progress and errors, so the run
// wires it to the open archive and the output file and a test wires it to
// memory. Fields keep the names the rest of the component uses for them and
// are public, so a decoder may take a fast path over them (for example read
// several bytes of InBuf at once) as long as what the host observes stays the
// same: progress at the same byte counts, the same flushes, the same errors.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "archive/zip/crypt.h"

namespace orv {

constexpr std::int32_t kInBufSize = 32768;     // valid bytes of InBuf at most
constexpr std::int32_t kWindowSize = 32768;    // bytes of OutWindow in use
constexpr std::int32_t kBlockAllocSize = 32770;
// The most memory one entry's decoder may take for its dictionary, window or
// model unless the host sets another limit: a declared size is checked
// against it before anything is allocated, so a hostile header cannot make
// the run allocate gigabytes.
constexpr std::uint64_t kDefaultMaxDecoderMemory = std::uint64_t{1} << 30;

// What the context needs from the outside world. The run implements it over
// the archive file and the output file; tests implement it over memory.
class ExtractHost {
 public:
  virtual ~ExtractHost() = default;
  // Reads up to `count` bytes of the archive at its current position into
  // `buffer`; returns the number read. An I/O error counts as 0 bytes.
  virtual std::int32_t ReadArchive(std::uint8_t* buffer, std::int32_t count) = 0;
  // The write sink: writes `count` bytes, sets `count` to the number written
  // and returns whether all of them were. May throw on an I/O error.
  virtual bool WriteSink(const std::uint8_t* buffer, std::int32_t& count) = 0;
  // ProgressProc: the entry has reached `percent`. May let the GUI run, which
  // may set the cancel flag.
  virtual void NotifyProgress(std::uint8_t percent) = 0;
  // ReportError with the current entry's name: reports and returns.
  virtual void ReportError(int message_number) = 0;
  // RaiseError with the current entry's name: reports, then throws E_RAISE.
  [[noreturn]] virtual void RaiseError(int message_number) = 0;
  // Sets the running component's Cancel flag through its setter (which lets
  // pending GUI messages run): a decoder's way to end the whole run.
  virtual void RequestCancel() = 0;
  // RaiseError with what the number alone cannot say (the size a decoder
  // asked for and the limit), for OnError's MsgEx. A host with no place for
  // it raises the number alone.
  [[noreturn]] virtual void RaiseErrorWith(int message_number, const std::string& MsgEx) {
    (void)MsgEx;
    RaiseError(message_number);
    std::abort();  // not reached: the compiler does not carry [[noreturn]] through the virtual call
  }
  // The entry's decoder is about to hold `bytes` of memory of its own in all
  // (a dictionary, window or model), already checked against the context's
  // MaxDecoderMemory; 0 when the entry ends. A host that bounds memory
  // across entries (the decoders ahead of the run) may wait here for room or
  // give the decoding up (DecodingAbandoned); a call that lowers the figure
  // never waits and never throws. The default bounds nothing.
  virtual void HoldDecoderMemory(std::uint64_t bytes) { (void)bytes; }
};

// The CRC-32 of ZIP (reflected polynomial 0xEDB88320). The register starts
// at 0xFFFFFFFF and the entry's CRC is its complement. A length <= 0 changes
// nothing.
void UpdateCRC32(const std::uint8_t* buffer, std::int32_t length, std::uint32_t& crc);

// The MsgEx of kDecoderMemoryLimit: "1610612736 bytes asked (1536 MiB),
// 1073741824 allowed (1024 MiB)".
std::string DecoderMemoryDetail(std::uint64_t asked, std::uint64_t limit);

// Round(done * 100 / total) with halves to even, capped at 100; 0 when
// total < 1.
std::uint8_t ProgressPercentOf(std::int64_t done, std::int64_t total);

class ExtractContext {
 public:
  // REQUIRES: host and cancel outlive the context.
  ExtractContext(ExtractHost& host, const bool& cancel);

  ExtractHost& host;
  const bool& Cancel;  // the running component's Cancel flag

  // --- Per-entry state, set by BeginEntry --------------------------------
  std::vector<std::uint8_t> InBuf;      // compressed (decrypted) bytes; InCount of them valid
  std::uint16_t InPos = 0;              // next byte of InBuf to deliver
  std::int32_t InCount = 0;             // valid bytes from the last refill
  bool Encrypted = false;               // decrypt InBuf at refill
  ZipKeys Keys;                         // cipher keys of a traditionally encrypted entry
  // The cipher that decrypts InBuf at refill when Encrypted; null means
  // Keys. Set by the run before BeginEntry, which leaves it alone.
  EntryDecryption* Decryption = nullptr;
  std::vector<std::uint8_t> OutWindow;  // decoded bytes not yet written; inflate's history
  std::int32_t WindowPos = 0;           // bytes held in OutWindow, 0..32768
  // Sizes and counts are 64-bit: a zip64 entry may hold more than 4 GB.
  std::int64_t OutCount = 0;            // bytes appended by PutWindowByte this entry
  std::uint32_t RunningCRC = 0xFFFFFFFF;
  std::uint8_t ProgressPercent = 0;     // last computed percentage
  std::int64_t CompressedSize = 0;      // the entry's compressed size (less 12 when encrypted)
  std::int64_t BytesLeft = 0;           // compressed bytes not yet delivered
  std::int64_t StepBytes = 0;           // compressed bytes between two progress reports
  std::int64_t UncompressedSize = 0;    // explode runs until OutCount reaches it
  // Set by a decoder whose own check of what it wrote failed (bzip2's block
  // or stream CRC, xz's block check, Zstandard's content checksum). The
  // bytes written may still sum to the entry's CRC-32, as when only the
  // stored check was damaged, so the entry's end check asks for this too.
  bool CheckFailed = false;

  // --- Bit reader and dictionary of the older methods ---------------------
  bool FirstRead = true;                // no byte fetched yet for this entry
  std::uint8_t CurrentByte = 0;         // bits of the current byte not yet handed out, next bit lowest
  std::uint8_t BitsLeft = 0;            // bits remaining in CurrentByte, 0..8
  std::int32_t LastFetched = 0;         // latest fetch; -1 once the input is exhausted
  std::vector<std::uint8_t> Dictionary; // circular history, 8192 bytes when allocated
  std::uint16_t DictionarySize = 0;     // 4096 or 8192
  std::uint16_t DictionaryPos = 0;      // where the next byte goes
  std::uint8_t ReduceState = 0;         // escape state of unreduce

  // --- Decoders with large state (LZMA, xz, bzip2, Zstandard, PPMd) ----------
  std::uint64_t MaxDecoderMemory = kDefaultMaxDecoderMemory;  // limit of ReserveDecoderMemory
  std::uint64_t DecoderMemory = 0;  // what the entry's decoder declared last; 0 after EndEntry

  // Allocates the entry's buffers and resets the state above: RunningCRC to
  // 0xFFFFFFFF, positions and counts to 0, CheckFailed cleared, FirstRead set, BytesLeft to
  // `compressed_size` and StepBytes to progress_step * size / 100 (or the
  // whole size when that is 0).
  void BeginEntry(std::int64_t compressed_size, std::int64_t uncompressed_size, bool encrypted,
                  std::uint8_t progress_step);
  // Frees the entry's buffers and tells the host the decoder's memory is
  // given back. RunningCRC keeps its value for the end check.
  void EndEntry();

  // Next byte of the archive, refilling InBuf (and decrypting it) when it is
  // used up; -1 when the archive yields nothing more.
  int ReadInputByte();
  // Next compressed byte of the entry, or -1 at the end of its data or after
  // Cancel. Reports progress whenever BytesLeft is a multiple of StepBytes.
  inline int ReadCompressedByte();
  // Fills the bit buffer until it holds n bits; false after reporting "Bad
  // block" when the entry's data end first.
  inline bool NeedBits(unsigned n, std::uint32_t& bit_buffer, std::uint16_t& bit_count);
  static inline void DropBits(unsigned n, std::uint32_t& bit_buffer, std::uint16_t& bit_count);
  // Appends one byte to the output window; a full window is flushed.
  inline void PutWindowByte(std::uint8_t b);
  // Writes the first WindowPos bytes of OutWindow, folds them into the CRC
  // and empties the window. Raises "Error writing to file" on a failed write.
  void FlushWindow();
  // Computes ProgressPercent from the bytes consumed so far and calls the
  // host's NotifyProgress.
  void ReportProgress();
  // The copy loop of a stored entry: InBuf-sized blocks straight to the sink.
  void CopyStored();

  // Block-wise input and output for decoders that keep their own buffers and
  // dictionaries; the host observes exactly what the byte-wise operations
  // above would show it.
  //
  // Reads up to `max` compressed bytes into `dst` and returns how many (0 at
  // the end of the entry's data or after Cancel). Progress is reported at
  // the same byte counts as ReadCompressedByte reports it.
  std::int32_t ReadCompressedBlock(std::uint8_t* dst, std::int32_t max);
  // Writes `count` decoded bytes: flushes the window first, then the block
  // straight to the sink, folding it into the CRC and OutCount.
  void WriteBlock(const std::uint8_t* data, std::size_t count);
  // A decoder calls this with the memory it is about to allocate for a
  // declared dictionary, window or model: the whole of what it will hold
  // from then on, not an addition (a decoder that allocates anew for a
  // later block or stream calls again with its new total). Raises
  // kDecoderMemoryLimit, with MsgEx naming the size asked and the limit,
  // when `bytes` exceeds MaxDecoderMemory; otherwise passes the figure to
  // the host's HoldDecoderMemory, which may wait for room, and returns once
  // the decoder may allocate.
  void ReserveDecoderMemory(std::uint64_t bytes);

 private:
  void Refill();
};

// ---------------------------------------------------------------------------
// Hot paths, inline
// ---------------------------------------------------------------------------

inline int ExtractContext::ReadCompressedByte() {
  // StepBytes is 0 only for an entry without compressed bytes, which reports
  // no progress at all.
  if (StepBytes > 0 && BytesLeft % StepBytes == 0) ReportProgress();
  if (Cancel) BytesLeft = 0;
  if (BytesLeft < 1) {
    InCount = 0;
    return -1;
  }
  int b = ReadInputByte();
  --BytesLeft;
  return b;
}

inline bool ExtractContext::NeedBits(unsigned n, std::uint32_t& bit_buffer, std::uint16_t& bit_count) {
  while (bit_count < n) {
    int b = ReadCompressedByte();
    if (b < 0) {
      host.ReportError(25109);  // "Bad block"
      return false;
    }
    bit_buffer |= static_cast<std::uint32_t>(b) << bit_count;
    bit_count = static_cast<std::uint16_t>(bit_count + 8);
  }
  return true;
}

inline void ExtractContext::DropBits(unsigned n, std::uint32_t& bit_buffer, std::uint16_t& bit_count) {
  bit_buffer >>= n;
  bit_count = static_cast<std::uint16_t>(bit_count - n);
}

inline void ExtractContext::PutWindowByte(std::uint8_t b) {
  OutWindow[static_cast<std::size_t>(WindowPos)] = b;
  ++WindowPos;
  ++OutCount;
  if (WindowPos >= kWindowSize) FlushWindow();
}

}  // namespace orv
