// The wizard with its Win32 view on a fresh machine (SetupMachine.h),
// created as the program creates it, its window shown, and driven with the
// messages a user's input makes: keys posted to the focused window and
// handled by the view's own message pump, which is the program's loop; mouse
// presses and releases posted to a control's window. Modal boxes are the
// real ones, answered from a timer (BoxAnswer).
//
// Tests wait for states, never for moments: WaitFor pumps messages until a
// state holds, within a generous limit, and fails the test when it never
// does.
#pragma once

// The machine and the logic are declared before the view's headers bring
// in the Windows headers, whose macros spell some of the platform layer's
// names (see WinApi.h); after them, tests use the Windows spelling.
#include "tests/setup/SetupMachine.h"
#include "setup/Unit1.h"
#include "setup/win32/Program.h"
#include "tests/support/WaitFor.h"

#include <functional>
#include <string>
#include <vector>

namespace setup::testing {

// Pumps the thread's messages through `window`'s own path until `state`
// holds; false when it did not within `limit_ms`.
bool WaitFor(win32::MainWindow& window, const std::function<bool()>& state, int limit_ms = orv::testing::kPatienceMs);

// A key as the keyboard sends it to `target`: WM_KEYDOWN and WM_KEYUP, or
// with Alt held WM_SYSKEYDOWN and WM_SYSKEYUP with the context bit.
void PostKey(HWND target, int virtual_key, bool alt = false);
// Keys through the system's input, as the keyboard gives them (SendInput):
// each stroke a virtual key going down (true) or up (false). They go to the
// thread whose window is in front, which must be this one.
void SendKeys(const std::vector<std::pair<int, bool>>& strokes);
// Whether this thread's input queue holds no keys: what was sent has been
// taken by the message loop.
bool KeysTaken();

// Notes whether the system puts `window` into menu mode (the menu loop of a
// lone Alt press, the system menu), and ends any such loop at once, so that a
// test fails rather than waits in it.
class MenuWatch {
 public:
  explicit MenuWatch(HWND window);
  ~MenuWatch();
  MenuWatch(const MenuWatch&) = delete;
  MenuWatch& operator=(const MenuWatch&) = delete;
  bool Entered() const { return entered_; }

 private:
  static LRESULT CALLBACK Hook(int code, WPARAM wparam, LPARAM lparam) noexcept;
  HWND window_;
  HHOOK hook_ = nullptr;
  bool entered_ = false;
};

// A left click at the middle of `target`: press and release, posted, as the
// system queues them (`send` delivers them at once instead, as a click that
// has happened before the messages waiting behind it).
void PostClick(HWND target);
void SendClick(HWND target);

// The texts of a box's windows (a message box, a task dialog, the folder
// picker), one per line, and its buttons' windows by caption.
std::wstring BoxText(HWND box);
HWND BoxButton(HWND box, const std::wstring& caption);

// Answers the next modal box of this thread: from a timer, it finds the box
// once it is up (a dialog window of this thread) and hands it to
// `answer`, which reads it and presses a button. A box that does not come
// up within its limit is noted as such; one that does not go when answered
// is closed after another such wait, so that a test fails rather than hangs.
class BoxAnswer {
 public:
  explicit BoxAnswer(std::function<void(HWND box)> answer, int limit_ms = orv::testing::kPatienceMs);
  // Answers only once the box is `ready` as well (a box that fills itself
  // after it is shown, as the folder picker does).
  BoxAnswer(std::function<bool(HWND box)> ready, std::function<void(HWND box)> answer,
            int limit_ms = orv::testing::kPatienceMs);
  ~BoxAnswer();
  BoxAnswer(const BoxAnswer&) = delete;
  BoxAnswer& operator=(const BoxAnswer&) = delete;

  // Whether a box came up and went as answered (not closed by the limit).
  bool Answered() const { return answered_ && !forced_; }
  // The box's caption and text, as it showed them.
  const std::wstring& Caption() const { return caption_; }
  const std::wstring& Text() const { return text_; }

 private:
  static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) noexcept;
  void Step();

  std::function<bool(HWND box)> ready_;
  std::function<void(HWND box)> answer_;
  UINT_PTR timer_ = 0;
  int ticks_left_;
  bool answered_ = false;
  bool forced_ = false;
  HWND box_ = nullptr;
  std::wstring caption_;
  std::wstring text_;
};

// Whether the folder picker shows `folder` (a host path) below its tree:
// it has gone there. It opens at its root and goes to its start folder
// afterwards.
std::function<bool(HWND)> PickerShows(const std::wstring& folder);

// Presses the button of that caption on a box.
std::function<void(HWND)> Press(const std::wstring& caption);

class Win32WizardTest : public SetupMachineTest {
 public:
  void TearDown() override;

  // Builds the window over the three forms and shows it, active.
  void StartWizard();
  void EndWizard();

  HWND W(Control id) const { return window->ControlWindow(id); }
  // The window that has the keyboard focus, where keys go; the main window
  // when the focus is nowhere.
  HWND Focus() const;

  // Input as a user gives it, then the messages it makes handled.
  void Key(int virtual_key) {
    PostKey(Focus(), virtual_key);
    Pump();
  }
  void AltKey(int virtual_key) {
    PostKey(Focus(), virtual_key, true);
    Pump();
  }
  void Click(Control id) { ClickWindow(W(id)); }
  void ClickWindow(HWND target) {
    PostClick(target);
    Pump();
  }
  // Handles the messages waiting, through the view's own pump.
  void Pump() { window->ProcessMessages(); }

  // Welcome page -> folder page -> installation, by keyboard.
  void InstallByKeyboard(const std::string& target = "") {
    Key(VK_RETURN);
    if (!target.empty()) window->SetText(Control::Edit1, target);
    Key(VK_RETURN);
  }

  bool WindowClosed() const { return window->Closed() && !::IsWindowVisible(window->TopLevel()); }

  win32::MainWindow* window = nullptr;
};

}  // namespace setup::testing
