#pragma once

// The families of the physics set-up commands, each in a file of its own; add_physics_setup_commands
// (Commands_PhysicsSetup.cpp) enters them all.

#include "simulation/CommandInterpreter.h"

void add_parameter_commands(CommandHandlers& handlers);  // Commands_Parameters.cpp
void add_module_commands(CommandHandlers& handlers);     // Commands_Modules.cpp
void add_equation_commands(CommandHandlers& handlers);   // Commands_Equations.cpp
void add_system_commands(CommandHandlers& handlers);     // Commands_System.cpp
