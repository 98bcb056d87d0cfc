// vr_unzip as a user runs it: archives made by Info-ZIP zip and 7-Zip,
// extracted by the real binary and compared byte for byte with what Info-ZIP
// unzip makes of the same archive. Each test works in its own temporary
// folder, with its own machine root, so nothing reaches the user's home.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/FileText.h"
#include "tests/support/RealArchives.h"
#include "tests/support/WaitFor.h"
#include "tests/support/ZipBuilder.h"
#include "tests/support/legacy_encoders/ImplodeEncoder.h"
#include "tests/support/legacy_encoders/MiniZip.h"
#include "tests/support/legacy_encoders/ReduceEncoder.h"
#include "tests/support/legacy_encoders/SampleData.h"
#include "tests/support/legacy_encoders/ShrinkEncoder.h"

namespace {

namespace fs = std::filesystem;
using orv::testing::ReadFileText;
using orv::testing::WaitFor;

struct Result {
  int exit_code = -1;
  std::string output;  // standard output and standard error together
};

bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// Appends what the program on the other side of the pseudo-terminal
// `master` writes until every holder of that side has closed it (read then
// fails with EIO), which for a program that holds it alone means it has
// exited and all it wrote has been read. False when that takes beyond
// kPatience.
bool ReadTerminalToTheEnd(int master, std::string& text) {
  const auto give_up = std::chrono::steady_clock::now() + orv::testing::kPatience;
  while (std::chrono::steady_clock::now() < give_up) {
    pollfd p{master, POLLIN, 0};
    if (::poll(&p, 1, 100) <= 0) continue;
    char buffer[4096];
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<std::size_t>(got));
    } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
      return true;
    }
  }
  return false;
}

// Every regular file below `root` with its contents, by relative path.
std::map<std::string, std::string> TreeOf(const fs::path& root) {
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = ReadFileText(e.path());
  }
  return files;
}

class VrUnzipTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* tool : {"zip", "unzip"}) {
      if (!HaveTool(tool)) GTEST_SKIP() << tool << " is not installed";
    }
    std::string pattern = (fs::temp_directory_path() / "vr_unzip_test_XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    fs::create_directories(dir_ / "machine");
    MakeSourceTree();
  }
  void TearDown() override {
    if (dir_.empty()) return;
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // A tree with folders, an empty file, a file above 32 KB and names with
  // spaces and mixed case. (Names beyond ASCII have a test of their own.)
  void MakeSourceTree() {
    const fs::path src = dir_ / "src";
    fs::create_directories(src / "docs" / "deep");
    std::ofstream(src / "readme.txt") << "Velmora readme\r\nsecond line\r\n";
    std::ofstream(src / "empty.dat");
    std::string big;
    for (int i = 0; i < 90000; ++i) big.push_back(static_cast<char>((i * 7919) >> 3));
    std::ofstream(src / "docs" / "big.bin", std::ios::binary) << big;
    std::ofstream(src / "docs" / "deep" / "notes with spaces.txt") << "deep\n";
    std::ofstream(src / "docs" / "Mixed Case.TXT") << "case\n";
  }

  // Runs a shell command in the test folder with the test's machine root.
  Result Run(const std::string& command) {
    const fs::path out = dir_ / "command.out";
    const std::string line = "cd '" + dir_.string() + "' && export VR_SETUP_ROOT='" +
                             (dir_ / "machine").string() + "' && ( " + command + " ) </dev/null >'" + out.string() +
                             "' 2>&1";
    const int status = std::system(line.c_str());
    Result r;
    r.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.output = ReadFileText(out);
    return r;
  }
  Result VrUnzip(const std::string& arguments) { return Run(std::string("'") + VR_UNZIP_BINARY + "' " + arguments); }

  // Extracts with both vr_unzip and Info-ZIP unzip and compares the trees,
  // which must hold `files` files.
  void ExpectSameAsUnzip(const std::string& archive, const std::string& password = "", std::size_t files = 5) {
    const std::string p = password.empty() ? "" : " -P '" + password + "'";
    const std::string ours = "ours_" + archive, theirs = "theirs_" + archive;
    Result r = VrUnzip("-q" + p + " -d " + ours + " " + archive);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    ASSERT_EQ(Run("unzip -q" + p + " -d " + theirs + " " + archive).exit_code, 0);
    auto expected = TreeOf(dir_ / theirs);
    EXPECT_EQ(expected.size(), files);
    EXPECT_EQ(TreeOf(dir_ / ours), expected);
  }

  // Every path below the test folder except the command's output file: what
  // a run that must create nothing is checked against.
  std::set<std::string> PathsBelow() const {
    std::set<std::string> paths;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
      if (e.path().filename() != "command.out") paths.insert(fs::relative(e.path(), dir_).string());
    }
    return paths;
  }

  // Starts vr_unzip with `arguments` in the test's folder, on a new
  // pseudo-terminal of `size` (the default size when null) whose master end
  // it leaves in `master`; the child's pid, or -1 after a failure.
  pid_t StartOnTerminal(const std::string& arguments, const winsize* size, int& master) {
    const pid_t pid = ::forkpty(&master, nullptr, nullptr, size);
    if (pid < 0) {
      ADD_FAILURE() << "forkpty failed";
      return pid;
    }
    if (pid == 0) {
      if (::chdir(dir_.c_str()) != 0) ::_exit(127);
      ::setenv("VR_SETUP_ROOT", (dir_ / "machine").c_str(), 1);
      const std::string command = std::string("exec '") + VR_UNZIP_BINARY + "' " + arguments;
      ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
      ::_exit(127);
    }
    return pid;
  }

  // Runs vr_unzip with `arguments` on a pseudo-terminal. Each question it
  // asks (replace, new name or password) gets the next of `answers`; with
  // none left, the terminal's input ends.
  struct TerminalResult {
    int exit_code = -1;
    std::string output;
    std::size_t questions = 0;
  };
  TerminalResult OnTerminal(const std::string& arguments, const std::vector<std::string>& answers) {
    TerminalResult result;
    int master = -1;
    const pid_t pid = StartOnTerminal(arguments, nullptr, master);
    if (pid < 0) return result;
    std::size_t answered_up_to = 0;
    const auto give_up = std::chrono::steady_clock::now() + orv::testing::kPatience;
    for (;;) {
      pollfd p{master, POLLIN, 0};
      if (::poll(&p, 1, 100) > 0) {
        char buffer[4096];
        const ssize_t got = ::read(master, buffer, sizeof buffer);
        if (got <= 0) break;  // the terminal closed with the program's end
        result.output.append(buffer, static_cast<std::size_t>(got));
      }
      for (const char* question : {"[r]ename: ", "new name: ", "password for "}) {
        const std::size_t at = result.output.find(question, answered_up_to);
        if (at == std::string::npos) continue;
        answered_up_to = at + 1;
        const std::string line =
            result.questions < answers.size() ? answers[result.questions] + "\n" : std::string(1, '\x04');
        ++result.questions;
        EXPECT_EQ(::write(master, line.data(), line.size()), static_cast<ssize_t>(line.size()));
      }
      if (std::chrono::steady_clock::now() > give_up) {
        ADD_FAILURE() << "vr_unzip did not end:\n" << result.output;
        ::kill(pid, SIGKILL);
        break;
      }
    }
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
  }

  fs::path dir_;
};

TEST_F(VrUnzipTest, StoredAndEncryptedArchivesOfZipMatchUnzip) {
  ASSERT_EQ(Run("cd src && echo 'archive comment' | zip -q -0 -r -z ../stored.zip .").exit_code, 0);
  ASSERT_EQ(Run("cd src && zip -q -0 -r -P 'pass word' ../crypt.zip .").exit_code, 0);
  ExpectSameAsUnzip("stored.zip");
  ExpectSameAsUnzip("crypt.zip", "pass word");
}

TEST_F(VrUnzipTest, StoredAndEncryptedArchivesOf7zzMatchUnzip) {
  if (!HaveTool("7zz")) GTEST_SKIP() << "7zz is not installed";
  ASSERT_EQ(Run("cd src && 7zz a -bd -tzip -mx=0 ../stored7.zip . >/dev/null").exit_code, 0);
  ASSERT_EQ(Run("cd src && 7zz a -bd -tzip -mx=0 -mem=ZipCrypto -p'7secret' ../crypt7.zip . >/dev/null").exit_code,
            0);
  ExpectSameAsUnzip("stored7.zip");
  ExpectSameAsUnzip("crypt7.zip", "7secret");
}

