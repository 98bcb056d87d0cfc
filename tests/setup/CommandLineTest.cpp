// The command-line parsers: each case is a command line as an administrator
// types it and the switches it must give.
#include <gtest/gtest.h>

#include "setup/CommandLine.h"

namespace setup::testing {
namespace {

// What a line must give: the switches set, as letters (S silent, U
// uninstall, ? usage, T temporary copy, E an error), the folder and the log.
struct Expected {
  std::string flags;
  std::string folder;
  std::string log;
};

void ExpectSwitches(const TCommandLine& cl, const Expected& want, const std::string& line) {
  auto has = [&want](char flag) { return want.flags.find(flag) != std::string::npos; };
  EXPECT_EQ(cl.Silent, has('S')) << line;
  EXPECT_EQ(cl.Uninstall, has('U')) << line;
  EXPECT_EQ(cl.Usage, has('?')) << line;
  EXPECT_EQ(cl.TempCopy, has('T')) << line;
  EXPECT_EQ(cl.Folder, want.folder) << line;
  EXPECT_EQ(cl.LogFile, want.log) << line;
  EXPECT_EQ(!cl.Error.empty(), has('E')) << line << " gave error: " << cl.Error;
}

TEST(CommandLineTest, WindowsSwitches) {
  struct Case {
    std::string line;
    Expected want;
  };
  const Case cases[] = {
      {"", {"", "", ""}},
      {"   ", {"", "", ""}},
      {"/S", {"S", "", ""}},
      {"/s", {"S", "", ""}},
      {"/S /D=C:\\Silent", {"S", "C:\\Silent", ""}},
      // The folder is the rest of the line, blanks and all.
      {"/S /D=C:\\Program Files\\X", {"S", "C:\\Program Files\\X", ""}},
      {"/S /D=C:\\Program Files\\X  ", {"S", "C:\\Program Files\\X", ""}},
      {"/S /d=C:\\x", {"S", "C:\\x", ""}},
      // Whatever follows /D= belongs to the folder, even a switch.
      {"/D=C:\\a /S", {"", "C:\\a /S", ""}},
      // Quotes around the folder, or around the whole switch, are dropped.
      {"/S /D=\"C:\\Program Files\\X\"", {"S", "C:\\Program Files\\X", ""}},
      {"/S \"/D=C:\\Program Files\\X\"", {"S", "C:\\Program Files\\X", ""}},
      {"/D=C:\\Pr\xC3\xB6gramme\\V\xC3\xA9lmora", {"", "C:\\Pr\xC3\xB6gramme\\V\xC3\xA9lmora", ""}},
      {"/uninstall", {"U", "", ""}},
      {"/UNINSTALL /S", {"SU", "", ""}},
      {"/Uninstall /s /TEMPCOPY", {"SUT", "", ""}},
      {"/?", {"?", "", ""}},
      {"/LOG=C:\\setup.log /S", {"S", "", "C:\\setup.log"}},
      {"/log=C:\\setup.log", {"", "", "C:\\setup.log"}},
      {"/LOG=\"C:\\my logs\\setup.log\" /S", {"S", "", "C:\\my logs\\setup.log"}},
      {"\"/LOG=C:\\my logs\\setup.log\" /S", {"S", "", "C:\\my logs\\setup.log"}},
      // A backslash before a quote is an ordinary character.
      {"/LOG=\"C:\\logs\\\" /S", {"S", "", "C:\\logs\\"}},
      {"\t/S\t/LOG=a.log ", {"S", "", "a.log"}},
      // Faults: an unknown switch, a stray word, a switch without its value.
      {"/X", {"E", "", ""}},
      {"/S /Silent", {"SE", "", ""}},
      {"-S", {"E", "", ""}},
      {"install", {"E", "", ""}},
      {"/D=", {"E", "", ""}},
      {"/S /D=  ", {"SE", "", ""}},
      {"/LOG=", {"E", "", ""}},
      {"/LOG", {"E", "", ""}},
  };
  for (const Case& c : cases) ExpectSwitches(ParseWindowsCommandLine(c.line), c.want, c.line);
}

TEST(CommandLineTest, TheFirstFaultIsReported) {
  EXPECT_EQ(ParseWindowsCommandLine("/X /Y").Error, "unknown switch /X");
  EXPECT_EQ(ParseLinuxArguments({"--x", "--y"}).Error, "unknown option --x");
}

TEST(CommandLineTest, LinuxArguments) {
  struct Case {
    std::vector<std::string> arguments;
    Expected want;
  };
  const Case cases[] = {
      {{}, {"", "", ""}},
      {{"--silent"}, {"S", "", ""}},
      {{"--silent", "--dir=/opt/velmora x"}, {"S", "/opt/velmora x", ""}},
      {{"--dir", "C:\\Velmora", "--silent"}, {"S", "C:\\Velmora", ""}},
      {{"--log=/tmp/setup.log", "--uninstall"}, {"U", "", "/tmp/setup.log"}},
      {{"--log", "/tmp/setup.log"}, {"", "", "/tmp/setup.log"}},
      {{"--help"}, {"?", "", ""}},
      {{"-h"}, {"?", "", ""}},
      // Linux programs match their options exactly.
      {{"--Silent"}, {"E", "", ""}},
      {{"/S"}, {"E", "", ""}},
      {{"--dir="}, {"E", "", ""}},
      {{"--dir"}, {"E", "", ""}},
      {{"--log"}, {"E", "", ""}},
      {{"--silent", "extra"}, {"SE", "", ""}},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& a : c.arguments) line += a + " ";
    ExpectSwitches(ParseLinuxArguments(c.arguments), c.want, line);
  }
}

TEST(CommandLineTest, UsageNamesEachSystemsSwitchesAndTheStatuses) {
  const std::string windows = UsageText(true);
  for (const char* s : {"/S", "/D=", "/LOG=", "/uninstall", "/?", "%TEMP%\\vr_setup.log", "Exit status"})
    EXPECT_NE(windows.find(s), std::string::npos) << s;
  EXPECT_EQ(windows.find("--silent"), std::string::npos);
  const std::string linux_usage = UsageText(false);
  for (const char* s : {"--silent", "--dir=", "--log=", "--uninstall", "--help", "Exit status"})
    EXPECT_NE(linux_usage.find(s), std::string::npos) << s;
  EXPECT_EQ(linux_usage.find("/D="), std::string::npos);
}

}  // namespace
}  // namespace setup::testing
