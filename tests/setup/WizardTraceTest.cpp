// The wizard's whole behaviour in three runs, kept as text beside the test:
// what the logic asked of the view (every change of a control, every box
// with its answer, every time it let messages through), the user's input
// between, then the files below C:\Program Files and C:\Windows and the
// settings and registry values the run left. Compared with
// tests/setup/traces/NAME.trace; VR_UPDATE_TRACES=1 rewrites them. See
// tests/support/Traces.h for what keeps a trace the same on Linux and under
// Wine; here the payloads (built for each platform) and the shell links
// (written by each system its own way) are named, not summed.
#include <fstream>
#include <iterator>

#include "tests/setup/WizardFixture.h"
#include "tests/support/Traces.h"

namespace setup::testing {
namespace {

namespace traces = orv::testing::traces;
using enum Control;

const char kTarget[] = "C:\\Program Files\\Velmora";

class WizardTraceTest : public WizardTest {
 protected:
  // A fresh wizard whose view calls go to the trace.
  void StartTracedWizard() {
    StartWizard();
    view->calls = &lines;
    lines.push_back("> the wizard starts");
  }
  // Creating the windows draws them from the table; a trace starts after.
  void Press(int virtual_key, const char* name) {
    lines.push_back(std::string("> key ") + name);
    Key(virtual_key);
  }

  // The files and values the runs so far left on the machine.
  void TraceMachine() {
    view->calls = nullptr;
    lines.push_back("--- registry");
    lines.push_back("HKLM\\Software\\Velmora Install_Path = " + Quoted(InstallPathValue()));
    lines.push_back("--- settings");
    lines.push_back("C:\\Windows\\vr.ini [MainForm] Path = " + Quoted(Ini("C:\\Windows\\vr.ini", "MainForm", "Path")));
    lines.push_back(std::string(kTarget) + "\\vr.ini [Global] Init_scheme = " +
                    Quoted(Ini(std::string(kTarget) + "\\vr.ini", "Global", "Init_scheme")));
    for (const char* folder : {"C:\\Program Files\\", "C:\\Windows\\"}) {
      lines.push_back(std::string("--- ") + folder);
      traces::ListTree(folder, "", run_time_, lines, Contents);
    }
  }

  void ExpectTrace(const char* name) {
    traces::ExpectTrace(std::filesystem::path(VR_TRACES_DIR) / (std::string(name) + ".trace"), traces::Joined(lines));
  }

  std::vector<std::string> lines;

 private:
  static std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

  static orv::testing::Bytes HostBytes(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return orv::testing::Bytes(std::istreambuf_iterator<char>(in), {});
  }

  // Payloads and links by what they are; settings files, whose line ends
  // each system writes its own way, by their values above; the rest by size
  // and CRC-32.
  static std::optional<std::string> Contents(const std::string& path, const orv::testing::Bytes& bytes) {
    const char* payloads[] = {VR_SETUP_PAYLOAD_1, VR_SETUP_PAYLOAD_2, VR_SETUP_PAYLOAD_3};
    for (int i = 0; i < 3; ++i)
      if (bytes == HostBytes(payloads[i])) return "the payload RCDATA_" + std::to_string(i + 1);
    if (path.ends_with(".lnk")) return IsLink(bytes) ? "a shell link" : "not a shell link";
    if (path.ends_with(".ini")) return "a settings file";
    return std::nullopt;
  }
  static bool IsLink(const orv::testing::Bytes& b) {
    return b.size() > 8 && b[0] == 0x4C && b[1] == 0 && b[4] == 0x01 && b[5] == 0x14 && b[6] == 0x02;
  }

  std::int64_t run_time_ = static_cast<std::int64_t>(std::time(nullptr));
};

TEST_F(WizardTraceTest, OneInstallation) {
  lines.push_back("# one installation by keyboard: Next, Install, Next, R (do not start Velmora), OK");
  StartTracedWizard();
  Press(kVkReturn, "Return");
  Press(kVkReturn, "Return");
  Press(kVkReturn, "Return");
  Press(kVkR, "R");
  Press(kVkReturn, "Return");
  TraceMachine();
  ExpectTrace("install");
}

TEST_F(WizardTraceTest, OneFailedInstallation) {
  lines.push_back("# an installation whose readme.txt fails its CRC check: Next, Install, the error box");
  WriteDataRes(12, {"readme.txt"});
  StartTracedWizard();
  Press(kVkReturn, "Return");
  Press(kVkReturn, "Return");
  TraceMachine();
  ExpectTrace("install-failed");
}

TEST_F(WizardTraceTest, TheUninstall) {
  lines.push_back("# the uninstall (bound to no control) after one installation, answered Yes");
  StartWizard();
  InstallByKeyboard();
  Key(kVkReturn);
  Key(kVkR);
  Key(kVkReturn);
  ASSERT_TRUE(WindowClosed());
  ASSERT_TRUE(win::SetCurrentDirectoryA("C:\\Setup"));
  StartTracedWizard();
  lines.push_back("> Button7Click");
  Form1->Button7Click();
  TraceMachine();
  ExpectTrace("uninstall");
}

TEST(WizardTraceFiles, EachTraceFileHasItsTest) {
  orv::testing::traces::ExpectNoStrayTraces(VR_TRACES_DIR, {"install", "install-failed", "uninstall"});
}

}  // namespace
}  // namespace setup::testing
