// A windowed program under Wine, as the setup program's tests will run one:
// it opens a window with a progress bar of the common controls, shows it,
// posts itself a message, hides and destroys the window when the message
// arrives, and ends with exit status 0. Anything else (no display, a window
// that cannot be made, a message that never comes within 10 s) ends it with
// status 1 and a line on standard error saying what failed.
//
// It checks the environment rather than any program of the project: when it
// fails, the windowed tests after it would fail for the same reason.
#include <windows.h>
#include <commctrl.h>

#include <cstdio>

namespace {

constexpr UINT kHello = WM_APP + 1;
constexpr WPARAM kHelloTag = 0x5A17;
constexpr UINT_PTR kGiveUpTimer = 1;

const char* failure = "the message loop ended before the posted message arrived";

LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kHello:
      failure = wparam != kHelloTag ? "the posted message arrived with another parameter"
                : !IsWindowVisible(window) ? "the window was not visible"
                                           : nullptr;
      ShowWindow(window, SW_HIDE);
      if (!failure && IsWindowVisible(window)) failure = "the window could not be hidden";
      DestroyWindow(window);
      return 0;
    case WM_TIMER:
      if (wparam == kGiveUpTimer) {
        failure = "the posted message did not arrive within 10 s";
        DestroyWindow(window);
      }
      return 0;
    case WM_DESTROY:
      PostQuitMessage(0);
      return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

int Fail(const char* what) {
  std::fprintf(stderr, "vr_window_smoke_test: %s (error %lu)\n", what, GetLastError());
  return 1;
}

}  // namespace

int main() {
  const INITCOMMONCONTROLSEX controls = {sizeof controls, ICC_PROGRESS_CLASS};
  if (!InitCommonControlsEx(&controls)) return Fail("the common controls could not be initialised");

  WNDCLASSA window_class = {};
  window_class.lpfnWndProc = WindowProc;
  window_class.hInstance = GetModuleHandleA(nullptr);
  window_class.hCursor = LoadCursor(nullptr, IDC_ARROW);
  window_class.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  window_class.lpszClassName = "VrWindowSmokeTest";
  if (!RegisterClassA(&window_class)) return Fail("the window class could not be registered");

  HWND window = CreateWindowExA(0, window_class.lpszClassName, "Window smoke test",
                                WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU, CW_USEDEFAULT, CW_USEDEFAULT, 361,
                                272, nullptr, nullptr, window_class.hInstance, nullptr);
  if (!window) return Fail("the window could not be made (is there a display?)");
  HWND gauge = CreateWindowExA(0, PROGRESS_CLASSA, "", WS_CHILD | WS_VISIBLE, 24, 200, 305, 6, window, nullptr,
                               window_class.hInstance, nullptr);
  if (!gauge) return Fail("the progress bar could not be made");
  SendMessageA(gauge, PBM_SETPOS, 40, 0);
  if (SendMessageA(gauge, PBM_GETPOS, 0, 0) != 40) return Fail("the progress bar does not keep its position");

  ShowWindow(window, SW_SHOW);
  UpdateWindow(window);
  SetTimer(window, kGiveUpTimer, 10000, nullptr);
  if (!PostMessageA(window, kHello, kHelloTag, 0)) return Fail("the message could not be posted");

  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  if (failure) return Fail(failure);
  return 0;
}