TEST_F(VrUnzipTest, DeflatedArchivesMatchUnzip) {
  ASSERT_EQ(Run("cd src && zip -q -9 -r ../deflated.zip .").exit_code, 0);
  ASSERT_EQ(Run("cd src && zip -q -r -P 'pw' ../deflated-crypt.zip .").exit_code, 0);
  ExpectSameAsUnzip("deflated.zip");
  ExpectSameAsUnzip("deflated-crypt.zip", "pw");
  if (HaveTool("7zz")) {
    ASSERT_EQ(Run("cd src && 7zz a -bd -tzip -mm=Deflate -mx=9 ../deflated7.zip . >/dev/null").exit_code, 0);
    ExpectSameAsUnzip("deflated7.zip");
  }
}

TEST_F(VrUnzipTest, EveryFixtureArchiveExtractsWithPassingChecks) {
  VR_SKIP_WITHOUT_REAL_ARCHIVES();
  int archives = 0;
  for (const auto& e : fs::directory_iterator(orv::testing::RealArchivesDir())) {
    if (e.path().extension() != ".zip") continue;
    ++archives;
    const std::string out = "fx_" + e.path().stem().string();
    Result r = VrUnzip("-q -d " + out + " '" + e.path().string() + "'");
    EXPECT_EQ(r.exit_code, 0) << e.path() << "\n" << r.output;
    EXPECT_FALSE(TreeOf(dir_ / out).empty()) << e.path();
  }
  EXPECT_GT(archives, 0);
}

// The walk above on archives of the test encoders' streams, one for each of
// the older methods as the real-world archives hold them (shrunk, reduced,
// imploded with each dictionary and tree count), so that vr_unzip's
// reading of them is checked on the repository alone too; here the bytes
// extracted are known, so they are compared as well.
TEST_F(VrUnzipTest, ArchivesOfTheOlderMethodsExtractWithPassingChecks) {
  using namespace orv::testing::legacy;
  const Bytes text = SampleText(40000, 51);
  const Bytes mixed = SampleMixed(30000, 52);
  std::vector<MiniWriteEntry> imploded;
  for (bool big : {false, true}) {
    for (bool three : {false, true}) {
      const ImplodeOptions options{big, three, true};
      imploded.push_back({std::string("IMPL") + (big ? "8K" : "4K") + (three ? "3" : "2") + ".TXT", 6,
                          options.Flags(), ImplodeEncoder(options).Encode(three ? text : mixed),
                          three ? text : mixed});
    }
  }
  std::vector<MiniWriteEntry> reduced;
  for (int factor = 1; factor <= 4; ++factor) {
    reduced.push_back({"REDUCE" + std::to_string(factor) + ".BIN", static_cast<std::uint16_t>(factor + 1), 0,
                       ReduceEncoder(factor).Encode(mixed), mixed});
  }
  const std::map<std::string, std::vector<MiniWriteEntry>> archives = {
      {"shrunk", {{"SHRUNK.TXT", 1, 0, ShrinkEncoder({{300}, true, 0}).Encode(text), text},
                  {"MIXED.BIN", 1, 0, ShrinkEncoder().Encode(mixed), mixed}}},
      {"reduced", reduced},
      {"imploded", imploded},
  };
  for (const auto& [name, entries] : archives) {
    SCOPED_TRACE(name);
    WriteWholeFile((dir_ / (name + ".zip")).string(), WriteZip(entries));
    Result r = VrUnzip("-q -d out_" + name + " " + name + ".zip");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    std::map<std::string, std::string> expected;
    for (const MiniWriteEntry& e : entries) expected[e.name] = std::string(e.plain.begin(), e.plain.end());
    EXPECT_TRUE(TreeOf(dir_ / ("out_" + name)) == expected);
  }
}

TEST_F(VrUnzipTest, UnicodeNamesOfZipAnd7zz) {
  // zip stores them as they are, in an archive made on Unix; 7-Zip sets
  // flag bit 11.
  const fs::path tree = dir_ / "names";
  fs::create_directories(tree / "\xE4\xB8\x96\xE7\x95\x8C");
  std::ofstream(tree / "caf\xC3\xA9.txt") << "cafe\n";
  std::ofstream(tree / "\xE4\xB8\x96\xE7\x95\x8C" / "\xC3\xBC.txt") << "world\n";
  std::vector<std::string> archives = {"names.zip"};
  ASSERT_EQ(Run("cd names && zip -q -r ../names.zip .").exit_code, 0);
  if (HaveTool("7zz")) {
    ASSERT_EQ(Run("cd names && 7zz a -bd -tzip ../names7.zip . >/dev/null").exit_code, 0);
    archives.push_back("names7.zip");
  }
  for (const std::string& archive : archives) {
    SCOPED_TRACE(archive);
    Result r = VrUnzip("-q -d out_" + archive + " " + archive);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(TreeOf(dir_ / ("out_" + archive)), TreeOf(tree));
  }
}

TEST_F(VrUnzipTest, Zip64ArchivesMatchUnzip) {
  // zip's zip64 end records, and zip fed from a pipe.
  ASSERT_EQ(Run("cd src && zip -q -fz -r ../forced.zip .").exit_code, 0);
  ASSERT_EQ(Run("zip -q -fz piped.zip - < src/docs/big.bin").exit_code, 0);
  ExpectSameAsUnzip("forced.zip");
  ExpectSameAsUnzip("piped.zip", "", 1);
}

TEST_F(VrUnzipTest, Zip64ArchivesOfOtherWritersMatchUnzip) {
  // Two writers' zip64 fields, from other libraries' test suites.
  VR_SKIP_WITHOUT_REAL_ARCHIVES();
  fs::copy_file(orv::testing::RealArchive("modern/zip64-extra-java.zip"), dir_ / "java.zip");
  fs::copy_file(orv::testing::RealArchive("modern/zip64-extra-go.zip"), dir_ / "go.zip");
  ExpectSameAsUnzip("java.zip", "", 23);
  ExpectSameAsUnzip("go.zip", "", 1);
}

// An archive of more than 4 GB whose two entries hold more than 4 GB each,
// one stored, one deflated (zeros, so the archive is the stored entry and a
// few MB). It writes about 13 GB and takes minutes, so it is left out of
// the usual run; scripts/test-large.sh runs it.
TEST_F(VrUnzipTest, DISABLED_ArchiveOver4GBWithEntriesOver4GB) {
  const std::uintmax_t size = 4100ull << 20;  // beyond 4 GiB
  const std::string files = "truncate -s " + std::to_string(size) + " pad.pad zeros.bin";
  ASSERT_EQ(Run(files + " && zip -q -n .pad big.zip pad.pad zeros.bin").exit_code, 0);
  fs::remove(dir_ / "pad.pad");
  fs::remove(dir_ / "zeros.bin");
  ASSERT_GT(fs::file_size(dir_ / "big.zip"), size);
  Result r = VrUnzip("-q -d big big.zip");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(fs::file_size(dir_ / "big" / "pad.pad"), size);
  EXPECT_EQ(fs::file_size(dir_ / "big" / "zeros.bin"), size);
}

TEST_F(VrUnzipTest, ZipBehindAnExecutableStub) {
  ASSERT_EQ(Run("cd src && zip -q -0 -r ../inner.zip .").exit_code, 0);
  std::string stub = "MZ";
  stub.resize(3000, '\0');
  std::ofstream(dir_ / "setup.exe", std::ios::binary) << stub << ReadFileText(dir_ / "inner.zip");
  ASSERT_EQ(Run("zip -q -A setup.exe").exit_code, 0);
  Result type = VrUnzip("--type setup.exe");
  EXPECT_EQ(type.exit_code, 0);
  EXPECT_NE(type.output.find("ArcType: atZipExe"), std::string::npos) << type.output;
  EXPECT_NE(type.output.find("ArchiveSize: " + std::to_string(fs::file_size(dir_ / "setup.exe"))),
            std::string::npos);
  EXPECT_FALSE(fs::exists(dir_ / "readme.txt"));
  Result r = VrUnzip("-q -d sfx setup.exe");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(TreeOf(dir_ / "sfx"), TreeOf(dir_ / "src"));
}

