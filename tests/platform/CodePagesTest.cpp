// OEM to ANSI (UTF-8) conversion for both OEM code pages, checked against
// the C library's converter where it has them, UTF-8 to UTF-16, and the
// comparison of ANSI texts without regard to case.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <iconv.h>
#endif

#include <string>

#include "platform/MachineRoot.h"
#include "platform/Windows.h"
#include "tests/support/BackEnd.h"
#include "tests/support/TempMachineRoot.h"

namespace win {
namespace {

using testing::MachineRootTest;

std::string AllHighBytes() {
  std::string bytes;
  for (int b = 0x80; b <= 0xFF; ++b) bytes += static_cast<char>(b);
  return bytes;
}

// What glibc's converter makes of `bytes`, or nullopt when it lacks the code page.
std::optional<std::string> Iconv(const char* code_page, const std::string& bytes) {
#ifdef _WIN32
  (void)code_page;
  (void)bytes;
  return std::nullopt;
#else
  iconv_t cd = ::iconv_open("UTF-8", code_page);
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  std::string in = bytes;
  std::string out(bytes.size() * 4, '\0');
  char* in_ptr = in.data();
  char* out_ptr = out.data();
  std::size_t in_left = in.size();
  std::size_t out_left = out.size();
  const std::size_t result = ::iconv(cd, &in_ptr, &in_left, &out_ptr, &out_left);
  ::iconv_close(cd);
  if (result == static_cast<std::size_t>(-1)) return std::nullopt;
  out.resize(out.size() - out_left);
  return out;
#endif
}

TEST_F(MachineRootTest, OemCodePage437ToUtf8) {
  EXPECT_EQ(OemToAnsi("\x81"), "\xC3\xBC");                        // ü
  EXPECT_EQ(OemToAnsi("Gr\x94\xE1" "e.txt"), "Gr\xC3\xB6\xC3\x9F" "e.txt");  // Größe
  EXPECT_EQ(OemToAnsi("plain/ascii\\name"), "plain/ascii\\name");
  char out[3 * 4 + 1];
  ASSERT_TRUE(OemToCharA("\x81\xC9\xE0", out));
  EXPECT_STREQ(out, "\xC3\xBC\xE2\x95\x94\xCE\xB1");  // ü ╔ α
  const std::optional<std::string> reference = Iconv("CP437", AllHighBytes());
  if (!reference) GTEST_SKIP() << "no CP437 converter to compare the whole table with";
  EXPECT_EQ(OemToAnsi(AllHighBytes()), *reference);
}

TEST_F(MachineRootTest, OemCodePage850FromTheSettings) {
  VR_ONLY_ON_THE_EMULATED_MACHINE("the machine's settings choose its OEM code page");
  machine::SetOemCodePage(850);
  EXPECT_EQ(OemToAnsi("\x81\x9B"), "\xC3\xBC\xC3\xB8");  // ü ø (437 has ¢ at 0x9B)
  const std::optional<std::string> reference = Iconv("CP850", AllHighBytes());
  if (!reference) GTEST_SKIP() << "no CP850 converter to compare the whole table with";
  EXPECT_EQ(OemToAnsi(AllHighBytes()), *reference);
}

TEST(CodePages, Utf8ToUtf16) {
  struct Case {
    std::string utf8;
    int length;  // -1: up to and including the terminating zero
    std::u16string expected;
  };
  const Case cases[] = {
      {"C:\\Start Menu", -1, std::u16string(u"C:\\Start Menu") + u'\0'},
      {"\xC3\xBC\xE2\x82\xAC", 5, u"\u00FC\u20AC"},
      {"\xF0\x9F\x98\x80", 4, u"\U0001F600"},     // a surrogate pair
      {"a\xFF" "b\xC3", 4, u"a\uFFFD" "b\uFFFD"},  // invalid and cut-off sequences
      {"\xC0\xAF", 2, u"\uFFFD\uFFFD"},           // an overlong '/' is no '/'
  };
  for (const Case& test : cases) {
    const int needed = MultiByteToWideChar(CP_UTF8, 0, test.utf8.c_str(), test.length, nullptr, 0);
    EXPECT_EQ(needed, static_cast<int>(test.expected.size()));
    std::u16string out(static_cast<std::size_t>(needed), u'?');
    EXPECT_EQ(MultiByteToWideChar(CP_ACP, 0, test.utf8.c_str(), test.length, out.data(), needed), needed);
    EXPECT_EQ(out, test.expected);
  }
  char16_t small[2];
  EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "abc", 3, small, 2), 0);
  EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
}

TEST(CodePages, CompareWithoutRegardToCase) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  const Case cases[] = {
      {"C:\\Program Files\\Velmora", "c:\\PROGRAM FILES\\velmora", 0},
      {"\xC3\x84rger \xD0\x96", "\xC3\xA4RGER \xD0\xB6", 0},  // Latin-1 and Cyrillic capitals
      {"", "", 0},
      {"C:\\Data", "C:\\Datum", -1},
      {"velmora", "VELMOR", 1},  // a longer text sorts after its beginning
      {"a", "B", -1},
      {"C:\\", "", 1},
  };
  for (const Case& test : cases) {
    const int order = lstrcmpiA(test.a, test.b);
    EXPECT_EQ((order > 0) - (order < 0), test.sign) << test.a << " / " << test.b;
    const int reverse = lstrcmpiA(test.b, test.a);
    EXPECT_EQ((reverse > 0) - (reverse < 0), -test.sign) << test.b << " / " << test.a;
  }
}

}  // namespace
}  // namespace win
