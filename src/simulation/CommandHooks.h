#pragma once

// What commands call on the run and the display through one place: stopping a run before a
// setting it uses changes, bringing the shown values up to date after a command changed something
// visible, and the output values named in a file name.

#include <string>

class Simulation;

namespace command_hooks {

// The name with every %handle% of an output quantity replaced by its current value text
// (Simulation::ReplaceDataNamesWithValues).
std::string with_data_values(Simulation& sim, std::string name);
// Stops a running simulation (Simulation::StopSimulation).
void stop_run(Simulation& sim);
// Brings the data box and the mesh window up to date without waiting for a busy display
// (Simulation::UpdateDisplay).
void update_display(Simulation& sim);

} // namespace command_hooks
