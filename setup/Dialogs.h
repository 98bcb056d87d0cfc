// The wizard's message boxes: the toolkit's warning, error and plain boxes,
// the standard error box that reports an exception, and the Qt box that the
// platform's MessageBoxA shows (the component's drive prompt).
//
// Every box goes through one function, so a test can install a handler that
// records each box and answers it instead of a person; without a handler a
// modal QMessageBox is shown. Titles and button captions are the toolkit's:
// "Warning", "Error", the application title for plain and error boxes;
// "&Yes", "&No", "OK", "Cancel".
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace setup {

// The application title shown on plain boxes and the error box. It is not
// Qt's applicationDisplayName, which Qt would append to every window caption.
const std::string& ApplicationTitle();
void SetApplicationTitle(const std::string& title);

enum class DialogIcon { None, Warning, Error, Question, Information };
enum class DialogButton { Yes, No, OK, Cancel, Retry };

struct DialogRequest {
  std::string text;
  std::string title;
  DialogIcon icon = DialogIcon::None;
  std::vector<DialogButton> buttons;
};

// Shows the box and returns the button that closed it (the last button, as
// Escape would, when the box is dismissed otherwise).
DialogButton ShowDialog(const DialogRequest& request);

// Tests: answer every box through `handler`; an empty function restores the
// real boxes.
using DialogHandler = std::function<DialogButton(const DialogRequest&)>;
void SetDialogHandlerForTesting(DialogHandler handler);

// The toolkit's message dialog: a box titled "Warning" or "Error" (or the
// application title for other icons) with the given buttons.
DialogButton MessageDlg(const std::string& text, DialogIcon icon, std::vector<DialogButton> buttons);
// A plain box without icon under the application title, with OK.
void ShowMessage(const std::string& text);
// The standard error box for an exception that ended a handler: the message
// under the application title with the stop icon and OK. Like the toolkit,
// it ends the text with a full stop unless it ends in one already (or in a
// character that sorts before it).
void ShowErrorBox(const std::string& message);

// Makes the platform's MessageBoxA appear as a Qt box through ShowDialog.
void InstallPlatformMessageBoxes();

}  // namespace setup
