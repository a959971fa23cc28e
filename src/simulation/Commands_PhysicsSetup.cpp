#include "simulation/CommandInterpreter.h"
#include "simulation/Simulation.h"

// Commands of parameters, modules, equations, temperature and system resources.

void add_physics_setup_commands(CommandHandlers& /*handlers*/) {}
