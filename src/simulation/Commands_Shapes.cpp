#include "simulation/CommandInterpreter.h"
#include "simulation/Simulation.h"

// Commands of shapes, masks, grains, moving mesh and roughness.

void add_shape_commands(CommandHandlers& /*handlers*/) {}
