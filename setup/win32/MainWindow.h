// The Win32 view of the wizard's main window: a top-level window built from
// the table (Form1Layout.h) with plain Win32 controls and GDI, that does what
// the logic asks (View.h) and passes the user's input on to TForm1. It holds
// no decisions: which control runs which handler is the table's, what a
// handler or a key does is the logic's.
//
// How the table's kinds become windows:
//  - the two pages (Panel) are child windows of a class of ours that paint
//    the page: its face and edge, then its pictures and frames (Picture,
//    Bevel), which have no window of their own and lie under every control
//    of the page, as the table's order puts them;
//  - labels and the flat speed buttons are windows of classes of ours that
//    draw the page under them first, so they are transparent over the
//    picture; a speed button never takes the focus;
//  - the check boxes are the system's (BUTTON, BS_AUTOCHECKBOX), the gauge
//    is the common controls' progress bar, and the folder field is the
//    system's EDIT beside a flat glyph button, in a sunken frame of ours.
//
// Input. Every key that reaches the window (WM_KEYDOWN, WM_SYSKEYDOWN) goes
// through Dispatch, the one step of both message loops (RunMessageLoop, and
// ProcessMessages while the extraction runs): the key preview
// (TForm1::PreviewKey) first; then the window's own keys, Alt with a
// caption's letter clicking its speed button or focusing a label's control,
// and Tab moving the focus; then the focused control. Clicks reach the
// logic only from a control that is seen and enabled: the view checks that
// itself, since the system delivers a posted click (and Wine a BM_CLICK) to
// a disabled button.
//
// Closing (the frame's close button, Escape through the logic) hides the
// window and ends the message loop once control is back in it; the window
// is destroyed with this object.
//
// Include this header before any Windows header (see WinApi.h).
#pragma once

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "setup/View.h"
#include "setup/win32/Pictures.h"
#include "setup/win32/WinApi.h"

namespace setup {
class TForm1;
}

namespace setup::win32 {

// The window class of the wizard's main window, by which another setup
// (and a program that drives the wizard from outside) finds it.
inline constexpr wchar_t kWizardWindowClass[] = L"VrSetupForm";

class MainWindow : public TView {
 public:
  // Builds the window and every control of the table, hidden; input reaches
  // no handler until Attach. Throws std::runtime_error when the system
  // refuses the window.
  MainWindow();
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  // Input goes to `form` from now on (nullptr: to nothing).
  void Attach(TForm1* form);
  // Where input goes instead of a form: the clicks, mouse-downs and
  // mouse-ups the table binds, and the key preview (whose answer says
  // whether the key is used up).
  using InputSink = std::function<void(Control, InputEvent)>;
  using KeySink = std::function<bool(int virtual_key)>;
  void AttachSinks(InputSink input, KeySink keys);

  // Shows the window, active, with the focus on it.
  void ShowWindow();
  // Runs the message loop until the window closes; returns the exit code.
  int RunMessageLoop();
  // One message of a message loop: the key preview and the window's keys,
  // then translation and the message's window.
  void Dispatch(MSG& message);

  // --- What tests and the view read ----------------------------------------------
  HWND TopLevel() const { return window_; }
  // The control's own window; nullptr for a picture or frame, which its
  // page draws. For Edit1, its frame; FieldWindow and GlyphWindow are the
  // edit and the browse glyph inside it.
  HWND ControlWindow(Control id) const { return At(id).window; }
  HWND FieldWindow() const { return field_; }
  HWND GlyphWindow() const { return glyph_; }
  // Shown, and every parent up to the window shown too.
  bool Seen(Control id) const;
  bool Enabled(Control id) const { return At(id).enabled; }
  Control ParentOf(Control id) const { return At(id).parent; }
  // Within the parent's client area.
  RECT Bounds(Control id) const { return At(id).bounds; }
  bool Closed() const { return closed_; }
  // The control whose window (or a window inside it) is `window`.
  std::optional<Control> ControlOf(HWND window) const;

  // --- TView ---------------------------------------------------------------------
  void Show(Control id) override;
  void Hide(Control id) override;
  void Place(Control id, int left, int top) override;
  void Resize(Control id, int width, int height) override;
  void SetParent(Control id, Control parent) override;
  void SetEnabled(Control id, bool enabled) override;
  std::string Text(Control id) const override;
  void SetText(Control id, const std::string& text) override;
  bool Checked(Control id) const override;
  void SetChecked(Control id, bool checked) override;
  void SetPosition(Control id, int position) override;
  void SetFocus(Control id) override;
  void SetCaption(const std::string& caption) override;
  void Close() override;
  win::HWND Handle() const override { return window_; }
  std::optional<std::string> ChooseFolder(const std::string& start) override;
  DialogButton MessageBox(const DialogRequest& request) override;
  void ProcessMessages() override;

 private:
  friend struct WindowProcedures;

  // What the view keeps of each control. Windowed controls mirror it into
  // their window; pictures and frames exist only here.
  struct Item {
    const TControlSpec* spec = nullptr;
    HWND window = nullptr;
    Control parent = Control::Window;
    bool shown = false;  // its own visibility
    bool enabled = true;
    RECT bounds = {};
    std::wstring text;  // a label's or speed button's caption
    HFONT font = nullptr;
    Picture picture;
    bool hot = false;      // a speed button under the mouse
    bool pressed = false;  // ... held down by it
  };

  Item& At(Control id) { return items_[static_cast<std::size_t>(id)]; }
  const Item& At(Control id) const { return items_[static_cast<std::size_t>(id)]; }

  void Build(const TControlSpec& spec);
  void BuildFolderEdit(Item& item, HWND parent);
  HFONT Font(const TFont& font);
  // Sizes a label of AutoSize to its text.
  void FitLabel(Control id);
  // A control of Align Client takes its parent's inside.
  void FillParent(Control id);
  // Moves a window among its siblings to its table place from bottom to top.
  void Restack(Control id);
  // Redraws a control; for a picture or frame, the part of its page it
  // covers, with the controls over it.
  void Redraw(Control id);
  void SetBounds(Control id, const RECT& bounds);

  // Input, checked against the table and the control's state.
  void Deliver(Control id, InputEvent event);
  bool Accepts(Control id) const { return Seen(id) && Enabled(id); }
  bool Ours(HWND window) const;
  // The window's own keys after the preview; whether the key was used.
  bool WindowKey(const MSG& message);
  void Accelerate(wchar_t letter);
  void MoveFocus(bool backwards);

  // Painting.
  void PaintPage(HDC dc, Control page) const;
  void PaintBackdrop(HDC dc, Control id) const;
  void PaintControl(HWND window, HDC dc);

  // The window procedures' work, by kind.
  LRESULT FormMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT PageMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT LabelMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT SpeedButtonMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT FolderEditMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT CheckBoxMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  void Command(HWND control, WORD code);

  std::array<Item, kControlCount> items_;
  HWND window_ = nullptr;
  HWND field_ = nullptr;  // Edit1's edit
  HWND glyph_ = nullptr;  // Edit1's browse glyph
  HICON icon_ = nullptr;
  HICON glyph_icon_ = nullptr;
  HWND saved_focus_ = nullptr;  // the focus while another window is active
  std::vector<std::pair<std::wstring, HFONT>> fonts_;
  InputSink input_;
  KeySink keys_;
  bool closed_ = false;
};

}  // namespace setup::win32