TEST_F(VrUnzipTest, DataBeforeAnArchiveIsReadPastWithUnzipsWarning) {
  // A launcher script on a Java archive: its offsets leave the script out
  // until `zip -A` adjusts them.
  ASSERT_EQ(Run("cd src && zip -q -r ../inner.zip .").exit_code, 0);
  const std::string script = "#!/bin/sh\nexec java -jar \"$0\" \"$@\"\n";
  std::ofstream(dir_ / "app.jar", std::ios::binary) << script << ReadFileText(dir_ / "inner.zip");
  std::ofstream(dir_ / "adjusted.jar", std::ios::binary) << script << ReadFileText(dir_ / "inner.zip");
  ASSERT_EQ(Run("zip -q -A adjusted.jar").exit_code, 0);
  const std::string warning = std::to_string(script.size()) + " extra bytes at beginning or within zipfile";

  Result theirs = Run("unzip -q -d theirs app.jar");
  ASSERT_NE(theirs.output.find(warning), std::string::npos) << theirs.output;
  Result ours = VrUnzip("-d ours app.jar");
  EXPECT_EQ(ours.exit_code, 0) << ours.output;
  EXPECT_NE(ours.output.find("app.jar: " + warning), std::string::npos) << ours.output;
  EXPECT_EQ(TreeOf(dir_ / "ours"), TreeOf(dir_ / "theirs"));
  EXPECT_EQ(TreeOf(dir_ / "ours"), TreeOf(dir_ / "src"));

  Result adjusted = VrUnzip("-d adjusted adjusted.jar");
  EXPECT_EQ(adjusted.exit_code, 0) << adjusted.output;
  EXPECT_EQ(adjusted.output.find("extra bytes"), std::string::npos) << adjusted.output;
  EXPECT_EQ(TreeOf(dir_ / "adjusted"), TreeOf(dir_ / "src"));
}

TEST_F(VrUnzipTest, SpecJunkPathsAndOverwriteChoices) {
  ASSERT_EQ(Run("cd src && zip -q -0 -r ../a.zip .").exit_code, 0);

  // A pattern over stored paths; -j drops the folders; output goes to the
  // current folder without -d.
  Result r = VrUnzip("-j a.zip 'docs/*.txt'");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(ReadFileText(dir_ / "notes with spaces.txt"), "deep\n");
  EXPECT_EQ(ReadFileText(dir_ / "Mixed Case.TXT"), "case\n");
  EXPECT_FALSE(fs::exists(dir_ / "readme.txt"));
  EXPECT_NE(r.output.find("extracting:"), std::string::npos);

  std::ofstream(dir_ / "readme.txt") << "mine";
  // Without -n, a file kept because there is no terminal to ask (the runs'
  // input is /dev/null) may be one the user wanted replaced: status 1, as
  // unzip gives, and the summary says how many were kept so.
  struct Case {
    const char* options;
    const char* kept;
    int exit_code;
    const char* summary;
  } cases[] = {
      {"-n", "mine", 0, "0 files extracted, 1 skipped, 0 failed"},
      {"", "mine", 1, "0 files extracted, 1 skipped (1 existing file kept without asking), 0 failed"},
      {"-o", "Velmora readme\r\nsecond line\r\n", 0, "1 file extracted, 0 skipped, 0 failed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Result k = VrUnzip(std::string(c.options) + " a.zip readme.txt");
    EXPECT_EQ(k.exit_code, c.exit_code) << k.output;
    EXPECT_NE(k.output.find(c.summary), std::string::npos) << k.output;
    EXPECT_EQ(ReadFileText(dir_ / "readme.txt"), c.kept);
  }
}

TEST_F(VrUnzipTest, AReadOnlyFileSystemIsNamedAsSuch) {
  // A file system mounted read-only, in a mount namespace of the test's own.
  if (!HaveTool("unshare")) GTEST_SKIP() << "unshare is not installed";
  ASSERT_EQ(Run("cd src && zip -q -0 ../a.zip readme.txt").exit_code, 0);
  fs::create_directories(dir_ / "ro");
  if (Run("unshare -rm sh -c 'mount -t tmpfs -o ro none ro'").exit_code != 0) {
    GTEST_SKIP() << "this machine lets no user namespace mount a file system";
  }
  Result r = Run("unshare -rm sh -c 'mount -t tmpfs -o ro none ro && exec \"$0\" -d ro a.zip' '" +
                 std::string(VR_UNZIP_BINARY) + "'");
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find("vr_unzip: ro/readme.txt: Error opening file (25235): The media is write protected. "
                          "(Read-only file system)"),
            std::string::npos)
      << r.output;
  EXPECT_EQ(r.output.find("denied"), std::string::npos) << r.output;
}

TEST_F(VrUnzipTest, FailuresGiveNonZeroExit) {
  // The encrypted archive is built here with a fixed encryption header, so
  // that the wrong password below fails the header's check byte on every
  // run: zip's own header is random and lets a wrong password through in
  // one run of 256, to a CRC failure instead.
  const orv::testing::Bytes crypt =
      orv::testing::ZipBuilder()
          .Add(orv::testing::ZipEntry("readme.txt", ReadFileText(dir_ / "src" / "readme.txt")).WithKey("right"))
          .Build();
  std::ofstream(dir_ / "crypt.zip", std::ios::binary)
      .write(reinterpret_cast<const char*>(crypt.data()), static_cast<std::streamsize>(crypt.size()));
  ASSERT_EQ(Run("cd src && zip -q -0 ../plain.zip readme.txt").exit_code, 0);
  // Damage the stored data of the only entry: its CRC check must fail.
  std::string bytes = ReadFileText(dir_ / "plain.zip");
  const std::size_t at = bytes.find("Velmora");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'v';
  std::ofstream(dir_ / "damaged.zip", std::ios::binary) << bytes;
  std::ofstream(dir_ / "not.zip") << "just some text, no archive at all";

  std::ofstream(dir_ / "seq.txt") << std::string(5000, 'z');

  struct Case {
    const char* arguments;
    int exit_code;
    const char* says;
  } cases[] = {
      {"-q -d w1 -P wrong crypt.zip", 82, "readme.txt: no password fits"},
      {"-q -d w2 crypt.zip", 82, "no password fits"},
      {"-q -d w3 damaged.zip", 2, "readme.txt: File fails CRC check (25151)"},
      {"-q -d w4 not.zip", 3, "Invalid or unsupported archive type for this operation (25242)"},
      {"-q -d w5 missing.zip", 9, "missing.zip: The system cannot find the file specified."},
      {"--type missing.zip", 9, "cannot open missing.zip"},
      {"-q -d w6 plain.zip readme.txt absent.txt", 11, "no entry matches absent.txt"},
      {"-o -n plain.zip", 10, "exclude"},
      {"", 10, "no archive"},
      {"--bogus plain.zip", 10, "unknown option"},
      {"-l -t plain.zip", 10, "excludes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    Result r = VrUnzip(c.arguments);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("wrong"), std::string::npos) << "a password was printed";
  }
  EXPECT_FALSE(fs::exists(dir_ / "w1" / "readme.txt"));
  EXPECT_TRUE(fs::exists(dir_ / "w6" / "readme.txt"));

  // An output file that cannot be created is named as such, not as a
  // failed CRC check.
  fs::create_directories(dir_ / "w7" / "readme.txt");
  {
    Result r = VrUnzip("-q -o -d w7 plain.zip");
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("Error opening file (25235)"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("CRC"), std::string::npos) << r.output;
  }

  // A method we do not read (97, WavPack) fails its entry with exit 81.
  {
    const orv::testing::Bytes wavpack =
        orv::testing::ZipBuilder()
            .Add(orv::testing::ZipEntry("sound.wav", "wvpk data").WithMethod(97).WithUncompressedSize(40))
            .Build();
    std::ofstream(dir_ / "wavpack.zip", std::ios::binary)
        .write(reinterpret_cast<const char*>(wavpack.data()), static_cast<std::streamsize>(wavpack.size()));
    Result r = VrUnzip("-t wavpack.zip");
    EXPECT_EQ(r.exit_code, 81) << r.output;
    EXPECT_NE(r.output.find("sound.wav  FAILED: Unsupported compression method (25301)"), std::string::npos)
        << r.output;
  }
  // 7-Zip's PPMd is read.
  if (HaveTool("7zz")) {
    ASSERT_EQ(Run("7zz a -bd -tzip -mm=PPMd ppmd.zip seq.txt >/dev/null").exit_code, 0);
    Result r = VrUnzip("-t ppmd.zip");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_NE(r.output.find("testing: seq.txt  OK"), std::string::npos) << r.output;
  }
}

TEST_F(VrUnzipTest, NamesAWindowsDiskCannotHoldTrailingDotsAndEmptyFolders) {
  const fs::path names = dir_ / "names";
  for (const char* folder : {"logs", "d", "empty"}) fs::create_directories(names / folder);
  for (const char* name : {"logs/backup 2024-01-01 10:30.log", "logs/std::vector.txt", "a 10:30.log", "b 11:30.log",
                           "notes.", "v1.2.", "d/x.", "keep.txt"}) {
    std::ofstream(names / name) << name;
  }
  ASSERT_EQ(Run("cd names && zip -q -r ../names.zip .").exit_code, 0);

  Result listed = VrUnzip("-l names.zip");
  EXPECT_EQ(listed.exit_code, 0) << listed.output;
  EXPECT_NE(listed.output.find("8 files"), std::string::npos) << listed.output;

  // A ':' refuses the entry, as the characters no Windows name may hold do;
  // the rest is extracted, with the names Windows would give them, and the
  // stored folders are made, the empty one too.
  Result r = VrUnzip("-q -d out names.zip");
  EXPECT_EQ(r.exit_code, 1) << r.output;
  for (const char* name : {"logs/backup 2024-01-01 10:30.log", "logs/std::vector.txt", "a 10:30.log", "b 11:30.log"}) {
    EXPECT_NE(r.output.find(std::string(name) + ": Error opening file (25235)"), std::string::npos) << r.output;
  }
  const std::map<std::string, std::string> expected = {
      {"notes", "notes."}, {"v1.2", "v1.2."}, {"d/x", "d/x."}, {"keep.txt", "keep.txt"}};
  EXPECT_EQ(TreeOf(dir_ / "out"), expected);
  for (const char* folder : {"logs", "d", "empty"}) EXPECT_TRUE(fs::is_directory(dir_ / "out" / folder)) << folder;

  // Stored folders follow the patterns as files do.
  Result some = VrUnzip("-q -d some names.zip -x 'empty/*' '*:*'");
  EXPECT_EQ(some.exit_code, 0) << some.output;
  EXPECT_TRUE(fs::is_directory(dir_ / "some" / "logs"));
  EXPECT_FALSE(fs::exists(dir_ / "some" / "empty"));

  // A stored folder that cannot be made is reported by its stored name.
  fs::create_directories(dir_ / "blocked");
  std::ofstream(dir_ / "blocked" / "empty") << "in the way";
  Result blocked = VrUnzip("-q -d blocked names.zip 'empty/*'");
  EXPECT_EQ(blocked.exit_code, 1) << blocked.output;
  EXPECT_NE(blocked.output.find("empty/: Error opening file (25235): "), std::string::npos) << blocked.output;
  EXPECT_EQ(ReadFileText(dir_ / "blocked" / "empty"), "in the way");
}

TEST_F(VrUnzipTest, APasswordThatFitsNoEntryEndsTheRunAndTheSummaryCountsTheRest) {
  const orv::testing::Bytes archive = orv::testing::ZipBuilder()
                                          .Add({"a.txt", "alpha"})
                                          .Add(orv::testing::ZipEntry("s.txt", "secret").WithKey("right"))
                                          .Add({"c.txt", "charlie"})
                                          .Add({"d.txt", "delta"})
                                          .Build();
  std::ofstream(dir_ / "four.zip", std::ios::binary)
      .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));

  // The terminal's input ends at the question: no password, and the run
  // stops there, as designed.
  TerminalResult x = OnTerminal("-d out four.zip", {});
  EXPECT_EQ(x.exit_code, 82) << x.output;
  EXPECT_EQ(x.questions, 1u) << x.output;
  EXPECT_NE(x.output.find("1 file extracted, 0 skipped, 1 failed, 2 not reached,"), std::string::npos) << x.output;
  EXPECT_NE(x.output.find("2 entries not reached: no password opened "), std::string::npos) << x.output;
  EXPECT_FALSE(fs::exists(dir_ / "out" / "c.txt"));

  TerminalResult t = OnTerminal("-t four.zip", {});
  EXPECT_EQ(t.exit_code, 82) << t.output;
  EXPECT_NE(t.output.find("in 1 of 2 tested entries:"), std::string::npos) << t.output;
  EXPECT_NE(t.output.find("2 entries not reached: no password opened s.txt, and that ends the run"),
            std::string::npos)
      << t.output;

  // Without a terminal the entry is skipped and the run goes on.
  Result quiet = VrUnzip("-d quiet four.zip");
  EXPECT_EQ(quiet.exit_code, 82) << quiet.output;
  EXPECT_NE(quiet.output.find("3 files extracted, 0 skipped, 1 failed, 0"), std::string::npos) << quiet.output;
  EXPECT_EQ(quiet.output.find("not reached"), std::string::npos) << quiet.output;
}

