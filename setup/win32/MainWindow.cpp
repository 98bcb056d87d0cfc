// The Win32 view of the main window; see MainWindow.h.
#include "setup/win32/MainWindow.h"

#include <shellapi.h>

#include <cwctype>
#include <stdexcept>

#include "platform/Windows.h"
#include "setup/Unit1.h"
#include "setup/win32/Boxes.h"
#include "setup/win32/Drawing.h"
#include "setup/win32/FolderPicker.h"
#include "setup/win32/Guard.h"

namespace setup::win32 {

namespace {

using enum Control;

constexpr const wchar_t* kFormClass = kWizardWindowClass;
constexpr wchar_t kPageClass[] = L"VrSetupPage";
constexpr wchar_t kLabelClass[] = L"VrSetupLabel";
constexpr wchar_t kSpeedButtonClass[] = L"VrSetupSpeedButton";
constexpr wchar_t kFolderEditClass[] = L"VrSetupFolderEdit";

// A control's window id is this plus its place in the table, so a window
// tells which control it is (and a program that drives the wizard from
// outside finds a control by the table's order).
constexpr int kControlIdBase = 1000;
// The windows inside the folder field.
constexpr int kFieldId = 1;
constexpr int kGlyphId = 2;
// The browse glyph's width at the field's right end.
constexpr int kGlyphWidth = 18;

HINSTANCE Instance() { return ::GetModuleHandleW(nullptr); }

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

std::string SystemError(const std::string& what) {
  return std::string(what) + ": " + win::SysErrorMessage(::GetLastError());
}

// The accelerator letter of a caption: the character after a single "&",
// in capitals; 0 when there is none.
wchar_t AcceleratorOf(const std::wstring& caption) {
  for (std::size_t i = 0; i + 1 < caption.size(); ++i) {
    if (caption[i] != L'&') continue;
    if (caption[i + 1] == L'&') {
      ++i;
      continue;
    }
    return static_cast<wchar_t>(std::towupper(caption[i + 1]));
  }
  return 0;
}

bool IsLetterOrDigitKey(WPARAM key) { return (key >= 'A' && key <= 'Z') || (key >= '0' && key <= '9'); }

// Paints through a memory bitmap the size of the window, so that a control
// drawn over its page does not flicker between the page and itself.
class BufferedPaint {
 public:
  explicit BufferedPaint(HWND window) : window_(window) {
    target_ = ::BeginPaint(window, &paint_);
    ::GetClientRect(window, &client_);
    dc_ = ::CreateCompatibleDC(target_);
    bitmap_ = ::CreateCompatibleBitmap(target_, std::max(1, Width(client_)), std::max(1, Height(client_)));
    old_ = ::SelectObject(dc_, bitmap_);
  }
  ~BufferedPaint() {
    ::BitBlt(target_, 0, 0, Width(client_), Height(client_), dc_, 0, 0, SRCCOPY);
    ::SelectObject(dc_, old_);
    ::DeleteObject(bitmap_);
    ::DeleteDC(dc_);
    ::EndPaint(window_, &paint_);
  }
  BufferedPaint(const BufferedPaint&) = delete;
  BufferedPaint& operator=(const BufferedPaint&) = delete;
  HDC Dc() const { return dc_; }

 private:
  HWND window_;
  PAINTSTRUCT paint_ = {};
  RECT client_ = {};
  HDC target_ = nullptr;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
};

MainWindow* ViewOf(HWND window) { return reinterpret_cast<MainWindow*>(::GetWindowLongPtrW(window, GWLP_USERDATA)); }

}  // namespace

// The window procedures of the view's classes: each finds the view the
// window belongs to (given at creation) and hands the message to it. They
// are registered through GuardedWindowProc, so no exception leaves them.
struct WindowProcedures {
  using Member = LRESULT (MainWindow::*)(HWND, UINT, WPARAM, LPARAM);

  template <Member member>
  static LRESULT Route(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_NCCREATE) {
      const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
      ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    MainWindow* view = ViewOf(window);
    if (!view) return ::DefWindowProcW(window, message, wparam, lparam);
    return (view->*member)(window, message, wparam, lparam);
  }

  static LRESULT CheckBox(HWND window, UINT message, WPARAM wparam, LPARAM lparam, DWORD_PTR data) {
    return reinterpret_cast<MainWindow*>(data)->CheckBoxMessage(window, message, wparam, lparam);
  }

