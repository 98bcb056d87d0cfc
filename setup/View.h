// The wizard's view: everything the wizard's logic asks of a window toolkit,
// and nothing more. The logic (TForm1 and the units around it) decides;
// a view draws the controls of the main window and passes the user's input
// on. Today there is a Qt view (setup/qt/); a Win32 view is written against
// this header and Form1Layout.h, and starts and ends the wizard with
// CreateForms and DestroyForms (Program.h): build the window from the table,
// CreateForms(view), then send input to the global Form1.
//
// Besides the main window, a view builds the folder dialog's window over
// Form2 (change.h), hidden, from the dialog's own layout there; that window
// talks to Form2 directly and needs nothing of this interface.
//
// Controls are named by their ids in the main window's table
// (Form1Layout.h), which also gives everything a view needs to build them:
// kind, parent, bounds, texts, fonts, colours, first visibility and state,
// and which handler each control's input goes to. A view builds every
// control of the table when it is created, in table order (which is also
// the order from bottom to top among controls of one parent), and keeps the
// state of each control itself: the logic reads back only what the user can
// change (a field's text, a box's check).
//
// Calls go step by step, as the handlers of the design are written
// ("hide RxLabel1, show RxLabel4, ..."), so that a handler that fails half
// way leaves the window in the state it reached, as the toolkit of the
// design would. None of the operations throws.
//
// Input, from the view to the logic (see TForm1 in Unit1.h):
//  - TForm1::Input(id, event) for a click, mouse-down or mouse-up on a
//    control, or a click on the folder field's browse glyph. A view passes
//    on only the events the table binds (the TControlSpec's On... members)
//    and, as a user's input does, only for a control that is visible and
//    enabled: a disabled button must refuse its click even where the
//    toolkit would deliver it (Wine sends BN_CLICKED for a disabled button).
//  - TForm1::PreviewKey(virtual_key) for every key pressed while the main
//    window or one of its controls has the focus, before the focused control
//    sees it (the form's key preview). It returns whether the key was used
//    up; when not, the view delivers the key to the focused control as
//    usual. Alt+letter accelerators of the captions ("&Next >") are the
//    toolkit's own and click their control without passing here.
// Both run the handler under the logic's guard: an exception ends in the
// standard error box shown through MessageBox. A view still needs a last
// line of defence of its own wherever its toolkit calls back (Qt's notify,
// each window procedure), for an exception of its own making; it shows it
// with ErrorBoxRequest (Dialogs.h).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/Windows.h"
#include "setup/Form1Layout.h"

namespace setup {

// Virtual-key codes: a view reports keys as the Windows codes of the keys.
// Letters are their capitals' ASCII codes ('R' is 0x52) and digits their
// characters', whatever the shift state.
constexpr int kVkBack = 0x08;
constexpr int kVkTab = 0x09;
constexpr int kVkReturn = 0x0D;  // both Enter keys
constexpr int kVkEscape = 0x1B;
constexpr int kVkSpace = 0x20;
constexpr int kVkR = 0x52;

// The input a control can report.
enum class InputEvent {
  Click,        // a button's click (also by its accelerator)
  MouseDown,    // a mouse button pressed on the control
  MouseUp,      // ... and released; a check box has toggled itself before
  ButtonClick,  // the folder field's browse glyph
};

// Message boxes. The logic fills in the whole box (text, title, icon and
// buttons in their order); a view shows it as a modal box over the main
// window, with the buttons' captions "&Yes", "&No", "OK", "Cancel",
// "&Retry", and returns the button pressed. Escape, or closing the box by
// its frame, answers with the last button. A box whose buttons the
// system's standard box cannot make (Yes alone) is the view's to build.
enum class DialogIcon { None, Warning, Error, Question, Information };
enum class DialogButton { Yes, No, OK, Cancel, Retry };

struct DialogRequest {
  std::string text;  // may hold line breaks ("\n")
  std::string title;
  DialogIcon icon = DialogIcon::None;
  std::vector<DialogButton> buttons;  // never empty
};

class TView {
 public:
  virtual ~TView() = default;

  // --- Controls ----------------------------------------------------------------
  // Show and Hide set a control's own visibility; a control is seen when it
  // and every parent up to the window are shown. Neither changes the order
  // from bottom to top.
  virtual void Show(Control id) = 0;
  virtual void Hide(Control id) = 0;
  // Moves the control's top-left corner to (left, top) within its parent.
  virtual void Place(Control id, int left, int top) = 0;
  // Sets the control's outer size. A picture that fills its parent
  // (TControlSpec::Align Client) follows its parent's new size.
  virtual void Resize(Control id, int width, int height) = 0;
  // Moves the control onto another page (a panel), keeping its own
  // visibility and its position; among its new siblings it takes its table
  // place from bottom to top. A picture that fills its parent is sized to
  // the new parent's inside.
  virtual void SetParent(Control id, Control parent) = 0;
  // A disabled control takes no input and is drawn as disabled (a speed
  // button's caption in the system's colour for disabled text, not navy).
  virtual void SetEnabled(Control id, bool enabled) = 0;
  // The text of a label, button or field; a label of TControlSpec::AutoSize
  // takes the size of its new text. Line breaks are "\r\n" both ways.
  virtual std::string Text(Control id) const = 0;
  virtual void SetText(Control id, const std::string& text) = 0;
  // The check of a check box.
  virtual bool Checked(Control id) const = 0;
  virtual void SetChecked(Control id, bool checked) = 0;
  // The position of a gauge, from 0 to its TControlSpec::Max; the logic
  // never gives more.
  virtual void SetPosition(Control id, int position) = 0;
  // Gives the control the keyboard focus.
  virtual void SetFocus(Control id) = 0;

  // --- The main window ---------------------------------------------------------
  // The window's caption (the table's caption of Window at first).
  virtual void SetCaption(const std::string& caption) = 0;
  // Closes the main window, which ends the program once control is back in
  // its message loop. May be called while a handler runs, also during the
  // extraction's message pumping; the handler then runs to its end.
  virtual void Close() = 0;
  // The window's system handle, the owner of what the shell opens for it;
  // nullptr where there is none.
  virtual win::HWND Handle() const = 0;

  // --- Dialogs -------------------------------------------------------------------
  // The folder field's own folder-selection dialog, opened at `start` (an
  // existing Windows folder). Returns the folder chosen with OK as a Windows
  // path; nullopt when the dialog was cancelled.
  virtual std::optional<std::string> ChooseFolder(const std::string& start) = 0;
  // Shows a modal message box (see DialogRequest) and returns the answer.
  // It must not call the platform layer's MessageBoxA, which the logic
  // routes here (Dialogs.h).
  virtual DialogButton MessageBox(const DialogRequest& request) = 0;

  // --- Messages ------------------------------------------------------------------
  // Handles the input and painting that are waiting, then returns; called
  // while the installation's extraction runs. Keys go through the same path
  // as in the message loop (the key preview first, then the focused
  // control's own keys), and a click goes to its handler, so Escape closes
  // the window and Enter reaches the rules then too.
  virtual void ProcessMessages() = 0;
};

}  // namespace setup
