// The operation runner: every chip operation, whichever control starts it, goes through
// RunOperation with an OperationCode. It checks the job (an area ticked, a consistent
// merge setting) and the link (Isp: adapter and target; SingleWriter: serial port and
// writer box), dispatches through engine.Ops, times the run and writes the time line.
//
// Busy is raised from the first check on, not only for the operation proper: the checks
// write to the log, which processes pending events, and a command arriving then must not
// start a second run. An Exit chosen at any point of a run (checks included) is carried
// out when the run ends.
#pragma once

#include <QString>
#include <cstdint>

namespace burnix {

class Engine;

// How a command treats the log before its run.
enum class LogBefore {
  Reset,      // empty, blue, Status page (Run button, tool buttons)
  Keep,       // appended to (Tools menu)
  ClearText,  // text emptied, colour and page kept (Download)
};

// "Checking status ..." with its verdict: true when at least one area is ticked and the
// merge setting is consistent. Also used by the load-files command.
bool CheckStatus(Engine& engine);

// Runs the operation: 0 when it was dispatched (whatever its outcome), -1 when a check
// before it failed. Does nothing and gives -1 while another run (or a read into the
// buffer) holds Busy, or once the program is exiting.
int32_t RunOperation(Engine& engine, uint8_t code);

// The entry the window and burnix-cli call for an operation command: nothing while Busy
// or exiting (false); otherwise the log is prepared as `before` says and the operation
// runs (true).
bool RunCommand(Engine& engine, uint8_t code, LogBefore before);

// The Exit command: while Busy it only sets ExitRequested (the run stops early and exits
// at its end); otherwise ExitProgram.
void ExitCommand(Engine& engine);

// Ends the program: stops the receive timer, closes the serial port (Ops.CloseSerialPort),
// releases the port library's back-end and closes the main window. The image buffer stays
// allocated until the Engine is destroyed, so an operation still unwinding can never
// touch freed memory. Runs once; later calls do nothing.
void ExitProgram(Engine& engine);

// The consumed-time line's two parts for a run of `elapsedMs` milliseconds:
// "Consumed time Second(s):1" and ".005".
QString ConsumedTimeHead(uint32_t elapsedMs);
QString ConsumedTimeTail(uint32_t elapsedMs);

}  // namespace burnix
