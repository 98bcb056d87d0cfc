// The wizard's message boxes and its guard around handlers, shown through
// the view (View.h): the toolkit's warning, error and plain boxes of the
// uninstall operation, the standard error box that reports an exception
// that ended a handler, and the boxes the platform layer's MessageBoxA asks
// for (the component's drive prompt).
//
// Titles are the toolkit's: "Warning", "Error", "Information", "Confirm",
// and the application title for plain boxes and the error box.
#pragma once

#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "setup/View.h"

namespace setup {

// The application title shown on plain boxes and the error box.
const std::string& ApplicationTitle();
void SetApplicationTitle(const std::string& title);

// The toolkit's message dialog: a box titled "Warning" or "Error" (or the
// application title for no icon) with the given buttons.
DialogButton MessageDlg(TView& view, const std::string& text, DialogIcon icon, std::vector<DialogButton> buttons);
// A plain box without icon under the application title, with OK.
void ShowMessage(TView& view, const std::string& text);

// The standard error box for an exception that ended a handler: its message
// under the application title with the stop icon and OK. Like the toolkit,
// it ends the text with a full stop unless it ends in one already (or in a
// character that sorts before it).
DialogRequest ErrorBoxRequest(const std::string& message);
// The same for the exception at hand ("Unknown error" for one that is not a
// std::exception).
DialogRequest ErrorBoxRequest(const std::exception_ptr& error);
void ShowException(TView& view, const std::exception_ptr& error);

// Runs `handler`; an exception it raises ends it and is shown in the error
// box. Returns whether the handler ran to its end.
bool Guarded(TView& view, const std::function<void()>& handler);

// Makes the platform's MessageBoxA ask `view` (a box of the component, such
// as its prompt for a drive that is not ready); Remove... gives the boxes
// back to the platform.
void InstallPlatformMessageBoxes(TView& view);
void RemovePlatformMessageBoxes();

}  // namespace setup
