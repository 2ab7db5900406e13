// Stopping a burnix-cli run from outside: Ctrl-C (SIGINT) and a job controller's
// time-out (SIGTERM) stop the run as Exit stops it in the window. The operation ends after
// the step it is in (a fixed wait ends at once), the step that was cut short says
// "Stopped." and where, the run counts as failed, and the program exits with 128 plus the
// signal's number (130, 143). A second signal of the same kind ends the program at once.
#pragma once

namespace burnix {

class Engine;

// While alive: SIGINT and SIGTERM are caught (each once; the next one of a kind takes its
// default action and ends the program). The signal that arrived is forgotten when it is
// made. Restores the earlier handlers when it goes.
class StopSignals {
 public:
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;
};

// The first signal that arrived while StopSignals was alive, or 0.
int StopSignal();

// Part of the host's event processing: once a signal has arrived, a run in progress is
// asked to stop as by Exit (ExitRequested).
void ForwardStopSignal(Engine& engine);

// The exit status after a signal: 128 plus its number.
int StopExitStatus(int signal);

}  // namespace burnix
