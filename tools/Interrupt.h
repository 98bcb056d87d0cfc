// Ctrl-C and SIGTERM for vr_unzip (posix/Interrupt.cpp; Ctrl-C and Ctrl-Break
// of the console in win32/Interrupt.cpp). The handlers only record the signal; the
// run looks at the record from the component's events and stops it through
// Cancel, so that the component finishes the entry at hand in its own way
// and the tool can remove the incomplete file. The handlers are installed
// without SA_RESTART, so a read waiting for an answer at a prompt returns.
#pragma once

namespace vr_unzip {

// Installs the handlers, except for a signal the process was started with
// ignored (as nohup and background jobs arrange).
void CatchInterrupts();

// Whether SIGINT or SIGTERM arrived since CatchInterrupts.
bool Interrupted();

}  // namespace vr_unzip
