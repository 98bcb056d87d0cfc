// The notes the installation run keeps of the component's reports: which
// reports make a failure of the whole archive, and that each file counts once
// with the first reason given for it, however the reports about it arrive.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "archive/err_msgs.h"
#include "setup/ExtractionNotes.h"

namespace setup {
namespace {

constexpr char kArchive[] = "C:\\Setup\\data.res";

// One report of the component: OnBegin, OnError or OnEnd.
struct Event {
  enum Kind { kBegin, kError, kEnd } kind;
  std::string FN;
  int ECode;
  bool CRC_PASS;
};
Event Begin(const std::string& FN) { return {Event::kBegin, FN, 0, true}; }
Event Error(const std::string& FN, int ECode) { return {Event::kError, FN, ECode, true}; }
Event End(const std::string& FN, bool CRC_PASS = true) { return {Event::kEnd, FN, 0, CRC_PASS}; }

TEST(ExtractionNotesTest, EachFileCountsOnceWithTheFirstReasonGivenForIt) {
  using orv::msg::kBadBlock;
  using orv::msg::kFileFailsCrc;
  const std::string a = "C:\\Velmora\\lang\\a.txt";
  struct Row {
    const char* what;
    std::vector<Event> events;
    int archive_error;
    int failed;
    std::string first;
    int reason;
  };
  const std::vector<Row> rows = {
      {"a sound run", {Begin(a), End(a)}, 0, 0, "", 0},
      {"the archive cannot be read", {Error(kArchive, orv::msg::kUnsupportedArchiveType)},
       orv::msg::kUnsupportedArchiveType, 0, "", 0},
      {"an empty archive name", {Error("", orv::msg::kInvalidFileName)}, orv::msg::kInvalidFileName, 0, "", 0},
      {"a CRC failure", {Begin(a), End(a, false)}, 0, 1, a, kFileFailsCrc},
      {"an error inside the entry, then its CRC failure",
       {Begin(a), Error("a.txt", kBadBlock), End(a, false)}, 0, 1, a, kBadBlock},
      {"an error about the entry just before it begins",
       {Error("a.txt", orv::msg::kUnsupportedMethod), Begin(a), End(a, false)}, 0, 1,
       "a.txt", orv::msg::kUnsupportedMethod},
      {"an entry never begun, then a sound one",
       {Error("b.txt", orv::msg::kInconsistentLocalHeader), Begin(a), End(a)}, 0, 1,
       "b.txt", orv::msg::kInconsistentLocalHeader},
      {"two files of one name in two folders",
       {Begin(a), End(a, false), Begin("C:\\Velmora\\help\\a.txt"),
        End("C:\\Velmora\\help\\a.txt", false)},
       0, 2, a, kFileFailsCrc},
      {"the run ends inside an entry", {Begin(a), Error("a.txt", kBadBlock)}, 0, 1, a, kBadBlock},
      {"the run ends inside an entry without a word", {Begin(a)}, 0, 1, a, 0},
      {"names that name no file",
       {Error("..", orv::msg::kInvalidFileName), Error(".", orv::msg::kInvalidFileName),
        Error(". .", orv::msg::kInvalidFileName), Begin(a), End(a)},
       0, 0, "", 0},
      {"a name too long to be made", {Error("long.txt", orv::msg::kInvalidFileName), Begin(a), End(a)}, 0, 1,
       "long.txt", orv::msg::kInvalidFileName},
      {"two refused names that end alike after a ':'",
       {Error("a 10:30.log", orv::msg::kErrorOpeningFile), Error("b 10:30.log", orv::msg::kErrorOpeningFile)}, 0,
       2, "a 10:30.log", orv::msg::kErrorOpeningFile},
      {"a stored folder not made, whose file landed",
       {Error("C:\\Velmora\\lang", orv::msg::kErrorOpeningFile), Begin(a), End(a)}, 0, 0, "", 0},
      {"a stored folder not made, in which nothing landed",
       {Error("C:\\Velmora\\logs", orv::msg::kErrorOpeningFile), Error("C:\\Velmora\\la", orv::msg::kErrorOpeningFile),
        Begin(a), End(a), Begin(a), End(a, false)},
       0, 3, "C:\\Velmora\\lang\\a.txt", kFileFailsCrc},
  };
  for (const Row& row : rows) {
    ExtractionNotes notes;
    notes.Clear(kArchive, "C:\\Velmora");
    for (const Event& e : row.events) {
      if (e.kind == Event::kBegin) notes.EntryBegins(e.FN);
      if (e.kind == Event::kError) notes.Error(e.FN, e.ECode);
      if (e.kind == Event::kEnd) notes.EntryEnds(e.FN, e.CRC_PASS);
    }
    notes.RunEnded();
    EXPECT_EQ(notes.Failed(), row.archive_error != 0 || row.failed != 0) << row.what;
    EXPECT_EQ(notes.ArchiveError(), row.archive_error) << row.what;
    EXPECT_EQ(notes.FailedFiles(), row.failed) << row.what;
    EXPECT_EQ(notes.FirstFailedFile(), row.first) << row.what;
    EXPECT_EQ(notes.FirstFailure(), row.reason) << row.what;
  }
}

}  // namespace
}  // namespace setup