TEST_F(VrUnzipTest, ADirectoryThatEndsEarlySaysHowManyEntriesWereNotReached) {
  // An empty stored name ends the walk before the four entries the end
  // record announces: the run must not pass for a whole one.
  const orv::testing::Bytes archive = orv::testing::ZipBuilder()
                                          .Add({"a.txt", "alpha"})
                                          .Add({"", "nameless"})
                                          .Add({"c.txt", "charlie"})
                                          .Add({"d.txt", "delta"})
                                          .Build();
  std::ofstream(dir_ / "cut.zip", std::ios::binary)
      .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));

  Result x = VrUnzip("-d out cut.zip");
  EXPECT_EQ(x.exit_code, 3) << x.output;
  EXPECT_NE(x.output.find("cut.zip: Bad file header (25108): 3 of 4 entries not reached"), std::string::npos)
      << x.output;
  EXPECT_NE(x.output.find("1 file extracted, 0 skipped, 0 failed, 3 not reached,"), std::string::npos) << x.output;
  EXPECT_TRUE(fs::exists(dir_ / "out" / "a.txt"));
}

TEST_F(VrUnzipTest, LinksPlantedInTheTargetNeitherLeadOutNorAreWrittenThrough) {
  const fs::path pack = dir_ / "pack";
  fs::create_directories(pack / "dirlink");
  fs::create_directories(pack / "alias");
  std::ofstream(pack / "evil") << "from the archive";
  std::ofstream(pack / "dirlink" / "x") << "planted?";
  std::ofstream(pack / "alias" / "y") << "inside";
  ASSERT_EQ(Run("cd pack && zip -q -r ../links.zip evil dirlink alias").exit_code, 0);

  // The host's whole file system is drive Z:, so only the extraction folder
  // bounds where output may go.
  const fs::path elsewhere = dir_ / "elsewhere";
  fs::create_directories(elsewhere / "dir");
  std::ofstream(elsewhere / "precious.txt") << "precious";
  const fs::path target = dir_ / "t";
  fs::create_directories(target / "real");
  fs::create_symlink(elsewhere / "precious.txt", target / "evil");
  fs::create_directory_symlink(elsewhere / "dir", target / "dirlink");
  fs::create_directory_symlink("real", target / "alias");  // stays inside: allowed

  Result r = VrUnzip("-q -o -d t links.zip");
  EXPECT_EQ(r.exit_code, 1) << r.output;
  EXPECT_NE(r.output.find("dirlink/x: Error opening file (25235)"), std::string::npos) << r.output;
  EXPECT_EQ(ReadFileText(elsewhere / "precious.txt"), "precious");
  EXPECT_FALSE(fs::is_symlink(target / "evil"));
  EXPECT_EQ(ReadFileText(target / "evil"), "from the archive");
  EXPECT_FALSE(fs::exists(elsewhere / "dir" / "x"));
  EXPECT_EQ(ReadFileText(target / "real" / "y"), "inside");
}

TEST_F(VrUnzipTest, HelpWarnsAboutVisiblePasswords) {
  Result r = VrUnzip("--help");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.output.find("visible to other"), std::string::npos);
  EXPECT_NE(r.output.find("usage: vr_unzip"), std::string::npos);
}


// The file entries of a `-l` or `-v` table (unzip's or ours) by name: the
// length, and for -v also the method, compressed size and CRC-32. Folder
// entries are left out: vr_unzip does not list folders on their own.
std::map<std::string, std::string> FilesListed(const std::string& table, bool verbose) {
  std::map<std::string, std::string> files;
  std::istringstream lines(table);
  std::string line;
  int rules = 0;  // the dashed lines around the entries
  while (std::getline(lines, line)) {
    if (line.starts_with("--------")) {
      ++rules;
      continue;
    }
    if (rules != 1) continue;
    std::istringstream fields(line);
    std::string length, method, size, ratio, date, time, crc, name;
    fields >> length;
    if (verbose) fields >> method >> size >> ratio;
    fields >> date >> time;
    if (verbose) fields >> crc;
    std::getline(fields >> std::ws, name);
    if (!name.empty() && name.back() != '/') files[name] = length + " " + method + " " + size + " " + crc;
  }
  return files;
}

