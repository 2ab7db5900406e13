#include "CliSignals.h"

#include <csignal>

#include "core/Engine.h"

namespace burnix {
namespace {

volatile std::sig_atomic_t g_signal = 0;
struct sigaction g_previousInt;
struct sigaction g_previousTerm;

void OnStopSignal(int signal) {
  if (g_signal == 0) g_signal = signal;
}

void Catch(int signal, struct sigaction* previous) {
  struct sigaction action {};
  action.sa_handler = &OnStopSignal;
  sigemptyset(&action.sa_mask);
  // Once caught, the signal takes its default action again: a second Ctrl-C ends the
  // program at once, whatever the run is doing.
  action.sa_flags = SA_RESETHAND | SA_RESTART;
  sigaction(signal, &action, previous);
}

}  // namespace

StopSignals::StopSignals() {
  g_signal = 0;
  Catch(SIGINT, &g_previousInt);
  Catch(SIGTERM, &g_previousTerm);
}

StopSignals::~StopSignals() {
  sigaction(SIGINT, &g_previousInt, nullptr);
  sigaction(SIGTERM, &g_previousTerm, nullptr);
}

int StopSignal() {
  return g_signal;
}

void ForwardStopSignal(Engine& engine) {
  if (g_signal != 0 && engine.run.Busy()) engine.run.RequestExit();
}

int StopExitStatus(int signal) {
  return 128 + signal;
}

}  // namespace burnix