  static void Register() {
    struct Class {
      const wchar_t* name;
      WNDPROC procedure;
      int background;  // a system colour, or -1 for none
    };
    const Class classes[] = {
        {kFormClass, GuardedWindowProc<&Route<&MainWindow::FormMessage>>, COLOR_BTNFACE},
        {kPageClass, GuardedWindowProc<&Route<&MainWindow::PageMessage>>, -1},
        {kLabelClass, GuardedWindowProc<&Route<&MainWindow::LabelMessage>>, -1},
        {kSpeedButtonClass, GuardedWindowProc<&Route<&MainWindow::SpeedButtonMessage>>, -1},
        {kFolderEditClass, GuardedWindowProc<&Route<&MainWindow::FolderEditMessage>>, COLOR_WINDOW},
    };
    for (const Class& c : classes) {
      WNDCLASSEXW existing = {};
      existing.cbSize = sizeof existing;
      if (::GetClassInfoExW(Instance(), c.name, &existing)) continue;
      WNDCLASSEXW window_class = {};
      window_class.cbSize = sizeof window_class;
      window_class.lpfnWndProc = c.procedure;
      window_class.hInstance = Instance();
      window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
      window_class.hbrBackground = c.background < 0 ? nullptr : ::GetSysColorBrush(c.background);
      window_class.lpszClassName = c.name;
      if (!::RegisterClassExW(&window_class)) throw std::runtime_error(SystemError("Cannot register a window class"));
    }
  }
};

// ---------------------------------------------------------------------------
// Building the window from the table
// ---------------------------------------------------------------------------

MainWindow::MainWindow() {
  WindowProcedures::Register();
  const TControlSpec& form = Spec(Window);
  Item& item = At(Window);
  item.spec = &form;
  item.shown = true;
  item.text = Wide(form.Caption);
  item.font = Font(form.Font);
  item.bounds = {0, 0, form.Width, form.Height};

  // A fixed dialog frame whose client area is the table's, centred on the
  // screen's work area.
  const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  const DWORD ex_style = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  RECT outer = item.bounds;
  ::AdjustWindowRectEx(&outer, style, FALSE, ex_style);
  RECT work = {0, 0, 1024, 768};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int left = work.left + (Width(work) - Width(outer)) / 2;
  const int top = work.top + (Height(work) - Height(outer)) / 2;
  window_ = ::CreateWindowExW(ex_style, kFormClass, item.text.c_str(), style, left, top, Width(outer), Height(outer),
                              nullptr, nullptr, Instance(), this);
  if (!window_) throw std::runtime_error(SystemError("Cannot create the window"));
  item.window = window_;
  SetFaultBoxOwner(window_);
  icon_ = Picture(form.Resource).MakeIcon(form.TransparentColour);
  if (icon_) {
    ::SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon_));
    ::SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon_));
  }
  for (const TControlSpec& spec : Form1Layout().subspan(1)) Build(spec);
}

MainWindow::~MainWindow() {
  SetFaultBoxOwner(nullptr);
  if (window_) ::DestroyWindow(window_);
  if (icon_) ::DestroyIcon(icon_);
  if (glyph_icon_) ::DestroyIcon(glyph_icon_);
  for (auto& [name, font] : fonts_) ::DeleteObject(font);
}

HFONT MainWindow::Font(const TFont& font) {
  const std::wstring key = Wide(font.Name) + L"/" + std::to_wstring(font.Height) + (font.Bold ? L"b" : L"") +
                           (font.Italic ? L"i" : L"");
  for (const auto& [name, handle] : fonts_)
    if (name == key) return handle;
  // A negative height asks for the height of the characters, as the table's
  // pixel sizes mean, not of the character cell.
  HFONT handle = ::CreateFontW(-font.Height, 0, 0, 0, font.Bold ? FW_BOLD : FW_NORMAL, font.Italic, FALSE, FALSE,
                               DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY,
                               DEFAULT_PITCH | FF_DONTCARE, Wide(font.Name).c_str());
  if (!handle) handle = static_cast<HFONT>(::GetStockObject(DEFAULT_GUI_FONT));
  fonts_.emplace_back(key, handle);
  return handle;
}