TEST_F(VrUnzipTest, ListingsMatchUnzipOnNamesSizesMethodsAndCrcs) {
  ASSERT_EQ(Run("cd src && zip -q -9 -r ../deflated.zip .").exit_code, 0);
  std::vector<std::string> archives = {"deflated.zip"};
  if (HaveTool("7zz")) {
    ASSERT_EQ(Run("cd src && 7zz a -bd -tzip ../made7.zip . >/dev/null").exit_code, 0);
    archives.push_back("made7.zip");
  }
  const std::set<std::string> before = PathsBelow();
  for (const std::string& archive : archives) {
    for (const char* option : {"-l ", "-v "}) {
      SCOPED_TRACE(option + archive);
      const bool verbose = option[1] == 'v';
      Result ours = VrUnzip(option + archive);
      Result theirs = Run("unzip " + (option + archive));
      EXPECT_EQ(ours.exit_code, 0) << ours.output;
      const auto listed = FilesListed(ours.output, verbose);
      EXPECT_EQ(listed.size(), 5u) << ours.output;
      EXPECT_EQ(listed, FilesListed(theirs.output, verbose)) << ours.output << theirs.output;
      EXPECT_NE(ours.output.find("5 files"), std::string::npos) << ours.output;
    }
  }
  EXPECT_EQ(PathsBelow(), before) << "a listing created something";
}

TEST_F(VrUnzipTest, TestChecksEveryEntryAndWritesNothing) {
  ASSERT_EQ(Run("cd src && zip -q -r ../good.zip .").exit_code, 0);
  // Damage the deflated data of docs/big.bin: its local header's name, then
  // a few hundred bytes into what follows it.
  std::string bytes = ReadFileText(dir_ / "good.zip");
  const std::size_t at = bytes.find("docs/big.bin");
  ASSERT_NE(at, std::string::npos);
  bytes[at + 400] = static_cast<char>(bytes[at + 400] ^ 0x55);
  std::ofstream(dir_ / "damaged.zip", std::ios::binary) << bytes;
  const std::set<std::string> before = PathsBelow();

  Result good = VrUnzip("-t good.zip");
  EXPECT_EQ(good.exit_code, 0) << good.output;
  EXPECT_NE(good.output.find("No errors detected in good.zip"), std::string::npos) << good.output;
  EXPECT_NE(good.output.find("testing: docs/deep/notes with spaces.txt  OK"), std::string::npos) << good.output;

  Result damaged = VrUnzip("-t damaged.zip");
  EXPECT_EQ(damaged.exit_code, 2) << damaged.output;
  EXPECT_NE(damaged.output.find("Errors detected in damaged.zip, in 1 of 5 tested entries:\n  docs/big.bin: "),
            std::string::npos)
      << damaged.output;
  EXPECT_NE(Run("unzip -tq damaged.zip").exit_code, 0) << "unzip agrees that the archive is damaged";
  EXPECT_EQ(PathsBelow(), before) << "a test created something";
}

TEST_F(VrUnzipTest, PipeIsByteIdenticalToUnzip) {
  ASSERT_EQ(Run("cd src && zip -q -r ../a.zip .").exit_code, 0);
  const std::set<std::string> before = PathsBelow();
  for (const char* patterns : {"", "'docs/*'", "readme.txt empty.dat"}) {
    SCOPED_TRACE(patterns);
    ASSERT_EQ(Run(std::string("unzip -p a.zip ") + patterns + " >theirs.bin").exit_code, 0);
    Result ours = VrUnzip(std::string("-p a.zip ") + patterns + " >ours.bin");
    EXPECT_EQ(ours.exit_code, 0);
    EXPECT_EQ(ours.output, "") << "messages on standard error, and none for a clean run";
    EXPECT_EQ(ReadFileText(dir_ / "ours.bin"), ReadFileText(dir_ / "theirs.bin"));
    EXPECT_GT(ReadFileText(dir_ / "ours.bin").size(), 0u);
  }
  std::set<std::string> after = PathsBelow();
  after.erase("ours.bin");
  after.erase("theirs.bin");
  EXPECT_EQ(after, before);
}

TEST_F(VrUnzipTest, PatternsSelectTheirUnionLessTheExclusions) {
  ASSERT_EQ(Run("cd src && zip -q -r ../a.zip .").exit_code, 0);
  struct Case {
    const char* arguments;
    std::set<std::string> extracted;
    int exit_code;
  } cases[] = {
      {"readme.txt 'docs/*.bin'", {"readme.txt", "docs/big.bin"}, 0},
      {"-x '*.txt'", {"empty.dat", "docs/big.bin"}, 0},  // letters match without regard to case: .TXT too
      {"'docs/*' -x 'docs/deep/*' '*.bin'", {"docs/Mixed Case.TXT"}, 0},
      {"readme.txt 'no such entry'", {"readme.txt"}, 11},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const std::string out = "sel" + std::to_string(++n);
    Result r = VrUnzip("-q -d " + out + " a.zip " + c.arguments);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.output;
    std::set<std::string> extracted;
    for (const auto& [name, contents] : TreeOf(dir_ / out)) extracted.insert(name);
    EXPECT_EQ(extracted, c.extracted);
  }
}

TEST_F(VrUnzipTest, OverwriteQuestionsAnsweredOnATerminal) {
  ASSERT_EQ(Run("cd src && zip -q -r ../a.zip .").exit_code, 0);
  const auto originals = TreeOf(dir_ / "src");
  const auto make_mine = [&] {
    for (const auto& [name, contents] : originals) std::ofstream(dir_ / "out" / name) << "mine";
  };
  ASSERT_EQ(VrUnzip("-q -d out a.zip").exit_code, 0);

  // [A]ll replaces this file and every later one without asking again.
  make_mine();
  TerminalResult all = OnTerminal("-d out a.zip", {"A"});
  EXPECT_EQ(all.exit_code, 0) << all.output;
  EXPECT_EQ(all.questions, 1u) << all.output;
  EXPECT_EQ(TreeOf(dir_ / "out"), originals);
  EXPECT_NE(all.output.find("5 files extracted, 0 skipped"), std::string::npos) << all.output;

  // [N]one keeps this one and every later one, and the summary counts them.
  make_mine();
  TerminalResult none = OnTerminal("-d out a.zip", {"N"});
  EXPECT_EQ(none.exit_code, 0) << none.output;
  EXPECT_EQ(none.questions, 1u) << none.output;
  for (const auto& [name, contents] : TreeOf(dir_ / "out")) EXPECT_EQ(contents, "mine") << name;
  EXPECT_NE(none.output.find("0 files extracted, 5 skipped"), std::string::npos) << none.output;

  // [r]ename writes the entry beside the existing file, which stays.
  TerminalResult renamed = OnTerminal("-d out a.zip readme.txt", {"r", "renamed.txt"});
  EXPECT_EQ(renamed.exit_code, 0) << renamed.output;
  EXPECT_EQ(renamed.questions, 2u) << renamed.output;
  EXPECT_EQ(ReadFileText(dir_ / "out" / "readme.txt"), "mine");
  EXPECT_EQ(ReadFileText(dir_ / "out" / "renamed.txt"), originals.at("readme.txt"));
}

