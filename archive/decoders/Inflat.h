// Inside the inflate decoder: the Huffman lookup tables, the list through
// which every table block of an entry is released, and the table builder.
// Only Inflat.cpp and the decoder's tests include this; the rest of the
// component calls Inflate (Decoders.h).
//
// A table is an array of 2^w slots indexed by the next w bits of the input,
// lowest bit first. Codes longer than a table's width continue in a
// sub-table that the slot links to. Sub-tables are addressed by slot index
// into the table list rather than by pointer, so the list may grow while a
// table is built without invalidating anything.
#pragma once

#include <cstdint>
#include <vector>

#include "archive/zip/ExtractContext.h"

namespace orv {

// Values of THuffmanEntry::Op besides 0..16 (extra bits of a length or
// distance code; Deflate64 has 14 and 16) and 19..34 (link to a sub-table
// of Op - kOpLiteral bits).
constexpr std::uint8_t kOpMaxExtra = 16;
constexpr std::uint8_t kOpEndOfBlock = 17;
constexpr std::uint8_t kOpLiteral = 18;
constexpr std::uint8_t kOpInvalid = 99;

struct THuffmanEntry {
  std::uint8_t Op = kOpInvalid;
  std::uint8_t Bits = 0;     // bits to drop: the code's rest at this level, or for a link the holding table's width
  std::uint16_t Value = 0;   // literal byte, base length or base distance
  std::uint32_t Link = 0;    // links only: first slot of the sub-table in the table list
};

// Every table block allocated while an entry is decoded. Blocks are never
// released one by one: Release drops all of them at once.
class HuffmanTableBlocks {
 public:
  // Appends a block of `slots` invalid slots and returns the index of its
  // first slot. Raises "Out of memory" through `host` when it cannot.
  std::uint32_t Allocate(ExtractHost& host, std::uint32_t slots);
  void Release();
  std::size_t BlockCount() const { return blocks_; }
  // Valid until the next Allocate.
  const THuffmanEntry* Slots() const { return slots_.data(); }
  THuffmanEntry* Slots() { return slots_.data(); }

 private:
  std::vector<THuffmanEntry> slots_;
  std::size_t blocks_ = 0;
};

constexpr std::int32_t kNoTable = -1;

// A root table and the lookup width that belongs to it. An empty code set
// (every length 0) has no table and width 0.
struct HuffmanTable {
  std::int32_t Root = kNoTable;
  unsigned Bits = 0;
};

// Results of BuildHuffmanTable.
constexpr int kCodeComplete = 0;
constexpr int kCodeIncomplete = 1;
constexpr int kCodeOverSubscribed = 2;

// Builds the lookup tables of a canonical Huffman code from `count` code
// lengths (0 = unused, at most 16). Symbols below `simple_count` are
// literals (below 256) or the end-of-block code; symbol simple_count + k
// takes base[k] and extra[k], and is invalid when k >= base_count.
// `requested_bits` is the wished root width; `table` receives the root and
// the width actually used. Returns kCodeComplete, kCodeIncomplete (a lone
// code of length 1 counts as complete) or kCodeOverSubscribed; the tables
// are built for the first two. Code space left over decodes as kOpInvalid.
int BuildHuffmanTable(HuffmanTableBlocks& list, ExtractHost& host, const std::uint8_t* lengths, unsigned count,
                      unsigned simple_count, const std::uint16_t* base, const std::uint8_t* extra,
                      unsigned base_count, unsigned requested_bits, HuffmanTable& table);

// The tables of one entry: the list that owns every block, and the cached
// tables of the fixed code (built at the first fixed block, dropped by any
// release).
struct InflateTables {
  HuffmanTableBlocks HuffmanTableList;
  HuffmanTable FixedLiteralTable;
  HuffmanTable FixedDistanceTable;
  unsigned FixedLiteralBits = 7;
  unsigned FixedDistanceBits = 5;
};

// Releases every table block and forgets the fixed tables.
void FreeHuffmanTables(InflateTables& tables);

}  // namespace orv
