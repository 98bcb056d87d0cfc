// The installation run through the Win32 view: the gauge as the run goes,
// input that arrives while the component lets the view handle messages, and
// a whole installation by mouse.
#include <cmath>

#include "tests/setup/win32/Win32WizardFixture.h"

namespace setup::testing {
namespace {

using enum Control;

const std::string kLinks = std::string(kStartMenuPrograms) + "\\Velmora";

// Notes every position the gauge is given, with whether it was seen then.
struct GaugeWatch {
  std::vector<int> values;
  bool always_seen = true;

  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam, UINT_PTR,
                                    DWORD_PTR data) noexcept {
    if (message == PBM_SETPOS) {
      auto* watch = reinterpret_cast<GaugeWatch*>(data);
      watch->values.push_back(static_cast<int>(wparam));
      watch->always_seen = watch->always_seen && ::IsWindowVisible(window);
    }
    return ::DefSubclassProc(window, message, wparam, lparam);
  }
};

TEST_F(Win32WizardTest, TheGaugeShowsTheCountOfDistinctNamesAsTheRunGoes) {
  // More files than the divisor: the gauge must stop at 100.
  WriteDataRes(85);
  StartWizard();
  GaugeWatch watch;
  ::SetWindowSubclass(W(G), &GaugeWatch::Procedure, 1, reinterpret_cast<DWORD_PTR>(&watch));
  InstallByKeyboard();
  ::RemoveWindowSubclass(W(G), &GaugeWatch::Procedure, 1);
  ASSERT_EQ(PageState, 3);
  EXPECT_FALSE(::IsWindowVisible(W(G)));
  EXPECT_TRUE(watch.always_seen);
  // One setting per progress event; the gauge moves through each value once.
  std::vector<int> seen;
  for (int v : watch.values)
    if (seen.empty() || seen.back() != v) seen.push_back(v);
  std::vector<int> expected;
  for (int count = 1; count <= 85; ++count) {
    const int value = std::min(100, static_cast<int>(std::lround(count * 100.0 / kGaugeFullCount)));
    if (expected.empty() || expected.back() != value) expected.push_back(value);
  }
  EXPECT_EQ(seen, expected);
  EXPECT_EQ(::SendMessageW(W(G), PBM_GETPOS, 0, 0), 100);
}

TEST_F(Win32WizardTest, EnterDuringTheExtractionStartsNoSecondRun) {
  StartWizard();
  Key(VK_RETURN);
  // Delivered when the component first lets the view handle messages; the
  // click on Install happens before them.
  PostKey(window->FieldWindow(), VK_RETURN);
  PostKey(window->FieldWindow(), VK_RETURN);
  SendClick(W(VB1));
  EXPECT_EQ(PageState, 3);
  EXPECT_EQ(FileCount, 12);  // one run's worth of names
  EXPECT_FALSE(Form1->Installing());
  // The keys were handled during the run, not left for later.
  MSG message;
  EXPECT_FALSE(::PeekMessageW(&message, nullptr, WM_KEYDOWN, WM_KEYUP, PM_NOREMOVE));
}

TEST_F(Win32WizardTest, EscapeDuringTheExtractionClosesTheWindowAfterTheRunGoesOn) {
  StartWizard();
  Key(VK_RETURN);
  PostKey(window->FieldWindow(), VK_ESCAPE);
  SendClick(W(VB1));
  EXPECT_TRUE(WindowClosed());
  // The run went on to its end: the links are there, the scheme page shown
  // in the hidden window; the loop ends when it is back.
  EXPECT_TRUE(IsShellLink(Host(kLinks + "\\Readme.lnk")));
  EXPECT_EQ(PageState, 3);
  MSG message;
  EXPECT_TRUE(::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE));
}

TEST_F(Win32WizardTest, AWholeInstallationByMouse) {
  StartWizard();
  Click(RxSpeedButton1);
  Click(VB1);
  ASSERT_EQ(PageState, 3);
  EXPECT_TRUE(window->Seen(Cap2));
  EXPECT_FALSE(window->Seen(PageFrame));
  Click(Cap2);
  Click(RxSpeedButton8);
  ASSERT_EQ(PageState, 1000);
  EXPECT_EQ(Ini("C:\\Program Files\\Velmora\\vr.ini", "Global", "Init_scheme"), "2");
  EXPECT_TRUE(window->Seen(Image1));
  const RECT icon = window->Bounds(Image1);
  EXPECT_EQ(icon.left, 165);
  EXPECT_EQ(icon.top, 65);
  EXPECT_TRUE(window->Seen(RxLabel3));
  Click(CheckBox1);
  EXPECT_FALSE(window->Checked(CheckBox1));
  Click(RxSpeedButton6);
  EXPECT_TRUE(WindowClosed());
  EXPECT_TRUE(IsShellLink(Host(kLinks + "\\Velmora.lnk")));
}

}  // namespace
}  // namespace setup::testing