TEST_F(VrUnzipTest, InterruptRemovesTheIncompleteFile) {
  fs::create_directories(dir_ / "bigsrc");
  {
    std::ofstream big(dir_ / "bigsrc" / "big.txt");
    for (int i = 0; i < 1000000; ++i) big << i << '\n';
  }
  ASSERT_EQ(Run("zip -q -1 -j big.zip bigsrc/big.txt").exit_code, 0);

  // vr_unzip's standard error is a terminal whose output the test has
  // suspended, as Ctrl-S does, so its first progress bar blocks it at the
  // start of the entry, with the output file open, until the test resumes
  // the output. The signal therefore always arrives while the entry is
  // incomplete. (A terminal buffer filled up beforehand would not do: the
  // kernel moves its contents on and makes room again a moment later.)
  int master = -1, terminal = -1;
  ASSERT_EQ(::openpty(&master, &terminal, nullptr, nullptr, nullptr), 0);
  ASSERT_EQ(::tcflow(terminal, TCOOFF), 0);

  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(master);
    if (::chdir(dir_.c_str()) != 0) ::_exit(127);
    ::setenv("VR_SETUP_ROOT", (dir_ / "machine").c_str(), 1);
    ::dup2(::open("/dev/null", O_RDONLY), 0);
    ::dup2(::open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    ::dup2(terminal, 2);
    ::execl(VR_UNZIP_BINARY, "vr_unzip", "-d", "out", "big.zip", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  const bool started = WaitFor([&] { return fs::exists(dir_ / "out" / "big.txt"); });
  if (started) ::kill(pid, SIGINT);
  // The signal is pending before the output resumes, so vr_unzip sees it as
  // soon as its write returns, before the next piece of the entry.
  ::tcflow(terminal, TCOON);
  ::close(terminal);

  // The terminal is read until it closes, which is when vr_unzip has
  // exited: its closing message may still be in the terminal after the
  // process is gone.
  std::string terminal_text;
  const bool ended = started && ReadTerminalToTheEnd(master, terminal_text);
  if (!ended) ::kill(pid, SIGKILL);
  ::close(master);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(started) << "vr_unzip did not begin the entry";
  ASSERT_TRUE(ended) << "vr_unzip did not end after SIGINT";
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 80) << terminal_text;
  EXPECT_NE(terminal_text.find("interrupted after 0 files extracted; the incomplete"), std::string::npos)
      << terminal_text;
  EXPECT_FALSE(fs::exists(dir_ / "out" / "big.txt"));

  // Nothing is left that a later run without -o would keep as done.
  Result again = VrUnzip("-q -d out big.zip");
  EXPECT_EQ(again.exit_code, 0) << again.output;
  EXPECT_EQ(ReadFileText(dir_ / "out" / "big.txt"), ReadFileText(dir_ / "bigsrc" / "big.txt"));
}

TEST_F(VrUnzipTest, UnixArchivesGiveExecuteBitsAndLinksStayFiles) {
  const fs::path src = dir_ / "src";
  std::ofstream(src / "tool.sh") << "#!/bin/sh\necho tool\n";
  fs::permissions(src / "tool.sh", fs::perms(0755));
  std::ofstream(src / "setuid.sh") << "#!/bin/sh\n";
  fs::permissions(src / "setuid.sh", fs::perms(04755));
  fs::create_symlink("readme.txt", src / "link");
  ASSERT_EQ(Run("cd src && zip -q -y ../unix.zip tool.sh setuid.sh link readme.txt").exit_code, 0);

  Result r = VrUnzip("-q -d x unix.zip");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  const auto perms = [&](const char* name) { return fs::status(dir_ / "x" / name).permissions(); };
  EXPECT_NE(perms("tool.sh") & fs::perms::owner_exec, fs::perms::none);
  EXPECT_NE(perms("setuid.sh") & fs::perms::owner_exec, fs::perms::none);
  EXPECT_EQ(perms("setuid.sh") & fs::perms::set_uid, fs::perms::none);
  EXPECT_EQ(perms("readme.txt") & (fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec),
            fs::perms::none);
  EXPECT_EQ(Run("./x/tool.sh").output, "tool\n");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_ / "x" / "link")));
  EXPECT_EQ(ReadFileText(dir_ / "x" / "link"), "readme.txt");
}

TEST_F(VrUnzipTest, NoMachineRootIsCreated) {
  ASSERT_EQ(Run("cd src && zip -q -r ../a.zip .").exit_code, 0);
  for (const char* arguments : {"-q -d out a.zip", "-l a.zip", "-t a.zip", "-p a.zip >/dev/null", "--type a.zip"}) {
    EXPECT_EQ(VrUnzip(arguments).exit_code, 0) << arguments;
  }
  EXPECT_TRUE(fs::is_empty(dir_ / "machine")) << "VR_SETUP_ROOT was given a machine root";
  Result r = Run("VR_SETUP_ROOT='" + (dir_ / "absent").string() + "' '" + VR_UNZIP_BINARY + "' -q -o -d out a.zip");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_FALSE(fs::exists(dir_ / "absent"));
}

TEST_F(VrUnzipTest, ControlCharactersInNamesArePrintedEscaped) {
  const orv::testing::Bytes archive = orv::testing::ZipBuilder()
                                          .Add({"esc\x1b]0;owned\x07.txt", "a"})
                                          .Add({"del\x7f.txt", "b"})
                                          .Add(orv::testing::ZipEntry("bad\x1b[2J.txt", "c").WithCrc(1))
                                          .Build();
  std::ofstream(dir_ / "ctl.zip", std::ios::binary)
      .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
  for (const char* arguments : {"-l ctl.zip", "-v ctl.zip", "-t ctl.zip", "-d c ctl.zip", "-p ctl.zip"}) {
    SCOPED_TRACE(arguments);
    Result r = VrUnzip(arguments);
    EXPECT_EQ(r.output.find_first_of("\x1b\x07\x7f"), std::string::npos) << r.output;
    if (arguments[1] != 'p') {
      EXPECT_NE(r.output.find("esc^[]0;owned^G.txt"), std::string::npos) << r.output;
      EXPECT_NE(r.output.find("del^?.txt"), std::string::npos) << r.output;
    }
    EXPECT_NE(r.output.find("bad^[[2J.txt"), std::string::npos) << r.output;
  }
}

// ---------------------------------------------------------------------------
// vr_unzip as a user reads it: what it prints, on a terminal and off one
// ---------------------------------------------------------------------------

void WriteArchive(const fs::path& path, const orv::testing::Bytes& archive) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(archive.data()), static_cast<std::streamsize>(archive.size()));
}

// The columns a terminal gives `text`: wide East Asian characters take two.
// (Enough for the names these tests use.)
std::size_t ColumnsOf(const std::string& text) {
  std::size_t columns = 0;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    const bool wide = length == 3 && (lead == 0xE3 || (lead >= 0xE4 && lead <= 0xE9));  // U+3000 to U+9FFF
    columns += wide ? 2 : 1;
    i += length;
  }
  return columns;
}

