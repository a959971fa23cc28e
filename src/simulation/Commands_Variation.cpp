#include "simulation/CommandInterpreter.h"
#include "simulation/Simulation.h"

// Commands of spatial variation, OVF files, display choice, equation constants and Monte Carlo.

void add_variation_commands(CommandHandlers& /*handlers*/) {}
