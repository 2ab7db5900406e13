/*
 * Raises busy or exited only from a clear state, giving a second caller false.
 */
#include "RunState.h"

namespace burnix {

bool RunState::Begin() {
  if (!Idle()) return false;
  busy_ = true;
  return true;
}

// exited_ is kept: an ended program never becomes idle again.
void RunState::Reset() {
  busy_ = false;
  exitRequested_ = false;
}

bool RunState::MarkExited() {
  if (exited_) return false;
  exited_ = true;
  return true;
}

}  // namespace burnix
