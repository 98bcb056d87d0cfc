// Input through the Win32 view: every binding of the table reaches its
// handler from a control that is seen and enabled, and from no other; keys
// pass the key preview before the focused control; the captions' Alt
// letters; a disabled button refuses its click and looks disabled.
#include "tests/setup/win32/Win32WizardFixture.h"

namespace setup::testing {
namespace {

using enum Control;
using Inputs = std::vector<std::pair<Control, InputEvent>>;

std::string Describe(const Inputs& inputs) {
  static const char* const kEvents[] = {"Click", "MouseDown", "MouseUp", "ButtonClick"};
  std::string text;
  for (const auto& [id, event] : inputs)
    text += std::string(Spec(id).Name) + "." + kEvents[static_cast<int>(event)] + " ";
  return text.empty() ? "nothing" : text;
}

TEST_F(Win32WizardTest, EveryBindingOfTheTableReachesItsHandlerOnlyFromASeenEnabledControl) {
  StartWizard();
  Inputs got;
  window->AttachSinks([&got](Control id, InputEvent event) { got.emplace_back(id, event); },
                      [](int) { return false; });
  std::vector<Control> pressed;
  for (const TControlSpec& spec : Form1Layout().subspan(1)) {
    // What a user can press: the folder field by its glyph.
    HWND target = spec.Kind == ControlKind::FolderEdit ? window->GlyphWindow() : W(spec.Id);
    if (!target || spec.Kind == ControlKind::Panel || spec.Kind == ControlKind::Gauge) continue;
    pressed.push_back(spec.Id);
    const Control page = spec.Parent;
    window->Show(page);
    window->Hide(page == Panel4 ? Panel2 : Panel4);
    window->Show(spec.Id);
    // A press and a release reach, in order, the mouse-down, mouse-up and
    // click handlers the table binds, and nothing else.
    Inputs expected;
    if (spec.OnMouseDown) expected.emplace_back(spec.Id, InputEvent::MouseDown);
    if (spec.OnMouseUp) expected.emplace_back(spec.Id, InputEvent::MouseUp);
    if (spec.OnClick) expected.emplace_back(spec.Id, InputEvent::Click);
    if (spec.OnButtonClick) expected.emplace_back(spec.Id, InputEvent::ButtonClick);
    got.clear();
    ClickWindow(target);
    EXPECT_EQ(got, expected) << spec.Name << ": " << Describe(got);

    // Disabled, it refuses the click, also the BM_CLICK that Wine delivers
    // to a disabled button; a check box keeps its state.
    const bool checked = window->Checked(spec.Id);
    window->SetEnabled(spec.Id, false);
    got.clear();
    ClickWindow(target);
    ::PostMessageW(target, BM_CLICK, 0, 0);
    Pump();
    EXPECT_TRUE(got.empty()) << spec.Name << " disabled: " << Describe(got);
    EXPECT_EQ(window->Checked(spec.Id), checked) << spec.Name;
    window->SetEnabled(spec.Id, true);
    // On a page that is not shown, neither.
    window->Hide(page);
    got.clear();
    ClickWindow(target);
    EXPECT_TRUE(got.empty()) << spec.Name << " hidden: " << Describe(got);
  }
  // Every control the table binds input to was among them.
  for (const TControlSpec& spec : Form1Layout()) {
    const bool bound = spec.OnClick || spec.OnMouseDown || spec.OnMouseUp || spec.OnButtonClick;
    if (bound) {
      EXPECT_NE(std::find(pressed.begin(), pressed.end(), spec.Id), pressed.end()) << spec.Name;
    }
  }
}

TEST_F(Win32WizardTest, AltWithACaptionsLetterClicksItsButtonOnThePageShown) {
  StartWizard();
  AltKey('R');  // "&Readme"
  EXPECT_TRUE(window->Seen(RxLabel4));
  EXPECT_FALSE(window->Seen(RxLabel1));
  EXPECT_TRUE(window->Seen(RxSpeedButton7));
  EXPECT_EQ(window->Text(Label8), "               Readme");
  Click(RxSpeedButton7);
  EXPECT_FALSE(window->Seen(RxLabel4));
  EXPECT_TRUE(window->Seen(RxSpeedButton1));
  EXPECT_EQ(window->Text(Label8), "Installation Velmora");
  AltKey('N');  // "&Next >"
  ASSERT_EQ(PageState, 2);
  EXPECT_EQ(::GetFocus(), window->FieldWindow());
  // "&Cancel" is on both pages; the folder page's is the one shown.
  AltKey('C');
  EXPECT_TRUE(WindowClosed());
}

TEST_F(Win32WizardTest, KeysAfterAnAltShortcutReachTheFocusedControlAndOpenNoMenu) {
  // Through the system's input, as a keyboard gives them; Alt released
  // after the letter, or before it.
  using Strokes = std::vector<std::pair<int, bool>>;
  auto alt_with = [](int letter, bool alt_up_first) {
    return alt_up_first ? Strokes{{VK_MENU, true}, {letter, true}, {VK_MENU, false}, {letter, false}}
                        : Strokes{{VK_MENU, true}, {letter, true}, {letter, false}, {VK_MENU, false}};
  };
  auto press = [](int key) { return Strokes{{key, true}, {key, false}}; };
  for (const bool alt_up_first : {false, true}) {
    const std::string how = alt_up_first ? "Alt released first" : "the letter released first";
    // Alt+N, then typing: the letters go into the folder field, after the
    // folder.
    StartWizard();
    ASSERT_EQ(::GetForegroundWindow(), window->TopLevel()) << how;
    {
      MenuWatch menus(window->TopLevel());
      SendKeys(alt_with('N', alt_up_first));
      ASSERT_TRUE(WaitFor(*window, [] { return PageState == 2 && KeysTaken(); })) << how;
      EXPECT_EQ(::GetFocus(), window->FieldWindow()) << how;
      SendKeys(press('X'));
      SendKeys(press('Y'));
      EXPECT_TRUE(WaitFor(*window, [this] { return window->Text(Edit1) == "C:\\Program Files\\Velmoraxy"; }))
          << how << ": " << window->Text(Edit1);
      EXPECT_FALSE(menus.Entered()) << how;
    }
    // Alt+R, then Down and Enter: Down does nothing on the welcome page,
    // Enter goes on to the folder page; no menu opens.
    StartWizard();
    {
      MenuWatch menus(window->TopLevel());
      SendKeys(alt_with('R', alt_up_first));
      ASSERT_TRUE(WaitFor(*window, [this] { return window->Seen(RxLabel4) && KeysTaken(); })) << how;
      SendKeys(press(VK_DOWN));
      ASSERT_TRUE(WaitFor(*window, [] { return KeysTaken(); })) << how;
      EXPECT_EQ(PageState, 1) << how;
      EXPECT_TRUE(window->Seen(RxLabel4)) << how;
      EXPECT_FALSE(menus.Entered()) << how << ": Down";
      SendKeys(press(VK_RETURN));
      EXPECT_TRUE(WaitFor(*window, [] { return PageState == 2 && KeysTaken(); })) << how;
      EXPECT_FALSE(WindowClosed()) << how;
      EXPECT_FALSE(menus.Entered()) << how << ": Enter";
    }
  }
}

TEST_F(Win32WizardTest, EnterWhileTheReadmeIsShownGoesToTheFolderPage) {
  StartWizard();
  Click(RxSpeedButton2);
  Key(VK_RETURN);
  EXPECT_EQ(PageState, 2);
  EXPECT_TRUE(window->Seen(Edit1));
  EXPECT_EQ(window->Text(Edit1), "C:\\Program Files\\Velmora");
  EXPECT_EQ(::GetFocus(), window->FieldWindow());
  // The caret waits at the folder's end, nothing selected, and the whole
  // folder is in view (a single-line edit answers the first visible
  // character's index).
  EXPECT_EQ(::SendMessageW(window->FieldWindow(), EM_GETFIRSTVISIBLELINE, 0, 0), 0);
  DWORD start = 0, end = 0;
  ::SendMessageW(window->FieldWindow(), EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
  EXPECT_EQ(start, 24u);
  EXPECT_EQ(end, 24u);
}

TEST_F(Win32WizardTest, EscapeTheCancelButtonsAndTheFrameEndTheWizard) {
  struct Row {
    const char* how;
    std::function<void(Win32WizardTest&)> reach;
    std::function<void(Win32WizardTest&)> end;
  };
  const std::vector<Row> rows = {
      {"Escape on the welcome page", [](Win32WizardTest&) {}, [](Win32WizardTest& t) { t.Key(VK_ESCAPE); }},
      {"Cancel on the welcome page", [](Win32WizardTest&) {}, [](Win32WizardTest& t) { t.Click(RxSpeedButton3); }},
      {"Escape in the folder field", [](Win32WizardTest& t) { t.Key(VK_RETURN); },
       [](Win32WizardTest& t) { t.Key(VK_ESCAPE); }},
      {"Cancel on the folder page", [](Win32WizardTest& t) { t.Key(VK_RETURN); },
       [](Win32WizardTest& t) { t.Click(VB2); }},
      {"the frame's close button", [](Win32WizardTest&) {},
       [](Win32WizardTest& t) {
         ::PostMessageW(t.window->TopLevel(), WM_SYSCOMMAND, SC_CLOSE, 0);
         t.Pump();
       }},
  };
  for (const Row& row : rows) {
    StartWizard();
    row.reach(*this);
    ASSERT_FALSE(WindowClosed()) << row.how;
    row.end(*this);
    EXPECT_TRUE(WindowClosed()) << row.how;
    // The message loop ends on it.
    MSG message;
    EXPECT_TRUE(WaitFor(*window, [&] { return ::PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE); }))
        << row.how;
  }
}

TEST_F(Win32WizardTest, RTogglesTheRunChoiceOnlyOnTheFinishPage) {
  StartWizard();
  Key(VK_RETURN);
  // On the folder page R is an ordinary letter for the folder field.
  window->SetText(Edit1, "C:\\Velmo");
  ::SendMessageW(window->FieldWindow(), EM_SETSEL, 8, 8);
  Key('R');
  EXPECT_EQ(window->Text(Edit1), "C:\\Velmor");
  EXPECT_TRUE(window->Checked(CheckBox1));
  window->SetText(Edit1, "C:\\Program Files\\Velmora");
  Key(VK_RETURN);
  ASSERT_EQ(PageState, 3);
  Key(VK_RETURN);
  ASSERT_EQ(PageState, 1000);
  Key('R');
  EXPECT_FALSE(window->Checked(CheckBox1));
  // With Alt the key passes the preview too, and the caption's "&R" then
  // puts the focus on the box it names.
  AltKey('R');
  EXPECT_TRUE(window->Checked(CheckBox1));
  EXPECT_EQ(::GetFocus(), W(CheckBox1));
  // A press on the caption inverts it as well.
  Click(RxLabel6);
  EXPECT_FALSE(window->Checked(CheckBox1));
}

TEST_F(Win32WizardTest, AClickOnABoxLeavesExactlyItCheckedAndTheKeyboardMovesAmongThem) {
  StartWizard();
  InstallByKeyboard();
  ASSERT_EQ(PageState, 3);
  const Control boxes[] = {Check1, Check2, Check3, Check4, Check5};
  EXPECT_EQ(::GetFocus(), W(Check5));
  // The box toggles itself on release, and the mouse-up handler has the
  // last word: clicking the checked box again keeps it checked.
  for (int click = 0; click < 2; ++click) {
    Click(Check3);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(window->Checked(boxes[i]), i == 2) << click << " " << i;
  }
  // Tab goes round the boxes in the table's order; the space bar toggles
  // the focused box alone.
  ::SetFocus(W(Check5));
  Key(VK_TAB);
  EXPECT_EQ(::GetFocus(), W(Check1));
  Key(VK_SPACE);
  EXPECT_TRUE(window->Checked(Check1) && window->Checked(Check3));
  Key(VK_RETURN);
  ASSERT_EQ(PageState, 1000);
  EXPECT_EQ(Ini("C:\\Program Files\\Velmora\\vr.ini", "Global", "Init_scheme"), "3");
}

// The pixels of a window as it is on the screen.
std::vector<COLORREF> Capture(HWND target) {
  ::RedrawWindow(target, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  RECT client;
  ::GetClientRect(target, &client);
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = client.right;
  info.bmiHeader.biHeight = -client.bottom;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = ::CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HDC screen = ::GetDC(target);
  HDC memory = ::CreateCompatibleDC(screen);
  HGDIOBJ old = ::SelectObject(memory, bitmap);
  ::BitBlt(memory, 0, 0, client.right, client.bottom, screen, 0, 0, SRCCOPY);
  ::GdiFlush();
  std::vector<COLORREF> pixels;
  const auto* p = static_cast<const std::uint32_t*>(bits);
  for (int i = 0; i < client.right * client.bottom; ++i)
    pixels.push_back(RGB((p[i] >> 16) & 0xFF, (p[i] >> 8) & 0xFF, p[i] & 0xFF));
  ::SelectObject(memory, old);
  ::DeleteDC(memory);
  ::ReleaseDC(target, screen);
  ::DeleteObject(bitmap);
  return pixels;
}

// How many pixels are within a small distance of `colour` (text is drawn
// smoothed, so its edges mix with the picture under it).
int Near(const std::vector<COLORREF>& pixels, COLORREF colour) {
  int count = 0;
  for (COLORREF p : pixels) {
    const int dr = GetRValue(p) - GetRValue(colour);
    const int dg = GetGValue(p) - GetGValue(colour);
    const int db = GetBValue(p) - GetBValue(colour);
    if (dr * dr + dg * dg + db * db < 24 * 24) ++count;
  }
  return count;
}

TEST_F(Win32WizardTest, ADisabledButtonRefusesItsClickAndLooksDisabled) {
  StartWizard();
  Key(VK_RETURN);
  const COLORREF navy = RGB(0, 0, 0x80);
  const COLORREF grey = ::GetSysColor(COLOR_GRAYTEXT);
  std::vector<std::vector<COLORREF>> enabled;
  for (Control id : {VB1, VB2, RxSpeedButton4}) enabled.push_back(Capture(W(id)));
  // The field's browse glyph is drawn (an icon on the field's ground).
  const std::vector<COLORREF> glyph = Capture(window->GlyphWindow());
  EXPECT_GT(static_cast<int>(glyph.size()) - Near(glyph, ::GetSysColor(COLOR_WINDOW)), 40);
  window->SetText(Edit1, "");
  Key(VK_RETURN);  // an empty folder: the page stays, disabled
  ASSERT_EQ(PageState, 2);
  for (HWND w : {W(VB1), W(VB2), W(RxSpeedButton4), window->FieldWindow(), window->GlyphWindow()})
    EXPECT_FALSE(::IsWindowEnabled(w));
  // A click on Cancel, its Alt letter, and the BM_CLICK that Wine delivers
  // to a disabled button all go nowhere.
  Click(VB2);
  AltKey('C');
  ::PostMessageW(W(VB2), BM_CLICK, 0, 0);
  Pump();
  EXPECT_FALSE(WindowClosed());
  Click(VB1);
  EXPECT_EQ(PageState, 2);
  // Enabled, the captions are navy; disabled, in the system's colour for
  // disabled text, and no navy is left.
  int i = 0;
  for (Control id : {VB1, VB2, RxSpeedButton4}) {
    const std::vector<COLORREF> disabled = Capture(W(id));
    EXPECT_GT(Near(enabled[i], navy), 5) << Spec(id).Name;
    EXPECT_EQ(Near(disabled, navy), 0) << Spec(id).Name;
    EXPECT_GT(Near(disabled, grey), 5) << Spec(id).Name;
    EXPECT_NE(disabled, enabled[i]) << Spec(id).Name;
    ++i;
  }
  // Escape still ends the program.
  Key(VK_ESCAPE);
  EXPECT_TRUE(WindowClosed());
}

}  // namespace
}  // namespace setup::testing
