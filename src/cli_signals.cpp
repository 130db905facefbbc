// cli_signals.cpp: SIGTERM as an interrupt, for the command line only.
//
// R turns SIGINT into its interrupt condition, which the command line
// catches to stop its worker processes and leave no half-written file; R
// leaves SIGTERM at the system's default, which kills the process at once.
// The handler installed here hands a SIGTERM to R's own machinery instead:
// it sets SIGTERM to be ignored from then on (senders such as timeout(1)
// signal the process and then its whole group, so the same request often
// arrives twice; SIGKILL still ends the process) and raises SIGINT in this
// process.  Which signal arrived is read back from the disposition of
// SIGTERM, so no variable of this file holds state.  No library routine
// calls this; only R/cli.R does.
//
// tarvex_cli_signals(mode, result):
//   mode 0: install the handler; result 1 on success, 0 otherwise.
//   mode 1: result 1 when a SIGTERM has been turned into SIGINT since the
//           handler was installed (SIGTERM is ignored now).
//   mode 2: put SIGTERM back to the default action; result 1.
#include "model/fp_setup.h"

#include <signal.h>
#include <unistd.h>

namespace {

#ifndef _WIN32
void sigterm_to_sigint(int) {
  struct sigaction ign;
  ign.sa_handler = SIG_IGN;
  sigemptyset(&ign.sa_mask);
  ign.sa_flags = 0;
  sigaction(SIGTERM, &ign, nullptr);
  kill(getpid(), SIGINT);
}
#endif

}  // namespace

extern "C" void tarvex_cli_signals(int *mode, int *result) {
  *result = 0;
#ifndef _WIN32
  struct sigaction act;
  sigemptyset(&act.sa_mask);
  act.sa_flags = 0;
  if (*mode == 0) {
    act.sa_handler = sigterm_to_sigint;
    *result = sigaction(SIGTERM, &act, nullptr) == 0 ? 1 : 0;
  } else if (*mode == 1) {
    struct sigaction now;
    if (sigaction(SIGTERM, nullptr, &now) == 0) {
      *result = now.sa_handler == SIG_IGN ? 1 : 0;
    }
  } else if (*mode == 2) {
    act.sa_handler = SIG_DFL;
    *result = sigaction(SIGTERM, &act, nullptr) == 0 ? 1 : 0;
  }
#endif
}
