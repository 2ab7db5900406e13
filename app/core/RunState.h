// The run state: whether an operation holds the engine (Busy), whether Exit was asked
// while it did (ExitRequested), whether the program has ended (Exited), and what the
// last run left for the steps after it (LastVerifyFailed, FlashReadyTimedOut).
//
// One thread: a command arriving while a run processes events finds Busy raised and
// starts nothing; an Exit arriving then is carried out when the run ends.
#pragma once

namespace burnix {

class RunState {
 public:
  bool Busy() const { return busy_; }
  bool ExitRequested() const { return exitRequested_; }
  bool Exited() const { return exited_; }
  // A command may start: no run holds the engine and the program has not ended.
  bool Idle() const { return !busy_ && !exited_; }

  // Raises Busy for a run or a read into the buffer; false (and nothing raised) when the
  // engine is not idle.
  bool Begin();
  // Busy drops again at the end of the run.
  void End() { busy_ = false; }
  // Busy as a run in progress holds it, whoever started the run (a test, a terminal
  // command): raised or dropped without the idle check.
  void SetBusy(bool busy) { busy_ = busy; }

  // Exit was chosen (or a stop signal came) while a run held the engine.
  void RequestExit() { exitRequested_ = true; }
  // A fresh start: no run and no Exit pending.
  void Reset();
  // The program ends; false when it had ended already.
  bool MarkExited();

  // The last verify found a difference or did not reach the end of the area; an Auto does
  // not wake a target whose verify failed.
  bool LastVerifyFailed() const { return lastVerifyFailed_; }
  void SetLastVerifyFailed(bool failed) { lastVerifyFailed_ = failed; }

  // The ISP engine's wait for the flash controller gave up because the flash stayed busy;
  // the operation that follows reports it. Cleared before every ISP run.
  bool FlashReadyTimedOut() const { return flashReadyTimedOut_; }
  void NoteFlashReadyTimeout() { flashReadyTimedOut_ = true; }
  void ClearFlashReadyTimeout() { flashReadyTimedOut_ = false; }

 private:
  bool busy_ = false;
  bool exitRequested_ = false;
  bool exited_ = false;
  bool lastVerifyFailed_ = false;
  bool flashReadyTimedOut_ = false;
};

}  // namespace burnix
