// The Win32 view of the folder dialog; see FolderDialog.h.
#include "setup/win32/FolderDialog.h"

#include <stdexcept>

#include "platform/Windows.h"
#include "setup/Dialogs.h"
#include "setup/change.h"
#include "setup/win32/Guard.h"

namespace setup::win32 {

namespace {

// The class is registered once per process; a later dialog finds it through GetClassInfoExW and
// reuses it.
constexpr wchar_t kDialogClass[] = L"VrFolderDialog";

// The controls' command ids.
constexpr int kDrivesId = 101;
constexpr int kFoldersId = 102;
constexpr int kButton1Id = 103;
constexpr int kButton2Id = 104;

// How far the drop-down of the drive list reaches below its field.
constexpr int kDropDownHeight = 200;

HINSTANCE Instance() { return ::GetModuleHandleW(nullptr); }

// GetLastError is read when this is built, so it must be built right after the failing call.
std::runtime_error SystemError(const std::string& what) {
  return std::runtime_error(what + ": " + win::SysErrorMessage(::GetLastError()));
}

// Turns 0xRRGGBB into a COLORREF; for example, 0x000080 becomes RGB(0, 0, 0x80).
COLORREF ColourRef(std::uint32_t rgb) {
  return RGB((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
}

}  // namespace

FolderDialog::FolderDialog(TForm2& form, TView& view, HWND owner) : form_(form), view_(view) {
  WNDCLASSEXW existing = {};
  existing.cbSize = sizeof existing;
  if (!::GetClassInfoExW(Instance(), kDialogClass, &existing)) {
    WNDCLASSEXW window_class = {};
    window_class.cbSize = sizeof window_class;
    window_class.lpfnWndProc = GuardedWindowProc<&FolderDialog::Route>;
    window_class.hInstance = Instance();
    window_class.hCursor = ::LoadCursorW(nullptr, IDC_ARROW);
    window_class.hbrBackground = ::GetSysColorBrush(COLOR_BTNFACE);
    window_class.lpszClassName = kDialogClass;
    if (!::RegisterClassExW(&window_class)) throw SystemError("Cannot register a window class");
  }

  // A fixed dialog frame around the layout's client area, centred on the
  // screen's work area.
  const DWORD style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_CLIPCHILDREN;
  const DWORD ex_style = WS_EX_DLGMODALFRAME | WS_EX_CONTROLPARENT;
  // The layout's client size is grown by the frame and caption; centring then takes half the spare
  // room, so a 400-wide window on a 1024-wide work area starts at left 312.
  RECT outer = {0, 0, Form2Layout::kClientWidth, Form2Layout::kClientHeight};
  ::AdjustWindowRectEx(&outer, style, FALSE, ex_style);
  // This stays the fallback work area when SystemParametersInfoW does not fill it.
  RECT work = {0, 0, 1024, 768};
  ::SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
  const int width = outer.right - outer.left;
  const int height = outer.bottom - outer.top;
  // `this` goes in as the creation parameter, which Route stores at WM_NCCREATE.
  window_ = ::CreateWindowExW(ex_style, kDialogClass, Wide(Form2Layout::kCaption).c_str(), style,
                              work.left + (work.right - work.left - width) / 2,
                              work.top + (work.bottom - work.top - height) / 2, width, height, owner, nullptr,
                              Instance(), this);
  if (!window_) throw SystemError("Cannot create the folder dialog");

  // Each control is a visible child whose command id travels as its menu handle and which draws in
  // the stock GUI font; a failed creation throws.
  const auto make = [this](const wchar_t* window_class, const char* caption, DWORD control_style,
                           const Form2Layout::TBounds& bounds, int height, int id) {
    HWND control = ::CreateWindowExW(0, window_class, Wide(caption).c_str(), WS_CHILD | WS_VISIBLE | control_style,
                                     bounds.Left, bounds.Top, bounds.Width, height, window_,
                                     reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), Instance(), nullptr);
    if (!control) throw SystemError("Cannot create a control of the folder dialog");
    ::SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(::GetStockObject(DEFAULT_GUI_FONT)), FALSE);
    return control;
  };
  // A drop-down combo's height covers its field and its list together, so kDropDownHeight rather
  // than the layout's height sets how far the list reaches.
  drives_ = make(L"COMBOBOX", "", WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_UPPERCASE,
                 Form2Layout::kDriveComboBox1, kDropDownHeight, kDrivesId);
  folders_ = make(L"LISTBOX", "", WS_TABSTOP | WS_VSCROLL | WS_BORDER | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
                  Form2Layout::kDLB1, Form2Layout::kDLB1.Height, kFoldersId);
  ok_ = make(L"BUTTON", Form2Layout::kButton1Caption, WS_TABSTOP | BS_DEFPUSHBUTTON, Form2Layout::kButton1,
             Form2Layout::kButton1.Height, kButton1Id);
  cancel_ = make(L"BUTTON", Form2Layout::kButton2Caption, WS_TABSTOP | BS_PUSHBUTTON, Form2Layout::kButton2,
                 Form2Layout::kButton2.Height, kButton2Id);
  // Closing the form hides the dialog instead of destroying it; the destructor clears the handler
  // so the form never reaches a destroyed dialog.
  form_.OnClose = [this] { ::ShowWindow(window_, SW_HIDE); };
}

FolderDialog::~FolderDialog() {
  form_.OnClose = nullptr;
  if (window_) ::DestroyWindow(window_);
}

// Rebuilds both lists from the form's state, keeping roots_ and paths_ in the lists' order so that
// a selected index maps straight to a path.
void FolderDialog::Refresh() {
  const std::string& folder = form_.DLB1.Directory();
  roots_.clear();
  ::SendMessageW(drives_, CB_RESETCONTENT, 0, 0);
  for (const TDriveComboBox::Item& drive : form_.DriveComboBox1.Items()) {
    roots_.push_back(drive.root);
    const LRESULT index = ::SendMessageW(drives_, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(drive.text).c_str()));
    // A drive is selected when its root's first letter matches the folder's, ignoring case; for
    // example, root "C:\" matches folder "c:\Data".
    if (!folder.empty() && win::lstrcmpiA(drive.root.substr(0, 1).c_str(), folder.substr(0, 1).c_str()) == 0)
      ::SendMessageW(drives_, CB_SETCURSEL, static_cast<WPARAM>(index), 0);
  }
  paths_.clear();
  ::SendMessageW(folders_, LB_RESETCONTENT, 0, 0);
  for (const TDirectoryListBox::Item& item : form_.DLB1.Items()) {
    paths_.push_back(item.path);
    // Each level indents by two spaces, so an item of level 2 starts with four.
    const std::wstring text = std::wstring(2 * static_cast<std::size_t>(item.level), L' ') + Wide(item.name);
    const LRESULT index = ::SendMessageW(folders_, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
    if (item.path == folder) ::SendMessageW(folders_, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
  }
}

// The folder is taken by value because callers pass an element of roots_ or paths_, which Refresh
// clears; Refresh runs even after a failure so the lists show the form's actual state.
void FolderDialog::MoveTo(std::string folder) {
  Guarded(view_, [this, &folder] { form_.DLB1.SetDirectory(folder); });
  Refresh();
}

// Messages that come before WM_NCCREATE find no pointer stored yet and go to DefWindowProcW.
LRESULT FolderDialog::Route(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lparam);
    ::SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* dialog = reinterpret_cast<FolderDialog*>(::GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!dialog) return ::DefWindowProcW(window, message, wparam, lparam);
  return dialog->Message(window, message, wparam, lparam);
}

LRESULT FolderDialog::Message(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SHOWWINDOW:
      // Refreshing on each show makes the lists follow the folder the form holds now.
      if (wparam) Refresh();
      break;
    // Close only hides the window, so the same dialog can be shown again.
    case WM_CLOSE:
      ::ShowWindow(window, SW_HIDE);
      return 0;
    case WM_PAINT: {
      // Panel1, raised, over the whole client area.
      PAINTSTRUCT paint;
      HDC dc = ::BeginPaint(window, &paint);
      RECT client;
      ::GetClientRect(window, &client);
      ::DrawEdge(dc, &client, BDR_RAISEDINNER, BF_RECT);
      ::EndPaint(window, &paint);
      return 0;
    }
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
    // The folder list keeps the default colours; any other list box is taken as the drive list's
    // drop-down, while edits and statics count only if they are the drive combo or its children.
    case WM_CTLCOLORLISTBOX: {
      // The drive list's texts (its field and its drop-down) are navy.
      const HWND control = reinterpret_cast<HWND>(lparam);
      if (control == folders_) break;
      if (message != WM_CTLCOLORLISTBOX && control != drives_ && ::GetParent(control) != drives_) break;
      const HDC dc = reinterpret_cast<HDC>(wparam);
      ::SetTextColor(dc, ColourRef(Form2Layout::kDriveColour));
      ::SetBkColor(dc, ::GetSysColor(COLOR_WINDOW));
      // The system colour brush is owned by the system, so it is never deleted here.
      return reinterpret_cast<LRESULT>(::GetSysColorBrush(COLOR_WINDOW));
    }
    case WM_COMMAND: {
      const int id = LOWORD(wparam);
      const int code = HIWORD(wparam);
      if (id == kDrivesId && code == CBN_SELCHANGE) {
        const LRESULT index = ::SendMessageW(drives_, CB_GETCURSEL, 0, 0);
        // CB_GETCURSEL gives a negative index when nothing is selected, and the bounds check skips
        // that case.
        if (index >= 0 && static_cast<std::size_t>(index) < roots_.size())
          MoveTo(roots_[static_cast<std::size_t>(index)]);
        return 0;
      }
      // Only a double click moves into a folder; a single click just selects it.
      if (id == kFoldersId && code == LBN_DBLCLK) {
        const LRESULT index = ::SendMessageW(folders_, LB_GETCURSEL, 0, 0);
        if (index >= 0 && static_cast<std::size_t>(index) < paths_.size())
          MoveTo(paths_[static_cast<std::size_t>(index)]);
        return 0;
      }
      if (id == kButton1Id && code == BN_CLICKED) {
        // What OK and Cancel do is up to the form, under the guard; a close it makes arrives
        // through OnClose and hides the dialog.
        Guarded(view_, [this] { form_.Button1Click(); });
        return 0;
      }
      if (id == kButton2Id && code == BN_CLICKED) {
        Guarded(view_, [this] { form_.Button2Click(); });
        return 0;
      }
      break;
    }
    default:
      break;
  }
  return ::DefWindowProcW(window, message, wparam, lparam);
}

}  // namespace setup::win32
