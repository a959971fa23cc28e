#include "simulation/CommandInterpreter.h"
#include "simulation/Simulation.h"

// Commands of script server, error log, start-up options and new instances.

void add_server_commands(CommandHandlers& /*handlers*/) {}
