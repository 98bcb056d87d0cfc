// Password test and search of an encrypted entry. The order of the search is
// what makes an archive with one shared password cheap: the first encrypted
// entry finds it (list or prompt), and every later one passes the very first
// test with the remembered password.
#include "archive/zip/PasswordSearch.h"

namespace orv {

namespace {

constexpr int kMaxPrompts = 3;

// A password's length and the list's count are byte-sized in the cipher's
// world: 256 characters feed none of them, 257 feed one.
std::string_view KeyBytesOf(std::string_view password) { return password.substr(0, password.size() % 256); }

}  // namespace

bool CheckCryptHeader(CryptWorkBlock& block, int header_length, std::uint16_t flags, std::string_view password,
                      std::uint32_t dos_date_time, std::uint32_t crc32, ZipKeys& keys) {
  if (password.empty()) return false;
  keys.InitKeys(KeyBytesOf(password));
  for (int i = 0; i < header_length; ++i) {
    std::uint8_t c = static_cast<std::uint8_t>(block[static_cast<std::size_t>(12 + i)] ^ keys.DecryptByte());
    keys.UpdateKeys(c);
    block[static_cast<std::size_t>(i)] = c;
  }
  // The creator wrote one byte of something it knew before the data: the
  // high byte of the CRC, or of the file time when the CRC came only after
  // the data (bit 3, a data descriptor follows).
  std::uint8_t check = block[static_cast<std::size_t>(header_length - 1)];
  std::uint8_t expected = (flags & 0x0008) != 0 ? static_cast<std::uint8_t>((dos_date_time >> 8) & 0xFF)
                                                 : static_cast<std::uint8_t>(crc32 >> 24);
  return check == expected;
}

PasswordOutcome FindPassword(const std::array<std::uint8_t, kCryptHeaderSize>& header, PasswordSearch& search,
                             ZipKeys& keys) {
  CryptWorkBlock block{};
  for (int i = 0; i < kCryptHeaderSize; ++i) {
    block[static_cast<std::size_t>(i)] = header[static_cast<std::size_t>(i)];
    block[static_cast<std::size_t>(12 + i)] = header[static_cast<std::size_t>(i)];
  }
  return FindPassword(search, [&](const CryptCheckValues& v, const std::string& password) {
    return CheckCryptHeader(block, kCryptHeaderSize, v.flags, password, v.dos_date_time, v.crc32, keys);
  });
}

PasswordOutcome FindPassword(PasswordSearch& search, const PasswordTest& test) {
  std::string& remembered = *search.remembered;
  PasswordOutcome outcome;
  outcome.password_ok = test(search.central, remembered);
  if (outcome.password_ok) return outcome;

  std::vector<std::string>& list = *search.passwords;
  const std::size_t tried = list.size() % 256;
  for (std::size_t i = 0; i < tried && !outcome.password_ok; ++i) {
    remembered = list[i];
    outcome.password_ok = test(search.local, remembered);
  }
  if (outcome.password_ok || !search.prompt) return outcome;

  for (int asked = 0; asked < kMaxPrompts; ++asked) {
    bool try_again = outcome.extract;
    search.prompt(remembered, try_again);
    outcome.extract = try_again;
    if (!try_again) break;
    outcome.password_ok = test(search.local, remembered);
    if (outcome.password_ok) {
      list.insert(list.begin(), remembered);
      break;
    }
    remembered.clear();
    if (search.report_invalid) search.report_invalid();
  }
  return outcome;
}

}  // namespace orv
