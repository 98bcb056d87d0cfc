// Signal handling of vr_unzip (POSIX sigaction).
#include "tools/Interrupt.h"

#include <signal.h>

#include <initializer_list>

namespace vr_unzip {

namespace {

volatile sig_atomic_t interrupted = 0;

void OnSignal(int) { interrupted = 1; }

}  // namespace

void CatchInterrupts() {
  for (int signal_number : {SIGINT, SIGTERM}) {
    struct sigaction previous {};
    if (::sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = 0;  // no SA_RESTART: a waiting read returns
    ::sigaction(signal_number, &action, nullptr);
  }
}

bool Interrupted() { return interrupted != 0; }

}  // namespace vr_unzip
