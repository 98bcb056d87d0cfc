// A run whose entries are decoded ahead of it by other threads must look to
// its host exactly like a run that decodes each entry on the caller's thread
// when it gets there. Each case runs both ways on the same archive with the
// same handlers and compares what the host saw (events, in order, with
// their arguments) and the files left on disk. The cases are those where
// working ahead could show: a write that fails while the next entry is
// decoded, Cancel set between decoding and finishing, an entry declined
// after it was decoded, an encrypted entry among plain ones, and a disk that
// fills up midway. The handlers wait for the decoders to have got ahead
// (WaitForDecodedAhead) before they make the case happen, so each case
// meets the state it is about, whatever the timing.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>

#include "archive/NamesAndPaths.h"
#include "archive/OrvGbls.h"
#include "archive/zip/UnZIP.h"
#include "tests/support/BackEnd.h"
#include "tests/support/TempMachineRoot.h"
#include "tests/support/ZipBuilder.h"
#include "tests/support/ZlibDeflate.h"

namespace orv {
namespace {

namespace fs = std::filesystem;
using testing::Bytes;
using testing::ZipBuilder;
using testing::ZipEntry;

// Text that deflate packs into dynamic blocks, `size` bytes of it.
Bytes Text(std::size_t size, int seed) {
  Bytes text;
  for (int i = 0; text.size() < size; ++i) {
    const std::string line = "line " + std::to_string((i * 7919 + seed) % 1000) + " of entry " +
                             std::to_string(seed) + " in the archive\n";
    text.insert(text.end(), line.begin(), line.end());
  }
  text.resize(size);
  return text;
}

// Bytes that do not compress, for entries stored as they are.
Bytes Noise(std::size_t size, int seed) {
  Bytes b(size);
  std::uint32_t x = 2463534242u + static_cast<std::uint32_t>(seed);
  for (std::uint8_t& byte : b) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    byte = static_cast<std::uint8_t>(x);
  }
  return b;
}

ZipEntry DeflatedEntry(std::string name, const Bytes& plain) {
  return ZipEntry(std::move(name), testing::RawDeflate(plain)).WithMethod(8).WithCrc(testing::Crc32Of(plain))
      .WithUncompressedSize(static_cast<std::uint32_t>(plain.size()));
}

// What the host saw of one run.
struct Outcome {
  std::vector<std::string> log;
  std::map<std::string, Bytes> files;  // the output folder, by path below it
  std::size_t decoded_ahead = 0;       // what the last WaitForDecodedAhead found
  friend bool operator==(const Outcome& a, const Outcome& b) { return a.log == b.log && a.files == b.files; }
};

// A case's own handlers, added to the recording ones: `zip` is the
// component of the run, `outcome` what it records.
struct Handlers {
  std::function<void(TUnZIP& zip, Outcome& outcome, const std::string& FN, bool& Extract)> begin = nullptr;
  std::function<void(TUnZIP& zip, const std::string& FN, std::uint8_t Progress)> progress = nullptr;
  std::function<void(TUnZIP& zip, const std::string& FN)> end = nullptr;
  std::function<void(TUnZIP& zip)> setup = nullptr;
};

// The write sink of the cases with a failing disk: it takes half of what
// the entry named `failing_entry` gives it and fails, as a disk that has
// just filled up does.
std::string failing_entry;
bool FailingFor(TZipCommon* component, win::HANDLE file, const std::uint8_t* buffer, std::int32_t& count) {
  if (component->CurrentFileName == failing_entry) {
    count /= 2;
    return false;
  }
  return WriteOutput(component, file, buffer, count);
}

class UnZipAheadTest : public win::testing::MachineRootTest {
 protected:
  fs::path Out() const { return machine_root.DriveC() / "out"; }

