// The window as the table describes it, the boxes, and the view's last line
// of defence in its window procedures.
#include "tests/setup/win32/Win32WizardFixture.h"

#include "setup/win32/Drawing.h"
#include "setup/win32/Guard.h"
#include "setup/win32/WinApi.h"

#include <algorithm>
#include <cstdint>

namespace setup::testing {
namespace {

using enum Control;

std::wstring ClassName(HWND window) {
  wchar_t name[64] = {};
  ::GetClassNameW(window, name, 64);
  return name;
}

RECT WindowBounds(HWND window) {
  RECT r;
  ::GetWindowRect(window, &r);
  ::MapWindowPoints(HWND_DESKTOP, ::GetParent(window), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

bool SameRect(const RECT& a, const RECT& b) {
  return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Show(const RECT& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ") " + std::to_string(r.right - r.left) + "x" +
         std::to_string(r.bottom - r.top);
}

TEST_F(Win32WizardTest, TheWindowIsBuiltFromTheTable) {
  StartWizard();
  HWND form = window->TopLevel();
  RECT client;
  ::GetClientRect(form, &client);
  EXPECT_EQ(client.right, 355);
  EXPECT_EQ(client.bottom, 243);
  EXPECT_EQ(window->Text(Window), "Velmora v1.41");
  EXPECT_NE(::SendMessageW(form, WM_GETICON, ICON_SMALL, 0), 0);
  for (const TControlSpec& spec : Form1Layout().subspan(1)) {
    HWND w = W(spec.Id);
    const RECT bounds = window->Bounds(spec.Id);
    EXPECT_EQ(window->ParentOf(spec.Id), spec.Parent) << spec.Name;
    if (spec.Align != TAlign::Client) {
      EXPECT_EQ(bounds.left, spec.Left) << spec.Name;
      EXPECT_EQ(bounds.top, spec.Top) << spec.Name;
      if (!spec.AutoSize) {
        EXPECT_EQ(bounds.right - bounds.left, spec.Width) << spec.Name;
        EXPECT_EQ(bounds.bottom - bounds.top, spec.Height) << spec.Name;
      }
    }
    // Pictures and frames are drawn by their page; every other control is a
    // window of its own, where the table puts it, that tells its control.
    const bool drawn_by_page = spec.Kind == ControlKind::Picture || spec.Kind == ControlKind::Bevel;
    EXPECT_EQ(w == nullptr, drawn_by_page) << spec.Name;
    if (!w) continue;
    EXPECT_EQ(::GetParent(w), spec.Parent == Window ? form : W(spec.Parent)) << spec.Name;
    EXPECT_EQ(window->ControlOf(w), spec.Id) << spec.Name;
    EXPECT_EQ((::GetWindowLongW(w, GWL_STYLE) & WS_VISIBLE) != 0, spec.Visible) << spec.Name;
    EXPECT_TRUE(SameRect(WindowBounds(w), bounds)) << spec.Name << " " << Show(WindowBounds(w)) << " " << Show(bounds);
  }
  // Kinds become the system's controls where it has them.
  EXPECT_EQ(ClassName(W(Check1)), L"Button");
  EXPECT_EQ(ClassName(W(G)), L"msctls_progress32");
  EXPECT_EQ(ClassName(window->FieldWindow()), L"Edit");
  EXPECT_EQ(::SendMessageW(W(G), PBM_GETRANGE, FALSE, 0), 100);
  EXPECT_TRUE(window->Checked(Check5));
  EXPECT_FALSE(window->Checked(Check1));
  EXPECT_TRUE(window->Checked(CheckBox1));
  // Texts: lines broken as the table breaks them, the readme from its
  // resource, the field's folder.
  EXPECT_EQ(window->Text(RxLabel1), Spec(RxLabel1).Caption);
  EXPECT_NE(window->Text(RxLabel4).find("Velmora"), std::string::npos);
  EXPECT_EQ(window->Text(Edit1), "C:\\Program Files\\Velmora");
  // The picture fills the welcome page inside its edge; the labels take
  // the size of their text.
  EXPECT_TRUE(SameRect(window->Bounds(Image2), RECT{1, 1, 354, 242}));
  const RECT label = window->Bounds(RxLabel1);
  EXPECT_GT(label.bottom - label.top, 30);  // three lines
  EXPECT_GT(label.right - label.left, 150);
}

TEST_F(Win32WizardTest, ThePictureMovesOntoTheOtherPageAndFillsIt) {
  StartWizard();
  Key(VK_RETURN);
  ASSERT_EQ(PageState, 2);
  EXPECT_EQ(window->ParentOf(Image2), Panel2);
  EXPECT_TRUE(window->Seen(Image2));
  EXPECT_FALSE(window->Seen(RxSpeedButton1));
  const RECT page = WindowBounds(W(Panel2));
  EXPECT_EQ(page.right - page.left, 352);
  EXPECT_EQ(page.bottom - page.top, 242);
  EXPECT_TRUE(SameRect(window->Bounds(Image2), RECT{1, 1, 351, 241}));
}

// A label sized to its text shows all of it: the text drawn as the label
// draws it, but unclipped on a wide scratch bitmap, leaves no ink beyond the
// label's window.
TEST_F(Win32WizardTest, LabelsSizedToTheirTextShowAllOfIt) {
  StartWizard();
  constexpr int kScratch = 800;
  HDC dc = ::CreateCompatibleDC(nullptr);
  BITMAPINFO info = {};
  info.bmiHeader = {sizeof info.bmiHeader, kScratch, -kScratch, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ASSERT_NE(bitmap, nullptr);
  HGDIOBJ old_bitmap = ::SelectObject(dc, bitmap);
  for (const TControlSpec& spec : Form1Layout()) {
    if (spec.Kind != ControlKind::Label || !spec.AutoSize) continue;
    HWND label = W(spec.Id);
    RECT client;
    ::GetClientRect(label, &client);
    ::PatBlt(dc, 0, 0, kScratch, kScratch, WHITENESS);
    HGDIOBJ old_font = ::SelectObject(dc, reinterpret_cast<HFONT>(::SendMessageW(label, WM_GETFONT, 0, 0)));
    const std::wstring text = win32::Wide(window->Text(spec.Id));
    RECT r = client;
    ::DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r,
                win32::LabelFormat(spec.WordWrap, spec.FocusControl.has_value()) | DT_NOCLIP);
    ::SelectObject(dc, old_font);
    ::GdiFlush();
    const auto* pixels = static_cast<const std::uint32_t*>(bits);
    int right = 0;
    int bottom = 0;
    for (int y = 0; y < kScratch; ++y) {
      for (int x = 0; x < kScratch; ++x) {
        if ((pixels[y * kScratch + x] & 0xFFFFFF) == 0xFFFFFF) continue;
        right = std::max(right, x + 1);
        bottom = std::max(bottom, y + 1);
      }
    }
    EXPECT_GT(right, 0) << spec.Name;
    EXPECT_LE(right, client.right) << spec.Name;
    EXPECT_LE(bottom, client.bottom) << spec.Name;
  }
  ::SelectObject(dc, old_bitmap);
  ::DeleteObject(bitmap);
  ::DeleteDC(dc);
}

// A window procedure of the view's kind whose work raises, as a fault of
// the view's own would.
LRESULT Raising(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_APP) throw std::runtime_error("view fault");
  return ::DefWindowProcW(window, message, wparam, lparam);
}

TEST_F(Win32WizardTest, AnExceptionInAWindowProcedureEndsInTheErrorBox) {
  StartWizard();
  WNDCLASSW window_class = {};
  window_class.lpfnWndProc = win32::GuardedWindowProc<&Raising>;
  window_class.hInstance = ::GetModuleHandleW(nullptr);
  window_class.lpszClassName = L"VrSetupRaisingWindow";
  ::RegisterClassW(&window_class);
  HWND raising = ::CreateWindowExW(0, window_class.lpszClassName, L"", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr,
                                   window_class.hInstance, nullptr);
  ASSERT_NE(raising, nullptr);
  BoxAnswer answer(Press(L"OK"));
  EXPECT_EQ(::SendMessageW(raising, WM_APP, 0, 0), 0);
  EXPECT_TRUE(answer.Answered());
  EXPECT_EQ(answer.Caption(), L"Velmora Setup");
  EXPECT_EQ(answer.Text(), L"view fault.");
  ::DestroyWindow(raising);
}

TEST_F(Win32WizardTest, BoxesTheStandardBoxCannotMakeAreTaskDialogs) {
  StartWizard();
  // Yes alone, as the uninstall operation's first question has it.
  {
    BoxAnswer answer(Press(L"&Yes"));
    EXPECT_EQ(window->MessageBox({"Velmora is not yet installed!", "Warning", DialogIcon::Warning,
                                  {DialogButton::Yes}}),
              DialogButton::Yes);
    EXPECT_TRUE(answer.Answered());
    EXPECT_EQ(answer.Caption(), L"Warning");
    EXPECT_NE(answer.Text().find(L"Velmora is not yet installed!"), std::wstring::npos);
  }
  // Escape, or the frame's close button, answers with the last button, No
  // of Yes and No, which the standard box would not allow.
  const std::vector<std::pair<const char*, std::function<void(HWND)>>> dismissals = {
      {"Escape", [](HWND box) { PostKey(::GetFocus() ? ::GetFocus() : box, VK_ESCAPE); }},
      {"the close button", [](HWND box) { ::PostMessageW(box, WM_SYSCOMMAND, SC_CLOSE, 0); }},
  };
  for (const auto& [how, dismiss] : dismissals) {
    BoxAnswer answer(dismiss);
    EXPECT_EQ(window->MessageBox({"You really want to delete Velmora ?", "Warning", DialogIcon::Warning,
                                  {DialogButton::Yes, DialogButton::No}}),
              DialogButton::No)
        << how;
    EXPECT_TRUE(answer.Answered()) << how;
  }
  // The standard box where it serves, with its Escape.
  {
    BoxAnswer answer([](HWND box) { ::PostMessageW(box, WM_COMMAND, IDCANCEL, 0); });
    EXPECT_EQ(window->MessageBox({"Drive not ready", "Velmora Setup", DialogIcon::Error,
                                  {DialogButton::Retry, DialogButton::Cancel}}),
              DialogButton::Cancel);
    EXPECT_EQ(answer.Text(), L"Drive not ready");
  }
}

}  // namespace
}  // namespace setup::testing
