#include "simulation/CommandInterpreter.h"
#include "simulation/Commands_PhysicsSetupFamilies.h"
#include "simulation/Simulation.h"

// Commands of parameters, modules, equations, temperature and system resources.

void add_physics_setup_commands(CommandHandlers& handlers)
{
    add_parameter_commands(handlers);
    add_module_commands(handlers);
    add_equation_commands(handlers);
    add_system_commands(handlers);
    add_heat_commands(handlers);
}