  Outcome Run(const Bytes& archive, int decoders, const Handlers& handlers) {
    std::error_code ec;
    fs::remove_all(Out(), ec);
    std::ofstream(machine_root.DriveC() / "arc.zip", std::ios::binary)
        .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
    for (const auto& [name, text] : existing) {
      fs::create_directories((Out() / name).parent_path());
      std::ofstream(Out() / name, std::ios::binary) << text;
    }
    Outcome outcome;
    TUnZIP zip;
    zip.SetArchiveFile("C:\\arc.zip");
    zip.SetExtractDir("C:\\out");
    zip.SetDecodersAhead(decoders);
    zip.SetProgressNotify(TProgressNotify::Five);
    zip.OnBegin = [&](TObject*, const std::string& FN, std::int32_t RecNum, bool& Extract) {
      outcome.log.push_back("Begin " + FN + " " + std::to_string(RecNum));
      if (handlers.begin) handlers.begin(zip, outcome, FN, Extract);
    };
    zip.OnFileExists = [&](TObject*, const std::string& FN, TDateTime, bool& Accept) {
      outcome.log.push_back("Exists " + FN);
      Accept = declined_existing.count(FN) == 0;
    };
    zip.OnProgress = [&](TObject*, const std::string& FN, std::uint8_t Progress) {
      outcome.log.push_back("Progress " + FN + " " + std::to_string(Progress));
      if (handlers.progress) handlers.progress(zip, FN, Progress);
    };
    zip.OnEnd = [&](TObject*, const std::string& FN, bool CRC_PASS) {
      outcome.log.push_back("End " + FN + (CRC_PASS ? " pass" : " fail"));
      if (handlers.end) handlers.end(zip, FN);
    };
    zip.OnError = [&](TObject*, const std::string& FN, const std::string&, const std::string&, std::int32_t ECode) {
      outcome.log.push_back("Error " + FN + " " + std::to_string(ECode));
    };
    zip.OnGetPassword = [&](TObject*, const std::string& FN, std::string& Password, bool& TryAgain) {
      outcome.log.push_back("GetPassword " + FN);
      if (answers.empty()) {
        TryAgain = false;
      } else {
        Password = answers.front();
        answers.erase(answers.begin());
      }
    };
    const std::vector<std::string> saved_answers = answers;
    if (handlers.setup) handlers.setup(zip);
    zip.Activate();
    answers = saved_answers;
    for (auto it = fs::recursive_directory_iterator(Out(), ec); !ec && it != fs::recursive_directory_iterator();
         it.increment(ec)) {
      if (!it->is_regular_file()) continue;
      std::ifstream in(it->path(), std::ios::binary);
      outcome.files[fs::relative(it->path(), Out()).generic_string()] = Bytes(std::istreambuf_iterator<char>(in), {});
    }
    return outcome;
  }

  // Runs the case without and with decoders ahead and expects the host to
  // have seen the same; returns the run with them.
  Outcome Compare(const Bytes& archive, const Handlers& handlers) {
    const Outcome alone = Run(archive, 0, handlers);
    const Outcome ahead = Run(archive, 2, handlers);
    EXPECT_EQ(ahead.log, alone.log);
    EXPECT_TRUE(ahead.files == alone.files) << "the files on disk differ";
    return ahead;
  }