void MainWindow::Build(const TControlSpec& spec) {
  Item& item = At(spec.Id);
  item.spec = &spec;
  item.parent = spec.Parent;
  item.shown = spec.Visible;
  item.text = Wide(spec.Resource && spec.Kind == ControlKind::Label ? ResourceText(spec.Resource) : spec.Caption);
  item.font = Font(spec.Font);
  item.bounds = {spec.Left, spec.Top, spec.Left + spec.Width, spec.Top + spec.Height};
  HWND parent = At(spec.Parent).window;
  const DWORD visible = spec.Visible ? WS_VISIBLE : 0;
  const DWORD child = WS_CHILD | WS_CLIPSIBLINGS | visible;
  const HMENU id = reinterpret_cast<HMENU>(static_cast<INT_PTR>(kControlIdBase + static_cast<int>(spec.Id)));
  auto create = [&](DWORD ex_style, const wchar_t* window_class, const std::wstring& text, DWORD style) {
    HWND window = ::CreateWindowExW(ex_style, window_class, text.c_str(), style, spec.Left, spec.Top, spec.Width,
                                    spec.Height, parent, id, Instance(), this);
    if (!window) throw std::runtime_error(SystemError("Cannot create the control " + std::string(spec.Name)));
    return window;
  };
  switch (spec.Kind) {
    case ControlKind::Form: return;
    case ControlKind::Panel:
      item.window = create(WS_EX_CONTROLPARENT, kPageClass, L"", child | WS_CLIPCHILDREN);
      break;
    case ControlKind::Picture: item.picture = Picture(spec.Resource); break;
    case ControlKind::Bevel: break;
    case ControlKind::Label: item.window = create(0, kLabelClass, item.text, child); break;
    case ControlKind::SpeedButton: item.window = create(0, kSpeedButtonClass, item.text, child); break;
    case ControlKind::CheckBox:
      item.window = create(0, L"BUTTON", L"", child | WS_TABSTOP | BS_AUTOCHECKBOX);
      ::SendMessageW(item.window, BM_SETCHECK, spec.Checked ? BST_CHECKED : BST_UNCHECKED, 0);
      ::SetWindowSubclass(item.window, GuardedSubclassProc<&WindowProcedures::CheckBox>, 1,
                          reinterpret_cast<DWORD_PTR>(this));
      break;
    case ControlKind::FolderEdit:
      item.window = create(WS_EX_CLIENTEDGE | WS_EX_CONTROLPARENT, kFolderEditClass, L"", child);
      BuildFolderEdit(item, item.window);
      break;
    case ControlKind::Gauge:
      item.window = create(0, PROGRESS_CLASSW, L"", child | PBS_SMOOTH);
      ::SendMessageW(item.window, PBM_SETRANGE32, 0, spec.Max);
      ::SendMessageW(item.window, PBM_SETPOS, 0, 0);
      break;
  }
  if (item.window) {
    ::SendMessageW(item.window, WM_SETFONT, reinterpret_cast<WPARAM>(item.font), FALSE);
    Restack(spec.Id);
  }
  if (spec.AutoSize) FitLabel(spec.Id);
  if (spec.Align == TAlign::Client) FillParent(spec.Id);
}

void MainWindow::BuildFolderEdit(Item& item, HWND frame) {
  const TControlSpec& spec = *item.spec;
  field_ = ::CreateWindowExW(0, L"EDIT", item.text.c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | ES_AUTOHSCROLL, 0,
                             0, 0, 0, frame, reinterpret_cast<HMENU>(static_cast<INT_PTR>(kFieldId)), Instance(),
                             nullptr);
  glyph_ = ::CreateWindowExW(0, kSpeedButtonClass, L"", WS_CHILD | WS_VISIBLE, 0, 0, 0, 0, frame,
                             reinterpret_cast<HMENU>(static_cast<INT_PTR>(kGlyphId)), Instance(), this);
  if (!field_ || !glyph_) throw std::runtime_error(SystemError("Cannot create the control " + std::string(spec.Name)));
  ::SendMessageW(field_, WM_SETFONT, reinterpret_cast<WPARAM>(item.font), FALSE);
  SHSTOCKICONINFO stock = {};
  stock.cbSize = sizeof stock;
  // Wine answers success without an icon; then the view draws its own.
  if (SUCCEEDED(::SHGetStockIconInfo(SIID_FOLDEROPEN, SHGSI_ICON | SHGSI_SMALLICON, &stock)) && stock.hIcon) {
    glyph_icon_ = stock.hIcon;
  } else {
    glyph_icon_ = MakeFolderGlyph();
  }
  // Lays the edit and the glyph out in the frame's client area.
  ::SendMessageW(frame, WM_SIZE, 0, 0);
  // The caret at the end once the edit has its width: before, it would
  // scroll the text to its last letter.
  const auto end = static_cast<WPARAM>(item.text.size());
  ::SendMessageW(field_, EM_SETSEL, end, static_cast<LPARAM>(end));
}

void MainWindow::FitLabel(Control id) {
  Item& item = At(id);
  const TControlSpec& spec = *item.spec;
  const SIZE size = LabelSize(item.text, item.font, LabelFormat(spec.WordWrap, spec.FocusControl.has_value()),
                              Width(item.bounds));
  SetBounds(id, {item.bounds.left, item.bounds.top, item.bounds.left + size.cx, item.bounds.top + size.cy});
}

