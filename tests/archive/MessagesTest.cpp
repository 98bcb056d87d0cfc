// The message catalogue and the two reporting routines.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "archive/err_msgs.h"
#include "tests/archive/FrameTestSupport.h"

namespace orv::testing {
namespace {

using ::testing::ElementsAre;

TEST(MessageCatalogue, EveryNumberHasItsText) {
  struct Case {
    int number;
    const char* text;
  };
  const Case cases[] = {
      {25108, "Bad file header"},
      {25109, "Bad block"},
      {25121, "Invalid code encountered"},
      {25136, "Error writing to file"},
      {25137, "Error closing file"},
      {25138, "Incomplete code set"},
      {25151, "File fails CRC check"},
      {25156, "is not accessible."},
      {25235, "Error opening file"},
      {25238, "Header ID error"},
      {25242, "Invalid or unsupported archive type for this operation"},
      {25243, "Invalid file name"},
      {25248, "Inconsistant local header"},
      {25253, "Out of memory"},
      {25292, "Ambiguous Shannon-Fano decode tree encountered"},
      {25297, "Stack overflow"},
      {25301, "Unsupported compression method"},
      {25302, "Decoder needs more memory than allowed"},
      {26517, "Invalid password"},
      {26522, "Password failed"},
  };
  std::set<int> named(std::begin(msg::kAll), std::end(msg::kAll));
  for (const Case& k : cases) {
    EXPECT_EQ(MessageText(k.number), k.text) << k.number;
    EXPECT_EQ(named.count(k.number), 1u) << k.number << " has no named constant";
  }
  EXPECT_EQ(named.size(), std::size(cases));
  EXPECT_EQ(MessageText(25100), "");
}

TEST(MessageCatalogue, ERaiseCarriesTheNumberedText) {
  E_RAISE e(msg::kHeaderIdError);
  EXPECT_STREQ(e.what(), "Header ID error");
  EXPECT_EQ(e.Number(), 25238);
}

struct ErrorCall {
  TObject* sender;
  std::string FN, MsgEx, VolumeID;
  std::int32_t ECode;
  bool operator==(const ErrorCall&) const = default;
};

class ErrorRoutines : public ::testing::Test {
 protected:
  ErrorRoutines() {
    Gbls() = OrvGlobals{};
    for (FrameComponent* c : {&a, &b})
      c->OnError = [this](TObject* s, const std::string& fn, const std::string& ex, const std::string& vol,
                          std::int32_t code) { calls.push_back({s, fn, ex, vol, code}); };
  }
  FrameComponent a, b;
  std::vector<ErrorCall> calls;
};

TEST_F(ErrorRoutines, RaiseErrorReportsTheWholeNameThenThrows) {
  try {
    RaiseError(&a, "C:\\dir\\data.zip", msg::kBadFileHeader);
    FAIL() << "RaiseError returned";
  } catch (const E_RAISE& e) {
    EXPECT_EQ(e.Number(), msg::kBadFileHeader);
    EXPECT_STREQ(e.what(), "Bad file header");
  }
  EXPECT_THAT(calls, ElementsAre(ErrorCall{&a, "C:\\dir\\data.zip", "", "0", 25108}));
}

TEST_F(ErrorRoutines, RaiseErrorStillReportsWhileCancelled) {
  a.Activate();
  a.SetCancel(true);
  EXPECT_THROW(RaiseError(&a, "x", msg::kBadBlock), E_RAISE);
  EXPECT_EQ(calls.size(), 1u);
}

TEST_F(ErrorRoutines, RaiseErrorWithoutHandlerOnlyThrows) {
  a.OnError = nullptr;
  EXPECT_THROW(RaiseError(&a, "x", msg::kBadBlock), E_RAISE);
}

TEST_F(ErrorRoutines, ReportErrorGivesTheFileNamePartAndNeverThrows) {
  EXPECT_NO_THROW(ReportError(&a, "C:\\out\\docs\\readme.txt", msg::kFileFailsCrc));
  ReportError(&b, "C:name.txt", msg::kInvalidPassword);
  ReportError(&a, "plain", msg::kStackOverflow);
  EXPECT_THAT(calls, ElementsAre(ErrorCall{&a, "readme.txt", "", "0", 25151},
                                 ErrorCall{&b, "name.txt", "", "0", 26517},
                                 ErrorCall{&a, "plain", "", "0", 25297}));
}

TEST_F(ErrorRoutines, ReportErrorIsSilentWhileTheRunningComponentIsCancelled) {
  a.Activate();  // a is the running component
  a.SetCancel(true);
  ReportError(&a, "x.txt", msg::kFileFailsCrc);
  ReportError(&b, "y.txt", msg::kFileFailsCrc);  // silence follows the running component
  EXPECT_TRUE(calls.empty());
  b.Activate();  // now b runs, and it is not cancelled
  ReportError(&a, "z.txt", msg::kFileFailsCrc);
  EXPECT_THAT(calls, ElementsAre(ErrorCall{&a, "z.txt", "", "0", 25151}));
}

}  // namespace
}  // namespace orv::testing