  // Files in the output folder before each run, by path below it.
  std::map<std::string, std::string> existing;
  std::set<std::string> declined_existing;  // FNs whose OnFileExists declines
  std::vector<std::string> answers;         // for OnGetPassword, in turn
};

// Waits in the first entry's OnBegin until the entries after it are
// decoded, and keeps how many were.
Handlers WaitingInFirstBegin(std::size_t count, Handlers handlers = {}) {
  auto own = handlers.begin;
  handlers.begin = [count, own](TUnZIP& zip, Outcome& outcome, const std::string& FN, bool& Extract) {
    if (zip.RecNum == 1) outcome.decoded_ahead = zip.WaitForDecodedAhead(count);
    if (own) own(zip, outcome, FN, Extract);
  };
  return handlers;
}

TEST_F(UnZipAheadTest, AFailedWriteIsReportedForItsOwnEntryWhileTheNextAreDecoded) {
  const Bytes archive = ZipBuilder()
                            .Add({"a.bin", Noise(70000, 1)})
                            .Add(DeflatedEntry("b.txt", Text(200000, 2)))
                            .Add({"c.bin", Noise(5000, 3)})
                            .Add(DeflatedEntry("d.txt", Text(3000, 4)))
                            .Build();
  const TWriteSink installed = Gbls().WriteSink;
  // A stored entry fails in its copy loop, a deflated one inside a block
  // of Huffman codes, where inflate reports the write and then the block.
  const struct {
    const char* entry;
    std::vector<std::string> errors;
  } cases[] = {
      {"C:\\out\\a.bin", {"Error C:\\out\\a.bin 25136"}},
      {"C:\\out\\b.txt", {"Error b.txt 25136", "Error C:\\out\\b.txt 25138"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    failing_entry = c.entry;
    // The component installs its own sink when it is made.
    const Outcome ahead =
        Compare(archive, WaitingInFirstBegin(2, {.setup = [](TUnZIP&) { Gbls().WriteSink = &FailingFor; }}));
    Gbls().WriteSink = installed;
    EXPECT_EQ(ahead.decoded_ahead, 2u);
    for (const std::string& error : c.errors) {
      EXPECT_EQ(std::count(ahead.log.begin(), ahead.log.end(), error), 1) << error;
    }
    // The failure belongs to its entry: the entries after it pass.
    EXPECT_EQ(std::count(ahead.log.begin(), ahead.log.end(), "End " + std::string(c.entry) + " fail"), 1);
    EXPECT_EQ(std::count(ahead.log.begin(), ahead.log.end(), "End C:\\out\\c.bin pass"), 1);
    EXPECT_EQ(std::count(ahead.log.begin(), ahead.log.end(), "End C:\\out\\d.txt pass"), 1);
    EXPECT_EQ(ahead.files.at("c.bin"), Noise(5000, 3));
  }
}

TEST_F(UnZipAheadTest, CancelBetweenDecodingAndFinishing) {
  const Bytes archive = ZipBuilder()
                            .Add(DeflatedEntry("a.txt", Text(20000, 1)))
                            .Add(DeflatedEntry("b.txt", Text(150000, 2)))
                            .Add(DeflatedEntry("big.txt", Text(3 << 20, 3)))
                            .Add({"c.bin", Noise(5000, 4)})
                            .Build();
  // The entries after the first are small enough to be decoded whole while
  // the run waits, but for big.txt, whose decoder waits for the run once it
  // is well into the entry; the handlers wait for the first behind.
  const auto cancel = [](TUnZIP& zip) { zip.SetCancel(true); };
  const struct {
    const char* what;
    Handlers handlers;
  } cases[] = {
      // The next entry was decoded, the host stops after this one's end.
      {"in the end of the entry before",
       WaitingInFirstBegin(1, {.end = [&](TUnZIP& zip, const std::string& FN) {
                                 if (FN == "C:\\out\\a.txt") cancel(zip);
                               }})},
      // Decoded ahead, then the host cancels as the entry begins.
      {"in the entry's begin",
       WaitingInFirstBegin(1, {.begin = [&](TUnZIP& zip, Outcome&, const std::string& FN, bool&) {
                                 if (FN == "C:\\out\\b.txt") cancel(zip);
                               }})},
      // Halfway through playing back what was decoded ahead.
      {"halfway through a small entry",
       WaitingInFirstBegin(1, {.progress = [&](TUnZIP& zip, const std::string& FN, std::uint8_t Progress) {
                                 if (FN == "C:\\out\\b.txt" && Progress >= 50) cancel(zip);
                               }})},
      // Past the point where a decoder waits for the run at each report.
      {"halfway through a large entry",
       WaitingInFirstBegin(1, {.progress = [&](TUnZIP& zip, const std::string& FN, std::uint8_t Progress) {
                                 if (FN == "C:\\out\\big.txt" && Progress >= 50) cancel(zip);
                               }})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome ahead = Compare(archive, c.handlers);
    EXPECT_GE(ahead.decoded_ahead, 1u);
    EXPECT_EQ(ahead.files.count("c.bin"), 0u);  // the run stopped
  }
}

TEST_F(UnZipAheadTest, AnEntryDeclinedAfterItWasDecodedCostsNothingOnDisk) {
  existing = {{"b.txt", "kept as it was"}};
  declined_existing = {"C:\\out\\b.txt"};
  const Bytes archive = ZipBuilder()
                            .Add({"a.bin", Noise(30000, 1)})
                            .Add(DeflatedEntry("b.txt", Text(40000, 2)))
                            .Add(DeflatedEntry("c.txt", Text(40000, 3)))
                            .Add({"d.bin", Noise(3000, 4)})
                            .Build();
  const Handlers decline_c =
      WaitingInFirstBegin(3, {.begin = [](TUnZIP&, Outcome&, const std::string& FN, bool& Extract) {
                                if (FN == "C:\\out\\c.txt") Extract = false;
                              }});
  const Outcome ahead = Compare(archive, decline_c);
  EXPECT_EQ(ahead.decoded_ahead, 3u);
  EXPECT_EQ(ahead.files.at("b.txt"), testing::BytesOf("kept as it was"));
  EXPECT_EQ(ahead.files.count("c.txt"), 0u);
  EXPECT_EQ(ahead.files.at("d.bin"), Noise(3000, 4));
  EXPECT_EQ(std::count_if(ahead.log.begin(), ahead.log.end(),
                          [](const std::string& line) { return line.find("c.txt") != std::string::npos; }),
            1);  // its Begin, and nothing after
}

TEST_F(UnZipAheadTest, FoldersAmongTheFilesAreMadeButNeverDecoded) {
  // "d/" carries no folder attribute: its name alone makes it a folder.
  const Bytes archive = ZipBuilder()
                            .Add({"a.bin", Noise(30000, 1)})
                            .Add({"d/", Bytes{}})
                            .Add(DeflatedEntry("d/b.txt", Text(40000, 2)))
                            .Add(ZipEntry("e/", Bytes{}).WithAttributes(0x10))
                            .Add({"c.bin", Noise(3000, 3)})
                            .Build();
  const Outcome ahead = Compare(archive, WaitingInFirstBegin(4));
  EXPECT_EQ(ahead.decoded_ahead, 2u);  // d/b.txt and c.bin
  EXPECT_EQ(ahead.files.at("d/b.txt"), Text(40000, 2));
  EXPECT_TRUE(fs::is_directory(Out() / "e"));
}

TEST_F(UnZipAheadTest, AnEncryptedEntryAmongPlainOnesWaitsForItsPassword) {
  const Bytes secret = Text(60000, 9);
  const Bytes archive = ZipBuilder()
                            .Add({"a.bin", Noise(20000, 1)})
                            .Add(DeflatedEntry("s.txt", secret).WithKey("sesame"))
                            .Add(DeflatedEntry("c.txt", Text(30000, 3)))
                            .Build();
  const struct {
    const char* what;
    std::vector<std::string> passwords;
    std::vector<std::string> answers;
  } cases[] = {
      {"from the list", {"x", "sesame"}, {}},
      {"from the prompt", {}, {"wrong", "sesame"}},
      {"never", {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    answers = c.answers;
    Handlers handlers = WaitingInFirstBegin(1);
    handlers.setup = [&](TUnZIP& zip) { zip.SetPasswords(c.passwords); };
    const Outcome ahead = Compare(archive, handlers);
    // The plain entry after the encrypted one was decoded ahead; the
    // encrypted one was not, as no password was known.
    EXPECT_EQ(ahead.decoded_ahead, 1u);
    if (c.answers.empty() && c.passwords.empty()) {
      EXPECT_EQ(ahead.files.count("s.txt"), 0u);
    } else {
      EXPECT_EQ(ahead.files.at("s.txt"), secret);
      EXPECT_EQ(ahead.files.at("c.txt"), Text(30000, 3));
    }
  }
}

TEST_F(UnZipAheadTest, ADiskThatFillsUpMidwayFailsTheEntryItFillsUpIn) {
  VR_ONLY_ON_THE_EMULATED_MACHINE("a file-size limit of the process stands in for a full disk");
#ifndef _WIN32
  // Each run goes in a child process with a limit on the size of the files
  // it writes: writes past it fail as on a full disk. The outcome comes
  // back through a file.
  const Bytes archive = ZipBuilder()
                            .Add({"a.bin", Noise(20000, 1)})
                            .Add(DeflatedEntry("big.txt", Text(300000, 2)))
                            .Add(DeflatedEntry("c.txt", Text(10000, 3)))
                            .Build();
  const fs::path report = machine_root.Path() / "report.txt";
  const auto run_limited = [&](int decoders) {
    const pid_t child = ::fork();
    if (child == 0) {
      ::signal(SIGXFSZ, SIG_IGN);
      const rlimit limit{100000, 100000};
      ::setrlimit(RLIMIT_FSIZE, &limit);
      const Outcome outcome = Run(archive, decoders, WaitingInFirstBegin(2));
      std::ofstream out(report);
      for (const std::string& line : outcome.log) out << line << "\n";
      for (const auto& [name, bytes] : outcome.files) out << "file " << name << " " << bytes.size() << "\n";
      out << "decoded ahead " << outcome.decoded_ahead << "\n";
      out.close();
      ::_exit(out ? 0 : 1);
    }
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::ifstream in(report);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  };
  std::vector<std::string> alone = run_limited(0);
  std::vector<std::string> ahead = run_limited(2);
  ASSERT_FALSE(alone.empty());
  ASSERT_FALSE(ahead.empty());
  EXPECT_EQ(ahead.back(), "decoded ahead 2");
  ahead.pop_back();
  alone.pop_back();
  EXPECT_EQ(ahead, alone);
  for (const char* line : {"Error big.txt 25136", "End C:\\out\\big.txt fail", "End C:\\out\\c.txt pass",
                           "file big.txt 100000", "file c.txt 10000"}) {
    EXPECT_EQ(std::count(ahead.begin(), ahead.end(), line), 1) << line;
  }
#endif
}

}  // namespace
}  // namespace orv
