// The Win32 view's test fixture; see Win32WizardFixture.h.
#include "tests/setup/win32/Win32WizardFixture.h"

#include "setup/win32/Guard.h"

namespace setup::testing {

namespace {

// One box is answered at a time.
BoxAnswer* current_answer = nullptr;
// Step runs once per tick, so a limit buys limit_ms / kTickMs ticks: a limit of 1000 ms gives 50.
constexpr UINT kTickMs = 20;

// The buffer holds the reported length plus the terminator; the resize then keeps only the
// characters GetWindowTextW actually copied, dropping the terminator.
std::wstring WindowText(HWND window) {
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// Names longer than 63 characters are cut short; the names compared here are far shorter.
std::wstring ClassOf(HWND window) {
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, 64);
  return name;
}

// The first visible dialog window of this thread.
HWND FindBox() {
  struct Search {
    HWND found = nullptr;
  } search;
  ::EnumThreadWindows(
      ::GetCurrentThreadId(),
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        // #32770 is the system's dialog class; a hidden dialog is passed over so that one not yet
        // shown is never taken for the box.
        if (!::IsWindowVisible(window) || ClassOf(window) != L"#32770") return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// Repeat count 1 in the low word and the scan code from bit 16; bit 29 marks Alt held, and bits 30
// and 31 mark a release. The unsigned shift keeps bit 31 from overflowing an int.
LPARAM KeyParam(int virtual_key, bool alt, bool up) {
  const UINT scan = ::MapVirtualKeyW(static_cast<UINT>(virtual_key), MAPVK_VK_TO_VSC);
  LPARAM lparam = 1 | (static_cast<LPARAM>(scan) << 16);
  if (alt) lparam |= 1 << 29;
  if (up) lparam |= (1 << 30) | (1u << 31);
  return lparam;
}

// The middle in client coordinates, as mouse messages carry them: a 75x23 client area gives (37,
// 11).
LPARAM Middle(HWND target) {
  RECT client;
  ::GetClientRect(target, &client);
  return MAKELPARAM(client.right / 2, client.bottom / 2);
}

}  // namespace

// The queue is pumped before each check, so a state that the waiting messages bring about returns
// true at once; after that each wait lasts at most 20 ms, or until a message comes.
bool WaitFor(win32::MainWindow& window, const std::function<bool()>& state, int limit_ms) {
  const ULONGLONG deadline = ::GetTickCount64() + static_cast<ULONGLONG>(limit_ms);
  for (;;) {
    window.ProcessMessages();
    if (state()) return true;
    const ULONGLONG now = ::GetTickCount64();
    if (now >= deadline) return false;
    // Until a message comes, or a little while for a state that changes
    // without one (another process, the file system).
    ::MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, 20)),
                                QS_ALLINPUT);
  }
}

void PostKey(HWND target, int virtual_key, bool alt) {
  const WPARAM key = static_cast<WPARAM>(virtual_key);
  ::PostMessageW(target, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, key, KeyParam(virtual_key, alt, false));
  ::PostMessageW(target, alt ? WM_SYSKEYUP : WM_KEYUP, key, KeyParam(virtual_key, alt, true));
}

void SendKeys(const std::vector<std::pair<int, bool>>& strokes) {
  std::vector<INPUT> inputs;
  for (const auto& [key, down] : strokes) {
    INPUT input = {};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = static_cast<WORD>(key);
    input.ki.wScan = static_cast<WORD>(::MapVirtualKeyW(static_cast<UINT>(key), MAPVK_VK_TO_VSC));
    input.ki.dwFlags = down ? 0 : KEYEVENTF_KEYUP;
    inputs.push_back(input);
  }
  // SendInput may stop part way, for instance when input is blocked, so fewer strokes than asked
  // fails the test with the system's error.
  const UINT sent = ::SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
  EXPECT_EQ(sent, inputs.size()) << "SendInput: error " << ::GetLastError();
}

// The high word of GetQueueStatus holds the kinds of input now in the queue, not only those new
// since the last call.
bool KeysTaken() { return HIWORD(::GetQueueStatus(QS_KEY)) == 0; }

namespace {
MenuWatch* current_watch = nullptr;
}  // namespace

MenuWatch::MenuWatch(HWND window) : window_(window) {
  // Only the newest watch is served; the hook reads it through this pointer, since a hook
  // procedure gets no data of its own.
  current_watch = this;
  hook_ = ::SetWindowsHookExW(WH_CALLWNDPROC, &MenuWatch::Hook, nullptr, ::GetCurrentThreadId());
  EXPECT_NE(hook_, nullptr);
}

MenuWatch::~MenuWatch() {
  if (hook_) ::UnhookWindowsHookEx(hook_);
  if (current_watch == this) current_watch = nullptr;
}

LRESULT CALLBACK MenuWatch::Hook(int code, WPARAM wparam, LPARAM lparam) noexcept {
  if (code == HC_ACTION && current_watch) {
    const auto* call = reinterpret_cast<const CWPSTRUCT*>(lparam);
    // The system uses the low four bits of a WM_SYSCOMMAND code itself, so they are masked off
    // before comparing with SC_KEYMENU.
    const bool menu_key = call->message == WM_SYSCOMMAND && (call->wParam & 0xFFF0) == SC_KEYMENU;
    if (call->hwnd == current_watch->window_ && (menu_key || call->message == WM_ENTERMENULOOP)) {
      current_watch->entered_ = true;
      // The menu loop takes this from the queue and ends, as it does for
      // EndMenu.
      ::PostMessageW(call->hwnd, WM_CANCELMODE, 0, 0);
    }
  }
  return ::CallNextHookEx(nullptr, code, wparam, lparam);
}

