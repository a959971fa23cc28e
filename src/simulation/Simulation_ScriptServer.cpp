#include "simulation/Simulation.h"

// The script server of the simulation: not built into the simulation yet, so nothing listens.

void Simulation::ConfigureScriptServerAtStart(const std::string& /*portText*/, const std::string& /*passwordText*/) {}
