// The password side of the traditional ZIP encryption: the test of one
// password against an entry's 12-byte encryption header, and the search that
// the extraction run makes for an encrypted entry (the password that worked
// last, then the Passwords list, then up to three prompts).
//
// The search knows nothing about components or archives: the run hands it the
// header bytes it read, the check values of both headers, the remembered
// password and the list by reference, and two callbacks for the prompt and
// the "Invalid password" report. That keeps the search testable on its own
// and keeps the password inside this procedure: nothing here logs or prints
// it. Passwords are used byte for byte; only their first (length mod 256)
// bytes reach the keys, and only the first (count mod 256) list entries are
// tried, because the lengths and counts this format was built around are
// single bytes.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "archive/zip/crypt.h"

namespace orv {

constexpr int kCryptHeaderSize = 12;

// Bytes 12 to 23 hold the encryption header as read from the archive; every
// test decrypts them afresh into bytes 0 to 11, so each starts from the
// stored bytes.
using CryptWorkBlock = std::array<std::uint8_t, 25>;

// The values of one header (central or local) that a password test reads.
struct CryptCheckValues {
  std::uint16_t flags = 0;           // general purpose flags; bit 3 picks the check byte
  std::uint32_t dos_date_time = 0;   // DOS time in the low half, date in the high half
  std::uint32_t crc32 = 0;
};

// Tests `password` against the header in `block`. An empty password fails
// without touching `keys`. On success `keys` stand right behind the header,
// ready to decrypt the entry's data.
// REQUIRES: header_length <= 12.
bool CheckCryptHeader(CryptWorkBlock& block, int header_length, std::uint16_t flags, std::string_view password,
                      std::uint32_t dos_date_time, std::uint32_t crc32, ZipKeys& keys);

struct PasswordSearch {
  CryptCheckValues central;              // the remembered password is tested with these
  CryptCheckValues local;                // list entries and answers are tested with these
  std::string* remembered = nullptr;     // lives through the run; updated by the search
  std::vector<std::string>* passwords = nullptr;  // an accepted answer is inserted at index 0
  // OnGetPassword, or empty when unassigned. Gets the password tried last (or
  // empty) and TryAgain true; sets TryAgain false to give up.
  std::function<void(std::string& password, bool& try_again)> prompt;
  // ReportError 26517 "Invalid password" for the entry at hand.
  std::function<void()> report_invalid;
};

struct PasswordOutcome {
  bool password_ok = false;  // the result of the last test made
  bool extract = true;       // false when the prompt was declined
};

// Runs the search over the 12 header bytes as read (`header`, a short read
// padded with zeros). `keys` end in the state of the last test.
PasswordOutcome FindPassword(const std::array<std::uint8_t, kCryptHeaderSize>& header, PasswordSearch& search,
                             ZipKeys& keys);

// The same search with another test of a password, for ciphers whose
// entries carry their own check (WinZip's AES verifier). The test is given
// the header values the search would use (central for the remembered
// password, local for the rest), which such a cipher may ignore.
using PasswordTest = std::function<bool(const CryptCheckValues& values, const std::string& password)>;
PasswordOutcome FindPassword(PasswordSearch& search, const PasswordTest& test);

}  // namespace orv
