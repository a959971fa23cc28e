#include "simulation/CommandInterpreter.h"
#include "simulation/Simulation.h"

// Commands of meshes, rectangles, cell sizes, magnetisation, fields and coupling.

void add_mesh_setup_commands(CommandHandlers& /*handlers*/) {}
