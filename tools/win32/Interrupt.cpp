// Ctrl-C and Ctrl-Break of vr_unzip on the Windows console. The system calls
// the handler on a thread of its own; it only records the event, and
// returning TRUE keeps the process alive so that the run can stop in its own
// way. A process started with Ctrl-C ignored never sees the event here.
#include "tools/Interrupt.h"

#include <atomic>

#include <windows.h>

namespace vr_unzip {

namespace {

std::atomic<bool> interrupted{false};

BOOL WINAPI OnConsoleEvent(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;  // closing: the default handling
  interrupted = true;
  return TRUE;
}

}  // namespace

void CatchInterrupts() { ::SetConsoleCtrlHandler(OnConsoleEvent, TRUE); }

bool Interrupted() { return interrupted.load(); }

}  // namespace vr_unzip
