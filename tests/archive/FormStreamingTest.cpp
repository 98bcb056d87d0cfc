// Creating a component from a stored description, as the wizard creates its
// extractor.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "archive/FormStreaming.h"
#include "archive/zip/UnZIP.h"
#include "tests/archive/FrameTestSupport.h"

namespace orv::testing {
namespace {

using ::testing::ElementsAre;

// The wizard's handlers, recording what reaches them.
struct Handlers {
  std::vector<std::string> calls;
  HandlerResolver Resolver() {
    return [this](const std::string& name) -> std::optional<EventHandler> {
      if (name == "UZipProgress")
        return TOnProgress([this](TObject*, const std::string& fn, std::uint8_t p) {
          calls.push_back("progress " + fn + " " + std::to_string(p));
        });
      if (name == "UZipBegin")
        return TOnBegin([this](TObject*, const std::string& fn, std::int32_t n, bool& extract) {
          calls.push_back("begin " + fn + " " + std::to_string(n));
          extract = false;
        });
      if (name == "UZipFileExists")
        return TOnFileExists([this](TObject*, const std::string& fn, TDateTime, bool&) {
          calls.push_back("exists " + fn);
        });
      return std::nullopt;
    };
  }
};

TEST(FormStreaming, TheWizardsStoredExtractor) {
  const char* stored = R"(
    // UZip: TUnZIP
    FileSpec = '*.*'
    ZipCmntBufSize = 2000
    ProgressNotify = Five
    CpuType = cptAuto
    OnProgress = UZipProgress
    OnBegin = UZipBegin
    OnFileExists = UZipFileExists
  )";
  Handlers h;
  FrameComponent zip;
  LoadStoredProperties(zip, ParseStoredForm(stored), h.Resolver());
  EXPECT_EQ(zip.FileSpec(), "*.*");
  EXPECT_EQ(zip.ZipCmntBufSize(), 2000);
  EXPECT_EQ(zip.ProgressNotify(), TProgressNotify::Five);
  EXPECT_EQ(zip.CpuType(), TCpuType::cptAuto);
  EXPECT_FALSE(zip.OnError || zip.OnEnd || zip.OnGetPassword || zip.OnActivate || zip.OnDeactivate ||
               zip.OnElapsedTime);
  ASSERT_TRUE(zip.OnProgress && zip.OnBegin && zip.OnFileExists);
  bool extract = true, accept = true;
  zip.OnProgress(&zip, "a.txt", 40);
  zip.OnBegin(&zip, "a.txt", 1, extract);
  zip.OnFileExists(&zip, "a.txt", 0, accept);
  EXPECT_THAT(h.calls, ElementsAre("progress a.txt 40", "begin a.txt 1", "exists a.txt"));
  EXPECT_FALSE(extract);
}

TEST(FormStreaming, ValuesOfEveryKindInStoredOrder) {
  FrameComponent zip;
  LoadStoredProperties(zip,
                       {{"ExtractDir", "c:/out"},
                        {"UseStoredDirs", "False"},
                        {"SetDateTo", "sdSysDate"},
                        {"ProgressNotify", "TwentyFive"},
                        {"ZipCmntBufSize", "100"},  // through the setter: clamped
                        {"Passwords", "one\ntwo"},
                        {"FileSpec", "a/*.txt"},
                        {"FileSpec", "b/*.txt"},  // the later one wins
                        {"About", "ignored"}},
                       nullptr);
  EXPECT_EQ(zip.ExtractDir(), "c:\\out\\");
  EXPECT_FALSE(zip.UseStoredDirs());
  EXPECT_EQ(zip.SetDateTo(), TSetDate::sdSysDate);
  EXPECT_EQ(zip.ProgressNotify(), TProgressNotify::TwentyFive);
  EXPECT_EQ(zip.ZipCmntBufSize(), 2000);
  EXPECT_THAT(zip.Passwords(), ElementsAre("one", "two"));
  EXPECT_EQ(zip.FileSpec(), "b\\*.txt");
}

TEST(FormStreaming, ArchiveFileDetectsWhileLoading) {
  win::testing::TempMachineRoot root;
  FrameComponent zip;
  LoadStoredProperties(zip, ParseStoredForm("ArchiveFile = 'C:\\missing.zip'\nArcType = atZIP\n"), nullptr);
  EXPECT_EQ(zip.ArchiveFile(), "C:\\missing.zip");
  EXPECT_EQ(zip.ArcType(), TArcType::atFileOpenErr);  // detected, not taken from the form
}

TEST(FormStreaming, MaxDecoderMemoryIsAByteCountOfTheExtractorAlone) {
  TUnZIP zip;
  EXPECT_EQ(zip.MaxDecoderMemory(), kDefaultMaxDecoderMemory);
  // Beyond 32 bits: a limit of 8 GiB is as storable as one of 64 MiB.
  LoadStoredProperties(zip, ParseStoredForm("MaxDecoderMemory = 8589934592\n"), nullptr);
  EXPECT_EQ(zip.MaxDecoderMemory(), std::uint64_t{8} << 30);
  for (const char* bad : {"-1", "1G", "", "99999999999999999999"}) {
    TUnZIP other;
    EXPECT_THROW(LoadStoredProperties(other, {{"MaxDecoderMemory", bad}}, nullptr), EFormStreamError) << bad;
    EXPECT_EQ(other.MaxDecoderMemory(), kDefaultMaxDecoderMemory) << bad;
  }
  FrameComponent frame;  // not an extractor: the property is not its own
  EXPECT_THROW(LoadStoredProperties(frame, {{"MaxDecoderMemory", "1024"}}, nullptr), EFormStreamError);
}

TEST(FormStreaming, RejectsWhatDoesNotFit) {
  Handlers h;
  const std::vector<StoredProperty> bad[] = {
      {{"NoSuchProperty", "1"}},
      {{"ProgressNotify", "Six"}},
      {{"ZipCmntBufSize", "12x"}},
      {{"UseStoredDirs", "Yes"}},
      {{"OnProgress", "NoSuchHandler"}},
      {{"OnEnd", "UZipProgress"}},  // a handler of another event type
  };
  for (const auto& props : bad) {
    FrameComponent zip;
    EXPECT_THROW(LoadStoredProperties(zip, props, h.Resolver()), EFormStreamError) << props[0].name;
  }
  EXPECT_THROW(ParseStoredForm("FileSpec '*.*'"), EFormStreamError);
  EXPECT_THROW(ParseStoredForm("FileSpec = '*.*"), EFormStreamError);
  EXPECT_EQ(ParseStoredForm("About = 'it''s'")[0].value, "it's");
}

}  // namespace
}  // namespace orv::testing
