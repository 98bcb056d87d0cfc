// vr_unzip as a user runs it: archives made by Info-ZIP zip and 7-Zip,
// extracted by the real binary and compared byte for byte with what Info-ZIP
// unzip makes of the same archive. Each test works in its own temporary
// folder, with its own machine root, so nothing reaches the user's home.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Result {
  int exit_code = -1;
  std::string output;  // standard output and standard error together
};

bool HaveTool(const std::string& name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string ReadText(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every regular file below `root` with its contents, by relative path.
std::map<std::string, std::string> TreeOf(const fs::path& root) {
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (e.is_regular_file()) files[fs::relative(e.path(), root).string()] = ReadText(e.path());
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
  // spaces and mixed case. (Non-ASCII names are left out: the component
  // reads every stored name in the OEM code page, as DOS archivers wrote
  // them, while these tools store UTF-8.)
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
    r.output = ReadText(out);
    return r;
  }
  Result VrUnzip(const std::string& arguments) { return Run(std::string("'") + VR_UNZIP_BINARY + "' " + arguments); }

  // Extracts with both vr_unzip and Info-ZIP unzip and compares the trees.
  void ExpectSameAsUnzip(const std::string& archive, const std::string& password = "") {
    const std::string p = password.empty() ? "" : " -P '" + password + "'";
    const std::string ours = "ours_" + archive, theirs = "theirs_" + archive;
    Result r = VrUnzip("-q" + p + " -d " + ours + " " + archive);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    ASSERT_EQ(Run("unzip -q" + p + " -d " + theirs + " " + archive).exit_code, 0);
    auto expected = TreeOf(dir_ / theirs);
    EXPECT_EQ(expected.size(), 5u);
    EXPECT_EQ(TreeOf(dir_ / ours), expected);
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
  int archives = 0;
  for (const auto& e : fs::directory_iterator(VR_FIXTURES_DIR)) {
    if (e.path().extension() != ".zip") continue;
    ++archives;
    const std::string out = "fx_" + e.path().stem().string();
    Result r = VrUnzip("-q -d " + out + " '" + e.path().string() + "'");
    EXPECT_EQ(r.exit_code, 0) << e.path() << "\n" << r.output;
    EXPECT_FALSE(TreeOf(dir_ / out).empty()) << e.path();
  }
  EXPECT_GT(archives, 0);
}

TEST_F(VrUnzipTest, ZipBehindAnExecutableStub) {
  ASSERT_EQ(Run("cd src && zip -q -0 -r ../inner.zip .").exit_code, 0);
  std::string stub = "MZ";
  stub.resize(3000, '\0');
  std::ofstream(dir_ / "setup.exe", std::ios::binary) << stub << ReadText(dir_ / "inner.zip");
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

TEST_F(VrUnzipTest, SpecJunkPathsAndOverwriteChoices) {
  ASSERT_EQ(Run("cd src && zip -q -0 -r ../a.zip .").exit_code, 0);

  // A pattern over stored paths; -j drops the folders; output goes to the
  // current folder without -d.
  Result r = VrUnzip("-j a.zip 'docs/*.txt'");
  EXPECT_EQ(r.exit_code, 0) << r.output;
  EXPECT_EQ(ReadText(dir_ / "notes with spaces.txt"), "deep\n");
  EXPECT_EQ(ReadText(dir_ / "Mixed Case.TXT"), "case\n");
  EXPECT_FALSE(fs::exists(dir_ / "readme.txt"));
  EXPECT_NE(r.output.find("extracting:"), std::string::npos);

  std::ofstream(dir_ / "readme.txt") << "mine";
  struct Case {
    const char* options;
    const char* kept;
  } cases[] = {{"-n", "mine"}, {"", "mine"}, {"-o", "Velmora readme\r\nsecond line\r\n"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options);
    Result k = VrUnzip(std::string(c.options) + " a.zip readme.txt");
    EXPECT_EQ(k.exit_code, 0) << k.output;
    EXPECT_EQ(ReadText(dir_ / "readme.txt"), c.kept);
  }
}

TEST_F(VrUnzipTest, FailuresGiveNonZeroExit) {
  ASSERT_EQ(Run("cd src && zip -q -0 -r -P right ../crypt.zip readme.txt").exit_code, 0);
  ASSERT_EQ(Run("cd src && zip -q -0 ../plain.zip readme.txt").exit_code, 0);
  // Damage the stored data of the only entry: its CRC check must fail.
  std::string bytes = ReadText(dir_ / "plain.zip");
  const std::size_t at = bytes.find("Velmora");
  ASSERT_NE(at, std::string::npos);
  bytes[at] = 'v';
  std::ofstream(dir_ / "damaged.zip", std::ios::binary) << bytes;
  std::ofstream(dir_ / "not.zip") << "just some text, no archive at all";

  struct Case {
    const char* arguments;
    int exit_code;
    const char* says;
  } cases[] = {
      {"-q -d w1 -P wrong crypt.zip", 1, "no password fits"},
      {"-q -d w2 crypt.zip", 1, "no password fits"},
      {"-q -d w3 damaged.zip", 1, "File fails CRC check"},
      {"-q -d w4 not.zip", 1, "Invalid or unsupported archive type for this operation (25242)"},
      {"-q -d w5 missing.zip", 1, "missing.zip"},
      {"-o -n plain.zip", 2, "exclude"},
      {"", 2, "no archive"},
      {"--bogus plain.zip", 2, "unknown option"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    Result r = VrUnzip(c.arguments);
    EXPECT_EQ(r.exit_code, c.exit_code) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("wrong"), std::string::npos) << "a password was printed";
  }
  EXPECT_FALSE(fs::exists(dir_ / "w1" / "readme.txt"));

  // An output file that cannot be created is named as such, not as a
  // failed CRC check.
  fs::create_directories(dir_ / "w6" / "readme.txt");
  Result r = VrUnzip("-q -o -d w6 plain.zip");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.output.find("Error opening file (25235)"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("CRC"), std::string::npos) << r.output;
}

TEST_F(VrUnzipTest, HelpWarnsAboutVisiblePasswords) {
  Result r = VrUnzip("--help");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_NE(r.output.find("visible to other"), std::string::npos);
  EXPECT_NE(r.output.find("usage: vr_unzip"), std::string::npos);
}

}  // namespace
