#include "simulation/Simulation.h"

// Placeholders until the output-data file is written: rows are not kept.

void Simulation::SaveData() {}

ErrorRecord Simulation::PrepareDataBuffers() { return ErrorRecord(); }

void Simulation::FlushDataBuffers() {}