// The lines of `output` that contain `text`.
std::vector<std::string> LinesWith(const std::string& output, const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    if (line.find(text) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

class VrUnzipOutputTest : public VrUnzipTest {
 protected:
  // Runs vr_unzip on a pseudo-terminal `columns` wide, with nothing typed;
  // everything it wrote to the terminal, in order.
  Result OnTerminalOfWidth(const std::string& arguments, unsigned short columns) {
    Result result;
    winsize size{};
    size.ws_col = columns;
    size.ws_row = 24;
    int master = -1;
    const pid_t pid = StartOnTerminal(arguments, &size, master);
    if (pid < 0) return result;
    // The terminal reads as ended (EIO) once the program has gone and
    // everything it wrote has been read.
    char buffer[4096];
    ssize_t got = 0;
    while ((got = ::read(master, buffer, sizeof buffer)) > 0) result.output.append(buffer, static_cast<std::size_t>(got));
    ::close(master);
    int status = 0;
    ::waitpid(pid, &status, 0);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
  }
};

TEST_F(VrUnzipOutputTest, ProgressBarFitsTheTerminalAndStaysOnOneLine) {
  // An entry of 2 MiB that deflate barely shrinks, so that the bar is drawn
  // at every 5 percent, under a name longer than a narrow terminal, with CJK
  // characters that take two columns each.
  const std::string folder = "a folder with a rather long name";
  const std::string file = "\xE6\xBC\xA2\xE5\xAD\x97 file at the end.bin";  // 漢字
  fs::create_directories(dir_ / "long" / folder);
  std::string noise(2 << 20, '\0');
  std::uint32_t state = 1;
  for (char& c : noise) c = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
  std::ofstream(dir_ / "long" / folder / file, std::ios::binary) << noise;
  ASSERT_EQ(Run("cd long && zip -q -1 -r ../long.zip .").exit_code, 0);

  for (unsigned short columns : {30, 50, 80, 200}) {
    SCOPED_TRACE(columns);
    fs::remove_all(dir_ / "out");
    Result r = OnTerminalOfWidth("-d out long.zip", columns);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    const std::size_t bar_line = r.output.find("Archive:  long.zip\r\n");
    const std::size_t extracted = r.output.find("\r\033[K  extracting: out/" + folder + "/" + file + "\r\n");
    ASSERT_NE(bar_line, std::string::npos) << r.output;
    ASSERT_NE(extracted, std::string::npos) << "the bar's line is cleared for the next line\n" << r.output;
    // Between the two lines, one line drawn over and over in place.
    const std::string drawn = r.output.substr(bar_line + 20, extracted - bar_line - 20);
    EXPECT_EQ(drawn.find('\n'), std::string::npos) << drawn;
    std::size_t draws = 0;
    std::istringstream redraws(drawn);
    std::string draw;
    while (std::getline(redraws, draw, '\r')) {
      if (draw.ends_with("\033[K")) draw.resize(draw.size() - 3);
      if (draw.empty()) continue;
      ++draws;
      EXPECT_EQ(draw.find('\033'), std::string::npos) << draw;
      EXPECT_LT(ColumnsOf(draw), columns) << draw;  // the last column stays free
      EXPECT_NE(draw.find("%"), std::string::npos) << draw;
      // A name too long for the line keeps its start and its end.
      if (columns == 200) {
        EXPECT_TRUE(draw.ends_with("  out/" + folder + "/" + file)) << draw;
      } else {
        EXPECT_NE(draw.find("  out/a"), std::string::npos) << draw;
        EXPECT_TRUE(draw.ends_with(" end.bin")) << draw;
        EXPECT_NE(draw.find("..."), std::string::npos) << "the middle gives way: " << draw;
      }
    }
    EXPECT_GE(draws, 10u) << r.output;
  }
}

// An xz entry whose block needs the Delta filter: the stream header (CRC32
// check) and a block header of two filters, Delta then LZMA2, made byte by
// byte; nothing after it is read once the filter is refused.
TEST_F(VrUnzipOutputTest, AnXzFilterNotDecodedIsNamed) {
  using orv::testing::Bytes;
  Bytes xz = {0xFD, '7', 'z', 'X', 'Z', 0x00, 0x00, 0x01};
  const auto put_crc = [&](std::size_t from) {
    const std::uint32_t crc = orv::testing::Crc32Of(Bytes(xz.begin() + static_cast<std::ptrdiff_t>(from), xz.end()));
    for (int k = 0; k < 4; ++k) xz.push_back(static_cast<std::uint8_t>(crc >> (8 * k)));
  };
  put_crc(6);
  // Size (2 + 1) * 4, two filters; Delta (0x03) with distance 4, LZMA2
  // (0x21) with its dictionary byte.
  xz.insert(xz.end(), {0x02, 0x01, 0x03, 0x01, 0x03, 0x21, 0x01, 0x16});
  put_crc(12);
  xz.insert(xz.end(), 16, 0x00);
  WriteArchive(dir_ / "delta.zip", orv::testing::ZipBuilder()
                                       .Add(orv::testing::ZipEntry("delta.bin", xz).WithMethod(95).WithCrc(1))
                                       .Build());
  Result r = VrUnzip("-d out delta.zip");
  EXPECT_EQ(r.exit_code, 81) << r.output;
  const char* expected =
      "vr_unzip: out/delta.bin: Unsupported compression method (25301): xz, method 95; xz filter Delta (0x03)";
  EXPECT_EQ(LinesWith(r.output, expected).size(), 1u) << r.output;
}

TEST_F(VrUnzipOutputTest, ExtractingLinesOnlyForWhatWasExtracted) {
  using orv::testing::ZipEntry;
  WriteArchive(dir_ / "mixed.zip", orv::testing::ZipBuilder()
                                       .Add({"good.txt", "fine"})
                                       .Add(ZipEntry("secret.txt", "hidden").WithKey("right"))
                                       .Add(ZipEntry("photo.jpg", "\xFF\xD8\xFF").WithMethod(96))
                                       .Add(ZipEntry("aes.txt", "0123456789").WithMethod(99).WithFlags(1))
                                       .Add(ZipEntry("damaged.txt", "bad").WithCrc(1))
                                       .Build());
  Result r = VrUnzip("-P wrong -d out mixed.zip");
  EXPECT_EQ(r.exit_code, 2) << r.output;
  EXPECT_EQ(LinesWith(r.output, "extracting:"), std::vector<std::string>{"  extracting: out/good.txt"}) << r.output;
  for (const char* expected : {"vr_unzip: out/secret.txt: no password fits",
                               "vr_unzip: out/photo.jpg: Unsupported compression method (25301): JPEG, method 96",
                               "vr_unzip: out/aes.txt: Unsupported compression method (25301): AES encrypted, method 99",
                               "vr_unzip: out/damaged.txt: File fails CRC check (25151)",
                               "1 file extracted, 0 skipped, 4 failed"}) {
    EXPECT_EQ(LinesWith(r.output, expected).size(), 1u) << expected << "\n" << r.output;
  }
  // unzip agrees on what it can extract here: the one good file, and the
  // damaged one, which both keep on disk.
  EXPECT_EQ(ReadFileText(dir_ / "out" / "good.txt"), "fine");
  EXPECT_FALSE(fs::exists(dir_ / "out" / "secret.txt"));
  EXPECT_FALSE(fs::exists(dir_ / "out" / "photo.jpg"));
}

// -l and -v keep unzip's columns; every method beyond stored and deflated is
// named under the total, with WinZip AES's inner method from its extra field.
TEST_F(VrUnzipOutputTest, ListingsNameEveryMethod) {
  using orv::testing::ZipEntry;
  orv::testing::Bytes aes_field = {2, 0, 'A', 'E', 3, 14, 0};  // AE-2, 256-bit keys, LZMA inside
  orv::testing::ZipBuilder builder;
  const std::pair<std::uint16_t, const char*> methods[] = {
      {0, "stored"},   {1, "shrunk"}, {3, "reduced (factor 2)"}, {6, "imploded"}, {8, "deflated"},
      {9, "Deflate64"}, {12, "bzip2"}, {14, "LZMA"},  {20, "Zstandard"},        {93, "Zstandard"},
      {95, "xz"},      {98, "PPMd"}, {77, "unknown (77)"}};
  for (const auto& [method, title] : methods) {
    builder.Add(ZipEntry("m" + std::to_string(method) + ".bin", "data").WithMethod(method));
  }
  builder.Add(ZipEntry("aes.bin", "0123456789").WithMethod(99).WithFlags(1).WithCentralExtra(
      orv::testing::ExtraBlock(0x9901, aes_field)));
  WriteArchive(dir_ / "methods.zip", builder.Build());
  const std::string named =
      "Other methods: shrunk (1 file); reduced (factor 2) (1 file); imploded (1 file); Deflate64 (1 file); bzip2 "
      "(1 file); LZMA (1 file); Zstandard (2 files); xz (1 file); PPMd (1 file); unknown (77) (1 file); AES-256 "
      "encrypted, LZMA inside (1 file)";
  for (const char* option : {"-l", "-v"}) {
    SCOPED_TRACE(option);
    Result r = VrUnzip(std::string(option) + " methods.zip");
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_EQ(LinesWith(r.output, "Other methods:"), std::vector<std::string>{named}) << r.output;
  }
  Result v = VrUnzip("-v methods.zip");
  for (const char* column : {"  Def64 ", "  BZip2 ", "  Zstd ", "  XZ ", "  PPMd ", "  AES ", "  Unk:077 "}) {
    EXPECT_NE(v.output.find(column), std::string::npos) << column << "\n" << v.output;
  }
  // Stored and deflated alone: the tables are unzip's, nothing under them.
  WriteArchive(dir_ / "plain.zip", orv::testing::ZipBuilder().Add({"a.txt", "plain"}).Build());
  EXPECT_TRUE(LinesWith(VrUnzip("-l plain.zip").output, "methods").empty());
}

TEST_F(VrUnzipOutputTest, MaxMemoryTakesBytesAndSuffixes) {
  WriteArchive(dir_ / "plain.zip", orv::testing::ZipBuilder().Add({"a.txt", "plain"}).Build());
  struct Case {
    const char* arguments;
    int exit_code;
  } cases[] = {
      {"--max-memory 1048576", 0}, {"--max-memory 64K", 0},  {"--max-memory=512M", 0}, {"--max-memory 2G", 0},
      {"--max-memory 3gib", 0},    {"--max-memory 0", 10},   {"--max-memory 12Q", 10}, {"--max-memory -5", 10},
      {"--max-memory", 10},        {"--max-memory 99999999999999999999", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    Result r = VrUnzip(std::string(c.arguments) + " -t plain.zip");
    EXPECT_EQ(r.exit_code, c.exit_code) << r.output;
    if (c.exit_code == 10) {
      EXPECT_NE(r.output.find("--max-memory"), std::string::npos) << r.output;
    }
  }
}

TEST_F(VrUnzipOutputTest, OutputPathsAsTheUserGaveThemAfterAnArchiveLine) {
  ASSERT_EQ(Run("cd src && zip -q -r ../a.zip readme.txt docs/deep").exit_code, 0);
  const std::string absolute = (dir_ / "abs").string();
  struct Case {
    std::string arguments, shown;
  } cases[] = {
      {"a.zip", "docs/deep/notes with spaces.txt"},
      {"-d out a.zip", "out/docs/deep/notes with spaces.txt"},
      {"-d out/ a.zip", "out/docs/deep/notes with spaces.txt"},
      {"-d ./out2/sub a.zip", "./out2/sub/docs/deep/notes with spaces.txt"},
      {"-d '" + absolute + "' a.zip", absolute + "/docs/deep/notes with spaces.txt"},
      {"-j -d flat a.zip", "flat/notes with spaces.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    Result r = VrUnzip("-o " + c.arguments);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(r.output.starts_with("Archive:  a.zip\n")) << r.output;
    EXPECT_EQ(LinesWith(r.output, "extracting: " + c.shown).size(), 1u) << r.output;
    // The same paths in the question about an existing file.
    Result again = VrUnzip("-n " + c.arguments);
    EXPECT_EQ(LinesWith(again.output, "skipping: " + c.shown + " (exists)").size(), 1u) << again.output;
  }
}

TEST_F(VrUnzipOutputTest, NamesInThreeScriptsOnTheCommandLineAndInTheArchive) {
  // Latin, Greek and CJK in the archive's name, the target folder and the
  // entries; every byte printed is the name's UTF-8, unchanged.
  const std::string latin = "\xC3\x84rchiv", greek = "\xCE\x95\xCE\xBB\xCE\xBB\xCE\xAC\xCE\xB4\xCE\xB1",
                    cjk = "\xE6\xBC\xA2\xE5\xAD\x97";
  const fs::path tree = dir_ / "names";
  fs::create_directories(tree / greek);
  std::ofstream(tree / greek / (cjk + ".txt")) << "cjk\n";
  std::ofstream(tree / ("caf\xC3\xA9 " + latin + ".txt")) << "latin\n";
  const std::string archive = latin + " " + greek + " " + cjk + ".zip";
  ASSERT_EQ(Run("cd names && zip -q -r '../" + archive + "' .").exit_code, 0);

  const std::string target = "a\xC3\xBCs " + greek + " " + cjk;
  Result r = VrUnzip("-d '" + target + "' '" + archive + "'");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_TRUE(r.output.starts_with("Archive:  " + archive + "\n")) << r.output;
  EXPECT_EQ(LinesWith(r.output, "extracting: " + target + "/" + greek + "/" + cjk + ".txt").size(), 1u) << r.output;
  EXPECT_EQ(LinesWith(r.output, "extracting: " + target + "/caf\xC3\xA9 " + latin + ".txt").size(), 1u) << r.output;
  EXPECT_EQ(TreeOf(dir_ / target), TreeOf(tree));

  Result list = VrUnzip("-l '" + archive + "' '" + greek + "/*'");
  EXPECT_EQ(list.exit_code, 0) << list.output;
  EXPECT_EQ(LinesWith(list.output, "   " + greek + "/" + cjk + ".txt").size(), 1u) << list.output;
}

TEST_F(VrUnzipOutputTest, MessagesSayWhatTheyMeanOnce) {
  ASSERT_EQ(Run("cd src && zip -q -r ../a.zip readme.txt docs/deep").exit_code, 0);
  const std::string whole = ReadFileText(dir_ / "a.zip");
  std::ofstream(dir_ / "trunc.zip", std::ios::binary) << whole.substr(0, whole.size() / 2);
  std::ofstream(dir_ / "notes.txt") << "just some text, no archive at all\n";
  std::ofstream(dir_ / "old.rar", std::ios::binary) << std::string("Rar!\x1a\x07\x00", 7) << std::string(100, '\0');
  WriteArchive(dir_ / "crc.zip", orv::testing::ZipBuilder()
                                     .Add(orv::testing::ZipEntry("one.txt", "1").WithCrc(1))
                                     .Add(orv::testing::ZipEntry("two.txt", "2").WithCrc(1))
                                     .Build());
  fs::create_directories(dir_ / "blocked" / "readme.txt");  // a folder where the file goes

  struct Case {
    std::string arguments;
    int exit_code;
    std::vector<std::string> says;
  } cases[] = {
      {"trunc.zip", 3, {"vr_unzip: trunc.zip: Bad file header (25108)", "    The directory of entries", "cut short"}},
      {"notes.txt", 3,
       {"vr_unzip: notes.txt: Invalid or unsupported archive type for this operation (25242)",
        "    notes.txt is not a ZIP archive"}},
      {"old.rar", 3, {"(25242)", "old.rar is an archive of another kind (RAR), not a ZIP archive"}},
      {"-o -d blocked a.zip readme.txt", 1,
       {"vr_unzip: blocked/readme.txt: Error opening file (25235): Access is denied. (Permission denied)"}},
      {"-d w missing.zip", 9,
       {"vr_unzip: cannot open missing.zip: The system cannot find the file specified. (No such file or directory)"}},
      {"-d crc crc.zip", 2, {"vr_unzip: crc/one.txt: File fails CRC check (25151)", "kept as decoded; do not trust it"}},
      // A test writes nothing, so it speaks of no file kept.
      {"-t crc.zip", 2,
       {"testing: one.txt  FAILED: File fails CRC check (25151)",
        "A file extracted from it would not be the file that was packed."}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    Result r = VrUnzip(c.arguments);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.output;
    for (const std::string& text : c.says) EXPECT_NE(r.output.find(text), std::string::npos) << text << "\n" << r.output;
    if (c.arguments.starts_with("-t")) {
      EXPECT_EQ(r.output.find("kept"), std::string::npos) << r.output;
    }
  }
  // Two entries failing alike get the explanation once.
  Result r = VrUnzip("-t crc.zip");
  EXPECT_EQ(LinesWith(r.output, "FAILED: File fails CRC check (25151)").size(), 2u) << r.output;
  EXPECT_EQ(LinesWith(r.output, "checksum").size(), 1u) << r.output;
}

TEST_F(VrUnzipOutputTest, SymbolicLinksAreFilesAndTheRunSaysSoOnce) {
  using orv::testing::ZipEntry;
  constexpr std::uint32_t kLink = 0120777u << 16;
  WriteArchive(dir_ / "links.zip", orv::testing::ZipBuilder()
                                       .Add(ZipEntry("target.txt", "the target").WithVersionMadeBy(0x0314))
                                       .Add(ZipEntry("to-target", "target.txt").WithVersionMadeBy(0x0314).WithAttributes(kLink))
                                       .Add(ZipEntry("up", "../elsewhere").WithVersionMadeBy(0x0314).WithAttributes(kLink))
                                       .Build());
  Result r = VrUnzip("-d out links.zip");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(LinesWith(r.output, "symbolic link").size(), 1u) << r.output;
  EXPECT_NE(r.output.find("note: 2 entries are symbolic links; each was written as a file that holds the link's "
                          "target, and no link was created"),
            std::string::npos)
      << r.output;
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir_ / "out" / "up")));
  EXPECT_EQ(ReadFileText(dir_ / "out" / "to-target"), "target.txt");
  // Without links, nothing is said.
  EXPECT_EQ(VrUnzip("-o -d out links.zip target.txt").output.find("symbolic"), std::string::npos);
}

TEST_F(VrUnzipOutputTest, CharacterClassesSelectAsUnzipDoes) {
  const fs::path src = dir_ / "cls";
  fs::create_directories(src / "docs");
  for (const char* name : {"file1.txt", "file2.txt", "file3.txt", "fileB.txt", "file-.txt", "x[.txt", "docs/file1.txt"}) {
    std::ofstream(src / name) << name;
  }
  ASSERT_EQ(Run("cd cls && zip -q -r ../cls.zip .").exit_code, 0);
  // unzip -C matches without regard to case, as vr_unzip always does.
  for (const char* pattern : {"file[12].txt", "file[!1].txt", "file[^1].txt", "file[1-2].txt", "file[2-1].txt",
                              "file[b].txt", "file[-1].txt", "file[!].txt", "file[].txt", "*[0-9].txt",
                              "docs/file[1].txt", "x[[].txt", "x[.txt", "*["}) {
    SCOPED_TRACE(pattern);
    const std::string quoted = std::string(" '") + pattern + "'";
    Result ours = VrUnzip("-l cls.zip" + quoted + " 2>/dev/null");
    Result theirs = Run("unzip -C -l cls.zip" + quoted + " 2>/dev/null");
    const auto listed = FilesListed(ours.output, false);
    EXPECT_EQ(listed, FilesListed(theirs.output, false)) << ours.output << theirs.output;
    EXPECT_EQ(ours.exit_code, listed.empty() ? 11 : 0) << ours.output;
  }
  // A '[' left open is explained.
  EXPECT_NE(VrUnzip("-l cls.zip 'x[.txt'").output.find("a '[' without its ']' matches nothing"), std::string::npos);
}

TEST_F(VrUnzipOutputTest, VersionAndTheWindowsHelpSwitch) {
  Result version = VrUnzip("--version");
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_TRUE(version.output.starts_with("vr_unzip 1.")) << version.output;
  Result help = VrUnzip("'/?'");
  EXPECT_EQ(help.exit_code, 0);
  EXPECT_EQ(help.output, VrUnzip("--help").output);
}

}  // namespace
