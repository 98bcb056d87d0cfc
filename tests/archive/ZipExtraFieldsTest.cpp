// The zip64 extended information as ReadEntryFields takes it: only the
// values the central header defers are present, in a fixed order, and a
// block that does not hold one the header needs is refused; other blocks
// around it and blocks cut short by the field's end are stepped over.
#include "archive/ZipExtraFields.h"

#include <gtest/gtest.h>

#include "tests/support/ZipBuilder.h"

namespace orv {
namespace {

using testing::Bytes;
using testing::ExtraBlock;
using testing::Put32;
using testing::Put64;

constexpr std::uint32_t kDefer = 0xFFFFFFFF;

Bytes Values64(std::initializer_list<std::uint64_t> values, std::initializer_list<std::uint32_t> tail = {}) {
  Bytes out;
  for (std::uint64_t v : values) Put64(out, v);
  for (std::uint32_t v : tail) Put32(out, v);
  return out;
}

Bytes WithoutLastByte(Bytes b) {
  b.pop_back();
  return b;
}

Bytes Concat(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(ZipExtraFieldsTest, Zip64FieldHoldsExactlyTheDeferredValuesInOrder) {
  struct Case {
    const char* what;
    std::uint32_t uncompressed, compressed, offset;
    std::uint16_t disk;
    Bytes extra;
    bool ok;
    EntryFields expected;
  } cases[] = {
      {"nothing deferred, no block", 10, 20, 30, 0, {}, true, {10, 20, 30, 0}},
      {"nothing deferred, a block is ignored", 10, 20, 30, 0, ExtraBlock(1, Values64({1, 2, 3})), true,
       {10, 20, 30, 0}},
      {"all three", kDefer, kDefer, kDefer, 0, ExtraBlock(1, Values64({0x100000000, 0x200000000, 0x300000000})),
       true, {0x100000000, 0x200000000, 0x300000000, 0}},
      {"the offset alone comes first", 10, 20, kDefer, 0, ExtraBlock(1, Values64({0x300000000})), true,
       {10, 20, 0x300000000, 0}},
      {"compressed size and disk", 10, kDefer, 30, 0xFFFF, ExtraBlock(1, Values64({0x200000000}, {7})), true,
       {10, 0x200000000, 30, 7}},
      {"behind another block", kDefer, 20, 30, 0,
       Concat(ExtraBlock(0x5455, Bytes(5, 9)), ExtraBlock(1, Values64({0x100000000}))), true,
       {0x100000000, 20, 30, 0}},
      {"no block", kDefer, 20, 30, 0, ExtraBlock(0x5455, Bytes(5, 9)), false, {kDefer, 20, 30, 0}},
      {"block too short for the offset", kDefer, kDefer, kDefer, 0, ExtraBlock(1, Values64({1, 2})), false,
       {kDefer, kDefer, kDefer, 0}},
      {"block too short for the disk", kDefer, 20, 30, 0xFFFF, ExtraBlock(1, Values64({1}, {})), false,
       {kDefer, 20, 30, 0xFFFF}},
      {"block claiming more than the field holds", kDefer, 20, 30, 0,
       WithoutLastByte(ExtraBlock(1, Values64({1}))), false,
       {kDefer, 20, 30, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CentralFileHeader header;
    header.UncompressedSize = c.uncompressed;
    header.CompressedSize = c.compressed;
    header.LocalHeaderOffset = c.offset;
    header.DiskNumberStart = c.disk;
    EntryFields fields;
    EXPECT_EQ(ReadEntryFields(header, c.extra, fields), c.ok);
    EXPECT_EQ(fields.UncompressedSize, c.expected.UncompressedSize);
    EXPECT_EQ(fields.CompressedSize, c.expected.CompressedSize);
    EXPECT_EQ(fields.LocalHeaderOffset, c.expected.LocalHeaderOffset);
    EXPECT_EQ(fields.DiskNumberStart, c.expected.DiskNumberStart);
  }
}

}  // namespace
}  // namespace orv
