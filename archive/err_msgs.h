// How the extraction component reports failures: every failure carries the
// number of a string resource (the catalogue in resources/messages.txt), and
// code names messages only through the constants below. RaiseError reports
// through OnError and throws E_RAISE; ReportError only reports, and keeps
// quiet while the running component is being cancelled.
//
// EInOutError stands for the runtime's I/O error: a read or write of an open
// file that fails outright (not a short count). The run absorbs it like any
// other exception; outside a run it leaves the ArchiveFile/ArcType setters.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace orv {

class TZipCommon;

namespace msg {
constexpr int kBadFileHeader = 25108;            // "Bad file header"
constexpr int kBadBlock = 25109;                 // "Bad block"
constexpr int kInvalidCode = 25121;              // "Invalid code encountered"
constexpr int kErrorWritingFile = 25136;         // "Error writing to file"
constexpr int kErrorClosingFile = 25137;         // "Error closing file"
constexpr int kIncompleteCodeSet = 25138;        // "Incomplete code set"
constexpr int kFileFailsCrc = 25151;             // "File fails CRC check"
constexpr int kNotAccessible = 25156;            // "is not accessible." (drive prompt text)
constexpr int kErrorOpeningFile = 25235;         // "Error opening file"
constexpr int kHeaderIdError = 25238;            // "Header ID error"
constexpr int kUnsupportedArchiveType = 25242;   // "Invalid or unsupported archive type for this operation"
constexpr int kInvalidFileName = 25243;          // "Invalid file name"
constexpr int kInconsistentLocalHeader = 25248;  // "Inconsistant local header"
constexpr int kOutOfMemory = 25253;              // "Out of memory"
constexpr int kAmbiguousShannonFano = 25292;     // "Ambiguous Shannon-Fano decode tree encountered"
constexpr int kStackOverflow = 25297;            // "Stack overflow"
constexpr int kUnsupportedMethod = 25301;        // "Unsupported compression method"
constexpr int kDecoderMemoryLimit = 25302;       // "Decoder needs more memory than allowed"
constexpr int kInvalidPassword = 26517;          // "Invalid password"
constexpr int kPasswordFailed = 26522;           // "Password failed"

// Every number above, for code that walks the catalogue.
inline constexpr int kAll[] = {kBadFileHeader, kBadBlock, kInvalidCode, kErrorWritingFile, kErrorClosingFile,
                               kIncompleteCodeSet, kFileFailsCrc, kNotAccessible, kErrorOpeningFile,
                               kHeaderIdError, kUnsupportedArchiveType, kInvalidFileName,
                               kInconsistentLocalHeader, kOutOfMemory, kAmbiguousShannonFano, kStackOverflow,
                               kUnsupportedMethod, kDecoderMemoryLimit, kInvalidPassword, kPasswordFailed};
}  // namespace msg

// The text of message `number` from the program's string table; empty when
// the catalogue has no such number.
std::string MessageText(int number);

// The component's exception: its what() is the text of its message number.
class E_RAISE : public std::runtime_error {
 public:
  explicit E_RAISE(int number);
  int Number() const { return number_; }

 private:
  int number_;
};

// The runtime's I/O error, with the system's error code.
class EInOutError : public std::runtime_error {
 public:
  EInOutError(const std::string& what, std::uint32_t error_code)
      : std::runtime_error(what), ErrorCode(error_code) {}
  std::uint32_t ErrorCode;
};

// Calls component->OnError (when assigned) with (component, FN, MsgEx, "0",
// number), then throws E_RAISE(number). FN is passed unchanged; MsgEx, empty
// but for a few reports, adds what the number alone cannot say.
[[noreturn]] void RaiseError(TZipCommon* component, const std::string& FN, int number,
                             const std::string& MsgEx = {});

// Calls component->OnError (when assigned) with (component, the file-name
// part of FN, "", "0", number), unless the running component (OrvGbls) has
// Cancel set. Never throws on its own.
void ReportError(TZipCommon* component, const std::string& FN, int number);

}  // namespace orv
