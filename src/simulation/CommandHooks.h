#pragma once

// What commands call on the run and the display that the interpreter reaches through one place:
// stopping a run before a setting it uses changes, and bringing the shown values up to date after
// a command changed something visible.

class Simulation;

namespace command_hooks {

// Stops a running simulation (the run loop's StopSimulation).
void stop_run(Simulation& sim);
// Brings the data box and the mesh window up to date without waiting for a busy display
// (the display's UpdateDisplay).
void update_display(Simulation& sim);

} // namespace command_hooks
