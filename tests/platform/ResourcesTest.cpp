// The program's own resources: the RCDATA blob and string table that
// tests/platform/pe_fixture.cmake embeds in this test program through
// vr_add_rcdata and vr_add_string_table, found by name and by number. On
// Windows they are the executable's real resources.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/Windows.h"
#include "tests/support/BackEnd.h"

namespace {

using namespace win;

TEST(Resources, RcDataIsFoundByNameWithoutRegardToCaseAndHoldsTheFileBytes) {
  const std::string expected("embedded\0bytes\xff\n", 16);
  for (const char* name : {"ResourceTestBlob", "RESOURCETESTBLOB", "resourcetestblob"}) {
    HRSRC found = FindResourceA(nullptr, name, RT_RCDATA);
    ASSERT_NE(found, nullptr) << name;
    const void* bytes = LockResource(LoadResource(nullptr, found));
    ASSERT_NE(bytes, nullptr);
    ASSERT_EQ(SizeofResource(nullptr, found), expected.size());
    EXPECT_EQ(std::memcmp(bytes, expected.data(), expected.size()), 0);
  }
}

TEST(Resources, MissingRcDataOrOtherTypeIsNotFound) {
  EXPECT_EQ(FindResourceA(nullptr, "RCDATA_404", RT_RCDATA), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_NAME_NOT_FOUND);
  // The program holds no bitmaps (it does hold RCDATA, strings and, on
  // Windows, its manifest).
  const char* rt_bitmap = reinterpret_cast<const char*>(static_cast<std::uintptr_t>(2));
  EXPECT_EQ(FindResourceA(nullptr, "ResourceTestBlob", rt_bitmap), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_RESOURCE_TYPE_NOT_FOUND);
}

TEST(Resources, StringsByNumberComeFromTheCompiledTable) {
  struct Case {
    UINT id;
    int buffer_max;
    const char* expected;
  };
  const Case cases[] = {
      {101, 256, "Bad file header"},
      {102, 256, "is not accessible."},
      // Taken literally: UTF-8, list and bracket characters, backslashes, quotes.
      {7, 256, "Grüße; [semicolon] and \\backslash\\ \"quoted\""},
      {65535, 256, "   padded   "},
      // Cut to buffer_max - 1 bytes, never in the middle of a character:
      // "Gr" then the two bytes of ü would need 4 bytes plus the zero.
      {101, 4, "Bad"},
      {7, 4, "Gr"},
      {7, 5, "Grü"},
      {101, 1, ""},
      // Absent ids.
      {103, 256, ""},
      {8, 256, ""},
  };
  for (const Case& c : cases) {
    char buffer[256];
    std::memset(buffer, 'x', sizeof buffer);
    int copied = LoadStringA(nullptr, c.id, buffer, c.buffer_max);
    EXPECT_STREQ(buffer, c.expected) << c.id << " max " << c.buffer_max;
    EXPECT_EQ(copied, static_cast<int>(std::strlen(c.expected))) << c.id << " max " << c.buffer_max;
  }
}

TEST(Resources, LoadStringRefusesAMissingBufferOrAnUnknownModule) {
  char buffer[8] = "keep";
  EXPECT_EQ(LoadStringA(nullptr, 101, nullptr, 8), 0);
  EXPECT_EQ(LoadStringA(nullptr, 101, buffer, 0), 0);
  EXPECT_STREQ(buffer, "keep");
  int not_a_module = 0;
  EXPECT_EQ(LoadStringA(reinterpret_cast<HINSTANCE>(&not_a_module), 1, buffer, 8), 0);
  // Windows looks for the string table in whatever is there and reports
  // ERROR_RESOURCE_DATA_NOT_FOUND; the emulated machine knows its modules.
  EXPECT_EQ(GetLastError(), win::testing::kOnWindows ? 1812u : ERROR_INVALID_HANDLE);
  EXPECT_EQ(FreeLibrary(reinterpret_cast<HMODULE>(&not_a_module)), FALSE);
}

}  // namespace