void MainWindow::FillParent(Control id) {
  const RECT& parent = At(At(id).parent).bounds;
  // Inside the parent's 1-pixel edge.
  SetBounds(id, {1, 1, Width(parent) - 1, Height(parent) - 1});
}

void MainWindow::Restack(Control id) {
  const Item& item = At(id);
  // Under the first window of the same parent that comes later in the
  // table, or on top of them all.
  HWND above = nullptr;
  for (int i = static_cast<int>(id) + 1; i < kControlCount && !above; ++i) {
    const Item& other = items_[static_cast<std::size_t>(i)];
    if (other.window && other.parent == item.parent) above = other.window;
  }
  ::SetWindowPos(item.window, above ? above : HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void MainWindow::SetBounds(Control id, const RECT& bounds) {
  Item& item = At(id);
  if (item.window == window_) return;
  if (!item.window) Redraw(id);  // where it was
  item.bounds = bounds;
  if (item.window) {
    ::SetWindowPos(item.window, nullptr, bounds.left, bounds.top, Width(bounds), Height(bounds),
                   SWP_NOZORDER | SWP_NOACTIVATE);
  }
  Redraw(id);
}

void MainWindow::Redraw(Control id) {
  const Item& item = At(id);
  if (item.window) {
    ::InvalidateRect(item.window, nullptr, TRUE);
    return;
  }
  // A picture or frame is part of its page, under the page's controls: they
  // draw the page under them again too.
  HWND page = At(item.parent).window;
  if (page) ::RedrawWindow(page, &item.bounds, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// ---------------------------------------------------------------------------
// TView
// ---------------------------------------------------------------------------

void MainWindow::Show(Control id) {
  Item& item = At(id);
  item.shown = true;
  if (item.window && item.window != window_) ::ShowWindow(item.window, SW_SHOWNA);
  if (!item.window) Redraw(id);
}

void MainWindow::Hide(Control id) {
  Item& item = At(id);
  item.shown = false;
  if (item.window && item.window != window_) {
    // The focus does not stay in a window that is no longer seen.
    if (HWND focus = ::GetFocus(); focus && (focus == item.window || ::IsChild(item.window, focus)))
      ::SetFocus(window_);
    ::ShowWindow(item.window, SW_HIDE);
  }
  if (!item.window) Redraw(id);
}

void MainWindow::Place(Control id, int left, int top) {
  const RECT& b = At(id).bounds;
  SetBounds(id, {left, top, left + Width(b), top + Height(b)});
}

void MainWindow::Resize(Control id, int width, int height) {
  const RECT& b = At(id).bounds;
  SetBounds(id, {b.left, b.top, b.left + width, b.top + height});
  for (const TControlSpec& spec : Form1Layout())
    if (spec.Align == TAlign::Client && At(spec.Id).parent == id) FillParent(spec.Id);
}

void MainWindow::SetParent(Control id, Control parent) {
  Item& item = At(id);
  if (item.parent == parent) return;
  if (!item.window) Redraw(id);
  item.parent = parent;
  if (item.window) {
    ::SetParent(item.window, At(parent).window);
    Restack(id);
  }
  if (item.spec->Align == TAlign::Client) FillParent(id);
  Redraw(id);
}

void MainWindow::SetEnabled(Control id, bool enabled) {
  Item& item = At(id);
  item.enabled = enabled;
  if (!item.window) return;
  if (HWND focus = ::GetFocus(); !enabled && focus && (focus == item.window || ::IsChild(item.window, focus)))
    ::SetFocus(window_);
  ::EnableWindow(item.window, enabled);
  if (item.window == At(Edit1).window) {
    ::EnableWindow(field_, enabled);
    ::EnableWindow(glyph_, enabled);
  }
  ::InvalidateRect(item.window, nullptr, TRUE);
}

std::string MainWindow::Text(Control id) const {
  const Item& item = At(id);
  HWND source = id == Edit1 ? field_ : id == Window ? window_ : nullptr;
  if (!source) return Narrow(item.text);
  std::wstring text(static_cast<std::size_t>(::GetWindowTextLengthW(source)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(::GetWindowTextW(source, text.data(), static_cast<int>(text.size()))));
  return Narrow(text);
}

void MainWindow::SetText(Control id, const std::string& text) {
  Item& item = At(id);
  item.text = Wide(text);
  HWND target = id == Edit1 ? field_ : item.window;
  if (target) ::SetWindowTextW(target, item.text.c_str());
  // A folder is typed on from its end, as the Qt field has it.
  if (target && id == Edit1) {
    const auto end = static_cast<WPARAM>(item.text.size());
    ::SendMessageW(target, EM_SETSEL, end, static_cast<LPARAM>(end));
  }
  if (item.spec->AutoSize) FitLabel(id);
  Redraw(id);
}

bool MainWindow::Checked(Control id) const {
  const Item& item = At(id);
  return item.spec->Kind == ControlKind::CheckBox &&
         ::SendMessageW(item.window, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void MainWindow::SetChecked(Control id, bool checked) {
  const Item& item = At(id);
  if (item.spec->Kind == ControlKind::CheckBox)
    ::SendMessageW(item.window, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void MainWindow::SetPosition(Control id, int position) {
  const Item& item = At(id);
  if (item.spec->Kind == ControlKind::Gauge) ::SendMessageW(item.window, PBM_SETPOS, position, 0);
}

void MainWindow::SetFocus(Control id) {
  HWND target = id == Edit1 ? field_ : At(id).window;
  if (target) ::SetFocus(target);
}

void MainWindow::SetCaption(const std::string& caption) { SetText(Window, caption); }

void MainWindow::Close() {
  if (closed_) return;
  closed_ = true;
  ::ShowWindow(window_, SW_HIDE);
  // The message loop ends when it gets this, after the handler that closed
  // the window (and an installation run it is part of) has returned.
  ::PostQuitMessage(0);
}

std::optional<std::string> MainWindow::ChooseFolder(const std::string& start) {
  // The picker's prompt is the field's own label.
  return PickFolder(window_, start, Spec(Label7).Caption);
}

DialogButton MainWindow::MessageBox(const DialogRequest& request) { return ShowBox(window_, request); }

void MainWindow::ProcessMessages() {
  MSG message;
  while (::PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      // The window has closed; the message loop that called the handler
      // ends once the handler returns to it.
      ::PostQuitMessage(static_cast<int>(message.wParam));
      return;
    }
    Dispatch(message);
  }
}

// ---------------------------------------------------------------------------
// Input
// ---------------------------------------------------------------------------

void MainWindow::Attach(TForm1* form) {
  if (!form) {
    AttachSinks({}, {});
    return;
  }
  AttachSinks([form](Control id, InputEvent event) { form->Input(id, event); },
              [form](int key) { return form->PreviewKey(key); });
}

void MainWindow::AttachSinks(InputSink input, KeySink keys) {
  input_ = std::move(input);
  keys_ = std::move(keys);
}

void MainWindow::ShowWindow() {
  ::ShowWindow(window_, SW_SHOWNORMAL);
  ::UpdateWindow(window_);
  ::SetForegroundWindow(window_);
  ::SetFocus(window_);
}

int MainWindow::RunMessageLoop() {
  MSG message = {};
  while (::GetMessageW(&message, nullptr, 0, 0) > 0) {
    Guard<int>(0, [&] {
      Dispatch(message);
      return 0;
    });
  }
  return static_cast<int>(message.wParam);
}

void MainWindow::Dispatch(MSG& message) {
  const bool key_down = message.message == WM_KEYDOWN || message.message == WM_SYSKEYDOWN;
  if (key_down && Ours(message.hwnd)) {
    // The key preview sees every key before the focused control.
    if (keys_ && keys_(static_cast<int>(message.wParam))) return;
    if (WindowKey(message)) return;
  }
  ::TranslateMessage(&message);
  ::DispatchMessageW(&message);
}

bool MainWindow::Ours(HWND window) const { return window && (window == window_ || ::IsChild(window_, window)); }

bool MainWindow::WindowKey(const MSG& message) {
  // Alt with a letter or digit: the captions' accelerators. Every such key
  // is the window's: none goes on to the system's search for mnemonics,
  // which would find the buttons of the page that is hidden.
  const bool alt = message.message == WM_SYSKEYDOWN && (HIWORD(message.lParam) & KF_ALTDOWN);
  if (alt && IsLetterOrDigitKey(message.wParam)) {
    Accelerate(static_cast<wchar_t>(message.wParam));
    // The system's default handling still sees the key go down (without the
    // character it would make, whose mnemonic search we spare): that is how
    // it learns that this Alt went with a key. Otherwise Wine takes Alt's
    // release for Alt pressed alone and puts the window into menu mode, and
    // the keys after it open the system menu instead of reaching the
    // focused control. For a letter or digit it does nothing else.
    ::DefWindowProcW(window_, message.message, message.wParam, message.lParam);
    return true;
  }
  if (message.message == WM_KEYDOWN && message.wParam == VK_TAB && ::GetKeyState(VK_CONTROL) >= 0) {
    MoveFocus(::GetKeyState(VK_SHIFT) < 0);
    return true;
  }
  return false;
}

void MainWindow::Accelerate(wchar_t letter) {
  for (const TControlSpec& spec : Form1Layout()) {
    const bool button = spec.Kind == ControlKind::SpeedButton;
    const bool focusing_label = spec.Kind == ControlKind::Label && spec.FocusControl;
    if (!(button || focusing_label) || !Accepts(spec.Id) || AcceleratorOf(At(spec.Id).text) != letter) continue;
    if (button) {
      Deliver(spec.Id, InputEvent::Click);
    } else {
      SetFocus(*spec.FocusControl);
    }
    return;
  }
}

void MainWindow::MoveFocus(bool backwards) {
  // The controls that take the focus, in the table's order.
  std::vector<Control> stops;
  for (const TControlSpec& spec : Form1Layout()) {
    const bool focusable = spec.Kind == ControlKind::CheckBox || spec.Kind == ControlKind::FolderEdit;
    if (focusable && Accepts(spec.Id)) stops.push_back(spec.Id);
  }
  if (stops.empty()) return;
  const std::optional<Control> current = ControlOf(::GetFocus());
  std::size_t at = backwards ? stops.size() - 1 : 0;
  for (std::size_t i = 0; i < stops.size(); ++i) {
    if (current && stops[i] == *current) at = backwards ? (i + stops.size() - 1) % stops.size() : (i + 1) % stops.size();
  }
  SetFocus(stops[at]);
  if (stops[at] == Edit1) ::SendMessageW(field_, EM_SETSEL, 0, -1);
}

std::optional<Control> MainWindow::ControlOf(HWND window) const {
  for (HWND at = window; at && at != window_; at = ::GetParent(at)) {
    for (const TControlSpec& spec : Form1Layout())
      if (At(spec.Id).window == at) return spec.Id;
  }
  return std::nullopt;
}

bool MainWindow::Seen(Control id) const {
  if (closed_ || !::IsWindowVisible(window_)) return false;
  for (Control at = id; at != Window; at = At(at).parent)
    if (!At(at).shown) return false;
  return true;
}

void MainWindow::Deliver(Control id, InputEvent event) {
  const TControlSpec& spec = *At(id).spec;
  THandler bound = nullptr;
  switch (event) {
    case InputEvent::Click: bound = spec.OnClick; break;
    case InputEvent::MouseDown: bound = spec.OnMouseDown; break;
    case InputEvent::MouseUp: bound = spec.OnMouseUp; break;
    case InputEvent::ButtonClick: bound = spec.OnButtonClick; break;
  }
  if (bound && Accepts(id) && input_) input_(id, event);
}

void MainWindow::Command(HWND control, WORD code) {
  if (code != BN_CLICKED) return;
  if (control == glyph_) {
    Deliver(Edit1, InputEvent::ButtonClick);
    return;
  }
  // A check box's click is its toggle; its mouse-up comes from its window.
  const std::optional<Control> id = ControlOf(control);
  if (id && At(*id).spec->Kind == ControlKind::SpeedButton) Deliver(*id, InputEvent::Click);
}

// ---------------------------------------------------------------------------
// Painting
// ---------------------------------------------------------------------------

void MainWindow::PaintPage(HDC dc, Control page) const {
  const Item& item = At(page);
  const RECT client = {0, 0, Width(item.bounds), Height(item.bounds)};
  ::FillRect(dc, &client, ::GetSysColorBrush(COLOR_BTNFACE));
  DrawPanelEdge(dc, client, item.spec->Bevel);
  // The page's pictures and frames, from the bottom up.
  for (const TControlSpec& spec : Form1Layout()) {
    const Item& part = At(spec.Id);
    if (part.parent != page || !part.shown || part.window) continue;
    if (spec.Kind == ControlKind::Picture)
      part.picture.Draw(dc, part.bounds.left, part.bounds.top, Width(part.bounds), Height(part.bounds),
                        spec.TransparentColour);
    if (spec.Kind == ControlKind::Bevel) DrawBevel(dc, part.bounds, spec.Bevel);
  }
}

void MainWindow::PaintBackdrop(HDC dc, Control id) const {
  const Item& item = At(id);
  const Control parent = item.parent;
  if (At(parent).spec->Kind != ControlKind::Panel) {
    const RECT r = {0, 0, Width(item.bounds), Height(item.bounds)};
    ::FillRect(dc, &r, ::GetSysColorBrush(COLOR_BTNFACE));
    return;
  }
  POINT origin;
  ::OffsetViewportOrgEx(dc, -item.bounds.left, -item.bounds.top, &origin);
  PaintPage(dc, parent);
  ::SetViewportOrgEx(dc, origin.x, origin.y, nullptr);
}

void MainWindow::PaintControl(HWND window, HDC dc) {
  RECT client;
  ::GetClientRect(window, &client);
  if (window == glyph_) {
    ::FillRect(dc, &client, ::GetSysColorBrush(Enabled(Edit1) ? COLOR_WINDOW : COLOR_BTNFACE));
    const Item& edit = At(Edit1);
    DrawSpeedButton(dc, client, L"", edit.font, 0, glyph_icon_, {Enabled(Edit1), edit.hot, edit.pressed});
    return;
  }
  const std::optional<Control> id = ControlOf(window);
  if (!id) return;
  const Item& item = At(*id);
  const TControlSpec& spec = *item.spec;
  if (spec.Kind == ControlKind::Panel) {
    PaintPage(dc, *id);
    return;
  }
  PaintBackdrop(dc, *id);
  if (spec.Kind == ControlKind::Label)
    DrawLabel(dc, client, item.text, item.font, ColourRef(spec.Colour),
              LabelFormat(spec.WordWrap, spec.FocusControl.has_value()));
  if (spec.Kind == ControlKind::SpeedButton)
    DrawSpeedButton(dc, client, item.text, item.font, ColourRef(spec.Colour), nullptr,
                    {item.enabled, item.hot, item.pressed});
}

// ---------------------------------------------------------------------------
// Window procedures
// ---------------------------------------------------------------------------

LRESULT MainWindow::FormMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CLOSE:
      // The frame's close button, Alt+F4 and the system menu close the
      // wizard the way Escape does.
      Close();
      return 0;
    case WM_ACTIVATE:
      // The focus goes back to the control that had it when another window
      // (a message box, the folder picker) was in front.
      if (LOWORD(wparam) == WA_INACTIVE) {
        if (HWND focus = ::GetFocus(); focus && Ours(focus) && focus != window_) saved_focus_ = focus;
      } else if (saved_focus_ && ::IsWindow(saved_focus_) && ::IsWindowVisible(saved_focus_) &&
                 ::IsWindowEnabled(saved_focus_)) {
        ::SetFocus(saved_focus_);
        saved_focus_ = nullptr;
        return 0;
      }
      break;
    case WM_COMMAND: Command(reinterpret_cast<HWND>(lparam), HIWORD(wparam)); return 0;
    default: break;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

LRESULT MainWindow::PageMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      BufferedPaint paint(window);
      PaintControl(window, paint.Dc());
      return 0;
    }
    case WM_PRINTCLIENT: PaintControl(window, reinterpret_cast<HDC>(wparam)); return 0;
    case WM_ERASEBKGND: return 1;  // WM_PAINT draws the whole page
    case WM_COMMAND: Command(reinterpret_cast<HWND>(lparam), HIWORD(wparam)); return 0;
    case WM_CTLCOLORSTATIC: {
      // The check boxes: their square covers them whole; the ground is the
      // page's face.
      ::SetBkMode(reinterpret_cast<HDC>(wparam), TRANSPARENT);
      return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_BTNFACE));
    }
    default: break;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

LRESULT MainWindow::LabelMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_PAINT: {
      BufferedPaint paint(window);
      PaintControl(window, paint.Dc());
      return 0;
    }
    case WM_PRINTCLIENT: PaintControl(window, reinterpret_cast<HDC>(wparam)); return 0;
    case WM_ERASEBKGND: return 1;
    // As the system's static controls answer it.
    case WM_GETFONT:
      if (const std::optional<Control> id = ControlOf(window)) return reinterpret_cast<LRESULT>(At(*id).font);
      return 0;
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN:
      if (const std::optional<Control> id = ControlOf(window)) Deliver(*id, InputEvent::MouseDown);
      return 0;
    default: break;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

LRESULT MainWindow::SpeedButtonMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The glyph of the folder field keeps its state in Edit1's item.
  const std::optional<Control> id = window == glyph_ ? std::optional<Control>(Edit1) : ControlOf(window);
  if (!id) return ::DefWindowProcW(window, message, wparam, lparam);
  Item& item = At(*id);
  const bool enabled = ::IsWindowEnabled(window) && item.enabled;
  auto notify = [&] {
    ::SendMessageW(::GetParent(window), WM_COMMAND, MAKEWPARAM(::GetDlgCtrlID(window), BN_CLICKED),
                   reinterpret_cast<LPARAM>(window));
  };
  auto inside = [&] {
    RECT client;
    ::GetClientRect(window, &client);
    const POINT at = {static_cast<short>(LOWORD(lparam)), static_cast<short>(HIWORD(lparam))};
    return ::PtInRect(&client, at) != FALSE;
  };
  switch (message) {
    case WM_PAINT: {
      BufferedPaint paint(window);
      PaintControl(window, paint.Dc());
      return 0;
    }
    case WM_PRINTCLIENT: PaintControl(window, reinterpret_cast<HDC>(wparam)); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_LBUTTONDOWN:
      // No focus is taken: the focused control keeps it.
      if (!enabled) return 0;
      ::SetCapture(window);
      item.pressed = true;
      ::InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_MOUSEMOVE:
      if (::GetCapture() == window) {
        if (item.pressed != inside()) {
          item.pressed = !item.pressed;
          ::InvalidateRect(window, nullptr, FALSE);
        }
      } else if (!item.hot && enabled) {
        item.hot = true;
        TRACKMOUSEEVENT track = {sizeof track, TME_LEAVE, window, 0};
        ::TrackMouseEvent(&track);
        ::InvalidateRect(window, nullptr, FALSE);
      }
      return 0;
    case WM_MOUSELEAVE:
      item.hot = false;
      ::InvalidateRect(window, nullptr, FALSE);
      return 0;
    case WM_LBUTTONUP: {
      const bool click = item.pressed && inside();
      if (::GetCapture() == window) ::ReleaseCapture();
      item.pressed = false;
      ::InvalidateRect(window, nullptr, FALSE);
      if (click) notify();
      return 0;
    }
    case WM_CAPTURECHANGED:
      item.pressed = false;
      ::InvalidateRect(window, nullptr, FALSE);
      return 0;
    case BM_CLICK:
      // As the system's buttons do; whether the click counts is the view's
      // to decide (Deliver), since a disabled button must refuse it.
      notify();
      return 0;
    case WM_ENABLE:
      item.hot = false;
      ::InvalidateRect(window, nullptr, FALSE);
      break;
    case WM_SETTEXT: {
      const LRESULT result = ::DefWindowProcW(window, message, wparam, lparam);
      ::InvalidateRect(window, nullptr, FALSE);
      return result;
    }
    default: break;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

LRESULT MainWindow::FolderEditMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE: {
      if (!field_ || !glyph_) break;
      RECT client;
      ::GetClientRect(window, &client);
      // The text sits in the middle of the field's height, the glyph at its
      // right end.
      HDC dc = ::GetDC(field_);
      HGDIOBJ old = ::SelectObject(dc, At(Edit1).font);
      TEXTMETRICW metrics = {};
      ::GetTextMetricsW(dc, &metrics);
      ::SelectObject(dc, old);
      ::ReleaseDC(field_, dc);
      const int text_height = std::min<int>(metrics.tmHeight + 2, Height(client));
      const int glyph_left = std::max(0, Width(client) - kGlyphWidth);
      ::MoveWindow(field_, 2, (Height(client) - text_height) / 2, std::max(0, glyph_left - 2), text_height, TRUE);
      ::MoveWindow(glyph_, glyph_left, 0, Width(client) - glyph_left, Height(client), TRUE);
      return 0;
    }
    case WM_SETFOCUS: ::SetFocus(field_); return 0;
    case WM_ERASEBKGND: {
      RECT client;
      ::GetClientRect(window, &client);
      ::FillRect(reinterpret_cast<HDC>(wparam), &client,
                 ::GetSysColorBrush(Enabled(Edit1) ? COLOR_WINDOW : COLOR_BTNFACE));
      return 1;
    }
    case WM_COMMAND: Command(reinterpret_cast<HWND>(lparam), HIWORD(wparam)); return 0;
    default: break;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

LRESULT MainWindow::CheckBoxMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  const std::optional<Control> id = ControlOf(window);
  switch (message) {
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      // Mouse-down before the box sees the press; a double click is a
      // second press, as in the design's toolkit.
      if (!id || !Accepts(*id)) return 0;
      Deliver(*id, InputEvent::MouseDown);
      return ::DefSubclassProc(window, WM_LBUTTONDOWN, wparam, lparam);
    case WM_LBUTTONUP: {
      if (!id || !Accepts(*id)) {
        if (::GetCapture() == window) ::ReleaseCapture();
        return 0;
      }
      // The box toggles itself on release; the mouse-up handler comes after
      // and has the last word on its state.
      const LRESULT result = ::DefSubclassProc(window, message, wparam, lparam);
      Deliver(*id, InputEvent::MouseUp);
      return result;
    }
    case BM_CLICK:
      // Wine toggles a disabled box on BM_CLICK; the user cannot.
      if (!id || !Accepts(*id)) return 0;
      break;
    case WM_NCDESTROY:
      ::RemoveWindowSubclass(window, GuardedSubclassProc<&WindowProcedures::CheckBox>, 1);
      break;
    default: break;
  }
  return ::DefSubclassProc(window, message, wparam, lparam);
}

}  // namespace setup::win32
