#pragma once

// What commands call on the run and the display that the interpreter reaches through one place:
// stopping a run before a setting it uses changes, and bringing the shown values up to date after
// a command changed something visible; the output values named in a file name.

#include <concepts>
#include <string>

class Simulation;

namespace command_hooks {

// The name with every %handle% of an output quantity replaced by its current value text
// (the output data's ReplaceDataNamesWithValues, in either of its forms).
template <typename S>
std::string with_data_values(S& sim, std::string name)
{
    if constexpr (requires { { sim.ReplaceDataNamesWithValues(name) } -> std::convertible_to<std::string>; })
        return sim.ReplaceDataNamesWithValues(name);
    else {
        sim.ReplaceDataNamesWithValues(name);
        return name;
    }
}

// Stops a running simulation (the run loop's StopSimulation).
void stop_run(Simulation& sim);
// Brings the data box and the mesh window up to date without waiting for a busy display
// (the display's UpdateDisplay).
void update_display(Simulation& sim);

} // namespace command_hooks