void PostClick(HWND target) {
  ::PostMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, Middle(target));
  ::PostMessageW(target, WM_LBUTTONUP, 0, Middle(target));
}

// Sent, both messages are handled before anything already posted to the queue.
void SendClick(HWND target) {
  ::SendMessageW(target, WM_LBUTTONDOWN, MK_LBUTTON, Middle(target));
  ::SendMessageW(target, WM_LBUTTONUP, 0, Middle(target));
}

std::wstring BoxText(HWND box) {
  std::wstring text;
  // Static children only, in the order of the child list, and empty ones skipped, so the lines
  // read as the box shows them.
  for (HWND child = ::GetWindow(box, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
    if (ClassOf(child) != L"Static") continue;
    const std::wstring line = WindowText(child);
    if (line.empty()) continue;
    if (!text.empty()) text += L"\n";
    text += line;
  }
  return text;
}

// EnumChildWindows also visits nested children, so buttons inside a dialog's inner windows are
// found too; the caption must match exactly, ampersand included.
HWND BoxButton(HWND box, const std::wstring& caption) {
  struct Search {
    const std::wstring& caption;
    HWND found = nullptr;
  } search{caption};
  ::EnumChildWindows(
      box,
      [](HWND window, LPARAM data) -> BOOL {
        auto* s = reinterpret_cast<Search*>(data);
        if (ClassOf(window) != L"Button" || WindowText(window) != s->caption) return TRUE;
        s->found = window;
        return FALSE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::function<void(HWND)> Press(const std::wstring& caption) {
  return [caption](HWND box) {
    HWND button = BoxButton(box, caption);
    EXPECT_NE(button, nullptr) << "no button " << win32::Narrow(caption) << " on the box";
    // Posted, not sent: the click is handled by the box's own loop after the timer callback has
    // returned.
    if (button) ::PostMessageW(button, BM_CLICK, 0, 0);
  };
}

std::function<bool(HWND)> PickerShows(const std::wstring& folder) {
  return [folder](HWND box) { return BoxText(box).find(folder) != std::wstring::npos; };
}

BoxAnswer::BoxAnswer(std::function<void(HWND box)> answer, int limit_ms)
    : BoxAnswer([](HWND) { return true; }, std::move(answer), limit_ms) {}

BoxAnswer::BoxAnswer(std::function<bool(HWND box)> ready, std::function<void(HWND box)> answer, int limit_ms)
    : ready_(std::move(ready)), answer_(std::move(answer)), ticks_left_(limit_ms / static_cast<int>(kTickMs)) {
  // A newer answer replaces the one the timer callback serves; a thread timer with no window fires
  // from any loop of this thread that dispatches messages, the modal box's own included.
  current_answer = this;
  timer_ = ::SetTimer(nullptr, 0, kTickMs, &BoxAnswer::Tick);
}

BoxAnswer::~BoxAnswer() {
  if (timer_) ::KillTimer(nullptr, timer_);
  if (current_answer == this) current_answer = nullptr;
}

void CALLBACK BoxAnswer::Tick(HWND, UINT, UINT_PTR, DWORD) noexcept {
  win32::Guard<int>(0, [] {
    if (current_answer) current_answer->Step();
    return 0;
  });
}

void BoxAnswer::Step() {
  // Every tick uses up one count, whether it is spent looking for the box or waiting for it to go.
  if (--ticks_left_ < 0) {
    // Given up: a box that is still there goes, so that the run it stopped
    // ends and the test can fail.
    if (HWND box = FindBox()) {
      // A box closed this way makes Answered() false.
      forced_ = true;
      ::PostMessageW(box, WM_CLOSE, 0, 0);
    }
    ::KillTimer(nullptr, timer_);
    timer_ = 0;
    return;
  }
  if (answered_) {
    // The answered box must go; the timer keeps watching until it has.
    if (!::IsWindow(box_)) {
      ::KillTimer(nullptr, timer_);
      timer_ = 0;
    }
    return;
  }
  HWND box = FindBox();
  if (!box || !ready_(box)) return;
  box_ = box;
  // Caption and text are read before answer_ runs, since its button press may take the box away.
  caption_ = WindowText(box);
  text_ = BoxText(box);
  answered_ = true;
  answer_(box);
}

void Win32WizardTest::TearDown() {
  EndWizard();
  // The window is destroyed and its messages drained before the machine under it is torn down.
  SetupMachineTest::TearDown();
}

void Win32WizardTest::StartWizard() {
  EndWizard();
  window = win32::CreateWizard();
  ASSERT_NE(window, nullptr);
  window->ShowWindow();
  // The wizard is ready only once its top-level window is actually visible.
  ASSERT_TRUE(WaitFor(*window, [this] { return ::IsWindowVisible(window->TopLevel()) != FALSE; }));
}

void Win32WizardTest::EndWizard() {
  win32::DestroyWizard();
  window = nullptr;
  // What the closed window left in the queue (its request to end the loop
  // among it) is not the next test's.
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    // WM_QUIT is taken out without being dispatched, so that the next test's loop does not end on
    // it.
    if (message.message != WM_QUIT) ::DispatchMessageW(&message);
  }
}

HWND Win32WizardTest::Focus() const {
  HWND focus = ::GetFocus();
  return focus ? focus : window->TopLevel();
}

}  // namespace setup::testing
