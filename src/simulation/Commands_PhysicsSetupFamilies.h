#pragma once

// The families of the physics set-up commands, each in a file of its own; add_physics_setup_commands
// (Commands_PhysicsSetup.cpp) enters them all.

#include <string>

#include "simulation/CommandInterpreter.h"

class MeshBase;
class Simulation;

void add_parameter_commands(CommandHandlers& handlers);  // Commands_Parameters.cpp
void add_module_commands(CommandHandlers& handlers);     // Commands_Modules.cpp
void add_equation_commands(CommandHandlers& handlers);   // Commands_Equations.cpp
void add_system_commands(CommandHandlers& handlers);     // Commands_System.cpp
void add_heat_commands(CommandHandlers& handlers);       // Commands_Heat.cpp

// A parameter meant for every mesh that holds it (empty mesh name) must be held by one at least:
// otherwise the call fails with code 18 and true is returned (Commands_Parameters.cpp).
bool refuse_unheld_parameter(Simulation& sim, CommandCall& call, const std::string& meshName, const std::string& paramName);

// A parameter the named mesh does not hold: the call fails with code 18, naming the parameter and
// the mesh (or the word as a mesh name, when it was meant as one before the parameter that opens
// rest), and true is returned (Commands_Parameters.cpp).
bool refuse_parameter_name(Simulation& sim, CommandCall& call, const std::string& meshName, const std::string& paramName,
                           const std::string& rest);

// A command over every mesh unless one is named: the named mesh or the super-mesh handle first.
// Gives the mesh whose values are returned: the named one, else the focused one (Commands_System.cpp).
MeshBase* select_all_or_named(Simulation& sim, CommandCall& call);
